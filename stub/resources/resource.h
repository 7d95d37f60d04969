/* resource: the control ids of the stub's dialogs, shared by the resource
 * script (stub.rc), the Win32 dialog code and the Wine test driver, so that
 * each id is written once.  Plain #defines: the resource compiler reads
 * this file too. */
#ifndef SFX_RESOURCE_H
#define SFX_RESOURCE_H

/* MainDialog.  The buttons' ids are the commands the dialog logic takes. */
#define InstallButtonId 1 /* "&Installer" */
#define QuitButtonId 2    /* "&Quitter" */
#define PathLabelId 100
#define PathFieldId 101
#define PathNoteId 132
#define VerificationListId 301
#define StatusLineId 601
#define LicenceTextId 701

/* FileExist: Oui and Non are IDOK and IDCANCEL. */
#define PromptTextId 101
#define DontAskAgainId 401

/* PASSWD: Ok is IDOK. */
#define PasswordFieldId 101

/* The build's own values, which the packer writes into a publisher's
 * image (RT_RCDATA; archive/SFXbuild.h); the stub as shipped has none. */
#define BuildDataId 1


#endif

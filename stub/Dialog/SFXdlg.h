/* SFXdlg: what the three dialogs decide, apart from how they are drawn.
 *
 * The main dialog's state machine (its phase), the destination it proposes,
 * and the logic of the FileExist and PASSWD prompts live here, so that the
 * Win32 dialog procedures and the headless front end run the same decisions.
 * The prompts' answers reach the install pass as the results of AskOverwrite
 * and AskPassword (SFXprompts.h), which this module defines. */
#ifndef SFX_DLG_H
#define SFX_DLG_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../resources/resource.h"
#include "../support/SFXtext.h"

enum { CommandInstall = InstallButtonId, CommandQuit = QuitButtonId, PasswordBufferSize = 80 };

/* WM_INITDIALOG, after the window has been centred and given its icon:
 * starts a fresh installation, proposes the destination, runs the listing
 * pass, selects every item. */
void MainDialogInit(DialogRef dialog);
/* WM_COMMAND with control id; true when the dialog must end now. */
bool MainDialogCommand(DialogRef dialog, int id);
/* True once the dialog's phase is Done: it must end. */
bool MainDialogEnded();
/* The proposal: the program-files folder + DefaultDestination when that
 * begins with '\'. */
Text ProposedDestination();

/* FileExist: the message line, and the Oui/Non decision with the check box. */
Text FileExistMessage();
void FileExistCommand(int id, bool checked);
/* PASSWD: Ok pressed with this text in the field (at most 79 bytes kept). */
void PasswdOk(const char *typed);

#endif

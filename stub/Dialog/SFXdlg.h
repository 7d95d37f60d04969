/* SFXdlg: what the three dialogs decide, apart from how they are drawn.
 *
 * The main dialog's state machine (its phase), the destination it proposes,
 * and the logic of the FileExist and PASSWD prompts live here, so that the
 * Win32 dialog procedures and the headless front end run the same
 * decisions.  The front end owns the MainDialog and the installation it
 * drives, and answers the install pass's questions through its
 * InstallerUi, with the prompt routines below. */
#ifndef SFX_DLG_H
#define SFX_DLG_H

#include <stdint.h>

#include "../archive/SFXpass.h"
#include "../resources/resource.h"
#include "../support/SFXtext.h"

/* What the user asks of the main dialog, in the logic's own words: each
 * front end translates its events (a button's id, a key, a script's
 * line) into these. */
enum DialogCommand { CommandNone, CommandInstall, CommandQuit };

enum { PasswordBufferSize = 80 };

/* What the prompts were last told and answered.  A prompt that could not
 * be shown leaves the answer it last gave. */
struct PromptExchange {
    Text overwritePromptName;
    bool overwriteAnswer; /* Oui */
    bool dontAskAgain;
    char passwordBuffer[PasswordBufferSize];
    int passwordLength;
};

/* The main dialog of one run: its phase, its prompts, its installation. */
struct MainDialog {
    int32_t phase;
    PromptExchange prompts;
    Installation *installation;
};

/* Ties a fresh dialog to the installation it drives. */
void PrepareMainDialog(MainDialog *dialog, Installation *installation);
/* WM_INITDIALOG, after the window has been centred and given its icon:
 * starts a fresh installation, proposes the destination, runs the listing
 * pass. */
void MainDialogInit(MainDialog *dialog);
/* A command; true when the dialog must end now. */
bool MainDialogCommand(MainDialog *dialog, DialogCommand command);
/* True once the dialog's phase is Done: it must end. */
bool MainDialogEnded(const MainDialog *dialog);
/* The proposal: the program-files folder + the build's default
 * destination when that begins with '\', else that destination. */
Text ProposedDestination(const char *defaultDestination);

/* FileExist: what the front end does around its prompt.  Before showing
 * it: the name it is about; the message line it shows; the Oui/Non
 * decision with the check box; the answer handed to the install pass. */
void BeginFileExistPrompt(PromptExchange *prompts, const Text &fileName);
Text FileExistMessage(const MainDialog *dialog);
void FileExistCommand(PromptExchange *prompts, bool overwrite, bool checked);
bool FileExistAnswer(const PromptExchange *prompts, bool *forAll);
/* PASSWD: Ok pressed with this text in the field (at most 79 bytes kept),
 * and the text handed to the install pass. */
void PasswdOk(PromptExchange *prompts, const char *typed);
Text PasswdAnswer(const PromptExchange *prompts);

#endif

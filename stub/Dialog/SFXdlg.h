/* SFXdlg: what the three dialogs decide, apart from how they are drawn.
 *
 * The main dialog's state machine (DialogPhase), the destination it proposes,
 * and the logic of the FileExist and PASSWD prompts live here, so that the
 * Win32 dialog procedures and the headless front end run the same decisions.
 * The prompts hand their results to the install pass only through the
 * module-level variables below. */
#ifndef SFX_DLG_H
#define SFX_DLG_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXtext.h"

enum DialogPhaseValue { PhaseIdle = 0, PhaseInstalling = 1, PhaseDone = 2 };
enum OverwritePolicyValue { OverwriteAlways = 0, OverwriteNever = 1, OverwriteAsk = 2 };
enum { CommandInstall = 1, CommandQuit = 2, PasswordBufferSize = 80 };

extern int32_t DialogPhase;
extern const char *DefaultDestination;
extern uint8_t RemapMode;

extern uint8_t OverwritePolicy;
extern uint8_t OverwriteAnswer;
extern Text OverwritePromptName;
extern char PasswordBuffer[PasswordBufferSize];
extern int PasswordLength;

/* WM_INITDIALOG, after the window has been centred and given its icon:
 * proposes the destination, runs the listing pass, selects every item. */
void MainDialogInit(DialogRef dialog);
/* WM_COMMAND with control id; true when the dialog must end now. */
bool MainDialogCommand(DialogRef dialog, int id);
/* The proposal: the program-files folder + DefaultDestination when that
 * begins with '\'. */
Text ProposedDestination();

/* FileExist: the message line, and the Oui/Non decision with the check box. */
Text FileExistMessage();
void FileExistCommand(int id, bool checked);
/* PASSWD: Ok pressed with this text in the field (at most 79 bytes kept). */
void PasswdOk(const char *typed);

#endif

/* DialogKind: which of the stub's windows a window is, for the Wine test
 * helpers that drive and watch it.  Told by the controls each template
 * holds, not by its caption: a publisher's build gives the dialogs its own
 * words (another language, its title), and the helpers must know them
 * all the same. */
#ifndef SFX_DIALOG_KIND_H
#define SFX_DIALOG_KIND_H

#include <windows.h>

#include "../../stub/resources/resource.h"

enum DialogKind { MainDialogWindow, FileExistWindow, PasswdWindow, MessageBoxWindow };

inline DialogKind KindOfWindow(HWND window)
{
    if (GetDlgItem(window, VerificationListId) != NULL)
        return MainDialogWindow;
    if (GetDlgItem(window, DontAskAgainId) != NULL)
        return FileExistWindow;
    if (GetDlgItem(window, PasswordFieldId) != NULL)
        return PasswdWindow;
    return MessageBoxWindow;
}

#endif

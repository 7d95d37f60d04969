/* SFXui: the log's lines and the message box that also goes to the log.
 * Written straight through the platform's file calls, unbuffered: a log is
 * a few dozen lines, and whatever ends the run leaves them all on disk. */
#include "SFXui.h"

void LogLine(RunLog *log, const char *a, const char *b, const char *c, const char *d)
{
    if (log == 0 || log->file == NoFile)
        return;
    const char *parts[5] = {a, b, c, d, "\r\n"};
    for (int i = 0; i < 5; i++)
        PlatformWrite(log->file, parts[i], (uint32_t)TextLength(parts[i]));
}

void UiMessageBox(const InstallerUi &ui, const char *text, const char *caption)
{
    LogLine(ui.log, caption, " | ", text);
    ui.calls->messageBox(ui.context, text, caption);
}

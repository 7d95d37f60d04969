/* SFXui: the log's lines and the message box that also goes to the log.
 * Written straight through the platform's file calls, unbuffered: a log is
 * a few dozen lines, and whatever ends the run leaves them all on disk. */
#include "SFXui.h"

static bool LogOpen(const RunLog *log)
{
    return log != 0 && log->file != NoFile;
}

static void LogText(RunLog *log, const char *text)
{
    PlatformWrite(log->file, text, (uint32_t)TextLength(text));
}

void LogLine(RunLog *log, const char *a, const char *b)
{
    if (!LogOpen(log))
        return;
    LogText(log, a);
    LogText(log, b);
    LogText(log, "\r\n");
}

void UiMessageBox(const InstallerUi &ui, const char *text, const char *caption)
{
    if (LogOpen(ui.log))
        LogText(ui.log, caption);
    LogLine(ui.log, " | ", text);
    ui.calls->messageBox(ui.context, text, caption);
}

/* SFXui: the log's lines, the message boxes that also go to the log, and
 * the French texts turned into the UTF-8 every front end shows.
 * Written straight through the platform's file calls, unbuffered: a log is
 * a few dozen lines, and whatever ends the run leaves them all on disk.
 * The log is UTF-8, as the names in it may be in any script. */
#include "SFXui.h"

#include "../platform/TextCodes.h"

/* Cp1252ToUtf8's conversion written into the Text directly: calling it
 * instead costs the image 64 bytes it does not have. */
Text FrenchText(const char *french)
{
    Text t = EmptyText();
    for (; *french != 0 && t.length + 4 <= TextCapacity; french++)
        t.length = (uint16_t)(t.length + EncodeUtf8(Cp1252CodePoint((unsigned char)*french), t.bytes + t.length));
    t.bytes[t.length] = 0;
    return t;
}

static bool LogOpen(const RunLog *log)
{
    return log != 0 && log->file != NoFile && !log->cut;
}

static void LogText(RunLog *log, const char *text)
{
    uint32_t n = (uint32_t)TextLength(text);
    log->cut |= PlatformWrite(log->file, text, n) != n;
}

void LogLine(RunLog *log, const char *french, const char *name)
{
    if (!LogOpen(log))
        return;
    LogText(log, FrenchText(french).bytes);
    LogText(log, name);
    LogText(log, "\r\n");
}

static void ShowBox(const InstallerUi &ui, const char *text, const char *caption)
{
    Text shownCaption = FrenchText(caption);
    if (LogOpen(ui.log))
        LogText(ui.log, shownCaption.bytes);
    LogLine(ui.log, " | ", text);
    ui.calls->messageBox(ui.context, text, shownCaption.bytes);
}

void UiMessageBox(const InstallerUi &ui, const char *french, const char *caption)
{
    ShowBox(ui, FrenchText(french).bytes, caption);
}

void UiNameBox(const InstallerUi &ui, const char *name, const char *caption)
{
    ShowBox(ui, name, caption);
}

void UiSetStatus(const InstallerUi &ui, const char *french, const char *name)
{
    Text status = FrenchText(french);
    TextAppendString(status, name);
    ui.calls->setStatus(ui.context, status.bytes);
}

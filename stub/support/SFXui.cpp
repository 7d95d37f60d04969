/* SFXui: the log's lines, the message boxes that also go to the log, and
 * the run's texts turned into the UTF-8 every front end shows.
 * Written straight through the platform's file calls, unbuffered: a log is
 * a few dozen lines, and whatever ends the run leaves them all on disk.
 * The log is UTF-8, as the names in it may be in any script. */
#include "SFXui.h"

#include "../platform/TextCodes.h"

/* The French table built in: SFXtexts.h's texts but the dialogs', each
 * ended by its NUL, one after another in TextId order. */
#define SFX_FRENCH_TEXT(name) Text##name "\0"
static const char FrenchTexts[] = SFX_TEXT_NAMES(SFX_FRENCH_TEXT);
#undef SFX_FRENCH_TEXT

const char *TableText(TextTable table, TextId id)
{
    if ((int)id >= FirstDialogText)
        return "";
    const char *p = table.texts != 0 ? table.texts : FrenchTexts;
    for (int skip = id; skip > 0; skip--)
        p += TextLength(p) + 1;
    return p;
}

/* Cp1252ToUtf8's conversion written into the Text directly: calling it
 * instead costs the image 64 bytes it does not have. */
static Text TextFromCp1252(const char *cp1252)
{
    Text t = EmptyText();
    for (; *cp1252 != 0 && t.length + 4 <= TextCapacity; cp1252++)
        t.length = (uint16_t)(t.length + EncodeUtf8(Cp1252CodePoint((unsigned char)*cp1252), t.bytes + t.length));
    t.bytes[t.length] = 0;
    return t;
}

Text ShownText(const InstallerUi &ui, TextId text)
{
    const char *words = TableText(ui.texts, text);
    return ui.texts.texts != 0 ? TextFrom(words) : TextFromCp1252(words);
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

static void LogTexts(RunLog *log, const char *first, const char *second)
{
    if (!LogOpen(log))
        return;
    LogText(log, first);
    LogText(log, second);
    LogText(log, "\r\n");
}

void LogLine(const InstallerUi &ui, TextId text, const char *name)
{
    if (LogOpen(ui.log))
        LogTexts(ui.log, ShownText(ui, text).bytes, name);
}

static void ShowBox(const InstallerUi &ui, const char *text, TextId caption)
{
    Text shownCaption = ShownText(ui, caption);
    if (LogOpen(ui.log))
        LogText(ui.log, shownCaption.bytes);
    LogTexts(ui.log, " | ", text);
    ui.calls->messageBox(ui.context, text, shownCaption.bytes);
}

void UiMessageBox(const InstallerUi &ui, TextId message, TextId caption)
{
    ShowBox(ui, ShownText(ui, message).bytes, caption);
}

void UiNameBox(const InstallerUi &ui, const char *name, TextId caption)
{
    ShowBox(ui, name, caption);
}

void UiSetStatus(const InstallerUi &ui, TextId text, const char *name)
{
    Text status = ShownText(ui, text);
    TextAppendString(status, name);
    ui.calls->setStatus(ui.context, status.bytes);
}

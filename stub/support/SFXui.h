/* SFXui: the one way the installer's logic reaches the user.
 *
 * The logic never names a front end: the Win32 dialogs, the headless
 * runner and the tests each hand it a table of these calls with a context
 * of their own, as a library is handed callbacks by its caller.  Declared
 * here, at the bottom of the logic, so that every layer may call through
 * it and none calls up by name.
 *
 * Texts handed to these calls are NUL-terminated UTF-8, whatever script
 * they are in (platform/TextCodes.h): the logic names its own texts by
 * TextId and takes their words from the run's table (the build's, or the
 * French one built in, Windows-1252 in the binary, turned into UTF-8 on
 * its way here), so a front end has one encoding to show. */
#ifndef SFX_UI_H
#define SFX_UI_H

#include "../platform/Platform.h"
#include "SFXtext.h"
#include "SFXtextid.h"

struct InstallerUiCalls {
    /* The main dialog's status line, licence text and path field. */
    void (*setStatus)(void *context, const char *text);
    void (*setLicenceText)(void *context, const char *text);
    void (*setPathField)(void *context, const char *text);
    /* Copies the path field (at most PathFieldLength UTF-16 units, as
     * Windows counts, cut at a character's end) and a NUL into the size
     * bytes of buffer; the length in bytes. */
    int (*getPathField)(void *context, char *buffer, int size);
    /* Modal box, no owner, OK button, no icon. */
    void (*messageBox)(void *context, const char *text, const char *caption);
    /* FileExist for the file fileName: true to write over it; *forAll is set
     * when the answer is to stand for every later existing file. */
    bool (*askOverwrite)(void *context, const Text &fileName, bool *forAll);
    /* PASSWD: the text typed (at most 79 bytes, possibly empty). */
    Text (*askPassword)(void *context);
    /* Lets at most one waiting message through to its window. */
    void (*pumpOneMessage)(void *context);
    /* Queues the "&Installer" command for the main dialog. */
    void (*postInstallCommand)(void *context);
    /* Runs the main dialog modally until its logic ends it. */
    void (*runMainDialog)(void *context);
};

/* True when a table sets every call.  The tables are filled by name, in a
 * constexpr routine of each front end, and checked with this where they
 * are defined: a call forgotten cannot compile, and none can land in
 * another's place. */
constexpr bool AllUiCallsSet(const InstallerUiCalls &c)
{
    return c.setStatus != nullptr && c.setLicenceText != nullptr && c.setPathField != nullptr &&
           c.getPathField != nullptr && c.messageBox != nullptr && c.askOverwrite != nullptr &&
           c.askPassword != nullptr && c.pumpOneMessage != nullptr && c.postInstallCommand != nullptr &&
           c.runMainDialog != nullptr;
}

/* The log an administrator asked for: a plain-text file, appended to,
 * one line per event, written as the events happen so that a run that is
 * killed still leaves what it did. */
struct RunLog {
    FileHandle file;
    /* A write came back short (a full disk): nothing more is written, so
     * that the log has no hole, and the exit code says so. */
    bool cut;
};

/* The calls and the context they are made with, the run's log (null, or a
 * log whose file is NoFile: none), which every message shown also goes
 * to, and the words of the run's texts. */
struct InstallerUi {
    const InstallerUiCalls *calls;
    void *context;
    RunLog *log;
    TextTable texts;
};

/* The longest path field, in UTF-16 units: a destination. */
enum { PathFieldLength = 255 };

/* One line of the log, one of the run's texts then a name (UTF-8);
 * nothing without a log. */
void LogLine(const InstallerUi &ui, TextId text, const char *name);
/* The box through the front end, and its caption and text to the log: a
 * message under a caption, both the run's texts... */
void UiMessageBox(const InstallerUi &ui, TextId message, TextId caption);
/* ...or the name or path concerned (UTF-8) under a caption. */
void UiNameBox(const InstallerUi &ui, const char *name, TextId caption);
/* The status line: one of the run's texts, then a name (UTF-8; may be
 * empty). */
void UiSetStatus(const InstallerUi &ui, TextId text, const char *name);
/* One of the run's texts as UTF-8, for the calls above and for what the
 * dialog logic shows itself. */
Text ShownText(const InstallerUi &ui, TextId text);

#endif

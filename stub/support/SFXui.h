/* SFXui: the one way the installer's logic reaches the user.
 *
 * The logic never names a front end: the Win32 dialogs, the headless
 * runner and the tests each hand it a table of these calls with a context
 * of their own, as a library is handed callbacks by its caller.  Declared
 * here, at the bottom of the logic, so that every layer may call through
 * it and none calls up by name.
 *
 * Texts handed to these calls are NUL-terminated UTF-8, whatever script
 * they are in (platform/TextCodes.h): the logic turns its French texts,
 * Windows-1252 in the binary, into UTF-8 on their way here, so a front
 * end has one encoding to show. */
#ifndef SFX_UI_H
#define SFX_UI_H

#include "../platform/Platform.h"
#include "SFXtext.h"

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

/* The log an administrator asked for: a plain-text file, appended to,
 * one line per event, written as the events happen so that a run that is
 * killed still leaves what it did. */
struct RunLog {
    FileHandle file;
    /* A write came back short (a full disk): nothing more is written, so
     * that the log has no hole, and the exit code says so. */
    bool cut;
};

/* The calls and the context they are made with, and the run's log (null,
 * or a log whose file is NoFile: none), which every message shown also
 * goes to. */
struct InstallerUi {
    const InstallerUiCalls *calls;
    void *context;
    RunLog *log;
};

/* The longest path field, in UTF-16 units: a destination. */
enum { PathFieldLength = 255 };

/* One line of the log, a French text (Windows-1252) then a name (UTF-8);
 * nothing without a log. */
void LogLine(RunLog *log, const char *french, const char *name);
/* The box through the front end, and its caption and text to the log: a
 * French message under a French caption... */
void UiMessageBox(const InstallerUi &ui, const char *french, const char *caption);
/* ...or the name or path concerned (UTF-8) under a French caption. */
void UiNameBox(const InstallerUi &ui, const char *name, const char *caption);
/* The status line: a French text, then a name (UTF-8; may be empty). */
void UiSetStatus(const InstallerUi &ui, const char *french, const char *name);
/* A French text (Windows-1252) as UTF-8, for the calls above and for what
 * the dialog logic shows itself. */
Text FrenchText(const char *french);

#endif

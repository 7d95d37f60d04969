/* SFXui: the one way the installer's logic reaches the user.
 *
 * The logic never names a front end: the Win32 dialogs, the headless
 * runner and the tests each hand it a table of these calls with a context
 * of their own, as a library is handed callbacks by its caller.  Declared
 * here, at the bottom of the logic, so that every layer may call through
 * it and none calls up by name.
 *
 * Texts are NUL-terminated byte strings in the ANSI code page. */
#ifndef SFX_UI_H
#define SFX_UI_H

#include "../platform/Platform.h"
#include "SFXtext.h"

struct InstallerUiCalls {
    /* The main dialog's status line, licence text and path field. */
    void (*setStatus)(void *context, const char *text);
    void (*setLicenceText)(void *context, const char *text);
    void (*setPathField)(void *context, const char *text);
    /* Copies at most size - 1 bytes of the path field and a NUL; the length. */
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
};

/* The calls and the context they are made with, and the run's log (null,
 * or a log whose file is NoFile: none), which every message shown also
 * goes to. */
struct InstallerUi {
    const InstallerUiCalls *calls;
    void *context;
    RunLog *log;
};

/* One line of the log, the two texts one after the other; nothing without
 * a log. */
void LogLine(RunLog *log, const char *a, const char *b);
/* The box through the front end, and its caption and text to the log. */
void UiMessageBox(const InstallerUi &ui, const char *text, const char *caption);

static inline void UiSetStatus(const InstallerUi &ui, const char *text)
{
    ui.calls->setStatus(ui.context, text);
}

#endif

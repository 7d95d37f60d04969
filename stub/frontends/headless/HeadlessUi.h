/* HeadlessUi: the front end without a screen: a scripted user plays the
 * dialogs, and what the installer showed becomes a transcript.  It stands
 * where the Win32 dialog procedures stand, above the logic, and reaches
 * it only through the calls it hands it (support/SFXui.h). */
#ifndef SFX_HEADLESS_UI_H
#define SFX_HEADLESS_UI_H

#include <stdio.h>

#include <deque>
#include <string>
#include <vector>

#include "../../archive/SFXpass.h"
#include "AnsiText.h"

/* The scripted user. */
struct HeadlessScript {
    bool quit = false;
    bool hasDest = false;
    std::string dest;                  /* typed into the path field, UTF-8 */
    std::deque<std::string> answers;   /* yes, no, yes-all, no-all */
    std::deque<std::string> passwords; /* ANSI */
};

/* Starts a run: the script, an empty transcript, the started program
 * recorded in it, and a fresh installation (remap rules on or off) that
 * reaches the user through this scripted dialog. */
void HeadlessReset(const HeadlessScript &script, bool remap = false);
/* Gives the run the build of the installer whose image starts with these
 * size bytes (the build's resource is copied), for a user whose Windows
 * display language is userLanguage (a LANGID); an image without one is the
 * default build.  False when its resource tables are damaged: the run then
 * finds the installer damaged. */
bool HeadlessUseBuildOf(const uint8_t *image, size_t size, uint16_t userLanguage);
/* The run's installation: StubRun runs it, and what it did can be read
 * from it afterwards (until the next HeadlessReset). */
Installation *HeadlessInstallation();
/* The run with the installer's command line (the program's name first,
 * as Windows hands it over; empty: none), through RunInstaller. */
int HeadlessRunInstaller(const std::string &commandLine);
/* The transcript so far, UTF-8, one event per line; control characters of
 * the texts shown as their Unicode pictures (U+2400 to U+2421), so that no
 * text can end a line or pass for another event. */
const std::string &HeadlessTranscript();
/* Also echo each event to this stream as it happens (null: don't). */
void HeadlessEchoTo(FILE *stream);
void HeadlessFlushEcho();
/* Counts of what the last run did, for fuzzing invariants: the entries
 * the listing pass counted. */
int HeadlessListCount();
/* The message boxes of the run, in the host's code page (Windows-1252, a
 * character it lacks as '?'), as the stub's texts are written, and how
 * often the dialog ended, for tests that check them without reading the transcript. */
struct HeadlessBox {
    std::string caption, text;
};
const std::vector<HeadlessBox> &HeadlessBoxes();
int HeadlessEndCount();
/* The command lines the run started (UTF-8), kept apart from the transcript
 * so that a name holding a line feed cannot pass for one. */
const std::vector<std::string> &HeadlessStartedCommands();

#endif

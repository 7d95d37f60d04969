/* SFXpass: the ArchivePass in its two modes (listing, then installing), the
 * "&Installer" command that drives the second, the password step, and the
 * path rules that turn an entry name into the file it is written to.
 *
 * Everything one installation decides lives in its Installation, which
 * the front end makes and hands to every call: the destination, the
 * overwrite policy, the password last typed, the post-install command and
 * its /AFF= value, what the listing found, and each entry's verdict as
 * counts.  Two installations share nothing. */
#ifndef SFX_PASS_H
#define SFX_PASS_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXmem.h"
#include "../support/SFXtext.h"
#include "../support/SFXui.h"
#include "SFXarch.h"
#include "SFXbuild.h"
#include "SFXcrypt.h"

/* A destination's path in UTF-8 and its NUL: the path field's longest, in
 * UTF-16 units, at three bytes a unit at most. */
enum { PathBufferSize = 3 * PathFieldLength + 1 };

/* What the install pass has learnt of the post-install program, one state
 * at a time, in the order they follow one another; TooLong, once reached,
 * stays.  Unnamed is 0, so that a fresh installation starts there. */
enum PostInstallState {
    CommandUnnamed,  /* no entry bears its name, or its program's (yet) */
    CommandNamed,    /* an entry does */
    CommandResolved, /* the command is the full line of that entry's target, or of a system program */
    CommandInPlace,  /* and that entry verified, or was kept (a system program always is) */
    CommandTooLong   /* a value or the resolved line did not fit: refused */
};

/* Ask is 0, so that a fresh installation is all zeros (no image bytes). */
enum OverwritePolicyValue { OverwriteAsk = 0, OverwriteAlways = 1, OverwriteNever = 2 };

/* What one installation decides and carries from the listing to the
 * install pass and to its end; StartInstallation clears it.  The typed
 * password lives only in storedPassword and the prompt's buffer; it is
 * never written to a file, a status line or a message. */
struct InstallationState {
    char destination[PathBufferSize]; /* the path field, when "Installer" was pressed */
    uint8_t overwritePolicy;
    Text storedPassword;
    Text postInstallCommand;
    Text affValue;
    /* Found by the listing pass. */
    bool licenseShown;
    bool archiveDamaged;
    /* The message that ended the listing at a header, shown again by
     * "&Installer" instead of installing; NoText when the listing got
     * through. */
    TextId headerFault;
    PostInstallState program;
    /* The verdicts: entries the listing counted, and how many of them the
     * install pass verified or the user kept.  An entry the listing did not
     * count (it stopped early) counts for neither. */
    int32_t entriesListed;
    int32_t entriesDone;
    /* The files the install pass wrote or kept, as the file system tells
     * files apart (PlatformFileIdentity): an entry that would land in one
     * of them is refused.  A table of slots, twice as many as entries
     * listed (a power of two, filesInPlaceMask + 1), each key in the first
     * free slot from where its hash points, so that a reinstallation over
     * thousands of existing files asks one slot or a few for each, not
     * every file before it.  Held by the pass alone, released at its end. */
    struct InPlaceSlot {
        FileKey key;
        bool used;
    } * filesInPlace;
    uint32_t filesInPlaceMask;
    int32_t filesInPlaceCount;
    /* The pass under way: the password step let the current entry through. */
    bool entryAccepted;
    /* For the exit code: "&Installer" ran; a password was refused. */
    bool installStarted;
    bool passwordRefused;
};

/* The remap rules as an installation is handed them (archive/SFXremap.h):
 * null, as in the shipped stub, which does not hold them. */
typedef void (*RemapRules)(const char *destination, Text &name, Text &targetPath);

/* One installation: what the front end gives it (how it reaches the user,
 * the remap rules, its build's resource), the reader of its installer
 * file, its memory verdict and cipher keys, and its state. */
struct Installation {
    InstallerUi ui;
    RemapRules remapRules;
    /* The build's resource as the front end found it in the installer
     * (null: none, the default build) and the user's display language
     * (a Windows LANGID); the build they make, read by RunInstaller. */
    const uint8_t *buildData;
    uint32_t buildDataSize;
    uint16_t userLanguage;
    BuildSettings build;
    /* From the command line: the destination put in the path field instead
     * of the proposal (null: none), and the post-install program left
     * unstarted (/NORUN). */
    const char *presetDestination;
    bool leaveProgram;
    MemoryState memory;
    ArchiveReader reader;
    CipherKeys keys;
    InstallationState state;
};

/* Prepares an installation of the default build that reaches the user
 * through ui, with the remap rules given (null: none). */
void PrepareInstallation(Installation *installation, const InstallerUi &ui, RemapRules remapRules);
/* A fresh installation: nothing decided, nothing listed yet. */
void StartInstallation(Installation *installation);

/* The installer takes as its licence the first entry whose file name part
 * begins "!!licen", in any letter case. */
bool IsLicenseName(const Text &entryName);

/* How a pass ended, which decides whether the post-install program may
 * start. */
enum InstallOutcome {
    InstallComplete, /* every entry was walked (some may have failed their check) */
    InstallCut,      /* a folder could not be made: the entries after it were not walked */
    InstallFailed    /* damaged archive, refused password, unreadable header, no memory */
};
InstallOutcome ArchivePass(Installation *installation, bool listing);
/* Takes the destination from the path field (the current folder when it is
 * empty), runs the install pass, then starts the post-install program when
 * the installation allows it. */
void InstallerCommand(Installation *installation);

/* The process's exit code, one table for every front end and mode. */
enum ExitCodeValue {
    ExitSuccess = 0,     /* every entry verified, or kept */
    ExitDamaged = 1,     /* the installer cannot be opened, or its archive is damaged */
    ExitCommandLine = 2, /* a switch unknown, malformed or given twice; also /? */
    ExitPassword = 3,    /* a password missing or refused */
    ExitIncomplete = 4,  /* some entries not written or not verified */
    ExitCancelled = 5,   /* "&Quitter" before installing */
    ExitNoMemory = 6,
    ExitLogCut = 7 /* everything else went well, but the log could not be written to its end */
};
/* The exit code of an installation that has run, from what it found. */
int InstallationExitCode(const Installation *installation);

#endif

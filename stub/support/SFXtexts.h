/* SFXtexts: every text the stub shows, in one place.
 *
 * The logic, the resource script (stub.rc), the Wine test driver, the fuzz
 * targets, the packer and the test helpers all take a text from here by
 * its name, never from a copy, so that changing a text here changes the
 * binary, the headless transcript and everything that looks for it.  A
 * second language would be a second list of the same names.
 *
 * French, in Windows-1252: the escapes (\xE9 for e acute...) keep this file
 * plain ASCII, and a text split in two literals is one text (the split
 * only ends an escape before a letter that would extend it).  Plain
 * #defines of string literals, so that the resource compiler reads this
 * file too, and the Python helpers (tests/stub_texts.py) parse it. */
#ifndef SFX_TEXTS_H
#define SFX_TEXTS_H

/* One text a line, whatever its length: the Python helpers read it so. */
// clang-format off

/* Message boxes: the caption of every French message, and the messages. */
#define TextErrorCaption "Erreur"
#define TextStampMessage "Erreur dans l'archive. Veuillez recommancer le t\xE9l\xE9" "chargement."
#define TextAccessMessage "Erreur lors de l'acc\xE8s \xE0 l'archive jointe."
#define TextNameMessage "Erreur \xE0 l'extraction du nom de fichier dans l'archive."
#define TextEmptyListMessage "Impossible de lire l'ent\xEAte de l'archive"
#define TextUnsupportedMethodMessage "Format de compression non support\xE9"
#define TextPasswordRefusedMessage "Mot de passe incorrect : installation interrompue."
#define TextMemoryMessage "M\xE9moire insuffisante"
#define TextCrcMessage "erreur CRC"
#define TextCommandTooLongMessage "Commande de fin d'installation trop longue : elle ne sera pas lanc\xE9" "e."
/* Boxes whose text is the path concerned, and their captions. */
#define TextOpenCaption "Ne peux ouvrir..."
#define TextCloseCaption "Erreur \xE0 la fermeture..."
/* Why the data of an entry could not be written; the box names the file. */
#define TextDiskFullCaption "Disque plein : fichier non \xE9" "crit"
#define TextAccessDeniedCaption "Acc\xE8s refus\xE9 : fichier non \xE9" "crit"
#define TextWriteCaption "Erreur d'\xE9" "criture : fichier non \xE9" "crit"
#define TextFolderCaption "Erreur lors du changement de r\xE9pertoire"
#define TextUnsafeNameCaption "Nom de fichier refus\xE9 (hors du dossier d'installation)"
#define TextInvalidNameCaption "Nom de fichier non valide"

/* The status line during an extraction: this, then the target's path. */
#define TextExtractionStatus "Extraction : "
/* The FileExist prompt's line: the file's name, then this. */
#define TextFileExistQuestion "...existe d\xE9j\xE0, \xE9" "craser ?"

/* The command line: what is wrong with it (then the switch concerned),
 * and the list of switches /? shows. */
#define TextSwitchUnknown "Param\xE8tre inconnu : "
#define TextSwitchTwice "Param\xE8tre en double : "
#define TextSwitchNotLast "/D= doit finir la ligne : "
#define TextSwitchPath "Chemin absolu non valide : "
#define TextPasswordFileMessage "Fichier de mot de passe non valide : "
#define TextLogFileMessage "Journal impossible \xE0 \xE9" "crire : "
#define TextSwitchList "/S /D=dossier /LOG=journal /PWDFILE=fichier /KEEP /NORUN"

/* The log's lines: what each begins with, then the path or the reason. */
#define TextLogStampGood "taille conforme : "
#define TextLogStampBad "taille non conforme : "
#define TextLogDestination "destination : "
#define TextLogWritten "\xE9" "crit : "
#define TextLogKept "conserv\xE9 : "
#define TextLogRefused "refus\xE9 : "
#define TextLogUnverified "non v\xE9rifi\xE9 : "
#define TextLogProgramStarted "programme lanc\xE9 : "
#define TextLogProgramNotStarted "programme non lanc\xE9 : "
#define TextLogFailedInstall "\xE9" "chec"
#define TextLogProgramAbsent "absent"
#define TextLogExitCode "code de sortie : "
/* Why the program was not started: the switch that said so. */
#define TextLogNoRunSwitch "/NORUN"

/* The dialogs (stub.rc). */
#define TextMainCaption "Configuration"
#define TextPathLabel "&Chemin d'installation :"
#define TextPathFieldPlaceholder "C:\\QZ"
#define TextPathNote "."
#define TextInstallButton "&Installer"
#define TextQuitButton "&Quitter"
#define TextFileExistCaption "Confirmer l'\xE9" "crasement de ..."
#define TextYesButton "&Oui"
#define TextNoButton "&Non"
#define TextDontAskAgain "Ne p&as demander \xE0 nouveau"
#define TextPasswdCaption "Entrez votre mot de passe..."
#define TextOkButton "&Ok"
/* The file's properties (the version block). */
#define TextFileDescription "Programme d'installation"
#define TextProductName "Installateur"
/* The caption over the name of a file that an earlier entry of the archive
 * already wrote (two names that Windows takes for one): this entry is not
 * written. */
#define TextSameFileCaption "Nom de fichier en double"

/* A password file that PowerShell's Out-File or Notepad's "Unicode" wrote:
 * the fault, then the file's path. */
#define TextPasswordFileUtf16 "Fichier de mot de passe en UTF-16, enregistrez-le en UTF-8 : "

/* Every text above that the stub shows, by name, in the order in which a
 * build's own table of texts holds them (tools/pack/Languages.cpp writes
 * such tables, stub/support/SFXtextid.h numbers them): first those the
 * logic shows, then the dialogs' own, which the default build shows from
 * its templates (stub.rc) and so does not hold twice.  Not in either: the
 * path field's placeholder,
 * which the proposal always replaces, and the description in the version
 * block, which the packer writes itself. */
#define SFX_TEXT_NAMES(X) \
    X(ErrorCaption) \
    X(StampMessage) \
    X(AccessMessage) \
    X(NameMessage) \
    X(EmptyListMessage) \
    X(UnsupportedMethodMessage) \
    X(PasswordRefusedMessage) \
    X(MemoryMessage) \
    X(CrcMessage) \
    X(CommandTooLongMessage) \
    X(OpenCaption) \
    X(CloseCaption) \
    X(DiskFullCaption) \
    X(AccessDeniedCaption) \
    X(WriteCaption) \
    X(FolderCaption) \
    X(UnsafeNameCaption) \
    X(InvalidNameCaption) \
    X(ExtractionStatus) \
    X(FileExistQuestion) \
    X(SwitchUnknown) \
    X(SwitchTwice) \
    X(SwitchNotLast) \
    X(SwitchPath) \
    X(PasswordFileMessage) \
    X(LogFileMessage) \
    X(SwitchList) \
    X(LogStampGood) \
    X(LogStampBad) \
    X(LogDestination) \
    X(LogWritten) \
    X(LogKept) \
    X(LogRefused) \
    X(LogUnverified) \
    X(LogProgramStarted) \
    X(LogProgramNotStarted) \
    X(LogFailedInstall) \
    X(LogProgramAbsent) \
    X(LogExitCode) \
    X(LogNoRunSwitch) \
    X(ProductName) \
    X(SameFileCaption) \
    X(PasswordFileUtf16)
#define SFX_DIALOG_TEXT_NAMES(X) \
    X(MainCaption) \
    X(PathLabel) \
    X(PathNote) \
    X(InstallButton) \
    X(QuitButton) \
    X(FileExistCaption) \
    X(YesButton) \
    X(NoButton) \
    X(DontAskAgain) \
    X(PasswdCaption) \
    X(OkButton)

// clang-format on

#endif

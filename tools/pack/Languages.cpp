/* Languages: the built-in tables and the texts file (see Languages.h).
 *
 * A table other than French is written as pairs of a text's number and its
 * words, so that a text cannot slip into another's place when the list
 * grows; the packer's tests check that every table gives every text once. */
#include "Languages.h"

#include <stdio.h>
#include <stdlib.h>

#include "../../stub/support/SFXtextid.h"
#include "Cp1252.h"
#include "HostFiles.h"
#include "Report.h"

namespace {

// One row of a table: the words carry their text's number, and TableOf files them by it, so the
// order of the rows does not matter. The words are taken over as they stand and so must be UTF-8
// already.
struct NamedText {
    TextId id;
    const char *words;
};

/* English, as an English-speaking user of Windows expects to read it. */
const NamedText English[] = {
    {SayErrorCaption, "Error"},
    {SayStampMessage, "The installer is damaged. Please download it again."},
    {SayAccessMessage, "Cannot read the archive attached to the installer."},
    {SayNameMessage, "Cannot read a file name in the archive."},
    {SayEmptyListMessage, "Cannot read the archive's header"},
    {SayUnsupportedMethodMessage, "Unsupported compression method"},
    {SayPasswordRefusedMessage, "Wrong password: the installation has stopped."},
    {SayMemoryMessage, "Not enough memory"},
    {SayCrcMessage, "CRC error"},
    {SayCommandTooLongMessage, "The command to run after installing is too long: it will not be started."},
    {SayOpenCaption, "Cannot open..."},
    {SayCloseCaption, "Error while closing..."},
    {SayDiskFullCaption, "Disk full: file not written"},
    {SayAccessDeniedCaption, "Access denied: file not written"},
    {SayWriteCaption, "Write error: file not written"},
    {SayFolderCaption, "Cannot create the folder"},
    {SayUnsafeNameCaption, "File name refused (outside the installation folder)"},
    {SayInvalidNameCaption, "Invalid file name"},
    {SayExtractionStatus, "Extracting: "},
    {SayFileExistQuestion, " already exists. Replace it?"},
    {SaySwitchUnknown, "Unknown switch: "},
    {SaySwitchTwice, "Switch given twice: "},
    {SaySwitchNotLast, "/D= must end the command line: "},
    {SaySwitchPath, "Not a valid absolute path: "},
    {SayPasswordFileMessage, "Invalid password file: "},
    {SayLogFileMessage, "Cannot write the log: "},
    {SaySwitchList, "/S /D=folder /LOG=file /PWDFILE=file /KEEP /NORUN"},
    {SayLogStampGood, "size matches: "},
    {SayLogStampBad, "size does not match: "},
    {SayLogDestination, "destination: "},
    {SayLogWritten, "written: "},
    {SayLogKept, "kept: "},
    {SayLogRefused, "refused: "},
    {SayLogUnverified, "not verified: "},
    {SayLogProgramStarted, "program started: "},
    {SayLogProgramNotStarted, "program not started: "},
    {SayLogFailedInstall, "installation failed"},
    {SayLogProgramAbsent, "not installed"},
    {SayLogExitCode, "exit code: "},
    {SayLogNoRunSwitch, "/NORUN"},
    {SayMainCaption, "Setup"},
    {SayPathLabel, "&Destination folder:"},
    {SayPathNote, "."},
    {SayInstallButton, "&Install"},
    {SayQuitButton, "&Cancel"},
    {SayFileExistCaption, "Confirm file replace"},
    {SayYesButton, "&Yes"},
    {SayNoButton, "&No"},
    {SayDontAskAgain, "&Don't ask again"},
    {SayPasswdCaption, "Enter your password..."},
    {SayOkButton, "&OK"},
    {SayProductName, "Installer"},
    {SaySameFileCaption, "Two files of the archive, one name: not written"},
    {SayPasswordFileUtf16, "Password file in UTF-16, save it as UTF-8: "},
};

// Indexed by TextId, so the two lists must expand here in the same order as the ids are numbered,
// the dialog texts last. A name is spelled without the enumerator's Say: SayMainCaption is
// "MainCaption" here and in a texts file.
const char *const Names[] = {
#define SFX_TEXT_NAME(name) #name,
    SFX_TEXT_NAMES(SFX_TEXT_NAME) SFX_DIALOG_TEXT_NAMES(SFX_TEXT_NAME)
#undef SFX_TEXT_NAME
};

// Pastes Text in front of a list name, so MainCaption picks the stub's constant TextMainCaption.
// Going through the same lists as Names keeps both arrays in step.
#define SFX_FRENCH_TEXT(name) Text##name,
const char *const French[] = {SFX_TEXT_NAMES(SFX_FRENCH_TEXT) SFX_DIALOG_TEXT_NAMES(SFX_FRENCH_TEXT)};
#undef SFX_FRENCH_TEXT

// Files each row's words under their id and refuses a table that gives a text twice or leaves one
// out. The ids index the vectors unchecked, so each must lie below TextIdCount.
LanguageTable TableOf(const std::string &code, uint16_t primary, const NamedText *texts, size_t count)
{
    LanguageTable t{code, primary, std::vector<std::string>(TextIdCount)};
    std::vector<bool> given(TextIdCount, false);
    for (size_t i = 0; i < count; i++) {
        if (given[texts[i].id])
            Refuse("the " + code + " table gives " + TextName(texts[i].id) + " twice");
        given[texts[i].id] = true;
        t.texts[texts[i].id] = texts[i].words;
    }
    // Without this pass a forgotten row would go unnoticed as an empty text.
    for (int id = 0; id < TextIdCount; id++)
        if (!given[id])
            Refuse("the " + code + " table lacks " + TextName(id));
    return t;
}

// Strips spaces and tabs only; the caller has already taken off the line end. A blank string gives
// an empty one, and "  a b " (from 2, to 4) gives "a b".
std::string Trimmed(const std::string &s)
{
    size_t from = s.find_first_not_of(" \t"), to = s.find_last_not_of(" \t");
    return from == std::string::npos ? std::string() : s.substr(from, to - from + 1);
}

/* A quoted value: its text, or a reason in why. */
bool Unquoted(const std::string &value, std::string &text, std::string &why)
{
    // The length test keeps a lone double quote from counting as both the opening and the closing
    // one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        why = "the text must stand between double quotes";
        return false;
    }
    text.clear();
    for (size_t i = 1; i + 1 < value.size(); i++) {
        char c = value[i];
        if (c == '\\') {
            // The last character is the closing quote and cannot be the escaped one. In "a\" (4
            // characters, backslash at 2) 2 + 2 reaches the size, so it is refused; "a\\" has 5,
            // and gives a\.
            if (i + 2 >= value.size() || (value[i + 1] != '"' && value[i + 1] != '\\')) {
                why = "only \\\" and \\\\ may follow a backslash";
                return false;
            }
            // Steps onto the escaped character, so that the next round does not take it for a bare
            // quote or a new escape.
            c = value[++i];
        } else if (c == '"') {
            why = "a double quote inside the text must be written \\\"";
            return false;
        }
        text += c;
    }
    return true;
}

} // namespace

std::string TextName(int id)
{
    // An id out of range gives "?", so callers may build a message from it without checking first.
    return id >= 0 && id < TextIdCount ? Names[id] : "?";
}

std::vector<std::string> BuiltInLanguageCodes()
{
    return {"fr", "en"};
}

LanguageTable BuiltInLanguage(const std::string &code)
{
    // The stub's French words are Windows-1252 and are converted to the UTF-8 a table holds. They
    // are appended in list order, which is the id order, so no filing by number is needed.
    if (code == "fr") {
        LanguageTable t{"fr", 0x0C, {}};
        for (const char *text : French)
            t.texts.push_back(Cp1252ToUtf8(text));
        return t;
    }
    if (code == "en")
        return TableOf("en", 0x09, English, sizeof English / sizeof English[0]);
    // No return follows: the function relies on Refuse not coming back.
    Refuse("unknown language " + Quoted(code) + ": give fr, en or auto, or a table of your own with --texts");
}

// Reads the file line by line and stops at the first faulty one, naming its number. What can only
// be known at the end, missing texts or a missing language, is checked after the last line.
LanguageTable ReadTextsFile(const std::string &path)
{
    std::string error, content;
    if (!ReadSmallHostFile(path, 1 << 20, content, error))
        Refuse("cannot read the texts file " + Quoted(path) + ": " + error);
    if (!IsValidUtf8(content))
        Refuse("the texts file " + Quoted(path) + " is not UTF-8");
    // Left in place, the byte-order mark would become part of the first line, and a leading # or
    // name would not be recognised.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        content.erase(0, 3);
    LanguageTable t{"file", 0, std::vector<std::string>(TextIdCount)};
    std::vector<bool> given(TextIdCount, false);
    bool hasLanguage = false;
    size_t lineNumber = 0;
    for (size_t at = 0; at < content.size();) {
        size_t end = content.find('\n', at);
        std::string line = content.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A last line without a line feed moves at to the end of the content, which ends the loop.
        at = end == std::string::npos ? content.size() : end + 1;
        lineNumber++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string place = "the texts file " + Quoted(path) + ", line " + std::to_string(lineNumber) + ": ";
        std::string trimmed = Trimmed(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // Only the first equals sign separates, so a text may itself contain one.
        size_t equals = trimmed.find('=');
        if (equals == std::string::npos)
            Refuse(place + "expected NAME = \"TEXT\"");
        std::string name = Trimmed(trimmed.substr(0, equals)), value = Trimmed(trimmed.substr(equals + 1));
        if (name == "language") {
            char *stop = nullptr;
            // Base 0 takes 0x07 and 7 alike, but reads a leading 0 as octal: 010 is 8. Anything
            // left after the number, as in "7 German", is refused through stop. A second language
            // line replaces the first.
            unsigned long id = strtoul(value.c_str(), &stop, 0);
            if (value.empty() || *stop != 0 || id == 0 || id > 0x3FF)
                Refuse(place + "the language must be a Windows primary language id, 0x01 to 0x3FF (0x07 German)");
            t.primaryLanguage = (uint16_t)id;
            hasLanguage = true;
            continue;
        }
        int id = 0;
        while (id < TextIdCount && name != Names[id])
            id++;
        if (id == TextIdCount)
            Refuse(place + "no text of the installer is called " + Quoted(name) +
                   " (sfx-pack --print-texts en lists them)");
        std::string text, why;
        if (!Unquoted(value, text, why))
            Refuse(place + why);
        if (HoldsControlCharacter(text))
            Refuse(place + "the text holds a control character");
        // The flag decides, not whether the text is empty: NAME = "" is accepted and counts as
        // given.
        if (given[id])
            Refuse(place + name + " is given twice");
        given[id] = true;
        t.texts[id] = text;
    }
    // Collects every missing name, so that one run tells the publisher all that is left to add.
    std::string missing;
    for (int id = 0; id < TextIdCount; id++)
        if (!given[id])
            missing += (missing.empty() ? "" : ", ") + std::string(Names[id]);
    if (!missing.empty())
        Refuse("the texts file " + Quoted(path) + " lacks " + missing);
    if (!hasLanguage)
        Refuse("the texts file " + Quoted(path) + " does not say its language (language = 0x07 for German...)");
    return t;
}

// Writes what ReadTextsFile reads back to the same texts, as long as the language id is within 1
// to 0x3FF and no text holds a control character. The table must hold TextIdCount texts, since
// they are indexed unchecked.
std::string TextsFileOf(const LanguageTable &table)
{
    char language[16];
    snprintf(language, sizeof language, "0x%02X", table.primaryLanguage);
    std::string out = "# The installer's texts, one a line: NAME = \"TEXT\" (UTF-8; \\\" and \\\\ escape).\n"
                      "# An & marks the letter of a control's keyboard shortcut.\n"
                      "language = " +
                      std::string(language) + "\n";
    for (int id = 0; id < TextIdCount; id++) {
        std::string quoted;
        // Undone by Unquoted. Going byte by byte is right for UTF-8, whose multi-byte characters
        // never contain the byte of a quote or a backslash.
        for (char c : table.texts[(size_t)id]) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        out += std::string(Names[id]) + " = \"" + quoted + "\"\n";
    }
    return out;
}

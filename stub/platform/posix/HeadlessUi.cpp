/* HeadlessUi: the dialog side of the platform layer without a screen.
 *
 * The main dialog, the prompts and the message boxes are played by a
 * script (the user's answers, given in advance) and every visible event is
 * written to a transcript, one line each:
 *   path TEXT | licence FIRST LINE | status TEXT | box CAPTION | TEXT
 *   prompt FileExist | MESSAGE | prompt PASSWD | run COMMAND | FOLDER | end
 * Texts are converted from Windows-1252 to UTF-8.  A typed password is never
 * written to the transcript. */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../../Dialog/SFXdlg.h"
#include "PosixHost.h"

namespace {

struct ListItem {
    std::string text;
    bool selected;
};

HeadlessScript Script;
std::string Transcript;
FILE *Echo = nullptr;

std::vector<ListItem> Items;
bool ItemsSorted = true;
int SelectedCount = 0;
std::string PathField;
bool DialogShown = false;
std::deque<int> PostedCommands;
std::vector<HeadlessBox> Boxes;
int EndCount = 0;
std::vector<std::string> Started;

/* Windows-1252 positions 0x80 to 0x9F; the rest of the high half is Latin-1. */
const uint16_t Cp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

void Emit(const std::string &line)
{
    std::string utf8 = AnsiToUtf8(line);
    Transcript += utf8;
    Transcript += '\n';
    if (Echo != nullptr) {
        fputs(utf8.c_str(), Echo);
        fputc('\n', Echo);
    }
}

/* The list keeps its texts sorted; sorting lazily, once, when an index is
 * first used keeps a 20,000-entry listing from costing n^2 moves.  Only the
 * order of equal texts may differ from an insertion sort, and every equal
 * text is interchangeable for a count. */
void SortItems()
{
    if (ItemsSorted)
        return;
    std::stable_sort(Items.begin(), Items.end(), [](const ListItem &a, const ListItem &b) { return a.text < b.text; });
    ItemsSorted = true;
}

void SetSelection(ListItem &item, bool selected)
{
    if (item.selected != selected)
        SelectedCount += selected ? 1 : -1;
    item.selected = selected;
}

std::string FirstLine(const char *text)
{
    std::string s = text;
    size_t end = s.find_first_of("\r\n");
    return end == std::string::npos ? s : s.substr(0, end);
}

void DispatchCommand(DialogRef d, int id, bool &ended)
{
    if (MainDialogCommand(d, id))
        ended = true;
}

} // namespace

std::string AnsiToUtf8(const std::string &ansi)
{
    std::string out;
    for (unsigned char c : ansi) {
        uint32_t u = c < 0x80 ? c : (c < 0xA0 ? Cp1252High[c - 0x80] : c);
        if (u < 0x80) {
            out += (char)u;
        } else if (u < 0x800) {
            out += (char)(0xC0 | (u >> 6));
            out += (char)(0x80 | (u & 0x3F));
        } else {
            out += (char)(0xE0 | (u >> 12));
            out += (char)(0x80 | ((u >> 6) & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToAnsi(const std::string &utf8, bool *ok)
{
    std::string out;
    bool good = true;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        uint32_t u;
        int n;
        if (c < 0x80) {
            u = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            u = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3F);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
            u = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3F);
            n = 3;
        } else {
            u = 0xFFFD;
            n = (c & 0xF8) == 0xF0 ? 4 : 1;
        }
        i += (size_t)n;
        int byte = -1;
        if (u < 0x80 || (u >= 0xA0 && u < 0x100))
            byte = (int)u;
        for (int k = 0; k < 32 && byte < 0; k++)
            if (Cp1252High[k] == u && u != 0xFFFD)
                byte = 0x80 + k;
        if (byte < 0) {
            good = false;
            byte = '?';
        }
        out += (char)byte;
    }
    if (ok != nullptr)
        *ok = good;
    return out;
}

void HeadlessReset(const HeadlessScript &script)
{
    Script = script;
    Transcript.clear();
    Items.clear();
    ItemsSorted = true;
    SelectedCount = 0;
    PathField.clear();
    DialogShown = false;
    PostedCommands.clear();
    Boxes.clear();
    EndCount = 0;
    Started.clear();
}

const std::string &HeadlessTranscript()
{
    return Transcript;
}

void HeadlessEchoTo(FILE *stream)
{
    Echo = stream;
}

void HeadlessFlushEcho()
{
    if (Echo != nullptr)
        fflush(Echo);
}

int HeadlessListCount()
{
    return (int)Items.size();
}

const std::vector<HeadlessBox> &HeadlessBoxes()
{
    return Boxes;
}

int HeadlessEndCount()
{
    return EndCount;
}

const std::vector<std::string> &HeadlessStartedCommands()
{
    return Started;
}

void HeadlessRecordRun(const std::string &command, const std::string &folder)
{
    Started.push_back(command);
    Emit("run " + command + " | " + folder);
}

void UiListClear(DialogRef)
{
    Items.clear();
    ItemsSorted = true;
    SelectedCount = 0;
}

void UiListAdd(DialogRef, const char *text)
{
    if (!Items.empty() && Items.back().text > text)
        ItemsSorted = false;
    Items.push_back(ListItem{text, false});
}

int UiListCount(DialogRef)
{
    return (int)Items.size();
}

int UiListSelectedCount(DialogRef)
{
    return SelectedCount;
}

void UiListSetSelection(DialogRef, bool selected, int index)
{
    if (index == -1) {
        for (ListItem &item : Items)
            SetSelection(item, selected);
        return;
    }
    SortItems();
    if (index >= 0 && (size_t)index < Items.size())
        SetSelection(Items[(size_t)index], selected);
}

void UiSetStatus(DialogRef, const char *text)
{
    Emit(std::string("status ") + text);
}

void UiSetLicenceText(DialogRef, const char *text)
{
    Emit("licence " + FirstLine(text));
}

void UiSetPathField(DialogRef, const char *text)
{
    PathField = text;
    if (DialogShown)
        Emit("path " + PathField);
}

int UiGetPathField(DialogRef, char *buffer, int size)
{
    int n = (int)std::min(PathField.size(), (size_t)size - 1);
    PathField.copy(buffer, (size_t)n);
    buffer[n] = 0;
    return n;
}

void UiMessageBox(const char *text, const char *caption)
{
    Emit(std::string("box ") + caption + " | " + text);
    Boxes.push_back(HeadlessBox{caption, text});
    HeadlessFlushEcho(); /* a person would see it now */
}

void UiRunFileExistPrompt()
{
    Emit("prompt FileExist | " + std::string(FileExistMessage().bytes));
    std::string answer = "no";
    if (!Script.answers.empty()) {
        answer = Script.answers.front();
        Script.answers.pop_front();
    }
    bool yes = answer == "yes" || answer == "yes-all";
    bool all = answer == "yes-all" || answer == "no-all";
    FileExistCommand(yes ? 1 : 2, all);
}

void UiRunPasswdPrompt()
{
    Emit("prompt PASSWD");
    std::string typed;
    if (!Script.passwords.empty()) {
        typed = Script.passwords.front();
        Script.passwords.pop_front();
    }
    PasswdOk(typed.c_str());
}

void UiPumpOneMessage()
{
    /* A command waiting in the queue reaches the dialog as on Windows; the
     * dialog ignores it while it is installing. */
    if (PostedCommands.empty())
        return;
    int id = PostedCommands.front();
    PostedCommands.pop_front();
    bool ended = false;
    DispatchCommand(nullptr, id, ended);
}

void UiPostInstallCommand(DialogRef)
{
    PostedCommands.push_back(CommandInstall);
}

void UiRunMainDialog()
{
    DialogRef dialog = nullptr;
    MainDialogInit(dialog);
    DialogShown = true;
    Emit("path " + PathField);
    bool ended = false;
    while (!ended && !PostedCommands.empty()) {
        int id = PostedCommands.front();
        PostedCommands.pop_front();
        DispatchCommand(dialog, id, ended);
    }
    if (!ended) {
        if (Script.quit) {
            DispatchCommand(dialog, CommandQuit, ended);
        } else {
            if (Script.hasDest)
                UiSetPathField(dialog, Script.dest.c_str());
            DispatchCommand(dialog, CommandInstall, ended);
        }
    }
    DialogShown = false;
    EndCount++;
    Emit("end");
}

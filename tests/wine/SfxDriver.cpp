/* SfxDriver: plays the user of a real installer under Wine.
 *
 * It starts the installer suspended, attaches SfxWatch to its thread (which
 * writes the transcript), and then acts on every window the installer
 * opens, found by its caption: types the destination and presses Installer
 * or Quitter in the main dialog, answers FileExist (ticking "Ne pas
 * demander" for the -all answers), types passwords, and presses OK in
 * message boxes.  The options are those of sfx-headless, so the same
 * end-to-end cases drive both.
 *
 * usage: SfxDriver [--dest TEXT] [--quit] [--answer yes|no|yes-all|no-all|
 *                  esc|esc-all|close-all]... [--password TEXT]...
 *                  [--program-files TEXT] [--cwd DIR] [--temp DIR]
 *                  [--log FILE] [--shots DIR] [--timeout SECONDS] [--no-window]
 *                  INSTALLER [-- SWITCHES...]
 * The switches after "--" are the installer's own command line, after its
 * quoted path.  --no-window: any window the installer opens fails the run
 * at once (a silent installer that opened one would wait for a click).
 * The destination, the program-files value and the switches reach the
 * installer in UTF-16, as a user's would, in any script; passwords are
 * typed as Windows-1252, the bytes archives are encrypted with.  Exit
 * status: the installer's, or 90 to 99 for a failure of the driver
 * itself. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <deque>
#include <set>
#include <string>

#include "../../stub/resources/resource.h"
#include "DialogKind.h"

namespace {

const char RegistryKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";

struct Options {
    bool quit = false;
    bool hasDest = false;
    std::wstring dest;
    std::deque<std::string> answers;
    std::deque<std::string> passwords;
    bool setProgramFiles = false;
    std::wstring programFiles;
    std::string cwd, temp, log, shots, installer;
    std::wstring cwdWide, installerWide;
    DWORD timeoutMs = 60000;
    bool noWindow = false;
    std::wstring switches; /* " /S /D=..." */
};

Options O;
DWORD InstallerPid;
std::set<HWND> Handled;
std::set<std::string> ShotsTaken;

int Fail(const char *why, const char *what = "")
{
    fprintf(stderr, "SfxDriver: %s%s\n", why, what);
    return 90;
}

/* Arguments are taken from the UTF-16 command line and typed as the
 * installer reads them, in Windows-1252, whatever the process's code page. */
std::string ToAnsi(const wchar_t *wide)
{
    char ansi[4096];
    if (WideCharToMultiByte(1252, 0, wide, -1, ansi, sizeof ansi, NULL, NULL) <= 0)
        return std::string();
    return ansi;
}

std::string Caption(HWND w)
{
    char text[512];
    text[0] = 0;
    GetWindowTextA(w, text, sizeof text);
    return text;
}

BOOL CALLBACK CollectInstallerWindow(HWND w, LPARAM list)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == InstallerPid && IsWindowVisible(w))
        ((std::deque<HWND> *)list)->push_back(w);
    return TRUE;
}

void Press(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

/* A picture of the window as it is on the screen, as a BMP file. */
void SaveShot(HWND w, const std::string &name)
{
    std::string path = O.shots + "\\" + name + ".bmp";
    /* The first picture of each kind is kept, across runs too. */
    if (O.shots.empty() || ShotsTaken.count(name) || GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    ShotsTaken.insert(name);
    Sleep(3000); /* the first paint under Wine loads fonts and can take seconds */
    RECT r;
    GetWindowRect(w, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    DWORD stride = ((DWORD)width * 3 + 3) & ~3u;
    std::string pixels(stride * (DWORD)height, '\0');
    GetDIBits(memory, bitmap, 0, (UINT)height, &pixels[0], (BITMAPINFO *)&info, DIB_RGB_COLORS);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + (DWORD)pixels.size();
    FILE *out = fopen(path.c_str(), "wb");
    if (out != NULL) {
        fwrite(&file, sizeof file, 1, out);
        fwrite(&info, sizeof info, 1, out);
        fwrite(pixels.data(), 1, pixels.size(), out);
        fclose(out);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
}

/* The transcript so far has more than the proposal: the installer went on
 * by itself (a licence directive started the installation). */
bool InstallerWentOn()
{
    FILE *log = fopen(O.log.c_str(), "rb");
    if (log == NULL)
        return false;
    char line[4096];
    bool shown = false, more = false;
    while (fgets(line, sizeof line, log) != NULL) {
        if (shown)
            more = true;
        else if (strncmp(line, "path ", 5) == 0)
            shown = true;
    }
    fclose(log);
    return more;
}

void ActOnMainDialog(HWND d)
{
    SaveShot(d, "main-dialog");
    Sleep(150);
    if (InstallerWentOn() || !IsWindow(d))
        return;
    if (O.quit) {
        Press(d, QuitButtonId);
        return;
    }
    if (O.hasDest)
        SendDlgItemMessageW(d, PathFieldId, WM_SETTEXT, 0, (LPARAM)O.dest.c_str());
    Press(d, InstallButtonId);
}

void ActOnFileExist(HWND d)
{
    SaveShot(d, "file-exist");
    std::string answer = "no";
    if (!O.answers.empty()) {
        answer = O.answers.front();
        O.answers.pop_front();
    }
    bool all = answer.size() > 4 && answer.compare(answer.size() - 4, 4, "-all") == 0;
    if (all) /* a click on the check box, as the user would tick it */
        SendMessageA(GetDlgItem(d, DontAskAgainId), BM_CLICK, 0, 0);
    if (answer.compare(0, 3, "yes") == 0)
        Press(d, IDOK);
    else if (answer.compare(0, 3, "esc") == 0)
        PostMessageA(GetDlgItem(d, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
    else if (answer.compare(0, 5, "close") == 0)
        PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
    else
        Press(d, IDCANCEL);
}

void ActOnPasswd(HWND d)
{
    SaveShot(d, "passwd");
    std::string typed;
    if (!O.passwords.empty()) {
        typed = O.passwords.front();
        O.passwords.pop_front();
    }
    SendDlgItemMessageA(d, PasswordFieldId, WM_SETTEXT, 0, (LPARAM)typed.c_str());
    Press(d, IDOK);
}

void ActOn(HWND w)
{
    switch (KindOfWindow(w)) {
    case MainDialogWindow: ActOnMainDialog(w); break;
    case FileExistWindow: ActOnFileExist(w); break;
    case PasswdWindow: ActOnPasswd(w); break;
    case MessageBoxWindow: Press(w, IDOK); break;
    }
}

/* The program-files value for this run; the old one is put back after. */
struct SavedValue {
    bool present;
    char value[1024];
    DWORD size;
};
SavedValue SavedDir, SavedPath;

void SaveValue(HKEY key, const char *name, SavedValue &saved)
{
    saved.size = sizeof saved.value;
    saved.present = RegQueryValueExA(key, name, NULL, NULL, (BYTE *)saved.value, &saved.size) == ERROR_SUCCESS;
}

void RestoreValue(HKEY key, const char *name, const SavedValue &saved)
{
    if (saved.present)
        RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)saved.value, saved.size);
    else
        RegDeleteValueA(key, name);
}

void SetProgramFiles(bool restore)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RegistryKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    if (!restore) {
        SaveValue(key, "ProgramFilesDir", SavedDir);
        SaveValue(key, "ProgramFilesPath", SavedPath);
        RegDeleteValueA(key, "ProgramFilesPath");
        if (O.programFiles.empty())
            RegDeleteValueA(key, "ProgramFilesDir");
        else
            RegSetValueExW(key, L"ProgramFilesDir", 0, REG_SZ, (const BYTE *)O.programFiles.c_str(),
                           (DWORD)(O.programFiles.size() + 1) * sizeof(wchar_t));
    } else {
        RestoreValue(key, "ProgramFilesDir", SavedDir);
        RestoreValue(key, "ProgramFilesPath", SavedPath);
    }
    RegCloseKey(key);
}

bool ParseOptions(int argc, wchar_t **argv)
{
    for (int i = 1; i < argc; i++) {
        std::string a = ToAnsi(argv[i]);
        bool hasValue = i + 1 < argc;
        if (a == "--") {
            while (++i < argc)
                O.switches += std::wstring(L" ") + argv[i];
        } else if (a == "--no-window") {
            O.noWindow = true;
        } else if (a == "--quit") {
            O.quit = true;
        } else if (a.size() > 2 && a[0] == '-' && a[1] == '-' && hasValue) {
            const wchar_t *wide = argv[++i];
            std::string v = ToAnsi(wide);
            if (a == "--dest") {
                O.hasDest = true;
                O.dest = wide;
            } else if (a == "--answer") {
                O.answers.push_back(v);
            } else if (a == "--password") {
                O.passwords.push_back(v);
            } else if (a == "--program-files") {
                O.setProgramFiles = true;
                O.programFiles = wide;
            } else if (a == "--cwd") {
                O.cwd = v;
                O.cwdWide = wide;
            } else if (a == "--temp") {
                O.temp = v;
            } else if (a == "--log") {
                O.log = v;
            } else if (a == "--shots") {
                O.shots = v;
            } else if (a == "--timeout") {
                O.timeoutMs = (DWORD)atoi(v.c_str()) * 1000;
            } else {
                return false;
            }
        } else if (a[0] != '-' && O.installer.empty()) {
            O.installer = a;
            O.installerWide = argv[i];
        } else {
            return false;
        }
    }
    return !O.installer.empty() && !O.log.empty();
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL || !ParseOptions(argc, argv))
        return Fail("bad options; see the comment at the top of SfxDriver.cpp");
    DeleteFileA(O.log.c_str());
    SetEnvironmentVariableA("SFX_WATCH_LOG", O.log.c_str());
    if (!O.temp.empty()) {
        SetEnvironmentVariableA("TEMP", O.temp.c_str());
        SetEnvironmentVariableA("TMP", O.temp.c_str());
    }
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string watchPath = self;
    watchPath = watchPath.substr(0, watchPath.find_last_of('\\') + 1) + "SfxWatch.dll";
    HMODULE watch = LoadLibraryA(watchPath.c_str());
    if (watch == NULL)
        return Fail("cannot load ", watchPath.c_str());
    HOOKPROC callWndProc = (HOOKPROC)(void *)GetProcAddress(watch, "WatchCallWndProc");
    HOOKPROC callWndProcRet = (HOOKPROC)(void *)GetProcAddress(watch, "WatchCallWndProcRet");
    if (O.setProgramFiles)
        SetProgramFiles(false);

    std::wstring commandLine = L"\"" + O.installerWide + L"\"" + O.switches;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(O.installerWide.c_str(), &commandLine[0], NULL, NULL, FALSE, CREATE_SUSPENDED, NULL,
                        O.cwdWide.empty() ? NULL : O.cwdWide.c_str(), &startup, &process)) {
        if (O.setProgramFiles)
            SetProgramFiles(true);
        return Fail("cannot start ", O.installer.c_str());
    }
    InstallerPid = process.dwProcessId;
    HHOOK before = SetWindowsHookExA(WH_CALLWNDPROC, callWndProc, watch, process.dwThreadId);
    HHOOK after = SetWindowsHookExA(WH_CALLWNDPROCRET, callWndProcRet, watch, process.dwThreadId);
    if (before == NULL || after == NULL) {
        TerminateProcess(process.hProcess, 1);
        return Fail("cannot attach SfxWatch to the installer");
    }
    ResumeThread(process.hThread);

    DWORD start = GetTickCount();
    int status = 0;
    for (;;) {
        if (WaitForSingleObject(process.hProcess, 30) == WAIT_OBJECT_0)
            break;
        if (GetTickCount() - start > O.timeoutMs) {
            TerminateProcess(process.hProcess, 1);
            status = Fail("timed out; the installer was stopped");
            break;
        }
        std::deque<HWND> windows;
        EnumWindows(CollectInstallerWindow, (LPARAM)&windows);
        if (O.noWindow && !windows.empty()) {
            std::string caption = Caption(windows.front());
            TerminateProcess(process.hProcess, 1);
            status = Fail("a window opened in a silent run: ", caption.c_str());
            break;
        }
        for (HWND w : windows)
            if (Handled.insert(w).second)
                ActOn(w);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    UnhookWindowsHookEx(before);
    UnhookWindowsHookEx(after);
    if (O.setProgramFiles)
        SetProgramFiles(true);
    return status != 0 ? status : (int)code;
}

/* SfxWatch: a hook DLL that SfxDriver attaches to the installer's thread to
 * write, from inside the installer, the transcript that sfx-headless
 * prints: every text the installer puts in its status line, licence field
 * and (once shown) path field, each prompt and message box as it opens, the
 * command it starts, and the end of the main dialog.
 *
 * Texts are read back from the controls after the installer set them, so
 * they are what a user sees, in any script; they are written in UTF-8.
 * The started command is seen by wrapping the installer's imports of
 * CreateProcessW and SetCurrentDirectoryW, the only way to record a
 * command that names no real program.  Lines go to the file named by
 * SFX_WATCH_LOG. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "../../stub/resources/resource.h"
#include "DialogKind.h"

namespace {

HWND MainDialog;
bool ImportsWrapped;
char LastFolderSet[MAX_PATH * 3];

typedef BOOL(WINAPI *CreateProcessCall)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                        LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
typedef BOOL(WINAPI *SetCurrentDirectoryCall)(LPCWSTR);
CreateProcessCall RealCreateProcess;
SetCurrentDirectoryCall RealSetCurrentDirectory;

void Emit(const char *a, const char *b = "", const char *c = "", const char *d = "")
{
    char path[MAX_PATH];
    if (GetEnvironmentVariableA("SFX_WATCH_LOG", path, sizeof path) == 0)
        return;
    FILE *log = fopen(path, "ab");
    if (log == NULL)
        return;
    fprintf(log, "%s%s%s%s\n", a, b, c, d);
    fclose(log);
}

void Utf8Text(const WCHAR *wide, char *buffer, int size)
{
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, size, NULL, NULL) == 0)
        buffer[0] = 0;
}

/* A window's text in UTF-8, for the transcript. */
void WindowText(HWND window, char *buffer, int size)
{
    static WCHAR wide[32768];
    wide[0] = 0;
    if (window != NULL)
        GetWindowTextW(window, wide, sizeof wide / sizeof wide[0]);
    Utf8Text(wide, buffer, size);
}

/* The text of a message box: its one static control with text (the icon's
 * static has none). */
BOOL CALLBACK FindBoxText(HWND child, LPARAM result)
{
    char cls[32];
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") != 0 || GetWindowTextLengthA(child) == 0)
        return TRUE;
    WindowText(child, (char *)result, 4096);
    return FALSE;
}

BOOL WINAPI WatchedCreateProcess(LPCWSTR program, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                                 LPCWSTR folder, LPSTARTUPINFOW start, LPPROCESS_INFORMATION started)
{
    static char line[32768 * 3];
    char current[MAX_PATH * 3];
    Utf8Text(commandLine, line, sizeof line);
    if (LastFolderSet[0] != 0) {
        lstrcpynA(current, LastFolderSet, sizeof current);
    } else {
        WCHAR wide[MAX_PATH];
        wide[0] = 0;
        GetCurrentDirectoryW(MAX_PATH, wide);
        Utf8Text(wide, current, sizeof current);
    }
    Emit("run ", line, " | ", current);
    return RealCreateProcess(program, commandLine, processAttributes, threadAttributes, inherit, flags, environment,
                             folder, start, started);
}

BOOL WINAPI WatchedSetCurrentDirectory(LPCWSTR path)
{
    BOOL done = RealSetCurrentDirectory(path);
    if (done)
        Utf8Text(path, LastFolderSet, sizeof LastFolderSet);
    return done;
}

void WrapImport(HMODULE module, const char *dll, void *real, void *wrapper)
{
    BYTE *base = (BYTE *)module;
    IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (entry.VirtualAddress == 0)
        return;
    for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + entry.VirtualAddress); d->Name != 0; d++) {
        if (lstrcmpiA((const char *)(base + d->Name), dll) != 0)
            continue;
        for (IMAGE_THUNK_DATA *t = (IMAGE_THUNK_DATA *)(base + d->FirstThunk); t->u1.Function != 0; t++) {
            if ((void *)t->u1.Function != real)
                continue;
            DWORD old;
            VirtualProtect(&t->u1.Function, sizeof t->u1.Function, PAGE_READWRITE, &old);
            t->u1.Function = (ULONG_PTR)wrapper;
            VirtualProtect(&t->u1.Function, sizeof t->u1.Function, old, &old);
        }
    }
}

void WrapImportsOnce()
{
    if (ImportsWrapped)
        return;
    ImportsWrapped = true;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    RealCreateProcess = (CreateProcessCall)(void *)GetProcAddress(kernel, "CreateProcessW");
    RealSetCurrentDirectory = (SetCurrentDirectoryCall)(void *)GetProcAddress(kernel, "SetCurrentDirectoryW");
    HMODULE installer = GetModuleHandleA(NULL);
    WrapImport(installer, "kernel32.dll", (void *)RealCreateProcess, (void *)WatchedCreateProcess);
    WrapImport(installer, "kernel32.dll", (void *)RealSetCurrentDirectory, (void *)WatchedSetCurrentDirectory);
}

void FirstLine(char *text)
{
    for (char *p = text; *p != 0; p++)
        if (*p == '\r' || *p == '\n') {
            *p = 0;
            return;
        }
}

void AfterInitDialog(HWND dialog)
{
    static char text[4096];
    DialogKind kind = KindOfWindow(dialog);
    if (kind == MainDialogWindow) {
        MainDialog = dialog;
    } else if (kind == FileExistWindow) {
        WindowText(GetDlgItem(dialog, PromptTextId), text, sizeof text);
        Emit("prompt FileExist | ", text);
    } else if (kind == PasswdWindow) {
        Emit("prompt PASSWD");
    } else {
        char caption[256];
        WindowText(dialog, caption, sizeof caption);
        text[0] = 0;
        EnumChildWindows(dialog, FindBoxText, (LPARAM)text);
        Emit("box ", caption, " | ", text);
    }
}

void AfterSetText(HWND control)
{
    static char text[32768];
    /* The listing pass fills the controls while the main dialog is still
     * being initialised, before its WM_INITDIALOG has returned. */
    HWND parent = GetParent(control);
    if (parent == NULL || (parent != MainDialog && KindOfWindow(parent) != MainDialogWindow))
        return;
    MainDialog = parent;
    WindowText(control, text, sizeof text);
    switch (GetDlgCtrlID(control)) {
    case StatusLineId: Emit("status ", text); break;
    case LicenceTextId:
        FirstLine(text);
        Emit("licence ", text);
        break;
    case PathFieldId:
        if (IsWindowVisible(MainDialog))
            Emit("path ", text);
        break;
    }
}

} // namespace

/* Messages as they are delivered: the main dialog becoming visible shows
 * its proposal; its destruction ends the transcript. */
extern "C" __declspec(dllexport) LRESULT CALLBACK WatchCallWndProc(int code, WPARAM wParam, LPARAM lParam)
{
    WrapImportsOnce();
    if (code == HC_ACTION) {
        CWPSTRUCT *m = (CWPSTRUCT *)lParam;
        if (m->hwnd == MainDialog && MainDialog != NULL) {
            if (m->message == WM_SHOWWINDOW && m->wParam) {
                char text[1024];
                WindowText(GetDlgItem(MainDialog, PathFieldId), text, sizeof text);
                Emit("path ", text);
            } else if (m->message == WM_NCDESTROY) {
                Emit("end");
                MainDialog = NULL;
            }
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

/* Messages once handled: texts are read after they were set. */
extern "C" __declspec(dllexport) LRESULT CALLBACK WatchCallWndProcRet(int code, WPARAM wParam, LPARAM lParam)
{
    WrapImportsOnce();
    if (code == HC_ACTION) {
        CWPRETSTRUCT *m = (CWPRETSTRUCT *)lParam;
        if (m->message == WM_INITDIALOG)
            AfterInitDialog(m->hwnd);
        else if (m->message == WM_SETTEXT)
            AfterSetText(m->hwnd);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

/* RunRecorder: the program an installer's licence directive starts in the
 * Wine tests.  It appends its own command line and current folder to the
 * file named by SFX_RUN_RECORD, one line "COMMAND | FOLDER", so a test can
 * check that the installer really started it, with what, and where; in
 * UTF-8, so that names in any script come through. */
#include <windows.h>

#include <stdio.h>

int main()
{
    char record[MAX_PATH];
    static char line[32768 * 3];
    char folder[MAX_PATH * 3];
    WCHAR wideFolder[MAX_PATH];
    if (GetEnvironmentVariableA("SFX_RUN_RECORD", record, sizeof record) == 0)
        return 1;
    wideFolder[0] = 0;
    GetCurrentDirectoryW(MAX_PATH, wideFolder);
    if (WideCharToMultiByte(CP_UTF8, 0, wideFolder, -1, folder, sizeof folder, NULL, NULL) == 0)
        folder[0] = 0;
    if (WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, line, sizeof line, NULL, NULL) == 0)
        line[0] = 0;
    FILE *out = fopen(record, "ab");
    if (out == NULL)
        return 1;
    fprintf(out, "%s | %s\n", line, folder);
    fclose(out);
    return 0;
}

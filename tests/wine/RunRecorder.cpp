/* RunRecorder: the program an installer's licence directive starts in the
 * Wine tests.  It appends its own command line and current folder to the
 * file named by SFX_RUN_RECORD, one line "COMMAND | FOLDER", so a test can
 * check that the installer really started it, with what, and where. */
#include <windows.h>

#include <stdio.h>

int main()
{
    char record[MAX_PATH], folder[MAX_PATH];
    if (GetEnvironmentVariableA("SFX_RUN_RECORD", record, sizeof record) == 0)
        return 1;
    GetCurrentDirectoryA(sizeof folder, folder);
    FILE *out = fopen(record, "ab");
    if (out == NULL)
        return 1;
    fprintf(out, "%s | %s\n", GetCommandLineA(), folder);
    fclose(out);
    return 0;
}

/* PlantedDll: stands for a DLL that someone dropped beside a downloaded
 * installer under a system DLL's name.  Loading it leaves a line naming the
 * process in the file named by SFX_PLANTED_MARK, and then refuses to load,
 * so the process goes on as if it were absent. */
#include <windows.h>

#include <stdio.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char mark[MAX_PATH], process[MAX_PATH];
    if (GetEnvironmentVariableA("SFX_PLANTED_MARK", mark, sizeof mark) != 0) {
        GetModuleFileNameA(NULL, process, sizeof process);
        FILE *out = fopen(mark, "ab");
        if (out != NULL) {
            fprintf(out, "%s\n", process);
            fclose(out);
        }
    }
    return FALSE;
}

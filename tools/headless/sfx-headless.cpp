/* sfx-headless: runs the installer's flow on an installer file with the
 * user's actions given as options, and prints what the user would see as a
 * transcript on stdout (see HeadlessUi.cpp for its lines). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "../../stub/frontends/headless/HeadlessRun.h"

static const char Usage[] = "usage: sfx-headless [options] INSTALLER [-- SWITCHES...]\n"
                            "  --dest TEXT            text typed into the path field before Installer\n"
                            "  --quit                 press Quitter instead of Installer\n"
                            "  --drive DIR            host folder that stands for C:\n"
                            "  --program-files TEXT   registry value for the program-files folder\n"
                            "                         (default C:\\Program Files; '' = value missing)\n"
                            "  --temp DIR             host folder used as the temporary folder\n"
                            "  --cwd DIR              host folder used as the current folder\n"
                            "  --answer yes|no|yes-all|no-all   FileExist answers in order (then: no)\n"
                            "  --password TEXT        text typed at each PASSWD prompt (then: empty)\n"
                            "  --remap                turn the remap rules on for this run\n"
                            "  --display-language L   the user's Windows display language: fr (the\n"
                            "                         default), en, or a LANGID in hex (0407...); it\n"
                            "                         picks the language of an installer packed with\n"
                            "                         --language auto\n"
                            "  --system DIR           host folder for drive Y:, whose System32 folder\n"
                            "                         stands for the Windows system folder (and Y:\\\n"
                            "                         for the Windows folder, which holds it)\n"
                            "  -- SWITCHES...         the installer's own command line (/S, /D=...),\n"
                            "                         joined with spaces after the installer's path\n"
                            "exit status: the installer's; 64 for bad options\n";

static int UsageError(const char *why, const char *what)
{
    // Goes to stderr so that stdout holds nothing but a transcript or the requested help. A null
    // what drops the colon too: "unknown option: --foo", but plain "no installer given".
    fprintf(stderr, "sfx-headless: %s%s%s\n%s", why, what ? ": " : "", what ? what : "", Usage);
    return 64; /* apart from every exit code of the installer */
}

int main(int argc, char **argv)
{
    HeadlessOptions o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        auto value = [&]() { return std::string(argv[++i]); };
        if (a == "--") {
            /* As Windows hands the line over: the program's path first. */
            o.commandLine = "\"S:\\setup.exe\"";
            while (++i < argc)
                o.commandLine += " " + std::string(argv[i]);
            break;
        } else if (a == "--help" || a == "-h") {
            fputs(Usage, stdout);
            return 0;
        } else if (a == "--quit") {
            o.script.quit = true;
        } else if (a == "--display-language" && i + 1 < argc) {
            std::string language = argv[++i];
            if (language == "fr")
                o.userLanguage = 0x040C;
            else if (language == "en")
                o.userLanguage = 0x0409;
            else
                o.userLanguage = (uint16_t)strtoul(language.c_str(), nullptr, 16);
        } else if (a == "--remap") {
            o.remap = true;
        } else if (a == "--dest" || a == "--drive" || a == "--program-files" || a == "--temp" || a == "--cwd" ||
                   a == "--answer" || a == "--password" || a == "--system") {
            if (!hasValue)
                return UsageError("missing value after", a.c_str());
            std::string v = value();
            if (a == "--dest") {
                o.script.hasDest = true;
                o.script.dest = v;
            } else if (a == "--drive") {
                o.drive = v;
            } else if (a == "--program-files") {
                o.hasProgramFiles = !v.empty();
                o.programFiles = v;
            } else if (a == "--temp") {
                o.temp = v;
            } else if (a == "--cwd") {
                o.cwd = v;
            } else if (a == "--system") {
                o.system = v;
            } else if (a == "--answer") {
                if (v != "yes" && v != "no" && v != "yes-all" && v != "no-all")
                    return UsageError("--answer takes yes, no, yes-all or no-all, not", v.c_str());
                o.script.answers.push_back(v);
            } else {
                o.script.passwords.push_back(Utf8ToAnsi(v));
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option", a.c_str());
        } else if (o.installer.empty()) {
            o.installer = a;
        } else {
            return UsageError("more than one installer given", a.c_str());
        }
    }
    if (o.installer.empty())
        return UsageError("no installer given", nullptr);
    HeadlessEchoTo(stdout);
    int status = RunHeadless(o);
    HeadlessFlushEcho();
    return status;
}

/* Progress: redraws at most ten times a second, so that thousands of small
 * entries do not turn the terminal into the bottleneck. */
#include "Progress.h"

#include <stdio.h>

#include <chrono>

#include "HostFiles.h"

namespace {

bool Shown = false;
uint64_t Total = 0;
double LastDraw = 0;
const int BarWidth = 30;
const size_t NameWidth = 36;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* The name's tail, which tells the most about where the packer is. */
std::string Tail(const std::string &name)
{
    if (name.size() <= NameWidth)
        return name;
    size_t start = name.size() - (NameWidth - 3);
    while (start < name.size() && ((unsigned char)name[start] & 0xC0) == 0x80)
        start++; /* never cut a UTF-8 character */
    return "..." + name.substr(start);
}

void Draw(uint64_t done, const std::string &name)
{
    int percent = Total > 0 ? (int)(done * 100 / Total) : 100;
    int filled = percent * BarWidth / 100;
    std::string bar(filled, '#');
    bar.append(BarWidth - filled, '.');
    char figures[16];
    snprintf(figures, sizeof figures, "] %3d%% ", percent);
    WriteHostText(stderr, "\r\033[K[" + bar + figures + Tail(name));
    fflush(stderr);
}

} // namespace

void ProgressStart(uint64_t totalBytes)
{
    Total = totalBytes;
    Shown = totalBytes >= LargeInputBytes && StderrIsTerminal();
    LastDraw = 0;
}

void ProgressShow(uint64_t doneBytes, const std::string &name)
{
    if (!Shown)
        return;
    double now = Now();
    if (now - LastDraw < 0.1)
        return;
    LastDraw = now;
    Draw(doneBytes, name);
}

void ProgressFinish()
{
    if (!Shown)
        return;
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
    Shown = false;
}

/* Report: messages on stderr with the tool's name in front, so that they
 * stand out in a build log. */
#include "Report.h"

#include <stdio.h>

static bool QuietNotes = false;

void Refuse(const std::string &message)
{
    throw Refusal(message);
}

void Warn(const std::string &message)
{
    fprintf(stderr, "sfx-pack: warning: %s\n", message.c_str());
}

void Note(const std::string &message)
{
    if (!QuietNotes)
        fprintf(stderr, "sfx-pack: %s\n", message.c_str());
}

std::string Quoted(const std::string &utf8)
{
    return "\"" + utf8 + "\"";
}

void SetQuiet(bool quiet)
{
    QuietNotes = quiet;
}

/* SFXbuild: the build's values and the reading of a build's resource (see
 * SFXbuild.h).  The resource is inside the image the user runs, but a
 * damaged or hand-made one must never make the stub read past it: every
 * text is searched for its NUL within the bytes given. */
#include "SFXbuild.h"

#include "../platform/LittleEndian.h"
#include "SFXlayout.h"

/* What varies between builds is fixed in the stub's data. */
static const char DefaultDestination[] = "\\qz\\";

BuildSettings DefaultBuild()
{
    BuildSettings build;
    build.archiveStart = ArchiveStartOffset;
    build.destination = DefaultDestination;
    build.texts.texts = 0;
    return build;
}

/* Moves *at past count NUL-ended texts; false when one has no NUL before
 * end. */
static bool SkipTexts(const uint8_t **at, const uint8_t *end, int count)
{
    for (const uint8_t *p = *at; count > 0; p++) {
        if (p == end)
            return false;
        if (*p == 0) {
            count--;
            *at = p + 1;
        }
    }
    return true;
}

bool ReadBuildData(const uint8_t *data, uint32_t size, uint16_t userLanguage, BuildSettings *build)
{
    const uint8_t *end = data + size;
    if (size < BuildDataFixedSize || Little32(data) != BuildDataMagic)
        return false;
    int tables = data[8];
    const uint8_t *at = data + BuildDataFixedSize + 2 * tables;
    if (tables < 1 || tables > BuildDataMostTables || at > end)
        return false;
    int chosen = tables - 1;
    for (int i = tables - 1; i >= 0; i--)
        if (Little16(data + BuildDataFixedSize + 2 * i) == (userLanguage & 0x3FFu))
            chosen = i;
    build->archiveStart = Little32(data + 4);
    build->destination = (const char *)at;
    if (!SkipTexts(&at, end, 1))
        return false;
    for (int i = 0; i < tables; i++) {
        if (i == chosen)
            build->texts.texts = (const char *)at;
        if (!SkipTexts(&at, end, FirstDialogText))
            return false;
    }
    return true;
}

/* SFXremap: the remap rules (see SFXremap.h). */
#include "SFXremap.h"

#include "../support/SFXpath.h"

void ApplyRemapRules(const char *destination, Text &name, Text &targetPath)
{
    int P = TextFind(LowerAscii(name), "templates");
    if (P != 0) {
        /* Cut the name to begin at the folder (or file) holding "templates". */
        int i = P;
        while (i > 0 && name.bytes[i - 1] != '\\')
            i--;
        name = TextSlice(name, i + 1, name.length);
        targetPath = StripTrailingBackslash(TextFrom(destination));
        if (TextFind(LowerAscii(targetPath), "qz\\lomb5") != 0) {
            targetPath = EmptyText();
            return;
        }
        /* Drop the last three folders of the destination. */
        int j = targetPath.length;
        for (int level = 0; level < 3; level++) {
            j--;
            while (j > 0 && targetPath.bytes[j - 1] != '\\')
                j--;
        }
        targetPath = j > 0 ? TextSlice(targetPath, 1, j) : EmptyText();
        TextAppend(targetPath, name);
        return;
    }
    name = FileNamePart(name);
    if (name.length >= 4 && TextEqualsString(TextSlice(name, name.length - 3, name.length), ".ozk")) {
        Text prefixed = TextFrom("es_ozk\\");
        TextAppend(prefixed, name);
        name = prefixed;
    }
    if (TextFind(LowerAscii(name), "3rd") != 0) {
        Text prefixed = TextFrom("utils\\");
        TextAppend(prefixed, name);
        name = prefixed;
    }
}

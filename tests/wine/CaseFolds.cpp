/* CaseFolds: what Windows takes for one letter in file names, for the test
 * that checks the packer's and the headless host's case table against it
 * (tests/wine/test_case_folds.py).  For every code point of the BMP whose
 * capital differs from it and which the ordinal comparison that ignores
 * case (the one file names are compared by) takes for that capital, it
 * writes "LETTER CAPITAL" in hexadecimal, one pair a line, to the file
 * named by its argument. */
#include <windows.h>

#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    FILE *out = fopen(argv[1], "w");
    if (out == NULL)
        return 1;
    for (unsigned c = 0; c < 0x10000; c++) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        WCHAR letter = (WCHAR)c, capital = (WCHAR)c;
        CharUpperBuffW(&capital, 1);
        if (capital != letter && CompareStringOrdinal(&letter, 1, &capital, 1, TRUE) == CSTR_EQUAL)
            fprintf(out, "%04X %04X\n", c, (unsigned)capital);
    }
    return fclose(out) == 0 ? 0 : 1;
}

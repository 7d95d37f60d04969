/* NameCase: how the file system tells two names apart, letter case aside.
 *
 * One rule for the whole program: the headless host matches file names
 * with it, and the installer's logic compares the post-install command
 * with the entries' names with it, so a name the file system would open as
 * an entry's file is also taken for that entry.  Names are Windows-1252
 * bytes, so the rule is NTFS's upper-case table over that code page. */
#ifndef SFX_NAME_CASE_H
#define SFX_NAME_CASE_H

/* Upper case as NTFS's table gives it for Windows-1252: ASCII, the
 * Latin-1 letters 0xE0-0xFE (but 0xF7, the division sign) 0x20 lower than
 * their capitals, and the four letters of the 0x80 row: š/Š (0x9A/0x8A),
 * œ/Œ (0x9C/0x8C), ž/Ž (0x9E/0x8E), ÿ/Ÿ (0xFF/0x9F).  ß and µ have no
 * capital in the code page and stay. */
inline unsigned char UpperNameByte(unsigned char c)
{
    if ((unsigned char)(c - 'a') < 26 || (c >= 0xE0 && c != 0xF7 && c != 0xFF))
        return (unsigned char)(c - 0x20);
    if ((unsigned char)(c - 0x9A) <= 4 && (c & 1) == 0) /* 0x9A, 0x9C, 0x9E */
        return (unsigned char)(c - 0x10);
    if (c == 0xFF)
        return 0x9F;
    return c;
}

#endif

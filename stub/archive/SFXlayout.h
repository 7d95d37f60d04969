/* SFXlayout: the installer file's layout in figures: the stub image's size,
 * where the archive starts, the signatures and sizes of the ZIP records, the
 * compression methods and the limits the installer keeps to.
 *
 * These figures are written down here and nowhere else.  The stub, the
 * packer, the fuzz targets and the C++ tests include this header; CMake
 * reads the image size from it to pad the stub; the Python helpers of the
 * tests, benchmarks and fuzz seeds parse it (tests/installer_layout.py).
 * So every figure stays on a line of its own of the form "Name = value,"
 * where value is a number or a sum of names defined above and numbers.
 *
 * Constants only: no code, so that naming a figure here puts nothing into
 * the stub's image. */
#ifndef SFX_LAYOUT_H
#define SFX_LAYOUT_H

enum {
    /* The stub's image, padded to exactly this size: the archive's offsets
     * are built on it. */
    StubImageSize = 35328,
    /* After the image: the SizeStamp (the whole file's size) and 4 bytes the
     * stub never reads, then the archive. */
    ArchiveStartOffset = StubImageSize + 8,

    /* The local header's signature, for the tools that write and check
     * installers.  The stub's own code never uses it as a constant: its
     * image must not hold these bytes (SFXarch forms it at run time). */
    LocalHeaderSignature = 0x04034B50,
    /* The bytes 00 00 00 50, which archives made for this stub carry in
     * place of a local header's signature: accepted alike. */
    AlternateLocalHeaderSignature = 0x50000000,
    CentralDirectorySignature = 0x02014B50,
    EndRecordSignature = 0x06054B50,
    Zip64RecordSignature = 0x06064B50,
    Zip64LocatorSignature = 0x07064B50,
    DataDescriptorSignature = 0x08074B50,

    LocalHeaderSize = 30,
    CentralRecordSize = 46,
    EndRecordSize = 22,
    Zip64LocatorSize = 20,
    Zip64RecordFixedSize = 56,

    /* The only compression methods the installer decodes. */
    MethodStored = 0,
    MethodDeflated = 8,

    /* The longest name, in bytes as stored in the machine's code page and
     * in UTF-16 units once decoded: longer names stop the walk. */
    NameBufferSize = 258,
    /* The longest UTF-8 name as stored: three bytes for each of its units
     * at most (a character of four bytes counts two units). */
    Utf8NameLimit = 3 * NameBufferSize,

    /* General purpose bit 11: the name (and comment) is UTF-8. */
    Utf8NameFlag = 0x0800,
    /* The extra field that carries a UTF-8 name beside a raw one ("up"):
     * version 1, the raw name's CRC-32, the UTF-8 name. */
    UnicodePathFieldId = 0x7075,
    /* How much of a local extra field the walk reads to look for it. */
    ExtraReadLimit = 1024
};

/* Apart, so that the figures above keep the type int. */
enum : unsigned int {
    /* The stamp and the file positions are 32-bit: an installer stays
     * below 4 GiB. */
    LargestInstaller = 0xFFFFFFFF
};

#endif

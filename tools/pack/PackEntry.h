/* PackEntry: one entry of the installer's archive as the inputs gave it,
 * before it is compressed, encrypted and written.
 *
 * Three kinds of source feed the same writer: a file on disk (compressed
 * here), bytes already in memory (the converted licence), and the compressed
 * data of an entry of an input ZIP, which is copied as it is. */
#ifndef PACK_ENTRY_H
#define PACK_ENTRY_H

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "HostFiles.h"

enum class EntrySource { HostFile, Memory, ZipEntry };

/* What an input ZIP said about one of its entries (central directory). */
struct ZipEntryData {
    std::string zipPath;     /* the input ZIP, read again in pieces when packed */
    uint64_t dataOffset = 0; /* where the compressed data starts in it */
    uint32_t packedSize = 0; /* with the encryption header, if any */
    uint32_t size = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
};

struct PackEntry {
    std::string name;        /* UTF-8, '/' separators; a folder ends in '/' */
    std::string storedName;  /* the bytes the archive holds: Windows-1252 when it holds the name, else UTF-8 */
    bool storedUtf8 = false; /* storedName is the UTF-8, which the entry's flag bit 11 says */
    std::string origin;      /* the input it came from, for messages */
    bool folder = false;
    bool isLicence = false; /* the installer's licence: never encrypted, it is shown before any password */
    EntrySource source = EntrySource::HostFile;
    std::string hostPath;       /* HostFile */
    uint64_t hostSize = 0;      /* HostFile, as listed; read again when packed */
    FileIdentity hostId;        /* HostFile */
    time_t modified = 0;        /* HostFile and Memory */
    std::vector<uint8_t> bytes; /* Memory */
    ZipEntryData zip;           /* ZipEntry */
};

/* Bytes of input an entry stands for, for the progress bar. */
uint64_t EntryInputBytes(const PackEntry &entry);

#endif

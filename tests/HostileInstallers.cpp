/* HostileInstallers: the archive writer and the in-memory run (see the
 * header).  Deflate and the CRC-32 come from zlib, and the encryption is
 * written here from the format's description, so that no fixture depends
 * on the code under test. */
#include "HostileInstallers.h"

#include <algorithm>
#include "../stub/platform/LittleEndian.h"
#include "../stub/support/SFXtexts.h"

#include <string.h>
#include <zlib.h>

// Builds installer files in memory, runs them through the headless front end and gathers what the
// run left behind. BuildInstaller writes zeros up to the archive, then local records, central
// directory and end record, and stamps the total size last. A test may then alter bytes at the
// offsets it returned, calling MatchCentralRecord or MatchStamp when the change has to stay
// consistent. RunInMemory copies the results into a MemoryRun, which FilesUnder, HasBox and
// OnlyOwnMessages query.
const char *const StampMessage = TextStampMessage;
const char *const EmptyListMessage = TextEmptyListMessage;
const char *const NameMessage = TextNameMessage;
const char *const CrcMessage = TextCrcMessage;

// Appends the low bytes of value, least significant first: 0x5A21 in 2 bytes becomes 21 5A.
static void Put(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out.push_back((uint8_t)(value >> (8 * i)));
}

void PutLittle32(std::vector<uint8_t> &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = (uint8_t)(value >> (8 * i));
}

void PutLittle16(std::vector<uint8_t> &bytes, size_t at, uint16_t value)
{
    bytes[at] = (uint8_t)value;
    bytes[at + 1] = (uint8_t)(value >> 8);
}

void MatchStamp(std::vector<uint8_t> &bytes)
{
    // Bytes too short to hold the four stamp bytes are left as they are. The size counts the stamp
    // itself, so any later change of length needs another call.
    if (bytes.size() >= TestImageSize + 4)
        PutLittle32(bytes, TestImageSize, (uint32_t)bytes.size());
}

static std::string RawDeflate(const std::string &data)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits make zlib emit a bare deflate stream, without its header and checksum,
    // which is the form a ZIP entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // With room for the worst case, the single Z_FINISH call below can complete the stream without
    // a loop.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

/* The traditional ZIP encryption: three keys stirred by each plain byte. */
static uint32_t CrcStep(uint32_t crc, uint8_t b)
{
    return (uint32_t)get_crc_table()[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

// The order matters: keys[1] takes the low byte of the new keys[0], and keys[2] the top byte of
// the new keys[1].
static void StirKeys(uint32_t keys[3], uint8_t plain)
{
    keys[0] = CrcStep(keys[0], plain);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = CrcStep(keys[2], (uint8_t)(keys[1] >> 24));
}

static uint8_t KeyStreamByte(const uint32_t keys[3])
{
    // Only 16 bits are kept, so the product below is at most 65535 * 65534 and fits in 32 bits.
    uint32_t t = (keys[2] & 0xFFFF) | 2;
    return (uint8_t)((t * (t ^ 1)) >> 8);
}

static std::string Encrypt(const std::string &packed, const std::string &password, uint32_t crc)
{
    uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    for (char c : password)
        StirKeys(keys, (uint8_t)c);
    // A 12-byte header precedes the data: eleven fixed bytes, then the CRC's top byte, which lets
    // a reader check the password. Being fixed, they make the same input give the same archive.
    std::string plain = "0123456789A";
    plain += (char)(crc >> 24);
    plain += packed;
    std::string out;
    for (char c : plain) {
        out += (char)((uint8_t)c ^ KeyStreamByte(keys));
        // The keys advance on the plain byte, and only after it has been encrypted; a decoder
        // recovers that byte first and then stirs its own keys alike.
        StirKeys(keys, (uint8_t)c);
    }
    return out;
}

static uint32_t GetLittle32(const std::vector<uint8_t> &bytes, size_t at)
{
    return Little32(&bytes[at]);
}

void MatchCentralRecord(std::vector<uint8_t> &bytes, size_t header)
{
    size_t end = bytes.size() - 22;
    // The end record is 22 bytes and holds the directory's size at offset 12; since the directory
    // lies right before it, subtracting that size gives the first record.
    size_t record = end - GetLittle32(bytes, end + 12);
    while (record + 46 <= end) {
        // A record is 46 fixed bytes plus its name, extra field and comment, whose lengths stand
        // at 28, 30 and 32.
        size_t length = 46 + (bytes[record + 28] | bytes[record + 29] << 8) +
                        (bytes[record + 30] | bytes[record + 31] << 8) + (bytes[record + 32] | bytes[record + 33] << 8);
        // The record counts its offset from the archive's start, while header counts from the
        // file's start.
        if (GetLittle32(bytes, record + 42) == header - TestArchiveStart) {
            // Twenty bytes, from the flags to the uncompressed size, go from offset 6 to offset 8:
            // a central record has one more 2-byte version field in front. The name length is not
            // copied.
            std::copy(bytes.begin() + (long)header + 6, bytes.begin() + (long)header + 26,
                      bytes.begin() + (long)record + 8);
            return;
        }
        record += length;
    }
}

BuiltInstaller BuildInstaller(const std::vector<ArchiveEntry> &entries)
{
    BuiltInstaller built;
    std::vector<uint8_t> &out = built.bytes;
    out.assign(TestArchiveStart, 0);
    std::vector<uint8_t> central;
    for (const ArchiveEntry &e : entries) {
        uint32_t crc = (uint32_t)crc32(0, (const Bytef *)e.data.data(), (uInt)e.data.size());
        // Only method 8 compresses; any other number is written in the headers over the unchanged
        // data, so an entry can claim a method it does not use.
        std::string packed = e.method == MethodDeflated ? RawDeflate(e.data) : e.data;
        uint16_t flags = 0;
        if (!e.password.empty()) {
            packed = Encrypt(packed, e.password, crc);
            flags = 1;
        }
        size_t offset = out.size();
        built.headers.push_back(offset);
        // These 26 bytes, from the version needed to the extra length, are the same in both
        // headers, so they are built once and inserted twice.
        std::vector<uint8_t> fields;
        Put(fields, 20, 2);
        Put(fields, flags, 2);
        Put(fields, (uint32_t)e.method, 2);
        Put(fields, 0x6000, 2);
        Put(fields, 0x5A21, 2);
        Put(fields, crc, 4);
        // Taken after encryption, so it includes the 12 header bytes: 5 stored bytes under a
        // password give 17 here and 5 below.
        Put(fields, (uint32_t)packed.size(), 4);
        Put(fields, (uint32_t)e.data.size(), 4);
        Put(fields, (uint32_t)e.name.size(), 2);
        Put(fields, 0, 2);
        Put(out, LocalHeaderSignature, 4);
        out.insert(out.end(), fields.begin(), fields.end());
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), packed.begin(), packed.end());
        Put(central, CentralDirectorySignature, 4);
        Put(central, 20, 2);
        central.insert(central.end(), fields.begin(), fields.end());
        Put(central, 0, 2); /* comment length */
        Put(central, 0, 4); /* disk, internal attributes */
        Put(central, 0, 4); /* external attributes */
        Put(central, (uint32_t)(offset - TestArchiveStart), 4);
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    built.central = out.size();
    out.insert(out.end(), central.begin(), central.end());
    Put(out, EndRecordSignature, 4);
    Put(out, 0, 4);
    Put(out, (uint32_t)entries.size() & 0xFFFF, 2);
    Put(out, (uint32_t)entries.size() & 0xFFFF, 2);
    Put(out, (uint32_t)central.size(), 4);
    Put(out, (uint32_t)(built.central - TestArchiveStart), 4);
    Put(out, 0, 2);
    // Has to come last, as the stamp is the size of the finished file.
    MatchStamp(out);
    return built;
}

HeadlessOptions InstallInto(const char *destination)
{
    HeadlessOptions o;
    o.script.hasDest = true;
    o.script.dest = destination;
    return o;
}

MemoryRun RunInMemory(const std::vector<uint8_t> &installer, HeadlessOptions o)
{
    o.inMemory = true;
    o.installerBytes = installer.data();
    o.installerSize = installer.size();
    // The results read below belong to the headless runner, so they are collected only after this
    // returns.
    int exitCode = RunHeadless(o);
    MemoryRun run;
    run.exitCode = exitCode;
    run.transcript = HeadlessTranscript();
    run.boxes = HeadlessBoxes();
    run.started = HeadlessStartedCommands();
    for (const HostMemoryItem &item : HostMemoryItems()) {
        if (item.folder)
            run.folders.insert(item.path);
        else if (item.bytes != nullptr)
            run.files[item.path] = std::string(item.bytes->begin(), item.bytes->end());
        else
            run.files[item.path] = std::string("<") + std::to_string(item.size) + " bytes>";
    }
    return run;
}

std::map<std::string, std::string> FilesUnder(const MemoryRun &run, const std::string &folder)
{
    std::map<std::string, std::string> under;
    // The closing backslash keeps "C:\D2\a" out of the files under "C:\D", and makes "C:\D\x\a"
    // come out as "x\a". Letter case has to match.
    std::string prefix = folder + "\\";
    for (const auto &file : run.files)
        if (file.first.compare(0, prefix.size(), prefix) == 0)
            under[file.first.substr(prefix.size())] = file.second;
    return under;
}

bool HasBox(const MemoryRun &run, const char *text)
{
    for (const HeadlessBox &box : run.boxes)
        if (box.text == text)
            return true;
    return false;
}

bool OnlyOwnMessages(const MemoryRun &run, std::string &unknown)
{
    // These need both the error caption and the exact text.
    static const char *const errorTexts[] = {StampMessage,      EmptyListMessage,
                                             NameMessage,       CrcMessage,
                                             TextAccessMessage, TextUnsupportedMethodMessage,
                                             TextCloseCaption,  TextPasswordRefusedMessage,
                                             TextMemoryMessage, TextCommandTooLongMessage};
    // Here the caption alone decides, as the text is a path that varies from run to run.
    static const char *const pathCaptions[] = {TextOpenCaption,         TextCloseCaption,       TextFolderCaption,
                                               TextUnsafeNameCaption,   TextInvalidNameCaption, TextDiskFullCaption,
                                               TextAccessDeniedCaption, TextWriteCaption};
    for (const HeadlessBox &box : run.boxes) {
        bool known = false;
        for (const char *text : errorTexts)
            known |= box.caption == TextErrorCaption && box.text == text;
        for (const char *caption : pathCaptions)
            known |= box.caption == caption;
        if (!known) {
            // Set only for the first unrecognised box; a run without boxes passes and leaves
            // unknown untouched.
            unknown = box.caption + " | " + box.text;
            return false;
        }
    }
    return true;
}

/* Publisher: checking a publisher's values and writing them into a build
 * of the stub (see Publisher.h). */
#include "Publisher.h"

#include <stdlib.h>
#include <string.h>

#include "../../stub/archive/SFXbuild.h"
#include "../../stub/archive/SFXlayout.h"
#include "../../stub/platform/LittleEndian.h"
#include "../../stub/platform/TextCodes.h"
#include "../../stub/resources/resource.h"
#include "../../stub/support/SFXpath.h"
#include "Cp1252.h"
#include "DialogTemplates.h"
#include "HostFiles.h"
#include "Languages.h"
#include "PeImage.h"
#include "Report.h"
#include "ZipRecords.h"

namespace {

/* In UTF-16 units, as Windows counts: what the dialog's caption, the
 * version block's fields and the path field show whole. */
enum {
    TitleLimit = 80,
    // A limit counts UTF-16 units, so a character outside the basic plane, such as an emoji, uses
    // two of them. PublisherLimitsText prints these same constants, so a change here reaches both
    // the checks and the help text.
    NameLimit = 100, /* product, company, description */
    CopyrightLimit = 200,
    /* The path field takes 255 units, the program-files folder first. */
    DestinationLimit = 200,
    // Unlike the limits above, this one is in bytes: 1 << 20 is 1,048,576, which the help text
    // shows as 1024 KiB.
    IconLimit = 1 << 20,
    IconImagesLimit = 64
};

/* The language ids of the version block and of the resources written. */
enum { FrenchFrance = 0x040C, EnglishUnitedStates = 0x0409, UnicodeCodePage = 1200 };

// Converts the byte length of UTF-8 into the unit the limits use: "é" is two bytes but one unit,
// an emoji four bytes and two units.
int Units(const std::string &utf8)
{
    return Utf16Length(utf8.data(), (int)utf8.size());
}

// Refuses a value that is broken, holds control characters or is too long; returning means it may
// be used. An empty value stands for an option not given and passes.
void CheckField(const std::string &option, const std::string &value, int limit)
{
    if (value.empty())
        return;
    // Encoding comes first, because the later steps quote the value in a message and count its
    // units, and both need well-formed UTF-8.
    if (!IsValidUtf8(value))
        Refuse(option + " is not UTF-8 text");
    if (HoldsControlCharacter(value))
        Refuse(option + " " + Quoted(value) + " holds a control character");
    if (Units(value) > limit)
        Refuse(option + " is " + std::to_string(Units(value)) + " characters long; at most " + std::to_string(limit) +
               " fit");
}

/* Under the program-files folder (\Acme Outils\) or on a drive
 * (D:\Acme\): the part below either must be names Windows can create and
 * that stay where they are, by the installer's own rule for entry names. */
void CheckDestination(const std::string &d)
{
    CheckField("--destination", d, DestinationLimit);
    // The second character must not be a backslash, which keeps out network paths such as
    // \\server\share. A lone "\" is too short and is refused as well.
    bool underProgramFiles = d.size() >= 2 && d[0] == '\\' && d[1] != '\\';
    // OR with 32 folds an ASCII capital to its small letter, so D: and d: both pass, while
    // neighbours of the letters such as '[' (which becomes '{') do not.
    bool onDrive = d.size() >= 3 && ((d[0] | 32) >= 'a' && (d[0] | 32) <= 'z') && d[1] == ':' && d[2] == '\\';
    if (!underProgramFiles && !onDrive)
        Refuse("--destination " + Quoted(d) +
               " must begin with \\ (a folder under Program Files, as \\Acme\\) or with a drive (D:\\Acme\\)");
    // Drops the part that is not a folder name: "\Acme\" leaves "Acme\" after one character,
    // "D:\Acme\" leaves the same after three.
    std::string below = d.substr(underProgramFiles ? 1 : 3);
    if (below.find("\\\\") != std::string::npos || below.find('/') != std::string::npos)
        Refuse("--destination " + Quoted(d) + " has an empty folder name or a '/': separate folders with one \\");
    // Passing a C string loses nothing here: CheckField has already refused control characters, so
    // no NUL can end the name early and hide its rest from the verdict.
    EntryNameVerdict verdict = JudgeEntryName(TextFrom(below.c_str()));
    if (verdict == NameOutsideFolder)
        Refuse("--destination " + Quoted(d) + " climbs out of its folder (\"..\", or ':' past the drive)");
    if (verdict != NameSafe)
        Refuse("--destination " + Quoted(d) +
               " holds a name Windows cannot create (a device name, a trailing dot or space, or one of < > \" | ? *)");
}

/* X.Y.Z or X.Y.Z.W, each a number 0 to 65535. */
bool ParseVersion(const std::string &text, uint16_t parts[4])
{
    // Reads one number per round and expects a dot between rounds. The parts are written as they
    // are read, so after a false return the array may be partly filled and must not be used.
    int count = 0;
    size_t at = 0;
    // Set beforehand because a three-part version never reaches this element: "1.2.3" gives 1, 2,
    // 3, 0.
    parts[3] = 0;
    while (count < 4) {
        size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            end++;
        // An empty run of digits catches "1..2" and a trailing dot as in "1.2.3.". Five digits are
        // enough for 65535 and keep the conversion below far from overflow; they also rule out
        // long runs of leading zeros.
        if (end == at || end - at > 5)
            return false;
        unsigned long value = strtoul(text.substr(at, end - at).c_str(), nullptr, 10);
        if (value > 65535)
            return false;
        parts[count++] = (uint16_t)value;
        if (end == text.size())
            return count >= 3;
        if (text[end] != '.')
            return false;
        at = end + 1;
    }
    // Reached when a dot follows the fourth number, as in "1.2.3.4.5" or "1.2.3.4.".
    return false;
}

/* A field of a file read whole, at a place checked to lie in it. */
uint32_t Field(const std::string &b, size_t at, int bytes)
{
    // Does no bounds check of its own: callers compare sizes first. A width of 2 reads 16 bits,
    // and any other value reads 32.
    const uint8_t *p = (const uint8_t *)b.data() + at;
    return bytes == 2 ? Little16(p) : Little32(p);
}

// One image on its way from the .ico file to the resources. The file's entry ends in a 4-byte
// offset, the resource's in a 2-byte id, so only the 12 bytes the two forms share are kept.
struct IconImage {
    std::vector<uint8_t> directoryEntry; /* the 12 bytes before the id */
    std::vector<uint8_t> bytes;
};

/* A .ico file: a 6-byte header (0, 1, the count) and 16-byte entries
 * (width, height, colours, 0, planes, bits, size, offset); each image a
 * PNG or a bitmap header.  The images are carried byte for byte. */
std::vector<IconImage> ReadIcon(const std::string &path)
{
    std::string content, error;
    if (!ReadSmallHostFile(path, IconLimit, content, error))
        Refuse("cannot use " + Quoted(path) + " as --icon: " + error);
    std::string notIcon = "--icon " + Quoted(path) + " is not a valid .ico file: ";
    if (content.size() < 6 || Field(content, 0, 2) != 0 || Field(content, 2, 2) != 1)
        Refuse(notIcon + "it does not begin as an icon file does");
    uint32_t count = Field(content, 4, 2);
    if (count == 0 || count > IconImagesLimit)
        Refuse(notIcon + "it holds " + std::to_string(count) + " images; 1 to " + std::to_string(IconImagesLimit) +
               " are taken");
    // The whole list is checked once here, so the loop can read each 16-byte entry without further
    // tests. Three images need at least 6 + 48 = 54 bytes.
    if (content.size() < 6 + 16 * (size_t)count)
        Refuse(notIcon + "it ends inside its list of images");
    std::vector<IconImage> images;
    for (uint32_t i = 0; i < count; i++) {
        size_t entry = 6 + 16 * i;
        uint32_t size = Field(content, entry + 8, 4), offset = Field(content, entry + 12, 4);
        // The offset is tested before it is subtracted, or the difference would wrap round and let
        // a bad size through. The minimum of 8 bytes covers the PNG signature compared next.
        if (size < 8 || offset > content.size() || size > content.size() - offset)
            Refuse(notIcon + "image " + std::to_string(i + 1) + " lies outside the file");
        bool png = content.compare(offset, 8, "\x89PNG\r\n\x1A\n", 8) == 0;
        // A bitmap inside an icon has no file header: it begins directly with its information
        // header, whose first field is that header's own size, 40. The size test comes first so
        // that the header lies within the image.
        bool bitmap = size >= 40 && Field(content, offset, 4) == 40;
        if (!png && !bitmap)
            Refuse(notIcon + "image " + std::to_string(i + 1) + " is neither a PNG nor a bitmap");
        IconImage image;
        image.directoryEntry.assign(content.begin() + (long)entry, content.begin() + (long)entry + 12);
        image.bytes.assign(content.begin() + offset, content.begin() + offset + size);
        images.push_back(image);
    }
    return images;
}

// Pads relative to the start of the vector, so the boundaries are right only while the version
// resource begins at index 0, as it does in VersionBlock.
void AlignTo4(std::vector<uint8_t> &out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

/* One block of the version resource: its length, the length of its value
 * (in words for texts), its type (1: text), its key, then value and
 * children, each on a 4-byte boundary; the length is filled in at the end. */
size_t BeginBlock(std::vector<uint8_t> &out, const std::string &key, uint32_t valueLength, bool text)
{
    // The padding goes in before the start is taken, so it counts towards the enclosing block and
    // not towards the block before it. The returned start must go to EndBlock once the value and
    // all children are written.
    AlignTo4(out);
    size_t start = out.size();
    PutLittle16(out, 0);
    PutLittle16(out, valueLength);
    PutLittle16(out, text ? 1 : 0);
    AppendUtf16(out, key);
    AlignTo4(out);
    return start;
}

// Measures from the block's start to the current end, so inner blocks must be ended before outer
// ones. The length goes, low byte first, into the two bytes BeginBlock left at zero.
void EndBlock(std::vector<uint8_t> &out, size_t start)
{
    uint32_t length = (uint32_t)(out.size() - start);
    out[start] = (uint8_t)length;
    out[start + 1] = (uint8_t)(length >> 8);
}

// Builds a tree: the root with its fixed binary part, then the strings under one language table,
// then the translation that names this table. Strings appear in the order given.
std::vector<uint8_t> VersionBlock(const std::vector<std::pair<std::string, std::string>> &strings,
                                  const uint16_t version[4], uint16_t language)
{
    std::vector<uint8_t> out;
    size_t root = BeginBlock(out, "VS_VERSION_INFO", 52, false);
    uint32_t high = (uint32_t)version[0] << 16 | version[1], low = (uint32_t)version[2] << 16 | version[3];
    // These 13 values of four bytes are the 52 announced as the root's value length; the two must
    // change together.
    const uint32_t fixed[13] = {
        0xFEEF04BD, 0x00010000, high, low, high, low, 0x3F, 0, 0x00040004 /* NT */, 1 /* an application */, 0, 0, 0};
    for (uint32_t v : fixed)
        PutLittle32(out, v);
    size_t info = BeginBlock(out, "StringFileInfo", 0, true);
    char tableKey[9];
    // Eight hexadecimal digits and the closing zero fill the buffer exactly: French gives
    // "040C04B0", as 1200 is 04B0. The Translation value below must hold the same pair, since
    // readers use it to find this table.
    snprintf(tableKey, sizeof tableKey, "%04X%04X", language, UnicodeCodePage);
    size_t table = BeginBlock(out, tableKey, 0, true);
    for (const auto &s : strings) {
        // The value's length is in UTF-16 units, not bytes, and the one added counts its
        // terminating zero.
        size_t entry = BeginBlock(out, s.first, (uint32_t)Units(s.second) + 1, true);
        AppendUtf16(out, s.second);
        EndBlock(out, entry);
    }
    EndBlock(out, table);
    EndBlock(out, info);
    size_t vars = BeginBlock(out, "VarFileInfo", 0, true);
    size_t translation = BeginBlock(out, "Translation", 4, false);
    PutLittle16(out, language);
    PutLittle16(out, UnicodeCodePage);
    EndBlock(out, translation);
    EndBlock(out, vars);
    EndBlock(out, root);
    return out;
}

/* The build's language tables: one, or French then English for auto. */
std::vector<LanguageTable> TablesOf(const PublisherOptions &o)
{
    // A texts file wins over the language, and no language means French. The order matters: the
    // first table is French for auto, and callers take the last as the one to show.
    std::vector<LanguageTable> tables;
    if (!o.textsFile.empty())
        tables.push_back(ReadTextsFile(o.textsFile));
    else if (o.language == "auto")
        tables = {BuiltInLanguage("fr"), BuiltInLanguage("en")};
    else
        tables.push_back(BuiltInLanguage(o.language.empty() ? "fr" : o.language));
    // The publisher's title and product replace the texts in every table, so with auto both
    // languages show the same ones.
    for (LanguageTable &t : tables) {
        if (!o.title.empty())
            t.texts[SayMainCaption] = o.title;
        if (!o.product.empty())
            t.texts[SayProductName] = o.product;
    }
    return tables;
}

// Lays out the magic, the archive start, the number of languages, their ids, the destination and
// then each language's texts. PublisherImage overwrites the archive start at byte 4, so the first
// two fields must keep their places.
std::vector<uint8_t> BuildData(const PublisherOptions &o, const std::vector<LanguageTable> &tables,
                               uint32_t archiveStart)
{
    std::vector<uint8_t> data;
    PutLittle32(data, BuildDataMagic);
    PutLittle32(data, archiveStart);
    data.push_back((uint8_t)tables.size());
    for (const LanguageTable &t : tables)
        PutLittle16(data, t.primaryLanguage);
    std::string destination = o.destination.empty() ? DefaultBuild().destination : o.destination;
    data.insert(data.end(), destination.begin(), destination.end());
    data.push_back(0);
    /* The dialogs' own texts are in their templates (DialogInWords). */
    for (const LanguageTable &t : tables)
        for (int id = 0; id < FirstDialogText; id++) {
            // Texts carry no id: each is known only by its position and its closing zero, so an
            // empty text still takes up its one byte.
            const std::string &text = t.texts[(size_t)id];
            data.insert(data.end(), text.begin(), text.end());
            data.push_back(0);
        }
    return data;
}

/* The resource language of a table's dialogs: its language in its
 * default country (French of France, English of the United States). */
uint16_t DialogLanguageOf(const LanguageTable &table)
{
    // For French, 0x0400 | 0x0C gives 0x040C; for English, 0x0400 | 0x09 gives 0x0409.
    return (uint16_t)(0x0400 | table.primaryLanguage);
}

/* The version block's: the build's language, English for several. */
uint16_t VersionLanguageOf(const std::vector<LanguageTable> &tables)
{
    return tables.size() > 1 ? (uint16_t)EnglishUnitedStates : DialogLanguageOf(tables[0]);
}

// Copies the stub's resources but leaves out what it replaces: dialogs come back once per
// language, the version block is always rebuilt, and the icons go only if the publisher gives his
// own.
std::vector<Resource> PublisherResources(const std::vector<Resource> &stub, const PublisherOptions &o,
                                         const std::string &outputName, uint32_t archiveStart)
{
    std::vector<LanguageTable> tables = TablesOf(o);
    uint16_t language = VersionLanguageOf(tables);
    std::vector<Resource> out;
    uint16_t iconLanguage = FrenchFrance;
    for (const Resource &r : stub) {
        bool icon = !r.type.named && (r.type.id == ResourceIcon || r.type.id == ResourceGroupIcon);
        // Remembered so that a new icon takes the language of the one it replaces; French of
        // France stays if the stub has no icon group.
        if (icon && r.type.id == ResourceGroupIcon)
            iconLanguage = r.language;
        bool dialog = !r.type.named && r.type.id == ResourceDialog;
        /* A dialog in each of the build's languages, in its words. */
        for (const LanguageTable &t : dialog ? tables : std::vector<LanguageTable>()) {
            Resource inWords = r;
            inWords.language = DialogLanguageOf(t);
            inWords.data = DialogInWords(r.name.name, r.data, t.texts);
            out.push_back(inWords);
        }
        if (dialog || (icon && !o.icon.empty()) || (!r.type.named && r.type.id == ResourceVersion))
            continue;
        out.push_back(r);
    }
    if (!o.icon.empty()) {
        std::vector<IconImage> images = ReadIcon(o.icon);
        Resource group;
        group.type = NumberedKey(ResourceGroupIcon);
        group.name = NamedKey("MainIcon");
        group.language = iconLanguage;
        PutLittle16(group.data, 0);
        PutLittle16(group.data, 1);
        PutLittle16(group.data, (uint32_t)images.size());
        for (size_t i = 0; i < images.size(); i++) {
            Resource image;
            image.type = NumberedKey(ResourceIcon);
            // Ids run from 1 and cannot clash with the stub's icons, which were left out above.
            // The group's entry below ends in the same id, which ties it to its image.
            image.name = NumberedKey((uint16_t)(i + 1));
            image.language = iconLanguage;
            image.data = images[i].bytes;
            out.push_back(image);
            group.data.insert(group.data.end(), images[i].directoryEntry.begin(), images[i].directoryEntry.end());
            PutLittle16(group.data, (uint32_t)(i + 1));
        }
        out.push_back(group);
    }
    uint16_t version[4] = {1, 0, 0, 0};
    // The result is not looked at because CheckPublisherOptions has already refused a malformed
    // version; it has to run before the image is built.
    if (!o.productVersion.empty())
        ParseVersion(o.productVersion, version);
    std::string versionText = o.productVersion.empty() ? "1.0.0.0" : o.productVersion;
    // The only table, or English for auto, which agrees with the language VersionLanguageOf picks
    // for the block.
    const LanguageTable &shown = tables.back();
    // The publisher's own words come first, then the stock French or English description, and for
    // a texts file in another language the product's name.
    std::string description = !o.description.empty()                     ? o.description
                              : tables.size() == 1 && shown.code == "fr" ? Cp1252ToUtf8(TextFileDescription)
                              : shown.code == "en"                       ? "Setup program"
                                                                         : shown.texts[SayProductName];
    std::vector<std::pair<std::string, std::string>> strings;
    if (!o.company.empty())
        strings.push_back({"CompanyName", o.company});
    strings.push_back({"FileDescription", description});
    strings.push_back({"FileVersion", versionText});
    if (!o.copyright.empty())
        strings.push_back({"LegalCopyright", o.copyright});
    strings.push_back({"OriginalFilename", outputName});
    strings.push_back({"ProductName", shown.texts[SayProductName]});
    strings.push_back({"ProductVersion", versionText});
    Resource block;
    block.type = NumberedKey(ResourceVersion);
    block.name = NumberedKey(1);
    block.language = language;
    block.data = VersionBlock(strings, version, language);
    out.push_back(block);
    Resource build;
    build.type = NumberedKey(ResourceRcData);
    build.name = NumberedKey(BuildDataId);
    build.data = BuildData(o, tables, archiveStart);
    out.push_back(build); /* last: PublisherImage writes its archive start */
    return out;
}

} // namespace

// Any option counts, even one that repeats a default: naming "fr" as the language already makes a
// publisher's build.
bool IsPublisherBuild(const PublisherOptions &o)
{
    return !o.destination.empty() || !o.title.empty() || !o.icon.empty() || !o.language.empty() ||
           !o.textsFile.empty() || !o.product.empty() || !o.company.empty() || !o.productVersion.empty() ||
           !o.description.empty() || !o.copyright.empty();
}

void CheckPublisherOptions(const PublisherOptions &o)
{
    if (!o.destination.empty())
        CheckDestination(o.destination);
    CheckField("--title", o.title, TitleLimit);
    CheckField("--product", o.product, NameLimit);
    CheckField("--company", o.company, NameLimit);
    CheckField("--description", o.description, NameLimit);
    CheckField("--copyright", o.copyright, CopyrightLimit);
    uint16_t version[4];
    if (!o.productVersion.empty() && !ParseVersion(o.productVersion, version))
        Refuse("--product-version " + Quoted(o.productVersion) +
               " is not a version: give X.Y.Z or X.Y.Z.W, each a number from 0 to 65535");
    if (!o.textsFile.empty() && !o.language.empty())
        Refuse("give --language or --texts, not both: a texts file is the installer's language");
    if (!o.language.empty() && o.language != "auto")
        BuiltInLanguage(o.language);
    // Runs on the finished tables, so a title or product put into them is measured too. This limit
    // is in bytes, not in UTF-16 units.
    for (const LanguageTable &t : TablesOf(o))
        for (int id = 0; id < TextIdCount; id++)
            if (t.texts[(size_t)id].size() > 1000)
                Refuse("the text " + TextName(id) + " is longer than 1,000 bytes");
    // Called only for its refusals; the images are dropped here and read again when the resources
    // are built.
    if (!o.icon.empty())
        ReadIcon(o.icon);
}

std::vector<uint8_t> PublisherImage(const std::vector<uint8_t> &stub, const PublisherOptions &o,
                                    const std::string &outputName)
{
    std::vector<Resource> resources = PublisherResources(ReadResources(stub), o, outputName, 0);
    /* The archive starts behind the image, whose size the resources decide:
     * the image is written once to learn it, then again with it in the
     * build's data (its last resource), which keeps its size. */
    std::vector<uint8_t> image = WithResources(stub, resources);
    uint32_t archiveStart = (uint32_t)image.size() + 8;
    std::vector<uint8_t> &build = resources.back().data;
    // Writes the value low byte first over the zero placeholder: 0x00012308 becomes 08 23 01 00.
    // Four bytes replace four, so the resource keeps its length.
    for (int i = 0; i < 4; i++)
        build[4 + (size_t)i] = (uint8_t)(archiveStart >> (8 * i));
    image = WithResources(stub, resources);
    static const uint8_t signature[4] = {0x50, 0x4B, 0x03, 0x04};
    // Searches the final image, as the archive start just written could itself complete the
    // pattern. Adding to i instead of subtracting from the size avoids wrapping on an image under
    // four bytes.
    for (size_t i = 0; i + 4 <= image.size(); i++)
        if (memcmp(&image[i], signature, 4) == 0)
            Refuse("the installer's image would hold the bytes of a ZIP entry's header (50 4B 03 04, at " +
                   std::to_string(i) + "), which ZIP tools take for the archive's start: it comes from " +
                   (o.icon.empty() ? std::string("a text") : "the icon " + Quoted(o.icon)) +
                   "; save the icon again or change the text");
    return image;
}

std::string PublisherLimitsText()
{
    // Continuation lines are indented by 24 spaces, and the text ends in a line feed.
    const std::string indent(24, ' ');
    return indent + "Limits, in characters: --title " + std::to_string(TitleLimit) + ", --product,\n" + indent +
           "--company and --description " + std::to_string(NameLimit) + ", --copyright " +
           std::to_string(CopyrightLimit) + ",\n" + indent + "--destination " + std::to_string(DestinationLimit) +
           "; an --icon of at most " + std::to_string(IconLimit / 1024) + " KiB and " +
           std::to_string(IconImagesLimit) + "\n" + indent + "images\n";
}

/* DialogTemplates: a dialog template read and written again with other
 * texts (see DialogTemplates.h).
 *
 * A DIALOG template is its style, extended style, count of controls,
 * position and size, then three fields that are each either 0 (none),
 * 0xFFFF and a number, or a NUL-ended UTF-16 text: the menu, the class and
 * the caption (a text), then, with DS_SETFONT, a point size and the font's
 * name.  Each control follows on a 4-byte boundary: its style, extended
 * style, position, size and id, its class and its text (each a number or a
 * text as above), and a count of creation bytes and those bytes.  Only the
 * caption and the texts change; every other byte is copied. */
#include "DialogTemplates.h"

#include "../../stub/platform/TextCodes.h"
#include "../../stub/resources/resource.h"
#include "../../stub/support/SFXtextid.h"
#include "Cp1252.h"
#include "Report.h"

namespace {

enum { SetFontStyle = 0x40, OkId = 1, CancelId = 2 };

/* Which text each control of a dialog shows; control 0 is the caption. */
struct ControlText {
    int control;
    TextId text;
};

std::vector<ControlText> TextsOf(const std::u16string &name)
{
    if (name == u"MAINDIALOG")
        return {{0, SayMainCaption},
                {PathLabelId, SayPathLabel},
                {PathNoteId, SayPathNote},
                {InstallButtonId, SayInstallButton},
                {QuitButtonId, SayQuitButton}};
    if (name == u"FILEEXIST")
        return {
            {0, SayFileExistCaption}, {OkId, SayYesButton}, {CancelId, SayNoButton}, {DontAskAgainId, SayDontAskAgain}};
    if (name == u"PASSWD")
        return {{0, SayPasswdCaption}, {OkId, SayOkButton}};
    return {};
}

struct Reader {
    const std::vector<uint8_t> &bytes;
    size_t at = 0;
};

uint16_t Word(Reader &r)
{
    if (r.at + 2 > r.bytes.size())
        Refuse("the stub image's dialog templates are damaged");
    uint16_t w = (uint16_t)(r.bytes[r.at] | r.bytes[r.at + 1] << 8);
    r.at += 2;
    return w;
}

/* Moves past a field that is 0, 0xFFFF and a number, or a text. */
void SkipField(Reader &r)
{
    uint16_t first = Word(r);
    if (first == 0xFFFF)
        Word(r);
    else
        while (first != 0)
            first = Word(r);
}

void Copy(std::vector<uint8_t> &out, const Reader &r, size_t from)
{
    out.insert(out.end(), r.bytes.begin() + (long)from, r.bytes.begin() + (long)r.at);
}

const std::string *TextFor(const std::vector<ControlText> &map, int control, const std::vector<std::string> &texts)
{
    for (const ControlText &c : map)
        if (c.control == control)
            return &texts[(size_t)c.text];
    return nullptr;
}

} // namespace

std::vector<uint8_t> DialogInWords(const std::u16string &name, const std::vector<uint8_t> &dialog,
                                   const std::vector<std::string> &texts)
{
    std::vector<ControlText> map = TextsOf(name);
    Reader r{dialog};
    std::vector<uint8_t> out;
    uint32_t style = Word(r) | (uint32_t)Word(r) << 16;
    Word(r); /* the extended style, two words */
    Word(r);
    uint16_t controls = Word(r);
    for (int i = 0; i < 4; i++)
        Word(r);
    SkipField(r); /* menu */
    SkipField(r); /* class */
    Copy(out, r, 0);
    size_t caption = r.at;
    SkipField(r);
    const std::string *shown = TextFor(map, 0, texts);
    if (shown != nullptr)
        AppendUtf16(out, *shown);
    else
        Copy(out, r, caption);
    size_t rest = r.at;
    if (style & SetFontStyle) {
        Word(r);
        SkipField(r);
    }
    Copy(out, r, rest);
    for (uint16_t i = 0; i < controls; i++) {
        while (r.at % 4 != 0)
            r.at++;
        while (out.size() % 4 != 0)
            out.push_back(0);
        size_t start = r.at;
        for (int k = 0; k < 8; k++) /* style, extended style, x, y, cx, cy */
            Word(r);
        int id = Word(r);
        SkipField(r); /* class */
        Copy(out, r, start);
        size_t text = r.at;
        SkipField(r);
        shown = TextFor(map, id, texts);
        if (shown != nullptr)
            AppendUtf16(out, *shown);
        else
            Copy(out, r, text);
        size_t extra = r.at;
        uint16_t extraBytes = Word(r);
        r.at += extraBytes;
        if (r.at > dialog.size())
            Refuse("the stub image's dialog templates are damaged");
        Copy(out, r, extra);
    }
    return out;
}

// The RTF writer of field text. Two walks over the paragraphs: the first
// collects the font table, the colour table and the list definitions, the
// second writes the document.
#include "text/formats/txt_rtftext.h"

#include "foundation/fnd_color.h"
#include "foundation/fnd_nativechars.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "text/formats/txt_exportwalk.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// List styles are numbers 0 to 9: 0 is no list, 1 to 3 are bullets, 4 to 8 are numbered, 9 is
// skip. Tests such as style < kListDecimal rely on this order, and the tables below are indexed by
// it.
const uint32_t kListSkip = 9;
const uint32_t kListDecimal = 4;
const char *const kListNames[10] = {"",           "disc",        "circle",      "square",      "decimal",
                                    "lower latin", "upper latin", "lower roman", "upper roman", "skip"};
// Bullet characters of the disc, circle and square styles.
const uint16_t kBullets[4] = {0, 8226, 9702, 9642};
// Number formats of the numbered styles in RTF list levels.
const int kNumberFormats[10] = {0, 23, 23, 23, 0, 4, 3, 2, 1, 0};
// RTF lists have at most nine levels.
const uint32_t kMaxRtfDepth = 8;

// Character format flags.
enum : uint8_t {
    kItalic = 0x1, kBold = 0x2, kStrike = 0x4, kUnderline = 0x8, kDown = 0x10, kUp = 0x20, kLinkStyle = 0x40,
};

// Appends a format holding one number; formats are short but may be longer
// than the number's room.
void AppendFormat(std::string &out, const char *format, long value)
{
    // The format must hold exactly one long conversion, %ld or %lX. Callers pass literals; font
    // names, links and field text go through KXRtfWriteText or WriteFieldArgument instead, so a
    // percent sign in them is never read as a conversion.
    char buffer[160];
    int n = snprintf(buffer, sizeof buffer, format, value);
    assert(n >= 0 && size_t(n) < sizeof buffer);
    if (n > 0)
        out.append(buffer, size_t(n));
}

// The character format of a run as RTF control words see it.
struct CharFormat {
    uint8_t flags = 0;
    // Font and colours are zero-based positions in the writer's tables. -1 means not set and
    // equals no real position, so comparing with a fresh format makes WriteCharFormat write the
    // word.
    int32_t font = -1;
    // In half points, the unit of the \fs control word.
    int32_t size = -1;
    int32_t color = -1;
    int32_t back = -1;
    std::string link;      // empty: none
    std::string metadata;  // empty: none
};

// Writes the control words for what differs from old to the new format.
void WriteCharFormat(std::string &out, const CharFormat &now, const CharFormat &old)
{
    // These four flags are independent toggles, each with its own off word. Sub and superscript
    // exclude each other and are handled apart below.
    struct { uint8_t bit; const char *on; const char *off; } words[] = {
        {kItalic, "\\i ", "\\i0 "}, {kBold, "\\b ", "\\b0 "}, {kStrike, "\\strike ", "\\strike0 "},
        {kUnderline, "\\ul ", "\\ul0 "}};
    for (const auto &w : words)
        if ((now.flags ^ old.flags) & w.bit)
            out += (now.flags & w.bit) ? w.on : w.off;
    // Both bits are compared together because one word sets the whole state: going from subscript
    // to superscript writes just \super, and \nosupersub is needed only when neither bit remains.
    if ((now.flags ^ old.flags) & (kDown | kUp))
        out += (now.flags & kUp) ? "\\super " : (now.flags & kDown) ? "\\sub " : "\\nosupersub ";
    if (now.font != old.font)
        AppendFormat(out, "\\f%ld ", now.font);
    if (now.size != old.size)
        AppendFormat(out, "\\fs%ld ", now.size);
    // Colour positions are written plus one because the colour table opens with an empty entry,
    // which is colour 0. The first collected colour is therefore \cf1.
    if (now.color != old.color)
        AppendFormat(out, "\\cf%ld ", long(now.color) + 1);
    // Going back to no background writes nothing here. Piece opens a group for a background and
    // closes it when the background ends, which restores the state before it.
    if (now.back != old.back && now.back != -1) {
        AppendFormat(out, "\\cb%ld", long(now.back) + 1);
        AppendFormat(out, "\\chcbpat%ld ", long(now.back) + 1);
    }
}

// Field instruction arguments escape their quote and backslash with a
// backslash, so that any link reads back whole.
void WriteFieldArgument(std::string &out, const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    for (char c : text) {
        uint8_t byte = uint8_t(c);
        // This adds only the escaping backslash; the character itself follows below. A quote comes
        // out as \'5C" and a backslash as \'5C\'5C, since the raw backslash would start an RTF
        // control word.
        if (c == '"' || c == '\\')
            out += "\\'5C";
        if (byte >= 32 && byte <= 127 && c != '\\' && c != '{' && c != '}') {
            out += c;
        } else {
            out += "\\'";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
}

// Numbers of numbered list items as the export walk counts them: a plain
// paragraph restarts the count, a bullet item between items of one list
// does not.
class ListCounters {
public:
    // Returns the number of a numbered item and 0 for bullets and skips. Paragraphs must be passed
    // in document order, as the result depends on those before. Decimal items at depths 0, 1, 1,
    // 0, 1 with no index of their own get 1, 1, 2, 2, 1.
    uint32_t Next(uint32_t style, uint32_t depth, uint32_t index)
    {
        if (style == 0) {
            if (!active)
                return 1;
            memset(styles, 0, sizeof styles);
            active = false;
            return 0;
        }
        // Keeps the depth inside the 16 slots of styles and counters.
        if (depth > 15)
            depth = 15;
        if (active) {
            // Forgetting the style of the deeper levels is enough to restart them: the next item
            // there finds a different style and sets its counter to 0 before counting.
            for (uint32_t d = depth + 1; d < 16; d++)
                styles[d] = 0;
            active = false;
        }
        if (style < kListDecimal || style == kListSkip)
            return 0;
        if (styles[depth] != style)
            counters[depth] = 0;
        styles[depth] = uint8_t(style);
        // An index other than 0 sets the number, and later items count on from it: an item with
        // index 5 is followed by 6.
        counters[depth] = index != 0 ? index : counters[depth] + 1;
        active = true;
        return counters[depth];
    }

private:
    // True while the last paragraph seen was a numbered item.
    bool active = false;
    uint8_t styles[16] = {};
    uint32_t counters[16] = {};
};

// The values of a paragraph the writer uses, the field's where the
// paragraph sets none.
struct ParagraphLook {
    uint32_t style = 0, depth = 0;  // list style and stored depth
    bool hasBack = false;
    uint32_t back = 0, border = 0;
    uint32_t align = 0;
    int32_t firstIndent = 0, leftIndent = 0, rightIndent = 0, listIndent = 0;
    bool hasListIndent = false;
    uint32_t borderWidth = 0, padding = 0;
    int32_t spaceAbove = 0, spaceBelow = 0;
    uint16_t listIndex = 0;
};

// What the field gives runs and paragraphs that set nothing.
struct FieldDefaults {
    std::string font;
    // Stands when there is no field or the field's size is not positive.
    int32_t size = 12;
    uint16_t style = KXtextstyleplain;
    uint32_t color = 0;
    uint32_t border = 0;
    uint32_t align = 0;
    int32_t firstIndent = 0;
};

FieldDefaults ReadFieldDefaults(KXField *field)
{
    FieldDefaults d;
    // Without a field the initial values of FieldDefaults apply.
    if (field == nullptr)
        return d;
    KXFieldTextDefaults shared;
    KXFieldTextDefaultsRead(field, shared);
    d.font = shared.font;
    if (shared.size > 0)
        d.size = shared.size;
    d.style = shared.style;
    d.color = shared.color;
    d.border = shared.borderColor;
    const std::string &textAlign = shared.align;
    // Maps the name to the codes LookOfParagraph also yields: 0 left, 1 center, 2 right, 3
    // justify. Any other name counts as 0.
    d.align = textAlign == "center" ? 1 : textAlign == "right" ? 2 : textAlign == "justify" ? 3 : 0;
    d.firstIndent = field->firstIndent;
    return d;
}

// Starts from the field's border colour, alignment and first indent, then overwrites each value
// whose flag is set. Both walks call it, so they see the same look for a paragraph and the tables
// match what is written.
ParagraphLook LookOfParagraph(KXParagraph *paragraph, const FieldDefaults &defaults)
{
    ParagraphLook look;
    look.border = defaults.border;
    look.align = defaults.align;
    look.firstIndent = defaults.firstIndent;
    const KXParagraphAttributes *a = paragraph->GetAttributes();
    if (a == nullptr)
        return look;
    // A member of the attributes is read only when its flag is set; otherwise the value in look
    // stays.
    uint32_t f = a->flags;
    if (f & KXparattrlist) {
        look.style = (f & KXparattrstylemask) >> KXparattrstyleshift;
        look.depth = (f & KXparattrdepthmask) >> KXparattrdepthshift;
    }
    if (f & KXparattrbackcolor) {
        look.hasBack = true;
        // Only the low 24 bits are kept, eight each for red, green and blue. This is the form
        // ColorIndex uses as its key.
        look.back = a->backgroundColor & 0xFFFFFF;
    }
    if (f & KXparattrbordercolor)
        look.border = a->borderColor & 0xFFFFFF;
    if (f & KXparattrtextalign)
        look.align = (f & KXparattralignmask) >> KXparattralignshift;
    if (f & KXparattrfirstindent)
        look.firstIndent = a->indent;
    if (f & KXparattrlistindent) {
        look.hasListIndent = true;
        // The list indent shares the indent member with the first indent, and only its size
        // counts. ParagraphStart applies the sign that makes it hang.
        look.listIndent = a->indent < 0 ? -a->indent : a->indent;
    }
    if (f & KXparattrleftindent)
        look.leftIndent = a->leftIndent;
    if (f & KXparattrrightindent)
        look.rightIndent = a->rightIndent;
    if (f & KXparattrborderwidth)
        look.borderWidth = a->borderWidth;
    if (f & KXparattrpadding)
        look.padding = a->padding;
    if (f & KXparattrspaceabove)
        look.spaceAbove = a->spaceAbove;
    if (f & KXparattrspacebelow)
        look.spaceBelow = a->spaceBelow;
    if (f & KXparattrlistindex)
        look.listIndex = a->listIndex;
    return look;
}

// The values of a run the writer uses, the field's where the run sets none.
struct RunLook {
    std::string font;
    int32_t size;
    uint16_t style;
    int16_t shift = 0;
    uint32_t color;
    bool hasBack = false;
    uint32_t back = 0;
    std::string link, metadata;
};

// Resolves a run against the field's defaults. Collect and FormatOf both depend on it, so a font
// or colour used while writing is one the first walk has already put in the tables.
RunLook LookOfRun(KXTextRun *run, const FieldDefaults &defaults)
{
    RunLook look;
    look.font = defaults.font;
    look.size = defaults.size;
    look.style = defaults.style;
    look.color = defaults.color;
    KXName *font = nullptr;
    if (run->GetTextFont(&font) && font != nullptr)
        look.font = KXNameGetCString(font);
    uint16_t size = 0;
    if (run->GetTextSize(&size))
        look.size = size;
    // Style and shift are filled in beforehand and the results of these calls are not tested, so
    // whatever a call leaves alone keeps its default.
    run->GetTextStyle(&look.style);
    run->GetTextShift(&look.shift);
    KXColor color;
    if (run->GetTextColor(&color))
        look.color = KXColorRgb(color);
    if (run->GetBackgroundColor(&color)) {
        look.hasBack = true;
        look.back = KXColorRgb(color);
    }
    if (KXName *link = run->GetLinkText())
        look.link = KXNameGetCString(link);
    if (KXName *metadata = run->GetMetadata())
        look.metadata = KXNameGetCString(metadata);
    return look;
}

// The list definition of one RTF list: the level count in bits 0-3, then
// three bits per level holding its style minus one.
uint32_t DefinitionLevels(uint32_t definition) { return definition & 0xF; }
// Level 0 lies in bits 4 to 6 and level 8 in bits 28 to 30, so nine levels fit in 32 bits. A level
// that was never set holds 0 and reads as style 1, disc.
uint32_t DefinitionStyle(uint32_t definition, uint32_t level) { return ((definition >> (4 + 3 * level)) & 7) + 1; }
// Replaces the style of one level and leaves the count and the other levels alone. The style must
// be 1 to 8, as three bits hold style minus one. Decimal at level 0 of a one-level list gives
// 0x31; adding lower latin at level 1 with a count of two gives 0x232.
uint32_t DefinitionWithLevel(uint32_t definition, uint32_t level, uint32_t style)
{
    uint32_t shift = 4 + 3 * level;
    return (definition & ~(7u << shift)) | ((style - 1) & 7) << shift;
}

// A group level of the writing walk: depth 0, or a link field, a metadata
// field or a background-colour group opened over it.
enum LevelKind { kLevelBase, kLevelLink, kLevelMetadata, kLevelBack };
// The format is what an RTF reader has in force inside the group. Closing a group restores the
// outer state, which is why popping a level gives the right base for the next comparison.
struct Level {
    LevelKind kind;
    CharFormat format;
};

// Holds the state of one export and is meant for a single call of Write. Collect fills the tables
// first, because the prologue comes before the text and must already list every font and colour
// its runs use. The second walk then writes each paragraph through ParagraphStart, Piece and
// ParagraphEnd, looking positions up in those tables.
class RtfWriter {
public:
    RtfWriter(KXField *field, std::string &out) : defaults(ReadFieldDefaults(field)), out(out) {}
    bool Write(KXParagraph *ring, uint32_t start, uint32_t end);

private:
    int32_t FontIndex(const std::string &name);
    int32_t ColorIndex(uint32_t rgb);
    void Collect(KXParagraph *ring, uint32_t start, uint32_t end);
    void CollectList(const ParagraphLook &look);
    void Prologue();
    void ParagraphStart(KXParagraph *paragraph, bool first, uint32_t listNumber);
    void Piece(KXParagraph *paragraph, KXTextRun *run, uint16_t from, uint16_t to);
    void ParagraphEnd(bool last, bool empty);
    CharFormat FormatOf(const RunLook &look);
    void CloseLevel();
    void PushLevel(LevelKind kind);

    FieldDefaults defaults;
    // Belongs to the caller and must outlive the writer.
    std::string &out;
    std::vector<std::string> fonts;
    // Maps a name to its position in fonts, so that each name is listed once. colorIndex does the
    // same for colors.
    std::unordered_map<std::string, int32_t> fontIndex;
    std::vector<uint32_t> colors;
    std::unordered_map<uint32_t, int32_t> colorIndex;
    std::vector<uint32_t> lists;
    // The definition of the list being followed; 0 means no list is open.
    uint32_t running = 0;
    // One entry for each paragraph of the first walk: its list number counted from 1, or 0 for a
    // plain paragraph. paragraphIndex steps through it in the second walk, so both walks must
    // visit the same paragraphs in the same order.
    std::vector<uint32_t> listNumbers;
    size_t paragraphIndex = 0;
    // The format of the last piece written, used for the label of the next list item.
    CharFormat current;
    // The open groups from the outside in. The entry at the bottom is the document itself and
    // stays until the end.
    std::vector<Level> levels;
};

int32_t RtfWriter::FontIndex(const std::string &name)
{
    auto found = fontIndex.find(name);
    if (found != fontIndex.end())
        return found->second;
    int32_t index = int32_t(fonts.size());
    fonts.push_back(name);
    fontIndex.emplace(name, index);
    return index;
}

// Returns the position of the colour and adds it when new. The number in the document is one
// higher.
int32_t RtfWriter::ColorIndex(uint32_t rgb)
{
    auto found = colorIndex.find(rgb);
    if (found != colorIndex.end())
        return found->second;
    int32_t index = int32_t(colors.size());
    colors.push_back(rgb);
    colorIndex.emplace(rgb, index);
    return index;
}

// Follows the list definition being built through one paragraph and
// records the paragraph's list number.
void RtfWriter::CollectList(const ParagraphLook &look)
{
    uint32_t style = look.style;
    // Deeper items share the last level. ParagraphStart applies the same limit to \ilvl, so an
    // item points to a level its definition has.
    uint32_t depth = look.depth > kMaxRtfDepth ? kMaxRtfDepth : look.depth;
    // A skip item leaves the open definition as it is and takes its list number.
    if (style == kListSkip) {
    } else if (style == 0) {
        if (running != 0)
            lists.push_back(running);
        // The next list item then starts a new definition, since 0 has no levels.
        running = 0;
    } else if (DefinitionLevels(running) < depth + 1) {
        // A deeper item extends the open list instead of starting another. The levels above keep
        // their styles, because only the count and the new level change.
        running = DefinitionWithLevel((running & ~0xFu) | (depth + 1), depth, style);
    } else if (DefinitionStyle(running, depth) != style) {
        // One definition holds a single style per level, so another style at a known level closes
        // this list and opens a new one. Its shallower levels start as disc.
        lists.push_back(running);
        running = DefinitionWithLevel(depth + 1, depth, style);
    }
    // The open definition is not in the vector yet, but this is the number it gets once it is
    // pushed.
    listNumbers.push_back(style != 0 ? uint32_t(lists.size()) + 1 : 0);
}

void RtfWriter::Collect(KXParagraph *ring, uint32_t start, uint32_t end)
{
    KXExportEachParagraph(ring, start, end, [&](KXParagraph *paragraph, uint16_t from, uint16_t to, bool, bool) {
        KXExportEachPiece(paragraph, from, to, false, [&](KXTextRun *run, uint16_t, uint16_t) {
            RunLook look = LookOfRun(run, defaults);
            // The calls here are made for their effect of adding to the tables; the positions are
            // not needed yet.
            FontIndex(look.font);
            ColorIndex(look.color);
            if (look.hasBack)
                ColorIndex(look.back);
        });
        ParagraphLook look = LookOfParagraph(paragraph, defaults);
        // Added whether or not a border is drawn, so that ParagraphStart finds it when there is
        // one.
        ColorIndex(look.border);
        if (look.hasBack)
            ColorIndex(look.back);
        CollectList(look);
    });
    // A list that runs to the end of the range has no plain paragraph after it to close it.
    if (running != 0)
        lists.push_back(running);
}

CharFormat RtfWriter::FormatOf(const RunLook &look)
{
    CharFormat f;
    if (look.style & (KXtextstyleitalic | KXtextstyleoblique))
        f.flags |= kItalic;
    if (KXTextStyleGetWeight(look.style) == KXtextweightbold)
        f.flags |= kBold;
    if (look.style & KXtextstylestrikeout)
        f.flags |= kStrike;
    if (look.style & KXtextstyleunderline)
        f.flags |= kUnderline;
    if (look.shift > 0)
        f.flags |= kDown;
    if (look.shift < 0)
        f.flags |= kUp;
    if (look.style & KXtextstylelink)
        f.flags |= kLinkStyle;
    f.font = FontIndex(look.font);
    // Multiplies by one and a half, which gives half points: size 12 becomes 18, that is 9 points.
    // The division drops the rest, so 15 becomes 22.
    f.size = look.size * 24 / 16;
    f.color = ColorIndex(look.color);
    f.back = look.hasBack ? ColorIndex(look.back) : -1;
    f.link = look.link;
    f.metadata = look.metadata;
    return f;
}

void RtfWriter::Prologue()
{
    out += "{\\rtf1\\ansi ";
    if (!fonts.empty()) {
        out += "{\\fonttbl";
        for (size_t i = 0; i < fonts.size(); i++) {
            AppendFormat(out, "{\\f%ld\\fnil \\fcharset0 ", long(i));
            size_t from = 0;
            // A semicolon ends a font table entry, so one inside a name is written as \'3B and the
            // parts around it as ordinary text.
            for (size_t semicolon; (semicolon = fonts[i].find(';', from)) != std::string::npos; from = semicolon + 1) {
                KXRtfWriteText(out, fonts[i].data() + from, uint32_t(semicolon - from));
                out += "\\'3B";
            }
            KXRtfWriteText(out, fonts[i].data() + from, uint32_t(fonts[i].size() - from));
            out += ";}";
        }
        out += "}\n";
    }
    if (!colors.empty()) {
        // The semicolon right after the keyword is the empty colour 0, the reason for the plus one
        // wherever a colour position is written.
        out += "{\\colortbl;";
        for (uint32_t rgb : colors) {
            AppendFormat(out, "\\red%ld", long((rgb >> 16) & 0xFF));
            AppendFormat(out, "\\green%ld", long((rgb >> 8) & 0xFF));
            AppendFormat(out, "\\blue%ld;", long(rgb & 0xFF));
        }
        out += "}\n";
    }
    if (lists.empty())
        return;
    // The format of the first paragraph's text before any run sets one.
    RunLook plain;
    plain.font = defaults.font;
    plain.size = defaults.size;
    plain.style = defaults.style;
    plain.color = defaults.color;
    current = FormatOf(plain);
    out += "{\\*\\listtable";
    for (size_t i = 0; i < lists.size(); i++) {
        out += "{\\list\n";
        for (uint32_t level = 0; level < DefinitionLevels(lists[i]); level++) {
            uint32_t style = DefinitionStyle(lists[i], level);
            if (style < kListDecimal) {
                out += "{\\listlevel\\levelnfc23\\leveljc0\\levelstartat1\\levelfollow0{\\*\\levelmarker \\{";
                out += kListNames[style];
                AppendFormat(out, "\\}}{\\leveltext\\'01\\u%ld.;}{\\levelnumbers;}", kBullets[style]);
            } else {
                AppendFormat(out, "{\\listlevel\\levelnfc%ld\\leveljc0\\levelstartat1\\levelfollow0",
                             kNumberFormats[style]);
                // The level text is two characters long: a placeholder byte equal to the level,
                // then a dot. \levelnumbers says that the placeholder is the first character.
                AppendFormat(out, "{\\leveltext\\'02\\'%02lX.;}{\\levelnumbers\\'01;}", long(level));
            }
            // The bottom level still has the empty format that Write gave it, so font, size and
            // colour are all written out.
            WriteCharFormat(out, current, levels[0].format);
            out += "}\n";
        }
        // The list id, the override number and the values in listNumbers all count from 1 in the
        // order of lists. \ls in a paragraph finds its definition only while the three agree.
        AppendFormat(out, "\\listid%ld}\n", long(i + 1));
    }
    out += "}\n{\\*\\listoverridetable";
    for (size_t i = 0; i < lists.size(); i++) {
        AppendFormat(out, "{\\listoverride\\listid%ld", long(i + 1));
        AppendFormat(out, "\\listoverridecount0\\ls%ld}\n", long(i + 1));
    }
    out += "}\n";
}

void RtfWriter::ParagraphStart(KXParagraph *paragraph, bool first, uint32_t listNumber)
{
    if (first)
        Prologue();
    else
        out += "\\par ";
    out += "\\pard ";
    ParagraphLook look = LookOfParagraph(paragraph, defaults);
    if (look.hasBack)
        AppendFormat(out, "\\cbpat%ld ", long(ColorIndex(look.back)) + 1);
    if (look.borderWidth != 0) {
        // RTF measures lengths in twips, twentieths of a point, hence the factor 20 on widths and
        // indents.
        AppendFormat(out, "\\box\\brdrw%ld", long(look.borderWidth) * 20);
        AppendFormat(out, "\\brdrcf%ld", long(ColorIndex(look.border)) + 1);
        AppendFormat(out, "\\brdsp%ld ", long(look.padding) * 20);
    }
    int32_t firstIndent = look.firstIndent, leftIndent = look.leftIndent;
    uint32_t rtfList = paragraphIndex < listNumbers.size() ? listNumbers[paragraphIndex] : 0;
    paragraphIndex++;
    if (look.style != 0 && look.hasListIndent) {
        // A list item hangs: the label starts left of the text by the list indent. With list
        // indent 18, depth 2 and no left indent this gives \fi-360 and \li720.
        firstIndent = -look.listIndent;
        leftIndent = look.leftIndent + look.listIndent * int32_t(look.depth);
    } else if (look.style != 0) {
        // Without a list indent the field's or paragraph's first indent is used, forced to be
        // negative or zero so that the label still hangs.
        firstIndent = firstIndent < 0 ? firstIndent : -firstIndent;
    }
    if (firstIndent != 0)
        AppendFormat(out, "\\fi%ld ", long(firstIndent) * 20);
    if (leftIndent != 0)
        AppendFormat(out, "\\li%ld ", long(leftIndent) * 20);
    if (look.rightIndent != 0)
        AppendFormat(out, "\\ri%ld ", long(look.rightIndent) * 20);
    if (rtfList != 0) {
        // The first indent of a list item is never positive here, so the sign change puts the tab
        // stop at or right of the text edge: \fi-360 goes with \tx360.
        AppendFormat(out, "\\tx%ld", long(firstIndent) * -20);
        AppendFormat(out, "\\ls%ld", long(rtfList));
        AppendFormat(out, "\\ilvl%ld", long(look.depth > kMaxRtfDepth ? kMaxRtfDepth : look.depth));
        // The label is also written as plain text for readers that do not know list tables. Its
        // group keeps the label's format from reaching the paragraph's text.
        out += "{\\listtext\\tab";
        WriteCharFormat(out, current, levels.back().format);
        if (look.style < kListDecimal) {
            AppendFormat(out, "\\u%ld.\\tab}", kBullets[look.style]);
        } else if (look.style == kListSkip) {
            out += "\\tab}";
        } else {
            out += ' ';
            out += KXRtfListLabel(look.style, listNumber);
            out += "\\tab}";
        }
    }
    if (look.align == 1)
        out += "\\qc ";
    else if (look.align == 2)
        out += "\\qr ";
    if (look.spaceAbove != 0)
        AppendFormat(out, "\\sb%ld ", long(look.spaceAbove) * 20);
    if (look.spaceBelow != 0)
        AppendFormat(out, "\\sa%ld ", long(look.spaceBelow) * 20);
}

void RtfWriter::CloseLevel()
{
    LevelKind kind = levels.back().kind;
    // A field has two open groups, the field and its result, while a background has one.
    out += kind == kLevelLink || kind == kLevelMetadata ? "}}" : "}";
    levels.pop_back();
}

// The new level begins with a copy of the outer format, because an RTF group inherits the state
// around it. Callers then set what the group adds.
void RtfWriter::PushLevel(LevelKind kind)
{
    Level level = levels.back();
    level.kind = kind;
    levels.push_back(level);
}

// Writes one stretch of a run. Groups nest in a fixed order, link outside metadata outside
// background, so a change in an outer one first closes those inside it. Only after the groups are
// settled is the format compared with the top level.
void RtfWriter::Piece(KXParagraph *paragraph, KXTextRun *run, uint16_t from, uint16_t to)
{
    CharFormat f = FormatOf(LookOfRun(run, defaults));
    if (f.link != levels.back().format.link) {
        // Also runs when the new link is empty, which ends the old link's field.
        while (levels.size() > 1)
            CloseLevel();
        if (!f.link.empty()) {
            // The link style flag chooses the instruction: HYPERLINK with it, QMANCHOR without.
            out += (f.flags & kLinkStyle) ? "{\\field{\\*\\fldinst HYPERLINK \"" : "{\\field{\\*\\fldinst QMANCHOR \"";
            WriteFieldArgument(out, f.link);
            out += "\"}{\\fldrslt ";
            PushLevel(kLevelLink);
            // A metadata group may be pushed straight over this level. The link must be stored
            // here so that closing that group still shows the same link, and a following run with
            // it stays in the field.
            levels.back().format.link = f.link;
        }
    }
    if (f.metadata != levels.back().format.metadata) {
        // Stops at the link's level, so a run with other metadata but the same link does not split
        // the link.
        while (levels.size() > 1 && levels.back().kind != kLevelLink)
            CloseLevel();
        if (!f.metadata.empty()) {
            out += "{\\field{\\*\\fldinst QMMETADATA \"";
            WriteFieldArgument(out, f.metadata);
            out += "\"}{\\fldrslt ";
            PushLevel(kLevelMetadata);
            levels.back().format.metadata = f.metadata;
        }
    }
    if (f.back != levels.back().format.back) {
        // A change from one background to another does neither: the open group stays and
        // WriteCharFormat writes the new colour inside it.
        if (f.back == -1 && levels.back().kind == kLevelBack) {
            CloseLevel();
        } else if (levels.back().format.back == -1) {
            out += '{';
            PushLevel(kLevelBack);
        }
    }
    WriteCharFormat(out, f, levels.back().format);
    // Later pieces, also those of the next paragraph, are compared with this format and write only
    // what changed.
    levels.back().format = f;
    current = f;
    const uint8_t *text = paragraph->GetText() + from;
    uint32_t bytes = uint32_t(to - from);
    if (!run->IsUnicode()) {
        KXRtfWriteText(out, reinterpret_cast<const char *>(text), bytes);
        return;
    }
    // Units with a native byte are written as native text, others as
    // Unicode escapes with a question sign for readers without them.
    std::string native;
    // Takes two bytes at a time; a single byte left at the end is not read.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        uint16_t unit;
        // Copied because the text is a byte pointer that need not be aligned for 16-bit reads.
        memcpy(&unit, text + i, 2);
        uint8_t byte;
        if (KXUnicodeToNativeByte(unit, &byte)) {
            native += char(byte);
            continue;
        }
        // Native characters gathered so far must go out before the escape, or the text would
        // change order.
        KXRtfWriteText(out, native.data(), uint32_t(native.size()));
        native.clear();
        AppendFormat(out, "\\u%ld?", long(unit));
    }
    KXRtfWriteText(out, native.data(), uint32_t(native.size()));
}

void RtfWriter::ParagraphEnd(bool last, bool empty)
{
    // No group may stay open across a paragraph break, so a link over two paragraphs is written as
    // two fields.
    while (levels.size() > 1)
        CloseLevel();
    // A last paragraph without text needs its own break to be read back:
    // a final break alone ends the text.
    if (last && empty)
        out += "\\par ";
    if (!last)
        out += '\n';
}

bool RtfWriter::Write(KXParagraph *ring, uint32_t start, uint32_t end)
{
    Collect(ring, start, end);
    CharFormat reset;
    // Must come before the second walk: Prologue reads the bottom level and Piece the top one.
    levels.assign(1, Level{kLevelBase, reset});
    current = reset;
    ListCounters counters;
    // The count of a list that began before the range.
    bool counting = ring != nullptr && start != 0;
    bool written = false;
    KXExportEachParagraph(ring, start, end, [&](KXParagraph *paragraph, uint16_t from, uint16_t to, bool first, bool last) {
        if (counting) {
            // Runs once, for the first paragraph in the range, and counts all paragraphs before it
            // from the start of the ring. If the range begins at the third item of a list, the
            // label then says 3 instead of 1.
            for (KXParagraph *p = ring; p != paragraph; p = static_cast<KXParagraph *>(p->Next())) {
                ParagraphLook look = LookOfParagraph(p, defaults);
                counters.Next(look.style, look.depth, look.listIndex);
            }
            counting = false;
        }
        ParagraphLook look = LookOfParagraph(paragraph, defaults);
        uint32_t number = counters.Next(look.style, look.depth, look.listIndex);
        ParagraphStart(paragraph, first, number);
        KXExportEachPiece(paragraph, from, to, false, [&](KXTextRun *run, uint16_t a, uint16_t b) { Piece(paragraph, run, a, b); });
        ParagraphEnd(last, from == to);
        written = true;
    });
    // Closes the group that Prologue opened. When the walk visits no paragraph nothing was opened,
    // and the text stays empty.
    if (written)
        out += "\n}";
    return true;
}

}  // namespace

// Writes bytes of native text as RTF. Printable ASCII goes out as it is; backslash and braces are
// RTF syntax and become hex escapes, like control and high bytes: byte 0xE9 is written \'E9. Byte
// 11 becomes a line break within the paragraph.
void KXRtfWriteText(std::string &out, const char *bytes, uint32_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < length; i++) {
        uint8_t c = uint8_t(bytes[i]);
        if (c >= 32 && c <= 127 && c != '\\' && c != '{' && c != '}') {
            out += char(c);
        } else if (c == 11) {
            out += "\\line ";
        } else {
            out += "\\'";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
}

// Builds the label of a numbered item with its dot. Styles other than 4 to 8 give an empty string
// without one. Number 0 gives "0." in decimal and just "." for letters and roman numerals.
std::string KXRtfListLabel(uint32_t style, uint32_t number)
{
    std::string label;
    if (style == kListDecimal) {
        label = std::to_string(number);
    } else if (style == 5 || style == 6) {
        // Bijective base 26: 1 a ... 26 z, 27 aa.
        char base = style == 5 ? 'a' : 'A';
        // Digits come out last first, so each is put in front. For 28 the first turn gives b and
        // leaves 1, the second gives a: the label is ab.
        for (uint32_t n = number; n > 0; n = (n - 1) / 26)
            label.insert(label.begin(), char(base + (n - 1) % 26));
    } else if (style == 7 || style == 8) {
        // Falling order with the subtractive pairs in their places lets plain repeated subtraction
        // work: 14 takes x, then iv.
        static const uint32_t values[13] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
        static const char *const lower[13] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
        static const char *const upper[13] = {"M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"};
        // The cap bounds the length of the label; 4000 and above all read mmmm.
        uint32_t n = number > 4000 ? 4000 : number;
        for (int i = 0; i < 13; i++)
            for (; n >= values[i]; n -= values[i])
                label += style == 7 ? lower[i] : upper[i];
    } else {
        return label;
    }
    return label + ".";
}

// Replaces whatever out held. The result is empty when the range has no paragraph.
bool KXRtfTextFormat(KXField *field, KXParagraph *ring, uint32_t start, uint32_t end, std::string &out)
{
    out.clear();
    RtfWriter writer(field, out);
    return writer.Write(ring, start, end);
}

// The HTML writer and reader of field text.
#include "text/formats/txt_htmltext.h"

#include "foundation/fnd_color.h"
#include "foundation/fnd_nativechars.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "text/formats/txt_exportwalk.h"
#include "text/formats/txt_htmlentities.h"
#include "text/formats/txt_importrun.h"
#include "text/model/txt_nativecompose.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// List style numbers and the type names lists are written with.
const uint32_t kListSkip = 9;
// Styles 1 to 3 are bullets and are written as "ul"; from this number on a list is written as
// "ol". The style number is also the index into kListTypes, so style 6 is an "ol" of type "A".
const uint32_t kListDecimal = 4;
const char *const kListTypes[10] = {"", "disc", "circle", "square", "1", "a", "A", "i", "I", ""};
// Both directions share this bound: the writer's array of open list styles has this many places,
// and the reader takes no further list start tag once this many lists are open.
const uint32_t kMaxListDepth = 16;
// Inline tags nest at most this deep; deeper ones are counted, not kept.
const size_t kMaxStyleDepth = 1024;

// The format has to take exactly one long. When the text would not fit, snprintf returns the
// length it wanted, so the append is cut to the 31 characters that are really in the buffer; a
// negative result appends nothing.
void AppendFormat(std::string &out, const char *format, long value)
{
    char buffer[32];
    int n = snprintf(buffer, sizeof buffer, format, value);
    if (n > 0)
        out.append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

// Written as "#RRGGBB": seven characters and the NUL fill the buffer exactly. The masks keep each
// part to two digits, so 0xFF8000 gives "#FF8000" and bits above the low 24 are dropped.
void AppendColor(std::string &out, uint32_t rgb)
{
    char buffer[8];
    snprintf(buffer, sizeof buffer, "#%02X%02X%02X", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    out += buffer;
}

// Native bytes escaped as their UTF-16 units.
void AppendEscapedNative(std::string &out, const char *text, uint32_t length, uint8_t mode)
{
    // One native byte gives one unit, so length serves for both arrays. Going through units lets
    // native and UTF-16 text share the same escaping.
    std::vector<uint16_t> units(length);
    for (uint32_t i = 0; i < length; i++)
        units[i] = KXNativeByteToUnicode(uint8_t(text[i]));
    KXHtmlWriteEntities(out, units.data(), length, mode);
}

// ' name="value"' with the value written as it is.
void AppendAttribute(std::string &out, const char *name, const std::string &value)
{
    // Nothing is escaped here, so a caller may pass only values that hold no quote or ampersand,
    // such as numbers, colours and fixed words. Names and links go through AppendEscapedNative
    // instead.
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

void AppendNumberAttribute(std::string &out, const char *name, long value)
{
    std::string text;
    AppendFormat(text, "%ld", value);
    AppendAttribute(out, name, text);
}

void AppendColorAttribute(std::string &out, const char *name, uint32_t rgb)
{
    std::string text;
    AppendColor(text, rgb);
    AppendAttribute(out, name, text);
}

// ---- the writer ----------------------------------------------------------------------------

// The look of a run as the writer tags it: what it sets, or with the
// effective form what is in force.
struct RunLook {
    // A value below counts only when its flag here is set. The three names at the end have no
    // flag; null stands for none.
    bool hasColor, hasBack, hasFont, hasStyle, hasSize, hasShift;
    uint32_t color, back;
    std::string font;
    uint16_t style, size;
    int16_t shift;
    const KXName *link;
    const KXName *metadata;
    const KXName *image;
};

// The inline tags in the order the writer considers them.
enum Slot { kSlotA, kSlotSpan, kSlotI, kSlotB, kSlotStrike, kSlotU, kSlotSup, kSlotSub, kSlotCondensed,
            kSlotExpanded, kSlotThreedbox, kSlotBox, kSlotFont, kSlotCount };
// Indexed by Slot, so the names must stay in the order of the enum.
const char *const kSlotTags[kSlotCount] = {"a",   "span",      "i",        "b",        "strike",    "u",   "sup",
                                           "sub", "condensed", "expanded", "threedbox", "box",      "font"};

// Bits of the font slot.
enum : uint32_t { kFontColor = 1, kFontBack = 2, kFontFace = 4, kFontSize = 8 };

// What one inline tag is open with, or should be open with. Piece compares the open state with the
// wanted one, and any difference in a value, not just in on, makes it close the tag and write it
// again. A default state means the tag is closed, so two closed slots compare equal.
struct SlotState {
    bool on = false;
    std::string text;  // link, metadata or face
    int32_t a = 0;     // href flag, shift or font bits
    int32_t b = 0, c = 0, d = 0;  // size, colour, background
    bool operator==(const SlotState &o) const
    {
        return on == o.on && text == o.text && a == o.a && b == o.b && c == o.c && d == o.d;
    }
    bool operator!=(const SlotState &o) const { return !(*this == o); }
};

// Builds the markup one paragraph at a time: ParagraphStart, then Piece for each stretch of a run,
// then ParagraphEnd. Open lists carry over from one paragraph to the next, so one writer has to
// serve the whole text in order; inline tags are closed at the end of each paragraph. In the
// effective form, values a run or paragraph does not set are filled in from the field.
class HtmlWriter {
public:
    HtmlWriter(KXField *field, bool effective, std::string &out) : field(field), effective(effective), out(out)
    {
        if (effective)
            ReadFieldDefaults();
    }
    void ParagraphStart(KXParagraph *paragraph);
    void ParagraphEnd(bool last);
    void Piece(KXParagraph *paragraph, KXTextRun *run, uint16_t from, uint16_t to);

private:
    void ReadFieldDefaults();
    void CloseLists(uint32_t depth);
    void ParagraphTag(KXParagraph *paragraph);
    RunLook LookOf(KXTextRun *run) const;
    void Wanted(const RunLook &look, SlotState *wanted) const;
    void CloseTopTag();
    void OpenTag(int slot);

    KXField *field;
    bool effective;
    std::string &out;
    // The number of lists now open. Entries of listStyles below it hold the style each was opened
    // with, outermost first, which CloseLists needs to write the matching end tag.
    uint32_t listDepth = 0;
    uint32_t listStyles[kMaxListDepth] = {};
    // What each inline tag is open with. A slot is on exactly while its number is in stack, since
    // OpenTag and CloseTopTag change both together with Piece.
    SlotState slots[kSlotCount];
    // The open inline tags, innermost last, so that end tags come out in the reverse order of the
    // start tags.
    std::vector<int> stack;
    // The field's values in force (effective form).
    RunLook fieldLook = {};
    std::string fieldAlign;
    uint32_t fieldBorderColor = 0;
};

void HtmlWriter::ReadFieldDefaults()
{
    // Without a field the defaults stay unset, and the effective form then writes fixed values
    // such as zero and "left" for paragraphs and leaves runs with what they set themselves.
    if (field == nullptr)
        return;
    KXFieldTextDefaults defaults;
    KXFieldTextDefaultsRead(field, defaults);
    // The background is left out on purpose of this chain: hasBack stays false, so a background
    // colour is written just for runs that set one. The shift counts as set with the value 0.
    fieldLook.hasColor = fieldLook.hasFont = fieldLook.hasStyle = fieldLook.hasSize = fieldLook.hasShift = true;
    fieldLook.font = defaults.font;
    fieldLook.size = defaults.size;
    fieldLook.style = defaults.style;
    fieldLook.color = defaults.color;
    fieldBorderColor = defaults.borderColor;
    fieldAlign = defaults.align;
}

// Closes lists from the innermost outwards until depth of them remain; with depth at or above
// listDepth it does nothing. The item inside must have been closed by the caller.
void HtmlWriter::CloseLists(uint32_t depth)
{
    while (listDepth > depth) {
        listDepth--;
        out += listStyles[listDepth] < kListDecimal ? "</ul>" : "</ol>";
    }
}

// Brings the open lists into line with the paragraph before its "p" tag is written. The steps
// depend on their order: the open item ends first, then deeper lists close, then missing lists
// open, then the new item starts.
void HtmlWriter::ParagraphStart(KXParagraph *paragraph)
{
    const KXParagraphAttributes *a = paragraph->GetAttributes();
    bool isList = a != nullptr && (a->flags & KXparattrlist) != 0;
    // The style indexes kListTypes, so it has to lie in 0 to 9.
    uint32_t style = isList ? paragraph->GetListStyle() : 0;
    // The stored depth counts from 0, so one more gives the number of lists that must be open. For
    // example, stored depth 1 needs two lists; 0 here means the paragraph is in none.
    uint32_t depth = isList ? paragraph->GetListDepth() + 1 : 0;
    // A paragraph without a label continues the item that is open, at
    // whatever depth: it neither closes that item nor opens another, so the
    // lists it needs open within the item.
    bool skipHere = style == kListSkip && depth != 0 && listDepth != 0;
    // ParagraphEnd leaves the item open, because only the next paragraph tells whether it goes on.
    // Two plain items in a row therefore meet as "</li>" followed by "<li>".
    if (listDepth != 0 && !skipHere)
        out += "</li>\n";
    CloseLists(depth);
    if (depth > 0) {
        // The depth is the same but the style differs, so the innermost list is closed and the
        // loop below opens a new one. A paragraph without a label does not count as a change of
        // style. Since depth is above 0 and equals listDepth, the index is valid.
        if (depth == listDepth && style != kListSkip && style != listStyles[listDepth - 1])
            CloseLists(depth - 1);
        // Each level that is missing opens with this paragraph's style: going from no list to
        // depth 3 with style 4 writes three "ol" tags of type "1". Styles 0 and 9 have an empty
        // type name and get no type attribute.
        while (listDepth < depth) {
            listStyles[listDepth++] = style;
            out += style < kListDecimal ? "<ul" : "<ol";
            if (kListTypes[style][0] != '\0')
                AppendAttribute(out, "type", kListTypes[style]);
            out += ">\n";
        }
        // An unlabelled paragraph that comes when no list is open still gets an item of its own,
        // as skipHere needs a list that was open before this paragraph.
        if (!skipHere) {
            if (a->flags & KXparattrlistindex) {
                AppendFormat(out, "<li value=%ld>", long(a->listIndex));
            } else {
                out += "<li>\n";
            }
        }
    }
    ParagraphTag(paragraph);
}

// Most attributes follow one pattern: the paragraph's own value when its flag bit is set,
// otherwise, in the effective form, the field's value or zero, otherwise nothing. Without the
// effective form a reader can thus tell set from unset.
void HtmlWriter::ParagraphTag(KXParagraph *paragraph)
{
    const KXParagraphAttributes *a = paragraph->GetAttributes();
    if (!effective && a == nullptr) {
        out += "<p>";
        return;
    }
    // With no flag set, each choice below falls through to its effective branch, so the code need
    // not test for null again.
    static const KXParagraphAttributes none = {};
    if (a == nullptr)
        a = &none;
    uint32_t f = a->flags;
    out += "<p";
    if (f & KXparattrmetadata) {
        out += " metadata=\"";
        AppendEscapedNative(out, KXNameGetCString(a->metadata), uint32_t(strlen(KXNameGetCString(a->metadata))),
                            KXhtmlescapeattribute);
        out += '"';
    }
    // Indexed by the alignment number held in the flags; ParagraphAttributes in the reader uses
    // the same order, and the two must stay alike.
    static const char *const aligns[4] = {"left", "center", "right", "justify"};
    if (f & KXparattrtextalign)
        AppendAttribute(out, "align", aligns[(f & KXparattralignmask) >> KXparattralignshift]);
    else if (effective)
        AppendAttribute(out, "align", fieldAlign.empty() ? std::string("left") : fieldAlign);
    // The paragraph's own setting wins over the field's. The result only decides the first indent
    // below: on a vertical grid the effective form writes it as 0. List paragraphs do not count as
    // being on the grid here.
    bool vGrid = (f & KXparattrvgrid) ? (a->switches & KXparswitchvgrid) != 0
                                      : field != nullptr && (field->flags & KXfieldflagvgrid) != 0;
    if (f & KXparattrlist)
        vGrid = false;
    // Both indents share one member, and the flag tells which kind it is. The list indent goes
    // first, so at most one of the two attributes is written.
    if (f & KXparattrlistindent)
        AppendNumberAttribute(out, "listindent", a->indent);
    else if (f & KXparattrfirstindent)
        AppendNumberAttribute(out, "firstindent", vGrid && effective ? 0 : a->indent);
    else if (effective)
        AppendNumberAttribute(out, "firstindent", vGrid || field == nullptr ? 0 : field->firstIndent);
    // Four attributes with the same rule; the effective form writes 0 for one that is not set.
    struct { uint32_t bit; const char *name; int16_t value; } numbers[] = {
        {KXparattrleftindent, "leftindent", a->leftIndent},   {KXparattrrightindent, "rightindent", a->rightIndent},
        {KXparattrspaceabove, "spaceabove", a->spaceAbove},   {KXparattrspacebelow, "spacebelow", a->spaceBelow}};
    for (const auto &n : numbers)
        if ((f & n.bit) || effective)
            AppendNumberAttribute(out, n.name, (f & n.bit) ? n.value : 0);
    // The field's stops stand in when the paragraph sets none, but the test below lets them out
    // only in the effective form. An empty set of stops writes no attribute at all.
    const uint16_t *tabs = (f & KXparattrtabstops) ? a->tabs : (field != nullptr ? field->tabs : nullptr);
    uint16_t tabCount = (f & KXparattrtabstops) ? a->tabCount : (field != nullptr ? field->tabCount : 0);
    if (((f & KXparattrtabstops) || effective) && tabCount != 0) {
        std::string list;
        // Joined with commas and without blanks, so stops at 40, 80 and 120 give "40,80,120".
        for (uint16_t i = 0; i < tabCount; i++) {
            if (i != 0)
                list += ',';
            AppendFormat(list, "%ld", long(tabs[i]));
        }
        AppendAttribute(out, "tabstops", list);
    }
    // The mask drops the top byte, which the reader sets to 0xFF when it reads the colour back.
    // There is no effective value: a paragraph without a background writes none.
    if (f & KXparattrbackcolor)
        AppendColorAttribute(out, "bgcolor", a->backgroundColor & 0xFFFFFF);
    if ((f & KXparattrborderwidth) || effective)
        AppendNumberAttribute(out, "borderwidth", (f & KXparattrborderwidth) ? a->borderWidth : 0);
    if (f & KXparattrbordercolor)
        AppendColorAttribute(out, "bordercolor", a->borderColor & 0xFFFFFF);
    else if (effective)
        AppendColorAttribute(out, "bordercolor", fieldBorderColor);
    if ((f & KXparattrpadding) || effective)
        AppendNumberAttribute(out, "padding", (f & KXparattrpadding) ? a->padding : 0);
    uint32_t fieldFlags = field != nullptr ? field->flags : 0;
    // Settings with a word for on and another for off. The flag bit says whether the paragraph
    // sets it, the switch bit which way. Writing the off word matters, since leaving it out would
    // mean that the field decides.
    struct { uint32_t bit; uint8_t switchBit; uint32_t fieldBit; const char *on; const char *off; } words[] = {
        {KXparattrhgrid, KXparswitchhgrid, KXfieldflaghgrid, " hgrid", " nohgrid"},
        {KXparattrvgrid, KXparswitchvgrid, KXfieldflagvgrid, " vgrid", " novgrid"},
        {KXparattrdontwrap, KXparswitchdontwrap, KXfieldflagdontwrap, " nowrap", " wrap"}};
    for (const auto &w : words) {
        if (f & w.bit)
            out += (a->switches & w.switchBit) ? w.on : w.off;
        else if (effective)
            out += (fieldFlags & w.fieldBit) ? w.on : w.off;
    }
    // Hidden has no word for off, so a paragraph that sets it to false writes nothing.
    if ((f & KXparattrhidden) && (a->switches & KXparswitchhidden))
        out += " hidden";
    out += '>';
}

// Starts from the field's values in the effective form and from nothing otherwise, then lets
// whatever the run sets replace them. Link, metadata and image come from the run alone.
RunLook HtmlWriter::LookOf(KXTextRun *run) const
{
    RunLook look = effective ? fieldLook : RunLook{};
    KXColor color;
    if (run->GetTextColor(&color)) {
        look.hasColor = true;
        look.color = KXColorRgb(color);
    }
    if (run->GetBackgroundColor(&color)) {
        look.hasBack = true;
        look.back = KXColorRgb(color);
    }
    KXName *font = nullptr;
    if (run->GetTextFont(&font) && font != nullptr) {
        look.hasFont = true;
        look.font = KXNameGetCString(font);
    }
    if (run->GetTextStyle(&look.style))
        look.hasStyle = true;
    if (run->GetTextSize(&look.size))
        look.hasSize = true;
    if (run->GetTextShift(&look.shift))
        look.hasShift = true;
    look.link = run->GetLinkText();
    look.metadata = run->GetMetadata();
    look.image = run->GetImageSource();
    return look;
}

// Translates a look into the tags it needs. It fills in just the slots that apply, so wanted must
// arrive with default states. Piece then compares the result with what is open.
void HtmlWriter::Wanted(const RunLook &look, SlotState *wanted) const
{
    if (look.hasStyle) {
        uint16_t s = look.style;
        wanted[kSlotI].on = (s & (KXtextstyleitalic | KXtextstyleoblique)) != 0;
        wanted[kSlotB].on = KXTextStyleGetWeight(s) == KXtextweightbold;
        wanted[kSlotStrike].on = (s & KXtextstylestrikeout) != 0;
        wanted[kSlotU].on = (s & KXtextstyleunderline) != 0;
        wanted[kSlotCondensed].on = KXTextStyleGetWidth(s) == KXtextwidthcondensed;
        wanted[kSlotExpanded].on = KXTextStyleGetWidth(s) == KXtextwidthexpanded;
        wanted[kSlotBox].on = (s & KXtextstylebox) != 0;
        wanted[kSlotThreedbox].on = (s & KXtextstylethreedbox) != 0;
    }
    // Negative shifts go up and are written as "sup"; zero and positive ones as "sub". The slot
    // keeps the signed amount, so a change from 4 to 6 closes the tag and opens another.
    if (look.hasShift) {
        SlotState &shift = wanted[look.shift < 0 ? kSlotSup : kSlotSub];
        shift.on = true;
        shift.a = look.shift;
    }
    // Colour, background, face and size share one "font" tag. The bits in a record which of them
    // are set, so a colour of 0 (black) is told apart from no colour, and the tag is wanted as
    // soon as one bit is there.
    SlotState &font = wanted[kSlotFont];
    if (look.hasColor) {
        font.a |= kFontColor;
        font.c = int32_t(look.color);
    }
    if (look.hasBack) {
        font.a |= kFontBack;
        font.d = int32_t(look.back);
    }
    if (look.hasFont) {
        font.a |= kFontFace;
        font.text = look.font;
    }
    if (look.hasSize) {
        font.a |= kFontSize;
        font.b = look.size;
    }
    font.on = font.a != 0;
    // An "a" tag is needed for a link text, for the link style, or for both. With the style the
    // text is written as "href", without it as "name"; the style alone gives a bare "a".
    // InlineLook reads the three forms back the same way.
    bool linkBit = look.hasStyle && (look.style & KXtextstylelink) != 0;
    if ((look.link != nullptr && !KXNameIsEmpty(look.link)) || linkBit) {
        wanted[kSlotA].on = true;
        wanted[kSlotA].text = look.link != nullptr ? KXNameGetCString(look.link) : "";
        wanted[kSlotA].a = linkBit ? 1 : 0;
    }
    if (look.metadata != nullptr && !KXNameIsEmpty(look.metadata)) {
        wanted[kSlotSpan].on = true;
        wanted[kSlotSpan].text = KXNameGetCString(look.metadata);
    }
}

// The stack must not be empty. Resetting the slot is what makes Piece open the tag again if the
// next text still wants it.
void HtmlWriter::CloseTopTag()
{
    int slot = stack.back();
    stack.pop_back();
    out += "</";
    out += kSlotTags[slot];
    out += '>';
    slots[slot] = SlotState();
}

// Reads its values from slots, so the caller stores the wanted state there first.
void HtmlWriter::OpenTag(int slot)
{
    const SlotState &s = slots[slot];
    stack.push_back(slot);
    out += '<';
    out += kSlotTags[slot];
    switch (slot) {
    case kSlotA:
        // A link style without a text gets a plain "a" tag with no attribute.
        if (!s.text.empty()) {
            out += s.a ? " href=\"" : " name=\"";
            AppendEscapedNative(out, s.text.data(), uint32_t(s.text.size()), KXhtmlescapeattribute);
            out += '"';
        }
        break;
    case kSlotSpan:
        out += " metadata=\"";
        AppendEscapedNative(out, s.text.data(), uint32_t(s.text.size()), KXhtmlescapeattribute);
        out += '"';
        break;
    case kSlotSup:
    case kSlotSub:
        AppendNumberAttribute(out, "shift", s.a);
        break;
    case kSlotFont:
        if (s.a & kFontFace) {
            // Escaped like every other value, so that any name reads back.
            out += " face=\"";
            AppendEscapedNative(out, s.text.data(), uint32_t(s.text.size()), KXhtmlescapeattribute);
            out += '"';
        }
        if (s.a & kFontSize)
            AppendNumberAttribute(out, "size", s.b);
        if (s.a & kFontColor)
            AppendColorAttribute(out, "color", uint32_t(s.c));
        if (s.a & kFontBack)
            AppendColorAttribute(out, "bgcolor", uint32_t(s.d));
        break;
    default:
        break;
    }
    out += '>';
}

// Moves from the tags that are open to the tags this text wants, then writes the text. The offsets
// from and to count bytes, also in a UTF-16 run. Tags that stay the same are left open, so
// neighbouring runs of like looks share them.
void HtmlWriter::Piece(KXParagraph *paragraph, KXTextRun *run, uint16_t from, uint16_t to)
{
    RunLook look = LookOf(run);
    SlotState wanted[kSlotCount];
    Wanted(look, wanted);
    // Closes what no longer fits. Tags must nest, so those opened inside the unwanted one close
    // with it: with i, b and font open and i no longer wanted, font, b and i all close, and the
    // next loop opens b and font again.
    for (int slot = 0; slot < kSlotCount; slot++) {
        if (slots[slot] == wanted[slot] || !slots[slot].on)
            continue;
        // When a link or metadata span ends or changes, the whole stack is closed, including tags
        // that were opened around it.
        bool all = slot == kSlotA || slot == kSlotSpan;
        while (!stack.empty() && (all || slots[slot].on))
            CloseTopTag();
    }
    // Opens what is wanted but not open, whether it is new or was closed above just to keep the
    // nesting. Slot order decides the nesting of tags opened together, with "a" outermost and
    // "font" innermost.
    for (int slot = 0; slot < kSlotCount; slot++) {
        if (slots[slot] == wanted[slot] || !wanted[slot].on)
            continue;
        slots[slot] = wanted[slot];
        OpenTag(slot);
    }
    const uint8_t *text = paragraph->GetText() + from;
    uint32_t bytes = uint32_t(to - from);
    std::vector<uint16_t> units;
    if (run->IsUnicode()) {
        // Copied rather than read in place, since the text is held as bytes and need not be
        // aligned for 16-bit access. Two bytes make one unit.
        units.resize(bytes / 2);
        memcpy(units.data(), text, units.size() * 2);
    } else {
        units.resize(bytes);
        for (uint32_t i = 0; i < bytes; i++)
            units[i] = KXNativeByteToUnicode(text[i]);
    }
    // An image run has its tags opened like any other, but its text goes into the "char"
    // attribute, so that the reader can put that character back in place of the image.
    if (look.image != nullptr) {
        const char *source = KXNameGetCString(look.image);
        out += "<img src=\"";
        AppendEscapedNative(out, source, uint32_t(strlen(source)), KXhtmlescapeattribute);
        out += "\" char=\"";
        KXHtmlWriteEntities(out, units.data(), uint32_t(units.size()), KXhtmlescapeattribute);
        out += "\">";
        return;
    }
    KXHtmlWriteEntities(out, units.data(), uint32_t(units.size()), KXhtmlescapetext);
}

// Inline tags cannot reach past the paragraph, so they close before "</p>"; this also resets the
// slots, and the next paragraph opens its own.
void HtmlWriter::ParagraphEnd(bool last)
{
    while (!stack.empty())
        CloseTopTag();
    // The last paragraph outside a list gets no line end after it, so a text of one plain
    // paragraph is just "<p>text</p>".
    out += last && listDepth == 0 ? "</p>" : "</p>\n";
    // No further paragraph will come to close the item and the lists, so the last one does it.
    if (last) {
        if (listDepth != 0)
            out += "</li>\n";
        CloseLists(0);
    }
}

}  // namespace

// Escapes what the reader could not take back as it stands. Ampersands are escaped in both modes,
// quotes only inside attributes, angle brackets only in text. Control characters and 127 to 159
// become numbers, so a line feed is "&#10;". From 160 on a unit takes its name if it has one and
// its number if not. A surrogate pair is written as two numbers: U+1F600 gives "&#55357;&#56832;",
// which AppendChar takes as single units.
void KXHtmlWriteEntities(std::string &out, const uint16_t *units, uint32_t count, uint8_t mode)
{
    for (uint32_t i = 0; i < count; i++) {
        uint16_t u = units[i];
        if (u <= 159) {
            if (u == '"' && mode == KXhtmlescapeattribute)
                out += "&quot;";
            else if (u == '&')
                out += "&amp;";
            else if (u == '<' && mode == KXhtmlescapetext)
                out += "&lt;";
            else if (u == '>' && mode == KXhtmlescapetext)
                out += "&gt;";
            else if (u < 32 || u > 126)
                AppendFormat(out, "&#%ld;", long(u));
            else
                out += char(u);
            continue;
        }
        const char *name = KXHtmlEntityName(u);
        if (name != nullptr) {
            out += '&';
            out += name;
            out += ';';
        } else {
            AppendFormat(out, "&#%ld;", long(u));
        }
    }
}

// Replaces what out held. A null ring gives an empty text and still counts as success. The field
// may be null too, as the writer tests for it.
bool KXHtmlTextFormat(KXField *field, KXParagraph *ring, uint32_t start, uint32_t end, bool effective,
                      std::string &out)
{
    out.clear();
    if (ring == nullptr)
        return true;
    // One writer for the whole range, because the lists it has open carry over between paragraphs.
    // It writes through a reference into out.
    HtmlWriter writer(field, effective, out);
    KXExportEachParagraph(ring, start, end, [&](KXParagraph *paragraph, uint16_t from, uint16_t to, bool, bool last) {
        writer.ParagraphStart(paragraph);
        KXExportEachPiece(paragraph, from, to, false, [&](KXTextRun *run, uint16_t a, uint16_t b) {
            writer.Piece(paragraph, run, a, b);
        });
        writer.ParagraphEnd(last);
    });
    return true;
}

// ---- the reader ----------------------------------------------------------------------------

namespace {

// The tags the reader knows, by what each is. Entries of the style stack
// up to kTagBlockLast are blocks; the tags it passes over are all kTagOther.
enum TagId : uint8_t {
    kTagNone, kTagP, kTagLi, kTagH1, kTagH2, kTagH3, kTagH4, kTagH5, kTagH6, kTagBlockquote, kTagDt, kTagDd, kTagBr,
    kTagHr, kTagOl, kTagUl, kTagPre, kTagBlockLast = kTagPre, kTagA, kTagImg, kTagFont, kTagB, kTagI, kTagU,
    kTagStrike, kTagCondensed, kTagExpanded, kTagBox, kTagThreedbox, kTagSub, kTagSup, kTagSpan, kTagMeta, kTagEm,
    kTagStrong, kTagOther,
};

// How the reader handles a tag.
enum TagKind : uint8_t {
    // Tag switches on the kind, so tags that differ just in their values, such as "b" and
    // "strike", share one handler and take the difference from their table entry.
    kKindIgnored, kKindParagraph, kKindItem, kKindBlock, kKindBreak, kKindList, kKindPre, kKindImage, kKindMeta,
    kKindLink, kKindFont, kKindStyle, kKindShift, kKindSpan,
};

// The part of the text style a style tag sets.
enum StylePart : uint8_t { kPartNone, kPartWeight, kPartWidth, kPartBits };

struct TagEntry {
    const char *name;
    TagId tag;
    TagKind kind;
    StylePart part;  // style tags: the part they set to value
    int32_t value;   // style tags: the weight, width or bits; headings: the
                     // style word; sub and sup: the shift without an attribute
    uint16_t size;   // headings: the text size
};

// A constant expression, because the table below is one and is checked while compiling.
constexpr uint16_t kHeadingStyle = KXTextStyleWithWeight(KXtextstyleplain, KXtextweightbold);
// ParseTag searches this table by name without regard to case. Names that lead to the same look,
// such as "b" and "strong", keep separate tag numbers, so "</strong>" does not close a "b". The
// ignored names at the end still count as known: a line end right after their start tag is
// dropped, while a name missing from the table leaves that state as it was.
constexpr TagEntry kTags[] = {
    {"p", kTagP, kKindParagraph, kPartNone, 0, 0},
    {"li", kTagLi, kKindItem, kPartNone, 0, 0},
    {"h1", kTagH1, kKindBlock, kPartNone, kHeadingStyle, 34},
    {"h2", kTagH2, kKindBlock, kPartNone, kHeadingStyle, 24},
    {"h3", kTagH3, kKindBlock, kPartNone, kHeadingStyle, 18},
    {"h4", kTagH4, kKindBlock, kPartNone, kHeadingStyle, 14},
    {"h5", kTagH5, kKindBlock, kPartNone, kHeadingStyle | KXtextstyleitalic, 12},
    {"h6", kTagH6, kKindBlock, kPartNone, kHeadingStyle, 10},
    {"blockquote", kTagBlockquote, kKindBlock, kPartNone, 0, 0},
    {"dt", kTagDt, kKindBlock, kPartNone, 0, 0},
    {"dd", kTagDd, kKindBlock, kPartNone, 0, 0},
    {"br", kTagBr, kKindBreak, kPartNone, 0, 0},
    {"hr", kTagHr, kKindBreak, kPartNone, 0, 0},
    {"ol", kTagOl, kKindList, kPartNone, 0, 0},
    {"ul", kTagUl, kKindList, kPartNone, 0, 0},
    {"pre", kTagPre, kKindPre, kPartNone, 0, 0},
    {"a", kTagA, kKindLink, kPartNone, 0, 0},
    {"img", kTagImg, kKindImage, kPartNone, 0, 0},
    {"font", kTagFont, kKindFont, kPartNone, 0, 0},
    {"b", kTagB, kKindStyle, kPartWeight, KXtextweightbold, 0},
    {"strong", kTagStrong, kKindStyle, kPartWeight, KXtextweightbold, 0},
    {"i", kTagI, kKindStyle, kPartBits, KXtextstyleitalic, 0},
    {"em", kTagEm, kKindStyle, kPartBits, KXtextstyleitalic, 0},
    {"u", kTagU, kKindStyle, kPartBits, KXtextstyleunderline, 0},
    {"strike", kTagStrike, kKindStyle, kPartBits, KXtextstylestrikeout, 0},
    {"condensed", kTagCondensed, kKindStyle, kPartWidth, KXtextwidthcondensed, 0},
    {"expanded", kTagExpanded, kKindStyle, kPartWidth, KXtextwidthexpanded, 0},
    {"box", kTagBox, kKindStyle, kPartBits, KXtextstylebox, 0},
    {"threedbox", kTagThreedbox, kKindStyle, kPartBits, KXtextstylethreedbox, 0},
    {"sub", kTagSub, kKindShift, kPartNone, 4, 0},
    {"sup", kTagSup, kKindShift, kPartNone, -4, 0},
    {"span", kTagSpan, kKindSpan, kPartNone, 0, 0},
    {"meta", kTagMeta, kKindMeta, kPartNone, 0, 0},
    {"title", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"head", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"html", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"body", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"address", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"big", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"caption", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"cite", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"code", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"def", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"small", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"var", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"table", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"td", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"th", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"tr", kTagOther, kKindIgnored, kPartNone, 0, 0},
    {"tt", kTagOther, kKindIgnored, kPartNone, 0, 0},
};

// Every tag the reader handles has one entry, so that an end tag meets the
// start tags of its own name.
constexpr bool EachTagOnce()
{
    // kTagBlockLast is a second name for kTagPre and takes no number of its own, so the numbers
    // from kTagP to just before kTagOther are exactly the handled tags.
    for (int id = kTagP; id < kTagOther; id++) {
        int entries = 0;
        for (const TagEntry &entry : kTags)
            entries += entry.tag == id ? 1 : 0;
        if (entries != 1)
            return false;
    }
    return true;
}
static_assert(EachTagOnce(), "each handled tag has one entry");

// The style a style tag makes of the style in force.
uint16_t ChangeStyle(uint16_t style, const TagEntry &entry)
{
    // Weight and width replace the value in force, while bits are added to it, so an "i" inside a
    // "u" gives text that is both.
    switch (entry.part) {
    case kPartWeight:
        return KXTextStyleWithWeight(style, uint16_t(entry.value));
    case kPartWidth:
        return KXTextStyleWithWidth(style, uint16_t(entry.value));
    case kPartBits:
        return uint16_t(style | entry.value);
    case kPartNone:
        break;
    }
    return style;
}

// The index into kAttributes and into the two arrays of ParsedTag. The names below must stay in
// this order.
enum Attribute : uint8_t {
    kAttrShift, kAttrFace, kAttrSize, kAttrColor, kAttrBgcolor, kAttrHref, kAttrName, kAttrMetadata, kAttrAlign,
    kAttrFirstindent, kAttrListindent, kAttrLeftindent, kAttrRightindent, kAttrSpaceabove, kAttrSpacebelow,
    kAttrTabstops, kAttrBorderwidth, kAttrBordercolor, kAttrPadding, kAttrHgrid, kAttrNohgrid, kAttrVgrid,
    kAttrNovgrid, kAttrWrap, kAttrNowrap, kAttrHidden, kAttrSrc, kAttrChar, kAttrType, kAttrValue, kAttrStart,
    kAttrCharset, kAttrContent, kAttrCount
};
const char *const kAttributes[kAttrCount] = {
    "shift",      "face",       "size",        "color",      "bgcolor",    "href",        "name",
    "metadata",   "align",      "firstindent", "listindent", "leftindent", "rightindent", "spaceabove",
    "spacebelow", "tabstops",   "borderwidth", "bordercolor", "padding",   "hgrid",       "nohgrid",
    "vgrid",      "novgrid",    "wrap",        "nowrap",     "hidden",     "src",         "char",
    "type",       "value",      "start",       "charset",    "content"};

// The length is compared first because data points into the input and has no NUL of its own at the
// end of the word. Letters match in either case.
bool SameWord(const char *data, uint32_t length, const char *word)
{
    if (strlen(word) != length)
        return false;
    for (uint32_t i = 0; i < length; i++)
        if (KXNativeCharToLower(data[i]) != KXNativeCharToLower(word[i]))
            return false;
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// A whole number of an attribute value, saturated into the range.
long ParseClamped(const std::string &text, long low, long high)
{
    // strtol stops at the first character that is no digit and gives 0 when there is no number, so
    // "12px" is 12 and "abc" is 0 before the range is applied. With the range 0 to 65535, "70000"
    // gives 65535.
    long value = strtol(text.c_str(), nullptr, 10);
    return value < low ? low : value > high ? high : value;
}

// A colour of an attribute value as 0xRRGGBB; false when it is none.
bool ParseRgb(const std::string &text, uint32_t *rgb)
{
    // The result is written only on success, so a caller's value survives a bad colour.
    KXColor color = {0, 0, 0, 0};
    if (text.empty() || !KXDisplay::ParseColor(KXStringRef(text.data(), uint32_t(text.size())), color, nullptr))
        return false;
    *rgb = KXColorRgb(color);
    return true;
}

// One tag as ParseTag found it. An attribute without a value, such as "hgrid", has its has entry
// set and an empty string.
struct ParsedTag {
    const TagEntry *entry = nullptr;  // none: a tag the reader does not know
    bool end = false;
    bool has[kAttrCount] = {};
    std::string values[kAttrCount];  // the last of each name
};

// The look of text being read; equal looks make one run.
using Look = KXImportLook;

// A start tag that is still open and the complete look of the text inside it. Since each entry
// holds the whole look and not just a change, popping entries is enough to restore the earlier
// one.
struct StyleEntry {
    uint8_t tag;
    Look style;
};

// An open list: the tag that closes it, the style its items get, and a start number still to be
// given out, 0 when there is none or it has been used.
struct ListLevel {
    uint8_t tag;
    uint8_t style;
    uint16_t start;
};

// Walks the input once. Read hands tags to their handlers and characters to AppendChar, which
// gathers those of one look in pending; Flush turns pending into a run of the last paragraph.
// Block tags mostly just note that a new paragraph is due, and the next text or paragraph tag
// creates it. A failed allocation sets failed, which ends the walk and makes the result null.
class HtmlReader {
public:
    HtmlReader(KXObject *parent, const char *data, uint32_t length) : parent(parent), data(data), length(length)
    {
        // The bottom entry is the plain look of text outside all tags. The loops that pop stop
        // above it, so Top has an entry to return at any time.
        styles.push_back(StyleEntry{kTagNone, Look()});
    }
    KXParagraph *Read();

private:
    const Look &Top() const { return styles.back().style; }
    void Text();
    void LineEnd();
    void Entity();
    bool DecodeEntity(uint32_t at, uint32_t *code, uint32_t *next) const;
    bool ParseTag(ParsedTag &tag);
    void Tag(ParsedTag &tag);
    void ParagraphTag(const ParsedTag &tag);
    void ItemTag(const ParsedTag &tag);
    void BlockTag(const ParsedTag &tag);
    void ListTag(const ParsedTag &tag);
    void PreTag(const ParsedTag &tag);
    void ImageTag(const ParsedTag &tag);
    void InlineTag(const ParsedTag &tag);
    // The look an inline start tag gives the text inside it.
    Look InlineLook(const ParsedTag &tag) const;
    // Pushes a style entry, or counts it past the depth kept.
    void PushStyle(uint8_t tag, const Look &style);
    // Pops what an end tag closes: a counted entry first.
    bool PopOverflow();
    void AppendChar(uint32_t code);
    void Flush();
    void Break();
    void PopToBlock();
    void StartParagraph(const KXParagraphAttributes *attributes);
    void LineBreak();
    KXParagraphAttributes *ParagraphAttributes(const ParsedTag &tag);

    KXObject *parent;
    const char *data;
    uint32_t length;
    uint32_t at = 0;
    bool failed = false;
    std::vector<KXStyledParagraph> paragraphs;
    std::vector<StyleEntry> styles;
    // How many start tags came after the style stack was full. They are the innermost ones, so end
    // tags use them up before touching the stack.
    size_t overflow = 0;
    // The look of the text in pending. It may differ from Top once a tag has been read, and
    // AppendChar compares the two to see whether a new run is due.
    Look current;
    // Characters not yet made into a run: native bytes, or UTF-16 units in the machine's byte
    // order when pendingUtf16 is set. The two kinds are not mixed.
    std::string pending;
    bool pendingUtf16 = false;
    // The next text must start a paragraph of its own. It is true at the beginning and after a
    // break.
    bool paragraphPending = true;
    bool preformatted = false;
    // The last thing read was a known start tag, so a line end that follows directly is layout of
    // the source and not a space.
    bool afterStartTag = false;
    // Bytes from 0x80 up are read as UTF-8 once a meta tag has named it; until then they are
    // native characters.
    bool utf8 = false;
    std::vector<ListLevel> lists;
    // Whether the last item tag was a start tag. Text inside a list counts only while this is set.
    bool itemOpen = false;
    uint16_t itemValue = 0;
    // Paragraphs started so far in the open item. The first one carries the label, later ones
    // continue it.
    uint32_t itemParagraphs = 0;
    KXImportRuns runs;
};

KXParagraph *HtmlReader::Read()
{
    // Each branch moves at forward by at least one character, so the loop ends.
    while (at < length && !failed) {
        char c = data[at];
        // A "<" or "&" before a space or at the very end of the input opens nothing and is read as
        // text, so "a < b" keeps its sign.
        bool opens = at + 1 < length && data[at + 1] != ' ';
        if (c == '<' && opens) {
            ParsedTag tag;
            if (ParseTag(tag))
                Tag(tag);
        } else if (c == '&' && opens) {
            Entity();
        } else if (c == '\r' || c == '\n') {
            LineEnd();
        } else {
            Text();
        }
    }
    // Text after the last tag is still pending at this point. An empty input, or one of tags
    // alone, still gives one empty paragraph below.
    Flush();
    PopToBlock();
    if (paragraphs.empty())
        StartParagraph(nullptr);
    return failed ? nullptr : KXStyledParagraphsBuild(paragraphs, parent);
}

// A stretch of text up to the next tag, entity or line end; a "<" or "&"
// that opens nothing is a character.
void HtmlReader::Text()
{
    afterStartTag = false;
    // The search begins one past the current character, which takes a lone "<" or "&" along as
    // text and makes sure the stretch is not empty.
    uint32_t end = at + 1;
    while (end < length && data[end] != '<' && data[end] != '&' && data[end] != '\r' && data[end] != '\n')
        end++;
    while (at < end) {
        uint8_t byte = uint8_t(data[at]);
        if (byte < 0x80 || !utf8) {
            AppendChar(KXNativeByteToUnicode(byte));
            at++;
            continue;
        }
        // A UTF-8 sequence; a byte that starts none stays a native character.
        uint32_t count = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 && byte <= 0xDF ? 2 : 0;
        // The test above gives 3 for every byte from 0xE0 that is not a four-byte start, so the
        // bytes 0xF5 to 0xFF, which start no sequence, are taken out here.
        if (byte > 0xF4)
            count = 0;
        // Keeps the payload bits of the first byte; each later byte adds six more. C3 A9 gives 3,
        // then 3 shifted by six plus 0x29, which is 0xE9.
        uint32_t code = count == 4 ? byte & 0x07 : count == 3 ? byte & 0x0F : byte & 0x1F;
        bool good = count != 0 && at + count <= end;
        for (uint32_t i = 1; good && i < count; i++) {
            uint8_t next = uint8_t(data[at + i]);
            good = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        // Refuses values written longer than they need, surrogates, and values past the last code
        // point. Two-byte sequences need no test, as the first byte starts at 0xC2.
        good = good && !(count == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) &&
               !(count == 4 && (code < 0x10000 || code > 0x10FFFF));
        // Only the first byte is taken as a native character; the ones after it are tried again
        // from the start, so one bad byte does not swallow good ones.
        if (!good) {
            AppendChar(KXNativeByteToUnicode(byte));
            at++;
            continue;
        }
        AppendChar(code);
        at += count;
    }
}

// In preformatted text one line end is taken at a time, with CR LF as one, so that blank lines
// survive. Elsewhere a run of line ends counts as a single one.
void HtmlReader::LineEnd()
{
    if (preformatted) {
        if (data[at] == '\r' && at + 1 < length && data[at + 1] == '\n')
            at++;
        at++;
    } else {
        while (at < length && (data[at] == '\r' || data[at] == '\n'))
            at++;
    }
    // A line end directly after a start tag, before an end tag or at the end of the input adds
    // nothing to the text.
    bool quiet = afterStartTag || at >= length || (data[at] == '<' && at + 1 < length && data[at + 1] == '/');
    afterStartTag = false;
    if (quiet)
        return;
    // Each line of preformatted text is its own paragraph. Inline looks end with the line, but the
    // "pre" entry is a block and stays.
    if (preformatted) {
        Flush();
        PopToBlock();
        StartParagraph(nullptr);
    } else if (!pending.empty()) {
        // Reached only with text pending. Between paragraphs nothing is, so line ends that
        // separate "</p>" from "<p>" leave no stray space.
        AppendChar(' ');
    }
}

// Decodes the entity whose ampersand is at from. On success code is the character and next the
// position after the semicolon; on failure both are left alone, and the caller treats the
// ampersand as text.
bool HtmlReader::DecodeEntity(uint32_t from, uint32_t *code, uint32_t *next) const
{
    // The closing semicolon lies within 16 characters of the ampersand.
    uint32_t limit = length - from > 17 ? from + 17 : length;
    uint32_t p = from + 1;
    uint32_t value = 0;
    if (p < limit && data[p] == '#') {
        p++;
        bool hex = p < limit && data[p] == 'x';
        if (hex)
            p++;
        uint32_t digits = 0;
        while (p < limit && (hex ? KXNativeCharIsHexDigit(data[p]) : KXNativeCharIsDigit(data[p]))) {
            char c = KXNativeCharToLower(data[p]);
            // The letter is already in lower case, so one subtraction serves both cases: "&#x4A;"
            // gives 4, then 4 * 16 + 10 = 74, the letter J.
            uint32_t digit = c <= '9' ? uint32_t(c - '0') : uint32_t(c - 'a' + 10);
            // Past the last code point the number is no character.
            value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + digit;
            digits++;
            p++;
        }
        // At least one digit and the closing semicolon are required.
        if (digits == 0 || p >= limit || data[p] != ';' || value > 0x10FFFF)
            return false;
        // As code points these numbers are control characters, so they are taken as native bytes
        // and turned into the characters those stand for.
        if (value >= 128 && value <= 159)
            value = KXNativeByteToUnicode(uint8_t(value));
    } else {
        uint32_t start = p;
        // The extra test keeps names to ASCII, since the native letter test may also accept
        // accented letters.
        while (p < limit && KXNativeCharIsAlnum(data[p]) && uint8_t(data[p]) < 0x80)
            p++;
        if (p == start || p >= limit || data[p] != ';' || !KXHtmlEntityLookup(data + start, p - start, &value))
            return false;
    }
    *code = value;
    *next = p + 1;
    return true;
}

void HtmlReader::Entity()
{
    afterStartTag = false;
    uint32_t code, next;
    if (DecodeEntity(at, &code, &next)) {
        AppendChar(code);
        at = next;
    } else {
        // Just the ampersand is consumed; what follows is read again as ordinary text.
        AppendChar('&');
        at++;
    }
}

// Reads the tag at "<"; false (having passed over it) when its name is
// unknown or the text ends inside it.
bool HtmlReader::ParseTag(ParsedTag &tag)
{
    uint32_t p = at + 1;
    if (p < length && data[p] == '/') {
        tag.end = true;
        p++;
    }
    // The name ends at a blank, at ">" or at "/>", so "br/>" is read as "br".
    uint32_t name = p;
    while (p < length && !IsBlank(data[p]) && data[p] != '>' && !(data[p] == '/' && p + 1 < length && data[p + 1] == '>'))
        p++;
    for (const TagEntry &entry : kTags)
        if (SameWord(data + name, p - name, entry.name))
            tag.entry = &entry;
    // The attributes of an unknown tag are still read through below, so that a ">" inside a quoted
    // value does not end the tag too early.
    bool known = tag.entry != nullptr;
    for (;;) {
        while (p < length && IsBlank(data[p]))
            p++;
        // The text ended inside the tag: the rest of the input is used up and nothing of the tag
        // takes effect.
        if (p >= length) {
            at = length;
            return false;
        }
        if (data[p] == '>' || (data[p] == '/' && p + 1 < length && data[p + 1] == '>')) {
            at = data[p] == '>' ? p + 1 : p + 2;
            return known;
        }
        uint32_t key = p;
        while (p < length && data[p] != '=' && data[p] != '>' && !IsBlank(data[p]) &&
               !(data[p] == '/' && p + 1 < length && data[p + 1] == '>'))
            p++;
        // The loop above can stop at once only on an "=" with no name before it. It is passed over
        // as a key of its own that matches no attribute.
        if (p == key)
            p++;  // a stray character
        uint32_t keyLength = p - key;
        std::string value;
        // The value has to follow its name directly. With blanks before the "=" the name counts as
        // having no value.
        if (p < length && data[p] == '=') {
            p++;
            uint32_t from, to;
            if (p < length && (data[p] == '"' || data[p] == '\'')) {
                char quote = data[p++];
                from = p;
                // Inside quotes everything up to the same quote belongs to the value, ">" and
                // blanks included. Without the closing quote the rest of the input is lost with
                // the tag.
                while (p < length && data[p] != quote)
                    p++;
                if (p >= length) {
                    at = length;
                    return false;
                }
                to = p++;
            } else {
                from = p;
                // An unquoted value runs to a blank or ">", and a "/" is part of it, so that paths
                // need no quotes.
                while (p < length && !IsBlank(data[p]) && data[p] != '>')
                    p++;
                to = p;
            }
            // Entities in values become native bytes ("?" without one).
            for (uint32_t i = from; i < to;) {
                uint32_t code, next;
                // The entity must end within the value, as DecodeEntity itself looks only at the
                // end of the input.
                if (data[i] == '&' && DecodeEntity(i, &code, &next) && next <= to) {
                    uint8_t byte = '?';
                    // Values are kept as native bytes, one to a character, so a character with no
                    // such byte cannot be held and becomes a question mark.
                    if (code > 0xFFFF || !KXUnicodeToNativeByte(uint16_t(code), &byte))
                        byte = '?';
                    value += char(byte);
                    i = next;
                } else {
                    value += data[i++];
                }
            }
            // Values become names and texts that end at their first NUL.
            size_t nul = value.find('\0');
            if (nul != std::string::npos)
                value.resize(nul);
        }
        // An attribute given twice keeps the later value. Unknown names match nothing and are
        // dropped.
        for (uint8_t a = 0; a < kAttrCount; a++) {
            if (SameWord(data + key, keyLength, kAttributes[a])) {
                tag.has[a] = true;
                tag.values[a] = value;
            }
        }
    }
}

// Adds one code point in the look of Top, choosing the storage: a native byte where there is one,
// otherwise UTF-16. Runs come about here, since a change of look or storage flushes what was
// gathered before.
void HtmlReader::AppendChar(uint32_t code)
{
    // Text between a list's start tag and its first item, or between items, belongs to nothing and
    // is dropped.
    if (!lists.empty() && !itemOpen)
        return;
    std::string bytes;
    bool utf16 = false;
    uint8_t byte;
    // A combining accent after a letter that together make a native letter
    // becomes that letter.
    if (code >= 0x300 && code <= 0x327 && !pending.empty() && !pendingUtf16 && current == Top() &&
        uint8_t(pending.back()) >= 65 && uint8_t(pending.back()) <= 122 &&
        KXUnicodeComposeNative(uint8_t(pending.back()), code, &byte)) {
        // Replaces the letter in place, so the accent adds no character. The look must be the
        // same, since otherwise the accent would take on the letter's.
        pending.back() = char(byte);
        return;
    }
    if (code <= 0xFFFF && KXUnicodeToNativeByte(uint16_t(code), &byte)) {
        bytes += char(byte);
    } else if (code <= 0xFFFF) {
        uint16_t unit = uint16_t(code);
        bytes.append(reinterpret_cast<const char *>(&unit), 2);
        utf16 = true;
    } else {
        // The pair for a code point above 0xFFFF. For U+1F600, 0xF600 remains after the
        // subtraction; its upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
        uint16_t units[2] = {uint16_t(0xD800 + ((code - 0x10000) >> 10)), uint16_t(0xDC00 + ((code - 0x10000) & 0x3FF))};
        bytes.append(reinterpret_cast<const char *>(units), 4);
        utf16 = true;
    }
    // An image must be alone in its run, so text is flushed both before and after it, even between
    // two images of equal look.
    if (!pending.empty() && (pendingUtf16 != utf16 || current != Top() || (current.has & Look::hasImage) ||
                             (Top().has & Look::hasImage)))
        Flush();
    // Tags may have changed the look since the last flush, so it is taken afresh with the first
    // character.
    if (pending.empty())
        current = Top();
    pendingUtf16 = utf16;
    pending += bytes;
}

// Turns the pending text into a run at the end of the last paragraph. Text that comes with no
// paragraph open starts a plain one first. After a failure the text is just discarded.
void HtmlReader::Flush()
{
    if (!pending.empty()) {
        if (paragraphPending || paragraphs.empty())
            StartParagraph(nullptr);
        if (!failed && !runs.Append(paragraphs.back(), current, pending, pendingUtf16))
            failed = true;
        pending.clear();
    }
    current = Top();
}

// Ends the inline looks down to the nearest block. The counted tags lie above everything on the
// stack, so they go as well.
void HtmlReader::PopToBlock()
{
    overflow = 0;
    while (styles.size() > 1 && styles.back().tag > kTagBlockLast)
        styles.pop_back();
}

// Ends the open paragraph without starting the next, so "</p><p>" leaves no empty paragraph
// between. When no paragraph is open and no text is waiting it does nothing, and inline tags read
// before a paragraph tag then still hold inside it: in "<b><p>x" the x is bold, while in
// "<b>a<p>x" it is not.
void HtmlReader::Break()
{
    if ((!paragraphPending && !paragraphs.empty()) || !pending.empty()) {
        Flush();
        PopToBlock();
        paragraphPending = true;
    }
}

// Adds a paragraph at once and gives it its place in the open lists. The attributes are copied and
// stay the caller's; null means none.
void HtmlReader::StartParagraph(const KXParagraphAttributes *attributes)
{
    KXStyledParagraph read;
    read.holder.reset(new (std::nothrow) KXParagraph);
    if (read.holder == nullptr) {
        failed = true;
        return;
    }
    if (attributes != nullptr)
        read.holder->attributes = KXParagraphAttributesCopy(attributes);
    if (!lists.empty()) {
        KXParagraphAttributes *a = read.holder->attributes;
        if (a == nullptr)
            a = read.holder->attributes = KXParagraphAttributesCreate();
        if (a == nullptr) {
            failed = true;
            return;
        }
        // The first paragraph of an item gets the list's style, and later ones in the same item
        // the unlabelled style that the writer reads as a continuation.
        uint32_t style = itemOpen && itemParagraphs > 0 ? kListSkip : lists.back().style;
        // The list place overrides whatever the attributes said. Depth is stored from 0, so a
        // paragraph in two open lists gets depth 1.
        a->flags = (a->flags & ~(KXparattrstylemask | KXparattrdepthmask)) | KXparattrlist |
                   style << KXparattrstyleshift | uint32_t(lists.size() - 1) << KXparattrdepthshift;
        uint16_t index = 0;
        // An item's own value goes first, then the list's start number, which is used once and
        // cleared. With start 5, the first item is given 5 and the following ones no number. 0
        // stands for no number in both places.
        if (itemOpen && itemParagraphs == 0 && itemValue != 0) {
            index = itemValue;
        } else if (lists.back().start != 0 && style != kListSkip) {
            index = lists.back().start;
            lists.back().start = 0;
        }
        if (index != 0) {
            a->flags |= KXparattrlistindex;
            a->listIndex = index;
        }
        if (itemOpen)
            itemParagraphs++;
    }
    paragraphs.push_back(std::move(read));
    paragraphPending = false;
}

// A line break: a new paragraph at once, like the one before it but never
// a new list item.
void HtmlReader::LineBreak()
{
    // Text before the break belongs to the paragraph before it. Unlike Break, this keeps the
    // inline tags open, so bold text stays bold on the next line.
    Flush();
    // A break before any text still has a line before it, so an empty paragraph is made for that
    // line.
    if (paragraphs.empty())
        StartParagraph(nullptr);
    // The attributes hang from a paragraph on the heap, so this pointer stays good when the vector
    // grows in the next call.
    const KXParagraphAttributes *previous = paragraphs.back().holder->attributes;
    StartParagraph(nullptr);
    // With nothing to copy, the new paragraph keeps what StartParagraph gave it.
    if (failed || previous == nullptr)
        return;
    KXParagraph *holder = paragraphs.back().holder.get();
    // Inside a list the new paragraph keeps the list place it was given;
    // it continues the item when the paragraph before it is in a list.
    const uint32_t listMask = KXparattrlist | KXparattrstylemask | KXparattrdepthmask | KXparattrlistindex;
    uint32_t listBits = 0;
    uint16_t listIndex = 0;
    if (holder->attributes != nullptr) {
        listBits = holder->attributes->flags & listMask;
        listIndex = holder->attributes->listIndex;
    }
    // Decided by the paragraph before, not the new one. A break just after a list was closed thus
    // still continues the last item instead of making a new one.
    bool continues = (previous->flags & KXparattrlist) != 0;
    KXParagraphAttributesFree(holder->attributes);
    holder->attributes = KXParagraphAttributesCopy(previous);
    if (holder->attributes == nullptr) {
        failed = true;
        return;
    }
    KXParagraphAttributes *a = holder->attributes;
    // The copy brought along the earlier paragraph's list place; the one saved above replaces it.
    if (listBits != 0) {
        a->flags = (a->flags & ~listMask) | listBits;
        a->listIndex = listIndex;
    }
    // Turns the copy into a continuation: no label and no number, whatever the paragraph before
    // had.
    if (continues && (a->flags & KXparattrlist)) {
        a->flags = (a->flags & ~(KXparattrstylemask | KXparattrlistindex)) | kListSkip << KXparattrstyleshift;
        a->listIndex = 0;
    } else if (listBits == 0) {
        a->flags &= ~KXparattrlistindex;
        a->listIndex = 0;
    }
    // Attributes that set nothing are dropped, so the paragraph is the same as one that had none.
    if ((a->flags & KXparattrsetmask) == 0) {
        KXParagraphAttributesFree(a);
        holder->attributes = nullptr;
    }
}

// Builds the attributes of a "p" tag. The caller must free the result; null means that memory ran
// out. A flag is set only for an attribute that is present and, for colours, alignment, metadata
// and tab stops, also usable.
KXParagraphAttributes *HtmlReader::ParagraphAttributes(const ParsedTag &tag)
{
    KXParagraphAttributes *a = KXParagraphAttributesCreate();
    if (a == nullptr)
        return nullptr;
    uint32_t rgb;
    if (tag.has[kAttrBgcolor] && ParseRgb(tag.values[kAttrBgcolor], &rgb)) {
        a->flags |= KXparattrbackcolor;
        // The top byte is set to 0xFF here and masked off again by the writer.
        a->backgroundColor = 0xFF000000u | rgb;
    }
    if (tag.has[kAttrBordercolor] && ParseRgb(tag.values[kAttrBordercolor], &rgb)) {
        a->flags |= KXparattrbordercolor;
        a->borderColor = 0xFF000000u | rgb;
    }
    if (tag.has[kAttrMetadata] && !tag.values[kAttrMetadata].empty()) {
        const std::string &text = tag.values[kAttrMetadata];
        if (KXNameCreateWithStringRef(KXStringRef(text.data(), uint32_t(text.size())), &a->metadata))
            a->flags |= KXparattrmetadata;
    }
    static const char *const aligns[4] = {"left", "center", "right", "justify"};
    // The loop counter is the alignment number, so "center" stores 1. A word that is not in the
    // table leaves the alignment unset.
    for (uint32_t i = 0; i < 4 && tag.has[kAttrAlign]; i++) {
        const std::string &text = tag.values[kAttrAlign];
        if (SameWord(text.data(), uint32_t(text.size()), aligns[i]))
            a->flags = (a->flags & ~KXparattralignmask) | KXparattrtextalign | i << KXparattralignshift;
    }
    // One member serves both indents, so the list indent wins when a tag has both, as it does in
    // the writer.
    if (tag.has[kAttrListindent]) {
        a->flags |= KXparattrlistindent;
        a->indent = int16_t(ParseClamped(tag.values[kAttrListindent], INT16_MIN, INT16_MAX));
    } else if (tag.has[kAttrFirstindent]) {
        a->flags |= KXparattrfirstindent;
        a->indent = int16_t(ParseClamped(tag.values[kAttrFirstindent], INT16_MIN, INT16_MAX));
    }
    // Indents may be negative, while the space above and below stops at 0. The values are limited
    // to the 16 bits of their members before the cast, which would otherwise wrap.
    struct { uint8_t attribute; uint32_t bit; int16_t *slot; long low; } numbers[] = {
        {kAttrLeftindent, KXparattrleftindent, &a->leftIndent, INT16_MIN},
        {kAttrRightindent, KXparattrrightindent, &a->rightIndent, INT16_MIN},
        {kAttrSpaceabove, KXparattrspaceabove, &a->spaceAbove, 0},
        {kAttrSpacebelow, KXparattrspacebelow, &a->spaceBelow, 0}};
    for (const auto &n : numbers) {
        if (tag.has[n.attribute]) {
            a->flags |= n.bit;
            *n.slot = int16_t(ParseClamped(tag.values[n.attribute], n.low, INT16_MAX));
        }
    }
    if (tag.has[kAttrBorderwidth]) {
        a->flags |= KXparattrborderwidth;
        a->borderWidth = uint8_t(ParseClamped(tag.values[kAttrBorderwidth], 0, 255));
    }
    if (tag.has[kAttrPadding]) {
        a->flags |= KXparattrpadding;
        a->padding = uint8_t(ParseClamped(tag.values[kAttrPadding], 0, 255));
    }
    if (tag.has[kAttrTabstops]) {
        const std::string &text = tag.values[kAttrTabstops];
        uint16_t *stops = nullptr;
        uint16_t count = 0;
        // Raised around the parse so that a bad list in the text is not reported as an error. The
        // result is held in a variable so that the count comes down again on both outcomes.
        KXerrorsuppression++;
        bool parsed = KXFieldParseTabStops(KXfieldpropertytabstops, KXStringRef(text.data(), uint32_t(text.size())),
                                           &stops, &count);
        KXerrorsuppression--;
        // On success the attributes take over the array; otherwise, also for an empty list, it is
        // released here.
        if (parsed && count != 0) {
            a->flags |= KXparattrtabstops;
            a->tabs = stops;
            a->tabCount = count;
        } else {
            KXMemoryDeleteArray(stops);
        }
    }
    struct { uint8_t on, off; uint32_t bit; uint8_t switchBit; } words[] = {
        {kAttrHgrid, kAttrNohgrid, KXparattrhgrid, KXparswitchhgrid},
        {kAttrVgrid, kAttrNovgrid, KXparattrvgrid, KXparswitchvgrid},
        {kAttrNowrap, kAttrWrap, KXparattrdontwrap, KXparswitchdontwrap}};
    for (const auto &w : words) {
        // Either word marks the setting as made by the paragraph. When both are present the on
        // word wins.
        if (tag.has[w.on] || tag.has[w.off]) {
            a->flags |= w.bit;
            a->switches = uint8_t(tag.has[w.on] ? a->switches | w.switchBit : a->switches & ~w.switchBit);
        }
    }
    if (tag.has[kAttrHidden]) {
        a->flags |= KXparattrhidden;
        a->switches |= KXparswitchhidden;
    }
    return a;
}

// A font size attribute: a number, or with a sign one relative to the
// middle of the seven sizes; false for none.
bool FontSize(const std::string &text, uint16_t *size)
{
    static const long sizes[7] = {8, 10, 12, 14, 17, 20, 25};
    // The limits keep the additions below well inside the range of a long.
    long n = ParseClamped(text, -100000, 100000);
    // A sign picks from the table around its middle entry: "+0" is 14, "+1" is 17 and "-3" is 8.
    // Without a sign the number is the size itself, so "18" is 18.
    bool relative = !text.empty() && (text[0] == '+' || text[0] == '-');
    long value = !relative ? n : n >= -3 && n <= 3 ? sizes[n + 3] : n == -4 ? 14 : n + 4;
    // Also refuses text that holds no number, which reads as 0; the size in force then stays.
    if (value <= 0)
        return false;
    *size = uint16_t(value > 65535 ? 65535 : value);
    return true;
}

// Starts from the look in force and changes just what the tag gives, so nested tags add up.
// Attributes that are absent or unusable leave the outer value.
Look HtmlReader::InlineLook(const ParsedTag &tag) const
{
    Look style = Top();
    const TagEntry &entry = *tag.entry;
    uint32_t rgb;
    switch (entry.kind) {
    case kKindLink: {
        bool href = tag.has[kAttrHref];
        bool named = tag.has[kAttrName];
        // The counterpart of the writer's three forms: "href" gives the text and the link style,
        // "name" alone the text without the style, and a bare "a" the style without a text. When
        // both are given, "href" is used.
        if (href || named) {
            style.has |= Look::hasLink;
            style.link = href ? tag.values[kAttrHref] : tag.values[kAttrName];
        }
        if (href || !named)
            style.Style() |= KXtextstylelink;
        break;
    }
    case kKindFont:
        if (tag.has[kAttrFace] && !tag.values[kAttrFace].empty()) {
            style.has |= Look::hasFont;
            style.font = tag.values[kAttrFace];
        }
        if (tag.has[kAttrSize] && FontSize(tag.values[kAttrSize], &style.size))
            style.has |= Look::hasSize;
        if (tag.has[kAttrColor] && ParseRgb(tag.values[kAttrColor], &rgb)) {
            style.has |= Look::hasColor;
            style.color = rgb;
        }
        if (tag.has[kAttrBgcolor] && ParseRgb(tag.values[kAttrBgcolor], &rgb)) {
            style.has |= Look::hasBack;
            style.back = rgb;
        }
        break;
    case kKindStyle:
        style.Style() = ChangeStyle(style.Style(), entry);
        break;
    case kKindShift:
        style.has |= Look::hasShift;
        // Without the attribute the amount comes from the table: 4 for "sub" and -4 for "sup".
        style.shift = int16_t(tag.has[kAttrShift] ? ParseClamped(tag.values[kAttrShift], INT16_MIN, INT16_MAX)
                                                  : entry.value);
        break;
    case kKindSpan:
        if (tag.has[kAttrMetadata] && !tag.values[kAttrMetadata].empty()) {
            style.has |= Look::hasMetadata;
            style.metadata = tag.values[kAttrMetadata];
        }
        break;
    default:
        break;
    }
    return style;
}

bool HtmlReader::PopOverflow()
{
    if (overflow == 0)
        return false;
    overflow--;
    return true;
}

void HtmlReader::PushStyle(uint8_t tag, const Look &style)
{
    // The bottom entry counts too, so 1023 tags are kept. Text inside deeper ones has the look of
    // the last one kept, and the next end tags only lower the count.
    if (styles.size() >= kMaxStyleDepth) {
        overflow++;
        return;
    }
    styles.push_back(StyleEntry{tag, style});
}

// Needs a tag for which ParseTag returned true, as the entry is used without a test.
void HtmlReader::Tag(ParsedTag &tag)
{
    afterStartTag = !tag.end;
    switch (tag.entry->kind) {
    case kKindParagraph:
        ParagraphTag(tag);
        break;
    case kKindItem:
        ItemTag(tag);
        break;
    case kKindBlock:
        BlockTag(tag);
        break;
    case kKindBreak:
        // The end form of a break tag does nothing, so a pair of them makes one break.
        if (!tag.end)
            LineBreak();
        break;
    case kKindList:
        ListTag(tag);
        break;
    case kKindPre:
        PreTag(tag);
        break;
    case kKindImage:
        if (!tag.end)
            ImageTag(tag);
        break;
    case kKindMeta:
        // Takes effect from the next byte on; text already read is not decoded again.
        if (!tag.end)
            utf8 = (tag.has[kAttrCharset] && tag.values[kAttrCharset].find("utf-8") != std::string::npos) ||
                   (tag.has[kAttrContent] && tag.values[kAttrContent].find("utf-8") != std::string::npos);
        break;
    case kKindLink:
    case kKindFont:
    case kKindStyle:
    case kKindShift:
    case kKindSpan:
        InlineTag(tag);
        break;
    case kKindIgnored:
        break;
    }
}

void HtmlReader::ParagraphTag(const ParsedTag &tag)
{
    // Start and end tags both end the open paragraph, so a missing "</p>" does no harm.
    Break();
    // Between the items of a list a paragraph has no place, and its text is dropped by AppendChar
    // as well.
    if (tag.end || (!lists.empty() && !itemOpen))
        return;
    KXParagraphAttributes *a = ParagraphAttributes(tag);
    if (a == nullptr) {
        failed = true;
        return;
    }
    // StartParagraph makes its own copy, so these are freed in either case. A tag without usable
    // attributes gives a paragraph with none.
    StartParagraph((a->flags & KXparattrsetmask) != 0 ? a : nullptr);
    KXParagraphAttributesFree(a);
}

// Starts no paragraph itself: the first text or "p" tag inside does, and StartParagraph then takes
// the label and the value from the members set here. An item with neither leaves no paragraph.
void HtmlReader::ItemTag(const ParsedTag &tag)
{
    Break();
    itemOpen = !tag.end;
    itemValue = tag.end || !tag.has[kAttrValue] ? 0 : uint16_t(ParseClamped(tag.values[kAttrValue], 0, 65535));
    itemParagraphs = 0;
}

// Headings, quotations and definition terms and data: a paragraph of its
// own, headings in their size and style.
void HtmlReader::BlockTag(const ParsedTag &tag)
{
    const TagEntry &entry = *tag.entry;
    Break();
    if (tag.end) {
        if (PopOverflow())
            return;
        // Closes the innermost open tag of this name and whatever was opened inside it. If there
        // is none, the end tag has no effect on the look.
        for (size_t i = styles.size(); i-- > 1;) {
            if (styles[i].tag == entry.tag) {
                styles.resize(i);
                break;
            }
        }
        return;
    }
    StartParagraph(nullptr);
    Look style = Top();
    // Only headings have a size in the table. They replace the style in force rather than adding
    // to it, while the other blocks keep the look around them.
    if (entry.size != 0) {
        style.has |= Look::hasSize | Look::hasStyle;
        style.size = entry.size;
        style.style = uint16_t(entry.value);
    }
    PushStyle(entry.tag, style);
}

void HtmlReader::ListTag(const ParsedTag &tag)
{
    TagId which = tag.entry->tag;
    Break();
    if (tag.end) {
        // Closes the innermost list of this kind together with lists still open inside it, so a
        // forgotten inner end tag does not leave the reader in a list.
        for (size_t i = lists.size(); i-- > 0;) {
            if (lists[i].tag == which) {
                lists.resize(i);
                break;
            }
        }
        // Outside every list no paragraph continues an item: a list
        // opened later starts with a labelled paragraph.
        if (lists.empty())
            itemParagraphs = 0;
        return;
    }
    if (lists.size() >= kMaxListDepth)
        return;
    // Without a usable type, "ol" counts in decimal and "ul" has style 1, the disc.
    ListLevel level = {which, uint8_t(which == kTagOl ? kListDecimal : 1), 0};
    if (tag.has[kAttrType]) {
        // The letter and numeral types differ only in case.
        const std::string &type = tag.values[kAttrType];
        bool found = false;
        // An exact match is tried first, since folding case would take "A" for "a". The style
        // comes from the type alone, so a "ul" of type "1" is numbered but is still closed by
        // "</ul>".
        for (uint8_t style = 1; style <= 8 && !found; style++)
            if ((found = type == kListTypes[style]))
                level.style = style;
        // Only the three bullet words may be written in either case.
        for (uint8_t style = 1; style <= 3 && !found; style++)
            if ((found = SameWord(type.data(), uint32_t(type.size()), kListTypes[style])))
                level.style = style;
    }
    if (tag.has[kAttrStart])
        level.start = uint16_t(ParseClamped(tag.values[kAttrStart], 0, 65535));
    lists.push_back(level);
}

void HtmlReader::PreTag(const ParsedTag &tag)
{
    if (!tag.end) {
        preformatted = true;
        // The look does not change, but the entry is a block, so an inline end tag inside cannot
        // close what was opened before it.
        PushStyle(kTagPre, Top());
        return;
    }
    preformatted = false;
    if (PopOverflow())
        return;
    // Inline tags left open inside go first, which brings the "pre" entry to the top if nothing
    // else of a block is open in it.
    PopToBlock();
    if (styles.size() > 1 && styles.back().tag == kTagPre)
        styles.pop_back();
}

// An image stands in the text as one character of its own run.
void HtmlReader::ImageTag(const ParsedTag &tag)
{
    Look style = Top();
    style.has |= Look::hasImage;
    style.image = tag.values[kAttrSrc];
    // Pushed for a single character and popped right after it. It goes past the depth limit of
    // PushStyle, since a counted entry would lose the image.
    styles.push_back(StyleEntry{kTagImg, style});
    const std::string &character = tag.values[kAttrChar];
    // Without a "char" value a space stands for the image. The value is held in native bytes, so
    // its first one is turned back into a code point.
    AppendChar(KXNativeByteToUnicode(character.empty() ? uint8_t(' ') : uint8_t(character[0])));
    styles.pop_back();
}

// An inline start tag pushes the look it gives; its end tag pops the
// inline entries down to its own, never past a block.
void HtmlReader::InlineTag(const ParsedTag &tag)
{
    TagId which = tag.entry->tag;
    if (!tag.end) {
        PushStyle(which, InlineLook(tag));
        return;
    }
    if (PopOverflow())
        return;
    // In "<b><i>x</b>y" the end of b takes i with it, so y is plain. An end tag with no start
    // inside the current block is ignored.
    for (size_t i = styles.size(); i-- > 1 && styles[i].tag > kTagBlockLast;) {
        if (styles[i].tag == which) {
            styles.resize(i);
            break;
        }
    }
}

}  // namespace

// The data needs no NUL at its end, as the reader goes by length. The result is null when the
// reader ran out of memory; an empty text gives one empty paragraph.
KXParagraph *KXHtmlTextParse(KXObject *parent, const char *data, uint32_t length)
{
    HtmlReader reader(parent, data, length);
    return reader.Read();
}

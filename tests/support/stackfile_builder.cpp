/*
 * Turns plain structs into the bytes of a stack file. Bytes appends numbers high byte first and
 * returns itself, so a chain of calls reads in file order. An object record is a kind byte, then
 * CommonRecord, then the fields of that kind; StackFile puts finished records between a header and
 * a closing zero byte. A field that is left out leaves no gap, so flags that announce optional
 * fields must be final before CommonRecord writes them. The override members replace a written
 * count or size but not the data behind it.
 */
#include "tests/support/stackfile_builder.h"

#include <cstring>

namespace kxtest {

Bytes &Bytes::U8(uint32_t v)
{
    data.push_back(uint8_t(v));
    return *this;
}

Bytes &Bytes::U16(uint32_t v)
{
    data.push_back(uint8_t(v >> 8));
    data.push_back(uint8_t(v));
    return *this;
}

// Goes out as two U16 halves, high half first: 0x01020304 becomes 01 02 03 04.
Bytes &Bytes::U32(uint32_t v)
{
    U16(v >> 16);
    return U16(v & 0xFFFF);
}

Bytes &Bytes::Raw(const std::string &s)
{
    data.insert(data.end(), s.begin(), s.end());
    return *this;
}

Bytes &Bytes::Raw(const std::vector<uint8_t> &b)
{
    data.insert(data.end(), b.begin(), b.end());
    return *this;
}

// The count includes the closing zero byte, while an empty string is a bare zero count: "ab" gives
// 00 03 61 62 00 and "" gives 00 00. The text may have at most 65534 bytes, or the count no longer
// fits its 16 bits.
Bytes &Bytes::Str16(const std::string &s)
{
    if (s.empty())
        return U16(0);
    U16(uint32_t(s.size() + 1));
    Raw(s);
    return U8(0);
}

// The form of Str16 with a 32-bit count: "ab" gives 00 00 00 03 61 62 00, and an empty string four
// zero bytes.
Bytes &Bytes::Str32(const std::string &s)
{
    if (s.empty())
        return U32(0);
    U32(uint32_t(s.size() + 1));
    Raw(s);
    return U8(0);
}

// Packs the length into the upper 24 bits and the tag into the low 8, so the tag must stay below
// 256: Tag(0x08, 1) gives 00 00 01 08.
Bytes &Bytes::Tag(uint32_t tag, uint32_t length)
{
    return U32(length << 8 | tag);
}

std::vector<uint8_t> Header(uint32_t format, uint8_t charset)
{
    Bytes b;
    // The format only picks one of three openings: 3000, for example, gets the 2700 one, and
    // anything below 2700 the shell script text.
    if (format >= 5500) {
        b.Raw(std::string("SABR5500"));
    } else if (format >= 2700) {
        b.Raw(std::string("SABR2700"));
    } else {
        std::string prologue = "#!/bin/sh\n# Tarnwick 2.4 stack\n# The following is not ASCII text,\n"
                               "# so now would be a good time to q out of more\f\nexec kx $0 \"$@\"\n";
        // Zero bytes pad the script text to exactly 255 bytes, so with the four bytes below this
        // header has 259 bytes; the two short ones have 12.
        prologue.resize(255, '\0');
        b.Raw(prologue);
    }
    b.U8(charset).U8(2).U16(0);
    return b.data;
}

// Masks the mixed id and flags, then folds the four bytes of the result into one by exclusive or.
// With flags 0, id 2 gives 2; id 0x100 passes the mask as 0x100 and folds to 1.
uint8_t CheckByte(uint32_t id, uint32_t flagword)
{
    uint32_t v = (id ^ flagword) & 0x2D5A4B96u;
    return uint8_t(v ^ (v >> 8) ^ (v >> 16) ^ (v >> 24));
}

std::vector<uint8_t> CommonRecord(const Record &r, uint32_t format)
{
    Bytes b;
    // The font and script bits follow from the record's contents, but are only added here: a 0x10
    // already in r.flags stays even when the script is empty, so callers that move the script
    // elsewhere clear it themselves.
    uint32_t flagword = r.flags | (r.fontIndexPresent ? 0x08 : 0) | (!r.script.empty() ? 0x10 : 0);
    b.U32(r.id).Str16(r.name).U32(flagword);
    if (r.fontIndexPresent)
        b.U16(r.fontIndex).U16(r.textHeight);
    if (!r.script.empty())
        b.Str16(r.script);
    // A negative override means the real count. Any other value is written as it stands, while the
    // loop below still writes just the colours in the list.
    b.U16(r.colorMask).U16(r.colourCountOverride >= 0 ? uint32_t(r.colourCountOverride) : r.colours.size());
    for (const Colour &c : r.colours)
        b.U16(c.red).U16(c.green).U16(c.blue).Str16(c.name);
    uint32_t patterncount = r.patternCountOverride >= 0 ? uint32_t(r.patternCountOverride) : r.patterns.size();
    // The pattern count shares its word with the feature bits tested below. A count of 16 would
    // itself set 0x0010 and bring in the extension block, so counts belong below 16.
    uint16_t word = uint16_t(patterncount | r.patternFeatures);
    b.U16(word);
    for (uint32_t id : r.patterns)
        b.U32(id);
    // Left and top are signed and go out in two's complement: -1 becomes FF FF.
    b.U16(uint16_t(r.left)).U16(uint16_t(r.top)).U16(r.width).U16(r.height);
    if (word & 0x4000)
        b.U8(r.borderWidth);
    if (word & 0x2000)
        b.U8(uint8_t(r.shadowOffset));
    if (word & 0x1000)
        b.Str16(r.toolTip);
    if (word & 0x0800)
        b.U16(r.altId);
    if (word & 0x0400)
        b.U8(r.ink);
    // The extension block wins over the long script: with both bits set, as in 0x0110, only the
    // extension is written and longScript is ignored.
    if (word & 0x0010) {
        // The length covers the script, its zero byte, the body and the terminator: an empty
        // script with a 4-byte body gives 0 + 1 + 4 + 1 = 6.
        uint32_t length = uint32_t(r.extensionScript.size() + 1 + r.extensionBody.size() + 1);
        b.U32(r.extensionLengthOverride >= 0 ? uint32_t(r.extensionLengthOverride) : length);
        b.Raw(r.extensionScript).U8(0).Raw(r.extensionBody).U8(r.terminator);
    } else if (word & 0x0100) {
        b.Str32(r.longScript);
    }
    if (format >= 2700) {
        if (word & 0x0020)
            b.U8(r.blendLevel);
        // Computed from flagword, not r.flags, so that it matches the flags actually written
        // above, with the font and script bits included.
        b.U8(CheckByte(r.id, flagword));
    }
    return b.data;
}

// A 16-bit count, then size, style and name for each font; an empty list is just the two zero
// bytes of the count.
std::vector<uint8_t> FontTable(const std::vector<FontEntry> &entries)
{
    Bytes b;
    b.U16(uint32_t(entries.size()));
    for (const FontEntry &e : entries)
        b.U16(e.size).U16(e.style).Str16(e.name);
    return b.data;
}

std::vector<uint8_t> StackRecord(const Record &r, const StackBody &body, uint32_t format)
{
    Record stack = r;
    if (format >= 2700) {
        // The stack's own extension record is empty: a header with flags 0
        // and length 0. The record's extension body, when given, is the
        // base record that follows it.
        stack.patternFeatures |= 0x0110;
        // From format 2700 the script travels in the extension block. It is cleared in the copy so
        // that CommonRecord neither writes it a second time nor sets 0x10 for it.
        stack.extensionScript = r.script;
        stack.script.clear();
        stack.extensionBody = {0, 0, 0, 0};
        stack.extensionBody.insert(stack.extensionBody.end(), r.extensionBody.begin(), r.extensionBody.end());
    }
    Bytes b;
    b.U8(3).Raw(CommonRecord(stack, format)).U32(0);
    b.U32(body.icon);
    // The tests from here on read the caller's r.flags, the same bits that CommonRecord wrote, and
    // decide which fields follow; the body's values alone bring in nothing.
    if (r.flags & 0x2000000)
        b.Str16(body.title);
    if (r.flags & 0x200000) {
        b.U16(body.decorations);
        // The shape id follows only when 0x20 is set and 0x8000 is clear: decorations 0x0020 bring
        // it in, 0x8020 do not.
        if ((body.decorations & 0x8000) == 0 && (body.decorations & 0x20) != 0)
            b.U32(body.windowShape);
    }
    if (r.flags & 0x1000000)
        b.U16(body.minWidth).U16(body.minHeight).U16(body.maxWidth).U16(body.maxHeight);
    b.Str16(body.externals);
    b.Raw(FontTable(body.fonts));
    if (r.flags & 0x80000000u)
        b.Str16(body.stackFiles);
    if (r.flags & 0x20000)
        b.Str16(body.menubar);
    return b.data;
}

// Controls appear only as references, a byte 7 and the id for each; their own records go into the
// file separately.
std::vector<uint8_t> CardRecord(const Record &r, const std::vector<uint32_t> &controlIds, uint32_t format)
{
    Bytes b;
    b.U8(4).Raw(CommonRecord(r, format));
    for (uint32_t id : controlIds)
        b.U8(7).U32(id);
    return b.data;
}

std::vector<uint8_t> GroupRecord(const Group &g, uint32_t format)
{
    // Works on a copy, because the flags have to announce the label, margins and bounds before
    // CommonRecord writes them.
    Record r = g.r;
    if (!g.label.empty())
        r.flags |= 0x200000;
    if (g.margins)
        r.flags |= 0x80000;
    if (g.bounds)
        r.flags |= 0x2000000;
    // Clipping and layer mode have no place among the plain fields, so either one moves the script
    // into an extension block with the class data behind it.
    if (g.clipsToRect || g.layerMode != 0) {
        r.patternFeatures |= 0x0110;
        r.extensionScript = r.script;
        r.script.clear();
        r.flags &= ~0x10u;
        Bytes ext;
        // The first tag is written even when clipping is off. Clipping with layer mode 2 gives 00
        // 00 00 01, then 00 00 01 08 and the byte 02.
        ext.Tag(g.clipsToRect ? 1 : 0, 0);
        if (g.layerMode != 0)
            ext.Tag(0x08, 1).U8(g.layerMode);
        r.extensionBody = ext.data;
    }
    Bytes b;
    b.U8(5).Raw(CommonRecord(r, format));
    if (!g.label.empty())
        b.Str16(g.label);
    if (g.margins)
        b.U16(uint16_t(g.left)).U16(uint16_t(g.right)).U16(uint16_t(g.top)).U16(uint16_t(g.bottom));
    if (g.bounds)
        b.U16(uint16_t(g.bx)).U16(uint16_t(g.by)).U16(g.bw).U16(g.bh);
    // Children are finished records and go in unchanged, between the group's own fields and the
    // byte 6 that closes the group.
    for (const std::vector<uint8_t> &child : g.children)
        b.Raw(child);
    if (g.endTag)
        b.U8(6);
    return b.data;
}

// Objects and substacks are copied in the order given, without checking that the ids the cards
// refer to exist.
std::vector<uint8_t> StackFile(uint32_t format, const std::vector<uint8_t> &stackRecord,
                               const std::vector<std::vector<uint8_t>> &objects,
                               const std::vector<std::vector<uint8_t>> &substacks)
{
    Bytes b;
    b.Raw(Header(format)).Raw(stackRecord);
    for (const std::vector<uint8_t> &o : objects)
        b.Raw(o);
    for (const std::vector<uint8_t> &s : substacks)
        b.Raw(s);
    b.U8(0);
    return b.data;
}

// Numbers everything from one counter: the background gets 2, then come all groups, then the
// cards, and the stack takes the id after the last. Two cards with one group each give groups 3
// and 4, cards 5 and 6 and stack 7.
std::vector<uint8_t> GeneratedStackFile(uint32_t format, uint32_t cards, uint32_t groupsPerCard)
{
    Record stack;
    stack.id = 1;
    stack.name = "Generated";
    // Holds 0x1000000 and 0x200000, so StackRecord writes the size limits and the decorations;
    // 0x2000000 is clear, so there is no title.
    stack.flags = 0x1200840;
    stack.width = 640;
    stack.height = 480;
    std::vector<std::vector<uint8_t>> objects;
    uint32_t next = 2;
    const uint32_t background = next++;
    std::vector<std::vector<uint32_t>> refs(cards);
    std::vector<std::vector<uint8_t>> groups;
    for (uint32_t c = 0; c < cards; c++) {
        // Each card lists the shared background first and then its own groups.
        refs[c].push_back(background);
        for (uint32_t g = 0; g < groupsPerCard; g++) {
            Group group;
            group.r.id = next++;
            group.r.name = "group " + std::to_string(group.r.id);
            group.r.flags = 0x1000800 | 0x6000;  // one card's, visible, radio, traversal
            group.r.left = int16_t(g * 10);
            group.r.top = int16_t(c % 100);
            group.r.width = 100;
            group.r.height = 20;
            group.r.script = "on mouseUp\n  beep\nend mouseUp\n";
            group.r.flags |= 0x10;
            groups.push_back(GroupRecord(group, format));
            refs[c].push_back(group.r.id);
        }
    }
    // Runs after the loop above, which has filled refs with the group ids; in the file the cards
    // still come before the groups they refer to.
    for (uint32_t c = 0; c < cards; c++) {
        Record card;
        card.id = next++;
        card.name = "card " + std::to_string(c + 1);
        card.flags = 0x800;
        card.width = 640;
        card.height = 480;
        objects.push_back(CardRecord(card, refs[c], format));
    }
    Group shared;
    shared.r.id = background;
    shared.r.name = "background";
    shared.r.flags = 0x800 | 0x6000;
    shared.r.width = 640;
    shared.r.height = 40;
    objects.push_back(GroupRecord(shared, format));
    for (std::vector<uint8_t> &g : groups)
        objects.push_back(std::move(g));
    // Replaces the 1 set at the start with an id above all those handed out; it must come before
    // the stack is written below.
    stack.id = next;
    return StackFile(format, StackRecord(stack, StackBody(), format), objects);
}


// ---- field records ---------------------------------------------------------------

namespace {

// The compact unsigned size: one word below 0x4000, else two words, the
// first with its top bit set holding bits 0-14, the second bits 15-30.
void CompactSize(Bytes &b, uint32_t size)
{
    // For example 0x12 is the single word 0012, while 0x12345 becomes A345 0002: the low 15 bits
    // 0x2345 with the top bit set, then 0x12345 >> 15 = 2.
    if (size < 0x4000)
        b.U16(size);
    else
        b.U16(0x8000 | (size & 0x7FFF)).U16(size >> 15);
}

}  // namespace

std::vector<uint8_t> TextRunRecord(const TextRun &r)
{
    // The attributes are gathered apart because the extended form writes their size in front of
    // them.
    Bytes attrs;
    attrs.U32(r.flags);
    // The same bit covers both ways to give a font, by name, size and style or by an index;
    // inlineFont picks one and leaves no mark of its own in the flags.
    if (r.flags & 0x8) {
        if (r.inlineFont)
            attrs.Str16(r.fontName).U16(r.fontSize).U16(r.fontStyle);
        else
            attrs.U16(r.fontIndex);
    }
    if (r.flags & 0x4000) {
        attrs.U16(r.textColor.red).U16(r.textColor.green).U16(r.textColor.blue);
        if (r.flags & 0x40000)
            attrs.Str16(r.textColor.name);
    }
    if (r.flags & 0x20000) {
        attrs.U16(r.backColor.red).U16(r.backColor.green).U16(r.backColor.blue);
        // backColorName writes the name even when the flags lack 0x100000, whereas the text
        // colour's name above depends on its flag alone.
        if (r.backColorName || (r.flags & 0x100000))
            attrs.Str16(r.backColor.name);
    }
    if (r.flags & 0x10000)
        attrs.U16(uint16_t(r.shift));
    if (r.flags & 0x200000)
        attrs.Str16(r.link);
    if (r.flags & 0x400000)
        attrs.Str16(r.image);
    if (r.extended && (r.flags & 0x8000))
        attrs.Str16(r.metadata);
    attrs.Raw(r.trailing);
    Bytes b;
    b.U8(r.extended ? 27 : 13);
    if (r.extended) {
        // The size counts the attributes with their flags and any trailing bytes, but not the
        // start and length that follow them.
        CompactSize(b, r.sizeOverride >= 0 ? uint32_t(r.sizeOverride) : uint32_t(attrs.Size()));
    }
    b.Raw(attrs.data).U16(r.start).U16(r.length);
    return b.data;
}

std::vector<uint8_t> ParagraphAttrsRecord(const ParagraphAttrs &a)
{
    Bytes body;
    body.U16(a.flags);
    // The five bits in 0x5803 share one packed word, which is written once however many of them
    // are set.
    if (a.flags & 0x5803)
        body.U16(a.packed);
    if (a.flags & 0x200)
        body.U8(a.borderWidth);
    // 0x400 and 0x4 share the one indent word in the same way.
    if (a.flags & 0x404)
        body.U16(uint16_t(a.indent));
    if (a.flags & 0x8)
        body.U16(uint16_t(a.leftIndent));
    if (a.flags & 0x10)
        body.U16(uint16_t(a.rightIndent));
    if (a.flags & 0x20)
        body.U16(uint16_t(a.spaceAbove));
    if (a.flags & 0x40)
        body.U16(uint16_t(a.spaceBelow));
    if (a.flags & 0x80) {
        body.U16(a.tabCountOverride >= 0 ? uint32_t(a.tabCountOverride) : uint32_t(a.tabs.size()));
        for (uint16_t t : a.tabs)
            body.U16(t);
    }
    if (a.flags & 0x100)
        body.U32(a.backColor);
    if (a.flags & 0x2000)
        body.U32(a.borderColor);
    if (a.flags & 0x8000)
        body.U8(a.padding);
    // No bit in a.flags is set for this word, so only the size in front shows that more follows
    // the flagged fields.
    if (a.extFlags != 0) {
        body.U16(a.extFlags);
        if (a.extFlags & 2)
            body.Str16(a.metadata);
        if (a.extFlags & 4)
            body.U16(a.listIndex);
    }
    body.Raw(a.trailing);
    Bytes b;
    // The size includes the flags word but not itself: flags 0x8 with a left indent make a body of
    // 4 bytes, so 00 04 comes first.
    CompactSize(b, a.sizeOverride >= 0 ? uint32_t(a.sizeOverride) : uint32_t(body.Size()));
    b.Raw(body.data);
    return b.data;
}

std::vector<uint8_t> ParagraphRecord(const Paragraph &p)
{
    Bytes b;
    // The kind byte tells whether an attribute block follows the text: 26 with one, 12 without.
    b.U8(p.withAttrs ? 26 : 12);
    if (p.text.empty())
        b.U16(0);
    else
        b.U16(uint32_t(p.text.size() + 1)).Raw(p.text).U8(0);
    if (p.withAttrs)
        b.Raw(ParagraphAttrsRecord(p.attrs));
    for (const TextRun &r : p.runs)
        b.Raw(TextRunRecord(r));
    return b.data;
}

std::vector<uint8_t> CardTextRecord(const CardText &c)
{
    Bytes b;
    b.U8(11).U32(c.cardWord);
    // With the top bit set the text is one unsplit string and the paragraphs are ignored. Its
    // count is a single byte that includes the closing zero, so the text may have at most 254
    // bytes.
    if (c.cardWord & 0x80000000u) {
        if (c.unsplit.empty())
            b.U8(0);
        else
            b.U8(uint32_t(c.unsplit.size() + 1)).Raw(c.unsplit).U8(0);
        return b.data;
    }
    for (const Paragraph &p : c.paragraphs)
        b.Raw(ParagraphRecord(p));
    return b.data;
}

std::vector<uint8_t> FieldRecord(const Field &f, uint32_t format)
{
    Record r = f.r;
    // The tab list has to be announced in the flags before CommonRecord writes them; the four
    // margins and the first indent need no flag and are always there.
    if (!f.tabs.empty())
        r.flags |= 0x4000000;
    Bytes b;
    b.U8(10).Raw(CommonRecord(r, format));
    b.U16(uint16_t(f.left)).U16(uint16_t(f.right)).U16(uint16_t(f.top)).U16(uint16_t(f.bottom));
    b.U16(uint16_t(f.firstIndent));
    if (!f.tabs.empty()) {
        b.U16(uint32_t(f.tabs.size()));
        for (uint16_t t : f.tabs)
            b.U16(t);
    }
    for (const CardText &c : f.contents)
        b.Raw(CardTextRecord(c));
    for (const std::vector<uint8_t> &t : f.trailing)
        b.Raw(t);
    return b.data;
}


// ---- control records -------------------------------------------------------------------

void PutClassExtension(Record &r, const std::vector<uint8_t> &classBytes)
{
    // Sets up the extension block in place, so it must run before CommonRecord. The script moves
    // into the block and 0x10 is cleared, since no plain script follows any more. Call it once per
    // record: a second call would replace the moved script with the now empty one.
    r.patternFeatures |= 0x0110;
    r.extensionScript = r.script;
    r.script.clear();
    r.flags &= ~0x10u;
    r.extensionBody = classBytes;
}

std::vector<uint8_t> ButtonRecord(const Button &x, uint32_t format)
{
    Record r = x.r;
    // Sets or clears the bit, so for the six bits below the button's contents override whatever
    // flags the caller gave.
    auto flag = [&r](uint32_t bit, bool on) { r.flags = on ? r.flags | bit : r.flags & ~bit; };
    flag(0x2000000, x.iconRecord);
    flag(0x200000, !x.label.empty());
    flag(0x1000000, x.labelWidth != 0);
    // This bit works the other way round: it is set when the margins are left out.
    flag(0x400000, !x.margins);
    flag(0x800000, !x.menuText.empty());
    flag(0x4000000, x.menuLinesPresent);
    if (x.hoverIcon != 0 || x.iconGravity != 0) {
        Bytes ext;
        ext.U32(x.hoverIcon);
        // The hover icon id stands before the tag, even when it is 0. Without a gravity an empty
        // tag still closes the block; with one, tag 1 announces its 4 bytes.
        if (x.iconGravity != 0)
            ext.Tag(1, 4).U32(uint32_t(x.iconGravity));
        else
            ext.Tag(0, 0);
        PutClassExtension(r, ext.data);
    }
    Bytes b;
    b.U8(8).Raw(CommonRecord(r, format));
    // The old layout writes icon in any case and the hilited one only with iconRecord; the newer
    // layout writes five ids or none, with icon in fourth place.
    if (x.oldIcons) {
        b.U32(x.icon);
        if (x.iconRecord)
            b.U32(x.hilitedIcon);
    } else if (x.iconRecord) {
        b.U32(x.armedIcon).U32(x.disabledIcon).U32(x.hilitedIcon).U32(x.icon).U32(x.visitedIcon);
    }
    if (!x.label.empty())
        b.Str16(x.label);
    if (x.labelWidth != 0)
        b.U16(x.labelWidth);
    if (x.margins)
        b.U16(uint16_t(x.left)).U16(uint16_t(x.right)).U16(uint16_t(x.top)).U16(uint16_t(x.bottom));
    b.Str16(x.menuName);
    if (!x.menuText.empty())
        b.Str16(x.menuText);
    // The family sits in the upper four bits and the mouse button in the lower four: family 2 with
    // button 3 gives 0x23.
    b.U8(uint32_t(x.family << 4 | (x.menuMouseButton & 15))).U8(x.storedMenuMode);
    bool history = x.storedMenuMode == 1 || x.storedMenuMode == 8;
    // The history word needs both a mode of 1 or 8 and a menu name or text; otherwise nothing is
    // written for it.
    if (history && (!x.menuName.empty() || !x.menuText.empty()))
        b.U16(x.menuHistory);
    if (x.menuLinesPresent)
        b.U16(x.menuLines);
    b.Str16(x.acceleratorText);
    b.U16(x.acceleratorKey).U8(x.acceleratorModifiers).U8(x.mnemonic);
    for (const Button::Hilite &h : x.hilites)
        b.U8(9).U32(h.cardId).U8(h.value);
    return b.data;
}

std::vector<uint8_t> ScrollbarRecord(const Scrollbar &x, uint32_t format)
{
    Bytes b;
    b.U8(15).Raw(CommonRecord(x.r, format));
    if (x.r.flags & 0x4000) {
        b.U16(x.position).U16(x.size).U16(x.line).U16(x.page);
        // Nested on purpose of the layout: 0x10000 without 0x4000 writes nothing.
        if (x.r.flags & 0x10000)
            b.Str16(x.startText).Str16(x.endText).U16(x.formatWidth).U16(x.formatMax).U16(x.formatMin);
    }
    return b.data;
}

std::vector<uint8_t> GradientBlock(const Gradient &g)
{
    Bytes b;
    // Kind takes the upper four bits, quality the next two, then mirror and wrap: kind 1, quality
    // 2 and mirror give 0x10 + 0x08 + 0x02 = 0x1A. The whole block is 15 bytes plus 6 per stop.
    b.U8(uint32_t(g.kind << 4 | g.quality << 2 | (g.mirror ? 2 : 0) | (g.wrap ? 1 : 0))).U8(g.repeat);
    b.U8(g.countOverride >= 0 ? uint32_t(g.countOverride) : uint32_t(g.stops.size()));
    for (int16_t v : {g.ox, g.oy, g.px, g.py, g.sx, g.sy})
        b.U16(uint16_t(v));
    for (const Gradient::Stop &s : g.stops)
        b.U16(s.offset).U32(s.color);
    return b.data;
}

namespace {

void PutPoints(Bytes &b, const std::vector<Point> &points)
{
    b.U16(uint32_t(points.size()));
    for (const Point &p : points)
        b.U16(uint16_t(p.x)).U16(uint16_t(p.y));
}

}  // namespace

std::vector<uint8_t> GraphicRecord(const Graphic &x, uint32_t format)
{
    Record r = x.r;
    if (!x.label.empty())
        r.flags |= 0x2000000;
    // The parts go out in rising order of their mask bits, and each adds its bit as it is
    // appended, so mask and data stay in step.
    if (x.miter || x.fill || x.stroke || x.margins) {
        Bytes parts;
        uint32_t mask = 0;
        if (x.miter) {
            mask |= 1;
            uint32_t bits;
            // Takes the four bytes of the limit as they are; a cast would convert the number
            // instead.
            std::memcpy(&bits, &x.miterLimit, 4);
            parts.U32(bits);
        }
        if (x.fill) {
            mask |= 2;
            parts.Raw(GradientBlock(x.fillGradient));
        }
        if (x.stroke) {
            mask |= 4;
            parts.Raw(GradientBlock(x.strokeGradient));
        }
        if (x.margins) {
            mask |= 8;
            // The order here is left, top, right, bottom, unlike the left, right, top, bottom of
            // groups, fields and buttons.
            parts.U16(uint16_t(x.left)).U16(uint16_t(x.top)).U16(uint16_t(x.right)).U16(uint16_t(x.bottom));
        }
        Bytes ext;
        // zeroLengthHeader writes length 0 in the tag, yet the parts still follow it.
        ext.Tag(mask, x.zeroLengthHeader ? 0 : uint32_t(parts.Size())).Raw(parts.data);
        PutClassExtension(r, ext.data);
    }
    Bytes b;
    b.U8(18).Raw(CommonRecord(r, format));
    b.U16(x.angle).U16(x.lineSize);
    // The low three bits of the flags are the shape and choose its fields. Shape 2 writes its
    // markers and then falls through to the arrow size and points it shares with 3 and 6; 0 and 7
    // add nothing.
    switch (r.flags & 7) {
    case 1:
        b.U16(x.roundRadius);
        break;
    case 2:
        b.U16(x.markerLineSize);
        PutPoints(b, x.markers);
        [[fallthrough]];
    case 3:
    case 6:
        b.U16(x.arrowSize);
        PutPoints(b, x.points);
        break;
    case 4:
        b.U16(x.startAngle).U16(x.arcAngle);
        break;
    case 5:
        b.U16(x.polySides);
        break;
    default:
        break;
    }
    if (r.flags & 0x100000)
        b.U16(uint32_t(x.dashes.size())).Raw(x.dashes);
    if (!x.label.empty())
        b.Str16(x.label);
    return b.data;
}

std::vector<uint8_t> EpsRecord(const Eps &x, uint32_t format)
{
    Bytes b;
    b.U8(19).Raw(CommonRecord(x.r, format));
    // The PostScript has a 32-bit length and no closing zero, while the prolog after it is a
    // Str16.
    b.U32(uint32_t(x.postScript.size())).Raw(x.postScript).Str16(x.prolog).U32(uint32_t(x.xScale));
    if (x.r.flags & 0x10000)
        b.U32(uint32_t(x.yScale));
    b.U16(uint16_t(x.angle)).U16(uint16_t(x.xOffset)).U16(uint16_t(x.yOffset)).U16(x.xExtent).U16(x.yExtent);
    if (x.r.flags & 0x4000)
        b.Raw(x.image);
    if (x.pages) {
        b.U16(x.currentPage).U16(uint32_t(x.pageOffsets.size()));
        for (uint32_t offset : x.pageOffsets)
            b.U32(offset);
    }
    return b.data;
}

std::vector<uint8_t> PaletteRecord(const Record &r, uint32_t format)
{
    Bytes b;
    b.U8(17).Raw(CommonRecord(r, format));
    return b.data;
}

std::vector<uint8_t> MagnifierRecord(const Record &r, uint32_t format)
{
    Bytes b;
    b.U8(16).Raw(CommonRecord(r, format));
    return b.data;
}

std::vector<uint8_t> PlayerRecord(const Player &x, uint32_t format)
{
    Bytes b;
    b.U8(23).Raw(CommonRecord(x.r, format)).Str16(x.fileName);
    b.U32(uint32_t(x.startTime)).U32(uint32_t(x.endTime)).U32(uint32_t(x.playRate)).Str16(x.callbacks);
    return b.data;
}

std::vector<uint8_t> AudioClipRecord(const AudioClip &x, uint32_t format)
{
    Bytes b;
    b.U8(20).Raw(CommonRecord(x.r, format)).U32(uint32_t(x.data.size())).Raw(x.data);
    b.U16(x.format).U16(x.channels).U16(x.sampleSize).U16(x.rate);
    // What a flag bit brings in depends on the kind of record: 0x4000 is the loudness here but the
    // frame rate in a video clip.
    if (x.r.flags & 0x4000)
        b.U16(x.playLoudness);
    return b.data;
}

std::vector<uint8_t> VideoClipRecord(const VideoClip &x, uint32_t format)
{
    Bytes b;
    b.U8(21).Raw(CommonRecord(x.r, format)).U32(uint32_t(x.data.size())).Raw(x.data);
    if (x.r.flags & 0x4000)
        b.U16(x.frameRate);
    if (x.r.flags & 0x8000)
        b.U32(uint32_t(x.scale));
    return b.data;
}

std::vector<uint8_t> ImageRecord(const Image &x, uint32_t format)
{
    Record r = x.r;
    if (x.resizeQuality != 0 || x.held || x.centre) {
        Bytes parts;
        uint32_t mask = 0;
        if (x.held) {
            mask |= 4;
            // All colour values come first and the names follow in a second pass, each closed by a
            // zero byte and without a count. One unnamed colour and no patterns take 2 + 2 + 6 + 1
            // + 2 = 13 bytes.
            parts.U16(uint32_t(x.heldColours.size())).U16(x.heldMask);
            for (const Colour &c : x.heldColours)
                parts.U16(c.red).U16(c.green).U16(c.blue);
            for (const Colour &c : x.heldColours)
                parts.Raw(c.name).U8(0);
            parts.U16(uint32_t(x.heldPatterns.size()));
            for (uint32_t id : x.heldPatterns)
                parts.U32(id);
        }
        if (x.centre) {
            mask |= 8;
            parts.U16(uint16_t(x.cx)).U16(uint16_t(x.cy)).U16(x.cw).U16(x.ch);
        }
        Bytes ext;
        // The resize quality stands before the tag and is written even when it is 0 and only
        // another part needs the block.
        ext.U8(x.resizeQuality).Tag(mask, uint32_t(parts.Size())).Raw(parts.data);
        PutClassExtension(r, ext.data);
    }
    Bytes b;
    b.U8(14).Raw(CommonRecord(r, format));
    // A file name replaces the stored picture. Without one, the mask and natural size are written
    // only if there are planes or data.
    if (r.flags & 0x10000) {
        b.Str16(x.fileName);
    } else if (!x.planes.empty() || x.data) {
        for (const std::string &plane : x.planes)
            b.U32(uint32_t(plane.size())).Raw(plane);
        if (x.data) {
            if (r.flags & 0x100000)
                b.U16(uint16_t(x.repeat));
            b.U32(uint32_t(x.bytes.size())).Raw(x.bytes);
        }
        b.U32(uint32_t(x.mask.size())).Raw(x.mask);
        if (r.flags & 0x800000)
            b.U16(x.naturalWidth).U16(x.naturalHeight);
    }
    b.U16(uint16_t(x.hotX)).U16(uint16_t(x.hotY));
    if (r.flags & 0x4000000)
        b.U16(x.angle);
    return b.data;
}

// Writes the effects by kind in the order 0, 2, 1, 3, 4, whatever their order in the list; other
// kinds are skipped. Two of the same kind give two items but one mask bit.
std::vector<uint8_t> EffectsBlock(const std::vector<std::pair<uint32_t, Effect>> &effects, uint32_t extra)
{
    Bytes items;
    uint32_t mask = 0;
    for (uint32_t kind : {0u, 2u, 1u, 3u, 4u}) {
        for (const auto &entry : effects) {
            if (entry.first != kind)
                continue;
            mask |= 1u << kind;
            const Effect &e = entry.second;
            items.U32(e.color);
            // Item sizes differ by kind: 10 bytes for 0 and 1, 8 for 2 and 3, and 5 for 4.
            if (kind == 4) {
                items.U8(uint32_t(e.overlayBlend) << 4);
            } else {
                items.U32(e.word);
                if (kind <= 1)
                    items.U16(uint32_t(e.distance) << 1 | (e.knockout ? 1 : 0));
            }
        }
    }
    Bytes b;
    // The size counts itself, the mask, the items and the filler bytes: kinds 0 and 4 without
    // filler give 4 + 10 + 5 = 19 and mask 0x11.
    b.U16(uint32_t(4 + items.Size() + extra)).U16(mask).Raw(items.data);
    for (uint32_t i = 0; i < extra; i++)
        b.U8(0xEE);
    return b.data;
}

}  // namespace kxtest

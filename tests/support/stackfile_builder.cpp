#include "tests/support/stackfile_builder.h"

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

Bytes &Bytes::Str16(const std::string &s)
{
    if (s.empty())
        return U16(0);
    U16(uint32_t(s.size() + 1));
    Raw(s);
    return U8(0);
}

Bytes &Bytes::Str32(const std::string &s)
{
    if (s.empty())
        return U32(0);
    U32(uint32_t(s.size() + 1));
    Raw(s);
    return U8(0);
}

Bytes &Bytes::Tag(uint32_t tag, uint32_t length)
{
    return U32(length << 8 | tag);
}

std::vector<uint8_t> Header(uint32_t format, uint8_t charset)
{
    Bytes b;
    if (format >= 5500) {
        b.Raw(std::string("SABR5500"));
    } else if (format >= 2700) {
        b.Raw(std::string("SABR2700"));
    } else {
        std::string prologue = "#!/bin/sh\n# Tarnwick 2.4 stack\n# The following is not ASCII text,\n"
                               "# so now would be a good time to q out of more\f\nexec kx $0 \"$@\"\n";
        prologue.resize(255, '\0');
        b.Raw(prologue);
    }
    b.U8(charset).U8(2).U16(0);
    return b.data;
}

uint8_t CheckByte(uint32_t id, uint32_t flagword)
{
    uint32_t v = (id ^ flagword) & 0x2D5A4B96u;
    return uint8_t(v ^ (v >> 8) ^ (v >> 16) ^ (v >> 24));
}

std::vector<uint8_t> CommonRecord(const Record &r, uint32_t format)
{
    Bytes b;
    uint32_t flagword = r.flags | (r.fontIndexPresent ? 0x08 : 0) | (!r.script.empty() ? 0x10 : 0);
    b.U32(r.id).Str16(r.name).U32(flagword);
    if (r.fontIndexPresent)
        b.U16(r.fontIndex).U16(r.textHeight);
    if (!r.script.empty())
        b.Str16(r.script);
    b.U16(r.colorMask).U16(r.colourCountOverride >= 0 ? uint32_t(r.colourCountOverride) : r.colours.size());
    for (const Colour &c : r.colours)
        b.U16(c.red).U16(c.green).U16(c.blue).Str16(c.name);
    uint32_t patterncount = r.patternCountOverride >= 0 ? uint32_t(r.patternCountOverride) : r.patterns.size();
    uint16_t word = uint16_t(patterncount | r.patternFeatures);
    b.U16(word);
    for (uint32_t id : r.patterns)
        b.U32(id);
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
    if (word & 0x0010) {
        uint32_t length = uint32_t(r.extensionScript.size() + 1 + r.extensionBody.size() + 1);
        b.U32(r.extensionLengthOverride >= 0 ? uint32_t(r.extensionLengthOverride) : length);
        b.Raw(r.extensionScript).U8(0).Raw(r.extensionBody).U8(r.terminator);
    } else if (word & 0x0100) {
        b.Str32(r.longScript);
    }
    if (format >= 2700) {
        if (word & 0x0020)
            b.U8(r.blendLevel);
        b.U8(CheckByte(r.id, flagword));
    }
    return b.data;
}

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
        // and length 0.
        stack.patternFeatures |= 0x0110;
        stack.extensionScript = r.script;
        stack.script.clear();
        stack.extensionBody = {0, 0, 0, 0};
    }
    Bytes b;
    b.U8(3).Raw(CommonRecord(stack, format)).U32(0);
    b.U32(body.icon);
    if (r.flags & 0x2000000)
        b.Str16(body.title);
    if (r.flags & 0x200000) {
        b.U16(body.decorations);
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

}  // namespace kxtest

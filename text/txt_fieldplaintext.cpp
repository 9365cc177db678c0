// The plain-text forms of a field's text on one card, whole or over a
// range of its characters: unicodeText, plainText (list paragraphs start
// with their labels) and formattedText (a line end, and the list depth in
// tabs, where a laid-out line wraps), each as native text or UTF-16; and
// formattedText and unicodeText set.
#include "text/txt_field.h"

#include "foundation/fnd_nativechars.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_transferstyles.h"
#include "script/scr_workvalue.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A paragraph's characters, one element each: native bytes ("?" for a
// UTF-16 character the native set lacks) or UTF-16 units.
bool ParagraphChars(KXParagraph *paragraph, std::string &out)
{
    return KXParagraphNativeText(paragraph, out);
}

bool ParagraphChars(KXParagraph *paragraph, std::u16string &out)
{
    out.clear();
    KXTransferParagraphUnicodeText(paragraph, out);
    return true;
}

// Native text in the element type of the output.
void AppendNative(const std::string &native, std::string &out)
{
    out += native;
}

void AppendNative(const std::string &native, std::u16string &out)
{
    for (char c : native)
        out.push_back(char16_t(KXNativeByteToUnicode(uint8_t(c))));
}

// A list paragraph's label as plain text shows it: a tab for each depth
// below its own, the bullet or number, a tab; empty for other paragraphs.
template <typename Text> Text PlainLabel(KXParagraph *paragraph, KXParagraph *first)
{
    Text label;
    uint32_t style = paragraph->GetListStyle();
    if (!paragraph->HasAttributes() || style == 0)
        return label;
    // The stored depth counts from 0.
    label.assign(paragraph->GetListDepth(), '\t');
    bool utf16 = sizeof(typename Text::value_type) == 2;
    if (style >= 1 && style <= 3)
        label.push_back(typename Text::value_type(KXListBulletChar(style, utf16)));
    else
        AppendNative(paragraph->GetListLabel(first), label);
    label.push_back('\t');
    return label;
}

// The characters at which the paragraph's laid-out lines after the first
// begin; none while the field is closed.
std::vector<uint32_t> WrapChars(KXField *field, KXParagraph *paragraph)
{
    std::vector<uint16_t> ends;
    KXFieldGetWrapEnds(field, paragraph, ends);
    std::vector<uint32_t> chars;
    for (uint16_t end : ends)
        chars.push_back(KXParagraphCharsBefore(paragraph, end));
    return chars;
}

// The characters [from, to) of one paragraph, and with lines a line end
// (and depth tabs) where a line wraps inside them and for each vertical
// tab.
template <typename Text>
bool AppendParagraph(KXField *field, KXParagraph *paragraph, uint32_t from, uint32_t to, uint32_t depth,
                     bool lines, Text &out)
{
    Text chars;
    if (!ParagraphChars(paragraph, chars))
        return false;
    to = std::min<uint32_t>(to, uint32_t(chars.size()));
    if (!lines) {
        if (from < to)
            out.append(chars, from, to - from);
        return true;
    }
    Text lineEnd(1, '\n');
    lineEnd.append(depth, '\t');
    std::vector<uint32_t> wraps = WrapChars(field, paragraph);
    size_t wrap = 0;
    for (uint32_t i = from; i < to; i++) {
        while (wrap < wraps.size() && wraps[wrap] <= i) {
            if (wraps[wrap] > from)
                out += lineEnd;
            wrap++;
        }
        if (chars[i] == '\v')
            out += lineEnd;
        else
            out.push_back(chars[i]);
    }
    return true;
}

// The text of the characters [start, end) of the ring (a line end stands
// between paragraphs): with labels each list paragraph the range holds
// from its start begins with its label, with lines the wrapped lines end
// as in AppendParagraph.
template <typename Text>
bool FormatPlain(KXField *field, KXParagraph *ring, uint32_t start, uint32_t end, bool labels, bool lines, Text &out)
{
    out.clear();
    if (ring == nullptr)
        return true;
    uint32_t base = 0;
    KXParagraph *paragraph = ring;
    do {
        uint32_t count = paragraph->GetCharCount();
        if (base >= end)
            break;
        if (start <= base + count) {
            uint32_t from = start > base ? start - base : 0;
            Text label = labels && from == 0 ? PlainLabel<Text>(paragraph, ring) : Text();
            out += label;
            uint32_t depth = label.empty() ? 0 : paragraph->GetListDepth() + 1;
            if (!AppendParagraph(field, paragraph, from, end - base, depth, lines, out))
                return false;
            // The paragraph's line end, when the range reaches past it.
            if (end - base > count && paragraph->Next() != ring)
                out.push_back('\n');
        }
        base += count + 1;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != ring);
    return true;
}

}  // namespace

bool KXField::ExportPlainForm(uint32_t part, uint32_t property, KXWorkValue &value, uint32_t start, uint32_t end)
{
    KXParagraph *ring = PeekCardParagraphs(part);
    bool labels = property != KXpropertytext && property != KXpropertyunicodetext;
    bool lines = property == KXfieldpropertyformattedtext || property == KXfieldpropertyunicodeformattedtext;
    bool utf16 = property == KXpropertyunicodetext || property == KXfieldpropertyunicodeplaintext ||
                 property == KXfieldpropertyunicodeformattedtext;
    if (!utf16) {
        std::string text;
        return FormatPlain(this, ring, start, end, labels, lines, text) &&
               value.CopyText(text.data(), uint32_t(text.size()));
    }
    std::u16string units;
    return FormatPlain(this, ring, start, end, labels, lines, units) &&
           value.CopyText(reinterpret_cast<const char *>(units.data()), uint32_t(units.size() * 2));
}

bool KXField::SetFormattedText(uint32_t part, const KXStringRef &text)
{
    // A paragraph ends at an empty line (both line ends go); a line end
    // inside a paragraph is a blank.
    std::string joined;
    joined.reserve(text.length);
    for (uint32_t i = 0; i < text.length; i++) {
        bool paragraphEnd = text.data[i] == '\n' && i + 1 < text.length && text.data[i + 1] == '\n';
        if (paragraphEnd)
            i++;
        joined.push_back(paragraphEnd ? '\n' : text.data[i] == '\n' ? ' ' : text.data[i]);
    }
    return SetText(part, KXStringRef(joined.data(), uint32_t(joined.size())));
}

bool KXField::ReplaceUnicodeText(uint32_t part, uint32_t start, uint32_t end, const KXStringRef &text)
{
    KXParagraph *ring = KXTransferParseText(this, reinterpret_cast<const uint8_t *>(text.data), text.length, true);
    if (ring == nullptr)
        return false;
    if (start == UINT32_MAX)
        return SetParagraphs(part, ring);
    bool done = ReplaceParagraphs(part, start, end, ring);
    KXParagraphRingDelete(ring);
    return done;
}

/*
 * Converts transfer data between native text, UTF-16, RTF, HTML, script arrays and styles bytes,
 * which are a serialized KXStyledText. Readers build a ring of paragraphs that
 * KXTransferStylesFromRing takes over and serializes; writers get a ring back from
 * KXTransferStylesToRing, format it and delete it. The template field is the context for the
 * formats and supplies the stack for reading styles. Native text and UTF-16 also convert into each
 * other directly, without a ring.
 */
#include "platform/windows/win_transferstyles.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "media/med_imagedata.h"
#include "objects/obj_objectblock.h"
#include "objects/obj_templates.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "text/formats/txt_htmltext.h"
#include "text/formats/txt_rtftext.h"
#include "text/formats/txt_styledarray.h"
#include "text/formats/txt_styledtext.h"
#include "text/model/txt_nativecompose.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_field.h"

#include <cstring>
#include <new>

namespace {

// The field context of the conversions, and the stack styles are read for.
KXField *ContextField()
{
    return KXtemplatefield;
}

KXStack *ContextStack()
{
    // With no template field there is no stack either, and the styles are read with a null one.
    return KXtemplatefield != nullptr ? KXtemplatefield->GetStack() : nullptr;
}

// One paragraph over a copy of the bytes; null when it is too long or
// memory runs out.
KXParagraph *ParagraphMake(KXObject *parent, const void *bytes, uint32_t length, bool unicode)
{
    // Must come before the length is narrowed to 16 bits for SetText, where a longer one would be
    // cut short.
    if (length > KXparagraphmaxedit)
        return nullptr;
    void *block = nullptr;
    KXParagraph *paragraph = new (std::nothrow) KXParagraph;
    // The two extra bytes hold a terminator wide enough for either encoding: 5 bytes of text take
    // a block of 7, with zeros at 5 and 6.
    if (paragraph == nullptr || !KXMemoryAllocate(length + 2, &block)) {
        delete paragraph;
        return nullptr;
    }
    if (length != 0)
        std::memcpy(block, bytes, length);
    static_cast<uint8_t *>(block)[length] = 0;
    static_cast<uint8_t *>(block)[length + 1] = 0;
    // The paragraph keeps the block once this succeeds; after a failure the block still belongs to
    // this function and is freed here.
    if (!paragraph->SetText(static_cast<uint8_t *>(block), uint16_t(length), unicode)) {
        KXMemoryDeallocate(block);
        delete paragraph;
        return nullptr;
    }
    paragraph->SetParent(parent);
    return paragraph;
}

// A paragraph of UTF-16 units: each stretch of characters the native set
// has (a letter and its combining accent count as one) as native bytes,
// the other stretches as UTF-16.
KXParagraph *ParagraphFromUnits(KXObject *parent, const uint16_t *units, uint32_t count)
{
    // The pieces of the line point at these two runs, so both must stay alive until
    // KXStyledLineBuild has returned.
    KXTextRun native, wide;
    wide.SetUnicode(true);
    KXStyledLine line;
    for (uint32_t at = 0; at < count;) {
        std::string bytes;
        bool converts = false;
        // The scan answers how many units the stretch covers and whether it converts. The loop
        // moves on by that number, so it must not be 0.
        uint32_t n = KXUnicodeScanNativeRun(units + at, count - at, &bytes, &converts);
        if (!converts)
            bytes.assign(reinterpret_cast<const char *>(units + at), size_t(n) * 2);
        // One stretch is the whole text: the paragraph holds it in one plain run.
        if (n == count)
            return ParagraphMake(parent, bytes.data(), uint32_t(bytes.size()), !converts);
        // Two plain letters followed by two characters outside the native set give two pieces, one
        // of 2 native bytes and one of 4 bytes of UTF-16.
        line.push_back(KXStyledPiece{converts ? &native : &wide, bytes});
        at += n;
    }
    // Reached with no pieces only when there are no units: a blank line becomes an empty
    // paragraph, not a null that would fail the whole parse.
    if (line.empty())
        return ParagraphMake(parent, "", 0, false);
    return KXStyledLineBuild(line, nullptr, nullptr, parent);
}

// Styles bytes of a ring made by a reader (taken); null for no ring.
KXSharedBytes *StylesOf(KXParagraph *ring)
{
    // The ring is given away here, even when the serializing fails, so the caller must not touch
    // it afterwards.
    return ring != nullptr ? KXTransferStylesFromRing(ring) : nullptr;
}

// The ring of styles bytes for the conversions out of styles.
KXParagraph *RingOf(const KXSharedBytes *styles)
{
    return KXTransferStylesToRing(styles, ContextStack(), ContextField());
}

KXSharedBytes *BytesOf(const std::string &text)
{
    return KXSharedBytesCopy(text.data(), uint32_t(text.size()));
}

// The bytes a writer makes of the paragraphs of styles bytes, or null.
template <typename Write> KXSharedBytes *WrittenFrom(const KXSharedBytes *styles, Write write)
{
    // Unlike StylesOf, this owns the ring it reads and deletes it whether or not the writer
    // succeeds.
    KXParagraph *ring = RingOf(styles);
    if (ring == nullptr)
        return nullptr;
    std::string out;
    bool ok = write(ring, out);
    KXParagraphRingDelete(ring);
    return ok ? BytesOf(out) : nullptr;
}

}  // namespace

KXSharedBytes *KXSharedBytesCopy(const void *data, uint32_t length)
{
    void *bytes = nullptr;
    // Empty data still gets a block of one byte, so that an empty text gives a valid object of
    // length 0 and null keeps meaning failure.
    if (!KXMemoryAllocate(length != 0 ? length : 1, &bytes))
        return nullptr;
    if (length != 0)
        std::memcpy(bytes, data, length);
    return KXSharedBytesCreateAdopting(static_cast<uint8_t *>(bytes), length);
}

// ---- rings -------------------------------------------------------------------------------

KXParagraph *KXTransferParseText(KXObject *parent, const uint8_t *bytes, uint32_t length, bool unicode)
{
    KXParagraph *ring = nullptr;
    uint32_t unit = unicode ? 2 : 1;
    // An odd last byte of UTF-16 is dropped: 7 bytes give 3 units.
    uint32_t count = length / unit;
    std::vector<uint16_t> units;
    // Copied into a vector because the bytes may not be aligned for 16-bit reads.
    if (unicode) {
        units.resize(count);
        if (count != 0)
            std::memcpy(units.data(), bytes, count * 2);
    }
    uint32_t at = 0;
    // The end is tested after a paragraph is added, so the text "a\nb\n" gives three paragraphs,
    // the last one empty, and empty input gives one empty paragraph.
    for (;;) {
        uint32_t end = at;
        while (end < count && (unicode ? units[end] : bytes[end]) != '\n')
            end++;
        KXParagraph *paragraph = unicode ? ParagraphFromUnits(parent, units.data() + at, end - at)
                                         : ParagraphMake(parent, bytes + at, end - at, false);
        // One line that cannot be made, for instance because it is too long, fails the whole text;
        // no shortened result is returned.
        if (paragraph == nullptr) {
            KXParagraphRingDelete(ring);
            return nullptr;
        }
        paragraph->AppendTo(&ring);
        if (end >= count)
            return ring;
        // Steps over the line feed, which is not part of either paragraph.
        at = end + 1;
    }
}

KXSharedBytes *KXTransferStylesFromRing(KXParagraph *ring)
{
    KXStyledText *container = new (std::nothrow) KXStyledText;
    // The ring is taken on this path too, so a caller has nothing to delete after a null answer.
    if (container == nullptr) {
        KXParagraphRingDelete(ring);
        return nullptr;
    }
    // The runs are written against the container's font, as they are read.
    KXListNodeEach(ring, [&](KXParagraph *paragraph) { paragraph->SetParent(container); });
    // From here the container owns the paragraphs and deleting it disposes of them, which is why
    // the serializing comes first.
    container->SetParagraphs(ring);
    KXSharedBytes *bytes = KXObjectSerialize(container, 0);
    delete container;
    return bytes;
}

KXParagraph *KXTransferStylesToRing(const KXSharedBytes *styles, KXStack *stack, KXObject *parent)
{
    if (styles == nullptr)
        return nullptr;
    KXObject *objects = KXObjectDeserialize(styles->bytes, styles->length, stack);
    KXParagraph *ring = nullptr;
    // Every object of the block is unlinked and deleted, while only the first styled text to yield
    // paragraphs is used.
    while (objects != nullptr) {
        KXObject *object = objects->RemoveFrom(&objects);
        KXStyledText *container = dynamic_cast<KXStyledText *>(object);
        // The paragraphs move to the new parent before their container is deleted below.
        if (container != nullptr && ring == nullptr)
            ring = container->TakeParagraphs(parent);
        delete object;
    }
    // A paragraph read with one plain run keeps none until asked for its
    // text; the writers walk the runs.
    if (ring != nullptr)
        KXListNodeEach(ring, [](KXParagraph *paragraph) { paragraph->GetText(); });
    return ring;
}

bool KXTransferRingNativeText(KXParagraph *ring, std::string &out)
{
    out.clear();
    std::string line;
    bool ok = true;
    if (ring != nullptr)
        KXListNodeEach(ring, [&](KXParagraph *paragraph) {
            // The separator goes before each paragraph but the first, so "a" and "b" give "a\nb"
            // and parsing that gives the same two paragraphs again.
            if (paragraph != ring)
                out.push_back('\n');
            // The call stands before the flag so that it runs for later paragraphs even after one
            // has failed; the other way round, the old line would be appended again.
            ok = KXParagraphNativeText(paragraph, line) && ok;
            out += line;
        });
    return ok;
}

void KXTransferParagraphUnicodeText(KXParagraph *paragraph, std::u16string &out)
{
    // Appends to the output without clearing it, which lets KXTransferRingUnicodeText gather a
    // whole ring in one string.
    const uint8_t *text = paragraph->GetText();
    if (text == nullptr)
        return;
    auto native = [&](const uint8_t *p, uint32_t n) {
        for (uint32_t i = 0; i < n; i++)
            out.push_back(char16_t(KXNativeByteToUnicode(p[i])));
    };
    KXTextRun *runs = paragraph->GetRuns();
    // Without runs the whole text is taken as native bytes, each giving one UTF-16 unit.
    if (runs == nullptr) {
        native(text, paragraph->GetLength());
        return;
    }
    KXListNodeEach(runs, [&](KXTextRun *run) {
        const uint8_t *p = text + run->GetStart();
        if (!run->IsUnicode()) {
            native(p, run->GetLength());
            return;
        }
        // The run's start and length count bytes, so a length of 6 is read at 0, 2 and 4. The
        // units are copied out with memcpy because a run may start at an odd offset, for example
        // after 3 native bytes.
        for (uint32_t i = 0; i + 1 < run->GetLength(); i += 2) {
            uint16_t unit;
            std::memcpy(&unit, p + i, 2);
            out.push_back(char16_t(unit));
        }
    });
}

bool KXTransferRingUnicodeText(KXParagraph *ring, std::u16string &out)
{
    out.clear();
    if (ring != nullptr)
        KXListNodeEach(ring, [&](KXParagraph *paragraph) {
            if (paragraph != ring)
                out.push_back(u'\n');
            KXTransferParagraphUnicodeText(paragraph, out);
        });
    return true;
}

// ---- converters --------------------------------------------------------------------------

KXSharedBytes *KXTransferConvertTextToStyles(const KXSharedBytes *text)
{
    // The parser's null for a line that is too long passes through StylesOf, so the conversion
    // answers null as well. The bytes given must not be null.
    return StylesOf(KXTransferParseText(ContextField(), text->bytes, text->length, false));
}

KXSharedBytes *KXTransferConvertUnicodeToStyles(const KXSharedBytes *unicode)
{
    return StylesOf(KXTransferParseText(ContextField(), unicode->bytes, unicode->length, true));
}

KXSharedBytes *KXTransferConvertRTFToStyles(const KXSharedBytes *rtf)
{
    return StylesOf(KXRtfTextParse(ContextField(), reinterpret_cast<const char *>(rtf->bytes), rtf->length, nullptr));
}

KXSharedBytes *KXTransferConvertHTMLToStyles(const KXSharedBytes *html)
{
    return StylesOf(KXHtmlTextParse(ContextField(), reinterpret_cast<const char *>(html->bytes), html->length));
}

KXSharedBytes *KXTransferConvertStylesToText(const KXSharedBytes *styles)
{
    return WrittenFrom(styles, [](KXParagraph *ring, std::string &out) { return KXTransferRingNativeText(ring, out); });
}

KXSharedBytes *KXTransferConvertStylesToUnicode(const KXSharedBytes *styles)
{
    return WrittenFrom(styles, [](KXParagraph *ring, std::string &out) {
        std::u16string text;
        KXTransferRingUnicodeText(ring, text);
        // The string is only a byte container here: two units become 4 bytes in the machine's own
        // byte order, with no byte order mark added.
        out.assign(reinterpret_cast<const char *>(text.data()), text.size() * 2);
        return true;
    });
}

KXSharedBytes *KXTransferConvertStylesToHTML(const KXSharedBytes *styles)
{
    return WrittenFrom(styles, [](KXParagraph *ring, std::string &out) {
        // The range from 0 to UINT32_MAX stands for the whole ring, as it does in the RTF and
        // array writers below.
        return KXHtmlTextFormat(ContextField(), ring, 0, UINT32_MAX, false, out);
    });
}

KXSharedBytes *KXTransferConvertStylesToRTF(const KXSharedBytes *styles)
{
    return WrittenFrom(styles, [](KXParagraph *ring, std::string &out) {
        return KXRtfTextFormat(ContextField(), ring, 0, UINT32_MAX, out);
    });
}

KXSharedBytes *KXTransferConvertTextToUnicode(const KXSharedBytes *text)
{
    std::u16string units;
    units.reserve(text->length);
    // One unit per byte, so 3 bytes of text give 6 bytes of UTF-16; line feeds pass through as
    // characters, with no split into paragraphs.
    for (uint32_t i = 0; i < text->length; i++)
        units.push_back(char16_t(KXNativeByteToUnicode(text->bytes[i])));
    return KXSharedBytesCopy(units.data(), uint32_t(units.size() * 2));
}

KXSharedBytes *KXTransferConvertUnicodeToText(const KXSharedBytes *unicode)
{
    std::string text;
    // An odd last byte is left out. Units are looked up one by one, and one without a native byte
    // becomes a question mark, so this conversion loses characters where the route through styles
    // bytes would keep them as UTF-16.
    for (uint32_t i = 0; i + 1 < unicode->length; i += 2) {
        uint16_t unit;
        std::memcpy(&unit, unicode->bytes + i, 2);
        uint8_t byte;
        text.push_back(KXUnicodeToNativeByte(unit, &byte) ? char(byte) : '?');
    }
    return BytesOf(text);
}

bool KXTransferFetchStyledTextArray(const KXSharedBytes *styles, KXWorkValue &value)
{
    KXParagraph *ring = RingOf(styles);
    if (ring == nullptr)
        return false;
    KXVariableValue *array = new (std::nothrow) KXVariableValue;
    // The ring is needed only for the formatting and is deleted before the result is looked at, so
    // both outcomes share that step.
    bool ok = array != nullptr && KXStyledArrayFormat(ContextField(), ring, 0, UINT32_MAX, false, false, *array);
    KXParagraphRingDelete(ring);
    if (!ok) {
        delete array;
        return false;
    }
    // The value receives the array only when it is completely filled; on failure the array is
    // deleted and the value is left as it was.
    value.SetArray(array, true);
    return true;
}

KXSharedBytes *KXTransferStoreStyledTextArray(KXWorkValue &value)
{
    KXParagraph *ring = nullptr;
    // The order of the tests matters: the value must be an array, with one present, before the
    // parser dereferences it.
    if (!value.IsArray() || value.array == nullptr ||
        KXStyledArrayParse(ContextField(), *value.array, &ring) != KXstyledarraydone)
        return nullptr;
    return StylesOf(ring);
}

// Styled text on the transfer channels: the conversions between the text
// types (native text, UTF-16, styles, rich text, HTML) that go through the
// styled-text container, and the paragraph rings a field copies to or
// pastes from a channel. Styles travel as one styled-text container
// written as an object block; the field's HTML, RTF and styledText-array
// readers and writers make and read its paragraphs.
#ifndef KX_PLATFORM_WINDOWS_TRANSFERSTYLES_H
#define KX_PLATFORM_WINDOWS_TRANSFERSTYLES_H

#include <cstdint>
#include <string>

class KXField;
class KXObject;
class KXParagraph;
class KXStack;
class KXWorkValue;
struct KXSharedBytes;

// ---- paragraph rings and styles bytes
// A ring parented to parent with one paragraph per line of text (lines end
// at LF); UTF-16 text (host order) keeps the characters native text lacks
// in UTF-16 runs. Null when a line is too long for a paragraph or memory
// runs out.
KXParagraph *KXTransferParseText(KXObject *parent, const uint8_t *bytes, uint32_t length, bool unicode);
// Styles bytes holding the ring (taken, whatever the answer); null when it
// cannot be written.
KXSharedBytes *KXTransferStylesFromRing(KXParagraph *ring);
// The paragraphs of styles bytes, read for the stack (which may be null)
// and parented to parent; null when the bytes hold no styled text.
KXParagraph *KXTransferStylesToRing(const KXSharedBytes *styles, KXStack *stack, KXObject *parent);
// The native text and the UTF-16 text of a ring, a line feed between
// paragraphs.
bool KXTransferRingNativeText(KXParagraph *ring, std::string &out);
bool KXTransferRingUnicodeText(KXParagraph *ring, std::u16string &out);
// Appends the characters of one paragraph as UTF-16.
void KXTransferParagraphUnicodeText(KXParagraph *paragraph, std::u16string &out);

// ---- converters: each answers new shared bytes, or null
KXSharedBytes *KXTransferConvertTextToStyles(const KXSharedBytes *text);
KXSharedBytes *KXTransferConvertUnicodeToStyles(const KXSharedBytes *unicode);
KXSharedBytes *KXTransferConvertRTFToStyles(const KXSharedBytes *rtf);
KXSharedBytes *KXTransferConvertHTMLToStyles(const KXSharedBytes *html);
KXSharedBytes *KXTransferConvertStylesToText(const KXSharedBytes *styles);
KXSharedBytes *KXTransferConvertStylesToUnicode(const KXSharedBytes *styles);
KXSharedBytes *KXTransferConvertStylesToHTML(const KXSharedBytes *styles);
KXSharedBytes *KXTransferConvertStylesToRTF(const KXSharedBytes *styles);
KXSharedBytes *KXTransferConvertTextToUnicode(const KXSharedBytes *text);
KXSharedBytes *KXTransferConvertUnicodeToText(const KXSharedBytes *unicode);
// The styledText array of styles bytes into value; false when the bytes
// hold no styled text.
bool KXTransferFetchStyledTextArray(const KXSharedBytes *styles, KXWorkValue &value);
// Styles bytes from a styledText array; null when the value is none.
KXSharedBytes *KXTransferStoreStyledTextArray(KXWorkValue &value);

// New shared bytes holding a copy of the range.
KXSharedBytes *KXSharedBytesCopy(const void *data, uint32_t length);

#endif

/*
 * Keeps a stretch of a paragraph's text with the attributes that override its parent's, and stores
 * it as a record. Flag bits tell which members of a separate attribute block count: getters test
 * the bit before they touch the block, and setters change both together. The block is made for the
 * first attribute and freed with the last. Names are shared by reference count, colours are
 * private copies, and ClearAttributes gives up both. Save, GetSavedSize and Load must agree on
 * which bits bring which bytes, and in what order.
 */
#include "text/model/txt_textrun.h"

#include "foundation/fnd_memory.h"
#include "objects/obj_object.h"
#include "objects/obj_record.h"
#include "objects/obj_visitor.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_fonttable.h"

#include <cstring>
#include <new>

namespace {

// Bits the run keeps in memory that a record never carries as they are.
const uint32_t kFileOnlyBits = KXrunflagfontindex | KXrunflagtextcolorname | KXrunflagbackcolorname;

// A null source is a success with a null copy, so false means that memory ran out.
bool CopyColor(const KXColor *source, KXColor **copy)
{
    *copy = nullptr;
    if (source == nullptr)
        return true;
    *copy = new (std::nothrow) KXColor(*source);
    return *copy != nullptr;
}

KXName *RetainOrNull(KXName *name)
{
    return name != nullptr ? KXNameRetain(name) : nullptr;
}

// The slot is emptied as well, so a second release of the same slot does nothing.
void ReleaseName(KXName **slot)
{
    if (*slot != nullptr)
        KXNameRelease(*slot);
    *slot = nullptr;
}

// Compares the name objects themselves, not their characters.
bool SameName(const KXName *a, const KXName *b)
{
    return a == b;
}

// Two missing colours are equal, and one missing colour differs from any present one. The pixel
// value is not compared.
bool SameColor(const KXColor *a, const KXColor *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return a->red == b->red && a->green == b->green && a->blue == b->blue;
}

// Reads a colour name that older records keep after a colour, and drops it.
int DropColorName(KXStream *stream)
{
    // The text is read just to move the stream past it, and is freed whatever the status was.
    char *text = nullptr;
    int status = KXStreamReadCString(&text, stream, 2);
    KXMemoryDeallocate(text);
    return status;
}

int ReadColor(KXStream *stream, KXColor **slot)
{
    KXColor color{0, 0, 0, 0};
    int status = KXStreamReadColor(&color, stream);
    // A failed read leaves the colour already in the slot untouched.
    if (status != KX_STREAM_DONE)
        return status;
    // The pixel value is worked out here from the components instead of being taken from the
    // record.
    color.pixel = KXColorPixel(color);
    delete *slot;
    *slot = new (std::nothrow) KXColor(color);
    return *slot != nullptr ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

}  // namespace

// Two bytes of length, then the characters with their terminator: a name of 5 characters takes 2 +
// 6 = 8, a null or empty one just 2. The counted part stops at 65535, the most the length can
// tell.
uint32_t KXNameGetSavedSize(const KXName *name)
{
    if (name == nullptr || name->length == 0)
        return 2;
    uint32_t n = name->length + 1;
    return 2 + (n < 65535 ? n : 65535);
}

KXTextRun::KXTextRun()
    : paragraph(nullptr), flags(0), attributes(nullptr), start(0), length(0), cachedWidth(0), openCount(0),
      font(nullptr), complete(true)
{
}

// The copy starts outside the list, with no font, image, cached width or open count, as those
// belong to the source's place and state. Memory failure cannot be returned from here, so it is
// left in complete, which SplitAt checks through IsComplete.
KXTextRun::KXTextRun(const KXTextRun &source)
    : KXListNode(), paragraph(source.paragraph), flags(source.flags), attributes(nullptr), start(source.start),
      length(source.length), cachedWidth(0), openCount(0), font(nullptr), complete(true)
{
    const KXTextRunAttributes *a = source.attributes;
    if (a == nullptr)
        return;
    attributes = new (std::nothrow) KXTextRunAttributes;
    if (attributes == nullptr) {
        // With no block the attribute bits must go too, since the getters follow the pointer
        // whenever a bit is set.
        flags &= ~KXrunflagattributemask;
        complete = false;
        return;
    }
    *attributes = *a;
    // The assignment above copied the source's pointers. The image and the colours have one owner,
    // so they are dropped here before a failure could lead to their being freed twice.
    attributes->image = nullptr;
    attributes->textColor = attributes->backgroundColor = nullptr;
    if (!CopyColor(a->textColor, &attributes->textColor) ||
        !CopyColor(a->backgroundColor, &attributes->backgroundColor))
        complete = false;
    // Names are shared, so each takes one more reference, to match the release in ClearAttributes.
    attributes->linkText = RetainOrNull(a->linkText);
    attributes->imageSource = RetainOrNull(a->imageSource);
    attributes->metadata = RetainOrNull(a->metadata);
    attributes->fontName = RetainOrNull(a->fontName);
}

KXTextRun::~KXTextRun()
{
    ClearAttributes();
}

bool KXTextRun::Visit(KXObjectVisitor *visitor)
{
    return visitor->OnTextRun(this);
}

// Sets the range and finds out anew whether it holds a tab. Without a text the range still changes
// and the tab flag stays off. The text must reach to the new end of the run.
void KXTextRun::SetRange(const uint8_t *text, uint16_t newStart, uint16_t newLength)
{
    start = newStart;
    length = newLength;
    cachedWidth = 0;
    flags &= ~KXrunflaghastab;
    if (text == nullptr)
        return;
    // The scan follows the run's current encoding, so SetUnicode has to come before SetRange when
    // both change.
    if (!IsUnicode()) {
        if (std::memchr(text + start, '\t', length) != nullptr)
            flags |= KXrunflaghastab;
        return;
    }
    // Goes by two-byte units from the run's start, so a byte of value 9 inside another character
    // is not taken for a tab. An odd last byte is left out.
    for (uint32_t i = start; i + 2 <= GetEnd(); i += 2) {
        uint16_t unit;
        std::memcpy(&unit, text + i, 2);
        if (unit == '\t') {
            flags |= KXrunflaghastab;
            break;
        }
    }
}

// Changes the mark alone; the bytes are not converted and the tab flag is not worked out again.
void KXTextRun::SetUnicode(bool on)
{
    if (on)
        flags |= KXrunflagunicode;
    else
        flags &= ~KXrunflagunicode;
}

// ---- attributes ---------------------------------------------------------------------

bool KXTextRun::EnsureAttributes()
{
    if (attributes != nullptr)
        return true;
    attributes = new (std::nothrow) KXTextRunAttributes;
    if (attributes == nullptr)
        return false;
    // Zeroed so that names, colours and the image start as null, which the release code relies on.
    // No flag is set here: the caller does that once the value is stored.
    std::memset(attributes, 0, sizeof *attributes);
    return true;
}

// Called after an attribute is removed. It may free the block, so callers must not use pointers
// into it afterwards.
void KXTextRun::DropEmptyAttributes()
{
    if (attributes != nullptr && !HasAttributes())
        ClearAttributes();
}

// Without the bit the caller's value is left as it was, which GetFontAttrs uses to lay the run's
// own values over inherited ones. The name is lent without a new reference.
bool KXTextRun::GetTextFont(KXName **out) const
{
    if (!(flags & KXrunflagtextfont))
        return false;
    *out = attributes->fontName;
    return true;
}

bool KXTextRun::GetTextSize(uint16_t *out) const
{
    if (!(flags & KXrunflagtextsize))
        return false;
    *out = attributes->textSize;
    return true;
}

bool KXTextRun::GetTextStyle(uint16_t *out) const
{
    if (!(flags & KXrunflagtextstyle))
        return false;
    *out = attributes->textStyle;
    return true;
}

bool KXTextRun::GetTextShift(int16_t *out) const
{
    if (!(flags & KXrunflagtextshift))
        return false;
    *out = attributes->textShift;
    return true;
}

bool KXTextRun::GetTextColor(KXColor *out) const
{
    // The bit promises that a colour exists, so the pointer is followed without a further test.
    if (!(flags & KXrunflagtextcolor))
        return false;
    *out = *attributes->textColor;
    return true;
}

bool KXTextRun::GetBackgroundColor(KXColor *out) const
{
    if (!(flags & KXrunflagbackcolor))
        return false;
    *out = *attributes->backgroundColor;
    return true;
}

// Like the other two name getters, this lends the name without a reference; the next change of the
// attribute may release it.
KXName *KXTextRun::GetLinkText() const
{
    return (flags & KXrunflaglinktext) ? attributes->linkText : nullptr;
}

KXName *KXTextRun::GetImageSource() const
{
    return (flags & KXrunflagimagesource) ? attributes->imageSource : nullptr;
}

KXName *KXTextRun::GetMetadata() const
{
    return (flags & KXrunflagmetadata) ? attributes->metadata : nullptr;
}

bool KXTextRun::SetTextFont(KXName *fontName)
{
    // An empty name removes the run's own font, so the parent's font applies again.
    if (fontName == nullptr || KXNameIsEmpty(fontName)) {
        if (attributes != nullptr)
            ReleaseName(&attributes->fontName);
        flags &= ~KXrunflagtextfont;
        DropEmptyAttributes();
        return true;
    }
    if (!EnsureAttributes())
        return false;
    // Retained before the old one is released, as both may be the same name and the run might hold
    // its last reference.
    KXName *kept = KXNameRetain(fontName);
    ReleaseName(&attributes->fontName);
    attributes->fontName = kept;
    flags |= KXrunflagtextfont;
    return true;
}

// Size 0 stands for no size of its own, and removing it may free the whole block.
bool KXTextRun::SetTextSize(uint16_t size)
{
    if (size == 0) {
        if (attributes != nullptr)
            attributes->textSize = 0;
        flags &= ~KXrunflagtextsize;
        DropEmptyAttributes();
        return true;
    }
    if (!EnsureAttributes())
        return false;
    attributes->textSize = size;
    flags |= KXrunflagtextsize;
    return true;
}

// Style 0 removes the override here. SetAttribute writes the member itself when a run must be
// plain against its parent.
bool KXTextRun::SetTextStyle(uint16_t style)
{
    if (style == 0) {
        if (attributes != nullptr)
            attributes->textStyle = 0;
        flags &= ~KXrunflagtextstyle;
        DropEmptyAttributes();
        return true;
    }
    if (!EnsureAttributes())
        return false;
    attributes->textStyle = style;
    flags |= KXrunflagtextstyle;
    return true;
}

// The shift is signed, and 0 means that the run has none.
bool KXTextRun::SetTextShift(int16_t shift)
{
    if (shift == 0) {
        if (attributes != nullptr)
            attributes->textShift = 0;
        flags &= ~KXrunflagtextshift;
        DropEmptyAttributes();
        return true;
    }
    if (!EnsureAttributes())
        return false;
    attributes->textShift = shift;
    flags |= KXrunflagtextshift;
    return true;
}

bool KXTextRun::SetTextColor(const KXColor *color)
{
    if (color == nullptr) {
        if (attributes != nullptr) {
            delete attributes->textColor;
            attributes->textColor = nullptr;
        }
        flags &= ~KXrunflagtextcolor;
        DropEmptyAttributes();
        return true;
    }
    KXColor *copy;
    // The copy is made before the old colour is deleted, so running out of memory keeps the old
    // one, and passing in the run's own colour works too.
    if (!EnsureAttributes() || !CopyColor(color, &copy))
        return false;
    delete attributes->textColor;
    attributes->textColor = copy;
    flags |= KXrunflagtextcolor;
    return true;
}

bool KXTextRun::SetBackgroundColor(const KXColor *color)
{
    if (color == nullptr) {
        if (attributes != nullptr) {
            delete attributes->backgroundColor;
            attributes->backgroundColor = nullptr;
        }
        flags &= ~KXrunflagbackcolor;
        DropEmptyAttributes();
        return true;
    }
    KXColor *copy;
    // The order of SetTextColor: copy first, then delete, then mark.
    if (!EnsureAttributes() || !CopyColor(color, &copy))
        return false;
    delete attributes->backgroundColor;
    attributes->backgroundColor = copy;
    flags |= KXrunflagbackcolor;
    return true;
}

// The slot lies inside the attribute block, so the block must exist when this is called.
bool KXTextRun::ReplaceName(KXName **slot, KXName *value, uint32_t bit)
{
    ReleaseName(slot);
    if (value == nullptr || KXNameIsEmpty(value)) {
        flags &= ~bit;
        // This can free the block that holds the slot, so nothing may touch the slot after it.
        DropEmptyAttributes();
        return true;
    }
    *slot = KXNameRetain(value);
    flags |= bit;
    return true;
}

bool KXTextRun::SetLinkText(KXName *value)
{
    // A block is made only when there is a value to store, so clearing an attribute that was never
    // set allocates nothing.
    if (value != nullptr && !KXNameIsEmpty(value) && !EnsureAttributes())
        return false;
    // With no block there is no name to release, and clearing the bit is enough; the comma
    // expression then answers true.
    return attributes == nullptr ? (flags &= ~KXrunflaglinktext, true)
                                 : ReplaceName(&attributes->linkText, value, KXrunflaglinktext);
}

bool KXTextRun::SetImageSource(KXName *value)
{
    // The loaded image belongs to the old source, so it goes first, even when the new source then
    // cannot be stored.
    ReleaseImage();
    if (value != nullptr && !KXNameIsEmpty(value) && !EnsureAttributes())
        return false;
    return attributes == nullptr ? (flags &= ~KXrunflagimagesource, true)
                                 : ReplaceName(&attributes->imageSource, value, KXrunflagimagesource);
}

bool KXTextRun::SetMetadata(KXName *value)
{
    // Fails before anything has changed if the block cannot be made.
    if (value != nullptr && !KXNameIsEmpty(value) && !EnsureAttributes())
        return false;
    return attributes == nullptr ? (flags &= ~KXrunflagmetadata, true)
                                 : ReplaceName(&attributes->metadata, value, KXrunflagmetadata);
}

void KXTextRun::ReleaseImage()
{
    if (attributes == nullptr || attributes->image == nullptr)
        return;
    // Forgotten before it is closed, so that nothing the close tells the
    // field finds it again.
    KXObject *image = attributes->image;
    attributes->image = nullptr;
    // The width was measured with the image in place and no longer holds.
    cachedWidth = 0;
    image->Close();
}

// Drops the image and the three names but keeps the block, font, size, style, shift and colours.
// It must not free the block, since ClearAttributes goes on using it after this call.
void KXTextRun::ClearReferences()
{
    if (attributes == nullptr)
        return;
    ReleaseImage();
    ReleaseName(&attributes->linkText);
    ReleaseName(&attributes->imageSource);
    ReleaseName(&attributes->metadata);
    flags &= ~(KXrunflaglinktext | KXrunflagimagesource | KXrunflagmetadata);
}

void KXTextRun::ClearAttributes()
{
    // The bits go first, so the getters report no attributes while the image is being closed
    // below.
    flags &= ~KXrunflagattributemask;
    if (attributes == nullptr)
        return;
    // Has to come before the block is deleted, as the image and the names are reached through it.
    ClearReferences();
    ReleaseName(&attributes->fontName);
    delete attributes->textColor;
    delete attributes->backgroundColor;
    delete attributes;
    attributes = nullptr;
}

// Gives the font the run is really shown in. The parent is asked unless all three values are the
// run's own; then the run's values are laid over. A run with only a size of 14 thus takes name and
// style from its parent.
void KXTextRun::GetFontAttrs(KXName **fontName, uint16_t *size, uint16_t *style)
{
    *fontName = nullptr;
    *size = 0;
    *style = 0;
    if ((flags & KXrunflagfontmask) != KXrunflagfontmask && paragraph != nullptr &&
        paragraph->GetParent() != nullptr)
        paragraph->GetParent()->GetFontAttrs(fontName, size, style);
    GetTextFont(fontName);
    GetTextSize(size);
    GetTextStyle(style);
}

// Tells whether two runs could be treated as one. Runs with an image source never match, not even
// with themselves.
bool KXTextRun::SameAttributes(const KXTextRun *a, const KXTextRun *b, bool loose)
{
    if ((a->flags | b->flags) & KXrunflagimagesource)
        return false;
    uint32_t mask = 0x0003C000 | KXrunflaglinktext | KXrunflagfontmask | KXrunflagunicode;
    // The loose comparison leaves out the flagged, pressed and visited states, which then may
    // differ.
    if (!loose)
        mask |= KXrunflagflagged | KXrunflaglinkpressed | KXrunflaglinkvisited;
    // After this test the masked bits are equal in both runs, so a masked bit found in one set of
    // flags holds for the other too.
    if ((a->flags & mask) != (b->flags & mask))
        return false;
    if (!a->HasAttributes())
        return true;
    const KXTextRunAttributes *x = a->attributes, *y = b->attributes;
    // Values are compared only where their bit is set; the rest of the block says nothing about
    // how the run looks.
    uint32_t f = a->flags;
    if ((f & KXrunflagtextfont) && !SameName(x->fontName, y->fontName))
        return false;
    if ((f & KXrunflagtextsize) && x->textSize != y->textSize)
        return false;
    if ((f & KXrunflagtextstyle) && x->textStyle != y->textStyle)
        return false;
    if ((f & KXrunflaglinktext) && !SameName(x->linkText, y->linkText))
        return false;
    if ((f & KXrunflagmetadata) && !SameName(x->metadata, y->metadata))
        return false;
    if ((f & KXrunflagtextcolor) && !SameColor(x->textColor, y->textColor))
        return false;
    if ((f & KXrunflagbackcolor) && !SameColor(x->backgroundColor, y->backgroundColor))
        return false;
    return !(f & KXrunflagtextshift) || x->textShift == y->textShift;
}

// ---- the record ---------------------------------------------------------------------

namespace {

// Whether the record carries a font: own font attributes or UTF-16 text.
bool WritesFont(uint32_t flags)
{
    // UTF-16 text needs a font entry even without own font attributes, because the encoding is
    // part of what Save looks up in the font table.
    return (flags & (KXrunflagfontmask | KXrunflagunicode)) != 0;
}

bool WritesExtended(uint32_t flags)
{
    // Metadata alone calls for the extended form, from file version 5500 on.
    return KXstackfileversion > 5499 && (flags & KXrunflagmetadata) != 0;
}

}  // namespace

// Counts the flags word and the attributes after it, not the tag, start or length. A plain
// single-byte run gives 0. A run with its own size and a link text of 5 characters gives 4 + 2 + 8
// = 14.
uint32_t KXTextRun::GetSavedSize()
{
    if (!HasAttributes() && !WritesFont(flags))
        return 0;
    uint32_t size = 4;
    if (WritesFont(flags))
        size += 2;
    // Colours take three 16-bit components; the pixel value is not stored.
    if (flags & KXrunflagtextcolor)
        size += 6;
    if (flags & KXrunflagbackcolor)
        size += 6;
    if (flags & KXrunflagtextshift)
        size += 2;
    if (flags & KXrunflaglinktext)
        size += KXNameGetSavedSize(attributes->linkText);
    if (flags & KXrunflagimagesource)
        size += KXNameGetSavedSize(attributes->imageSource);
    if (flags & KXrunflagmetadata)
        size += KXNameGetSavedSize(attributes->metadata);
    return size;
}

int KXTextRun::Save(KXStream *stream)
{
    bool extended = WritesExtended(flags);
    // Passing states and the file's own marks are taken out of the word, so that it says just what
    // follows in the record.
    uint32_t word = flags & ~(KXrunflagflagged | KXrunflaglinkvisited | kFileOnlyBits);
    if (!extended)
        word &= ~KXrunflagmetadata;
    // In the file a set font bit means inherited, so the three bits are turned over: a run with
    // only its own size is written with the size bit off and the name and style bits on.
    if (WritesFont(word))
        word = (word | KXrunflagfontindex) ^ KXrunflagfontmask;
    int status = KXStreamWriteUInt8(extended ? KXruntagextended : KXruntag, stream);
    // The size goes before the attributes so that Load can step over bytes it does not know.
    if (status == KX_STREAM_DONE && extended)
        status = KXStreamWriteCompactUInt(GetSavedSize(), stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt32(word, stream);
    if (status == KX_STREAM_DONE && (word & KXrunflagfontindex)) {
        KXName *fontName;
        uint16_t size, style;
        // The table entry holds a complete font, so the inherited parts are filled in; the bits in
        // the word tell Load which parts to keep.
        GetFontAttrs(&fontName, &size, &style);
        status = KXStreamWriteUInt16(KXFontTableLookup(fontName, style, size, IsUnicode()), stream);
    }
    // The order from here on is fixed by the record: text colour, background, shift, link text,
    // image source, metadata. GetSavedSize and Load follow the same bits.
    if (status == KX_STREAM_DONE && (word & KXrunflagtextcolor))
        status = KXStreamWriteColor(*attributes->textColor, stream);
    if (status == KX_STREAM_DONE && (word & KXrunflagbackcolor))
        status = KXStreamWriteColor(*attributes->backgroundColor, stream);
    if (status == KX_STREAM_DONE && (word & KXrunflagtextshift))
        status = KXStreamWriteInt16(attributes->textShift, stream);
    if (status == KX_STREAM_DONE && (word & KXrunflaglinktext))
        status = KXStreamWriteName(attributes->linkText, stream, 2);
    if (status == KX_STREAM_DONE && (word & KXrunflagimagesource))
        status = KXStreamWriteName(attributes->imageSource, stream, 2);
    if (status == KX_STREAM_DONE && (word & KXrunflagmetadata))
        status = KXStreamWriteName(attributes->metadata, stream, 2);
    // The range closes each record and lies outside the stored size.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(start, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(length, stream);
    return status;
}

int KXTextRun::Load(KXStream *stream, const char *version, bool extended)
{
    // Loading replaces what the run had, so old names, colours and the image are given up first.
    ClearAttributes();
    uint32_t size = 0;
    int64_t begin = 0;
    int status = KX_STREAM_DONE;
    if (extended) {
        status = KXStreamReadCompactUInt(&size, stream);
        // The stored size counts from here, so the position is kept to find out later how much was
        // used.
        begin = KXStreamTell(stream);
        if (status == KX_STREAM_DONE && begin < 0)
            status = KX_STREAM_ERROR;
    }
    uint32_t word = 0;
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt32(&word, stream);
    if (status != KX_STREAM_DONE)
        return status;
    word &= ~KXrunflagflagged;
    // Without the extended tag the record holds no metadata, so the bit must not make the code
    // below read one.
    if (!extended)
        word &= ~KXrunflagmetadata;
    // The attributes are set through the word as they are read.
    flags = word & ~KXrunflagattributemask;
    if (word & KXrunflagfontindex) {
        KXName *fontName = nullptr;
        uint16_t fontSize = 0, fontStyle = 0;
        bool unicode = false;
        // Records up to version 1.3 hold the font name, size and style themselves; later ones hold
        // an index into the font table.
        if (KXVersionCompare(version, "1.3") <= 0) {
            status = KXStreamReadName(&fontName, stream, 2);
            if (status == KX_STREAM_DONE)
                status = KXStreamReadUInt16(&fontSize, stream);
            if (status == KX_STREAM_DONE)
                status = KXStreamReadUInt16(&fontStyle, stream);
            if (status != KX_STREAM_DONE) {
                if (fontName != nullptr)
                    KXNameRelease(fontName);
                return status;
            }
            // The inline name reads as a font table entry does; the run's
            // own encoding stands for the mark after a comma.
            const char *stored = fontName != nullptr ? KXNameGetCString(fontName) : "";
            size_t nameLength = KXFontTableStoredNameLength(stored, &unicode);
            if (unicode) {
                // The mark is cut off by making a new name. The old one is released before the
                // result is tested, so it is given up on failure too.
                KXName *cut = nullptr;
                bool made = KXNameCreateWithChars(stored, uint32_t(nameLength), &cut);
                KXNameRelease(fontName);
                if (!made)
                    return KX_STREAM_ERROR;
                fontName = cut;
            }
            // With the font bits cleared, all three count as own below, as an inline font has no
            // inherited parts.
            word &= ~KXrunflagfontmask;
        } else {
            uint16_t index;
            status = KXStreamReadUInt16(&index, stream);
            if (status != KX_STREAM_DONE)
                return status;
            KXFontTableGetEntry(index, &fontName, &fontStyle, &fontSize, &unicode);
            // The table's name is retained so that the release further down is right for both ways
            // of getting it.
            if (fontName != nullptr)
                KXNameRetain(fontName);
        }
        // In the file a set font bit means inherited; an inline font is
        // wholly the run's own.
        uint32_t own = ~word & KXrunflagfontmask;
        bool stored = true;
        // A missing or empty name is not stored, so the font stays inherited although the word
        // calls it the run's own.
        if ((own & KXrunflagtextfont) && fontName != nullptr && !KXNameIsEmpty(fontName))
            stored = SetTextFont(fontName);
        if (stored && (own & KXrunflagtextsize))
            stored = SetTextSize(fontSize);
        if (stored && (own & KXrunflagtextstyle))
            stored = SetTextStyle(fontStyle);
        // SetTextFont took its own reference, so the one from reading is given up on success and
        // failure alike.
        if (fontName != nullptr)
            KXNameRelease(fontName);
        if (!stored)
            return KX_STREAM_ERROR;
    }
    if (word & KXrunflagtextcolor) {
        status = EnsureAttributes() ? ReadColor(stream, &attributes->textColor) : KX_STREAM_ERROR;
        // The bit is set only once the colour is in place, because the getters follow the pointer
        // as soon as they see it.
        if (status == KX_STREAM_DONE)
            flags |= KXrunflagtextcolor;
        if (status == KX_STREAM_DONE && (word & KXrunflagtextcolorname))
            status = DropColorName(stream);
    }
    if (status == KX_STREAM_DONE && (word & KXrunflagbackcolor)) {
        status = EnsureAttributes() ? ReadColor(stream, &attributes->backgroundColor) : KX_STREAM_ERROR;
        if (status == KX_STREAM_DONE)
            flags |= KXrunflagbackcolor;
        // Before version 2.0 a name follows the background colour without a mark for it; from then
        // on the bit tells.
        if (status == KX_STREAM_DONE && (KXVersionCompare(version, "2.0") < 0 || (word & KXrunflagbackcolorname)))
            status = DropColorName(stream);
    }
    if (status == KX_STREAM_DONE && (word & KXrunflagtextshift)) {
        status = EnsureAttributes() ? KXStreamReadInt16(&attributes->textShift, stream) : KX_STREAM_ERROR;
        if (status == KX_STREAM_DONE)
            flags |= KXrunflagtextshift;
    }
    // The table's order is the order in the record, and each member pointer names the slot that a
    // bit fills.
    struct {
        uint32_t bit;
        KXName *KXTextRunAttributes::*slot;
    } names[] = {{KXrunflaglinktext, &KXTextRunAttributes::linkText},
                 {KXrunflagimagesource, &KXTextRunAttributes::imageSource},
                 {KXrunflagmetadata, &KXTextRunAttributes::metadata}};
    for (auto &n : names) {
        if (status != KX_STREAM_DONE || !(word & n.bit))
            continue;
        if (!EnsureAttributes()) {
            status = KX_STREAM_ERROR;
            break;
        }
        KXName *read = nullptr;
        status = KXStreamReadName(&read, stream, 2);
        if (status == KX_STREAM_DONE) {
            // The reference from reading passes to the slot, so it is neither retained nor
            // released again.
            ReleaseName(&(attributes->*n.slot));
            attributes->*n.slot = read;
            flags |= n.bit;
        }
    }
    if (status == KX_STREAM_DONE && extended) {
        // Attribute bytes a later writer added are skipped.
        int64_t used = KXStreamTell(stream) - begin;
        // Reading past the stored size means that size and flags contradict each other, so the
        // record is refused.
        if (used > int64_t(size))
            status = KX_STREAM_ERROR;
        else if (used < int64_t(size)) {
            uint64_t left;
            // A size that reaches beyond the data is reported as short instead of seeking past the
            // end. With a size of 20 and 14 used, the 6 bytes left are skipped.
            if (KXStreamGetRemaining(stream, &left) && left < uint64_t(size - used))
                status = KX_STREAM_SHORT;
            else
                status = KXStreamSeekRelative(stream, int64_t(size) - used);
        }
    }
    // Comes after the skip, since the range follows whatever the extended part holds.
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt16(&start, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt16(&length, stream);
    // These bits described the record alone; left in the flags, they would not mean anything for a
    // run in memory.
    flags &= ~kFileOnlyBits;
    // Frees a block that was made for an attribute whose reading then failed.
    DropEmptyAttributes();
    return status;
}

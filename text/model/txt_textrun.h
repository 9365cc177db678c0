// A text run: a stretch of a paragraph's text sharing one set of character
// attributes (font, size, style, colours, shift, link, inline image,
// metadata) and one encoding, native Windows-1252 bytes or UTF-16 code
// units. Runs form a ring owned by their paragraph and partition its text.
// This file holds the run's data, its attributes and its stack-file record;
// measuring and drawing come with the layout code.
#ifndef KX_TEXT_TEXTRUN_H
#define KX_TEXT_TEXTRUN_H

#include "foundation/fnd_color.h"
#include "foundation/fnd_listnode.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_recordpool.h"
#include "foundation/fnd_stream.h"

#include <cstddef>
#include <cstdint>
#include <new>

class KXParagraph;
class KXObject;
class KXObjectVisitor;
class KXFont;

// Run flag bits.
enum : uint32_t {
    KXrunflagfontindex = 0x8,          // stack file only: a font table index follows
    KXrunflagtextcolor = 0x4000,
    KXrunflagmetadata = 0x8000,
    KXrunflagtextshift = 0x10000,
    KXrunflagbackcolor = 0x20000,
    KXrunflagtextcolorname = 0x40000,  // stack file only: a colour name follows
    KXrunflaghastab = 0x80000,
    KXrunflagbackcolorname = 0x100000, // stack file only: a colour name follows
    KXrunflaglinktext = 0x200000,
    KXrunflagimagesource = 0x400000,
    KXrunflagflagged = 0x800000,
    KXrunflagtextfont = 0x1000000,
    KXrunflagtextsize = 0x2000000,
    KXrunflagtextstyle = 0x4000000,
    KXrunflaglinkpressed = 0x8000000,
    KXrunflaglinkvisited = 0x10000000,
    KXrunflagunicode = 0x20000000,
    KXrunflagfontmask = 0x7000000,
    KXrunflagattributemask = 0x0763C000,
};

// The attributes editing sets on a run by property id.
enum : uint32_t {
    KXrunattributetextfont = 295,
    KXrunattributetextsize = 297,
    KXrunattributesetstyle = 299,    // the value is a style keyword number
    KXrunattributeclearstyle = 300,
    KXrunattributelinktext = 586,
    KXrunattributeimagesource = 587,
    KXrunattributemetadata = 588,
    KXrunattributeflagged = 600,
    KXrunattributetextstyle = 652,
};

// Record tags of a run.
enum : uint8_t {
    KXruntag = 13,
    KXruntagextended = 27,
};

// The attributes a run sets itself; made on the first set, freed when the
// run sets none.
struct KXTextRunAttributes {
    // A loaded stack's styled runs each hold one: from the record pool.
    static void *operator new(size_t size) { return KXRecordAllocateOrExit(size); }
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { return KXRecordAllocate(size); }
    static void operator delete(void *record, size_t size) noexcept { KXRecordFree(record, size); }

    KXColor *textColor;        // owned
    KXColor *backgroundColor;  // owned
    KXName *linkText;          // each name retained
    KXName *imageSource;
    KXName *metadata;
    KXObject *image;           // resolved image, none until opened
    int16_t imageX, imageY;
    KXName *fontName;
    uint16_t textSize;
    uint16_t textStyle;
    int16_t textShift;         // positive moves the text down
};

class KXTextRun : public KXListNode {
public:
    KXTextRun();
    // Copies paragraph, flags, range and a deep copy of the attributes;
    // check IsComplete for memory exhaustion.
    KXTextRun(const KXTextRun &source);
    ~KXTextRun() override;
    KXTextRun &operator=(const KXTextRun &) = delete;
    bool IsComplete() const { return complete; }

    // Every paragraph of a loaded stack holds runs: made and freed in
    // large numbers, they come from the record pool.
    static void *operator new(size_t size) { return KXRecordAllocateOrExit(size); }
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { return KXRecordAllocate(size); }
    static void operator delete(void *run, size_t size) noexcept { KXRecordFree(run, size); }

    bool Visit(KXObjectVisitor *visitor);

    // ---- range and encoding
    uint16_t GetStart() const { return start; }
    uint16_t GetLength() const { return length; }
    uint32_t GetEnd() const { return uint32_t(start) + length; }
    // Sets the range and recomputes the tab bit from the paragraph's text.
    void SetRange(const uint8_t *text, uint16_t newStart, uint16_t newLength);
    bool IsUnicode() const { return (flags & KXrunflagunicode) != 0; }
    uint16_t GetUnitSize() const { return IsUnicode() ? 2 : 1; }
    uint16_t GetCharCount() const { return IsUnicode() ? uint16_t(length / 2) : length; }

    // ---- attributes
    bool HasAttributes() const { return (flags & KXrunflagattributemask) != 0; }
    bool HasFontAttrs() const { return (flags & KXrunflagfontmask) != 0; }
    // Each answers false (leaving the out value alone) when the run does
    // not set the attribute.
    bool GetTextFont(KXName **font) const;
    bool GetTextSize(uint16_t *size) const;
    bool GetTextStyle(uint16_t *style) const;
    bool GetTextShift(int16_t *shift) const;
    bool GetTextColor(KXColor *color) const;
    bool GetBackgroundColor(KXColor *color) const;
    KXName *GetLinkText() const;
    KXName *GetImageSource() const;
    KXName *GetMetadata() const;
    // Null clears; the font name is retained.
    bool SetTextFont(KXName *font);
    bool SetTextSize(uint16_t size);   // 0 clears
    bool SetTextStyle(uint16_t style); // 0 clears
    bool SetTextShift(int16_t shift);  // 0 clears
    bool SetTextColor(const KXColor *color);
    bool SetBackgroundColor(const KXColor *color);
    // An empty name or null clears.
    bool SetLinkText(KXName *text);
    bool SetImageSource(KXName *source);
    bool SetMetadata(KXName *data);
    void SetUnicode(bool on);
    // The font the run writes: its own name, size and style where set, the
    // paragraph owner's effective ones otherwise.
    void GetFontAttrs(KXName **font, uint16_t *size, uint16_t *style);
    // Closes the image the run shows and forgets it; its source stays, to
    // be resolved again.
    void ReleaseImage();
    // Drops link text, image source and metadata.
    void ClearReferences();
    // Clears every attribute and frees the record.
    void ClearAttributes();
    // Whether two runs can be one: never with an image; equal attribute
    // bits and values, and unless loose the transient bits too.
    static bool SameAttributes(const KXTextRun *a, const KXTextRun *b, bool loose);

    // ---- the record
    // Reads the record after its tag; extended for tag 27.
    int Load(KXStream *stream, const char *version, bool extended);
    int Save(KXStream *stream);
    // The bytes of the record's attribute part (flags to metadata) as an
    // extended record counts them.
    uint32_t GetSavedSize();

    // ---- stepping through the paragraph (text/model/txt_runstepping.cpp);
    // indexes are byte offsets of the paragraph's text.
    // The run holding the byte at the index, passing over empty runs;
    // null past either end.
    KXTextRun *FindRunAt(uint32_t index);
    // In a UTF-16 run an index at an odd distance from the start moves up
    // or down to a whole unit.
    uint16_t AlignToChar(uint16_t index, bool up) const;
    // Bytes to the next character boundary (4 for a surrogate pair).
    uint16_t NextCharSize(uint16_t index) const;
    // Bytes back to the previous boundary, in the run holding the byte
    // before the index.
    uint16_t PrevCharSize(uint16_t index);
    // Move the index one character on or back; the run holding the new
    // index, or null at the paragraph's ends.
    KXTextRun *StepForward(uint16_t *index);
    KXTextRun *StepBack(uint16_t *index);
    // The character at a byte index (a UTF-16 unit, or the code point of
    // a native byte); -1 beyond either end.
    int32_t GetCharAt(uint32_t index);
    // Compare or search in the run's units (false in an empty run).
    bool IsChar(const uint8_t *pointer, uint16_t character) const;
    bool FindChar(const uint8_t *pointer, uint32_t count, uint16_t character, uint32_t *offset) const;
    // Whether the unit at the pointer is white space (never the no-break space).
    bool IsBlankAt(const uint8_t *pointer) const;
    // Whether the run holds a vertical tab; the index after the first.
    bool FindLineBreak(uint16_t *index) const;
    // Moves the start and grows the length (only the start when the length
    // does not change); an image run left empty loses its attributes.
    void ShiftRange(const uint8_t *text, int32_t startDelta, int32_t lengthDelta);
    // A copy of the run takes [index, end) and follows it; null when the
    // index is outside the run or memory runs out.
    KXTextRun *SplitAt(uint16_t index);
    // Sets an attribute by property id: names from the text (none or empty
    // clears), flagged when the value is 1, size and style from the value
    // (no text clears), a style keyword set or cleared (the value is its
    // number) starting from the field's style.
    bool SetAttribute(uint32_t property, const KXStringRef *text, uint32_t value);

    // ---- fields, in their fixed order
    KXParagraph *paragraph;
    uint32_t flags;
    KXTextRunAttributes *attributes;
    uint16_t start;
    uint16_t length;
    float cachedWidth;
    uint16_t openCount;
    KXFont *font;

private:
    const uint8_t *GetParagraphText() const;
    uint16_t GetParagraphLength() const;
    bool EnsureAttributes();
    // Frees the record when no attribute bit is left.
    void DropEmptyAttributes();
    bool ReplaceName(KXName **slot, KXName *value, uint32_t bit);
    bool complete;
};

// The stored size of a name: 2 for none or empty, else 2 + length + 1
// (at most 65537).
uint32_t KXNameGetSavedSize(const KXName *name);

#endif

// A paragraph of field text: its bytes (one range per run, native bytes or
// UTF-16 code units in host order), the ring of text runs that partitions
// them, the optional paragraph attribute record, and the cursor, selection
// and open state the editing and layout code use. A paragraph ends where
// the field's text has a return; the return is not stored.
#ifndef KX_TEXT_PARAGRAPH_H
#define KX_TEXT_PARAGRAPH_H

#include "foundation/fnd_listnode.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_recordpool.h"
#include "foundation/fnd_stream.h"
#include "text/model/txt_paragraphattrs.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

class KXObject;
class KXField;
class KXTextRun;
class KXLayoutLine;
class KXObjectVisitor;
class KXWorkValue;
class KXVariableValue;

// Record tags of a paragraph.
enum : uint8_t {
    KXparagraphtag = 12,
    KXparagraphtagattributes = 26,
};

// Paragraph state bits.
enum : uint8_t {
    KXparagraphselectedfromstart = 0x01,
    KXparagraphselectedtoend = 0x02,
    KXparagraphrunschanged = 0x04,
    // The text lies in a shared slab (foundation/fnd_textslab.h), as a
    // load leaves short texts, not in a heap block of its own.
    KXparagraphtextinslab = 0x08,
};

// Paragraph layout bits.
enum : uint8_t { KXparagraphneedsreflow = 0x01 };

// No index (selection start, end and anchor when nothing is selected).
const uint16_t KXparagraphnoindex = 0xFFFF;
// The longest text a paragraph holds through editing.
const uint32_t KXparagraphmaxedit = 65502;
// The longest text a paragraph record can carry (its prefix counts a NUL).
const uint32_t KXparagraphmaxtext = 65534;

class KXParagraph : public KXListNode {
public:
    KXParagraph();
    // Copies parent, text, runs and attributes; check IsComplete.
    KXParagraph(const KXParagraph &source);
    ~KXParagraph() override;
    KXParagraph &operator=(const KXParagraph &) = delete;
    bool IsComplete() const { return complete; }

    // A stack's fields hold tens of thousands of paragraphs, made together
    // when the stack loads: they come from the record pool.
    static void *operator new(size_t size) { return KXRecordAllocateOrExit(size); }
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { return KXRecordAllocate(size); }
    static void operator delete(void *paragraph, size_t size) noexcept { KXRecordFree(paragraph, size); }

    // The field, or the styled-text container, whose font the runs inherit.
    void SetParent(KXObject *field) { parent = field; }
    KXObject *GetParent() const { return parent; }
    bool Visit(KXObjectVisitor *visitor, uint32_t order);

    // ---- text and runs
    const uint8_t *GetText();
    uint16_t GetLength() const { return length; }
    uint16_t GetCharCount();
    KXTextRun *GetRuns() const { return runs; }
    // Adopts a heap block (KXMemoryAllocate) of length bytes as the text,
    // with one run covering it.
    bool SetText(uint8_t *buffer, uint16_t byteLength, bool unicode);
    // An empty text when there is none, and one plain native run over the
    // whole text.
    bool ResetRuns();
    void DeleteRuns();
    // Joins each run with its successor while their attributes agree.
    void MergeRuns();
    void RemoveEmptyRuns();
    // Appends a run (taking it) at the end of the ring.
    void AppendRun(KXTextRun *run);

    // ---- paragraph attributes (text/model/txt_paragraphattrs.cpp)
    bool HasAttributes() const { return attributes != nullptr; }
    // Whether the text is in the field's font throughout: one run (or
    // none) without a style, a size or a font of its own.
    bool IsPlainText() const { return !NeedsRunRecords(); }
    void ClearAttributes();
    // A deep copy of the source's record, or none (also for no source);
    // false when memory runs out.
    bool CopyAttributes(const KXParagraph *source);
    uint32_t GetAttributesSavedSize() const;
    int SaveAttributes(KXStream *stream) const;
    int LoadAttributes(KXStream *stream);
    KXParagraphAttributes *GetAttributes() const { return attributes; }
    // Direct setters for importers and tests: a record is made as needed
    // and freed when nothing is left set.
    bool SetListStyle(uint32_t style);
    bool SetListIndex(uint16_t index);
    bool SetMetadata(KXName *name);
    // The same from text; empty text removes it.
    bool SetMetadataText(const KXStringRef &text);
    uint32_t GetListStyle() const;
    uint32_t GetListDepth() const;
    uint16_t GetListIndex() const;
    bool IsHidden() const;
    KXName *GetMetadata() const;
    // ---- paragraph properties (text/model/txt_paragraphprops.cpp)
    // Sets one property from a value; an empty value removes it. False
    // after the value's execution error; properties that are no paragraph
    // attribute are ignored (true).
    bool SetAttribute(uint32_t property, KXWorkValue &value);
    // Reports one property (first cleared): what the paragraph sets, or
    // with effective the value in force with the field's (the list number
    // counts back as far as first, the ring's first paragraph).
    void GetAttribute(uint32_t property, KXWorkValue &value, bool effective, const KXParagraph *first);
    // Makes this paragraph's setting of one property equal to the source's.
    bool CopyAttribute(uint32_t property, const KXParagraph *source);
    // Sets each paragraph attribute the array has a key for (textAlign,
    // listStyle ... listIndex, in that order); a bad value leaves that
    // attribute alone and the others are still set.
    void SetAttributesFromArray(KXVariableValue &array);
    // The number of a numbered list paragraph, counted back over the
    // paragraphs before it as far as first (the ring's first paragraph).
    uint32_t GetListNumber(const KXParagraph *first);

    // ---- values in force and the geometry they give
    // (text/model/txt_paragraphvalues.cpp). Each reads the paragraph's own
    // attributes and, where it sets none, its field's; first is the first
    // paragraph of the paragraph's ring.
    // 0 left, 1 center, 2 right, 3 justify.
    uint32_t GetTextAlign() const;
    // A list paragraph never has vGrid; vGrid implies dontWrap and no
    // first indent.
    bool GetVGrid() const;
    bool GetHGrid() const;
    bool GetDontWrap() const;
    int32_t GetFirstIndent() const;
    int32_t GetEffectivePadding() const;
    // The indent of one list level, and the room of a list label.
    int32_t GetListIndent() const;
    int32_t GetLabelIndent() const;
    // The stops in force (null with none) and whether they are columns.
    const uint16_t *GetEffectiveTabStops(uint16_t *count, bool *columns) const;
    int32_t GetCellWidth() const;
    int32_t GetLeftInset() const;
    int32_t GetRightInset() const;
    int32_t GetTopInset(const KXParagraph *first) const;
    int32_t GetBottomInset(const KXParagraph *first) const;
    // Whether this paragraph and the one before (after) it draw one grid
    // border between them.
    bool SharesTopBorder(const KXParagraph *first) const;
    bool SharesBottomBorder(const KXParagraph *first) const;
    int32_t GetTopBorderWidth(const KXParagraph *first) const;
    int32_t GetBottomBorderWidth(const KXParagraph *first) const;
    // The widths the first and the other lines may wrap to in a text area
    // of textWidth (each at least 1).
    void GetFlowWidths(int32_t textWidth, int32_t *firstLine, int32_t *otherLines) const;
    // Where a line starts within the text box, shrinking the available
    // width by what the indent takes.
    float GetLineOffset(float *available, bool firstLine, float lineWidth) const;
    // How far a paragraph wider than the text area moves by its alignment.
    int32_t GetAlignOffset(int32_t textWidth, int32_t paragraphWidth) const;
    // The text and border boxes of the paragraph at (x, y) in a text area
    // textWidth wide, the paragraph paragraphWidth wide and height high.
    struct Box {
        int32_t left, top, width, height;
    };
    void GetBoxRects(int32_t x, int32_t y, int32_t textWidth, int32_t paragraphWidth, int32_t height,
                     Box *text, Box *border, const KXParagraph *first) const;
    // The label of a list paragraph ("3.", "c.", "iv."; empty for bullets
    // and skipped items).
    std::string GetListLabel(const KXParagraph *first);

    // ---- the record
    // Reads the record after its tag; with attributes for tag 26. Status 0,
    // the stream's error, or 2 for a malformed record (runs that do not
    // partition the text, odd UTF-16 ranges).
    int Load(KXStream *stream, const char *version, bool withAttributes);
    int Save(KXStream *stream);

    // ---- fields, in their fixed order
    KXObject *parent;
    uint8_t *text;
    uint16_t capacity;
    uint16_t length;
    KXTextRun *runs;
    KXLayoutLine *lines;
    uint16_t cursor;
    uint16_t selectionStart;
    uint16_t selectionEnd;
    uint16_t selectionAnchor;
    uint16_t openCount;
    uint8_t stateBits;
    uint8_t layoutBits;
    KXParagraphAttributes *attributes;

private:
    // Checks that the runs read cover the text in order, without gap or
    // overlap, UTF-16 runs on whole code units.
    bool RunsPartitionText() const;
    // Whether the record must carry its runs.
    bool NeedsRunRecords() const;
    // Lets go of the text, whichever kind of block holds it, and takes
    // the new one (null, or a heap block).
    void ReplaceText(uint8_t *heapText);
    // Translates the bytes just read to host form (UTF-16 byte order, Mac
    // Roman native text).
    void ConvertLoadedText();
    bool complete;
};

// The bullet of the disc, circle and square list styles: one native
// byte, or the UTF-16 character of each.
uint16_t KXListBulletChar(uint32_t style, bool utf16);
// The label of a numbered list style for a number ("12.", "ab.", "XIV.");
// empty for the other styles.
std::string KXListLabelFormat(uint32_t style, uint32_t number);

// The textAlign in force of a field, which its paragraphs that set none
// take: 0 left, 1 center, 2 right, 3 justify (0 for no field).
uint32_t KXFieldTextAlign(KXField *field);

// Whether a property code is a paragraph attribute's.
bool KXParagraphIsAttribute(uint32_t property);

// Deletes every paragraph of a ring.
void KXParagraphRingDelete(KXParagraph *ring);
// Reads paragraph records (tags 12 and 26), each parented to parent and
// appended to the ring, until another tag, which is left in the stream. A
// paragraph that fails to load is deleted and its status answered.
int KXParagraphRingLoad(KXStream *stream, KXObject *parent, const char *version, KXParagraph **ring);

#endif

// A paragraph of field text: its bytes (one range per run, native bytes or
// UTF-16 code units in host order), the ring of text runs that partitions
// them, the optional paragraph attribute record, and the cursor, selection
// and open state the editing and layout code use. A paragraph ends where
// the field's text has a return; the return is not stored.
#ifndef KX_TEXT_PARAGRAPH_H
#define KX_TEXT_PARAGRAPH_H

#include "foundation/fnd_listnode.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_stream.h"
#include "text/model/txt_paragraphattrs.h"

#include <cstdint>

class KXObject;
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
    void ClearAttributes();
    // A deep copy of the source's record, or none; false when memory runs out.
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
    // Translates the bytes just read to host form (UTF-16 byte order, Mac
    // Roman native text).
    void ConvertLoadedText();
    bool complete;
};

// Whether a property code is a paragraph attribute's.
bool KXParagraphIsAttribute(uint32_t property);

// Deletes every paragraph of a ring.
void KXParagraphRingDelete(KXParagraph *ring);
// Reads paragraph records (tags 12 and 26), each parented to parent and
// appended to the ring, until another tag, which is left in the stream. A
// paragraph that fails to load is deleted and its status answered.
int KXParagraphRingLoad(KXStream *stream, KXObject *parent, const char *version, KXParagraph **ring);

#endif

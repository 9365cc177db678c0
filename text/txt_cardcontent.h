// Per-card content of a control: a field's text on one card (or shared by
// all cards under card id 0), a button's hilite on one card, or, in a
// field's scroll ring, the vertical scroll on one card. Records form a
// ring owned by their control; in stack files they follow the control's
// record with tag 11 (fields) or 9 (buttons).
#ifndef KX_TEXT_CARDCONTENT_H
#define KX_TEXT_CARDCONTENT_H

#include "foundation/fnd_listnode.h"
#include "foundation/fnd_recordpool.h"
#include "foundation/fnd_stream.h"

#include <cstddef>
#include <cstdint>
#include <new>

class KXObject;
class KXParagraph;

// Record tags.
enum : uint8_t {
    KXcardcontenttagbutton = 9,
    KXcardcontenttagfield = 11,
};

// Bit of the card id word: the content is still one unsplit string.
const uint32_t KXcardcontentunsplit = 0x80000000u;

// A button's hilite value that is neither false (0) nor true (1).
const uint8_t KXcardcontentmixed = 2;

class KXCardContent : public KXListNode {
public:
    explicit KXCardContent(uint32_t cardId = 0);
    // Copies the id word and the content (string, paragraphs or value);
    // check IsComplete.
    KXCardContent(const KXCardContent &source);
    ~KXCardContent() override;
    KXCardContent &operator=(const KXCardContent &) = delete;
    bool IsComplete() const { return complete; }

    // A field holds one per card it has text on, made together when the
    // stack loads: they come from the record pool.
    static void *operator new(size_t size) { return KXRecordAllocateOrExit(size); }
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { return KXRecordAllocate(size); }
    static void operator delete(void *content, size_t size) noexcept { KXRecordFree(content, size); }

    uint32_t GetCardId() const { return cardIdWord & ~KXcardcontentunsplit; }
    void SetCardId(uint32_t id);
    bool IsUnsplit() const { return (cardIdWord & KXcardcontentunsplit) != 0; }
    const char *GetUnsplitText() const { return IsUnsplit() ? static_cast<const char *>(content.text) : nullptr; }

    // The field's paragraphs of this card: an unsplit string is split into
    // one paragraph per non-empty line first, and a record without text
    // gets one empty paragraph. Null only when memory runs out.
    KXParagraph *GetParagraphs(KXObject *parent);
    // Stores a ring (or none), taking it; any old content is freed.
    void SetParagraphs(KXParagraph *ring);
    KXParagraph *PeekParagraphs() const { return IsUnsplit() ? nullptr : content.paragraphs; }
    // Takes an unsplit string (a heap block of KXMemoryAllocate).
    void SetUnsplitText(char *text);
    // Buttons: the hilite; fields use SetHilite(false) to forget the
    // content without freeing it.
    bool GetHilite() const { return content.value != 0; }
    void SetHilite(bool on);
    // A button's hilite as 0, 1 or mixed, as its record stores it.
    uint8_t GetHiliteValue() const;
    // Exchanges what the two records hold (their card ids stay).
    void SwapContent(KXCardContent &other);
    // Whether the record holds a value (a hilite) rather than text.
    bool IsValue() const { return isValue; }
    // The field's scroll ring keeps a scroll position here.
    intptr_t GetValue() const { return content.value; }
    void SetValue(intptr_t value);

    // Writes the record with its tag. With a card id filter (non-zero) only
    // that card's record is written, carrying card id 0. An unsplit text
    // too long for its one-byte prefix is written as paragraphs.
    int Save(KXStream *stream, uint8_t tag, uint32_t cardFilter, KXObject *parent);
    // Reads the record after its tag; the owner's type chooses the form.
    int Load(KXStream *stream, KXObject *owner, const char *version);

    uint32_t cardIdWord;
    union {
        KXParagraph *paragraphs;
        char *text;
        intptr_t value;
    } content;

private:
    void FreeContent();
    bool SplitText(KXObject *parent);
    bool complete;
    bool isValue;  // the content is a value, never a pointer
};

// ---- rings of records, as fields and buttons keep them

// The first record of the ring for the card id, or null.
KXCardContent *KXCardContentFind(KXCardContent *ring, uint32_t cardId);
// Appends copies of every record of source to *out (which starts empty);
// false when memory runs out (what was copied stays in *out).
bool KXCardContentRingCopy(const KXCardContent *source, KXCardContent **out);
// Reads one record (after its tag) for the owner and appends it to the
// ring; a record that fails to load is deleted and its status answered.
int KXCardContentLoadInto(KXStream *stream, KXObject *owner, const char *version, KXCardContent **ring);
// Gives the first record of a card the other card's id (none: nothing).
void KXCardContentRename(KXCardContent *ring, uint32_t oldId, uint32_t newId);
// Deletes every record; scroll rings hold values, never pointers.
void KXCardContentRingDelete(KXCardContent **ring);
// Removes and deletes every record with a non-zero card id for which
// keep answers false.
template <typename Keep> void KXCardContentRingPrune(KXCardContent **ring, Keep keep)
{
    KXListNodeEach(*ring, [&](KXCardContent *record) {
        if (record->GetCardId() != 0 && !keep(record)) {
            record->RemoveFrom(ring);
            delete record;
        }
    });
}

#endif

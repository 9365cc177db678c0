/*
 * Keeps what one control holds for one card in a union that is a paragraph ring, a single unsplit
 * string or a plain value. The value flag and the top bit of the card id word tell which form is
 * live, so code that changes the content must change them with it, and freeing relies on them.
 * Text loaded as a string stays one until its paragraphs are asked for, or until it proves too
 * long to save as a string. The free functions at the end search, copy, load, rename and delete
 * whole rings of such records.
 */
#include "text/txt_cardcontent.h"

#include "foundation/fnd_memory.h"
#include "objects/obj_object.h"
#include "text/model/txt_paragraph.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// A paragraph of native text taken from a line of an unsplit string.
KXParagraph *LineParagraph(const char *line, size_t n, KXObject *parent)
{
    KXParagraph *paragraph = new (std::nothrow) KXParagraph;
    if (paragraph == nullptr)
        return nullptr;
    void *block;
    // One byte more than the line, for the closing null; the line inside the unsplit string has
    // none of its own.
    if (!KXMemoryAllocate(n + 1, &block)) {
        delete paragraph;
        return nullptr;
    }
    uint8_t *bytes = static_cast<uint8_t *>(block);
    std::memcpy(bytes, line, n);
    bytes[n] = 0;
    paragraph->SetParent(parent);
    // The paragraph owns the block only once SetText succeeds; on failure both are released here.
    if (!paragraph->SetText(bytes, uint16_t(n), false)) {
        KXMemoryDeallocate(bytes);
        delete paragraph;
        return nullptr;
    }
    return paragraph;
}

}  // namespace

// The unsplit bit is stripped from the id, so a new record starts in paragraph form with nothing
// in it.
KXCardContent::KXCardContent(uint32_t cardId) : cardIdWord(cardId & ~KXcardcontentunsplit), complete(true), isValue(false)
{
    content.value = 0;
}

// The list node base is built fresh, so the copy does not take over the source's ring links. The
// id word is copied with its unsplit bit, so the content must be copied in that same form.
KXCardContent::KXCardContent(const KXCardContent &source)
    : KXListNode(), cardIdWord(source.cardIdWord), complete(true), isValue(source.isValue)
{
    content.value = 0;
    if (source.isValue) {
        content.value = source.content.value;
    } else if (source.IsUnsplit()) {
        if (source.content.text != nullptr && !KXCStringClone(source.content.text, &content.text))
            complete = false;
    } else if (source.content.paragraphs != nullptr) {
        KXParagraph *head = source.content.paragraphs;
        KXParagraph *paragraph = head;
        do {
            KXParagraph *copy = new (std::nothrow) KXParagraph(*paragraph);
            // A paragraph copied only in part is dropped and copying stops. The paragraphs already
            // appended stay in the record and are freed by its destructor.
            if (copy == nullptr || !copy->IsComplete()) {
                delete copy;
                complete = false;
                break;
            }
            copy->AppendTo(&content.paragraphs);
            paragraph = static_cast<KXParagraph *>(paragraph->Next());
        } while (paragraph != head);
    }
}

KXCardContent::~KXCardContent()
{
    FreeContent();
}

void KXCardContent::FreeContent()
{
    // The value form is tested first because its number must never reach the deallocation calls as
    // a pointer.
    if (isValue) {
        content.value = 0;
    } else if (IsUnsplit()) {
        KXMemoryDeallocate(content.text);
        content.text = nullptr;
    } else {
        KXParagraphRingDelete(content.paragraphs);
        content.paragraphs = nullptr;
    }
    // With both marks cleared the record is in paragraph form and empty; only the card id
    // survives.
    isValue = false;
    cardIdWord &= ~KXcardcontentunsplit;
}

void KXCardContent::SetCardId(uint32_t cardId)
{
    // The top bit describes the content and stays: 0x80000005 given id 9 becomes 0x80000009.
    cardIdWord = (cardIdWord & KXcardcontentunsplit) | (cardId & ~KXcardcontentunsplit);
}

void KXCardContent::SetParagraphs(KXParagraph *ring)
{
    // Storing the ring the record already holds keeps it.
    if (ring != nullptr && !isValue && !IsUnsplit() && ring == content.paragraphs)
        return;
    // Frees by the old form and clears both marks, so the ring is then read as paragraphs. A null
    // ring simply empties the record.
    FreeContent();
    content.paragraphs = ring;
}

void KXCardContent::SetUnsplitText(char *text)
{
    // Must come before the new bit is set, as it needs the old form and clears the bit. The string
    // already held must not be passed in, since it is freed here.
    FreeContent();
    content.text = text;
    cardIdWord |= KXcardcontentunsplit;
}

void KXCardContent::SetHilite(bool on)
{
    // Forgets (never frees) what the record held: the caller has taken it.
    cardIdWord &= ~KXcardcontentunsplit;
    content.value = on ? 1 : 0;
    isValue = true;
}

void KXCardContent::SwapContent(KXCardContent &other)
{
    // The form marks travel with the content, otherwise a string would be read as a ring. Ids 5
    // (unsplit) and 7 (paragraphs) end as 5 with paragraphs and 7 unsplit.
    std::swap(content, other.content);
    std::swap(isValue, other.isValue);
    uint32_t mine = cardIdWord & KXcardcontentunsplit;
    cardIdWord = (cardIdWord & ~KXcardcontentunsplit) | (other.cardIdWord & KXcardcontentunsplit);
    other.cardIdWord = (other.cardIdWord & ~KXcardcontentunsplit) | mine;
}

uint8_t KXCardContent::GetHiliteValue() const
{
    // Text records and values of zero or less answer 0; anything from 2 up answers mixed.
    if (!isValue || content.value <= 0)
        return 0;
    return content.value >= KXcardcontentmixed ? KXcardcontentmixed : uint8_t(content.value);
}

// Overwrites without freeing, so text the record owns must be freed or taken over first; Load
// calls FreeContent before it.
void KXCardContent::SetValue(intptr_t value)
{
    cardIdWord &= ~KXcardcontentunsplit;
    content.value = value;
    isValue = true;
}

bool KXCardContent::SplitText(KXObject *parent)
{
    const char *text = content.text != nullptr ? content.text : "";
    KXParagraph *ring = nullptr;
    // "a\n\nb\n" gives two paragraphs, a and b. The pointer moves by the line's length and then
    // over one break, so it never passes the closing null.
    for (const char *p = text; *p != '\0';) {
        const char *end = std::strchr(p, '\n');
        size_t n = end != nullptr ? size_t(end - p) : std::strlen(p);
        // Runs of line breaks, and breaks at either end, make no empty
        // paragraphs.
        if (n != 0) {
            KXParagraph *paragraph = LineParagraph(p, n, parent);
            if (paragraph == nullptr) {
                // Only the partial ring goes; the record keeps its string and its unsplit bit, so
                // the split can be tried again later.
                KXParagraphRingDelete(ring);
                return false;
            }
            paragraph->AppendTo(&ring);
        }
        p += n;
        if (*p == '\n')
            p++;
    }
    // Frees the string that was just walked, so it must come after the last use of it. Text made
    // only of breaks stores a null ring, for which GetParagraphs then adds an empty paragraph.
    SetParagraphs(ring);
    return true;
}

KXParagraph *KXCardContent::GetParagraphs(KXObject *parent)
{
    // A value is dropped and zeroed so that the tests below see an empty ring and not a number
    // taken for a pointer.
    if (isValue) {
        content.value = 0;
        isValue = false;
    }
    if (IsUnsplit() && !SplitText(parent))
        return nullptr;
    if (content.paragraphs == nullptr) {
        KXParagraph *paragraph = new (std::nothrow) KXParagraph;
        // The parent is set only on paragraphs made here or by the split; a ring already present
        // is returned as it is.
        if (paragraph == nullptr || !paragraph->ResetRuns()) {
            delete paragraph;
            return nullptr;
        }
        paragraph->SetParent(parent);
        content.paragraphs = paragraph;
    }
    return content.paragraphs;
}

// Saving can change the record: a field text of 254 characters is 255 with its null and stays a
// string, while one of 255 is split for good.
int KXCardContent::Save(KXStream *stream, uint8_t tag, uint32_t cardFilter, KXObject *parent)
{
    // A record of another card writes nothing and still counts as done.
    if (cardFilter != 0 && GetCardId() != cardFilter)
        return KX_STREAM_DONE;
    // An unsplit text that its one-byte prefix cannot carry is split into
    // paragraphs rather than cut short.
    if (tag == KXcardcontenttagfield && IsUnsplit() && content.text != nullptr &&
        std::strlen(content.text) + 1 > 0xFF && GetParagraphs(parent) == nullptr)
        return KX_STREAM_ERROR;
    // Read only after the possible split, which clears the unsplit bit; an earlier copy would
    // announce a string where paragraphs follow.
    uint32_t word = cardFilter != 0 ? (cardIdWord & KXcardcontentunsplit) : cardIdWord;
    int status = KXStreamWriteUInt8(tag, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt32(word, stream);
    if (status != KX_STREAM_DONE)
        return status;
    if (tag == KXcardcontenttagbutton)
        return KXStreamWriteUInt8(GetHiliteValue(), stream);
    if (IsUnsplit())
        return KXStreamWriteCString(content.text, stream, 1);
    // An empty or value record ends after its tag and id word.
    if (isValue || content.paragraphs == nullptr)
        return KX_STREAM_DONE;
    KXParagraph *paragraph = content.paragraphs;
    // Goes once around the ring and stops at the first paragraph that fails to write.
    do {
        status = paragraph->Save(stream);
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (status == KX_STREAM_DONE && paragraph != content.paragraphs);
    return status;
}

int KXCardContent::Load(KXStream *stream, KXObject *owner, const char *version)
{
    // Must precede the read below, which overwrites the bit that tells how the old content is
    // freed.
    FreeContent();
    int status = KXStreamReadUInt32(&cardIdWord, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // Without an owner the type is 0, so the record is read as text.
    uint32_t type = owner != nullptr ? owner->GetType() : 0;
    if (type == KXobjecttypebutton || type == KXobjecttypemenubutton) {
        uint8_t hilite;
        status = KXStreamReadUInt8(&hilite, stream);
        // A byte above the mixed value reads as hilited.
        if (status == KX_STREAM_DONE)
            SetValue(hilite <= KXcardcontentmixed ? hilite : 1);
        // Clears the bit when the hilite byte could not be read too, so the record never claims a
        // string it lacks.
        cardIdWord &= ~KXcardcontentunsplit;
        return status;
    }
    // The bit just read from the stream chooses between one string and a ring of paragraphs.
    if (IsUnsplit()) {
        char *text = nullptr;
        status = KXStreamReadCString(&text, stream, 1);
        if (status != KX_STREAM_DONE) {
            cardIdWord &= ~KXcardcontentunsplit;
            return status;
        }
        content.text = text;
        return KX_STREAM_DONE;
    }
    return KXParagraphRingLoad(stream, owner, version, &content.paragraphs);
}

// ---- rings -------------------------------------------------------------------------------

KXCardContent *KXCardContentFind(KXCardContent *ring, uint32_t cardId)
{
    KXCardContent *found = nullptr;
    // The walk does not stop at a match, so the null test is what keeps the first record found.
    KXListNodeEach(ring, [&](KXCardContent *record) {
        if (found == nullptr && record->GetCardId() == cardId)
            found = record;
    });
    return found;
}

bool KXCardContentRingCopy(const KXCardContent *source, KXCardContent **out)
{
    bool complete = true;
    KXListNodeEach(const_cast<KXCardContent *>(source), [&](KXCardContent *record) {
        // The walk cannot be left early; after a failure the remaining records are passed over.
        if (!complete)
            return;
        KXCardContent *copy = new (std::nothrow) KXCardContent(*record);
        if (copy == nullptr || !copy->IsComplete()) {
            delete copy;
            complete = false;
            return;
        }
        copy->AppendTo(out);
    });
    return complete;
}

int KXCardContentLoadInto(KXStream *stream, KXObject *owner, const char *version, KXCardContent **ring)
{
    KXCardContent *record = new (std::nothrow) KXCardContent;
    if (record == nullptr)
        return KX_STREAM_ERROR;
    int status = record->Load(stream, owner, version);
    if (status != KX_STREAM_DONE) {
        // The destructor releases whatever part of the content had been loaded.
        delete record;
        return status;
    }
    record->AppendTo(ring);
    return KX_STREAM_DONE;
}

void KXCardContentRename(KXCardContent *ring, uint32_t oldId, uint32_t newId)
{
    // Only the first match changes, and no check is made for a record that already has the new id;
    // a later search finds whichever comes first.
    KXCardContent *record = KXCardContentFind(ring, oldId);
    if (record != nullptr)
        record->SetCardId(newId);
}

void KXCardContentRingDelete(KXCardContent **ring)
{
    while (*ring != nullptr) {
        // Each record is unlinked before it is deleted, and the caller's pointer ends as null.
        KXCardContent *record = (*ring)->RemoveFrom(ring);
        delete record;
    }
}

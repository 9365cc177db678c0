/*
 * Makes, copies, frees, measures, saves and loads the attribute record of a paragraph, and sets or
 * reads single attributes in it. One flag word says which attributes are set and also carries the
 * alignment, list style and depth in its upper bits; other values lie in fields of their own. In a
 * stream the record is a compact size and then the fields in a fixed order, each there only if its
 * flag is, so GetAttributesSavedSize, SaveAttributes and ReadSizedFields must change together.
 * Loading fills a separate record and attaches it once it has read completely. Setters make a
 * missing record through Ensure and give up an empty one through DropIfEmpty.
 */
#include "text/model/txt_paragraphattrs.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_stream.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// How far the stream is from where the record's
// sized part began.
int64_t Consumed(KXStream *stream, int64_t begin)
{
    return KXStreamTell(stream) - begin;
}

// Gathers the small values into 16 bits: alignment in bits 0-1, list style in 2-5, depth in 6-9,
// then one bit each for vGrid, hGrid and dontWrap. Alignment 2, style 4 and depth 1 give 2 + 16 +
// 64 = 0x52. SpreadPackedWord must undo exactly this layout.
uint16_t PackedWord(const KXParagraphAttributes *a)
{
    uint32_t f = a->flags;
    uint16_t packed = uint16_t((f & KXparattralignmask) >> KXparattralignshift);
    packed |= uint16_t(((f & KXparattrstylemask) >> KXparattrstyleshift) << 2);
    packed |= uint16_t(((f & KXparattrdepthmask) >> KXparattrdepthshift) << 6);
    if (a->switches & KXparswitchvgrid)
        packed |= 0x400;
    if (a->switches & KXparswitchhgrid)
        packed |= 0x800;
    if (a->switches & KXparswitchdontwrap)
        packed |= 0x1000;
    return packed;
}

// Only ORs bits in, so the value bits and switches must be clear beforehand. They are when
// loading: the record starts zeroed and its flags have just been set from a 16-bit word, which
// cannot reach bit 19.
void SpreadPackedWord(KXParagraphAttributes *a, uint16_t packed)
{
    a->flags |= uint32_t(packed & 0x3) << KXparattralignshift;
    a->flags |= uint32_t((packed >> 2) & 0xF) << KXparattrstyleshift;
    a->flags |= uint32_t((packed >> 6) & 0xF) << KXparattrdepthshift;
    if (packed & 0x400)
        a->switches |= KXparswitchvgrid;
    if (packed & 0x800)
        a->switches |= KXparswitchhgrid;
    if (packed & 0x1000)
        a->switches |= KXparswitchdontwrap;
}

// Moves the stream forward by n bytes, reading them where it cannot seek
// past what it knows.
int SkipBytes(KXStream *stream, uint64_t n)
{
    // Where the remaining length is known, a skip beyond the end is refused as a short stream
    // instead of seeking there. Otherwise the bytes are read in pieces of up to 256 and dropped,
    // so 600 bytes take reads of 256, 256 and 88.
    uint64_t left;
    if (KXStreamGetRemaining(stream, &left)) {
        if (n > left)
            return KX_STREAM_SHORT;
        return n == 0 ? KX_STREAM_DONE : KXStreamSeekRelative(stream, int64_t(n));
    }
    char scratch[256];
    while (n > 0) {
        uint32_t piece = uint32_t(n < sizeof scratch ? n : sizeof scratch);
        int status = KXStreamReadExact(scratch, piece, stream);
        if (status != KX_STREAM_DONE)
            return status;
        n -= piece;
    }
    return KX_STREAM_DONE;
}

// Reads what SaveAttributes writes after the size, in the same order. On failure the record may be
// partly filled, and it stays the caller's to free.
int ReadSizedFields(KXStream *stream, KXParagraphAttributes *a, int64_t begin, uint32_t size)
{
    uint16_t word;
    int status = KXStreamReadUInt16(&word, stream);
    if (status != KX_STREAM_DONE)
        return status;
    a->flags = word;
    if (a->flags & KXparattrpackedmask) {
        status = KXStreamReadUInt16(&word, stream);
        if (status != KX_STREAM_DONE)
            return status;
        SpreadPackedWord(a, word);
        // Four bits can hold styles up to 15, so those above the last known style are refused
        // here, as SetListStyle refuses them.
        uint32_t style = (a->flags & KXparattrstylemask) >> KXparattrstyleshift;
        if (style > KXliststylemax)
            return KX_STREAM_ERROR;
    }
    if (status == KX_STREAM_DONE && (a->flags & KXparattrborderwidth))
        status = KXStreamReadUInt8(&a->borderWidth, stream);
    // The first indent and the list indent share one field, so either flag, or both, stands for a
    // single value in the stream.
    if (status == KX_STREAM_DONE && (a->flags & (KXparattrfirstindent | KXparattrlistindent)))
        status = KXStreamReadInt16(&a->indent, stream);
    if (status == KX_STREAM_DONE && (a->flags & KXparattrleftindent))
        status = KXStreamReadInt16(&a->leftIndent, stream);
    if (status == KX_STREAM_DONE && (a->flags & KXparattrrightindent))
        status = KXStreamReadInt16(&a->rightIndent, stream);
    if (status == KX_STREAM_DONE && (a->flags & KXparattrspaceabove))
        status = KXStreamReadInt16(&a->spaceAbove, stream);
    if (status == KX_STREAM_DONE && (a->flags & KXparattrspacebelow))
        status = KXStreamReadInt16(&a->spaceBelow, stream);
    if (status == KX_STREAM_DONE && (a->flags & KXparattrtabstops)) {
        uint16_t count;
        status = KXStreamReadUInt16(&count, stream);
        if (status != KX_STREAM_DONE)
            return status;
        // The stops lie within the record's size.
        if (Consumed(stream, begin) + int64_t(count) * 2 > int64_t(size))
            return KX_STREAM_ERROR;
        // A count of zero is accepted: the flag stays set while tabs stays null, so code that uses
        // the stops has to go by tabCount and not by the flag alone.
        if (count != 0) {
            if (!KXMemoryNewArray(count, &a->tabs))
                return KX_STREAM_ERROR;
            a->tabCount = count;
            for (uint16_t i = 0; status == KX_STREAM_DONE && i < count; i++)
                status = KXStreamReadUInt16(&a->tabs[i], stream);
        }
    }
    if (status == KX_STREAM_DONE && (a->flags & KXparattrbackcolor))
        status = KXStreamReadUInt32(&a->backgroundColor, stream);
    if (status == KX_STREAM_DONE && (a->flags & KXparattrbordercolor))
        status = KXStreamReadUInt32(&a->borderColor, stream);
    if (status == KX_STREAM_DONE && (a->flags & KXparattrpadding))
        status = KXStreamReadUInt8(&a->padding, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // Records of older writers end after the padding.
    if (Consumed(stream, begin) + 2 > int64_t(size))
        return KX_STREAM_DONE;
    status = KXStreamReadUInt16(&word, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // Flags 16-18 do not fit the leading 16-bit word and travel in the low three bits of this one:
    // a word of 5 sets the hidden and list index flags. The hidden switch is derived from its
    // flag, as no separate value is stored.
    a->flags |= uint32_t(word & 0x7) << 16;
    if (a->flags & KXparattrhidden)
        a->switches |= KXparswitchhidden;
    if (a->flags & KXparattrmetadata) {
        status = KXStreamReadName(&a->metadata, stream, 2);
        if (status != KX_STREAM_DONE)
            return status;
    }
    if (a->flags & KXparattrlistindex)
        status = KXStreamReadUInt16(&a->listIndex, stream);
    return status;
}

}  // namespace

KXParagraphAttributes *KXParagraphAttributesCreate()
{
    KXParagraphAttributes *made = new (std::nothrow) KXParagraphAttributes;
    // Plain new leaves the members of this struct unset. Zeroing gives clear flags and null
    // pointers, which the loader's OR operations and KXParagraphAttributesFree depend on.
    if (made != nullptr)
        std::memset(made, 0, sizeof *made);
    return made;
}

KXParagraphAttributes *KXParagraphAttributesCopy(const KXParagraphAttributes *source)
{
    KXParagraphAttributes *made = KXParagraphAttributesCreate();
    if (made == nullptr)
        return nullptr;
    *made = *source;
    // The struct assignment has copied the source's pointers. They are cleared before anything can
    // fail, so that the copy never holds an array or a name reference that belongs to the source.
    made->tabs = nullptr;
    made->metadata = nullptr;
    if (source->tabCount != 0) {
        if (!KXMemoryNewArray(source->tabCount, &made->tabs)) {
            delete made;
            return nullptr;
        }
        std::memcpy(made->tabs, source->tabs, source->tabCount * sizeof(uint16_t));
    }
    if (source->metadata != nullptr)
        made->metadata = KXNameRetain(source->metadata);
    return made;
}

void KXParagraphAttributesFree(KXParagraphAttributes *record)
{
    if (record == nullptr)
        return;
    // The record owns the tab array and one reference to its metadata name; both go before the
    // struct itself.
    KXMemoryDeleteArray(record->tabs);
    if (record->metadata != nullptr)
        KXNameRelease(record->metadata);
    delete record;
}

// ---- members of KXParagraph --------------------------------------------------------

void KXParagraph::ClearAttributes()
{
    KXParagraphAttributesFree(attributes);
    attributes = nullptr;
}

// The source must be another paragraph, because this one's record is freed before the source's is
// looked at. If the copy fails, the former attributes are gone and the paragraph is left without
// any.
bool KXParagraph::CopyAttributes(const KXParagraph *source)
{
    ClearAttributes();
    if (source == nullptr || source->attributes == nullptr)
        return true;
    attributes = KXParagraphAttributesCopy(source->attributes);
    return attributes != nullptr;
}

// Counts the bytes that SaveAttributes writes after the size prefix, not the prefix itself. A list
// paragraph with a list indent and the metadata "abc" takes 2 for the flags, 2 packed, 2 indent, 2
// for the high flags and 6 for the name: 14 in all.
uint32_t KXParagraph::GetAttributesSavedSize() const
{
    const KXParagraphAttributes *a = attributes;
    if (a == nullptr)
        return 0;
    uint32_t f = a->flags;
    uint32_t size = 2;
    if (f & KXparattrpackedmask)
        size += 2;
    if (f & KXparattrborderwidth)
        size += 1;
    if (f & (KXparattrfirstindent | KXparattrlistindent))
        size += 2;
    for (uint32_t bit : {KXparattrleftindent, KXparattrrightindent, KXparattrspaceabove, KXparattrspacebelow})
        if (f & bit)
            size += 2;
    if (f & KXparattrtabstops)
        size += 2 + 2 * uint32_t(a->tabCount);
    if (f & KXparattrbackcolor)
        size += 4;
    if (f & KXparattrbordercolor)
        size += 4;
    if (f & KXparattrpadding)
        size += 1;
    if (f & (KXparattrhidden | KXparattrmetadata | KXparattrlistindex))
        size += 2;
    if (f & KXparattrmetadata) {
        uint32_t n = a->metadata != nullptr ? a->metadata->length : 0;
        // An empty name costs only its two-byte length. Any other adds its bytes and a closing
        // NUL, which together are counted as 65535 at most.
        size += n == 0 ? 2 : 2 + (n + 1 < 65535 ? n + 1 : 65535);
    }
    if (f & KXparattrlistindex)
        size += 2;
    return size;
}

// A paragraph without a record is answered with an error and nothing is written, so callers test
// HasAttributes first. After that the first failing write stops all later ones and its status is
// returned.
int KXParagraph::SaveAttributes(KXStream *stream) const
{
    const KXParagraphAttributes *a = attributes;
    if (a == nullptr)
        return KX_STREAM_ERROR;
    uint32_t f = a->flags;
    int status = KXStreamWriteCompactUInt(GetAttributesSavedSize(), stream);
    // Only the low 16 flags go out here. The value bits from 19 up are left to the packed word,
    // and flags 16-18 to the word after the padding.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(uint16_t(f & 0xFFFF), stream);
    if (status == KX_STREAM_DONE && (f & KXparattrpackedmask))
        status = KXStreamWriteUInt16(PackedWord(a), stream);
    if (status == KX_STREAM_DONE && (f & KXparattrborderwidth))
        status = KXStreamWriteUInt8(a->borderWidth, stream);
    if (status == KX_STREAM_DONE && (f & (KXparattrfirstindent | KXparattrlistindent)))
        status = KXStreamWriteInt16(a->indent, stream);
    if (status == KX_STREAM_DONE && (f & KXparattrleftindent))
        status = KXStreamWriteInt16(a->leftIndent, stream);
    if (status == KX_STREAM_DONE && (f & KXparattrrightindent))
        status = KXStreamWriteInt16(a->rightIndent, stream);
    if (status == KX_STREAM_DONE && (f & KXparattrspaceabove))
        status = KXStreamWriteInt16(a->spaceAbove, stream);
    if (status == KX_STREAM_DONE && (f & KXparattrspacebelow))
        status = KXStreamWriteInt16(a->spaceBelow, stream);
    if (status == KX_STREAM_DONE && (f & KXparattrtabstops)) {
        status = KXStreamWriteUInt16(a->tabCount, stream);
        for (uint16_t i = 0; status == KX_STREAM_DONE && i < a->tabCount; i++)
            status = KXStreamWriteUInt16(a->tabs[i], stream);
    }
    if (status == KX_STREAM_DONE && (f & KXparattrbackcolor))
        status = KXStreamWriteUInt32(a->backgroundColor, stream);
    if (status == KX_STREAM_DONE && (f & KXparattrbordercolor))
        status = KXStreamWriteUInt32(a->borderColor, stream);
    if (status == KX_STREAM_DONE && (f & KXparattrpadding))
        status = KXStreamWriteUInt8(a->padding, stream);
    if (status == KX_STREAM_DONE && (f & (KXparattrhidden | KXparattrmetadata | KXparattrlistindex)))
        status = KXStreamWriteUInt16(uint16_t((f >> 16) & 0x7), stream);
    if (status == KX_STREAM_DONE && (f & KXparattrmetadata))
        status = KXStreamWriteName(a->metadata, stream, 2);
    if (status == KX_STREAM_DONE && (f & KXparattrlistindex))
        status = KXStreamWriteUInt16(a->listIndex, stream);
    return status;
}

// The previous record is dropped at once, so after any failure the paragraph has no attributes,
// neither old nor half read.
int KXParagraph::LoadAttributes(KXStream *stream)
{
    ClearAttributes();
    uint32_t size;
    int status = KXStreamReadCompactUInt(&size, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // The size is counted from here, after its own prefix. A stream that cannot tell its position
    // cannot be checked against the size, so loading fails.
    int64_t begin = KXStreamTell(stream);
    if (begin < 0)
        return KX_STREAM_ERROR;
    KXParagraphAttributes *record = KXParagraphAttributesCreate();
    if (record == nullptr)
        return KX_STREAM_ERROR;
    status = ReadSizedFields(stream, record, begin, size);
    // A record that read past its own size is malformed.
    int64_t used = Consumed(stream, begin);
    if (status == KX_STREAM_DONE && used > int64_t(size))
        status = KX_STREAM_ERROR;
    // Trailing fields this reader does not know are passed over, which leaves the stream at the
    // next record: with a size of 12 and 8 bytes used, 4 are skipped.
    if (status == KX_STREAM_DONE)
        status = SkipBytes(stream, uint64_t(int64_t(size) - used));
    if (status != KX_STREAM_DONE) {
        KXParagraphAttributesFree(record);
        return status;
    }
    // A record may arrive with no attribute set. It is not kept, so that HasAttributes means
    // something is set.
    if ((record->flags & KXparattrsetmask) == 0)
        KXParagraphAttributesFree(record);
    else
        attributes = record;
    return KX_STREAM_DONE;
}

// ---- direct setters and getters ---------------------------------------------------

namespace {

// The record of the paragraph, made when missing.
KXParagraphAttributes *Ensure(KXParagraphAttributes **slot)
{
    if (*slot == nullptr)
        *slot = KXParagraphAttributesCreate();
    return *slot;
}

// Looks only at the flag bits 0-18; leftover style or alignment bits do not keep a record alive.
void DropIfEmpty(KXParagraphAttributes **slot)
{
    if (*slot != nullptr && ((*slot)->flags & KXparattrsetmask) == 0) {
        KXParagraphAttributesFree(*slot);
        *slot = nullptr;
    }
}

}  // namespace

// Style 0 takes the paragraph out of its list along with its depth, but leaves a list index or
// indent set, so the record may remain. False means an unknown style or no memory.
bool KXParagraph::SetListStyle(uint32_t style)
{
    if (style > KXliststylemax)
        return false;
    if (style == 0) {
        if (attributes != nullptr)
            attributes->flags &= ~(KXparattrlist | KXparattrstylemask | KXparattrdepthmask);
        DropIfEmpty(&attributes);
        return true;
    }
    KXParagraphAttributes *a = Ensure(&attributes);
    if (a == nullptr)
        return false;
    // A paragraph that newly becomes a list starts at depth 0. One that is a list already keeps
    // its depth when only the style changes.
    if ((a->flags & KXparattrlist) == 0)
        a->flags &= ~KXparattrdepthmask;
    a->flags = (a->flags & ~KXparattrstylemask) | KXparattrlist | (style << KXparattrstyleshift);
    return true;
}

// Index 0 means none, which is also what GetListIndex answers when the flag is clear.
bool KXParagraph::SetListIndex(uint16_t index)
{
    if (index == 0) {
        if (attributes != nullptr) {
            attributes->flags &= ~KXparattrlistindex;
            attributes->listIndex = 0;
        }
        DropIfEmpty(&attributes);
        return true;
    }
    KXParagraphAttributes *a = Ensure(&attributes);
    if (a == nullptr)
        return false;
    a->flags |= KXparattrlistindex;
    a->listIndex = index;
    return true;
}

bool KXParagraph::SetMetadata(KXName *name)
{
    if (attributes != nullptr && attributes->metadata != nullptr) {
        KXNameRelease(attributes->metadata);
        attributes->metadata = nullptr;
        attributes->flags &= ~KXparattrmetadata;
    }
    // Null and the empty name both mean removal, and no record is made for them.
    if (name == nullptr || KXNameIsEmpty(name)) {
        DropIfEmpty(&attributes);
        return true;
    }
    KXParagraphAttributes *a = Ensure(&attributes);
    if (a == nullptr)
        return false;
    // The record takes a reference of its own, so the caller keeps and releases its own.
    a->metadata = KXNameRetain(name);
    a->flags |= KXparattrmetadata;
    return true;
}

uint32_t KXParagraph::GetListStyle() const
{
    if (attributes == nullptr || (attributes->flags & KXparattrlist) == 0)
        return 0;
    return (attributes->flags & KXparattrstylemask) >> KXparattrstyleshift;
}

// The flag decides, not the depth bits, so stray bits outside a list read as 0.
uint32_t KXParagraph::GetListDepth() const
{
    if (attributes == nullptr || (attributes->flags & KXparattrlist) == 0)
        return 0;
    return (attributes->flags & KXparattrdepthmask) >> KXparattrdepthshift;
}

uint16_t KXParagraph::GetListIndex() const
{
    return attributes != nullptr && (attributes->flags & KXparattrlistindex) ? attributes->listIndex : 0;
}

bool KXParagraph::IsHidden() const
{
    return attributes != nullptr && (attributes->switches & KXparswitchhidden) != 0;
}

KXName *KXParagraph::GetMetadata() const
{
    return attributes != nullptr && (attributes->flags & KXparattrmetadata) ? attributes->metadata : nullptr;
}

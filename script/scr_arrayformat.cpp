// The stored and encoded byte forms of arrays and values.
//
// Readers take the counts in the bytes only as a hint for the bucket array,
// bounded by the bytes the stream still holds (or by a fixed limit when it
// does not know), and an array grows as elements actually arrive, so a
// count or length in hostile bytes never decides how much memory is taken
// before the bytes are there. A key read twice keeps one element, holding
// the last value. Element records, keys, short texts and the buckets of
// nested arrays come from an arena of the array read (scr_arrayarena.h).
#include "script/scr_arrayformat.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "foundation/fnd_unicode.h"
#include "installer/ins_modehooks.h"
#include "script/scr_arrayarena.h"
#include "script/scr_hasharray.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"

#include <cstring>
#include <new>

namespace {

// Buckets made in advance for a promised element count when the stream
// does not know how many bytes it still holds; more come as the elements do.
const uint32_t kMaximumPresetBuckets = 4096;
// The shortest element record of the stored form (an absent key and a
// 2-byte text length) and of the encoded form (kind, record length, NUL).
const uint32_t kShortestStoredRecord = 3;
const uint32_t kShortestEncodedRecord = 6;
// Texts of the encoded form up to this length go into the arena of the
// array read (the stored form's texts all do: their bytes are read first).
const uint32_t kSharedTextLimit = 1024;
// Texts of the encoded form are read in pieces of at most this size, so a
// length beyond the bytes present fails before it is allocated.
const uint32_t kTextPiece = 65536;

// 8 doubled until it holds count: the count is first bounded by the
// records that fit in the bytes left, or by the preset limit when the
// stream does not know them.
uint32_t PresetBuckets(uint32_t count, bool known, uint64_t left, uint32_t shortest)
{
    uint64_t bound = known ? left / shortest : kMaximumPresetBuckets;
    uint64_t wanted = count < bound ? count : bound;
    uint32_t n = KXHashArray::kDefaultBuckets;
    while (n < wanted && n < 0x80000000u)
        n *= 2;
    return n;
}

// A guess of the arena bytes an array of count records with n buckets
// takes: buckets, and element records with short keys and texts for the
// records the bytes left can hold.
uint64_t ExpectedBytes(uint32_t count, uint32_t n, bool known, uint64_t left, uint32_t shortest)
{
    uint64_t records = known && left / shortest < count ? left / shortest : count;
    return uint64_t(n) * sizeof(KXArrayElement *) + records * (sizeof(KXArrayElement) + 24);
}

// Replaces the array's contents by an empty array with n buckets in the
// given arena, or in a new one for about expected bytes when there is none.
bool ResetArray(KXHashArray &array, uint32_t n, KXArrayArena *shared, uint64_t expected)
{
    array.Destroy();
    if (n == 0)
        return array.Init(0);
    if (shared != nullptr)
        return array.InitShared(n, shared);
    KXArrayArena *made = KXArrayArena::Create(expected);
    if (made == nullptr)
        return array.Init(n);
    bool done = array.InitShared(n, made);
    made->Release();
    return done;
}

// The arena of an array read into without being reset: its own, or a new
// one (none when memory runs out: the elements then come from the heap).
KXArrayArena *EnsureArena(KXHashArray &array)
{
    if (array.arena == nullptr)
        array.arena = KXArrayArena::Create(0);
    return array.arena;
}

// A new element for a key known to be absent: in the arena when there is
// one, with room for extra bytes behind it; null when memory runs out.
KXArrayElement *NewElement(KXArrayArena *shared, const KXStringRef &key, uint32_t hash, uint32_t extra,
                           char **extraBytes)
{
    if (shared != nullptr)
        return KXArrayElementCreateShared(shared, key, hash, extra, extraBytes);
    *extraBytes = nullptr;
    return KXArrayElementCreate(key, hash);
}

// One stored-form record joins the array: a key already present takes the
// text, a new one gets an element (with its text in the arena when short).
int AddStoredRecord(KXHashArray &array, KXArrayArena *shared, const KXStringRef &key, const KXStringRef &text)
{
    uint32_t h = KXHashArray::Hash(key);
    KXArrayElement *element = array.FindElement(key, h, true);
    if (element != nullptr) {
        if (text.length == 0)
            element->value.Clear();
        else if (!element->value.AssignText(text))
            return KX_STREAM_ERROR;
        return KX_STREAM_DONE;
    }
    // The text's bytes are there already: long ones go into the arena too.
    char *room = nullptr;
    element = NewElement(shared, key, h, shared != nullptr ? text.length : 0, &room);
    if (element == nullptr)
        return KX_STREAM_ERROR;
    if (text.length == 0) {
        element->value.Clear();
    } else if (room != nullptr) {
        memcpy(room, text.data, text.length);
        element->value.AssignSharedText(room, text.length);
    } else if (!element->value.AssignText(text)) {
        KXArrayElementDestroy(element);
        return KX_STREAM_ERROR;
    }
    array.LinkElement(element);
    return KX_STREAM_DONE;
}

// Stored-form records parsed in place from *at up to end, while records
// (*index of n read so far) remain and each fits whole in the bytes; *at
// is left after the last one taken. Keys are read as the stream reader
// reads them: a key length of 0 is the empty key, the byte the length
// counts for the NUL is not looked at, and Mac Roman keys are converted.
int LoadStoredRecords(KXHashArray &array, KXArrayArena *shared, const char **at, const char *end,
                      uint8_t lengthsize, uint32_t n, uint32_t *index)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*at);
    const uint8_t *stop = reinterpret_cast<const uint8_t *>(end);
    char converted[256];
    int status = KX_STREAM_DONE;
    while (*index < n && status == KX_STREAM_DONE && p < stop) {
        uint32_t keyTotal = p[0];
        const uint8_t *q = p + 1;
        if (uint64_t(stop - q) < uint64_t(keyTotal) + lengthsize)
            break;
        KXStringRef key("", 0);
        if (keyTotal > 1) {
            key = KXStringRef(reinterpret_cast<const char *>(q), keyTotal - 1);
            if (KXreadmacroman != 0) {
                memcpy(converted, q, keyTotal - 1);
                KXTextMacRomanToNative(converted, keyTotal - 1);
                key.data = converted;
            }
        }
        q += keyTotal;
        uint32_t textLength = lengthsize == 2 ? KXReadBE16(q) : KXReadBE32(q);
        q += lengthsize;
        if (uint64_t(stop - q) < textLength)
            break;
        status = AddStoredRecord(array, shared, key, KXStringRef(reinterpret_cast<const char *>(q), textLength));
        if (status != KX_STREAM_DONE)
            break;
        p = q + textLength;
        (*index)++;
    }
    *at = reinterpret_cast<const char *>(p);
    return status;
}


// The elements in bucket order, chain by chain.
template <typename Visit> int ForEachElement(const KXHashArray &array, Visit visit)
{
    for (uint32_t i = 0; i < array.bucketCount; i++) {
        array.PrefetchAhead(i);
        for (KXArrayElement *e = array.buckets[i]; e != nullptr; e = e->next) {
            int status = visit(e);
            if (status != KX_STREAM_DONE)
                return status;
        }
    }
    return KX_STREAM_DONE;
}

// The encoded element kind a value is written as.
uint8_t ElementKind(const KXVariableValue &value)
{
    switch (value.GetKind()) {
    case KXvaluetext:
        return KXencodedelementtext;
    case KXvaluenumber:
        return KXencodedelementnumber;
    case KXvaluetextnumber:
        if (value.GetText().length == 0 && value.GetStoredNumber() == 0)
            return KXencodedelementundefined;
        return KXencodedelementnumber;
    case KXvaluearray:
        return KXencodedelementarray;
    default:
        return KXencodedelementundefined;
    }
}

// n bytes of an object stream as the value's text, read piece by piece;
// a short text goes into the arena when there is one.
int ReadText(KXObjectInputStream &stream, uint32_t n, KXVariableValue &value, KXArrayArena *shared = nullptr)
{
    if (n == 0) {
        value.Clear();
        return KX_STREAM_DONE;
    }
    if (shared != nullptr && n <= kSharedTextLimit && n <= stream.Left()) {
        char *room = static_cast<char *>(shared->Allocate(n));
        if (room == nullptr)
            return KX_STREAM_ERROR;
        int status = stream.Read(room, n);
        if (status == KX_STREAM_DONE)
            value.AssignSharedText(room, n);
        return status;
    }
    uint32_t capacity = n < kTextPiece ? n : kTextPiece;
    char *block = new (std::nothrow) char[capacity];
    if (block == nullptr)
        return KX_STREAM_ERROR;
    uint32_t got = 0;
    while (got < n) {
        if (got == capacity) {
            uint32_t larger = capacity <= n / 2 ? capacity * 2 : n;
            char *grown = new (std::nothrow) char[larger];
            if (grown == nullptr) {
                delete[] block;
                return KX_STREAM_ERROR;
            }
            std::memcpy(grown, block, got);
            delete[] block;
            block = grown;
            capacity = larger;
        }
        uint32_t piece = capacity - got;
        int status = stream.Read(block + got, piece);
        if (status != KX_STREAM_DONE) {
            delete[] block;
            return status;
        }
        got += piece;
    }
    value.AdoptBuffer(block, n);
    return KX_STREAM_DONE;
}

// Writes the text of a value with a 4-byte length.
int WriteText(KXObjectOutputStream &stream, const KXStringRef &text)
{
    int status = stream.WriteUInt32(text.length);
    if (status == KX_STREAM_DONE && text.length != 0)
        status = stream.Write(text.data, text.length);
    return status;
}

// Stored-form records collected in a block and written in one piece when
// it fills: the first failed write is kept and stops what follows.
struct RecordWriter {
    static const uint32_t kSize = 16384;
    KXStream *stream;
    char block[kSize];
    uint32_t used = 0;
    int status = KX_STREAM_DONE;

    explicit RecordWriter(KXStream *s) : stream(s) {}
    // Room for n bytes (at most kSize), or null after a failed write.
    char *Room(uint32_t n)
    {
        if (kSize - used < n && Flush() != KX_STREAM_DONE)
            return nullptr;
        return block + used;
    }
    void Commit(const char *end) { used = uint32_t(end - block); }
    // Bytes after what is collected.
    int Put(const KXStringRef &bytes)
    {
        if (bytes.length <= kSize - used) {
            memcpy(block + used, bytes.data, bytes.length);
            used += bytes.length;
            return KX_STREAM_DONE;
        }
        if (Flush() != KX_STREAM_DONE)
            return status;
        status = KXStreamWrite(bytes.data, 1, bytes.length, stream);
        return status;
    }
    int Flush()
    {
        if (status == KX_STREAM_DONE && used != 0)
            status = KXStreamWrite(block, 1, used, stream);
        used = 0;
        return status;
    }
};

// Writes one value of the encoded form: the kind byte and its payload.
int WriteValue(KXObjectOutputStream &stream, const KXVariableValue &value)
{
    int status;
    switch (value.GetKind()) {
    case KXvaluetext:
        if (value.GetText().length == 0)
            return stream.WriteUInt8(KXencodedemptytext);
        status = stream.WriteUInt8(KXencodedtext);
        return status != KX_STREAM_DONE ? status : WriteText(stream, value.GetText());
    case KXvaluenumber:
    case KXvaluetextnumber:
        if (value.GetKind() == KXvaluetextnumber && value.GetText().length == 0 && value.GetStoredNumber() == 0)
            return stream.WriteUInt8(KXencodedundefined);
        status = stream.WriteUInt8(KXencodednumber);
        return status != KX_STREAM_DONE ? status : stream.WriteFloat64(value.GetStoredNumber());
    case KXvaluearray:
        status = stream.WriteUInt8(KXencodedarray);
        return status != KX_STREAM_DONE ? status : value.GetArray()->WriteElements(stream, false, 1);
    default:
        return stream.WriteUInt8(KXencodedundefined);
    }
}

}  // namespace

// ---- the stored form --------------------------------------------------------------

int KXHashArray::SaveElements(KXStream *stream)
{
    if (buckets == nullptr || bucketCount == 0)
        return KXStreamWriteUInt32(0, stream);
    uint32_t n = 0;
    bool longText = false;
    ForEachElement(*this, [&](KXArrayElement *e) {
        if (!e->value.IsArray()) {
            n++;
            if (e->value.HasText() && e->value.GetText().length > 0xFFFF)
                longText = true;
        }
        return KX_STREAM_DONE;
    });
    if (n > KXstoredarraycountmask)
        return KX_STREAM_ERROR;
    uint32_t word = n;
    if (KXModeArrayFlagQuery())
        word |= KXstoredarraymodeflag;
    if (longText)
        word |= KXstoredarraylongtext;
    int status = KXStreamWriteUInt32(word, stream);
    if (status != KX_STREAM_DONE || n == 0)
        return status;
    KXWorkValue context;
    // Records are put together in a block written whole when it fills; a
    // text longer than the room left goes straight to the stream.
    RecordWriter out(stream);
    status = ForEachElement(*this, [&](KXArrayElement *e) -> int {
        if (e->value.IsArray())
            return KX_STREAM_DONE;
        KXStringRef key = e->GetKey();
        uint32_t n = key.length < KXstoredarraymaximumkey ? key.length : KXstoredarraymaximumkey;
        if (!e->value.HasText() && !e->value.EnsureText(context))
            return KX_STREAM_ERROR;
        KXStringRef text = e->value.GetText();
        // Every text fits: a longer one would have set the wide form.
        if (!longText && text.length > 0xFFFF)
            text.length = 0xFFFF;
        char *at = out.Room(n + 6);
        if (at == nullptr)
            return out.status;
        *at++ = char(n + 1);
        memcpy(at, key.data, n);
        at += n;
        *at++ = 0;
        size_t lengthSize = longText ? 4 : 2;
        KXWriteBE(reinterpret_cast<uint8_t *>(at), text.length, lengthSize);
        at += lengthSize;
        out.Commit(at);
        return out.Put(text);
    });
    int flushed = out.Flush();
    return status != KX_STREAM_DONE ? status : flushed;
}

int KXHashArray::LoadElements(KXStream *stream, bool merge)
{
    uint32_t word;
    int status = KXStreamReadUInt32(&word, stream);
    if (status != KX_STREAM_DONE || word == 0) {
        if (!merge)
            ResetArray(*this, 0, nullptr, 0);
        return status;
    }
    uint32_t n = word & KXstoredarraycountmask;
    uint8_t lengthsize = (word & KXstoredarraylongtext) != 0 ? 4 : 2;
    uint64_t left = 0;
    bool known = KXStreamGetRemaining(stream, &left);
    if (!merge) {
        uint32_t buckets = PresetBuckets(n, known, left, kShortestStoredRecord);
        if (!ResetArray(*this, buckets, nullptr, ExpectedBytes(n, buckets, known, left, kShortestStoredRecord)))
            return KX_STREAM_ERROR;
        // A loaded array is not taken for an integer grid until an element
        // is removed.
        dimensions = KXextentsnotgrid;
    } else if (bucketCount == 0 && !Grow(PresetBuckets(n, known, left, kShortestStoredRecord))) {
        return KX_STREAM_ERROR;
    }
    KXArrayArena *shared = EnsureArena(*this);
    bool savedFlag = KXModeArrayFlagGet();
    KXModeArrayFlagSet((word & KXstoredarraymodeflag) != 0);
    // Over memory the records are parsed in place, up to the first one
    // that does not fit in the bytes; the stream reads the rest.
    uint32_t i = 0;
    const char *window;
    uint64_t windowLength;
    if (KXStreamGetMemoryWindow(stream, &window, &windowLength)) {
        const char *at = window;
        status = LoadStoredRecords(*this, shared, &at, window + windowLength, lengthsize, n, &i);
        KXStreamSetMemoryPosition(stream, at);
    }
    // Keys and texts pass through two blocks kept for the whole array.
    char *key = nullptr, *text = nullptr;
    uint32_t keyCapacity = 0, textCapacity = 0;
    for (; i < n && status == KX_STREAM_DONE; i++) {
        uint32_t keyLength = 0;
        status = KXStreamReadStringInto(&key, &keyCapacity, &keyLength, stream, 1, true, true);
        if (status != KX_STREAM_DONE)
            break;
        uint32_t textLength = 0;
        status = KXStreamReadStringInto(&text, &textCapacity, &textLength, stream, lengthsize, false, false);
        if (status != KX_STREAM_DONE)
            break;
        status = AddStoredRecord(*this, shared, KXStringRef(keyLength != 0 ? key : "", keyLength),
                                 KXStringRef(text, textLength));
    }
    if (key != nullptr)
        KXMemoryDeallocate(key);
    if (text != nullptr)
        KXMemoryDeallocate(text);
    KXModeArrayFlagSet(savedFlag);
    return status;
}

int KXVariableValue::SaveArray(KXStream *stream)
{
    if (kind != KXvaluearray)
        return KXStreamWriteUInt32(0, stream);
    return array.SaveElements(stream);
}

int KXVariableValue::LoadArray(KXStream *stream, bool merge)
{
    bool merging = merge && kind == KXvaluearray;
    // The reader gives a fresh array the buckets its count calls for.
    if (!merging && !MakeArray(0))
        return KX_STREAM_ERROR;
    int status = array.LoadElements(stream, merging);
    if (!merging && array.count == 0)
        Free();
    return status;
}

// ---- the encoded form -------------------------------------------------------------

uint64_t KXHashArray::ElementEncodedSize(const KXArrayElement *element)
{
    uint64_t size = uint64_t(element->keyLength) + 6;
    switch (ElementKind(element->value)) {
    case KXencodedelementtext:
        return size + 4 + element->value.GetText().length;
    case KXencodedelementnumber:
        return size + 8;
    case KXencodedelementarray:
        return size + element->value.GetArray()->EncodedSize(false);
    default:
        return size;
    }
}

uint64_t KXHashArray::EncodedSize(bool nestedOnly) const
{
    uint64_t size = 0;
    bool any = false;
    ForEachElement(*this, [&](KXArrayElement *e) {
        if (!nestedOnly || e->value.IsArray()) {
            size += ElementEncodedSize(e);
            any = true;
        }
        return 0;
    });
    if (nestedOnly && !any)
        return 0;
    return size + 5;
}

int KXHashArray::WriteElements(KXObjectOutputStream &stream, bool nestedOnly, uint32_t level) const
{
    if (level > KXarraymaximumnesting)
        return KX_STREAM_ERROR;
    int status = stream.WriteUInt32(count);
    if (status == KX_STREAM_DONE) {
        status = ForEachElement(*this, [&](KXArrayElement *e) -> int {
            if (nestedOnly && !e->value.IsArray())
                return KX_STREAM_DONE;
            return WriteElement(stream, e, level);
        });
    }
    if (status == KX_STREAM_DONE)
        status = stream.WriteUInt8(KXencodedelementend);
    return status;
}

int KXHashArray::WriteElement(KXObjectOutputStream &stream, const KXArrayElement *element, uint32_t level) const
{
    uint64_t recordLength = ElementEncodedSize(element) - 1;
    if (recordLength > 0xFFFFFFFFu)
        return KX_STREAM_ERROR;
    uint8_t kind = ElementKind(element->value);
    int status = stream.WriteUInt8(kind);
    if (status == KX_STREAM_DONE)
        status = stream.WriteUInt32(uint32_t(recordLength));
    if (status == KX_STREAM_DONE && element->keyLength != 0)
        status = stream.Write(element->key, element->keyLength);
    if (status == KX_STREAM_DONE)
        status = stream.WriteUInt8(0);
    if (status != KX_STREAM_DONE)
        return status;
    switch (kind) {
    case KXencodedelementtext:
        return WriteText(stream, element->value.GetText());
    case KXencodedelementnumber:
        return stream.WriteFloat64(element->value.GetStoredNumber());
    case KXencodedelementarray:
        return element->value.GetArray()->WriteElements(stream, false, level + 1);
    default:
        return KX_STREAM_DONE;
    }
}

int KXHashArray::ReadElements(KXObjectInputStream &stream, bool merge, uint32_t level, KXArrayArena *shared)
{
    uint32_t n;
    int status = stream.ReadUInt32(&n);
    if (status != KX_STREAM_DONE)
        return status;
    if ((n & 0x80000000u) != 0)
        return KX_STREAM_ERROR;
    if (!merge) {
        uint32_t buckets = PresetBuckets(n, true, stream.Left(), kShortestEncodedRecord);
        if (!ResetArray(*this, buckets, shared, ExpectedBytes(n, buckets, true, stream.Left(), kShortestEncodedRecord)))
            return KX_STREAM_ERROR;
    }
    if (merge)
        shared = EnsureArena(*this);
    else
        shared = arena;
    // Each record is read whole before it joins the array, so a failure
    // leaves what was read before it; a key already present keeps its
    // element and takes the new value.
    // The key is a view into the stream's buffer: it is used before the
    // payload is read.
    std::string spill;
    for (;;) {
        uint8_t kind;
        status = stream.ReadUInt8(&kind);
        if (status != KX_STREAM_DONE || kind == KXencodedelementend)
            return status;
        uint32_t recordLength;
        KXStringRef k;
        status = stream.ReadUInt32(&recordLength);
        if (status == KX_STREAM_DONE)
            status = stream.ReadCStringView(&k, &spill);
        if (status != KX_STREAM_DONE)
            return status;
        uint32_t h = Hash(k);
        KXArrayElement *element = FindElement(k, h, true);
        if (element != nullptr) {
            KXVariableValue value;
            status = ReadPayload(stream, kind, recordLength, k.length, value, level, nullptr);
            if (status != KX_STREAM_DONE)
                return status;
            element->value.Exchange(value);
            continue;
        }
        if (bucketCount == 0 && !Grow(kDefaultBuckets))
            return KX_STREAM_ERROR;
        char *unused;
        element = NewElement(shared, k, h, 0, &unused);
        if (element == nullptr)
            return KX_STREAM_ERROR;
        status = ReadPayload(stream, kind, recordLength, k.length, element->value, level, shared);
        if (status != KX_STREAM_DONE) {
            KXArrayElementDestroy(element);
            return status;
        }
        LinkElement(element);
    }
}

int KXHashArray::ReadPayload(KXObjectInputStream &stream, uint8_t kind, uint32_t recordLength, uint32_t keyLength,
                             KXVariableValue &value, uint32_t level, KXArrayArena *shared)
{
    int status;
    switch (kind) {
    case KXencodedelementundefined:
        return KX_STREAM_DONE;
    case KXencodedelementtext: {
        uint32_t n;
        status = stream.ReadUInt32(&n);
        return status != KX_STREAM_DONE ? status : ReadText(stream, n, value, shared);
    }
    case KXencodedelementnumber:
    case KXencodedelementnumberalso: {
        double number;
        status = stream.ReadFloat64(&number);
        if (status == KX_STREAM_DONE)
            value.AssignNumber(number);
        return status;
    }
    case KXencodedelementarray:
        return value.ReadArray(stream, false, level + 1, shared);
    default:
        // An unknown kind: its payload is skipped by the record length,
        // which must at least cover the length field and the key.
        if (uint64_t(recordLength) < uint64_t(keyLength) + 5)
            return KX_STREAM_ERROR;
        return stream.Read(nullptr, uint64_t(recordLength) - keyLength - 5);
    }
}

int KXVariableValue::ReadArray(KXObjectInputStream &stream, bool merge, uint32_t level, KXArrayArena *shared)
{
    if (level > KXarraymaximumnesting)
        return KX_STREAM_ERROR;
    bool merging = merge && kind == KXvaluearray;
    // The reader gives a fresh array the buckets its count calls for.
    if (!merging && !MakeArray(0))
        return KX_STREAM_ERROR;
    int status = array.ReadElements(stream, merging, level, shared);
    if (!merging && array.count == 0)
        Free();
    return status;
}

bool KXVariableValue::Encode(char **bytes, uint32_t *length) const
{
    *bytes = nullptr;
    *length = 0;
    KXStream *memory = KXStreamCreateMemoryWriter();
    if (memory == nullptr)
        return false;
    int status;
    {
        KXObjectOutputStream stream(memory);
        status = WriteValue(stream, *this);
        if (status == KX_STREAM_DONE)
            status = stream.Flush();
    }
    if (status != KX_STREAM_DONE) {
        KXStreamClose(&memory);
        return false;
    }
    char *data;
    uint32_t n;
    if (KXStreamCloseTakeData(&memory, &data, &n) != KX_STREAM_DONE)
        return false;
    *bytes = data;
    *length = n;
    return true;
}

bool KXVariableValue::Decode(const KXStringRef &bytes)
{
    KXStream *memory = KXStreamOpenMemory(bytes);
    if (memory == nullptr)
        return false;
    KXVariableValue decoded;
    int status;
    {
        KXObjectInputStream stream(memory, bytes.length);
        uint8_t kindByte;
        status = stream.ReadUInt8(&kindByte);
        if (status == KX_STREAM_DONE) {
            switch (kindByte) {
            case KXencodedundefined:
                break;
            case KXencodedemptytext:
                decoded.Clear();
                break;
            case KXencodedtext: {
                uint32_t n;
                status = stream.ReadUInt32(&n);
                if (status == KX_STREAM_DONE)
                    status = ReadText(stream, n, decoded);
                break;
            }
            case KXencodednumber: {
                double number;
                status = stream.ReadFloat64(&number);
                if (status == KX_STREAM_DONE)
                    decoded.AssignNumber(number);
                break;
            }
            case KXencodedarray:
                status = decoded.ReadArray(stream, false, 1);
                break;
            default:
                status = KX_STREAM_ERROR;
                break;
            }
        }
    }
    KXStreamClose(&memory);
    if (status != KX_STREAM_DONE)
        return false;
    Exchange(decoded);
    return true;
}

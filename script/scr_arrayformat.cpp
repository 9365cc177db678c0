// The stored and encoded byte forms of arrays and values.
//
// Readers take the counts in the bytes only as a hint for the first bucket
// array: an array grows as elements actually arrive, so a count or length
// in hostile bytes never decides how much memory is taken before the bytes
// are there. A key read twice keeps one element, holding the last value.
#include "script/scr_arrayformat.h"

#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "installer/ins_modehooks.h"
#include "script/scr_hasharray.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"

#include <cstring>
#include <new>

namespace {

// Buckets made in advance for a promised element count; more come as the
// elements do.
const uint32_t kMaximumPresetBuckets = 4096;
// Texts of the encoded form are read in pieces of at most this size, so a
// length beyond the bytes present fails before it is allocated.
const uint32_t kTextPiece = 65536;

// 8 doubled until it holds count, but no more than the preset limit.
uint32_t PresetBuckets(uint32_t count)
{
    uint32_t n = KXHashArray::kDefaultBuckets;
    while (n < count && n < kMaximumPresetBuckets)
        n *= 2;
    return n;
}

// Replaces the array's contents by an empty array with n buckets.
bool ResetArray(KXHashArray &array, uint32_t n)
{
    array.Destroy();
    return array.Init(n);
}

// The elements in bucket order, chain by chain.
template <typename Visit> int ForEachElement(const KXHashArray &array, Visit visit)
{
    for (uint32_t i = 0; i < array.bucketCount; i++) {
        for (KXArrayElement *e = array.buckets[i]; e != nullptr; e = e->next) {
            int status = visit(e);
            if (status != 0)
                return status;
        }
    }
    return 0;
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

// n bytes of an object stream as the value's text, read piece by piece.
int ReadText(KXObjectInputStream &stream, uint32_t n, KXVariableValue &value)
{
    if (n == 0) {
        value.Clear();
        return 0;
    }
    uint32_t capacity = n < kTextPiece ? n : kTextPiece;
    char *block = new (std::nothrow) char[capacity];
    if (block == nullptr)
        return 2;
    uint32_t got = 0;
    while (got < n) {
        if (got == capacity) {
            uint32_t larger = capacity <= n / 2 ? capacity * 2 : n;
            char *grown = new (std::nothrow) char[larger];
            if (grown == nullptr) {
                delete[] block;
                return 2;
            }
            std::memcpy(grown, block, got);
            delete[] block;
            block = grown;
            capacity = larger;
        }
        uint32_t piece = capacity - got;
        int status = stream.Read(block + got, piece);
        if (status != 0) {
            delete[] block;
            return status;
        }
        got += piece;
    }
    value.AdoptBuffer(block, n);
    return 0;
}

// Writes the text of a value with a 4-byte length.
int WriteText(KXObjectOutputStream &stream, const KXStringRef &text)
{
    int status = stream.WriteUInt32(text.length);
    if (status == 0 && text.length != 0)
        status = stream.Write(text.data, text.length);
    return status;
}

// One stored-form key: length + 1, at most 254 bytes of key, NUL.
int SaveKey(KXStream *stream, const KXStringRef &key)
{
    uint32_t n = key.length < KXstoredarraymaximumkey ? key.length : KXstoredarraymaximumkey;
    int status = KXStreamWriteUInt8(uint8_t(n + 1), stream);
    if (status == 0 && n != 0)
        status = KXStreamWrite(key.data, 1, n, stream);
    if (status == 0)
        status = KXStreamWriteUInt8(0, stream);
    return status;
}

// Writes one value of the encoded form: the kind byte and its payload.
int WriteValue(KXObjectOutputStream &stream, const KXVariableValue &value)
{
    int status;
    switch (value.GetKind()) {
    case KXvaluetext:
        if (value.GetText().length == 0)
            return stream.WriteUInt8(KXencodedemptytext);
        status = stream.WriteUInt8(KXencodedtext);
        return status != 0 ? status : WriteText(stream, value.GetText());
    case KXvaluenumber:
    case KXvaluetextnumber:
        if (value.GetKind() == KXvaluetextnumber && value.GetText().length == 0 && value.GetStoredNumber() == 0)
            return stream.WriteUInt8(KXencodedundefined);
        status = stream.WriteUInt8(KXencodednumber);
        return status != 0 ? status : stream.WriteFloat64(value.GetStoredNumber());
    case KXvaluearray:
        status = stream.WriteUInt8(KXencodedarray);
        return status != 0 ? status : value.GetArray()->WriteElements(stream, false, 1);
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
        return 0;
    });
    if (n > KXstoredarraycountmask)
        return 2;
    uint32_t word = n;
    if (KXModeArrayFlagQuery())
        word |= KXstoredarraymodeflag;
    if (longText)
        word |= KXstoredarraylongtext;
    int status = KXStreamWriteUInt32(word, stream);
    if (status != 0)
        return status;
    KXWorkValue context;
    return ForEachElement(*this, [&](KXArrayElement *e) {
        if (e->value.IsArray())
            return 0;
        int written = SaveKey(stream, e->GetKey());
        if (written != 0)
            return written;
        if (!e->value.HasText() && !e->value.EnsureText(context))
            return 2;
        KXStringRef text = e->value.GetText();
        if (longText) {
            written = KXStreamWriteUInt32(text.length, stream);
        } else {
            // Every text fits: a longer one would have set the wide form.
            if (text.length > 0xFFFF)
                text.length = 0xFFFF;
            written = KXStreamWriteUInt16(uint16_t(text.length), stream);
        }
        if (written == 0 && text.length != 0)
            written = KXStreamWrite(text.data, 1, text.length, stream);
        return written;
    });
}

int KXHashArray::LoadElements(KXStream *stream, bool merge)
{
    uint32_t word;
    int status = KXStreamReadUInt32(&word, stream);
    if (status != 0 || word == 0) {
        if (!merge)
            ResetArray(*this, 0);
        return status;
    }
    uint32_t n = word & KXstoredarraycountmask;
    uint8_t lengthsize = (word & KXstoredarraylongtext) != 0 ? 4 : 2;
    if (!merge) {
        if (!ResetArray(*this, PresetBuckets(n)))
            return 2;
        // A loaded array is not taken for an integer grid until an element
        // is removed.
        dimensions = KXextentsnotgrid;
    }
    bool savedFlag = KXModeArrayFlagGet();
    KXModeArrayFlagSet((word & KXstoredarraymodeflag) != 0);
    // Keys and texts pass through two blocks kept for the whole array.
    char *key = nullptr, *text = nullptr;
    uint32_t keyCapacity = 0, textCapacity = 0;
    for (uint32_t i = 0; i < n && status == 0; i++) {
        uint32_t keyLength = 0;
        status = KXStreamReadStringInto(&key, &keyCapacity, &keyLength, stream, 1, true, true);
        if (status != 0)
            break;
        uint32_t textLength = 0;
        status = KXStreamReadStringInto(&text, &textCapacity, &textLength, stream, lengthsize, false, false);
        if (status != 0)
            break;
        KXArrayElement *element = LookupElement(KXStringRef(keyLength != 0 ? key : "", keyLength), true, true);
        if (element == nullptr)
            status = 2;
        else if (textLength == 0)
            element->value.Clear();
        else if (!element->value.AssignText(KXStringRef(text, textLength)))
            status = 2;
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
        return 2;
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
        return 2;
    int status = stream.WriteUInt32(count);
    if (status == 0) {
        status = ForEachElement(*this, [&](KXArrayElement *e) {
            if (nestedOnly && !e->value.IsArray())
                return 0;
            return WriteElement(stream, e, level);
        });
    }
    if (status == 0)
        status = stream.WriteUInt8(KXencodedelementend);
    return status;
}

int KXHashArray::WriteElement(KXObjectOutputStream &stream, const KXArrayElement *element, uint32_t level) const
{
    uint64_t recordLength = ElementEncodedSize(element) - 1;
    if (recordLength > 0xFFFFFFFFu)
        return 2;
    uint8_t kind = ElementKind(element->value);
    int status = stream.WriteUInt8(kind);
    if (status == 0)
        status = stream.WriteUInt32(uint32_t(recordLength));
    if (status == 0 && element->keyLength != 0)
        status = stream.Write(element->key, element->keyLength);
    if (status == 0)
        status = stream.WriteUInt8(0);
    if (status != 0)
        return status;
    switch (kind) {
    case KXencodedelementtext:
        return WriteText(stream, element->value.GetText());
    case KXencodedelementnumber:
        return stream.WriteFloat64(element->value.GetStoredNumber());
    case KXencodedelementarray:
        return element->value.GetArray()->WriteElements(stream, false, level + 1);
    default:
        return 0;
    }
}

int KXHashArray::ReadElements(KXObjectInputStream &stream, bool merge, uint32_t level)
{
    uint32_t n;
    int status = stream.ReadUInt32(&n);
    if (status != 0)
        return status;
    if ((n & 0x80000000u) != 0)
        return 2;
    if (!merge && !ResetArray(*this, PresetBuckets(n)))
        return 2;
    // Each record is read whole before it joins the array, so a failure
    // leaves what was read before it; a key already present keeps its
    // element and takes the new value.
    std::string key;
    for (;;) {
        KXVariableValue value;
        bool ended = false;
        status = ReadElement(stream, key, value, &ended, level);
        if (status != 0 || ended)
            return status;
        KXArrayElement *element = LookupElement(KXStringRef(key.data(), uint32_t(key.size())), true, true);
        if (element == nullptr)
            return 2;
        element->value.Exchange(value);
    }
}

int KXHashArray::ReadElement(KXObjectInputStream &stream, std::string &key, KXVariableValue &value, bool *ended,
                             uint32_t level)
{
    *ended = false;
    uint8_t kind;
    int status = stream.ReadUInt8(&kind);
    if (status != 0)
        return status;
    if (kind == KXencodedelementend) {
        *ended = true;
        return 0;
    }
    uint32_t recordLength;
    status = stream.ReadUInt32(&recordLength);
    if (status == 0)
        status = stream.ReadCStringInto(&key);
    if (status != 0)
        return status;
    switch (kind) {
    case KXencodedelementundefined:
        return 0;
    case KXencodedelementtext: {
        uint32_t n;
        status = stream.ReadUInt32(&n);
        return status != 0 ? status : ReadText(stream, n, value);
    }
    case KXencodedelementnumber:
    case KXencodedelementnumberalso: {
        double number;
        status = stream.ReadFloat64(&number);
        if (status == 0)
            value.AssignNumber(number);
        return status;
    }
    case KXencodedelementarray:
        return value.ReadArray(stream, false, level + 1);
    default:
        // An unknown kind: its payload is skipped by the record length,
        // which must at least cover the length field and the key.
        if (uint64_t(recordLength) < uint64_t(key.size()) + 5)
            return 2;
        return stream.Read(nullptr, uint64_t(recordLength) - key.size() - 5);
    }
}

int KXVariableValue::ReadArray(KXObjectInputStream &stream, bool merge, uint32_t level)
{
    if (level > KXarraymaximumnesting)
        return 2;
    bool merging = merge && kind == KXvaluearray;
    // The reader gives a fresh array the buckets its count calls for.
    if (!merging && !MakeArray(0))
        return 2;
    int status = array.ReadElements(stream, merging, level);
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
        if (status == 0)
            status = stream.Flush();
    }
    if (status != 0) {
        KXStreamClose(&memory);
        return false;
    }
    char *data;
    uint32_t n;
    if (KXStreamCloseTakeData(&memory, &data, &n) != 0)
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
        if (status == 0) {
            switch (kindByte) {
            case KXencodedundefined:
                break;
            case KXencodedemptytext:
                decoded.Clear();
                break;
            case KXencodedtext: {
                uint32_t n;
                status = stream.ReadUInt32(&n);
                if (status == 0)
                    status = ReadText(stream, n, decoded);
                break;
            }
            case KXencodednumber: {
                double number;
                status = stream.ReadFloat64(&number);
                if (status == 0)
                    decoded.AssignNumber(number);
                break;
            }
            case KXencodedarray:
                status = decoded.ReadArray(stream, false, 1);
                break;
            default:
                status = 2;
                break;
            }
        }
    }
    KXStreamClose(&memory);
    if (status != 0)
        return false;
    Exchange(decoded);
    return true;
}

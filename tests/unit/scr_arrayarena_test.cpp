// Arrays read into an arena: the pieces themselves, and what scripts do
// with loaded arrays afterwards (change, delete, copy, move values out,
// free, save and reload), checked against a plain map of what the bytes
// hold. The stored bytes are read both in place from memory and through a
// stream that only reads, which must give the same arrays.
#include "script/scr_arrayarena.h"

#include "foundation/fnd_pageblocks.h"
#include "foundation/fnd_stream.h"
#include "script/scr_arrayformat.h"
#include "script/scr_hasharray.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"

#include "tests/support/array_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using kxtest::ElementRecord;
using kxtest::EncodedArray;
using kxtest::StoredRecord;
using kxtest::U32;
using Oracle = std::map<std::string, std::string>;

// Takes the length from the string, so nulls inside are kept. A literal argument makes a temporary
// string that dies at the end of the full expression, so the result may be passed on but not
// stored.
KXStringRef Ref(const std::string &s)
{
    return KXStringRef(s.data(), uint32_t(s.size()));
}

std::string Text(const KXStringRef &r)
{
    return std::string(r.data, r.length);
}

// A stream that can only read, in pieces of at most 5 bytes, and does not
// know its end: the reader cannot parse it in place.
struct Trickle {
    std::string bytes;
    size_t at = 0;
};

int TrickleRead(void *user, void *buffer, uint32_t count, uint32_t *got)
{
    Trickle *t = static_cast<Trickle *>(user);
    // Gives what was asked for or what is left: with 2 bytes left, a request for 4 gets 2. Past
    // the end it gives 0 bytes and still status 0, so the reader can learn of the end only from
    // the count.
    size_t n = std::min<size_t>(count, t->bytes.size() - t->at);
    memcpy(buffer, t->bytes.data() + t->at, n);
    t->at += n;
    *got = uint32_t(n);
    return 0;
}

int64_t TrickleTell(void *user)
{
    return int64_t(static_cast<Trickle *>(user)->at);
}

// Only reading and telling the position are supplied; the other two slots stay null.
const KXStreamCallbacks kTrickle = {TrickleRead, TrickleTell, nullptr, nullptr};

// Loads stored bytes into the value from memory (inPlace) or a trickle.
int Load(KXVariableValue &value, const std::string &bytes, bool inPlace)
{
    // The stream works on this local and on the caller's bytes, so it is closed before returning.
    // The loaded value has to stand without either of them.
    Trickle trickle{bytes};
    KXStream *stream = inPlace ? KXStreamOpenMemory(Ref(bytes)) : KXStreamCreateCallbacks(&kTrickle, &trickle);
    int status = value.LoadArray(stream, false);
    KXStreamClose(&stream);
    return status;
}

std::string Save(KXVariableValue &value)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    EXPECT_EQ(value.SaveArray(stream), 0);
    char *bytes;
    uint32_t length;
    // Closing ends the stream and hands its buffer over, which then has to be freed here. The
    // pointer may be null when nothing was written.
    EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    std::string out(bytes != nullptr ? bytes : "", length);
    KXMemoryDeallocate(bytes);
    return out;
}

// Every element as text (numbers in the default format), for comparison.
Oracle Contents(const KXVariableValue &value)
{
    Oracle out;
    // A value that is no array gives an empty map, the same as an array without elements.
    const KXHashArray *array = value.GetArray();
    if (array == nullptr)
        return out;
    KXWorkValue context;
    for (KXArrayElement *e = array->NextElement(nullptr); e != nullptr; e = array->NextElement(e)) {
        // EnsureText converts a value where it stands, so it is run on a copy; otherwise comparing
        // would itself turn the array's numbers into text.
        KXVariableValue copy;
        EXPECT_TRUE(copy.Copy(e->value));
        EXPECT_TRUE(copy.EnsureText(context));
        out[Text(e->GetKey())] = Text(copy.GetText());
    }
    // The map holds distinct keys only, so a key stored twice, or a count that drifted from the
    // elements, shows up here.
    EXPECT_EQ(out.size(), array->count);
    return out;
}

// Stored bytes of the records (2-byte lengths), the oracle of what they
// hold (a repeated key keeps its last text) and the count word.
std::string Stored(const std::vector<std::pair<std::string, std::string>> &records, Oracle *oracle)
{
    // The count word counts records, repeated keys included, so it may be larger than the number
    // of elements after loading.
    std::string out = U32(uint32_t(records.size()));
    for (const auto &r : records) {
        out += StoredRecord(r.first, r.second);
        (*oracle)[r.first] = r.second;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> ManyRecords(int n)
{
    std::vector<std::pair<std::string, std::string>> records;
    for (int i = 0; i < n; i++)
        records.emplace_back("key" + std::to_string(i), "value of " + std::to_string(i * 7));
    // The last four records are edge cases: an empty key, an empty text, a key that repeats an
    // earlier one when n is at least 4, and a 10-byte key with a null inside. The 300-byte text
    // comes last, so that cuts near the end fall within it.
    records.emplace_back("", "the empty key");
    records.emplace_back("blank", "");
    records.emplace_back("key3", "key3 again, later");
    records.emplace_back(std::string("nul\0inside", 10), std::string(300, 'x'));
    return records;
}

TEST(ArrayArena, PiecesAreAlignedApartAndLastUntilTheLastRelease)
{
    KXArrayArena *arena = KXArrayArena::Create(0);
    ASSERT_NE(arena, nullptr);
    // Sizes around the alignment of 8 come first, then ones large enough to need further blocks.
    const size_t sizes[] = {1, 7, 8, 9, 100, 4000, 70000, KXArrayArena::kOwnBlockSize, 3 * 1024 * 1024, 24};
    std::vector<std::pair<char *, size_t>> pieces;
    for (int round = 0; round < 50; round++) {
        for (size_t size : sizes) {
            char *piece = static_cast<char *>(arena->Allocate(size));
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 8, 0u);
            // Each piece is filled with its own number, modulo 251 to fit a byte, so pieces that
            // overlap would spoil each other's pattern.
            memset(piece, int(pieces.size() % 251), size);
            pieces.emplace_back(piece, size);
            if (size > 100000)
                break;  // the big ones once a round is enough
        }
    }
    // Create gives the first hold. Taking and dropping a second one must leave all pieces
    // readable.
    arena->Retain();
    arena->Release();
    for (size_t i = 0; i < pieces.size(); i++) {
        const char *piece = pieces[i].first;
        // Every 61st byte is sampled, starting at the first, so even a one-byte piece is checked.
        for (size_t j = 0; j < pieces[i].second; j += 61)
            ASSERT_EQ(piece[j], char(i % 251)) << "piece " << i << " was overwritten";
    }
    // The last release frees the pieces together; none of them is freed by itself.
    arena->Release();
}

TEST(ArrayArena, ReleasedMappedBlocksAreKeptWithinTheLimitAndTrimmed)
{
    // Blocks kept from earlier tests would spoil the exact byte counts below.
    KXPageBlockTrim();
    KXArrayArena *arena = KXArrayArena::Create(0);
    ASSERT_NE(arena, nullptr);
    ASSERT_NE(arena->Allocate(5 * 1024 * 1024), nullptr);
    arena->Release();
    // The block is larger than the request: 5 MB asked for, 6 MB kept after the release.
    EXPECT_EQ(KXPageBlockKeptBytes(), 6u * 1024 * 1024);
    // The next arena takes the kept block again.
    arena = KXArrayArena::Create(0);
    ASSERT_NE(arena->Allocate(5 * 1024 * 1024), nullptr);
    // Zero shows that the kept block was handed out again, not left beside a new one.
    EXPECT_EQ(KXPageBlockKeptBytes(), 0u);
    arena->Release();
    KXPageBlockTrim();
    EXPECT_EQ(KXPageBlockKeptBytes(), 0u);
}

TEST(LoadedArray, InPlaceAndStreamedReadsGiveTheSameArrayAsTheBytes)
{
    // Even n = 0 gives four records, the edge cases that ManyRecords adds to any list.
    for (int n : {0, 1, 5, 300, 5000}) {
        Oracle oracle;
        std::string bytes = Stored(ManyRecords(n), &oracle);
        KXVariableValue inPlace, streamed;
        EXPECT_EQ(Load(inPlace, bytes, true), 0) << n;
        EXPECT_EQ(Load(streamed, bytes, false), 0) << n;
        EXPECT_EQ(Contents(inPlace), oracle) << n;
        EXPECT_EQ(Contents(streamed), oracle) << n;
    }
}

TEST(LoadedArray, ChangesDeletionsCopiesAndMovesAfterLoadingAreKeptThroughSaveAndReload)
{
    for (bool inPlace : {true, false}) {
        Oracle oracle;
        std::string bytes = Stored(ManyRecords(2000), &oracle);
        // On the heap, so that it can be freed in the middle of the test while the moved value and
        // the copy live on.
        KXVariableValue *loaded = new KXVariableValue;
        ASSERT_EQ(Load(*loaded, bytes, inPlace), 0);
        KXWorkValue context;
        // Lookups must tell upper from lower case, as the keys of the plain map do.
        context.caseSensitive = 1;
        // Change: append, replace, number, prepend to empty text.
        loaded->EnsureElement(context, Ref("key1"))->AppendString(Ref(" and more"));
        oracle["key1"] += " and more";
        loaded->EnsureElement(context, Ref("key2"))->AssignText(Ref("replaced"));
        oracle["key2"] = "replaced";
        loaded->EnsureElement(context, Ref("key4"))->AssignNumber(2.5);
        oracle["key4"] = "2.5";
        loaded->EnsureElement(context, Ref("blank"))->PrependString(Ref("filled"));
        oracle["blank"] = "filled";
        // Delete, add.
        for (int i = 10; i < 1500; i += 3) {
            std::string key = "key" + std::to_string(i);
            // Removes key10, key13 and so on up to key1498, 497 keys in all. The keys changed
            // above and key7 below are not among them.
            loaded->RemoveElement(context, Ref(key));
            oracle.erase(key);
        }
        loaded->EnsureElement(context, Ref("added later"))->AssignText(Ref("from a script"));
        oracle["added later"] = "from a script";
        // Move one value out and copy the whole array, then free the loaded one.
        KXVariableValue moved;
        // Exchange puts the new, empty value in the element's place. The key therefore stays in
        // the array and reads as empty text, which is what the map is told.
        moved.Exchange(*loaded->EnsureElement(context, Ref("key7")));
        oracle["key7"] = "";
        KXVariableValue copy;
        ASSERT_TRUE(copy.Assign(*loaded));
        EXPECT_EQ(Contents(*loaded), oracle);
        // From here on the moved value and the copy have to hold whatever they need of the loaded
        // data themselves.
        delete loaded;
        EXPECT_EQ(Text(moved.GetText()), "value of 49");
        EXPECT_EQ(Contents(copy), oracle);
        // Save and reload the copy; and the moved value keeps working.
        KXVariableValue reloaded;
        // The saved bytes are a temporary that is gone after this line, so the comparison below
        // also shows that the reloaded array does not point into them.
        ASSERT_EQ(Load(reloaded, Save(copy), inPlace), 0);
        EXPECT_EQ(Contents(reloaded), oracle);
        // Grows a text that came from loading after its array was freed.
        EXPECT_TRUE(moved.AppendString(Ref("!")));
        EXPECT_EQ(Text(moved.GetText()), "value of 49!");
    }
}

TEST(LoadedArray, TextMovedBetweenLoadedArraysOutlivesBoth)
{
    Oracle first, second;
    std::string a = Stored({{"k", "from the first"}}, &first);
    std::string b = Stored({{"k", "from the second"}}, &second);
    KXVariableValue *x = new KXVariableValue, *y = new KXVariableValue;
    ASSERT_EQ(Load(*x, a, true), 0);
    ASSERT_EQ(Load(*y, b, true), 0);
    KXWorkValue context;
    // Swaps the two texts, so each array now holds one that was loaded for the other. Freeing y
    // must neither take away the text x received nor be disturbed by the one it got in return.
    x->EnsureElement(context, Ref("k"))->Exchange(*y->EnsureElement(context, Ref("k")));
    delete y;
    EXPECT_EQ(Contents(*x), second);
    delete x;
}

TEST(LoadedArray, CutBytesLoadTheSameRecordsInPlaceAndStreamed)
{
    Oracle oracle;
    std::string bytes = Stored(ManyRecords(40), &oracle);
    // The cuts leave the count word alone, a few bytes of the first records, half of the data, and
    // a last record that is short by much or by one byte.
    for (size_t cut : {size_t(4), size_t(5), size_t(9), size_t(17), bytes.size() / 2, bytes.size() - 301,
                       bytes.size() - 1}) {
        std::string part = bytes.substr(0, cut);
        KXVariableValue inPlace, streamed;
        int s1 = Load(inPlace, part, true);
        int s2 = Load(streamed, part, false);
        EXPECT_NE(s1, 0) << cut;
        EXPECT_EQ(s1, s2) << cut;
        // Records complete before the cut are kept although the load reports an error, and both
        // ways of reading must stop at the same one.
        EXPECT_EQ(Contents(inPlace), Contents(streamed)) << cut;
        // The last record is never complete, so at least one element is always missing.
        EXPECT_LT(Contents(inPlace).size(), oracle.size()) << cut;
    }
}

TEST(LoadedArray, ACountBeyondTheBytesSizesNoBucketsForIt)
{
    // The count word claims over a billion records, while two follow. The load fails but keeps
    // those two, and buckets sized by the claim alone would take a huge amount of memory.
    std::string bytes = U32(0x3FFFFFFF) + StoredRecord("a", "1") + StoredRecord("b", "2");
    KXVariableValue value;
    EXPECT_NE(Load(value, bytes, true), 0);
    ASSERT_TRUE(value.IsArray());
    EXPECT_EQ(value.GetArray()->count, 2u);
    // 14 bytes left can hold at most 4 records.
    EXPECT_LE(value.GetArray()->bucketCount, 8u);
    // A stated count the bytes bear out gets its buckets at once.
    Oracle oracle;
    KXVariableValue large;
    ASSERT_EQ(Load(large, Stored(ManyRecords(10000), &oracle), true), 0);
    // 10000 records and the four edge cases need more than 8192, so the next power of two is
    // 16384.
    EXPECT_EQ(large.GetArray()->bucketCount, 16384u);
}

TEST(LoadedArray, MacRomanKeysAreConvertedInPlaceAsWhenStreamed)
{
    Oracle oracle;
    std::string bytes = Stored({{"caf\x8E", "coffee"}, {"plain", "p"}}, &oracle);
    // The flag is process-wide. It is put back right after the two loads, before anything is
    // compared.
    uint8_t saved = KXreadmacroman;
    KXreadmacroman = 1;
    KXVariableValue inPlace, streamed;
    EXPECT_EQ(Load(inPlace, bytes, true), 0);
    EXPECT_EQ(Load(streamed, bytes, false), 0);
    KXreadmacroman = saved;
    // The map from Stored is no use here, as it has the keys before conversion; the two ways of
    // reading are compared with each other instead.
    EXPECT_EQ(Contents(inPlace), Contents(streamed));
    // The key with the byte above 7F must no longer be found under its stored spelling, while the
    // plain ASCII key stays as it was.
    EXPECT_EQ(Contents(inPlace).count("caf\x8E"), 0u);
    EXPECT_EQ(Contents(inPlace).count("plain"), 1u);
}

// ---- the encoded form ---------------------------------------------------------------

std::string TextPayload(const std::string &text)
{
    // The length word comes first and counts the text only, not itself.
    return U32(uint32_t(text.size())) + text;
}

TEST(LoadedArray, NestedArraysMovedOutOfADecodedValueOutliveIt)
{
    std::vector<std::string> outer;
    for (int i = 0; i < 100; i++) {
        // Each inner array holds a short text that names its number and a 2000-byte one, so a
        // mix-up between arrays would show in "a".
        std::string inner = EncodedArray(2, {ElementRecord(2, "a", TextPayload("inner " + std::to_string(i))),
                                             ElementRecord(2, "b", TextPayload(std::string(2000, 'b')))});
        outer.push_back(ElementRecord(5, "n" + std::to_string(i), inner));
    }
    outer.push_back(ElementRecord(2, "flat", TextPayload("flat text")));
    // The whole value starts with the same type byte, 5, that marks the nested arrays inside it;
    // texts are marked with 2.
    std::string bytes = std::string(1, char(5)) + EncodedArray(uint32_t(outer.size()), outer);
    KXVariableValue *decoded = new KXVariableValue;
    ASSERT_TRUE(decoded->Decode(Ref(bytes)));
    KXWorkValue context;
    context.caseSensitive = 1;
    KXVariableValue nested, flat, copied;
    // Values leave in three ways: an array and a text by exchange, and another array by copying.
    // All three must survive the delete below.
    nested.Exchange(*decoded->EnsureElement(context, Ref("n42")));
    flat.Exchange(*decoded->EnsureElement(context, Ref("flat")));
    ASSERT_TRUE(copied.Copy(*decoded->EnsureElement(context, Ref("n7"))));
    decoded->RemoveElement(context, Ref("n8"));
    // Encoded before the value is deleted. Inside the lambda only EXPECT can be used, since an
    // ASSERT returns without a value and this one returns a string.
    std::string again = [&] {
        char *out;
        uint32_t length;
        EXPECT_TRUE(decoded->Encode(&out, &length));
        std::string s(out, length);
        KXMemoryDeallocate(out);
        return s;
    }();
    delete decoded;
    EXPECT_EQ(Contents(nested), (Oracle{{"a", "inner 42"}, {"b", std::string(2000, 'b')}}));
    EXPECT_EQ(Text(flat.GetText()), "flat text");
    EXPECT_EQ(Contents(copied), (Oracle{{"a", "inner 7"}, {"b", std::string(2000, 'b')}}));
    // An array that was moved out must still take changes after its former parent is gone.
    nested.EnsureElement(context, Ref("a"))->AppendString(Ref(" changed"));
    EXPECT_EQ(Contents(nested)["a"], "inner 42 changed");
    // What was left re-encodes and decodes to the same contents.
    KXVariableValue back;
    ASSERT_TRUE(back.Decode(Ref(again)));
    // Of the 101 elements only n8 was removed. The elements for n42 and "flat" keep their keys and
    // lost only their values, so 100 are left.
    EXPECT_EQ(back.GetArray()->count, 100u);
    EXPECT_EQ(Contents(*back.EnsureElement(context, Ref("n7"))), Contents(copied));
    // The element whose value moved out is left undefined.
    EXPECT_TRUE(back.EnsureElement(context, Ref("n42"))->IsUndefined());
}

}  // namespace

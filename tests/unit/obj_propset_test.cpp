/*
 * Tests the custom property sets of an object, a linked list of named key and value maps whose
 * first entry is the current set. The fixture brings up the global tables and one owned object,
 * and its helpers go through the object's methods, so getprop and setprop handlers take part. On
 * disk the sets are split: plain text goes into the default and named-set records, nested arrays
 * into a record that finds its set by position in the stored order. Loading has to rebuild that
 * order from either side. The later tests cover deep copies and the handlers that may answer for a
 * set.
 */
#include "objects/obj_propset.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_arrayformat.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"

#include "tests/support/array_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// A view of the string's bytes, not a copy; the string has to outlive its use.
KXStringRef Ref(const std::string &s)
{
    return KXStringRef(s.data(), uint32_t(s.size()));
}

std::string Text(KXWorkValue &w)
{
    KXStringRef t = w.GetText();
    return std::string(t.data, t.length);
}

using kxtest::ElementRecord;
using kxtest::EncodedArray;
using kxtest::StoredRecord;
using kxtest::U16;
using kxtest::U32;

// A named set in the stored form.
Bytes NamedSet(const std::string &name, const Bytes &array)
{
    // A marker byte 24, the name's length in 16 bits counting its closing zero, the name, the
    // zero, then the set's content. "Style" is stored with length 6.
    return Bytes(1, char(24)) + U16(uint16_t(name.size() + 1)) + name + Bytes(1, '\0') + array;
}

// Holds one object with an owner, and the names made during a test, so that tests can pass names
// inline without releasing them.
class PropertySets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name table comes first because the tables after it are built on names. TearDown
        // takes them down in the opposite order.
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXNamesInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXResultVariablesCreate());
        owner = new KXObject;
        object = new KXObject;
        // Only objects with an owner compile their scripts.
        object->owner = owner;
    }
    void TearDown() override
    {
        // Names and sets have to go while the name table still exists; it is finalized last.
        for (KXName *n : names)
            KXNameRelease(n);
        object->FreeCustomPropertySets();
        // SetUp made this link by hand, so it is taken away by hand before either object is
        // deleted.
        object->owner = nullptr;
        delete object;
        delete owner;
        // A global, so a lock left on by one test would silence the handlers in the next.
        KXlockmessages = 0;
        KXVariableDeleteAllGlobals();
        KXResultVariablesDestroy();
        KXErrorListsDestroy();
        KXNamesFinalize();
        KXNameTableFinalize();
    }

    // The caller does not release the result; it goes into names and is released in TearDown.
    KXName *Name(const std::string &text)
    {
        KXName *n;
        EXPECT_TRUE(KXNameCreateWithChars(text.data(), uint32_t(text.size()), &n));
        names.push_back(n);
        return n;
    }
    // The names of the list, first (current) first; the default set as "".
    std::string Order()
    {
        std::string out;
        for (KXCustomPropertySet *s = object->propertySets; s != nullptr; s = s->next)
            out += "[" + std::string(KXNameGetCString(s->name)) + "]";
        return out;
    }
    // Status 1 means the request was handled, not that the value was stored: a setprop handler may
    // have kept it.
    void Set(const std::string &set, const std::string &key, const std::string &text)
    {
        KXWorkValue w;
        w.CopyString(Ref(text));
        EXPECT_EQ(object->SetCustomProperty(w, Name(set), Name(key)), 1);
    }
    // A missing key or set also answers 1 with empty text, so this helper cannot tell missing from
    // empty.
    std::string Get(const std::string &set, const std::string &key)
    {
        KXWorkValue w;
        EXPECT_EQ(object->GetCustomProperty(w, Name(set), Name(key)), 1);
        return Text(w);
    }
    std::string List()
    {
        KXWorkValue w;
        EXPECT_TRUE(object->ListCustomPropertySets(w));
        return Text(w);
    }
    void SetList(const std::string &text)
    {
        KXWorkValue w;
        w.CopyString(Ref(text));
        EXPECT_TRUE(object->SetCustomPropertySets(w));
    }
    // Writes the default set first, then the named ones, which is also the order for reading them
    // back.
    Bytes SaveAll()
    {
        KXStream *stream = KXStreamCreateMemoryWriter();
        EXPECT_EQ(object->SaveDefaultCustomProperties(stream), 0);
        EXPECT_EQ(object->SaveCustomPropertySets(stream), 0);
        char *bytes;
        uint32_t length;
        // Closing hands the buffer to the caller, who frees it below. It is tested for null
        // because a std::string cannot be built from a null pointer.
        EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
        Bytes out(bytes != nullptr ? bytes : "", length);
        KXMemoryDeallocate(bytes);
        return out;
    }
    Bytes SaveNested()
    {
        KXStream *stream = KXStreamCreateMemoryWriter();
        {
            // The output stream buffers, so it is flushed before the bytes are taken, and the
            // block ends its life before the stream under it closes.
            KXObjectOutputStream out(stream);
            EXPECT_EQ(object->SaveNestedCustomProperties(out), 0);
            EXPECT_EQ(out.Flush(), 0);
        }
        char *bytes;
        uint32_t length;
        EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
        Bytes out(bytes != nullptr ? bytes : "", length);
        KXMemoryDeallocate(bytes);
        return out;
    }
    // Returns the status instead of expecting 0, since several tests feed it broken data. The
    // bytes have to stay alive until the stream is closed.
    int LoadNested(KXObject *into, const Bytes &bytes)
    {
        KXStream *stream = KXStreamOpenMemory(Ref(bytes));
        int status;
        {
            KXObjectInputStream in(stream, bytes.size());
            status = into->LoadNestedCustomProperties(in);
        }
        KXStreamClose(&stream);
        return status;
    }

    KXObject *owner = nullptr;
    KXObject *object = nullptr;
    std::vector<KXName *> names;
};

TEST_F(PropertySets, SettingInTheDefaultSetCreatesItAndItIsCurrent)
{
    EXPECT_EQ(object->propertySets, nullptr);
    // An object without sets still names a current one, the empty name of the default set.
    EXPECT_TRUE(KXNameIsEmpty(object->GetCustomPropertySet()));
    Set("", "color", "red");
    EXPECT_EQ(Order(), "[]");
    EXPECT_TRUE(KXNameIsEmpty(object->GetCustomPropertySet()));
    EXPECT_EQ(Get("", "color"), "red");
    // A missing key and a missing set both read as empty text without an error.
    EXPECT_EQ(Get("", "missing"), "");
    EXPECT_EQ(Get("nosuchset", "color"), "");
    // Reading never creates a set.
    EXPECT_EQ(Order(), "[]");
}

TEST_F(PropertySets, CreatingASetLeavesTheCurrentSetAlone)
{
    // Making an unknown set current creates it, and the default set along with it.
    ASSERT_TRUE(object->SetCurrentCustomPropertySet(Name("first")));
    EXPECT_EQ(Order(), "[first][]");
    Set("second", "k", "v");
    // A set created by storing into it goes behind the current one, so the front of the list does
    // not change.
    EXPECT_EQ(Order(), "[first][second][]");
    EXPECT_STREQ(KXNameGetCString(object->GetCustomPropertySet()), "first");
    // Names compare ignoring case; a set further down moves to the front.
    ASSERT_TRUE(object->SetCurrentCustomPropertySet(Name("SECOND")));
    EXPECT_EQ(Order(), "[second][first][]");
    EXPECT_EQ(Get("Second", "k"), "v");
    KXVariableValue *current;
    // With the empty name the second argument decides: true gives the current set, false the
    // default set itself. They differ here because second is current.
    ASSERT_TRUE(object->FindCustomPropertySet(Name(""), true, &current));
    EXPECT_EQ(current, &object->propertySets->value);
    KXVariableValue *byDefault;
    ASSERT_TRUE(object->FindCustomPropertySet(Name(""), false, &byDefault));
    EXPECT_NE(byDefault, current);
    // The default set is left out of the list of names.
    EXPECT_EQ(List(), "second\nfirst");
}

// Setting the list deletes the sets it omits, creates those it adds and follows its order, with
// the default set in front as the current one.
TEST_F(PropertySets, SettingTheListOfSets)
{
    struct Case {
        const char *name;
        const char *initial;   // sets created in order, current made last
        const char *current;
        const char *list;
        const char *order;
    } cases[] = {
        {"omitting the current set deletes it", "a,b", "b", "a", "[][a]"},
        {"the same name twice gives two sets", "a", "a", "a\na\n", "[][a][a]"},
        {"empty lines are skipped", "", "", "\n\nx\n\ny", "[][x][y]"},
        {"an empty list keeps only the default", "a,b", "a", "", "[]"},
        {"no sets and an empty list", "", nullptr, "", ""},
    };
    for (const Case &c : cases) {
        // Starts without sets, as the previous case left its own behind.
        object->FreeCustomPropertySets();
        std::string initial = c.initial;
        size_t start = 0;
        // Splits at the commas: "a,b" makes a and then b, each with one key. Empty text skips the
        // loop and makes no set.
        while (start < initial.size()) {
            size_t end = initial.find(',', start);
            if (end == std::string::npos)
                end = initial.size();
            Set(initial.substr(start, end - start), "k", initial.substr(start, end - start) + "-value");
            start = end + 1;
        }
        // Null leaves the current set alone. An empty string is different: it makes the default
        // set current, and so creates it.
        if (c.current != nullptr) {
            ASSERT_TRUE(object->SetCurrentCustomPropertySet(Name(c.current))) << c.name;
        }
        SetList(c.list);
        EXPECT_EQ(Order(), c.order) << c.name;
    }
    // A set that stays keeps its properties; the default set is current.
    object->FreeCustomPropertySets();
    Set("a", "k", "kept");
    ASSERT_TRUE(object->SetCurrentCustomPropertySet(Name("a")));
    SetList("b\na");
    // The sets take the order of the list. The new b is empty, and a still has its value.
    EXPECT_EQ(Order(), "[][b][a]");
    EXPECT_EQ(Get("a", "k"), "kept");
    EXPECT_EQ(Get("b", "k"), "");
}

TEST_F(PropertySets, StoredSetsByteExact)
{
    Set("", "a", "1");
    Set("Style", "b", "x");
    // The default set has neither marker nor name, just its count and records. The named set
    // follows with its own count.
    Bytes expected = U32(1) + StoredRecord("a", "1") + NamedSet("Style", U32(1) + StoredRecord("b", "x"));
    EXPECT_EQ(SaveAll(), expected);
}

TEST_F(PropertySets, StoredSetsLoadAndLeaveTheNextByte)
{
    // The 7 is not the marker 24, so it ends the sets. The loader has to leave that byte in the
    // stream for whoever reads next. Set two has no entries but must still come back.
    Bytes bytes = U32(1) + StoredRecord("a", "1") + NamedSet("one", U32(1) + StoredRecord("p", "q")) +
                  NamedSet("two", U32(0)) + Bytes(1, char(7)) + "rest";
    KXStream *stream = KXStreamOpenMemory(Ref(bytes));
    ASSERT_EQ(object->LoadDefaultCustomProperties(stream), 0);
    ASSERT_EQ(object->LoadCustomPropertySets(stream), 0);
    uint8_t next;
    ASSERT_EQ(KXStreamReadUInt8(&next, stream), 0);
    EXPECT_EQ(next, 7);
    KXStreamClose(&stream);
    EXPECT_EQ(Order(), "[][one][two]");
    EXPECT_EQ(Get("", "a"), "1");
    EXPECT_EQ(Get("one", "p"), "q");
    // The five bytes left out are the 7 and the four letters of rest; the remainder has to be
    // written again exactly as it was read.
    EXPECT_EQ(SaveAll(), bytes.substr(0, bytes.size() - 5));
}

TEST_F(PropertySets, NamedSetsWithoutADefaultSetGetOne)
{
    Bytes bytes = NamedSet("only", U32(1) + StoredRecord("k", "v")) + Bytes(1, '\0');
    KXStream *stream = KXStreamOpenMemory(Ref(bytes));
    ASSERT_EQ(object->LoadCustomPropertySets(stream), 0);
    KXStreamClose(&stream);
    // The data held no default set, yet one stands in front of the loaded set.
    EXPECT_EQ(Order(), "[][only]");
    EXPECT_EQ(Get("only", "k"), "v");
}

TEST_F(PropertySets, TruncatedStoredSetsFailAsShortData)
{
    Bytes full = U32(1) + StoredRecord("a", "1") + NamedSet("one", U32(1) + StoredRecord("p", "q")) + Bytes(1, '\0');
    // Stops two bytes short of the full length, so the longest piece lacks the end byte and the
    // last byte of set one. Each shorter piece has to fail with 3 as well, wherever the cut falls.
    for (size_t n = 0; n + 1 < full.size(); n++) {
        KXObject target;
        Bytes part = full.substr(0, n);
        KXStream *stream = KXStreamOpenMemory(Ref(part));
        int status = target.LoadDefaultCustomProperties(stream);
        // The named sets follow the default set in the stream, so they are read only if it loaded.
        if (status == 0)
            status = target.LoadCustomPropertySets(stream);
        KXStreamClose(&stream);
        EXPECT_EQ(status, 3) << n;
        target.FreeCustomPropertySets();
    }
}

// Plain values and nested arrays are saved apart and meet again on loading. The nested record
// knows a set by its index, which counts the default set as 1 and then the others in list order.
TEST_F(PropertySets, NestedArraysByIndex)
{
    EXPECT_FALSE(object->HasNestedCustomArrays());
    EXPECT_EQ(object->MeasureCustomProperties(), 0u);
    Set("", "flat", "1");
    ASSERT_TRUE(object->SetCurrentCustomPropertySet(Name("cur")));
    Set("other", "flat", "2");
    // A nested array in the set "other": list [cur][other][], so the
    // default set is index 1, cur 2 and other 3.
    KXVariableValue *other;
    ASSERT_TRUE(object->FindCustomPropertySet(Name("other"), false, &other));
    KXWorkValue context;
    // Builds the key deep, an array whose key x holds y, next to the plain value flat already in
    // that set.
    other->EnsureElement(context, Ref("deep"))->EnsureElement(context, Ref("x"))->AssignText(Ref("y"));
    EXPECT_TRUE(object->HasNestedCustomArrays());
    // Type 5 introduces an element that is an array, type 2 one that is text with its length in 32
    // bits.
    Bytes record = ElementRecord(5, "deep", EncodedArray(1, {ElementRecord(2, "x", U32(1) + "y")}));
    // Index 3 is the set other. The count is 2 because the set has two elements, though flat has
    // no record here. Sets 1 and 2 hold no arrays and do not appear; index 0 ends the record.
    Bytes expected = U32(3) + EncodedArray(2, {record}) + U32(0);
    EXPECT_EQ(SaveNested(), expected);
    // The measured size leaves out the four bytes of the closing index.
    EXPECT_EQ(object->MeasureCustomProperties() + 4, expected.size());

    // Read back into an object whose sets were loaded in stored order.
    KXObject copy;
    // Has no trace of deep, which is in the nested record. Loading this first gives the copy the
    // order default, cur, other, so that index 3 finds the right set.
    Bytes stored = SaveAll();
    KXStream *stream = KXStreamOpenMemory(Ref(stored));
    ASSERT_EQ(copy.LoadDefaultCustomProperties(stream), 0);
    ASSERT_EQ(copy.LoadCustomPropertySets(stream), 3);  // the data ends after the sets
    KXStreamClose(&stream);
    ASSERT_EQ(LoadNested(&copy, expected), 0);
    KXVariableValue *loaded;
    ASSERT_TRUE(copy.FindCustomPropertySet(Name("other"), false, &loaded));
    KXWorkValue w;
    ASSERT_TRUE(loaded->IsArray());
    // Flat came from the first record and deep from the second, so nested loading adds to a set
    // instead of replacing it.
    EXPECT_EQ(loaded->GetArray()->count, 2u);
    EXPECT_TRUE(copy.HasNestedCustomArrays());
    copy.FreeCustomPropertySets();
}

// An index beyond the present sets makes the loader append unnamed ones until it is reached. The
// bound keeps a damaged index from making sets in huge numbers.
TEST_F(PropertySets, NestedIndexesAppendSetsUpToABound)
{
    Bytes array = EncodedArray(1, {ElementRecord(5, "n", EncodedArray(0, {}))});
    struct Case {
        const char *name;
        Bytes bytes;
        int status;
        uint32_t sets;
    } cases[] = {
        {"index 1 makes the default set", U32(1) + array + U32(0), 0, 1},
        {"index 2 appends an unnamed set", U32(2) + array + U32(0), 0, 2},
        {"index 4 appends three", U32(4) + array + U32(0), 0, 4},
        {"the last index allowed", U32(KXpropertysetmaximum) + array + U32(0), 0, KXpropertysetmaximum},
        {"one past the bound", U32(KXpropertysetmaximum + 1) + array + U32(0), 2, 0},
        {"huge index", U32(0xFFFFFFFF) + array + U32(0), 2, 0},
        {"missing end", U32(1) + array, 3, 1},
        {"nothing", "", 3, 0},
    };
    // An index above the bound fails with 2 before a set is made. With the end missing, the status
    // is 3, but set 1 was already created and remains.
    for (const Case &c : cases) {
        KXObject target;
        EXPECT_EQ(LoadNested(&target, c.bytes), c.status) << c.name;
        uint32_t n = 0;
        for (KXCustomPropertySet *s = target.propertySets; s != nullptr; s = s->next)
            n++;
        EXPECT_EQ(n, c.sets) << c.name;
        target.FreeCustomPropertySets();
    }
}

// The nested record comes before the named-set records: its sets get their
// names from them, and a set no record names is dropped.
TEST_F(PropertySets, NestedRecordBeforeNamedSets)
{
    Bytes inner = EncodedArray(1, {ElementRecord(2, "a", U32(1) + "x")});
    // Indexes 3 and 5 make five sets: the default and four without names. Set 3 gets n, and set 5
    // gets m.
    Bytes nested = U32(3) + EncodedArray(1, {ElementRecord(5, "n", inner)}) + U32(5) +
                   EncodedArray(1, {ElementRecord(5, "m", inner)}) + U32(0);
    // Two names for four unnamed sets: extra goes to set 2 and more to set 3. Sets 4 and 5 get
    // none and are dropped, m with them. The final 7 ends the named sets and has to stay unread.
    Bytes named = NamedSet("extra", U32(1) + StoredRecord("flat", "1")) + NamedSet("more", U32(0)) + "\x07";
    KXObject copy;
    ASSERT_EQ(LoadNested(&copy, nested), 0);
    KXStream *stream = KXStreamOpenMemory(Ref(named));
    ASSERT_EQ(copy.LoadCustomPropertySets(stream), 0);
    uint8_t next = 0;
    EXPECT_EQ(KXStreamReadUInt8(&next, stream), 0);
    EXPECT_EQ(next, 7);
    KXStreamClose(&stream);
    std::string order;
    for (KXCustomPropertySet *s = copy.propertySets; s != nullptr; s = s->next)
        order += "[" + std::string(KXNameGetCString(s->name)) + "]";
    EXPECT_EQ(order, "[][extra][more]");
    KXVariableValue *more;
    ASSERT_TRUE(copy.FindCustomPropertySet(Name("more"), false, &more));
    ASSERT_TRUE(more->IsArray());
    KXArrayElement *n = more->GetArray()->LookupElement(Ref("n"), true, false);
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(n->value.IsArray());
    KXVariableValue *extra;
    ASSERT_TRUE(copy.FindCustomPropertySet(Name("extra"), false, &extra));
    // The plain value was put into the unnamed set 2, which the nested record had created without
    // content.
    EXPECT_EQ(extra->GetArray()->count, 1u);
    copy.FreeCustomPropertySets();
}

// The nested record of a set with a property levels arrays deep.
Bytes NestedProperty(uint32_t levels)
{
    // The innermost array is level 1, and the loop wraps it levels - 1 times. For 2 levels, p is
    // an array whose n is an array holding the text t.
    Bytes value = EncodedArray(1, {ElementRecord(2, "t", U32(1) + "x")});
    for (uint32_t i = 1; i < levels; i++)
        value = EncodedArray(1, {ElementRecord(5, "n", value)});
    return U32(1) + EncodedArray(1, {ElementRecord(5, "p", value)}) + U32(0);
}

TEST_F(PropertySets, NestedPropertiesHoldAsManyLevelsAsAValue)
{
    KXObject target;
    // The limit counts from the property's value; the array that is the set itself does not use up
    // a level. One level more is refused with 2.
    EXPECT_EQ(LoadNested(&target, NestedProperty(KXarraymaximumnesting)), 0);
    target.FreeCustomPropertySets();
    EXPECT_EQ(LoadNested(&target, NestedProperty(KXarraymaximumnesting + 1)), 2);
    target.FreeCustomPropertySets();
}

TEST_F(PropertySets, CopyListIsDeep)
{
    Set("", "a", "1");
    Set("s", "b", "2");
    KXCustomPropertySet *copy;
    ASSERT_TRUE(KXCustomPropertySet::CopyList(object->propertySets, &copy));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->next, nullptr);
    // Name pointers are equal because both lists share the one name, while the arrays behind the
    // values are separate.
    EXPECT_EQ(copy->next->name, object->propertySets->next->name);
    EXPECT_NE(copy->next->value.GetArray(), object->propertySets->next->value.GetArray());
    Set("s", "b", "changed");
    KXWorkValue w;
    copy->next->value.FetchElement(w, Ref("b"), true);
    EXPECT_EQ(Text(w), "2");
    // The copied list belongs to the caller, so the fixture does not free it.
    KXCustomPropertySet::FreeList(copy);
}

TEST_F(PropertySets, ObjectCopiesCarryTheirOwnSetsAndFreeThem)
{
    Set("", "a", "1");
    Set("s", "b", "2");
    // The copy constructor duplicates the sets; with a shared list, the change below would show in
    // the copy, and both objects would free the same sets.
    KXObject *copy = new KXObject(*object);
    ASSERT_NE(copy->propertySets, nullptr);
    EXPECT_NE(copy->propertySets, object->propertySets);
    Set("s", "b", "changed");
    KXWorkValue w;
    EXPECT_EQ(copy->GetCustomProperty(w, Name("s"), Name("b")), 1);
    EXPECT_EQ(Text(w), "2");
    // Deleting the copy frees its sets (the leak checker watches).
    delete copy;
}

// ---- handlers -------------------------------------------------------------------

TEST_F(PropertySets, GetpropHandlerAnswersInsteadOfTheSet)
{
    // Puts the script straight into the field, without the script property. The handlers are
    // compiled from it later, which needs the owner given in SetUp.
    ASSERT_TRUE(KXCStringClone("getprop speed\n  return 42\nend speed\n"
                               "getprop gear[k]\n  return \"gear:\" & k\nend gear\n",
                               &object->script));
    Set("", "speed", "stored");
    // The handler's 42 hides the stored value, which stays in the set and shows again further
    // down.
    EXPECT_EQ(Get("", "speed"), "42");
    // For a named set the handler bears the set's name and gets the key as its parameter. The set
    // gear does not exist at all.
    EXPECT_EQ(Get("gear", "third"), "gear:third");
    // No handler for the key: the set answers.
    EXPECT_EQ(Get("", "other"), "");
    // With messages locked the set answers directly.
    KXlockmessages = 1;
    EXPECT_EQ(Get("", "speed"), "stored");
    KXlockmessages = 0;
    // A request from the object's own script without a running handler
    // reaches the set as well.
    KXWorkValue own(object, nullptr, nullptr);
    // The context names the object but no handler.
    EXPECT_EQ(object->GetCustomProperty(own, Name(""), Name("speed")), 1);
    EXPECT_EQ(Text(own), "stored");
    // The getprop handler of the property itself reads the stored value;
    // another handler of the same object reaches the getprop handler.
    KXHandler *speed = object->FindHandler(KXhandlergetprop, Name("speed"));
    KXHandler *gear = object->FindHandler(KXhandlergetprop, Name("gear"));
    ASSERT_NE(speed, nullptr);
    ASSERT_NE(gear, nullptr);
    // A context as if the speed handler were running. If the read called that handler again, a
    // getprop handler that reads its own property would not come to an end.
    KXWorkValue inside(object, object->handlers, speed);
    EXPECT_EQ(object->GetCustomProperty(inside, Name(""), Name("speed")), 1);
    EXPECT_EQ(Text(inside), "stored");
    KXWorkValue elsewhere(object, object->handlers, gear);
    EXPECT_EQ(object->GetCustomProperty(elsewhere, Name(""), Name("speed")), 1);
    EXPECT_EQ(Text(elsewhere), "42");
}

TEST_F(PropertySets, SetpropHandlerTakesOrPassesTheValue)
{
    // The first handler keeps the value by not passing it on; pass in the second lets the request
    // go on to the set.
    ASSERT_TRUE(KXCStringClone("setprop taken v\n  get v\nend taken\n"
                               "setprop passed v\n  pass passed\nend passed\n",
                               &object->script));
    // Set still expects status 1: a value taken by a handler counts as success.
    Set("", "taken", "new");
    KXVariableValue *set = nullptr;
    // The handler took it: nothing was stored.
    EXPECT_FALSE(object->FindCustomPropertySet(Name(""), false, &set));
    // This store reaches the set and so creates the default set, which was missing a line earlier.
    // No getprop handler is defined, so the read below answers from the set.
    Set("", "passed", "through");
    EXPECT_EQ(Get("", "passed"), "through");
}

}  // namespace

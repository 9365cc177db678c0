// The whole-array operations: split and combine in every form, element-wise
// arithmetic with its errors, intersect and union, transpose and matrix
// product, statistics and applying an array to an object's properties.
#include "objects/obj_object.h"
#include "script/scr_errorlist.h"
#include "script/scr_hasharray.h"
#include "script/scr_keywords.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

KXStringRef Ref(const std::string &s)
{
    return KXStringRef(s.data(), uint32_t(s.size()));
}

// Returns the text a value already has; Dump formats a value that has just a number itself.
std::string Text(const KXVariableValue &v)
{
    KXStringRef t = v.GetText();
    return std::string(t.data, t.length);
}

// A value's elements as key -> text (numbers in the context's format);
// nested arrays show as "{...}" with their own elements.
std::string Dump(const KXVariableValue &v)
{
    const KXHashArray *a = v.GetArray();
    if (a == nullptr)
        return "not an array";
    // Sorting by key makes the result independent of bucket order, so tests can compare against
    // one fixed string. The order is by bytes, which puts upper case before lower case: "C" comes
    // before "a".
    std::map<std::string, std::string> sorted;
    for (const KXArrayElement *e = a->NextElement(nullptr); e != nullptr; e = a->NextElement(e)) {
        std::string value;
        // Text is tried before the number, so a value that has both shows its text. An element
        // with neither shows as an empty string, the same as an empty text.
        if (e->value.IsArray()) {
            value = "{" + Dump(e->value) + "}";
        } else if (e->value.HasText()) {
            value = Text(e->value);
        } else if (e->value.HasNumber()) {
            char number[64];
            snprintf(number, sizeof(number), "%g", e->value.GetStoredNumber());
            value = number;
        }
        sorted[std::string(e->key, e->keyLength)] = value;
    }
    std::string out;
    for (auto &entry : sorted)
        out += (out.empty() ? "" : ";") + entry.first + "=" + entry.second;
    return out;
}

// Adds to an existing array and makes one first if there is none, so repeated calls build up an
// array. A failed ASSERT leaves this helper but does not stop the test that called it.
void Put(KXVariableValue &v, const std::string &key, const std::string &text)
{
    KXWorkValue context;
    if (!v.IsArray()) {
        ASSERT_TRUE(v.MakeArray(KXHashArray::kDefaultBuckets));
    }
    KXVariableValue *element = v.EnsureElement(context, Ref(key));
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(element->AssignText(Ref(text)));
}

void PutNumber(KXVariableValue &v, const std::string &key, double x)
{
    KXWorkValue context;
    if (!v.IsArray()) {
        ASSERT_TRUE(v.MakeArray(KXHashArray::kDefaultBuckets));
    }
    KXVariableValue *element = v.EnsureElement(context, Ref(key));
    ASSERT_NE(element, nullptr);
    element->AssignNumber(x);
}

class ArrayOps : public kxtest::ObjectPiecesTest {
protected:
    KXWorkValue context;

    // Reduces the error list to the part of each line before its first comma, joined by blanks; a
    // line "153,4,2" would give "153". The text is copied out before the list is cleared, and
    // clearing it lets the next table case start without old errors.
    std::string ErrorCodes()
    {
        KXStringRef t = KXexecutionerrors->GetText();
        std::string codes;
        std::string all(t.data, t.length);
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
            codes += (codes.empty() ? "" : " ") + line.substr(0, line.find(','));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        KXexecutionerrors->Clear();
        return codes;
    }
};

TEST_F(ArrayOps, SplitTable)
{
    struct {
        const char *text;
        char primary;
        // With a secondary separator of 0 the pieces are numbered from 1. Otherwise a piece is
        // split at its first secondary separator into key and value: "d==" gives key "d" with
        // value "=", "c" gets an empty value and "=v" an empty key.
        char secondary;
        // One trailing separator adds no empty piece, so "a,b," has two elements and "," has one.
        // A repeated key keeps its last value, but "A" and "a" remain two keys.
        const char *elements;
    } cases[] = {
        {"a,b,,c", ',', 0, "1=a;2=b;3=;4=c"},
        {"a,b,", ',', 0, "1=a;2=b"},
        {",", ',', 0, "1="},
        {"abc", ',', 0, "1=abc"},
        {"a=x,b=y,a=z", ',', '=', "a=z;b=y"},
        {"a=x,c,=v,d==", ',', '=', "=v;a=x;c=;d=="},
        {"A=1,a=2", ',', '=', "A=1;a=2"},
        {"one\ntwo\n", '\n', 0, "1=one;2=two"},
    };
    for (auto &c : cases) {
        KXVariableValue v;
        ASSERT_TRUE(v.AssignText(Ref(c.text)));
        ASSERT_TRUE(v.Split(context, c.primary, c.secondary));
        EXPECT_EQ(Dump(v), c.elements) << c.text;
    }
    // Empty text stays empty text; a number is split as its text.
    KXVariableValue empty;
    empty.Clear();
    ASSERT_TRUE(empty.Split(context, ',', 0));
    EXPECT_FALSE(empty.IsArray());
    EXPECT_EQ(Text(empty), "");
    KXVariableValue number;
    // 12.5 becomes the text "12.5" first, so splitting at the point gives "12" and "5".
    number.AssignNumber(12.5);
    ASSERT_TRUE(number.Split(context, '.', 0));
    EXPECT_EQ(Dump(number), "1=12;2=5");
}

// The pieces become keys with the value "true". The repeated "x" collapses into one element, while
// the empty piece is kept as an empty key.
TEST_F(ArrayOps, SplitAsSetKeepsEveryPieceAsKey)
{
    KXVariableValue v;
    ASSERT_TRUE(v.AssignText(Ref("x,y,,x")));
    ASSERT_TRUE(v.SplitAsSet(context, ','));
    EXPECT_EQ(Dump(v), "=true;x=true;y=true");
}

TEST_F(ArrayOps, SplitAndCombineByColumn)
{
    struct {
        const char *text;
        // Every column ends up with as many lines as the text has rows, with an empty line where a
        // row has no such cell. In "a,b,c\nd\n" there are three rows, the last one empty, so
        // column 2 reads "b", empty, empty.
        const char *columns;
    } cases[] = {
        {"a,b\nc", "1=a\nc;2=b\n"},
        {"a\n\nb,c", "1=a\n\nb;2=\n\nc"},
        // Columns made late start with the rows before them as empty lines.
        {"\n\na,b", "1=\n\na;2=\n\nb"},
        {"a,b,c\nd\n", "1=a\nd\n;2=b\n\n;3=c\n\n"},
        // An empty first column is carried over when the second is made.
        {",b\n,c", "1=\n;2=b\nc"},
    };
    for (auto &c : cases) {
        KXVariableValue v;
        ASSERT_TRUE(v.AssignText(Ref(c.text)));
        ASSERT_TRUE(v.SplitByColumn(context, ',', '\n'));
        EXPECT_EQ(Dump(v), c.columns) << c.text;
    }
    KXVariableValue columns;
    Put(columns, "1", "a\nb");
    Put(columns, "2", "c");
    // The longest column sets the number of rows. Column 2 has no second line, so row 2 ends with
    // an empty cell: "b,".
    ASSERT_TRUE(columns.CombineByColumn(context, ',', '\n'));
    EXPECT_EQ(Text(columns), "a,c\nb,");
    // Splitting by column and combining again gives the table back when
    // every row has every cell.
    KXVariableValue table;
    ASSERT_TRUE(table.AssignText(Ref("1,2,3\n4,5,6\n7,8,9")));
    ASSERT_TRUE(table.SplitByColumn(context, ',', '\n'));
    EXPECT_EQ(Dump(table), "1=1\n4\n7;2=2\n5\n8;3=3\n6\n9");
    ASSERT_TRUE(table.CombineByColumn(context, ',', '\n'));
    EXPECT_EQ(Text(table), "1,2,3\n4,5,6\n7,8,9");
    // Not dense, not one-dimensional, or keys out of range: empty text.
    for (const char *key : {"3", "1,1", "0", "32768"}) {
        // The call still returns true for these arrays; the empty text is the sole sign that they
        // were not combined.
        KXVariableValue bad;
        Put(bad, "1", "x");
        Put(bad, key, "y");
        ASSERT_TRUE(bad.CombineByColumn(context, ',', '\n'));
        EXPECT_EQ(Text(bad), "") << key;
    }
}

TEST_F(ArrayOps, CombineOrdersKeysByBytes)
{
    KXVariableValue v;
    Put(v, "2", "two");
    Put(v, "10", "ten");
    Put(v, "1", "one");
    // As bytes "10" sorts before "2", so numbered elements do not come out in numeric order once
    // there are ten or more.
    ASSERT_TRUE(v.Combine(context, ',', 0));
    EXPECT_EQ(Text(v), "one,ten,two");
    KXVariableValue keyed;
    Put(keyed, "b", "2");
    PutNumber(keyed, "a", 1.5);
    Put(keyed, "C", "");
    ASSERT_TRUE(keyed.Combine(context, '&', '='));
    EXPECT_EQ(Text(keyed), "C=&a=1.5&b=2");
    // A nested array becomes empty text in the source array.
    KXVariableValue nested;
    Put(nested, "1", "x");
    KXVariableValue *inner = nested.EnsureElement(context, Ref("2"));
    ASSERT_NE(inner, nullptr);
    Put(*inner, "k", "v");
    KXHashArray *array = nested.GetArray();
    char *text;
    uint32_t length;
    // Called on the array itself, because Combine on the value would replace the array with the
    // text and leave nothing to inspect. The caller owns the returned text and frees it with
    // delete[]; its size is given by length.
    ASSERT_TRUE(array->Combine(context, ',', 0, &text, &length));
    EXPECT_EQ(std::string(text, length), "x,");
    delete[] text;
    EXPECT_EQ(Dump(nested), "1=x;2=");
    // Anything but an array becomes empty text; an empty array too.
    KXVariableValue plain;
    ASSERT_TRUE(plain.AssignText(Ref("abc")));
    ASSERT_TRUE(plain.Combine(context, ',', 0));
    EXPECT_EQ(Text(plain), "");
    KXVariableValue none;
    ASSERT_TRUE(none.MakeArray(8));
    ASSERT_TRUE(none.Combine(context, ',', 0));
    EXPECT_EQ(Text(none), "");
}

// A key is taken when its value is the word "true" in either case tried here; the number 1 and
// "yes" do not count. The result follows no fixed key order, so both orders are accepted.
TEST_F(ArrayOps, CombineAsSetTakesTrueTexts)
{
    KXVariableValue v;
    Put(v, "a", "true");
    Put(v, "b", "TRUE");
    Put(v, "c", "false");
    PutNumber(v, "d", 1);
    Put(v, "e", "yes");
    ASSERT_TRUE(v.CombineAsSet(','));
    std::string text = Text(v);
    EXPECT_TRUE(text == "a,b" || text == "b,a") << text;
}

TEST_F(ArrayOps, ArithmeticTable)
{
    struct {
        double target;
        double operand;
        // The operation is chosen by code: the results show 6 multiplying, 7 dividing, 8 dividing
        // without remainder, 9 giving the remainder, 10 adding and 11 subtracting. Code 99
        // divides, as 6 and 4 give 1.5. Codes 8 and 9 round towards zero, so -7 with 2 gives -3
        // and remainder -1.
        int op;
        double result;
        // A zero divisor records 153, also for 0 divided by 0. A result beyond the range of a
        // double records 303, as when 1e308 is multiplied by 10. In these cases the result column
        // is not looked at.
        const char *errors;
    } cases[] = {
        {6, 3, 6, 18, ""},
        {6, 3, 7, 2, ""},
        {7, 2, 8, 3, ""},
        {-7, 2, 8, -3, ""},
        {7, -2, 9, 1, ""},
        {-7, 2, 9, -1, ""},
        {6, 3, 10, 9, ""},
        {6, 3, 11, 3, ""},
        {6, 4, 99, 1.5, ""},
        {6, 0, 7, 0, "153"},
        {-6, 0, 7, 0, "153"},
        {0, 0, 7, 0, "153"},
        {6, 0, 8, 0, "153"},
        {6, 0, 9, 0, "153"},
        {1e308, 10, 6, 0, "303"},
        {-1e308, 1e308, 11, 0, "303"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " op " + std::to_string(c.op) + " " + std::to_string(c.operand));
        KXVariableValue v;
        PutNumber(v, "k", c.target);
        KXWorkValue operand;
        operand.SetNumber(c.operand);
        bool ok = v.ApplyArithmetic(context, operand, c.op);
        EXPECT_EQ(ok, *c.errors == '\0');
        // Reading the codes also empties the list, so this has to happen once per case, whether or
        // not an error was expected.
        EXPECT_EQ(ErrorCodes(), c.errors);
        if (ok) {
            double x;
            ASSERT_TRUE(v.GetArray()->LookupElement(Ref("k"), true, false)->value.GetNumber(context, &x));
            EXPECT_DOUBLE_EQ(x, c.result);
        }
    }
    // Wrap uses the engine's wrap.
    KXVariableValue wrapped;
    PutNumber(wrapped, "k", 7);
    KXWorkValue three;
    three.SetNumber(3);
    ASSERT_TRUE(wrapped.ApplyArithmetic(context, three, 27));
    // The expected value is computed with KXNumberWrap, so the test ties the array operation to
    // that function and not to a fixed number.
    EXPECT_EQ(Dump(wrapped), "k=" + std::to_string(int(KXNumberWrap(7, 3))));
}

TEST_F(ArrayOps, ArithmeticWithAnArrayMatchesKeysIgnoringCase)
{
    KXVariableValue target;
    PutNumber(target, "A", 10);
    Put(target, "b", "20");
    PutNumber(target, "c", 30);
    KXVariableValue other;
    PutNumber(other, "a", 1);
    Put(other, "B", "2");
    KXWorkValue operand;
    // The operand refers to the array other and is not set again below, so the key "z" added later
    // is seen through it.
    operand.SetArray(&other, false);
    // Keys are paired without regard to case: "A" takes 1 from "a" and "b" takes 2 from "B". A
    // target key with no partner, "c", keeps its value.
    ASSERT_TRUE(target.ApplyArithmetic(context, operand, 10));
    EXPECT_EQ(Dump(target), "A=11;b=22;c=30");
    // A key the target lacks, or a value that is no number: failure, no
    // error record.
    Put(other, "z", "1");
    EXPECT_FALSE(target.ApplyArithmetic(context, operand, 10));
    KXVariableValue words;
    Put(words, "a", "x");
    KXWorkValue two;
    two.SetNumber(2);
    EXPECT_FALSE(words.ApplyArithmetic(context, two, 6));
    EXPECT_EQ(ErrorCodes(), "");
    // Not an array: empty text; an empty array stays.
    KXVariableValue plain;
    ASSERT_TRUE(plain.AssignText(Ref("5")));
    // Arithmetic on a plain text succeeds but does not calculate: "5" times 2 leaves empty text,
    // not 10.
    ASSERT_TRUE(plain.ApplyArithmetic(context, two, 6));
    EXPECT_EQ(Text(plain), "");
}

// Both operations compare keys ignoring case and keep the target's own key spelling and values, so
// "Y" stays 2 although b has 20 under "y". The flag decides whether nested arrays found on both
// sides are worked through in the same way or left as they are in the target.
TEST_F(ArrayOps, IntersectAndUnion)
{
    KXVariableValue a;
    Put(a, "x", "1");
    Put(a, "Y", "2");
    Put(a, "z", "3");
    KXVariableValue *nested = a.EnsureElement(context, Ref("n"));
    Put(*nested, "p", "1");
    Put(*nested, "q", "2");
    KXVariableValue b;
    Put(b, "y", "20");
    Put(b, "w", "40");
    KXVariableValue *other = b.EnsureElement(context, Ref("N"));
    Put(*other, "q", "9");
    Put(*other, "r", "8");

    KXVariableValue i;
    ASSERT_TRUE(i.Copy(a));
    ASSERT_TRUE(i.Intersect(b, false));
    EXPECT_EQ(Dump(i), "Y=2;n={p=1;q=2}");
    ASSERT_TRUE(i.Copy(a));
    ASSERT_TRUE(i.Intersect(b, true));
    // With the flag set, n is intersected with N: "p" goes because N lacks it, and "q" keeps the
    // target's 2, not the 9.
    EXPECT_EQ(Dump(i), "Y=2;n={q=2}");

    KXVariableValue u;
    ASSERT_TRUE(u.Copy(a));
    ASSERT_TRUE(u.Union(b, false));
    EXPECT_EQ(Dump(u), "Y=2;n={p=1;q=2};w=40;x=1;z=3");
    ASSERT_TRUE(u.Copy(a));
    ASSERT_TRUE(u.Union(b, true));
    // Here the flag adds just "r" to the nested array; "q" is already there and stays 2.
    EXPECT_EQ(Dump(u), "Y=2;n={p=1;q=2;r=8};w=40;x=1;z=3");
    // The copies are deep: changing b leaves the union alone.
    Put(*other, "r", "changed");
    EXPECT_EQ(Dump(u), "Y=2;n={p=1;q=2;r=8};w=40;x=1;z=3");

    // Targets that are no arrays.
    KXVariableValue text;
    ASSERT_TRUE(text.AssignText(Ref("abc")));
    // A target that is no array is replaced by a copy of the other side in a union, but becomes
    // empty text in an intersection. An array intersected with something that is no array ends as
    // empty text too.
    ASSERT_TRUE(text.Union(b, false));
    EXPECT_EQ(Dump(text), "N={q=9;r=changed};w=40;y=20");
    ASSERT_TRUE(text.AssignText(Ref("abc")));
    ASSERT_TRUE(text.Intersect(b, false));
    EXPECT_EQ(Text(text), "");
    ASSERT_TRUE(u.Intersect(text, false));
    EXPECT_EQ(Text(u), "");
}

// A matrix "i,j" -> value from rows of numbers.
void Matrix(KXVariableValue &v, const std::vector<std::vector<double>> &rows)
{
    // Rows and columns are numbered from 1 in the keys, so rows[0][2] is stored under "1,3".
    for (size_t i = 0; i < rows.size(); i++)
        for (size_t j = 0; j < rows[i].size(); j++)
            PutNumber(v, std::to_string(i + 1) + "," + std::to_string(j + 1), rows[i][j]);
}

TEST_F(ArrayOps, TransposeAndMatrixProduct)
{
    KXVariableValue a;
    Matrix(a, {{1, 2, 3}, {4, 5, 6}});
    KXVariableValue t;
    // The value under "i,j" moves to "j,i", which turns the 2x3 matrix into a 3x2 one.
    ASSERT_TRUE(t.Transpose(a));
    EXPECT_EQ(Dump(t), "1,1=1;1,2=4;2,1=2;2,2=5;3,1=3;3,2=6");
    KXVariableValue product;
    // The first cell is 1 + 4 + 9 = 14, the two off the diagonal are 4 + 10 + 18 = 32 and the last
    // is 16 + 25 + 36 = 77.
    ASSERT_TRUE(product.MatrixMultiply(context, a, t));
    // [[1,2,3],[4,5,6]] x its transpose = [[14,32],[32,77]].
    EXPECT_EQ(Dump(product), "1,1=14;1,2=32;2,1=32;2,2=77");
    // In place: the target may be an operand.
    ASSERT_TRUE(a.Transpose(a));
    EXPECT_EQ(Dump(a), "1,1=1;1,2=4;2,1=2;2,2=5;3,1=3;3,2=6");
    // 2x3 times 2x3 fails and leaves the target unchanged.
    KXVariableValue b;
    Matrix(b, {{1, 2, 3}, {4, 5, 6}});
    ASSERT_TRUE(product.AssignText(Ref("kept")));
    // The left matrix has three columns but the right one has two rows, so no product exists.
    EXPECT_FALSE(product.MatrixMultiply(context, b, b));
    EXPECT_EQ(Text(product), "kept");
    // Not dense: transpose fails, the target stays.
    KXVariableValue sparse;
    Matrix(sparse, {{1, 2}, {3, 4}});
    sparse.RemoveElement(context, Ref("2,2"));
    EXPECT_FALSE(product.Transpose(sparse));
    EXPECT_EQ(Text(product), "kept");
    // A value that is no number stops the product.
    KXVariableValue words;
    Matrix(words, {{1, 2}, {3, 4}});
    Put(words, "1,2", "x");
    EXPECT_FALSE(product.MatrixMultiply(context, words, words));
}

// One entry of the buffer passed to AccumulateStatistics. The tests provide as many entries as the
// array has elements, three and then four.
struct MedianRecord {
    double number;
};

TEST_F(ArrayOps, StatisticsOverElements)
{
    KXVariableValue v;
    PutNumber(v, "1", 2);
    Put(v, "2", "4");
    PutNumber(v, "3", 9);
    uint32_t count = 0;
    double running = 0;
    MedianRecord median[3];
    // Count and running total are passed by address and carried from call to call, which is why
    // the caller sets them to zero before a new sum. The text "4" counts as a number: 2 + 4 + 9 =
    // 15.
    ASSERT_TRUE(v.GetArray()->AccumulateStatistics(context, KXstatisticssum, &count, &running, 0, median));
    EXPECT_DOUBLE_EQ(running, 15);
    count = 0;
    ASSERT_TRUE(v.GetArray()->AccumulateStatistics(context, KXstatisticsmedian, &count, &running, 0, median));
    EXPECT_EQ(count, 3u);
    Put(v, "4", "four");
    count = 0;
    running = 0;
    MedianRecord more[4];
    // The text "four" cannot be read as a number, and a single element of that sort makes the
    // whole call fail.
    EXPECT_FALSE(v.GetArray()->AccumulateStatistics(context, KXstatisticssum, &count, &running, 0, more));
}

// Records every property set on it.
class Recorder : public KXObject {
public:
    // Notes the property code and the text of the value in the order of the calls, and returns 1
    // without changing the object. Array properties arrive through SetArrayProp below and are
    // logged with a mark in place of their contents.
    int SetProp(uint32_t, uint32_t property, KXWorkValue &value) override
    {
        KXStringRef t = value.GetText();
        log.push_back(std::to_string(property) + "=" + std::string(t.data, t.length));
        return 1;
    }
    int SetArrayProp(uint32_t, uint32_t property, KXWorkValue &value, KXName *) override
    {
        log.push_back(std::to_string(property) + (value.IsArray() ? "[array]" : "[text]"));
        return 1;
    }
    std::vector<std::string> log;
};

uint32_t PropertyCode(const char *name)
{
    const KXKeywordEntry *entry = KXKeywordFind(KXrowfactor, name);
    // An unknown name gives 0, so a misspelt property would show up as a mismatch in the expected
    // log instead of a crash.
    return entry != nullptr ? entry->code : 0;
}

TEST_F(ArrayOps, ObjectPropertiesGeometryFirst)
{
    ASSERT_TRUE(KXNamesInitialize());
    KXVariableValue v;
    Put(v, "name", "fred");
    Put(v, "ID", "99");
    Put(v, "TEXT", "hello");
    Put(v, "nonsense", "1");
    Put(v, "Rect", "1,2,3,4");
    KXVariableValue *custom = v.EnsureElement(context, Ref("customProperties"));
    Put(*custom, "k", "v");
    Recorder object;
    v.SetObjectProperties(&object, 0);
    // Six elements were put in but four calls are expected: "ID" and "nonsense" are passed over.
    // The assertion also protects the indexing of the log below.
    ASSERT_EQ(object.log.size(), 4u);
    // Rect, then text (the fixed order), then the rest in bucket order.
    EXPECT_EQ(object.log[0], std::to_string(PropertyCode("rect")) + "=1,2,3,4");
    EXPECT_EQ(object.log[1], std::to_string(PropertyCode("text")) + "=hello");
    std::vector<std::string> rest(object.log.begin() + 2, object.log.end());
    // Beyond the two fixed entries the order depends on the buckets, so both lists are sorted
    // before they are compared.
    std::sort(rest.begin(), rest.end());
    std::vector<std::string> expected = {std::to_string(PropertyCode("name")) + "=fred",
                                         std::to_string(PropertyCode("customproperties")) + "[array]"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rest, expected);
    // The suppression counter has to be back at zero once the properties are set, or later errors
    // would stay suppressed.
    EXPECT_EQ(KXerrorsuppression, 0);
}

}  // namespace

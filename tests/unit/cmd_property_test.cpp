// Property references: the codes composed from adjectives, the classes of
// property words, counts, keys and every parse error of the grammar that a
// script cannot observe apart from a failed compile; and the recursion
// limit raised to three times the stack in use.
#include "commands/cmd_globalprops.h"
#include "commands/cmd_property.h"
#include "foundation/fnd_names.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_handler.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Checks the property parser by feeding it bare text through a tokenizer, with no handler run, and
// comparing what the parsed object reports: its code, function form, count kind, qualifier and
// key. Parse errors go to a global list that the fixture creates and destroys around each test, so
// a loop over cases has to clear it before each parse. The last two tests leave the parser aside
// and check how codes are classified and how a recursion limit is raised, the latter by changing
// globals that it puts back itself.
class PropertyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before each test while TearDown destroys only the error lists, so this call has to
        // succeed when repeated in one process.
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
    }
    void TearDown() override { KXErrorListsDestroy(); }

    // The code of the last parse error (the property's own, after those
    // of an expression inside it), or 0 when none was added.
    static int LastParseError()
    {
        KXStringRef text = KXparseerrors->GetText();
        // Copied by length, so that atoi gets a terminated string.
        std::string all(text.data, text.length);
        if (all.empty())
            return 0;
        // Errors are one to a line. In "145\n290" the break is at 3, reading starts at 4 and gives
        // 290. A text without a break is read from its start.
        size_t start = all.rfind('\n');
        return atoi(all.c_str() + (start == std::string::npos ? 0 : start + 1));
    }
};

// The code and form function are compared after failed parses too, so a row also fixes what a
// refused property holds: "long abs" fails with 144 and still has code 3.
struct ParseCase {
    const char *text;   // after "the"
    int result;
    int error;          // last parse error, 0 for none
    uint32_t code;
    uint32_t formFunction;
};

TEST_F(PropertyTest, ComposedCodesAndParseErrors)
{
    // "long" alone leaves 3, with "english" it gives 1003 and with "system" 2003. The row "foo" is
    // refused with no error added, so a result of 0 does not imply an entry in the error list.
    const ParseCase cases[] = {
        {"long english date", 1, 0, 1003, 43},
        {"english date", 1, 0, 1006, 43},
        {"system date", 1, 0, 2007, 43},
        {"long system time", 1, 0, 2003, 222},
        {"abbrev monthnames", 1, 0, 2, 123},
        {"internet date", 1, 0, 4, 43},
        {"long internet date", 1, 0, 4, 43},
        {"working screenrects", 1, 0, 1003, 174},
        {"working screenrect", 1, 0, 1008, 174},
        {"long seconds", 1, 0, 3, 179},
        {"internet time", 0, 122, 4, 0},
        {"long screenrect", 0, 122, 3, 0},
        {"long abs", 0, 144, 3, 0},
        {"long rect", 0, 292, 3, 0},
        {"long", 0, 146, 3, 0},
        {"long 5", 0, 145, 3, 0},
        {"short name of btn 1", 0, 290, 215, 0},
        {"long id of btn 1", 0, 290, 221, 0},
        {"abbr owner of btn 1", 0, 290, 355, 0},
        {"engine folder", 1, 0, 619, 0},
        {"documents directory", 1, 0, 621, 0},
        {"engine", 0, 146, 619, 0},
        {"engine rect", 0, 145, 619, 0},
        {"", 0, 295, 0, 0},
        {"abs", 0, 296, 0, 0},
        {"marked of card 1", 0, 290, 399, 0},
        {"itemdel", 1, 0, 12, 0},
        {"numberformat", 1, 0, 16, 0},
        {"hilitecolor", 1, 0, 238, 0},
        {"hilitecolor of field 1", 0, 290, 238, 0},
        {"textfont on field 1", 1, 0, 295, 0},  // only "of" brings the object
        {"rect", 0, 294, 261, 0},
        {"rect of button 1", 0, 290, 261, 0},
        {"tool()", 1, 0, 145, 0},
        {"tool(", 0, 125, 145, 0},
        {"dragdata", 1, 0, 117, 0},
        {"dragdata[", 0, 442, 117, 0},
        {"dragdata[1", 0, 443, 117, 0},
        {"customkeys[", 0, 291, 642, 0},
        {"foo[", 0, 291, 357, 0},
        {"foo", 0, 0, 357, 0},
        {"foo of button 1", 0, 290, 357, 0},
        {"number of lines", 0, 293, 223, 0},
        {"number of lines here", 0, 298, 223, 0},
        {"number of lines of x", 1, 0, 223, 0},
        {"number of btn 1", 0, 290, 223, 0},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, "itemdel", which expects no error, would read the 290 left by the row
        // before it.
        KXparseerrors->Clear();
        KXHandlerList list;
        KXTokenizer t(nullptr, &list, c.text);
        KXProperty p;
        EXPECT_EQ(p.Parse(t, true), c.result);
        EXPECT_EQ(LastParseError(), c.error);
        EXPECT_EQ(p.GetCode(), c.code);
        EXPECT_EQ(p.GetFormFunction(), c.formFunction);
    }
}

// The kind is what gets counted and the qualifier the layer named before it. 45 serves as both:
// the kind for "cds", the qualifier for "card buttons". Marked cards have a kind of their own, 46,
// and no qualifier.
struct CountCase {
    const char *text;
    uint32_t kind;
    uint32_t qualifier;
};

TEST_F(PropertyTest, CountsOfObjectKinds)
{
    const CountCase cases[] = {
        {"number of buttons", 49, 0},
        {"number of card buttons", 49, 45},
        {"number of bg fields", 58, 44},
        {"number of marked cards", 46, 0},
        {"number of cds", 45, 0},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.text);
        KXparseerrors->Clear();
        KXHandlerList list;
        KXTokenizer t(nullptr, &list, c.text);
        KXProperty p;
        // A failed assertion returns from the whole test, so the rows after it are not run.
        ASSERT_EQ(p.Parse(t, true), 1);
        EXPECT_EQ(p.GetCode(), 223u);
        EXPECT_EQ(p.GetCountKind(), c.kind);
        EXPECT_EQ(p.GetCountQualifier(), c.qualifier);
        uint8_t kind;
        // Had the parser stopped after "card" in "card buttons", the second word would still be
        // here to read.
        EXPECT_NE(t.Next(&kind), KXtokenread) << "the whole count was read";
    }
}

TEST_F(PropertyTest, EffectiveAndKeys)
{
    KXHandlerList list;
    KXTokenizer t(nullptr, &list, "effective stacklimit");
    KXProperty p;
    ASSERT_EQ(p.Parse(t, true), 1);
    EXPECT_TRUE(p.IsEffective());
    // "effective" only sets a flag; the code stays the plain 617 of stacklimit.
    EXPECT_EQ(p.GetCode(), 617u);

    KXTokenizer t2(nullptr, &list, "clipboarddata[\"text\"] & 1");
    KXProperty q;
    ASSERT_EQ(q.Parse(t2, true), 1);
    EXPECT_TRUE(q.HasKey());
    uint8_t kind;
    ASSERT_EQ(t2.Next(&kind), KXtokenread);
    // The reference ends at the closing bracket; the operator must be left for whoever parses the
    // rest of the expression.
    EXPECT_STREQ(t2.GetTokenBuffer(), "&");
}

TEST_F(PropertyTest, GlobalOrObjectEndsBeforeOtherWords)
{
    KXHandlerList list;
    KXTokenizer t(nullptr, &list, "textsize to 12");
    KXProperty p;
    ASSERT_EQ(p.Parse(t, true), 1);
    uint8_t kind;
    ASSERT_EQ(t.Next(&kind), KXtokenread);
    // No "of" follows, so no object is read, and the word that was met instead must still be
    // available to the caller.
    EXPECT_STREQ(t.GetTokenBuffer(), "to");
}

TEST_F(PropertyTest, ClassesOfCodes)
{
    EXPECT_EQ(KXPropertyClassify(12), KXpropertyclassglobal);      // itemdelimiter
    EXPECT_EQ(KXPropertyClassify(617), KXpropertyclassglobal);     // stacklimit
    EXPECT_EQ(KXPropertyClassify(16), KXpropertyclassglobalorobject); // numberformat
    EXPECT_EQ(KXPropertyClassify(652), KXpropertyclassglobalorobject); // textstyle
    EXPECT_EQ(KXPropertyClassify(117), KXpropertyclassindexed);    // dragdata
    EXPECT_EQ(KXPropertyClassify(122), KXpropertyclassindexed);    // clipboarddata
    EXPECT_EQ(KXPropertyClassify(261), KXpropertyclassobject);     // rect
    EXPECT_EQ(KXPropertyClassify(35), KXpropertyclassobject);      // lockupdates
    // Not a single word's code but a composed one, as "long english date" yields.
    EXPECT_EQ(KXPropertyClassify(1003), KXpropertyclassobject);
}

// Stack in use is simulated by moving the outermost frame's marker up.
TEST_F(PropertyTest, RecursionLimitIsThreeTimesTheStackInUse)
{
    // Its address stands for the current depth of the stack.
    char here;
    char *savedBase = KXstackbase;
    uint32_t savedSize = KXfiberstacksize;
    uint32_t savedLimit = KXrecursionlimit;
    KXfiberstacksize = 1048576;
    // The sum goes through an integer because pointer arithmetic beyond the variable would be
    // undefined.
    KXstackbase = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(&here) + 200000);
    KXWorkValue w;
    // Asks for a limit of 1, far below the floor, so the result must come from the stack in use.
    w.SetStaticCString("1");
    EXPECT_EQ(KXGlobalPropertySet(49, w, 1, 1), KXglobalpropdone);
    // The setter runs deeper than this frame, so it sees at least 200000 bytes in use, and three
    // times that is 600000. The upper bound is 65536 below the fiber size of 1048576.
    EXPECT_GE(KXrecursionlimit, 600000u);
    EXPECT_LE(KXrecursionlimit, 983040u);
    // The checks above are EXPECTs, which do not leave the test, so the globals are restored even
    // when one fails.
    KXstackbase = savedBase;
    KXfiberstacksize = savedSize;
    KXrecursionlimit = savedLimit;
}

}  // namespace

// Reading and setting the properties every object shares, the colours,
// patterns and text attributes with their inheritance, the "properties"
// array and the stack's own properties, with their execution errors, over
// a stack file from the test-side builder.
#include "objects/obj_properties.h"

#include "controls/ctl_eps.h"
#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "script/scr_errorlist.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "tests/support/memory_stream.h"
#include "tests/support/object_stack.h"
#include "tests/support/script_runtime.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture that reads a fresh stack for each test and keeps pointers to its current card and to the
// buttons alpha and beta. A test changes these objects freely, and later lines of the same test
// often rely on what earlier ones set.
class PropertiesTest : public kxtest::ObjectPiecesTest {
protected:
    void SetUp() override
    {
        // A fatal assertion inside the base SetUp ends just that function. The wrapper makes this
        // one stop as well, before the read below runs on half-made state.
        ASSERT_NO_FATAL_FAILURE(ObjectPiecesTest::SetUp());
        KXFontTableInitialize();
        ASSERT_EQ(kxtest::ObjectStackRead(&stack), 0);
        ASSERT_NE(stack, nullptr);
        KXdefaultstack = stack;
        // The stack read has to leave a current card behind, since both button lookups go through
        // it.
        card = static_cast<KXCard *>(stack->currentCard);
        alpha = card->GetChild(KXchunknumberorname, "alpha", KXobjecttypebutton, KXscopenone);
        beta = card->GetChild(KXchunknumberorname, "beta", KXobjecttypebutton, KXscopenone);
        ASSERT_NE(alpha, nullptr);
        ASSERT_NE(beta, nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the stack goes first, while the font table and what the base
        // class set up still exist.
        delete stack;
        KXFontTableClear();
        ObjectPiecesTest::TearDown();
    }

    // Reads a property and returns its text as a copy, because value ends with this function. A
    // failed read is reported with the property number and the pending errors, but the test goes
    // on. With effective true the answer may come from an owner or a default.
    std::string Get(KXObject *object, uint32_t property, bool effective = false)
    {
        KXWorkValue value;
        EXPECT_EQ(object->GetProp(0, property, value, effective), 1) << property << " " << Errors();
        KXStringRef t = value.GetText();
        return std::string(t.data, t.length);
    }
    // Sets and answers the error records the setting added.
    std::string Set(KXObject *object, uint32_t property, const char *text)
    {
        // GetProp and Get do not clear the list, so without this the answer would also hold
        // records left by earlier calls.
        KXexecutionerrors->Clear();
        KXWorkValue value;
        EXPECT_TRUE(value.CopyCString(text));
        int status = object->SetProp(0, property, value);
        std::string errors = Errors();
        // Status and error list have to agree: 1 with no records, or another status with at least
        // one. That is why the tests can compare just the returned text, where "" stands for
        // success.
        EXPECT_EQ(status == 1, errors.empty()) << property << " " << text << " " << errors;
        return errors;
    }
    // A record reads as the error number, two more numbers that are 0 here, and often the refused
    // text, as in 354,0,0,x. Some errors carry no text, as in 361,0,0.
    std::string Errors()
    {
        KXStringRef t = KXexecutionerrors->GetText();
        return std::string(t.data, t.length);
    }

    // The stack is the one object the fixture deletes; the three pointers below it are borrowed.
    // The null start matters because gtest runs TearDown even when SetUp stopped early.
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    KXControl *alpha = nullptr;
    KXControl *beta = nullptr;
};

// Positions and sizes are different views of one rectangle. Setting an edge, a corner or the
// location moves the button without resizing it, while width and height resize it about its centre
// unless lockLoc is on.
TEST_F(PropertiesTest, RectangleProperties)
{
    // alpha: left 10, top 40, 60 x 20.
    const std::pair<uint32_t, const char *> reads[] = {
        {KXpropertyleft, "10"},          {KXpropertytop, "40"},          {KXpropertyright, "70"},
        {KXpropertybottom, "60"},        {KXpropertywidth, "60"},        {KXpropertyheight, "20"},
        {KXpropertytopleft, "10,40"},    {KXpropertytopright, "70,40"},  {KXpropertybottomleft, "10,60"},
        {KXpropertybottomright, "70,60"}, {KXpropertylocation, "40,50"}, {KXpropertyrect, "10,40,70,60"},
    };
    for (const auto &r : reads)
        EXPECT_EQ(Get(alpha, r.first), r.second) << r.first;

    struct SetCase {
        uint32_t property;
        const char *value;
        const char *rect;  // the rect afterwards, from 10,40,70,60
    };
    // Worked from 10,40,70,60: right 100 less the width 60 gives left 40. Location 100,100 less
    // half of 60 x 20 gives 70,90. Height 30 adds 10, so the top rises by 5 to 35. Width 0 becomes
    // 1, a change of -59 whose half rounds down to -30, so left goes from 10 to 40.
    const SetCase cases[] = {
        {KXpropertyleft, "0", "0,40,60,60"},
        {KXpropertyright, "100", "40,40,100,60"},
        {KXpropertybottom, "100", "10,80,70,100"},
        {KXpropertytopleft, "1,2", "1,2,61,22"},
        {KXpropertybottomright, "100,100", "40,80,100,100"},
        {KXpropertylocation, "100,100", "70,90,130,110"},
        {KXpropertywidth, "0", "40,40,41,60"},      // at least 1; half the change rounded down
        {KXpropertywidth, "61", "10,40,71,60"},     // half of 1 rounds down
        {KXpropertyheight, "30", "10,35,70,65"},
        {KXpropertyrect, "5,6,1,2", "5,6,6,7"},     // edges crossed: 1 x 1
        {KXpropertyrect, "0,0,320,240", "0,0,320,240"},
    };
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.value);
        // Puts the start rectangle back, since the expected values are worked out from it and not
        // from the previous case.
        ASSERT_EQ(Set(alpha, KXpropertyrect, "10,40,70,60"), "");
        ASSERT_EQ(Set(alpha, c.property, c.value), "");
        EXPECT_EQ(Get(alpha, KXpropertyrect), c.rect);
    }
    // With lockLoc the left edge stays.
    ASSERT_EQ(Set(alpha, KXpropertyrect, "10,40,70,60"), "");
    // lockLoc stays on for the rest of the test. The width of 1 is now measured from left 10,
    // which gives right 11 instead of the 40 to 41 of the unlocked case.
    ASSERT_EQ(Set(alpha, KXpropertylockloc, "true"), "");
    ASSERT_EQ(Set(alpha, KXpropertywidth, "0"), "");
    EXPECT_EQ(Get(alpha, KXpropertyrect), "10,40,11,60");

    // The error number follows the kind of value: 354 for a single number, 355 for a point, 356
    // for a rectangle. A width of 0 is raised to 1, but a negative one is refused. The last read
    // shows that none of the four failures moved the button.
    EXPECT_EQ(Set(alpha, KXpropertyleft, "x"), "354,0,0,x");
    EXPECT_EQ(Set(alpha, KXpropertywidth, "-3"), "354,0,0,-3");
    EXPECT_EQ(Set(alpha, KXpropertytopleft, "1"), "355,0,0,1");
    EXPECT_EQ(Set(alpha, KXpropertyrect, "1,2,3"), "356,0,0,1,2,3");
    EXPECT_EQ(Get(alpha, KXpropertyrect), "10,40,11,60");
}

// Works on beta from top to bottom, so order matters: the flag loop leaves its flags off, and the
// later name, layer and shadow checks start from there.
TEST_F(PropertiesTest, FlagsNamesAndNumbers)
{
    // Each property is paired with the bit it drives in the object's flags. Opaque and filled
    // share 0x40, so they are two names for one setting.
    const std::pair<uint32_t, uint32_t> flagBits[] = {
        {KXpropertyshowborder, 0x20},      {KXpropertylockloc, 0x8000000}, {KXpropertydisabled, 0x1000},
        {KXpropertyopaque, 0x40},          {KXpropertyfilled, 0x40},       {KXpropertyshadow, 0x80},
        {KXpropertythreed, 0x100},         {KXpropertytraversalon, 0x2000},
    };
    for (const auto &f : flagBits) {
        SCOPED_TRACE(f.first);
        // Booleans are accepted in either case and read back in lower case. Other words, such as
        // maybe, give error 352.
        ASSERT_EQ(Set(beta, f.first, "TRUE"), "");
        EXPECT_NE(beta->flags & f.second, 0u);
        EXPECT_EQ(Get(beta, f.first), "true");
        ASSERT_EQ(Set(beta, f.first, "false"), "");
        EXPECT_EQ(beta->flags & f.second, 0u);
        EXPECT_EQ(Set(beta, f.first, "maybe"), "352,0,0,maybe");
    }
    // Enabled is the reverse of disabled, so setting it to false has to make disabled read true.
    ASSERT_EQ(Set(beta, KXpropertyenabled, "false"), "");
    EXPECT_EQ(Get(beta, KXpropertydisabled), "true");
    EXPECT_EQ(Get(beta, KXpropertyenabled), "false");
    // A shadow given as a number turns the shadow on with that offset.
    ASSERT_EQ(Set(beta, KXpropertyshadow, "-6"), "");
    // The loop above left the shadow off, so true here can only come from the number.
    EXPECT_EQ(Get(beta, KXpropertyshadow), "true");
    EXPECT_EQ(Get(beta, KXpropertyshadowoffset), "-6");
    // Names: line feeds become underscores.
    ASSERT_EQ(Set(beta, KXpropertyname, "two\nlines"), "");
    // The short name is the bare name; the name property puts the object type before it and quotes
    // around it.
    EXPECT_EQ(Get(beta, KXpropertyshortname), "two_lines");
    EXPECT_EQ(Get(beta, KXpropertyname), "button \"two_lines\"");
    // Ink: an unknown name changes nothing.
    ASSERT_EQ(Set(beta, KXpropertyink, "BLENDSCREEN"), "");
    // Ink names are matched without regard to case and read back in their own spelling. Unlike a
    // bad boolean, the unknown name below adds no error record.
    EXPECT_EQ(Get(beta, KXpropertyink), "blendScreen");
    ASSERT_EQ(Set(beta, KXpropertyink, "nosuchink"), "");
    EXPECT_EQ(Get(beta, KXpropertyink), "blendScreen");
    // The blend level is kept as 100 less it, at most 100.
    ASSERT_EQ(Set(beta, KXpropertyblendlevel, "150"), "");
    // 150 is cut to 100 and stored as 100 - 100 = 0; below, 30 is stored as 70. Code that reads
    // blendLevel directly sees the reversed value.
    EXPECT_EQ(Get(beta, KXpropertyblendlevel), "100");
    EXPECT_EQ(beta->blendLevel, 0);
    ASSERT_EQ(Set(beta, KXpropertyblendlevel, "30"), "");
    EXPECT_EQ(beta->blendLevel, 70);
    EXPECT_EQ(Set(beta, KXpropertyblendlevel, "x"), "354,0,0,x");
    // Number and layer on the card: the background's button comes first.
    EXPECT_EQ(Get(beta, KXpropertynumber), "3");
    // The number counts buttons, while the layer also counts other kinds of control. That is why
    // beta is button 3 but layer 4, directly above alpha.
    EXPECT_EQ(Get(alpha, KXpropertylayer), "3");
    EXPECT_EQ(Get(beta, KXpropertylayer), "4");
    // Layers accept words as well as numbers. Moving to the bottom puts beta below what the card
    // holds, background included.
    ASSERT_EQ(Set(beta, KXpropertylayer, "bottom"), "");
    EXPECT_EQ(Get(beta, KXpropertylayer), "1");
    EXPECT_EQ(Set(beta, KXpropertylayer, "high"), "349,0,0,high");
    // Owners, the border width and what no object has.
    EXPECT_EQ(Get(beta, KXpropertyowner + 1), "one");
    ASSERT_EQ(Set(beta, KXpropertyborderwidth, "7"), "");
    // Border width and line size are one stored value under two names.
    EXPECT_EQ(Get(beta, KXpropertylinesize), "7");
    // 70000 is a well-formed number but too large for this property, and gets the same error as
    // text that is no number.
    EXPECT_EQ(Set(beta, KXpropertyaltid, "70000"), "354,0,0,70000");
    EXPECT_EQ(Set(beta, KXpropertymainstack, "x"), "361,0,0");
    // The refused setting above left its 361 record. It has to go first, or the comparison below
    // would see two records. The read is made directly because Get expects success.
    KXexecutionerrors->Clear();
    KXWorkValue value;
    EXPECT_EQ(beta->GetProp(0, KXpropertymainstack, value, false), 0);
    EXPECT_EQ(Errors(), "348,0,0");
}

// Checks the text forms a colour may take, its pixel value, and the "colors" list with one line
// per slot.
TEST_F(PropertiesTest, ColoursInEveryFormAndTheirErrors)
{
    // Names and # forms come back as they were written. A bare number comes back as
    // red,green,blue, and a hexadecimal component turns decimal, 0x10 to 16. Empty text is
    // accepted and reads back empty.
    const std::pair<const char *, const char *> forms[] = {
        {"255,0,0", "255,0,0"},   {"#F00", "#F00"},        {"Light Blue", "Light Blue"},
        {"6", "255,255,0"},       {"0x10,0,0", "16,0,0"},  {"", ""},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.first);
        ASSERT_EQ(Set(alpha, KXpropertyforecolor, f.first), "");
        EXPECT_EQ(Get(alpha, KXpropertyforecolor), f.second);
    }
    EXPECT_EQ(Set(alpha, KXpropertybackcolor, "bogus"), "343,0,0,bogus");
    // The pixel of a colour, and a colour set by its pixel.
    ASSERT_EQ(Set(alpha, KXpropertyhilitecolor, "1,2,3"), "");
    // Red is the highest of the three bytes: 1, 2, 3 gives 0x010203, which is 66051.
    EXPECT_EQ(Get(alpha, KXpropertyhilitepixel), std::to_string(0x010203));
    // 16711680 is 0xFF0000, full red with no green or blue. A pixel has to be a number, so the
    // colour name below is refused.
    ASSERT_EQ(Set(alpha, KXpropertybottompixel, "16711680"), "");
    EXPECT_EQ(Get(alpha, KXpropertybottomcolor), "255,0,0");
    EXPECT_EQ(Set(alpha, KXpropertybottompixel, "red"), "358,0,0,red");
    // "colors" of an object that sets only its back colour.
    ASSERT_EQ(Set(beta, KXpropertybackcolor, "Navy"), "");
    // Eight slots give eight lines, hence seven line feeds. The back colour is slot 1 and so
    // stands on the second line.
    EXPECT_EQ(Get(beta, KXpropertycolors), "\nNavy\n\n\n\n\n\n");
    // An empty line clears its slot: the second one removes the Navy set above.
    ASSERT_EQ(Set(beta, KXpropertycolors, "red\n\n0,0,1"), "");
    EXPECT_EQ(Get(beta, KXpropertycolors), "red\n\n0,0,1\n\n\n\n\n");
    // An error's text ends at its first line feed.
    EXPECT_EQ(Set(beta, KXpropertycolors, "red\nbogus"), "344,0,0,red");
    // One bad line refuses the whole list, and the eight lines read as before.
    EXPECT_EQ(Get(beta, KXpropertycolors), "red\n\n0,0,1\n\n\n\n\n");
    // The brush colour is slot 1, the pen colour slot 0.
    ASSERT_EQ(Set(beta, KXpropertybrushcolor, "blue"), "");
    EXPECT_EQ(Get(beta, KXpropertybackcolor), "blue");
    ASSERT_EQ(Set(beta, KXpropertypencolor, "green"), "");
    EXPECT_EQ(Get(beta, KXpropertyforecolor), "green");
}

// A slot holds a colour or a pattern, and setting one removes the other. In colorMask, bit n marks
// a colour in slot n and bit n + 8 a pattern there, so slot 1 uses 0x2 and 0x200.
TEST_F(PropertiesTest, PatternsAndColoursShareSlots)
{
    ASSERT_EQ(Set(alpha, KXpropertybackcolor, "red"), "");
    ASSERT_EQ(Set(alpha, KXpropertybackpattern, "5"), "");
    EXPECT_EQ(alpha->colorMask & 0x2, 0);
    EXPECT_NE(alpha->colorMask & 0x200, 0);
    ASSERT_EQ(alpha->patternCount, 1);
    // The small pattern number is stored as an id 136 higher: 5 becomes 141. Reading takes the 136
    // off again.
    EXPECT_EQ(alpha->patterns[0].id, 141u);
    EXPECT_EQ(Get(alpha, KXpropertybackpattern), "5");
    EXPECT_EQ(Get(alpha, KXpropertybackcolor), "");
    ASSERT_EQ(Set(alpha, KXpropertybackcolor, "red"), "");
    EXPECT_EQ(alpha->colorMask & 0x200, 0);
    EXPECT_NE(alpha->colorMask & 0x2, 0);
    // An id given directly reads back in the short form, 140 - 136 = 4. The 1000 below comes back
    // unchanged.
    ASSERT_EQ(Set(alpha, KXpropertyforepattern, "140"), "");
    EXPECT_EQ(Get(alpha, KXpropertyforepattern), "4");
    ASSERT_EQ(Set(alpha, KXpropertyforepattern, "1000"), "");
    EXPECT_EQ(Get(alpha, KXpropertyforepattern), "1000");
    EXPECT_EQ(Set(alpha, KXpropertyforepattern, "4.5"), "359,0,0,4.5");
    // Sets slots 0 and 2. The empty middle line clears no colour, so slot 1 keeps its red. The
    // mask is then 0x100 + 0x400 for the patterns and 0x2 for the colour, 0x502.
    ASSERT_EQ(Set(alpha, KXpropertypatterns, "1\n\n3"), "");
    EXPECT_EQ(Get(alpha, KXpropertypatterns), "1\n\n3\n\n\n\n\n");
    // The back colour set above stays.
    EXPECT_EQ(alpha->colorMask, 0x502);
    // The slots stay in slot order whatever order they are set in.
    for (uint16_t slot : {7, 2, 5, 0}) {
        // The slot number doubles as the red component, so each entry of the list can be told
        // apart. Adding the slot to KXpropertyforecolor works because the eight colour properties
        // are numbered consecutively.
        std::string text = std::to_string(slot) + ",0,0";
        ASSERT_EQ(Set(beta, KXpropertyforecolor + slot, text.c_str()), "");
    }
    EXPECT_EQ(Get(beta, KXpropertycolors), "0,0,0\n\n2,0,0\n\n\n5,0,0\n\n7,0,0");
    // The colors array is packed: it has entries for set slots and no gaps for the others.
    // Components are kept in 16 bits as the 8-bit value times 257, so 2 is stored as 514 and 255
    // would be 65535.
    for (uint16_t i = 0; i < beta->colorCount; i++)
        EXPECT_EQ(beta->colors[i].red, std::vector<int>({0, 2, 5, 7})[i] * 257);
}

// An attribute that an object does not set is looked up through its owners, here button, card,
// stack. A plain read answers for the object alone; an effective read follows the owners.
TEST_F(PropertiesTest, ColoursAndTextAttributesInheritThroughOwners)
{
    ASSERT_EQ(Set(stack, KXpropertybackcolor, "10,20,30"), "");
    EXPECT_EQ(Get(alpha, KXpropertybackcolor), "");
    EXPECT_EQ(Get(alpha, KXpropertybackcolor, true), "10,20,30");
    // The pixel lookup follows the owners too. 10, 20, 30 are 0x0A, 0x14, 0x1E, below a top byte
    // of 0xFF.
    EXPECT_EQ(alpha->GetColorPixel(KXslotback), 0xFF0A141Eu);
    // The card is the nearer owner, so its colour hides the stack's.
    ASSERT_EQ(Set(card, KXpropertybackcolor, "1,1,1"), "");
    EXPECT_EQ(Get(alpha, KXpropertybackcolor, true), "1,1,1");
    // Nothing set anywhere: the display's defaults.
    EXPECT_EQ(alpha->GetColorPixel(KXslotshadow), 0u);

    ASSERT_EQ(Set(stack, KXpropertytextfont, "Serif,unicode"), "");
    ASSERT_EQ(Set(stack, KXpropertytextsize, "12"), "");
    EXPECT_EQ(Get(alpha, KXpropertytextfont), "");
    // The part after the comma in the stored font is left out of the answer.
    EXPECT_EQ(Get(alpha, KXpropertytextfont, true), "Serif");
    EXPECT_EQ(Get(alpha, KXpropertytextsize, true), "12");
    EXPECT_EQ(Get(alpha, KXpropertytextheight), "");
    // With no height set, one is worked out from the effective size: 16 for size 12, and 12 for
    // size 9 further down, four thirds in both cases.
    EXPECT_EQ(Get(alpha, KXpropertytextheight, true), "16");
    ASSERT_EQ(Set(alpha, KXpropertytextheight, "20"), "");
    EXPECT_EQ(Get(alpha, KXpropertytextheight), "20");
    // Setting the size clears the explicit height.
    ASSERT_EQ(Set(alpha, KXpropertytextsize, "9"), "");
    EXPECT_EQ(Get(alpha, KXpropertytextheight, true), "12");
    EXPECT_EQ(Get(alpha, KXpropertytextsize), "9");
    // Empty text removes the button's own size, so the stack's 12 shows through again.
    ASSERT_EQ(Set(alpha, KXpropertytextsize, ""), "");
    EXPECT_EQ(Get(alpha, KXpropertytextsize, true), "12");
    EXPECT_EQ(Set(alpha, KXpropertytextsize, "big"), "363,0,0,big");
    EXPECT_EQ(Set(alpha, KXpropertytextheight, "1.5"), "362,0,0,1.5");

    // Styles read back in a fixed order, whatever order they were given in, and spaces after a
    // comma are skipped. Plain drops the words before it, so bold,plain,oblique leaves oblique. Of
    // box and threedbox the later one wins.
    const std::pair<const char *, const char *> styles[] = {
        {"bold", "bold"},
        {"italic,  bold", "bold,italic"},
        {"underline,box,threedbox", "threedbox,underline"},
        {"bold,plain,oblique", "oblique"},
        {"link,strikeout,expanded", "strikeout,link,expanded"},
        {"plain", "plain"},
    };
    for (const auto &s : styles) {
        SCOPED_TRACE(s.first);
        ASSERT_EQ(Set(alpha, KXpropertytextstyle, s.first), "");
        EXPECT_EQ(Get(alpha, KXpropertytextstyle), s.second);
    }
    // The list is refused as a whole, although bold alone would be valid; the style stays plain.
    // The error text is the full list, commas included.
    EXPECT_EQ(Set(alpha, KXpropertytextstyle, "bold,fancy"), "346,0,0,bold,fancy");
    EXPECT_EQ(Get(alpha, KXpropertytextstyle), "plain");
    // Single style words through the array form.
    KXName *bold;
    // The name belongs to the test and is released below, after its last use as a key.
    ASSERT_TRUE(KXNameCreate("bold", &bold));
    KXWorkValue value;
    EXPECT_TRUE(value.CopyCString("true"));
    // Turning one word on adds it to the present style. As plain means no style, the result is
    // bold alone.
    ASSERT_EQ(alpha->SetArrayProp(0, KXpropertytextstyle, value, bold), 1);
    EXPECT_EQ(Get(alpha, KXpropertytextstyle), "bold");
    ASSERT_EQ(alpha->GetArrayProp(0, KXpropertytextstyle, value, bold, false), 1);
    EXPECT_EQ(std::string(value.GetText().data, value.GetText().length), "true");
    KXNameRelease(bold);
    EXPECT_EQ(Set(alpha, KXpropertytextalign, "middle"), "342,0,0,middle");
}

TEST_F(PropertiesTest, ScriptsAndCustomProperties)
{
    ASSERT_EQ(Set(alpha, KXpropertyscript, "on mouseUp\n  beep\nend mouseUp"), "");
    // A line feed is added when the last line of the script has none.
    EXPECT_EQ(Get(alpha, KXpropertyscript), "on mouseUp\n  beep\nend mouseUp\n");
    EXPECT_NE(alpha->flags & KXobjectflagscript, 0u);
    // Stands in for a handler that is still running. A script may not be replaced under it, so the
    // setting fails with 360 until the depth is 0 again.
    alpha->handlerDepth = 1;
    EXPECT_EQ(Set(alpha, KXpropertyscript, ""), "360,0,0");
    alpha->handlerDepth = 0;
    ASSERT_EQ(Set(alpha, KXpropertyscript, ""), "");
    // An empty script is kept as a null pointer, not as an empty string, and the script flag goes
    // with it.
    EXPECT_EQ(alpha->script, nullptr);
    EXPECT_EQ(alpha->flags & KXobjectflagscript, 0u);
    // Custom keys of the default set.
    KXWorkValue value;
    EXPECT_TRUE(value.CopyCString("a\nb"));
    // The null name selects the default set. The list creates one key per line.
    ASSERT_EQ(alpha->SetArrayProp(0, KXpropertycustomkeys, value, nullptr), 1);
    ASSERT_EQ(alpha->GetArrayProp(0, KXpropertycustomkeys, value, nullptr, false), 1);
    std::string keys(value.GetText().data, value.GetText().length);
    // The order of the keys is not fixed, so both orders pass.
    EXPECT_TRUE(keys == "a\nb" || keys == "b\na") << keys;
}

TEST_F(PropertiesTest, BehaviorsNamedByText)
{
    // The text is resolved to an object when it is set, and what reads back is that object's id
    // and stack rather than the words given.
    ASSERT_EQ(Set(alpha, KXpropertybehavior, "button \"beta\""), "");
    EXPECT_EQ(Get(alpha, KXpropertybehavior), "button id 31 of stack \"Main\"");
    // Beta is already alpha's behavior, so naming alpha here would close a loop. An object as its
    // own behavior is the same error, 678.
    EXPECT_EQ(Set(beta, KXpropertybehavior, "button id 30"), "678,0,0,button id 30");
    EXPECT_EQ(Set(alpha, KXpropertybehavior, "button \"alpha\""), "678,0,0,button \"alpha\"");
    // A card cannot serve as a behavior; it fails with the same 673 as a button that does not
    // exist. None of the failures disturbs the behavior already set.
    EXPECT_EQ(Set(alpha, KXpropertybehavior, "card 1"), "673,0,0,card 1");
    EXPECT_EQ(Set(alpha, KXpropertybehavior, "button \"nowhere\""), "673,0,0,button \"nowhere\"");
    EXPECT_EQ(Get(alpha, KXpropertybehavior), "button id 31 of stack \"Main\"");
    ASSERT_EQ(Set(alpha, KXpropertybehavior, "this stack"), "");
    EXPECT_EQ(Get(alpha, KXpropertybehavior), "stack \"Main\"");
    // Empty text takes the behavior away.
    ASSERT_EQ(Set(alpha, KXpropertybehavior, ""), "");
    EXPECT_EQ(Get(alpha, KXpropertybehavior), "");
}

// The "properties" array collects an object's settable state under property names, and setting it
// on another object applies the entries there.
TEST_F(PropertiesTest, ThePropertiesArray)
{
    KXWorkValue value;
    ASSERT_EQ(stack->GetProp(0, KXpropertyproperties, value, false), 1);
    ASSERT_TRUE(value.IsArray());
    KXWorkValue keys;
    ASSERT_TRUE(value.array->GetArray()->ListKeys(keys));
    std::string list(keys.GetText().data, keys.GetText().length);
    // Keys are separated by line feeds with none at the end, so the count is one more than the
    // line feeds. The expected 65 has to follow when a property joins or leaves the stack's list.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n') + 1, 65);
    KXWorkValue element;
    // The name entry holds the bare name, Main, without the object type that the name property of
    // a button puts in front.
    ASSERT_TRUE(value.array->FetchElementIfPresent(element, KXStringRef("name", 4), true));
    EXPECT_EQ(std::string(element.GetText().data, element.GetText().length), "Main");
    ASSERT_TRUE(value.array->FetchElementIfPresent(element, KXStringRef("rect", 4), true));
    EXPECT_EQ(std::string(element.GetText().data, element.GetText().length), "0,0,320,240");
    // An EPS object lists xScale twice: one key.
    KXEPS eps;
    ASSERT_EQ(eps.GetProp(0, KXpropertyproperties, value, false), 1);
    ASSERT_TRUE(value.array->GetArray()->ListKeys(keys));
    list.assign(keys.GetText().data, keys.GetText().length);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n') + 1, 50);
    EXPECT_EQ(Errors(), "");

    // Set back to another button: the id stays, unknown keys are ignored,
    // and lockLoc applies before the width.
    ASSERT_EQ(Set(alpha, KXpropertybackcolor, "red"), "");
    ASSERT_EQ(Set(alpha, KXpropertylockloc, "true"), "");
    ASSERT_EQ(alpha->GetProp(0, KXpropertyproperties, value, false), 1);
    // Points into value, so the entries stored through it are part of what beta is given below.
    KXVariableValue *array = value.array;
    KXWorkValue text;
    EXPECT_TRUE(text.CopyCString("77"));
    ASSERT_TRUE(array->StoreElement(text, KXStringRef("id", 2)));
    EXPECT_TRUE(text.CopyCString("zzz"));
    ASSERT_TRUE(array->StoreElement(text, KXStringRef("noSuchProperty", 14)));
    EXPECT_TRUE(text.CopyCString("5"));
    ASSERT_TRUE(array->StoreElement(text, KXStringRef("width", 5)));
    // Beta takes over alpha's rectangle, 10 to 70. With lockLoc already on, width 5 gives 10 to
    // 15; unlocked, the change of -55 would have moved the left edge to 38.
    ASSERT_EQ(beta->SetProp(0, KXpropertyproperties, value), 1);
    EXPECT_EQ(beta->id, 31u);
    EXPECT_EQ(Get(beta, KXpropertybackcolor), "red");
    EXPECT_EQ(Get(beta, KXpropertyshortname), "alpha");
    // lockLoc came first, so the width kept the left edge.
    EXPECT_EQ(Get(beta, KXpropertyrect), "10,40,15,60");
    EXPECT_EQ(Errors(), "");
}

// Runs on one stack from top to bottom, so earlier settings show later: the stack is Untitled from
// here on, not Main.
TEST_F(PropertiesTest, StackProperties)
{
    // A comma in a stack name becomes an underscore, and an empty name becomes Untitled.
    ASSERT_EQ(Set(stack, KXpropertyname, "a,b"), "");
    EXPECT_EQ(Get(stack, KXpropertyshortname), "a_b");
    ASSERT_EQ(Set(stack, KXpropertyname, ""), "");
    EXPECT_EQ(Get(stack, KXpropertyshortname), "Untitled");
    // Sizes keep minimum at most maximum.
    ASSERT_EQ(Set(stack, KXpropertyminwidth, "200"), "");
    // The setting made last wins and pulls the other limit along: maximum 100 lowers the minimum
    // from 200, and minimum 300 then raises the maximum.
    ASSERT_EQ(Set(stack, KXpropertymaxwidth, "100"), "");
    EXPECT_EQ(Get(stack, KXpropertyminwidth), "100");
    EXPECT_EQ(Get(stack, KXpropertymaxwidth), "100");
    ASSERT_EQ(Set(stack, KXpropertyminwidth, "300"), "");
    EXPECT_EQ(Get(stack, KXpropertymaxwidth), "300");
    EXPECT_EQ(Set(stack, KXpropertymaxheight, "70000"), "563,0,0,70000");
    // Decorations.
    const std::pair<const char *, const char *> decorations[] = {
        {"title, close", "title,close"}, {"5", "5"}, {"default", "default"},
        {"TITLE,menu", "title,menu"},   {"noshadow,system", "system,noshadow"},
    };
    // Words are matched without regard to case and read back in a fixed order. A number stays a
    // number.
    for (const auto &d : decorations) {
        ASSERT_EQ(Set(stack, KXpropertydecorations, d.first), "");
        EXPECT_EQ(Get(stack, KXpropertydecorations), d.second) << d.first;
    }
    // One unknown word refuses the list, and the error carries the full text.
    EXPECT_EQ(Set(stack, KXpropertydecorations, "title,fancy"), "556,0,0,title,fancy");
    ASSERT_EQ(Set(stack, KXpropertydecorations, "default"), "");
    EXPECT_EQ(Get(stack, KXpropertyclosebox), "false");
    // Turning on one box replaces default with an explicit list, which also names the title, the
    // menu and the other boxes.
    ASSERT_EQ(Set(stack, KXpropertyclosebox, "true"), "");
    EXPECT_EQ(Get(stack, KXpropertydecorations), "title,menu,minimize,maximize,close");
    // A stack's shadow is part of its decorations: it reads true while noshadow is absent, and
    // setting it to false adds that word.
    EXPECT_EQ(Get(stack, KXpropertyshadow), "true");
    ASSERT_EQ(Set(stack, KXpropertyshadow, "false"), "");
    EXPECT_EQ(Get(stack, KXpropertydecorations), "title,menu,minimize,maximize,close,noshadow");
    // Styles.
    const std::pair<const char *, const char *> styles[] = {
        {"dialog", "modal"}, {"sheet", "modal"}, {"Palette", "palette"}, {"roundrect", "palette"},
        {"modeless", "modeless"}, {"anything", "toplevel"},
    };
    // Dialog and sheet both read back as modal. A word that names no style gives toplevel, without
    // an error.
    for (const auto &s : styles) {
        ASSERT_EQ(Set(stack, KXpropertystyle, s.first), "");
        EXPECT_EQ(Get(stack, KXpropertystyle), s.second) << s.first;
    }
    // Ids never go below the counter.
    uint32_t counter = stack->id;
    // The stack's id is also the counter for new ids, so lowering it is refused, while raising it
    // by 10 is accepted.
    EXPECT_EQ(Set(stack, KXpropertyid, std::to_string(counter - 1).c_str()),
              "557,0,0," + std::to_string(counter - 1));
    ASSERT_EQ(Set(stack, KXpropertyid, std::to_string(counter + 10).c_str()), "");
    EXPECT_EQ(stack->id, counter + 10);
    // A closed stack keeps its icon.
    ASSERT_EQ(Set(stack, KXpropertyicon, "2001"), "");
    EXPECT_EQ(Get(stack, KXpropertyicon), "0");
    // The value is checked even though a closed stack does not take it over.
    EXPECT_EQ(Set(stack, KXpropertyicon, "x"), "561,0,0,x");
    EXPECT_EQ(Set(stack, KXpropertyfullscreenmode, "stretch"), "800,0,0,stretch");
    ASSERT_EQ(Set(stack, KXpropertyfullscreenmode, "LETTERBOX"), "");
    EXPECT_EQ(Get(stack, KXpropertyfullscreenmode), "letterbox");
    EXPECT_EQ(Set(stack, KXpropertyscalefactor, "0"), "802,0,0,0");
    // A substack may not be given a file name of its own.
    EXPECT_EQ(Set(stack->substacks, KXpropertyfilename, "x"), "566,0,0");
    // What is a flag on a button does not exist on a stack: 361, the same error as the main stack
    // of a button.
    EXPECT_EQ(Set(stack, KXpropertyshowborder, "true"), "361,0,0");
    EXPECT_EQ(Set(stack, KXpropertycantdelete, "yes"), "352,0,0,yes");
    ASSERT_EQ(Set(stack, KXpropertycantdelete, "true"), "");
    EXPECT_NE(stack->flags & KXstackflagcantdelete, 0u);
    // Lists of the stack's objects.
    EXPECT_EQ(Get(stack, KXpropertycardids), "10\n11\n12");
    EXPECT_EQ(Get(stack, KXpropertycardnames), "one\ntwo\nthree");
    // The one background group is also shared, so its id 2 turns up in both id lists.
    EXPECT_EQ(Get(stack, KXpropertybackgroundids), "2");
    EXPECT_EQ(Get(stack, KXpropertybackgroundnames), "bg");
    EXPECT_EQ(Get(stack, KXpropertysharedgroupids), "2");
    EXPECT_EQ(Get(stack, KXpropertysubstacks), "Sub");
    // The substack answers with the main stack's present name, changed at the top of this test.
    EXPECT_EQ(Get(stack->substacks, KXpropertymainstack), "Untitled");
    EXPECT_EQ(Get(stack->substacks, KXpropertynumber), "1");
    EXPECT_EQ(Get(stack, KXpropertycurrentcard), "one");
    // Link colours: the defaults when asked for the effective value.
    EXPECT_EQ(Get(stack, KXpropertylinkcolor), "");
    EXPECT_EQ(Get(stack, KXpropertylinkcolor, true), "0,0,239");
    ASSERT_EQ(Set(stack, KXpropertylinkhilitecolor, "green"), "");
    // Setting one link colour gives the stack its own set of three, so the other two now read as
    // their defaults even without asking for the effective value. Clearing linkColor removes the
    // three together.
    EXPECT_EQ(Get(stack, KXpropertylinkhilitecolor), "green");
    EXPECT_EQ(Get(stack, KXpropertylinkcolor), "0,0,239");
    EXPECT_EQ(Get(stack, KXpropertylinkvisitedcolor), "81,24,128");
    ASSERT_EQ(Set(stack, KXpropertylinkcolor, ""), "");
    EXPECT_EQ(Get(stack, KXpropertylinkhilitecolor), "");
    // The title is kept as UTF-8 and read back as native text.
    ASSERT_EQ(Set(stack, KXpropertytitle, "Caf\xE9"), "");
    // The native byte 0xE9 takes two bytes in UTF-8, 0xC3 0xA9. The read below turns them back
    // into one.
    EXPECT_EQ(std::string(stack->title), "Caf\xC3\xA9");
    EXPECT_EQ(Get(stack, KXpropertytitle), "Caf\xE9");
}

}  // namespace

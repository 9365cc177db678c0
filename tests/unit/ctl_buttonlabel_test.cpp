// A button's label read and set in both forms, and the one form its three
// texts (label, menu text, acceleratorText) always share.
#include "controls/ctl_button.h"

#include "objects/obj_properties.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"
#include "tests/support/record_io.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The acceleratorText's properties: native, and UTF-16 to read.
enum : uint32_t {
    kPropertyAccelText = 479,
    kPropertyUnicodeAccelText = 480,
};

class ButtonLabelTest : public kxtest::RecordFixture {};

// The bytes keep the machine's own order of each 16-bit unit. The length is passed explicitly
// because ASCII characters carry a zero byte: u"F1" gives four bytes, two of them zero.
std::string Utf16(const std::u16string &units)
{
    return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
}

// The result of SetProp is handed back, so a caller can tell a text that was taken (1) from one
// that was refused (0).
int Set(KXButton &button, uint32_t property, const std::string &bytes)
{
    KXWorkValue value;
    value.CopyText(bytes.data(), uint32_t(bytes.size()));
    return button.SetProp(0, property, value);
}

// Reading must report 1 even when the text is empty. The bytes are copied into a string before the
// work value that supplied them goes out of scope.
std::string Get(KXButton &button, uint32_t property, bool effective = false)
{
    KXWorkValue value;
    EXPECT_EQ(button.GetProp(0, property, value, effective), 1);
    KXStringRef text = value.GetText();
    return std::string(text.data, text.length);
}

// A null pointer reads as an empty string here, so tests that care whether a text was really
// removed check the pointer itself.
std::string Bytes(const char *text, uint16_t length)
{
    return text != nullptr ? std::string(text, length) : std::string();
}

TEST_F(ButtonLabelTest, AUnicodeLabelTurnsAllThreeTextsToUTF16AndBack)
{
    KXButton button;
    // SetText fills the field directly, without going through SetProp. The last byte is e acute in
    // the native set, so turning to UTF-16 must convert it, not just widen ASCII: three bytes
    // become three units, or six bytes.
    ASSERT_TRUE(KXButton::SetText(&button.menuText, &button.menuTextLength, "A\n\xe9", 3));
    ASSERT_TRUE(KXButton::SetText(&button.acceleratorText, &button.acceleratorTextLength, "F1", 2));
    // Alpha has no native byte: the texts become UTF-16.
    ASSERT_EQ(Set(button, KXpropertyunicodetitle, Utf16(u"x\u03b1")), 1);
    EXPECT_TRUE(button.TextsAreUnicode());
    EXPECT_EQ(Bytes(button.label, button.labelLength), Utf16(u"x\u03b1"));
    EXPECT_EQ(Bytes(button.menuText, button.menuTextLength), Utf16(u"A\n\u00e9"));
    EXPECT_EQ(Bytes(button.acceleratorText, button.acceleratorTextLength), Utf16(u"F1"));
    EXPECT_EQ(Get(button, KXpropertyunicodetitle), Utf16(u"x\u03b1"));
    // Reading the native form substitutes "?" for alpha in the result only; the stored label still
    // has it.
    EXPECT_EQ(Get(button, KXpropertytitle), "x?");
    // A native label lets every text go back to native.
    ASSERT_EQ(Set(button, KXpropertytitle, "Caf\xe9"), 1);
    // Going back takes a native form for all three texts, and here "Caf\xe9", "A\n\xe9" and "F1"
    // each have one.
    EXPECT_FALSE(button.TextsAreUnicode());
    EXPECT_EQ(Bytes(button.label, button.labelLength), "Caf\xe9");
    EXPECT_EQ(Bytes(button.menuText, button.menuTextLength), "A\n\xe9");
    EXPECT_EQ(Bytes(button.acceleratorText, button.acceleratorTextLength), "F1");
    EXPECT_EQ(Get(button, KXpropertyunicodetitle), Utf16(u"Caf\u00e9"));
}

TEST_F(ButtonLabelTest, TextsStayUTF16WhileOneOfThemNeedsIt)
{
    KXButton button;
    ASSERT_EQ(Set(button, KXpropertyunicodetitle, Utf16(u"\u03b1")), 1);
    ASSERT_TRUE(button.TextsAreUnicode());
    // The menu text is kept in the texts' form.
    std::u16string menu = u"\u03b2\nb";
    ASSERT_TRUE(button.SetMenuUnits(menu));
    ASSERT_EQ(Set(button, KXpropertytitle, "plain"), 1);
    EXPECT_TRUE(button.TextsAreUnicode()) << "the menu text has no native form";
    // Beta in the menu text holds all three texts in UTF-16, so the five native bytes of "plain"
    // are stored as ten.
    EXPECT_EQ(Bytes(button.label, button.labelLength), Utf16(u"plain"));
    EXPECT_EQ(Get(button, KXpropertytitle), "plain");
}

TEST_F(ButtonLabelTest, UnicodeMenuTextSharesTheForm)
{
    KXButton button;
    ASSERT_TRUE(KXButton::SetText(&button.label, &button.labelLength, "L", 1));
    ASSERT_EQ(Set(button, KXpropertyunicodetext, Utf16(u"a\n\u03b1")), 1);
    EXPECT_TRUE(button.TextsAreUnicode());
    EXPECT_EQ(Bytes(button.label, button.labelLength), Utf16(u"L"));
    EXPECT_EQ(Get(button, KXpropertyunicodetext), Utf16(u"a\n\u03b1"));
    EXPECT_EQ(Get(button, KXpropertytext), "a\n?");
    // Native menu text lets the texts go back to native.
    ASSERT_EQ(Set(button, KXpropertytext, "b\n\xe9"), 1);
    EXPECT_FALSE(button.TextsAreUnicode());
    EXPECT_EQ(Bytes(button.menuText, button.menuTextLength), "b\n\xe9");
    EXPECT_EQ(Get(button, KXpropertyunicodetext), Utf16(u"b\n\u00e9"));
    // UTF-16 text that has a native form is kept native.
    ASSERT_EQ(Set(button, KXpropertyunicodetext, Utf16(u"c")), 1);
    EXPECT_FALSE(button.TextsAreUnicode());
    EXPECT_EQ(Bytes(button.menuText, button.menuTextLength), "c");
}

TEST_F(ButtonLabelTest, TextsTooLongForUTF16StayNative)
{
    KXButton button;
    // As UTF-16 this text would take 80000 bytes, more than the 65535 a 16-bit length can count.
    std::string menu(40000, 'm');
    ASSERT_TRUE(KXButton::SetText(&button.menuText, &button.menuTextLength, menu.data(), uint32_t(menu.size())));
    // The one-letter label would fit by itself, but it needs the menu text converted too, so the
    // whole set is refused. The checks below see that nothing was left half changed.
    EXPECT_EQ(Set(button, KXpropertyunicodetitle, Utf16(u"\u03b1")), 0);
    EXPECT_FALSE(button.TextsAreUnicode());
    EXPECT_EQ(button.menuTextLength, 40000);
    EXPECT_EQ(button.label, nullptr);
}

TEST_F(ButtonLabelTest, TheEffectiveLabelIsTheNameWithoutALabel)
{
    KXButton button;
    EXPECT_EQ(Get(button, KXpropertytitle), "");
    EXPECT_EQ(Get(button, KXpropertytitle, true), "");
    // The name the button already holds is released first, since KXNameCreate overwrites the
    // pointer.
    KXNameRelease(button.name);
    ASSERT_TRUE(KXNameCreate("Go", &button.name));
    EXPECT_EQ(Get(button, KXpropertytitle), "");
    EXPECT_EQ(Get(button, KXpropertyunicodetitle, true), Utf16(u"Go"));
    ASSERT_EQ(Set(button, KXpropertytitle, "Stop"), 1);
    EXPECT_EQ(Get(button, KXpropertytitle, true), "Stop");
    ASSERT_EQ(Set(button, KXpropertytitle, ""), 1);
    // An empty label is removed, pointer and flag both, which is what lets the effective label
    // fall back to the name again.
    EXPECT_EQ(button.label, nullptr);
    EXPECT_EQ(button.flags & KXbuttonflaglabel, 0u);
    EXPECT_EQ(Get(button, KXpropertytitle, true), "Go");
}

TEST_F(ButtonLabelTest, TheAcceleratorTextIsKeptInTheTextsForm)
{
    KXButton button;
    // The count is raised by hand so the button passes for open while redraws are checked, and is
    // put back to zero before the button is destroyed.
    button.openCount = 1;
    // The pending work bits are global, so they are cleared before a step to show that the redraw
    // came from that step.
    KXpendingwork = 0;
    ASSERT_EQ(Set(button, kPropertyAccelText, "F\xe9"), 1);
    EXPECT_EQ(Bytes(button.acceleratorText, button.acceleratorTextLength), "F\xe9");
    EXPECT_NE(KXpendingwork & kKXPendingRedraw, 0u);
    // A UTF-16 label turns it to UTF-16; a native text set then is
    // converted, and read back in either form.
    ASSERT_EQ(Set(button, KXpropertyunicodetitle, Utf16(u"\u03b1")), 1);
    EXPECT_EQ(Bytes(button.acceleratorText, button.acceleratorTextLength), Utf16(u"F\u00e9"));
    KXpendingwork = 0;
    ASSERT_EQ(Set(button, kPropertyAccelText, "G\xe9"), 1);
    // The alpha label still holds the texts in UTF-16, so two native bytes are stored as two
    // units, four bytes.
    EXPECT_EQ(Bytes(button.acceleratorText, button.acceleratorTextLength), Utf16(u"G\u00e9"));
    EXPECT_NE(KXpendingwork & kKXPendingRedraw, 0u);
    EXPECT_EQ(Get(button, kPropertyAccelText), "G\xe9");
    EXPECT_EQ(Get(button, kPropertyUnicodeAccelText), Utf16(u"G\u00e9"));
    // The same text again redraws nothing; empty removes it.
    KXpendingwork = 0;
    ASSERT_EQ(Set(button, kPropertyAccelText, "G\xe9"), 1);
    EXPECT_EQ(KXpendingwork & kKXPendingRedraw, 0u);
    ASSERT_EQ(Set(button, kPropertyAccelText, ""), 1);
    EXPECT_EQ(button.acceleratorText, nullptr);
    EXPECT_EQ(Get(button, kPropertyUnicodeAccelText), "");
    button.openCount = 0;
}

}  // namespace

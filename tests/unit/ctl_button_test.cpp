// The button's stack-file record: every field loads from bytes written by
// the test-side builder and saves back to the same bytes, older formats
// load by their own rules, and malformed or cut records fail cleanly.
#include "controls/ctl_button.h"
#include "text/txt_cardcontent.h"

#include "objects/obj_stack.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kxtest::Buffer;
using kxtest::LoadRecord;
using kxtest::SaveBytes;
using kxtest::VersionOf;

class ButtonTest : public kxtest::RecordFixture {};

// A button with a value other than the default in every field; the record
// ends with a byte that is not a card record (the next object's tag).
kxtest::Button FullButton()
{
    kxtest::Button b;
    b.r.id = 1234;
    b.r.name = "Go";
    b.r.flags = 0x800 | 0x4 | 0x80000 | 0x20000 | 0x10000000;  // visible, radio, default, showIcon, armFill
    b.r.left = 10;
    b.r.top = 20;
    b.r.width = 120;
    b.r.height = 30;
    b.iconRecord = true;
    b.armedIcon = 11;
    b.disabledIcon = 12;
    b.hilitedIcon = 13;
    b.icon = 14;
    b.visitedIcon = 15;
    b.label = "Label";
    b.labelWidth = 40;
    b.margins = true;
    b.left = 1;
    b.right = 2;
    b.top = -3;
    b.bottom = 9;
    b.menuName = "Menus";
    b.menuText = "One\nTwo\nThree";
    b.family = 7;
    b.menuMouseButton = 3;
    b.storedMenuMode = 8;  // option
    b.menuHistory = 2;
    b.menuLinesPresent = true;
    b.menuLines = 12;
    b.acceleratorText = "Ctrl+G";
    b.acceleratorKey = 0x1F5;
    b.acceleratorModifiers = 5;
    b.mnemonic = 2;
    b.hilites = {{1002, 1}, {1003, 2}, {1004, 0}};
    b.hoverIcon = 16;
    b.iconGravity = 10;
    return b;
}

TEST_F(ButtonTest, NewButtonHasItsDefaults)
{
    KXButton button;
    EXPECT_EQ(button.GetType(), uint32_t(KXobjecttypebutton));
    EXPECT_EQ(button.flags & KXbuttonflagstylemask, 0u);
    for (uint32_t bit : {KXbuttonflagautohilite, KXbuttonflagsharedhilite, KXbuttonflagshowname,
                         KXbuttonflagopaque, KXbuttonflagshowborder, KXbuttonflagtraversal})
        EXPECT_NE(button.flags & bit, 0u) << bit;
    EXPECT_EQ(button.menuHistory, 1);
    EXPECT_EQ(button.menuLines, 5);
    EXPECT_EQ(button.menuMouseButton, 1);
    EXPECT_EQ(button.menuMode, KXmenumodenone);
    // It saves and reads back with the same defaults.
    Buffer saved = SaveBytes(button, 0);
    saved.push_back(0);
    KXButton loaded;
    ASSERT_EQ(LoadRecord(loaded, saved, "5.5"), 0);
    EXPECT_EQ(loaded.flags, button.flags | KXbuttonflagdefaultmargins);
    EXPECT_EQ(loaded.menuHistory, 1);
    EXPECT_EQ(loaded.menuMouseButton, 1);
    EXPECT_EQ(loaded.icons, nullptr);
}

TEST_F(ButtonTest, EveryFieldLoadsAndSavesToTheSameBytes)
{
    for (uint32_t format : {2700u, 5500u}) {
        SCOPED_TRACE(format);
        Buffer bytes = kxtest::ButtonRecord(FullButton(), format);
        KXButton button;
        size_t consumed = 0;
        Buffer input = bytes;
        input.push_back(4);  // a card record follows
        ASSERT_EQ(LoadRecord(button, input, format >= 5500 ? "5.5" : "2.7", &consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(button.id, 1234u);
        ASSERT_NE(button.icons, nullptr);
        EXPECT_EQ(button.icons->armed, 11u);
        EXPECT_EQ(button.icons->disabled, 12u);
        EXPECT_EQ(button.icons->hilited, 13u);
        EXPECT_EQ(button.icons->icon, 14u);
        EXPECT_EQ(button.icons->visited, 15u);
        EXPECT_EQ(button.icons->hover, 16u);
        EXPECT_EQ(button.iconGravity, 10);
        EXPECT_EQ(std::string(button.label, button.labelLength), "Label");
        EXPECT_EQ(button.labelWidth, 40);
        EXPECT_EQ(button.leftMargin, 1);
        EXPECT_EQ(button.rightMargin, 2);
        EXPECT_EQ(button.topMargin, -3);
        EXPECT_EQ(button.bottomMargin, 9);
        EXPECT_STREQ(button.menuName, "Menus");
        EXPECT_EQ(std::string(button.menuText, button.menuTextLength), "One\nTwo\nThree");
        EXPECT_EQ(button.family, 7);
        EXPECT_EQ(button.menuMouseButton, 3);
        EXPECT_EQ(button.menuMode, KXmenumodeoption);
        EXPECT_EQ(button.menuHistory, 2);
        EXPECT_EQ(button.menuLines, 12);
        EXPECT_EQ(std::string(button.acceleratorText, button.acceleratorTextLength), "Ctrl+G");
        EXPECT_EQ(button.acceleratorKey, 0x1F5);
        EXPECT_EQ(button.acceleratorModifiers, 5);
        EXPECT_EQ(button.mnemonic, 2);
        size_t records = 0;
        KXListNodeEach(button.hilites, [&](KXCardContent *) { records++; });
        ASSERT_EQ(records, 3u);
        uint8_t hilite = 0;
        EXPECT_TRUE(button.FindHilite(1003, &hilite));
        EXPECT_EQ(hilite, KXhilitemixed);
        EXPECT_FALSE(button.FindHilite(1005, &hilite));

        KXstackfileversion = format;
        KXButton again;
        input.back() = 0;
        ASSERT_EQ(LoadRecord(again, input, format >= 5500 ? "5.5" : "2.7"), 0);
        EXPECT_EQ(SaveBytes(again, 0), bytes);
        // A copy holds the same record, less the icon gravity.
        KXControl *copy = again.Clone(false, 0, false);
        ASSERT_NE(copy, nullptr);
        kxtest::Button expected = FullButton();
        expected.iconGravity = 0;
        expected.r.id = copy->id;
        EXPECT_EQ(SaveBytes(*copy, 0), kxtest::ButtonRecord(expected, format));
        delete copy;
    }
}

TEST_F(ButtonTest, CardPartSavesOnlyThatCardsHilite)
{
    kxtest::Button b = FullButton();
    Buffer input = kxtest::ButtonRecord(b, 5500);
    input.push_back(0);
    KXButton button;
    ASSERT_EQ(LoadRecord(button, input, "5.5"), 0);
    KXCardContent *shared = new KXCardContent(0);
    shared->SetValue(1);
    shared->AppendTo(&button.hilites);
    Buffer saved = SaveBytes(button, 1004);
    b.hilites = {{1004, 0}};
    b.r.id = 0;
    kxtest::Button expected = b;
    Buffer want = kxtest::ButtonRecord(expected, 5500);
    // The part writes id 0 and only that card's record (under card id 0,
    // which the card it lands on binds to itself), never the shared one.
    ASSERT_GE(saved.size(), 6u);
    EXPECT_EQ(Buffer(saved.end() - 6, saved.end()), Buffer({9, 0, 0, 0, 0, 0}));
    EXPECT_EQ(saved.size(), want.size());
}

TEST_F(ButtonTest, OldIconWordsAndOldVersionRules)
{
    struct Case {
        bool second;
        uint32_t icon, hilited;
        bool record;
    } cases[] = {{false, 21, 0, true}, {true, 21, 22, true}, {true, 0, 0, false}, {true, 0, 22, true}};
    for (const Case &c : cases) {
        kxtest::Button b;
        b.oldIcons = true;
        b.iconRecord = c.second;
        b.icon = c.icon;
        b.hilitedIcon = c.hilited;
        b.r.flags = 0x800;
        Buffer input = kxtest::ButtonRecord(b, 2400);
        input.push_back(0);
        KXButton button;
        ASSERT_EQ(LoadRecord(button, input, "2.3"), 0);
        EXPECT_EQ(button.icons != nullptr, c.record);
        EXPECT_EQ((button.flags & KXbuttonflagiconrecord) != 0, c.record);
        if (button.icons != nullptr) {
            EXPECT_EQ(button.icons->icon, c.icon);
            EXPECT_EQ(button.icons->hilited, c.hilited);
        }
    }
    // Up to "2.0": a default button gives up 4 pixels on each side, and a
    // button with a menu name becomes an opaque menu button.
    kxtest::Button b;
    b.oldIcons = true;
    b.r.flags = 0x800 | 0x80000 | 0x4000;
    b.r.left = 10;
    b.r.top = 10;
    b.r.width = 100;
    b.r.height = 40;
    b.menuName = "M";
    Buffer input = kxtest::ButtonRecord(b, 2400);
    input.push_back(0);
    KXButton button;
    ASSERT_EQ(LoadRecord(button, input, "2.0"), 0);
    EXPECT_EQ(button.rect.x, 14);
    EXPECT_EQ(button.rect.width, 92);
    EXPECT_EQ(button.flags & KXbuttonflagstylemask, uint32_t(KXbuttonstylemenu));
    EXPECT_EQ(button.flags & KXbuttonflagautoarm, 0u);
}

TEST_F(ButtonTest, StoredValuesAreTranslatedOrBounded)
{
    // A character key is translated only from a file kept in Mac Roman.
    struct Case {
        uint16_t key;
        int32_t gravity;
        bool macRoman;
        uint16_t wantKey;
        int8_t wantGravity;
    } cases[] = {{0x8A, 3, true, 0xE4, 3},   {0x8A, 3, false, 0x8A, 3},  {0x41, 12, true, 0x41, 12},
                 {0x141, 13, true, 0x141, 0}, {0, -1, false, 0, 0},     {0, 0x2C, false, 0, 12}};
    for (const Case &c : cases) {
        kxtest::Button b;
        b.acceleratorKey = c.key;
        b.iconGravity = c.gravity;
        Buffer input = kxtest::ButtonRecord(b, 5500);
        input.push_back(0);
        KXButton button;
        KXreadmacroman = c.macRoman ? 1 : 0;
        int status = LoadRecord(button, input, "5.5");
        KXreadmacroman = 0;
        ASSERT_EQ(status, 0);
        EXPECT_EQ(button.acceleratorKey, c.wantKey) << c.key;
        EXPECT_EQ(button.iconGravity, c.wantGravity);
    }
}

// A character key of a native file reads as it is stored and is written
// the same, however many times the button is saved and read.
TEST_F(ButtonTest, CharacterKeysKeepTheirCodeThroughSaveAndLoad)
{
    for (uint16_t key : {0x41, 0x80, 0x8A, 0xE9, 0xFF}) {
        kxtest::Button b;
        b.r.id = 5;
        b.acceleratorKey = key;
        Buffer bytes = kxtest::ButtonRecord(b, 5500);
        Buffer input = bytes;
        for (int round = 0; round < 3; round++) {
            input.push_back(0);
            KXButton button;
            ASSERT_EQ(LoadRecord(button, input, "5.5"), 0);
            EXPECT_EQ(button.acceleratorKey, key) << round;
            input = SaveBytes(button, 0);
            EXPECT_EQ(input, bytes) << key << " round " << round;
        }
    }
}

// A button whose record needs the extension section only for its icon
// gravity stores a hover icon of 0 there; reading that must not give it an
// icon record, or the next save adds one (five more words) and the stack
// no longer writes back as it was read.
TEST_F(ButtonTest, AZeroHoverIconInTheExtensionAddsNoIcons)
{
    for (uint32_t format : {2700u, 5500u}) {
        kxtest::Button b;
        b.r.id = 5;
        b.iconGravity = 7;
        Buffer bytes = kxtest::ButtonRecord(b, format);
        Buffer input = bytes;
        input.push_back(0);
        KXstackfileversion = format;
        KXButton button;
        ASSERT_EQ(LoadRecord(button, input, format >= 5500 ? "5.5" : "2.7"), 0);
        EXPECT_EQ(button.icons, nullptr) << format;
        EXPECT_EQ(button.iconGravity, 7);
        EXPECT_EQ(SaveBytes(button, 0), bytes) << format;
    }
}

TEST_F(ButtonTest, TruncatedRecordsFail)
{
    Buffer bytes = kxtest::ButtonRecord(FullButton(), 5500);
    bytes.push_back(0);
    for (size_t n = 1; n < bytes.size(); n++) {
        Buffer cut(bytes.begin(), bytes.begin() + long(n));
        KXButton button;
        EXPECT_NE(LoadRecord(button, cut, "5.5"), 0) << n;
    }
}

}  // namespace

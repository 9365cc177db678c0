// The text forms of a graphic's gradient record: the ramp's lines and the
// keys scripts set one at a time.
#include "graphics/gfx_gradientfill.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The string made from a literal argument lives until the end of the calling expression, so the
// result is used directly as an argument and not stored.
KXStringRef Text(const std::string &s)
{
    return KXStringRef(s.data(), uint32_t(s.size()));
}

// Frees the record when the scope ends, also when a failed ASSERT leaves the test early.
struct RecordHolder {
    KXGradientFill *record = nullptr;
    ~RecordHolder() { KXGradientFillFree(record); }
};

// Out of range numbers are clamped, so -3 becomes offset 0, 300 becomes 255 and -5 becomes 0.
// Stops come out sorted by offset. A bad line makes the parse return false, yet the good lines
// around it are still stored. Offsets do not always survive the round trip exactly: 0.25 is
// written back as 0.25001.
TEST(GradientFillText, RampLinesTable)
{
    struct Case {
        const char *text;
        bool ok;
        const char *formatted;
    } cases[] = {
        {"1,255,0,0", true, "1.00000,255,0,0"},
        {"0.5,0,0,255,128", true, "0.50000,0,0,255,128"},
        {"-3,300,-5,1", true, "0.00000,255,0,1"},
        {"0.75,1,1,1\n0.25,2,2,2", true, "0.25001,2,2,2\n0.75000,1,1,1"},
        {"0.5,1,1,1\n0.7,2,x,2\n1,3,3,3", false, "0.50000,1,1,1\n1.00000,3,3,3"},
        {"", true, ""},
    };
    for (const Case &c : cases) {
        RecordHolder h;
        ASSERT_TRUE(KXGradientFillEnsure(&h.record, 0, 0, 10, 10));
        EXPECT_EQ(KXGradientRampParse(h.record, Text(c.text)), c.ok) << c.text;
        std::string out;
        KXGradientRampFormat(h.record->ramp, h.record->stopCount, &out);
        EXPECT_EQ(out, c.formatted) << c.text;
    }
}

TEST(GradientFillText, RampKeepsAtMost255Stops)
{
    std::string text;
    for (int i = 0; i < 300; i++)
        text += (i ? "\n" : "") + std::string("0.5,") + std::to_string(i % 256) + ",0,0";
    RecordHolder h;
    ASSERT_TRUE(KXGradientFillEnsure(&h.record, 0, 0, 10, 10));
    // Lines past the limit are dropped without failing the parse, so true does not mean that every
    // line was kept.
    EXPECT_TRUE(KXGradientRampParse(h.record, Text(text)));
    EXPECT_EQ(h.record->stopCount, 255);
    // Step factors follow the stops: equal offsets give 0.
    EXPECT_EQ(h.record->ramp[0].step, 0u);
    EXPECT_EQ(h.record->ramp[0].color, h.record->ramp[0].color2);
}

// The steps build on one slot. Linear is what a missing record already means, so setting it leaves
// the slot null, and a refused value must not leave a record behind either. Radial, matched
// whatever its case, is the first real change and creates the record.
TEST(GradientFillText, SettingAKeyKeepsANewRecordOnlyWhenItChanged)
{
    KXRectangle r{0, 0, 80, 40};
    KXGradientFill *slot = nullptr;
    bool changed = true;
    EXPECT_EQ(KXGradientFillSetKey(&slot, KXgradientkeytype, Text("linear"), &changed, r), 0);
    EXPECT_FALSE(changed);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(KXGradientFillSetKey(&slot, KXgradientkeytype, Text("swirl"), &changed, r), KXerrorgradienttype)
        << "an unknown kind";
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(KXGradientFillSetKey(&slot, KXgradientkeytype, Text("Radial"), &changed, r), 0);
    EXPECT_TRUE(changed);
    ASSERT_NE(slot, nullptr);
    std::string text;
    EXPECT_TRUE(KXGradientFillGetKey(slot, KXgradientkeyfrom, &text));
    // The starting point defaults to the middle of the rectangle: 80 / 2 and 40 / 2.
    EXPECT_EQ(text, "40,20");
    // A point set again counts as a change and drops the relative copy.
    slot->relative[0] = KXPoint{1, 1};
    EXPECT_EQ(KXGradientFillSetKey(&slot, KXgradientkeyfrom, Text("40,20"), &changed, r), 0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(slot->relative[0].x, KXgradientnorelative);
    const struct {
        uint32_t key;
        const char *value;
        uint16_t error;
    } bad[] = {{KXgradientkeyfrom, "1", KXerrorgradientpoint}, {KXgradientkeyquality, "best", KXerrorgradientquality},
               {KXgradientkeymirror, "yes", KXerrorgradientflag},  {KXgradientkeyrepeat, "-1", KXerrorgradientrepeat},
               {KXgradientkeyramp, "a,b", KXerrorgradientramp}};
    // Each key refuses a malformed value with its own error code, so a script can be told which
    // kind of value was wrong.
    for (const auto &b : bad)
        EXPECT_EQ(KXGradientFillSetKey(&slot, b.key, Text(b.value), &changed, r), b.error) << b.value;
    // Starts at a value that is not the expected key, so the check below proves that the lookup
    // wrote its result.
    uint32_t key = 99;
    EXPECT_TRUE(KXGradientKeyLookup(Text("WRAP"), &key));
    EXPECT_EQ(key, uint32_t(KXgradientkeywrap));
    EXPECT_FALSE(KXGradientKeyLookup(Text("colour"), &key));
    // Nothing else owns the record once it is in the slot, so the test has to free it.
    KXGradientFillFree(slot);
}

}  // namespace

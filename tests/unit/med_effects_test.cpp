// The bitmap effects block in a control's extended record: every effect
// with its stored fields, the stored order, extra bytes skipped, copies and
// cut blocks.
#include "controls/ctl_scrollbar.h"
#include "media/med_effects.h"

#include "foundation/fnd_names.h"
#include "objects/obj_stack.h"
#include "script/scr_errorlist.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Buffer;
using kxtest::LoadRecord;
using kxtest::SaveBytes;
using kxtest::VersionOf;

class EffectsTest : public kxtest::RecordFixture {};

// Every effect with values other than its defaults.
std::vector<std::pair<uint32_t, kxtest::Effect>> AllEffects()
{
    // The second value is the stored packed word: blend mode from bit 28, filter from 25, size
    // from 17, spread from 9 and the angle in the low nine bits. The word in memory is laid out
    // differently, so loading has to move each field across.
    kxtest::Effect drop{0x80102030u, 1u << 28 | 2u << 25 | 9u << 17 | 4u << 9 | 300u, 77, true, 0};
    // Size 255 and distance 32767 are the values that larger input is cut to when set as
    // properties, so the tops of both fields are stored too.
    kxtest::Effect inner{0xFF000000u, 6u << 28 | 0u << 25 | 255u << 17 | 0u << 9 | 45u, 32767, true, 0};
    // A glow has no angle; its range sits from bit 1 and its source in bit 0. It has no distance
    // or knockout to store either.
    kxtest::Effect outer{0x40FFFFFFu, 0u << 28 | 3u << 25 | 12u << 17 | 8u << 9 | 200u << 1 | 1u, 0, false, 0};
    kxtest::Effect glow{0x11223344u, 1u << 28 | 1u << 25 | 1u << 17 | 2u << 9 | 3u << 1, 0, false, 0};
    // The overlay's blend mode is given in the last field, not in the packed word.
    kxtest::Effect overlay{0x7F00FF00u, 0, 0, false, 6};
    // The first number of each pair is the effect's bit in the mask, so all five together give
    // 0x1F.
    return {{0, drop}, {1, inner}, {2, outer}, {3, glow}, {4, overlay}};
}

// A scrollbar record whose extended record holds the effects block.
Buffer ScrollbarWithEffects(const std::vector<uint8_t> &block)
{
    kxtest::Scrollbar s;
    s.r.id = 9;
    s.r.flags = 0x800;
    kxtest::Bytes ext;
    // The tag's length is taken from the block as given, so a test can damage the size inside the
    // block while the record around it still fits.
    ext.Tag(0, 0).Tag(4, uint32_t(block.size())).Raw(block);
    kxtest::PutClassExtension(s.r, ext.data);
    return kxtest::ScrollbarRecord(s, 5500);
}

TEST_F(EffectsTest, EveryEffectLoadsAndSavesToTheSameBytes)
{
    std::vector<uint8_t> block = kxtest::EffectsBlock(AllEffects());
    // Pins the helper's own output, so a field lost there shows before any load is tried.
    EXPECT_EQ(block.size(), 45u);
    Buffer bytes = ScrollbarWithEffects(block);
    Buffer input = bytes;
    // The load needs a byte after the record: the last cut in DamagedBlocksFail is the whole
    // record without one, and it must fail. The consumed count must not include that byte.
    input.push_back(0);
    KXScrollbar bar;
    size_t consumed = 0;
    ASSERT_EQ(LoadRecord(bar, input, "5.5", &consumed), 0);
    EXPECT_EQ(consumed, bytes.size());
    ASSERT_NE(bar.effects, nullptr);
    EXPECT_EQ(bar.effects->mask, 0x1Fu);
    const KXBitmapEffect &drop = bar.effects->effects[KXeffectdropshadow];
    EXPECT_EQ(drop.color, 0x80102030u);
    // These expect the numbers AllEffects put in the stored word, read back through the accessors
    // for the word in memory.
    EXPECT_EQ(KXBitmapEffectBlend(drop), 1u);
    EXPECT_EQ(KXBitmapEffectFilter(drop), 2u);
    EXPECT_EQ(KXBitmapEffectSize(drop), 9u);
    EXPECT_EQ(KXBitmapEffectSpread(drop), 4u);
    EXPECT_EQ(KXBitmapEffectAngle(drop), 300u);
    EXPECT_EQ(drop.distance, 77u);
    EXPECT_EQ(drop.knockout, 1u);
    EXPECT_EQ(bar.effects->effects[KXeffectinnershadow].distance, 32767u);
    const KXBitmapEffect &outer = bar.effects->effects[KXeffectouterglow];
    EXPECT_EQ(KXBitmapEffectRange(outer), 200u);
    EXPECT_EQ(KXBitmapEffectSource(outer), 1u);
    EXPECT_EQ(KXBitmapEffectSize(outer), 12u);
    EXPECT_EQ(KXBitmapEffectRange(bar.effects->effects[KXeffectinnerglow]), 3u);
    EXPECT_EQ(KXBitmapEffectBlend(bar.effects->effects[KXeffectcoloroverlay]), 6u);
    // The drop shadow and the outer glow both reach past the control.
    EXPECT_FALSE(KXBitmapEffectsStayInside(bar.effects));
    EXPECT_EQ(SaveBytes(bar, 0), bytes);
    // A copy carries its own record.
    KXControl *copy = bar.Clone(false, 0, false);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->effects, nullptr);
    // The copy is deleted below while bar lives on, so the two must not share one record.
    EXPECT_NE(copy->effects, bar.effects);
    EXPECT_EQ(copy->effects->effects[KXeffectdropshadow].distance, 77u);
    delete copy;
}

TEST_F(EffectsTest, DefaultsAndPartialSets)
{
    KXBitmapEffect shadow, glow, overlay;
    KXBitmapEffectSetDefaults(shadow, KXeffectdropshadow);
    KXBitmapEffectSetDefaults(glow, KXeffectinnerglow);
    KXBitmapEffectSetDefaults(overlay, KXeffectcoloroverlay);
    // The top byte is the opacity, 0xBF or 191, over black.
    EXPECT_EQ(shadow.color, 0xBF000000u);
    EXPECT_EQ(KXBitmapEffectFilter(shadow), 3u);
    EXPECT_EQ(KXBitmapEffectSize(shadow), 5u);
    EXPECT_EQ(KXBitmapEffectAngle(shadow), 60u);
    EXPECT_EQ(shadow.distance, 5u);
    EXPECT_EQ(shadow.knockout, 1u);
    EXPECT_EQ(KXBitmapEffectRange(glow), 255u);
    EXPECT_EQ(KXBitmapEffectSource(glow), 0u);
    EXPECT_EQ(overlay.packed, 0u);
    // An inner glow alone stays inside; extra bytes the size counts are
    // skipped and not written back.
    auto effects = AllEffects();
    std::vector<std::pair<uint32_t, kxtest::Effect>> one = {effects[3]};
    // The 3 asks for that many extra bytes inside the block, counted by its size.
    Buffer input = ScrollbarWithEffects(kxtest::EffectsBlock(one, 3));
    input.push_back(0);
    KXScrollbar bar;
    size_t consumed = 0;
    ASSERT_EQ(LoadRecord(bar, input, "5.5", &consumed), 0);
    EXPECT_EQ(consumed, input.size() - 1);
    ASSERT_NE(bar.effects, nullptr);
    EXPECT_EQ(bar.effects->mask, 1u << KXeffectinnerglow);
    EXPECT_TRUE(KXBitmapEffectsStayInside(bar.effects));
    // The expected record is built without the extra bytes, so a save must also work out the block
    // size afresh.
    EXPECT_EQ(SaveBytes(bar, 0), ScrollbarWithEffects(kxtest::EffectsBlock(one)));
}

TEST_F(EffectsTest, DamagedBlocksFail)
{
    // A size short of its items, and a block cut at every byte.
    std::vector<uint8_t> block = kxtest::EffectsBlock(AllEffects());
    // Changes only the block's own size; the tag around it still spans the whole block, so the
    // load has to notice the mismatch itself.
    block[1] = 20;
    Buffer input = ScrollbarWithEffects(block);
    input.push_back(0);
    KXScrollbar shortSize;
    EXPECT_NE(LoadRecord(shortSize, input, "5.5"), 0);
    Buffer bytes = ScrollbarWithEffects(kxtest::EffectsBlock(AllEffects()));
    bytes.push_back(0);
    // The longest cut drops only the trailing zero added above, which leaves a complete record
    // with nothing after it. That must fail as well.
    for (size_t n = 1; n < bytes.size(); n++) {
        Buffer cut(bytes.begin(), bytes.begin() + long(n));
        // A new control for each cut, so nothing left from a failed load reaches the next one.
        KXScrollbar bar;
        EXPECT_NE(LoadRecord(bar, cut, "5.5"), 0) << n;
    }
}

// ---- the properties, key by key and as arrays

class EffectPropertyTest : public kxtest::RecordFixture {
protected:
    void TearDown() override
    {
        // Some tests end with effects null, so this also runs with nothing to free. The base
        // fixture is torn down last, after all that this class added.
        KXBitmapEffectsClear(&effects);
        for (KXName *name : names)
            KXNameRelease(name);
        kxtest::RecordFixture::TearDown();
    }
    KXName *Key(const char *text)
    {
        KXName *name = nullptr;
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(KXNameCreate(text, &name));
        // The fixture keeps the name until TearDown, so callers must not release it.
        names.push_back(name);
        return name;
    }
    // Sets one key (or the whole property with an empty key); the status
    // and whether it changed anything.
    bool Set(uint32_t property, const char *key, const char *text, bool *changed = nullptr)
    {
        // Earlier errors are dropped first, so LastError reports on this call alone.
        KXexecutionerrors->Clear();
        KXWorkValue value;
        EXPECT_TRUE(value.CopyCString(text));
        bool dummy;
        // The whole property is addressed by a null pointer. The record may be created, or freed
        // and set to null, through the address of effects.
        return KXBitmapEffectsSetProp(&effects, property, value, key != nullptr ? Key(key) : nullptr,
                                      changed != nullptr ? changed : &dummy);
    }
    std::string Get(uint32_t property, const char *key)
    {
        KXWorkValue value;
        // The read must succeed even for an effect that is not set; its text is then empty.
        EXPECT_TRUE(KXBitmapEffectsGetProp(effects, property, value, Key(key)));
        KXStringRef text = value.GetText();
        return std::string(text.data, text.length);
    }
    uint16_t LastError()
    {
        KXStringRef text = KXexecutionerrors->GetText();
        // atoi takes the digits at the start of the text and stops at the first other character.
        // With no error listed the result is 0.
        return uint16_t(std::atoi(std::string(text.data, text.length).c_str()));
    }
    // Null while no effect is set; the first successful Set creates the record.
    KXBitmapEffects *effects = nullptr;
    std::vector<KXName *> names;
};

// Property numbers follow the effects' own order, so the index is the distance from the first
// property.
const uint32_t kDrop = KXeffectfirstproperty + KXeffectdropshadow;
const uint32_t kInnerShadow = KXeffectfirstproperty + KXeffectinnershadow;
const uint32_t kOuterGlow = KXeffectfirstproperty + KXeffectouterglow;
const uint32_t kInnerGlow = KXeffectfirstproperty + KXeffectinnerglow;
const uint32_t kOverlay = KXeffectfirstproperty + KXeffectcoloroverlay;

TEST_F(EffectPropertyTest, KeysStoreTheirValuesAndReadBack)
{
    // Numbers past the top are cut to it (300 to 255, 40000 to 32767), angles wrap (725 - 2 * 360
    // = 5), and names match in any case but read back in lower case. The rows share one record and
    // their order counts: the angle 5 and size 12 set here are checked again after the loop.
    struct Case {
        uint32_t property;
        const char *key, *set, *read;
    } cases[] = {
        {kDrop, "opacity", "300", "255"},
        {kDrop, "opacity", "17", "17"},
        {kDrop, "angle", "725", "5"},
        {kDrop, "distance", "40000", "32767"},
        {kDrop, "size", "12", "12"},
        {kDrop, "spread", "256", "255"},
        {kDrop, "blendmode", "Multiply", "multiply"},
        {kDrop, "blendmode", "colordodge", "colordodge"},
        {kDrop, "filter", "gaussian", "gaussian"},
        {kDrop, "filter", "BOX2PASS", "box2pass"},
        {kDrop, "knockout", "false", "false"},
        {kDrop, "color", "10,20,30", "10,20,30"},
        {kInnerShadow, "angle", "359", "359"},
        {kOuterGlow, "range", "1000", "255"},
        {kInnerGlow, "source", "center", "center"},
        {kInnerGlow, "range", "7", "7"},
        {kOverlay, "color", "255,0,128", "255,0,128"},
        {kOverlay, "opacity", "0", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.set);
        ASSERT_TRUE(Set(c.property, c.key, c.set));
        EXPECT_EQ(Get(c.property, c.key), c.read);
    }
    // The colour keeps the opacity; the opacity keeps the colour.
    ASSERT_TRUE(Set(kDrop, "opacity", "99"));
    ASSERT_TRUE(Set(kDrop, "color", "1,2,3"));
    // 99 is 0x63 in the top byte, and 1,2,3 fill the three bytes below it.
    EXPECT_EQ(effects->effects[KXeffectdropshadow].color, 0x63010203u);
    // Memory layout of the packed word: angle 5 in bits 23-31, size 12 in 7-14.
    EXPECT_EQ(KXBitmapEffectAngle(effects->effects[KXeffectdropshadow]), 5u);
    // Read with a plain shift and mask, so the layout is checked apart from the accessors.
    EXPECT_EQ((effects->effects[KXeffectdropshadow].packed >> 7) & 0xFF, 12u);
}

TEST_F(EffectPropertyTest, BadKeysAndValuesAddTheirErrorsAndChangeNothing)
{
    ASSERT_TRUE(Set(kDrop, "size", "9"));
    // A copy by value, taken while only the drop shadow is set.
    KXBitmapEffects before = *effects;
    // 686 is for an unknown key and 687 for a known key that the effect does not take; the rest
    // are for values that cannot be read. Being too large is no error, as "300" is cut to 255, but
    // "-1" and "1.5" are refused with 688.
    struct Case {
        uint32_t property;
        const char *key, *value;
        uint16_t error;
    } cases[] = {
        {kDrop, "width", "1", 686},        {kInnerShadow, "knockout", "true", 687},
        {kOverlay, "size", "3", 687},      {kOuterGlow, "angle", "3", 687},
        {kDrop, "source", "edge", 687},    {kDrop, "size", "-1", 688},
        {kDrop, "opacity", "1.5", 688},    {kDrop, "distance", "far", 688},
        {kDrop, "color", "nocolour", 689}, {kDrop, "blendmode", "screen", 690},
        {kDrop, "filter", "box4pass", 691}, {kInnerGlow, "source", "middle", 693},
        {kDrop, "knockout", "yes", 694},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_FALSE(Set(c.property, c.key, c.value));
        EXPECT_EQ(LastError(), c.error);
        ASSERT_NE(effects, nullptr);
        // Several rows name effects that are not set, so this also shows that a refused value does
        // not create one.
        EXPECT_EQ(effects->mask, before.mask);
        EXPECT_EQ(std::memcmp(effects->effects, before.effects, sizeof before.effects), 0);
    }
    // Reading a bad key fails the same way.
    KXWorkValue value;
    // Inner shadow is not set here, yet the read fails: the key is checked even for an absent
    // effect. A good key would succeed and read empty.
    EXPECT_FALSE(KXBitmapEffectsGetProp(effects, kInnerShadow, value, Key("knockout")));
}

TEST_F(EffectPropertyTest, WholeArraysCreateWithDefaultsAndEmptyRemoves)
{
    // An array holding only "size" (and a key the glow does not take).
    KXWorkValue value;
    KXVariableValue *array = new KXVariableValue;
    ASSERT_TRUE(array->MakeArray(0));
    KXWorkValue element;
    EXPECT_TRUE(element.CopyCString("11"));
    ASSERT_TRUE(array->StoreElement(element, KXStringRef("size", 4)));
    EXPECT_TRUE(element.CopyCString("40"));
    // Given alone, this key is error 687 for an outer glow. Inside an array it is passed over, and
    // the set still succeeds.
    ASSERT_TRUE(array->StoreElement(element, KXStringRef("angle", 5)));
    value.SetArray(array, true);
    bool changed = false;
    ASSERT_TRUE(KXBitmapEffectsSetProp(&effects, kOuterGlow, value, nullptr, &changed));
    EXPECT_TRUE(changed);
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(effects->mask, 1u << KXeffectouterglow);
    KXBitmapEffect expected;
    KXBitmapEffectSetDefaults(expected, KXeffectouterglow);
    // Clears the size in bits 7 to 14 and puts 11 there; the other fields keep their defaults.
    expected.packed = (expected.packed & ~(0xFFu << 7)) | 11u << 7;
    // Comparing the whole struct shows that the angle of 40 left no trace.
    EXPECT_EQ(std::memcmp(&effects->effects[KXeffectouterglow], &expected, sizeof expected), 0);

    // The whole property reads back as an array of the glow's keys.
    KXWorkValue read;
    ASSERT_TRUE(KXBitmapEffectsGetProp(effects, kOuterGlow, read, nullptr));
    ASSERT_TRUE(read.IsArray());
    // The 191 is the default opacity 0xBF. Only the size differs from the defaults.
    std::vector<std::pair<const char *, const char *>> keys = {
        {"color", "0,0,0"}, {"opacity", "191"}, {"blendmode", "normal"}, {"filter", "box3pass"},
        {"size", "11"},     {"spread", "0"},    {"range", "255"}};
    for (const auto &k : keys) {
        KXWorkValue got;
        ASSERT_TRUE(read.array->FetchElementIfPresent(got, KXStringRef(k.first, uint32_t(std::strlen(k.first))), true))
            << k.first;
        KXStringRef text = got.GetText();
        EXPECT_EQ(std::string(text.data, text.length), k.second) << k.first;
    }
    KXWorkValue absent;
    // The array lists just the keys that the effect takes, so the angle is missing, not empty.
    EXPECT_FALSE(read.array->FetchElementIfPresent(absent, KXStringRef("angle", 5), true));
    // Setting the same array again changes nothing.
    ASSERT_TRUE(KXBitmapEffectsSetProp(&effects, kOuterGlow, value, nullptr, &changed));
    // The flag reports a real difference in the stored values, not merely that the call succeeded.
    EXPECT_FALSE(changed);

    // An absent effect reads empty; removing an absent one changes nothing.
    EXPECT_EQ(Get(kInnerGlow, "size"), "");
    // Null key and empty text together remove the whole effect.
    ASSERT_TRUE(Set(kInnerGlow, nullptr, "", &changed));
    EXPECT_FALSE(changed);
    // Emptying the last effect frees the record.
    ASSERT_TRUE(Set(kOuterGlow, nullptr, "", &changed));
    EXPECT_TRUE(changed);
    // The pointer must be null and not just freed, as TearDown passes it on again.
    EXPECT_EQ(effects, nullptr);
}

TEST_F(EffectPropertyTest, ShadowOffsetsAndTheRectanglesEffectsReach)
{
    // The offset is distance times cosine and sine of the angle, rounded to nearest: 60 degrees
    // and 5 give 2.5 and 4.33, so 3 and 4; 45 and 100 give 70.7 twice, so 71.
    struct Case {
        const char *angle, *distance;
        int32_t dx, dy;
    } offsets[] = {{"60", "5", 3, 4}, {"0", "10", 10, 0}, {"90", "10", 0, 10}, {"180", "10", -10, 0},
                   {"270", "7", 0, -7}, {"45", "100", 71, 71}};
    for (const Case &c : offsets) {
        SCOPED_TRACE(c.angle);
        ASSERT_TRUE(Set(kDrop, "angle", c.angle));
        ASSERT_TRUE(Set(kDrop, "distance", c.distance));
        // 99 is no expected result, so an output left unwritten is noticed.
        int32_t dx = 99, dy = 99;
        KXBitmapEffectShadowOffset(effects->effects[KXeffectdropshadow], &dx, &dy);
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
    }
    const KXRectangle rect = {10, 10, 100, 50};
    // Drop shadow at (10, 0) grown by 3: x from 17 to 123, y from 7 to 63.
    ASSERT_TRUE(Set(kDrop, "angle", "0"));
    ASSERT_TRUE(Set(kDrop, "distance", "10"));
    ASSERT_TRUE(Set(kDrop, "size", "3"));
    // The result joins the control and its shadow: x from 10 to 123 is 113 wide, y from 7 to 63 is
    // 56 high.
    KXRectangle r = KXBitmapEffectsComputeRect(effects, rect);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 7);
    EXPECT_EQ(r.width, 113);
    EXPECT_EQ(r.height, 56);
    // Inner effects stay inside; an outer glow of 20 reaches further.
    ASSERT_TRUE(Set(kInnerGlow, "size", "50"));
    ASSERT_TRUE(Set(kInnerShadow, "size", "50"));
    r = KXBitmapEffectsComputeRect(effects, rect);
    EXPECT_EQ(r.width, 113);
    ASSERT_TRUE(Set(kOuterGlow, "size", "20"));
    // The glow reaches 20 on each side: x from -10 to 130 and y from -10 to 80. The shadow, ending
    // at 123, lies within that.
    r = KXBitmapEffectsComputeRect(effects, rect);
    EXPECT_EQ(r.x, -10);
    EXPECT_EQ(r.y, -10);
    EXPECT_EQ(r.width, 140);
    EXPECT_EQ(r.height, 90);
    // Without effects the rectangle comes back at its own width.
    EXPECT_EQ(KXBitmapEffectsComputeRect(nullptr, rect).width, 100);

    // The layer of a clip: the clip's part of the control grown by what
    // the effects pull in, within the control.
    KXBitmapEffectsClear(&effects);
    ASSERT_TRUE(Set(kInnerGlow, "size", "4"));
    const KXRectangle clip = {30, 20, 10, 10};
    // The clip spans 30 to 40 across and 20 to 30 down; 4 more on each side gives 26 to 44 and 16
    // to 34.
    r = KXBitmapEffectsComputeLayerRect(effects, rect, clip);
    EXPECT_EQ(r.x, 26);
    EXPECT_EQ(r.y, 16);
    EXPECT_EQ(r.width, 18);
    EXPECT_EQ(r.height, 18);
    // Near the edge the result stays within the control.
    const KXRectangle corner = {5, 5, 10, 10};
    // The clip grown by 4 spans 1 to 19 both ways; cut at the control's edge, 10 to 19 remains.
    r = KXBitmapEffectsComputeLayerRect(effects, rect, corner);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 10);
    EXPECT_EQ(r.width, 9);
    EXPECT_EQ(r.height, 9);
    // A drop shadow pulls in the part of the control it falls from.
    KXBitmapEffectsClear(&effects);
    ASSERT_TRUE(Set(kDrop, "angle", "0"));
    ASSERT_TRUE(Set(kDrop, "distance", "10"));
    ASSERT_TRUE(Set(kDrop, "size", "0"));
    // With the shadow 10 to the right, pixels at 30 to 40 are cast from 20 to 30, so the layer
    // spans 20 to 40. Size 0 and angle 0 leave the height alone.
    r = KXBitmapEffectsComputeLayerRect(effects, rect, clip);
    EXPECT_EQ(r.x, 20);
    EXPECT_EQ(r.width, 20);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.height, 10);
}

}  // namespace

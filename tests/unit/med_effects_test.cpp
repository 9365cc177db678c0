// The bitmap effects block in a control's extended record: every effect
// with its stored fields, the stored order, extra bytes skipped, copies and
// cut blocks.
#include "controls/ctl_scrollbar.h"
#include "media/med_effects.h"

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

class EffectsTest : public kxtest::RecordFixture {};

// Every effect with values other than its defaults.
std::vector<std::pair<uint32_t, kxtest::Effect>> AllEffects()
{
    kxtest::Effect drop{0x80102030u, 1u << 28 | 2u << 25 | 9u << 17 | 4u << 9 | 300u, 77, true, 0};
    kxtest::Effect inner{0xFF000000u, 6u << 28 | 0u << 25 | 255u << 17 | 0u << 9 | 45u, 32767, true, 0};
    kxtest::Effect outer{0x40FFFFFFu, 0u << 28 | 3u << 25 | 12u << 17 | 8u << 9 | 200u << 1 | 1u, 0, false, 0};
    kxtest::Effect glow{0x11223344u, 1u << 28 | 1u << 25 | 1u << 17 | 2u << 9 | 3u << 1, 0, false, 0};
    kxtest::Effect overlay{0x7F00FF00u, 0, 0, false, 6};
    return {{0, drop}, {1, inner}, {2, outer}, {3, glow}, {4, overlay}};
}

// A scrollbar record whose extended record holds the effects block.
Buffer ScrollbarWithEffects(const std::vector<uint8_t> &block)
{
    kxtest::Scrollbar s;
    s.r.id = 9;
    s.r.flags = 0x800;
    kxtest::Bytes ext;
    ext.Tag(0, 0).Tag(4, uint32_t(block.size())).Raw(block);
    kxtest::PutClassExtension(s.r, ext.data);
    return kxtest::ScrollbarRecord(s, 5500);
}

TEST_F(EffectsTest, EveryEffectLoadsAndSavesToTheSameBytes)
{
    std::vector<uint8_t> block = kxtest::EffectsBlock(AllEffects());
    EXPECT_EQ(block.size(), 45u);
    Buffer bytes = ScrollbarWithEffects(block);
    Buffer input = bytes;
    input.push_back(0);
    KXScrollbar bar;
    size_t consumed = 0;
    ASSERT_EQ(LoadRecord(bar, input, "5.5", &consumed), 0);
    EXPECT_EQ(consumed, bytes.size());
    ASSERT_NE(bar.effects, nullptr);
    EXPECT_EQ(bar.effects->mask, 0x1Fu);
    const KXBitmapEffect &drop = bar.effects->effects[KXeffectdropshadow];
    EXPECT_EQ(drop.color, 0x80102030u);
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
    EXPECT_FALSE(KXBitmapEffectsStayInside(bar.effects));
    EXPECT_EQ(SaveBytes(bar, 0), bytes);
    // A copy carries its own record.
    KXControl *copy = bar.Clone(false, 0, false);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->effects, nullptr);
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
    Buffer input = ScrollbarWithEffects(kxtest::EffectsBlock(one, 3));
    input.push_back(0);
    KXScrollbar bar;
    size_t consumed = 0;
    ASSERT_EQ(LoadRecord(bar, input, "5.5", &consumed), 0);
    EXPECT_EQ(consumed, input.size() - 1);
    ASSERT_NE(bar.effects, nullptr);
    EXPECT_EQ(bar.effects->mask, 1u << KXeffectinnerglow);
    EXPECT_TRUE(KXBitmapEffectsStayInside(bar.effects));
    EXPECT_EQ(SaveBytes(bar, 0), ScrollbarWithEffects(kxtest::EffectsBlock(one)));
}

TEST_F(EffectsTest, DamagedBlocksFail)
{
    // A size short of its items, and a block cut at every byte.
    std::vector<uint8_t> block = kxtest::EffectsBlock(AllEffects());
    block[1] = 20;
    Buffer input = ScrollbarWithEffects(block);
    input.push_back(0);
    KXScrollbar shortSize;
    EXPECT_NE(LoadRecord(shortSize, input, "5.5"), 0);
    Buffer bytes = ScrollbarWithEffects(kxtest::EffectsBlock(AllEffects()));
    bytes.push_back(0);
    for (size_t n = 1; n < bytes.size(); n++) {
        Buffer cut(bytes.begin(), bytes.begin() + long(n));
        KXScrollbar bar;
        EXPECT_NE(LoadRecord(bar, cut, "5.5"), 0) << n;
    }
}

}  // namespace

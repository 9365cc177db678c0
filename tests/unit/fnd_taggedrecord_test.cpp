/*
 * Checks that a set of tagged records and its flattened block agree in both directions. Block()
 * builds the expected bytes independently, taking its checksum from zlib, so Flatten and Unflatten
 * are measured against the format and not merely against each other. Flat() and Get() turn results
 * into plain vectors and strings for comparison. The later tests feed in damaged blocks and check
 * both the refusal and which records the set holds afterwards.
 */
#include "foundation/fnd_taggedrecord.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

KXStringRef Ref(const std::string &s)
{
    return KXStringRef(s.data(), uint32_t(s.size()));
}

// Flatten hands over an array that the caller frees with delete[]. The bytes are copied into a
// vector first, so tests can compare blocks without tracking ownership.
std::vector<uint8_t> Flat(const KXTaggedRecordSet &set)
{
    uint8_t *block = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(set.Flatten(&block, &size));
    std::vector<uint8_t> v(block, block + size);
    delete[] block;
    return v;
}

void Put32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(uint8_t(x >> s));
}

// A block written from the format: records given as (tag, data), checksum
// by zlib's Adler-32, total length as stated unless overridden.
std::vector<uint8_t> Block(const std::vector<std::pair<uint32_t, std::string>> &records)
{
    std::vector<uint8_t> body;
    for (const auto &r : records) {
        Put32(body, r.first);
        Put32(body, uint32_t(r.second.size()));
        body.insert(body.end(), r.second.begin(), r.second.end());
        // The stated length stays unpadded while the data is filled with zeros to a multiple of
        // four. For "abc" the body has 8 + 3 = 11 bytes, so one zero follows and the length field
        // still says 3.
        while (body.size() % 4 != 0)
            body.push_back(0);
    }
    std::vector<uint8_t> v = {'Q', 'D', 'C', 'T'};
    Put32(v, uint32_t(12 + body.size()));
    // The checksum covers the padded body but not the 12 header bytes. Its start value is 1, which
    // is why an empty set ends in 0, 0, 0, 1.
    Put32(v, uint32_t(adler32(1, body.data(), uInt(body.size()))));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

// A marker for a missing tag keeps it apart from a record that is present with empty data, which
// gives "".
std::string Get(const KXTaggedRecordSet &set, uint32_t tag)
{
    KXStringRef r;
    if (!set.Get(tag, &r))
        return "<absent>";
    return std::string(r.data, r.length);
}

TEST(TaggedRecordSet, EmptySetFlattensToTheBareHeader)
{
    KXTaggedRecordSet set;
    EXPECT_EQ(Flat(set), (std::vector<uint8_t>{0x51, 0x44, 0x43, 0x54, 0, 0, 0, 12, 0, 0, 0, 1}));
    KXTaggedRecordSet back;
    std::vector<uint8_t> v = Flat(set);
    EXPECT_TRUE(back.Unflatten(v.data(), uint32_t(v.size())));
    EXPECT_EQ(Get(back, 0), "<absent>");
}

TEST(TaggedRecordSet, OneRecordRoundTrips)
{
    KXTaggedRecordSet set;
    ASSERT_TRUE(set.Set(1, Ref("abc")));
    std::vector<uint8_t> v = Flat(set);
    // 12 header bytes, 8 for tag and length, 3 of data and 1 of padding.
    ASSERT_EQ(v.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + 12, v.end()),
              (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c', 0}));
    EXPECT_EQ(v, Block({{1, "abc"}}));
    KXTaggedRecordSet back;
    ASSERT_TRUE(back.Unflatten(v.data(), uint32_t(v.size())));
    EXPECT_EQ(Get(back, 1), "abc");
}

TEST(TaggedRecordSet, NewestFirstAndReplacing)
{
    KXTaggedRecordSet set;
    ASSERT_TRUE(set.Set(KXTaggedRecordSet::kPrinterNameTag, Ref("Office")));
    ASSERT_TRUE(set.Set(KXTaggedRecordSet::kPrinterConfigTag, Ref(std::string("\x01\x00\x02", 3))));
    ASSERT_TRUE(set.Set(7, Ref("one")));
    ASSERT_TRUE(set.Set(7, Ref("second")));
    EXPECT_EQ(Get(set, 7), "second");
    EXPECT_EQ(Flat(set), Block({{7, "second"},
                                {KXTaggedRecordSet::kPrinterConfigTag, std::string("\x01\x00\x02", 3)},
                                {KXTaggedRecordSet::kPrinterNameTag, "Office"}}));
    // Unflattening sets each record in block order, so the list reverses.
    std::vector<uint8_t> v = Flat(set);
    KXTaggedRecordSet back;
    ASSERT_TRUE(back.Unflatten(v.data(), uint32_t(v.size())));
    EXPECT_EQ(Flat(back), Block({{KXTaggedRecordSet::kPrinterNameTag, "Office"},
                                 {KXTaggedRecordSet::kPrinterConfigTag, std::string("\x01\x00\x02", 3)},
                                 {7, "second"}}));
    // A later record of the same tag replaces an earlier one.
    std::vector<uint8_t> dup = Block({{5, "old"}, {5, "newer"}});
    KXTaggedRecordSet d;
    ASSERT_TRUE(d.Unflatten(dup.data(), uint32_t(dup.size())));
    EXPECT_EQ(Get(d, 5), "newer");
    EXPECT_EQ(Flat(d), Block({{5, "newer"}}));
}

TEST(TaggedRecordSet, EveryChangedByteAfterTheHeaderIsRefused)
{
    std::vector<uint8_t> v = Block({{1, "abc"}, {2, ""}, {3, "hello"}});
    // The loop starts at 12, behind magic, length and checksum. Flipping the lowest bit shifts
    // Adler-32's byte sum by one, so the stored checksum can't match, even when the changed byte
    // is padding or part of a tag.
    for (size_t i = 12; i < v.size(); i++) {
        std::vector<uint8_t> w = v;
        w[i] ^= 0x01;
        KXTaggedRecordSet set;
        EXPECT_FALSE(set.Unflatten(w.data(), uint32_t(w.size()))) << "byte " << i;
    }
}

TEST(TaggedRecordSet, MalformedBlocks)
{
    // Each block has a correct checksum; its structure is what is wrong.
    std::vector<uint8_t> good = Block({{1, "abc"}, {2, "de"}});
    struct {
        const char *what;
        std::vector<uint8_t> block;
        // The size is passed apart from the vector so that a call can state fewer bytes than the
        // block's own length field: 32 against 36 in the last case.
        uint32_t size;
        bool valid;
        const char *first;
    } cases[] = {
        {"good", good, uint32_t(good.size()), true, "abc"},
        {"short", good, 11, false, "<absent>"},
        {"size differs from stated", good, uint32_t(good.size() - 4), false, "<absent>"},
    };
    for (auto &c : cases) {
        KXTaggedRecordSet set;
        EXPECT_EQ(set.Unflatten(c.block.data(), c.size), c.valid) << c.what;
        EXPECT_EQ(Get(set, 1), c.first) << c.what;
    }
    // Bad magic.
    std::vector<uint8_t> magic = good;
    magic[0] = 'X';
    KXTaggedRecordSet m;
    EXPECT_FALSE(m.Unflatten(magic.data(), uint32_t(magic.size())));

    // A record whose length claims more than the block holds, after one
    // good record: the first record stays, the block is invalid.
    auto withBody = [](std::vector<uint8_t> body) {
        std::vector<uint8_t> v = {'Q', 'D', 'C', 'T'};
        Put32(v, uint32_t(12 + body.size()));
        Put32(v, uint32_t(adler32(1, body.data(), uInt(body.size()))));
        v.insert(v.end(), body.begin(), body.end());
        return v;
    };
    // Four data bytes follow, so 5 is one too many. The two large claims would wrap to 0 if
    // rounded up to a multiple of four in 32 bits, and a bounds check made after that rounding
    // would let them through.
    for (uint32_t claim : {5u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
        std::vector<uint8_t> body = {0, 0, 0, 1, 0, 0, 0, 1, 'x', 0, 0, 0, 0, 0, 0, 9};
        Put32(body, claim);
        body.insert(body.end(), {'a', 'b', 'c', 'd'});
        std::vector<uint8_t> v = withBody(body);
        KXTaggedRecordSet set;
        EXPECT_FALSE(set.Unflatten(v.data(), uint32_t(v.size()))) << claim;
        EXPECT_EQ(Get(set, 1), "x");
        EXPECT_EQ(Get(set, 9), "<absent>");
    }
    // A trailing piece too short for a record header.
    std::vector<uint8_t> tail = withBody({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2});
    KXTaggedRecordSet t;
    EXPECT_FALSE(t.Unflatten(tail.data(), uint32_t(tail.size())));
    EXPECT_EQ(Get(t, 1), "");
}

TEST(TaggedRecordSet, ChecksumIsAdler32ForSmallInputs)
{
    std::mt19937 rng(1110);
    for (int round = 0; round < 200; round++) {
        // Lengths stay under 5000. Adler-32's sums fit in 32 bits for up to 5552 bytes without an
        // intermediate reduction, and the rounds filled with 0xFF drive those sums as high as they
        // go.
        std::vector<uint8_t> bytes(rng() % 5000);
        for (uint8_t &b : bytes)
            b = uint8_t(round % 3 == 0 ? 0xFF : rng());
        EXPECT_EQ(KXTaggedRecordSet::Checksum(bytes.data(), uint32_t(bytes.size())),
                  uint32_t(adler32(1, bytes.data(), uInt(bytes.size()))))
            << bytes.size();
    }
    EXPECT_EQ(KXTaggedRecordSet::Checksum(nullptr, 0), 1u);
}

}  // namespace

// A stack file written by the test-side builder for the tests that name
// objects: a main stack "Main" with a substack "Sub" (alternate id 7), three
// cards, a background group shared by two cards, a card group holding a
// button, and buttons on single cards.
//
//   card "one"   (id 10): background "bg" (id 2, button "bgbtn" id 20),
//                         buttons "alpha" (id 30) and "beta" (id 31)
//   card "two"   (id 11, marked): background "bg"
//   card "three" (id 12): group "holder" (id 3, button "inner" id 21),
//                         button "gamma" (id 32)
//   substack "Sub" (id 1001 counter, alternate id 7): card "solo" (id 50)
#ifndef KX_TESTS_SUPPORT_OBJECT_STACK_H
#define KX_TESTS_SUPPORT_OBJECT_STACK_H

#include "tests/support/stackfile_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kxtest {

inline Record ObjectRecord(uint32_t id, const std::string &name, uint32_t flags, int16_t left = 0, int16_t top = 0)
{
    Record r;
    r.id = id;
    r.name = name;
    r.flags = flags;
    r.left = left;
    r.top = top;
    r.width = 60;
    r.height = 20;
    return r;
}

inline std::vector<uint8_t> ObjectButton(uint32_t id, const std::string &name, int16_t left, int16_t top)
{
    Button b;
    b.r = ObjectRecord(id, name, 0x800 | 0x2000, left, top);
    return ButtonRecord(b, 5500);
}

inline std::vector<uint8_t> ObjectStackFile()
{
    const uint32_t format = 5500;
    const uint32_t group = 0x800 | 0x2000;
    Group background;
    background.r = ObjectRecord(2, "bg", group);
    background.children = {ObjectButton(20, "bgbtn", 5, 5)};
    Group holder;
    holder.r = ObjectRecord(3, "holder", group | 0x1000000, 100, 100);
    holder.children = {ObjectButton(21, "inner", 110, 110)};
    std::vector<std::vector<uint8_t>> objects = {
        CardRecord(ObjectRecord(10, "one", 0x800), {2, 30, 31}, format),
        CardRecord(ObjectRecord(11, "two", 0x800 | 0x8000), {2}, format),
        CardRecord(ObjectRecord(12, "three", 0x800), {3, 32}, format),
        GroupRecord(background, format),
        GroupRecord(holder, format),
        ObjectButton(30, "alpha", 10, 40),
        ObjectButton(31, "beta", 10, 70),
        ObjectButton(32, "gamma", 10, 40),
    };
    Record main = ObjectRecord(1001, "Main", 0x1200840);
    main.width = 320;
    main.height = 240;
    Record sub = ObjectRecord(1002, "Sub", 0x1200840);
    sub.width = 200;
    sub.height = 100;
    sub.patternFeatures = 0x0800;
    sub.altId = 7;
    std::vector<uint8_t> substack = StackRecord(sub, StackBody(), format);
    std::vector<uint8_t> solo = CardRecord(ObjectRecord(50, "solo", 0x800), {}, format);
    substack.insert(substack.end(), solo.begin(), solo.end());
    return StackFile(format, StackRecord(main, StackBody(), format), objects, {substack});
}

}  // namespace kxtest

#endif

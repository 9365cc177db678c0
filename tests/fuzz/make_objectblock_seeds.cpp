// Writes the seeds of tests/fuzz/corpus/objectblock with the test-side
// stack-file builder (written from the format, not with the engine):
// blocks of a button, a card with its controls, a group, a field with text
// for this card, a stack, two records, and a legacy record with both
// sections. Build and run from the source root:
//   g++ -std=c++17 -I. tests/fuzz/make_objectblock_seeds.cpp tests/support/stackfile_builder.cpp -o /tmp/seeds
//   (cd tests/fuzz/corpus/objectblock && /tmp/seeds)
#include "tests/support/stackfile_builder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Block = std::vector<uint8_t>;

kxtest::Record Object(uint32_t id, const std::string &name, uint32_t flags)
{
    kxtest::Record r;
    r.id = id;
    r.name = name;
    r.flags = flags;
    r.width = 60;
    r.height = 20;
    return r;
}

Block Button(uint32_t id, const std::string &name, uint32_t format)
{
    kxtest::Button b;
    b.r = Object(id, name, 0x800 | 0x2000);
    return kxtest::ButtonRecord(b, format);
}

Block Section(const std::vector<Block> &records)
{
    kxtest::Bytes b;
    b.U8(0).Raw(kxtest::FontTable({{"Helvetica", 12, 0}}));
    for (const Block &r : records)
        b.Raw(r);
    b.U8(0);
    return b.data;
}

Block Record(const std::string &magic, const std::vector<Block> &sections)
{
    Block rest;
    for (const Block &s : sections)
        rest.insert(rest.end(), s.begin(), s.end());
    kxtest::Bytes b;
    b.Raw(magic).U32(uint32_t(rest.size())).Raw(rest);
    return b.data;
}

bool Write(const std::string &name, const Block &bytes)
{
    FILE *file = std::fopen(name.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    return std::fclose(file) == 0;
}

}  // namespace

int main()
{
    kxtest::Group group;
    group.r = Object(3, "g", 0x800 | 0x2000);
    group.children = {Button(4, "inner", 5500)};
    kxtest::Field field;
    field.r = Object(5, "f", 0x800 | 0x2000);
    kxtest::CardText text;
    text.cardWord = 0x80000000u;
    text.unsplit = "this card";
    field.contents = {text};
    Block card = kxtest::CardRecord(Object(10, "c", 0x800), {11, 12}, 5500);
    Block stack = kxtest::StackRecord(Object(20, "S", 0x1200840), kxtest::StackBody(), 5500);
    Block two = Record("SABR5500", {Section({Button(1, "a", 5500)})});
    Block second = Record("SABR5500", {Section({kxtest::GroupRecord(group, 5500)})});
    two.insert(two.end(), second.begin(), second.end());
    bool ok = Write("button", Record("SABR5500", {Section({Button(1, "a", 5500)})})) &&
              Write("card", Record("SABR5500", {Section({card, Button(11, "x", 5500), Button(12, "y", 5500)})})) &&
              Write("group", Record("SABR5500", {Section({kxtest::GroupRecord(group, 5500)})})) &&
              Write("field", Record("SABR5500", {Section({kxtest::FieldRecord(field, 5500)})})) &&
              Write("stack", Record("SABR5500", {Section({stack})})) && Write("two", two) &&
              Write("legacy", Record("SABR2700", {Section({Button(1, "old", 2700)}), Section({Button(1, "new", 5500)})}));
    return ok ? 0 : 1;
}

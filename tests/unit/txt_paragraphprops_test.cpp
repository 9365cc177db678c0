// Paragraph attributes set, copied and removed one at a time through their
// properties, over generated sets of values (as a script sets a range of
// lines: the first line takes the value, the others copy it): a paragraph
// that copies every attribute of another holds the same record and reports
// the same values; removing one attribute empties its report, leaves the
// others as they were, and leaves the record holding nothing for it.
#include "text/model/txt_paragraph.h"

#include "foundation/fnd_names.h"
#include "script/scr_workvalue.h"
#include "tests/support/record_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each paragraph property with values a generated set picks from; an
// empty value removes the attribute. Numbers out of range are saturated.
const struct {
    uint32_t property;
    const char *name;
    std::vector<const char *> values;
} kProperties[] = {
    {KXparproptextalign, "textAlign", {"left", "center", "right", ""}},
    {KXparpropliststyle, "listStyle", {"disc", "decimal", "upper roman", "skip", ""}},
    {KXparproplistdepth, "listDepth", {"1", "3", "16", ""}},
    {KXparproplistindent, "listIndent", {"-20", "0", "40000", ""}},
    {KXparpropfirstindent, "firstIndent", {"12", "-5", ""}},
    {KXparpropleftindent, "leftIndent", {"7", "-40000", ""}},
    {KXparproprightindent, "rightIndent", {"3", "-9", ""}},
    {KXparpropspaceabove, "spaceAbove", {"4", "-1", ""}},
    {KXparpropspacebelow, "spaceBelow", {"9", "2", ""}},
    {KXparpropborderwidth, "borderWidth", {"2", "300", ""}},
    {KXparproppadding, "padding", {"5", "1", ""}},
    {KXparproplistindex, "listIndex", {"1", "7", "70000", ""}},
    {KXparproptabstops, "tabStops", {"10,20", "8", ""}},
    {KXparproptabwidths, "tabWidths", {"15,5", ""}},
    {KXparpropbackcolor, "backgroundColor", {"0,128,255", "10,20,30", ""}},
    {KXparpropbordercolor, "borderColor", {"1,2,3", "255,0,0", ""}},
    {KXparprophgrid, "hGrid", {"true", "false", ""}},
    {KXparpropvgrid, "vGrid", {"true", "false", ""}},
    {KXparpropdontwrap, "dontWrap", {"true", "false", ""}},
    {KXparprophidden, "hidden", {"true", "false", ""}},
    {KXparpropmetadata, "metadata", {"chapter", "note", ""}},
};

// Properties that are two faces of one attribute: the list's style and
// depth, the tab stops read as stops and as widths.
bool OneAttribute(uint32_t a, uint32_t b)
{
    auto list = [](uint32_t p) { return p == KXparpropliststyle || p == KXparproplistdepth; };
    auto tabs = [](uint32_t p) { return p == KXparproptabstops || p == KXparproptabwidths; };
    return a == b || (list(a) && list(b)) || (tabs(a) && tabs(b));
}

class ParagraphPropsTest : public kxtest::RecordFixture {
protected:
    void TearDown() override
    {
        for (KXParagraph *paragraph : made)
            delete paragraph;
        kxtest::RecordFixture::TearDown();
    }
    KXParagraph *Make()
    {
        made.push_back(new KXParagraph);
        return made.back();
    }
    // A paragraph with a generated set: a random share of the properties,
    // in a random order, each given one of its values.
    KXParagraph *Generate(std::mt19937 &random)
    {
        KXParagraph *paragraph = Make();
        std::vector<size_t> order;
        for (size_t i = 0; i < std::size(kProperties); i++)
            order.push_back(i);
        std::shuffle(order.begin(), order.end(), random);
        for (size_t i : order) {
            if (random() % 3 == 0)
                continue;
            const auto &p = kProperties[i];
            Set(paragraph, p.property, p.values[random() % p.values.size()]);
        }
        return paragraph;
    }
    static void Set(KXParagraph *paragraph, uint32_t property, const char *text)
    {
        KXWorkValue value;
        ASSERT_TRUE(value.CopyText(text, uint32_t(strlen(text))));
        EXPECT_TRUE(paragraph->SetAttribute(property, value)) << property << " " << text;
    }
    // Every attribute of the source copied into the paragraph, in the
    // table's order or its reverse.
    static void CopyAll(KXParagraph *paragraph, const KXParagraph *source, bool reversed)
    {
        size_t n = std::size(kProperties);
        for (size_t i = 0; i < n; i++)
            EXPECT_TRUE(paragraph->CopyAttribute(kProperties[reversed ? n - 1 - i : i].property, source));
    }
    // What the paragraph reports of each property (its own values, not
    // those in force).
    static std::string Reports(KXParagraph *paragraph)
    {
        std::string out;
        for (const auto &p : kProperties) {
            KXWorkValue value;
            paragraph->GetAttribute(p.property, value, false, paragraph);
            KXStringRef text = value.GetText();
            out += std::string(p.name) + "=" + std::string(text.data, text.length) + ";";
        }
        return out;
    }
    // The paragraph's record, every member of it ("none" for no record).
    static std::string Record(const KXParagraph *paragraph)
    {
        const KXParagraphAttributes *a = paragraph->GetAttributes();
        if (a == nullptr)
            return "none";
        std::ostringstream out;
        out << std::hex << "flags " << a->flags << " switches " << int(a->switches) << std::dec << " border "
            << int(a->borderWidth) << " padding " << int(a->padding) << " indent " << a->indent << " left "
            << a->leftIndent << " right " << a->rightIndent << " above " << a->spaceAbove << " below "
            << a->spaceBelow << " index " << a->listIndex << std::hex << " back " << a->backgroundColor
            << " bordercolor " << a->borderColor << std::dec << " tabs";
        for (uint16_t i = 0; i < a->tabCount; i++)
            out << " " << a->tabs[i];
        out << " metadata " << (a->metadata != nullptr ? KXNameGetCString(a->metadata) : "-");
        return out.str();
    }
    // The record a paragraph that never had anything but what this one
    // sets would hold: what this one sets copied into a blank paragraph.
    std::string Fresh(const KXParagraph *paragraph)
    {
        KXParagraph *blank = Make();
        CopyAll(blank, paragraph, false);
        return Record(blank);
    }
    // The record of a blank paragraph given every attribute of the source
    // but the property's.
    std::string Without(const KXParagraph *source, uint32_t property)
    {
        KXParagraph *blank = Make();
        for (const auto &p : kProperties) {
            if (!OneAttribute(p.property, property)) {
                EXPECT_TRUE(blank->CopyAttribute(p.property, source));
            }
        }
        return Record(blank);
    }

    std::vector<KXParagraph *> made;
};

// A paragraph that copies each attribute of another, over the earlier
// values of a generated set of its own, holds the same record and reports
// the same, whichever order the attributes are copied in.
TEST_F(ParagraphPropsTest, CopyingEveryAttributeGivesTheSameRecord)
{
    std::mt19937 random(76);
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        KXParagraph *source = Generate(random);
        KXParagraph *target = Generate(random);
        CopyAll(target, source, round % 2 == 1);
        ASSERT_EQ(Record(target), Record(source));
        ASSERT_EQ(Reports(target), Reports(source));
        // Nothing set is nothing held: the source's record is as fresh.
        ASSERT_EQ(Record(source), Fresh(source));
    }
}

// Removing an attribute empties its report as on a paragraph without one
// and leaves the record as a fresh one given the other attributes: the
// others as they were, nothing of the removed one held.
TEST_F(ParagraphPropsTest, RemovingAnAttributeLeavesTheOthers)
{
    std::mt19937 random(7676);
    const std::string blank = Reports(Make());
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE(round);
        KXParagraph *source = Generate(random);
        for (const auto &p : kProperties) {
            SCOPED_TRACE(p.name);
            KXParagraph *copy = Make();
            CopyAll(copy, source, false);
            Set(copy, p.property, "");
            KXWorkValue removed, none;
            copy->GetAttribute(p.property, removed, false, copy);
            Make()->GetAttribute(p.property, none, false, nullptr);
            KXStringRef a = removed.GetText(), b = none.GetText();
            ASSERT_EQ(std::string(a.data, a.length), std::string(b.data, b.length));
            ASSERT_EQ(Record(copy), Without(source, p.property));
        }
        // With every attribute removed the record is gone.
        for (const auto &p : kProperties)
            Set(source, p.property, "");
        ASSERT_EQ(Record(source), "none");
        ASSERT_EQ(Reports(source), blank);
    }
}

}  // namespace

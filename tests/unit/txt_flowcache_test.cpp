// The lines a field keeps from one layout to the next: a paragraph laid
// out again unchanged is answered from what was kept, and whatever its
// flow reads that changes (its text, its runs' styles, the field's width
// or text size, a reload of the fonts) gives the lines a fresh flow makes.
#include "foundation/fnd_memory.h"
#include "objects/obj_card.h"
#include "platform/windows/win_fonts.h"
#include "objects/obj_stack.h"
#include "tests/support/field_world.h"
#include "text/layout/txt_fieldlines.h"
#include "text/layout/txt_flowcache.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_cardcontent.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const char *const kText = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";

// A loader that gives every name the wider monospaced face, so that the
// fonts measure otherwise once reloaded through it.
bool MonospacedLoader(const char *, uint16_t size, uint16_t style, bool printer, KXGfxPlatformFont *out)
{
    return KXGdiFontLoad("DejaVu Sans Mono", size, style, printer, out);
}

class FlowCache : public ::testing::Test, protected kxtest::FieldWorld {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Build(KXRectangle{10, 100, 150, 200}, 14));
        ASSERT_NO_FATAL_FAILURE(Open());
        KXParagraph *ring = nullptr;
        for (const char *line : {kText, "", "nu xi omicron pi rho sigma tau upsilon phi chi psi omega"}) {
            KXParagraph *p = new KXParagraph;
            p->SetParent(field);
            SetText(p, line);
            p->AppendTo(&ring);
        }
        field->contentList->SetParagraphs(ring);
        field->paragraphs = field->topParagraph = ring;
        field->cursorParagraph = nullptr;
    }
    void TearDown() override
    {
        KXfontloader = KXGdiFontLoad;
        Stop();
    }

    static void SetText(KXParagraph *p, const std::string &text)
    {
        void *block = nullptr;
        if (!text.empty()) {
            ASSERT_TRUE(KXMemoryAllocateCopy(text.data(), text.size(), &block));
        }
        ASSERT_TRUE(p->SetText(static_cast<uint8_t *>(block), uint16_t(text.size()), false));
    }

    // Each line of the field as start, end, width, ascent and descent.
    struct Line {
        uint16_t start, end;
        float width;
        uint16_t ascent, descent;
        bool operator==(const Line &o) const
        {
            return start == o.start && end == o.end && width == o.width && ascent == o.ascent &&
                   descent == o.descent;
        }
    };
    static std::vector<Line> Flatten(const std::vector<std::vector<KXLayoutLine>> &paragraphs)
    {
        std::vector<Line> out;
        for (const auto &lines : paragraphs)
            for (const KXLayoutLine &l : lines)
                out.push_back(Line{l.GetStart(), l.GetEnd(), l.GetExactWidth(), l.GetAscent(), l.GetDescent()});
        return out;
    }
    // The field's lines as its layout gives them (through the cache).
    std::vector<Line> Laid()
    {
        KXFieldLines lines(field);
        EXPECT_TRUE(lines.Build());
        std::vector<std::vector<KXLayoutLine>> all;
        for (KXParagraphLines &p : lines.GetParagraphs())
            all.push_back(p.lines);
        return Flatten(all);
    }
    // The lines a fresh flow of every paragraph makes, nothing kept.
    std::vector<Line> Fresh()
    {
        KXLayoutMeasure measure(field);
        int32_t wrap = KXFieldLines::GetWrapWidth(field);
        std::vector<std::vector<KXLayoutLine>> all;
        KXParagraph *p = field->paragraphs;
        do {
            int32_t first = 1, other = 1;
            p->GetFlowWidths(wrap, &first, &other);
            std::vector<KXLayoutLine> lines;
            KXParagraphFlowLines(measure, p, float(first), float(other), p->GetDontWrap(), lines);
            all.push_back(lines);
            p = static_cast<KXParagraph *>(p->Next());
        } while (p != field->paragraphs);
        return Flatten(all);
    }
    uint32_t Hits() const { return field->flowCache != nullptr ? field->flowCache->GetHitCount() : 0; }
};

TEST_F(FlowCache, UnchangedParagraphsComeFromTheCacheAndChangesAreFlowedAfresh)
{
    KXParagraph *first = field->paragraphs;
    const struct Change {
        const char *what;
        std::function<void()> make;
        bool kept;  // whether the first paragraph is answered from the cache after it
    } changes[] = {
        {"nothing", [] {}, true},
        {"other words", [&] { SetText(first, "omega psi chi phi upsilon tau sigma rho pi omicron xi nu"); }, false},
        {"a longer text", [&] { SetText(first, std::string(kText) + " " + kText); }, false},
        {"one letter", [&] { SetText(first, std::string(kText).replace(3, 1, "W")); }, false},
        {"a bold run", [&] { ASSERT_TRUE(first->GetRuns()->SetTextStyle(1)); }, false},
        {"the style cleared", [&] { ASSERT_TRUE(first->GetRuns()->SetTextStyle(0)); }, false},
        {"a narrower field", [&] { field->rect.width = 90; }, false},
        {"a larger text size", [&] { ASSERT_TRUE(field->SetTextAttrsAll("DejaVu Sans", 20, 0x55)); }, false},
        {"the fonts reloaded through another loader",
         [] {
             KXfontloader = MonospacedLoader;
             KXFontReloadAll();
         },
         false},
        {"a tab", [&] { SetText(first, "alpha\tbeta gamma delta epsilon zeta eta theta"); }, false},
        {"the tab again", [] {}, false},
        {"nothing again", [&] { SetText(first, kText); }, false},
        {"and again", [] {}, true},
    };
    Laid();
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        uint32_t before = Hits();
        std::vector<Line> laid = Laid();
        std::vector<Line> fresh = Fresh();
        EXPECT_TRUE(laid == fresh);
        // Some paragraph was answered from the cache exactly when the first
        // one was, or when only the others stayed as they were.
        if (change.kept) {
            EXPECT_GE(Hits(), before + 3);
        } else {
            EXPECT_LT(Hits(), before + 3);
        }
    }
}

// A field that closes gives back the fonts its kept lines held.
TEST_F(FlowCache, ClosingTheFieldGivesItsFontsBack)
{
    card->Close();
    uint32_t closed = KXFontCacheCount();
    card->Open();
    Laid();
    ASSERT_NE(field->flowCache, nullptr);
    EXPECT_GT(field->flowCache->GetEntryCount(), 0u);
    card->Close();
    EXPECT_EQ(field->flowCache, nullptr);
    EXPECT_EQ(KXFontCacheCount(), closed);
    card->Open();
}

}  // namespace

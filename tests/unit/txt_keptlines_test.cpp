// The lines a field keeps from one draw to the next: the same view of an
// unchanged field is answered with them, and another view, or a change of
// what its lines are laid out from, gives the lines a fresh layout makes.
#include "foundation/fnd_memory.h"
#include "objects/obj_card.h"
#include "tests/support/field_world.h"
#include "text/layout/txt_fieldlines.h"
#include "text/layout/txt_keptlines.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_cardcontent.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class KeptLines : public ::testing::Test, protected kxtest::FieldWorld {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Build(KXRectangle{10, 100, 150, 200}, 14));
        ASSERT_NO_FATAL_FAILURE(Open());
        KXParagraph *ring = nullptr;
        for (const char *line : {"alpha beta gamma delta epsilon zeta eta theta iota kappa", "",
                                 "nu xi omicron pi rho sigma tau upsilon phi chi psi omega"}) {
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
        kept.reset();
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

    // The laid-out paragraphs as text: each one's place, size and lines.
    static std::string Describe(KXFieldLines &lines)
    {
        std::string out = std::to_string(lines.GetTextWidth()) + "x" + std::to_string(lines.GetTextHeight()) + " " +
                          std::to_string(lines.GetFixedAscent()) + ":";
        for (KXParagraphLines &p : lines.GetParagraphs()) {
            out += " [" + std::to_string(p.top) + "," + std::to_string(p.height) + "," + std::to_string(p.width);
            for (size_t i = 0; i < p.lines.size(); i++)
                out += " " + std::to_string(p.lines[i].GetStart()) + "-" + std::to_string(p.lines[i].GetEnd()) + "@" +
                       std::to_string(p.lineX[i]) + "/" + std::to_string(p.lines[i].GetExactWidth());
            out += "]";
        }
        return out;
    }
    // What a layout made now gives for the view.
    std::string Fresh(int32_t top, int32_t bottom)
    {
        KXFieldLines lines(field);
        EXPECT_TRUE(lines.BuildView(top, bottom));
        return Describe(lines);
    }

    // Let go before the fonts are.
    std::unique_ptr<KXKeptFieldLines> kept = std::make_unique<KXKeptFieldLines>();
};

TEST_F(KeptLines, AnUnchangedViewIsAnsweredWithTheKeptLinesAndAnyChangeLaysOutAfresh)
{
    KXParagraph *first = field->paragraphs;
    const struct Change {
        const char *what;
        std::function<void()> make;
        int32_t top, bottom;  // the view asked for after it
        bool kept;            // whether the kept lines answer
    } changes[] = {
        {"nothing", [] {}, 0, 400, true},
        {"another view", [] {}, 0, 40, false},
        {"that view again", [] {}, 0, 40, true},
        {"other words of the same length", [&] { SetText(first, "alpha beta gamma delta epsilon zeta eta theta iota kappW"); }, 0, 40, false},
        {"a bold run", [&] { ASSERT_TRUE(first->GetRuns()->SetTextStyle(1)); }, 0, 40, false},
        {"a narrower field", [&] { field->rect.width = 90; }, 0, 40, false},
        {"a text size of the field", [&] { ASSERT_TRUE(field->SetTextAttrsAll("DejaVu Sans", 20, 0x55)); }, 0, 40, false},
        {"the fonts reloaded", [] { KXFontReloadAll(); }, 0, 40, false},
        {"scrolled", [&] { field->vScroll = 10; }, 0, 40, false},
        {"tab stops", [&] {
             static const uint16_t stops[] = {30, 60};
             ASSERT_TRUE(field->SetTabStops(stops, 2));
         }, 0, 40, false},
        {"and unchanged again", [] {}, 0, 40, true},
    };
    ASSERT_NE(kept->View(field, 0, 400), nullptr);
    EXPECT_EQ(kept->GetHitCount(), 0u);
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        uint32_t before = kept->GetHitCount();
        KXFieldLines *lines = kept->View(field, change.top, change.bottom);
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(Describe(*lines), Fresh(change.top, change.bottom));
        EXPECT_EQ(kept->GetHitCount(), before + (change.kept ? 1u : 0u));
    }
}

// The totals a draw gives the field are those of the view drawn, kept or
// not, whatever another layout gave it in between.
TEST_F(KeptLines, KeptLinesGiveTheFieldTheirTotals)
{
    KXFieldLines *lines = kept->View(field, 0, 400);
    ASSERT_NE(lines, nullptr);
    int32_t height = field->textHeightTotal;
    field->textHeightTotal = -1;
    field->textWidth = 0;
    ASSERT_EQ(kept->View(field, 0, 400), lines);
    EXPECT_EQ(kept->GetHitCount(), 1u);
    EXPECT_EQ(field->textHeightTotal, height);
    EXPECT_EQ(field->textWidth, uint16_t(lines->GetTextWidth()));
}

// A field that closes lets its kept lines go, and with them their fonts.
TEST_F(KeptLines, ClosingTheFieldGivesTheFontsOfItsKeptLinesBack)
{
    card->Close();
    uint32_t closed = KXFontCacheCount();
    card->Open();
    field->keptLines = new KXKeptFieldLines;
    ASSERT_NE(field->keptLines->View(field, 0, 400), nullptr);
    card->Close();
    EXPECT_EQ(field->keptLines, nullptr);
    EXPECT_EQ(KXFontCacheCount(), closed);
    card->Open();
}

// A closed field has no lines to keep.
TEST_F(KeptLines, AClosedFieldHasNone)
{
    card->Close();
    EXPECT_EQ(kept->View(field, 0, 400), nullptr);
    card->Open();
    EXPECT_NE(kept->View(field, 0, 400), nullptr);
    EXPECT_EQ(kept->GetHitCount(), 0u);
}

}  // namespace

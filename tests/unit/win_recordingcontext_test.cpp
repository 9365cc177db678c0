#include "platform/windows/win_recordingcontext.h"

#include "foundation/fnd_taggedrecord.h"
#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/draw/drw_pattern.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_document.h"
#include "objects/obj_object.h"
#include "platform/windows/win_cupsprinter.h"
#include "platform/windows/win_pagedevice.h"
#include "tests/support/pdf_streams.h"
#include "tests/support/scratch_folder.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <random>
#include <vector>

namespace {

const KXColor kRed = {0xFFFF0000u, 0xFFFF, 0, 0};
const KXColor kBlue = {0xFF0000FFu, 0, 0, 0xFFFF};

// A recording context whose renderer draws every mark but groups (which go
// through raster groups) by replaying it into a pixel context, and which
// keeps what it was asked to do.
class TestRecording : public KXRecordingContext {
public:
    explicit TestRecording(const KXRectangle &bounds) : KXRecordingContext(bounds) {}
    ~TestRecording() override
    {
        if (raster != nullptr)
            KXGfxContextRelease(raster);
    }
    bool CheckMark(KXRecordedMark *mark) override { return mark->kind != kKXMarkGroup; }
    void RenderMark(KXRecordedMark *mark) override
    {
        rendered.push_back(mark->kind);
        if (target != nullptr)
            ReplayMark(target, mark, nullptr, KXRectangleMake(0, 0, 1000, 1000));
    }
    bool BeginRasterGroup(const KXRectangle &bounds, KXGfxContext **out) override
    {
        raster_bounds.push_back(bounds);
        if (!KXGfxContextCreate(bounds.width, bounds.height, true, &raster))
            return false;
        KXGfxContextTranslate(raster, -float(bounds.x), -float(bounds.y));
        *out = raster;
        return true;
    }
    void EndRasterGroup() override
    {
        KXGfxImage *image = nullptr;
        ASSERT_TRUE(KXGfxContextCopyImage(raster, &image));
        KXGfxRaster pixels;
        ASSERT_TRUE(KXGfxImageGetRaster(image, &pixels));
        const uint8_t *row = static_cast<const uint8_t *>(pixels.pixels);
        raster_first_pixel = *reinterpret_cast<const uint32_t *>(row);
        KXGfxImageRelease(image);
        KXGfxContextRelease(raster);
        raster = nullptr;
    }

    // The top-level marks, in order.
    std::vector<KXRecordedMark *> Marks() const
    {
        std::vector<KXRecordedMark *> marks;
        for (KXRecordedMark *m = GetRoot()->first; m != nullptr; m = m->next)
            marks.push_back(m);
        return marks;
    }

    KXDrawContext *target = nullptr;
    std::vector<uint32_t> rendered;
    std::vector<KXRectangle> raster_bounds;
    KXGfxContext *raster = nullptr;
    uint32_t raster_first_pixel = 0;
};

// Pixels of a drawing made directly and of the same drawing recorded and
// replayed.
struct PixelPair {
    std::vector<uint32_t> direct, replayed;
};

PixelPair DrawBothWays(int width, int height, const std::function<void(KXDrawContext *)> &draw)
{
    PixelPair pair;
    pair.direct.assign(size_t(width) * height, 0xFFFFFFFFu);
    pair.replayed = pair.direct;
    {
        KXGfxDrawContext direct(width, height, width * 4, pair.direct.data(), true);
        direct.SetFunction(3);
        draw(&direct);
    }
    TestRecording recording(KXRectangleMake(0, 0, width, height));
    draw(&recording);
    KXGfxDrawContext replayed(width, height, width * 4, pair.replayed.data(), true);
    replayed.SetFunction(3);
    recording.target = &replayed;
    recording.RenderMarks(recording.GetRoot());
    return pair;
}

TEST(RecordingContextTest, FillsOfOneColourShareARecordAndAChangeMakesANewOne)
{
    TestRecording r(KXRectangleMake(0, 0, 100, 100));
    r.SetForeground(kRed);
    r.FillRect(KXRectangleMake(0, 0, 10, 10), false);
    r.SetForeground(kRed);
    r.FillRect(KXRectangleMake(20, 0, 10, 10), false);
    r.SetForeground(kBlue);
    r.FillRect(KXRectangleMake(40, 0, 10, 10), false);
    std::vector<KXRecordedMark *> marks = r.Marks();
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0]->fill, marks[1]->fill);
    EXPECT_NE(marks[1]->fill, marks[2]->fill);
    EXPECT_EQ(marks[0]->stroke, nullptr);
    EXPECT_EQ(marks[2]->fill->color.blue, 0xFFFF);
    EXPECT_EQ(marks[0]->fill->color.red, 0xFFFF);
}

TEST(RecordingContextTest, AColourChangeAfterAPatternFillStartsFromASolidRecord)
{
    uint32_t texels[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u};
    KXGfxRaster raster = {kKXGfxRasterOpaque, 2, 2, 8, texels};
    KXPattern *pattern = nullptr;
    ASSERT_TRUE(KXPatternCreateWithRaster(raster, 1.0f, 0, &pattern));
    TestRecording r(KXRectangleMake(0, 0, 100, 100));
    r.SetFillStyle(kKXFillTiled, pattern, 3, 4);
    r.FillRect(KXRectangleMake(0, 0, 10, 10), false);
    r.SetForeground(kBlue);
    r.FillRect(KXRectangleMake(20, 0, 10, 10), false);
    KXPatternRelease(pattern);  // the record keeps its own reference
    std::vector<KXRecordedMark *> marks = r.Marks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0]->fill->style, kKXFillTiled);
    EXPECT_EQ(marks[0]->fill->pattern, pattern);
    EXPECT_EQ(marks[0]->fill->origin_x, 3);
    EXPECT_EQ(marks[1]->fill->style, kKXFillSolid);
    EXPECT_EQ(marks[1]->fill->pattern, nullptr);
    // A tiled style without a pattern is stored as solid.
    r.SetFillStyle(kKXFillTiled, nullptr, 5, 5);
    uint16_t style;
    KXPattern *kept;
    int16_t x, y;
    r.GetFillStyle(&style, &kept, &x, &y);
    EXPECT_EQ(style, kKXFillSolid);
    EXPECT_EQ(x, 0);
}

TEST(RecordingContextTest, OnlyLayersThatNeedOneMakeAGroup)
{
    TestRecording r(KXRectangleMake(0, 0, 100, 100));
    r.SetFunction(29);
    r.BeginLayer(false);
    r.FillRect(KXRectangleMake(0, 0, 10, 10), false);
    r.EndLayer();
    ASSERT_EQ(r.Marks().size(), 1u);
    EXPECT_EQ(r.Marks()[0]->kind, uint32_t(kKXMarkRectangle));

    r.SetOpacity(128);
    r.BeginLayer(false);
    r.SetOpacity(255);
    r.FillRect(KXRectangleMake(20, 0, 10, 10), false);
    r.DrawLine(0, 0, 5, 5);
    r.EndLayer();
    r.FillRect(KXRectangleMake(40, 0, 10, 10), false);
    std::vector<KXRecordedMark *> marks = r.Marks();
    ASSERT_EQ(marks.size(), 3u);
    ASSERT_EQ(marks[1]->kind, uint32_t(kKXMarkGroup));
    KXRecordedGroup *group = static_cast<KXRecordedGroup *>(marks[1]);
    EXPECT_EQ(group->opacity, 128);
    ASSERT_NE(group->first, nullptr);
    EXPECT_EQ(group->first->kind, uint32_t(kKXMarkRectangle));
    EXPECT_EQ(group->last->kind, uint32_t(kKXMarkLine));
    // The root level stays open whatever the balance.
    r.EndLayer();
    r.EndLayer();
    r.FillRect(KXRectangleMake(60, 0, 10, 10), false);
    EXPECT_EQ(r.Marks().size(), 4u);
}

TEST(RecordingContextTest, EmptyTextRecordsNothingAndTheClipIsKeptPerMark)
{
    TestRecording r(KXRectangleMake(0, 0, 100, 100));
    r.DrawText(0, 10, "abc", 0, nullptr, false, false);
    EXPECT_TRUE(r.Marks().empty());
    r.Save();
    r.ClipToRect(KXRectangleMake(10, 10, 20, 20));
    r.FillRect(KXRectangleMake(0, 0, 50, 50), false);
    r.Restore();
    r.FillRect(KXRectangleMake(0, 0, 50, 50), false);
    std::vector<KXRecordedMark *> marks = r.Marks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0]->clip.x, 10);
    EXPECT_EQ(marks[0]->clip.width, 20);
    EXPECT_EQ(marks[1]->clip.width, 100);
}

TEST(RecordingContextTest, AMarkWhoseClipMissesTheReplayClipIsSkipped)
{
    std::vector<uint32_t> pixels(20 * 20, 0xFFFFFFFFu);
    KXGfxDrawContext target(20, 20, 80, pixels.data(), true);
    target.SetFunction(3);
    TestRecording r(KXRectangleMake(0, 0, 20, 20));
    r.ClipToRect(KXRectangleMake(0, 0, 5, 5));
    r.SetForeground(kRed);
    r.FillRect(KXRectangleMake(0, 0, 20, 20), false);
    KXRecordedMark *mark = r.Marks()[0];
    EXPECT_FALSE(KXRecordingContext::ReplayMark(&target, mark, nullptr, KXRectangleMake(10, 10, 10, 10)));
    for (uint32_t p : pixels)
        ASSERT_EQ(p, 0xFFFFFFFFu);
    EXPECT_TRUE(KXRecordingContext::ReplayMark(&target, mark, mark, KXRectangleMake(0, 0, 20, 20)));
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[6], 0xFFFFFFFFu);  // the mark's own clip still holds
}

TEST(RecordingContextTest, ReplayDrawsWhatTheDirectDrawingDraws)
{
    KXPoint triangle[3] = {{30, 5}, {55, 40}, {5, 40}};
    PixelPair pair = DrawBothWays(60, 60, [&](KXDrawContext *dc) {
        dc->SetForeground(kRed);
        dc->FillRect(KXRectangleMake(2, 2, 20, 12), false);
        dc->SetForeground(kBlue);
        dc->SetLineAttributes(3, 0, 2, 0);
        dc->DrawLine(0, 50, 59, 55);
        dc->SetLineAttributes(1, 0, 1, 2);
        dc->DrawRoundRect(KXRectangleMake(30, 2, 25, 20), 8, true);
        dc->FillPolygon(triangle, 3);
        dc->SetForeground(kRed);
        dc->FillArc(KXRectangleMake(10, 30, 30, 25), 0, 270, false);
        uint8_t dashes[2] = {4, 2};
        dc->SetDashes(1, dashes, 2);
        dc->SetLineAttributes(1, 1, 1, 2);
        dc->DrawRect(KXRectangleMake(40, 40, 18, 18), false);
    });
    ASSERT_EQ(pair.direct.size(), pair.replayed.size());
    size_t differing = 0, drawn = 0;
    for (size_t i = 0; i < pair.direct.size(); i++) {
        differing += pair.direct[i] != pair.replayed[i];
        drawn += pair.direct[i] != 0xFFFFFFFFu;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(drawn, 1000u);
}

TEST(RecordingContextTest, AGroupTheRendererCannotDrawIsRasterisedWithWhatLiesBeneath)
{
    TestRecording r(KXRectangleMake(0, 0, 40, 40));
    r.SetForeground(kRed);
    r.FillRect(KXRectangleMake(0, 0, 40, 40), false);
    r.ClipToRect(KXRectangleMake(10, 10, 20, 20));
    r.SetOpacity(128);
    r.BeginLayer(false);
    r.SetOpacity(255);
    r.SetForeground(kBlue);
    r.FillRect(KXRectangleMake(10, 10, 20, 20), false);
    r.EndLayer();
    r.RenderMarks(r.GetRoot());
    EXPECT_EQ(r.rendered, std::vector<uint32_t>({kKXMarkRectangle}));
    ASSERT_EQ(r.raster_bounds.size(), 1u);
    EXPECT_EQ(r.raster_bounds[0].x, 10);
    EXPECT_EQ(r.raster_bounds[0].width, 20);
    // Half blue over the red beneath.
    uint32_t p = r.raster_first_pixel;
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 127, 2);
    EXPECT_NEAR(int(p & 0xFF), 128, 2);
}

// ---- the printerSettings value --------------------------------------------------------------

const KXCupsJobSettings kSettings = {595, 842, 2, 90, 3, true, 1, false};

TEST(CupsPrinterSettingsTest, TheValueHoldsTheSettingsRecordFirstThenTheName)
{
    char *bytes = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(KXCupsPrinterSettingsWrite("A", kSettings, "", &bytes, &length));
    // 12 header bytes, the 28-byte settings record, the name of one letter
    // and its NUL padded to 4.
    EXPECT_EQ(length, 12u + (8 + 28) + (8 + 4));
    EXPECT_EQ(std::memcmp(bytes, "QDCT", 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 12, "W32A", 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 12 + 36, "NMEA", 4), 0);
    std::string name, state = "left over";
    KXCupsJobSettings read = {};
    ASSERT_TRUE(KXCupsPrinterSettingsRead(reinterpret_cast<uint8_t *>(bytes), length, &name, &read, &state));
    EXPECT_EQ(name, "A");
    EXPECT_EQ(state, "");
    EXPECT_EQ(read.paper_width, 595);
    EXPECT_EQ(read.paper_height, 842);
    EXPECT_EQ(read.orientation, 2u);
    EXPECT_EQ(read.scale_percent, 90u);
    EXPECT_EQ(read.copies, 3);
    EXPECT_TRUE(read.collate);
    EXPECT_EQ(read.duplex, 1u);
    EXPECT_FALSE(read.colors);
    delete[] bytes;
    EXPECT_FALSE(KXCupsPrinterSettingsWrite("", kSettings, "", &bytes, &length));
    EXPECT_EQ(length, 0u);
}

// A value with its settings record changed at a byte, and the checksum
// made right again.
std::vector<uint8_t> ValueWithRecordByte(size_t offset, uint8_t value)
{
    KXTaggedRecordSet set;
    uint8_t record[28] = {1, 0, 0, 0, 0x53, 2, 0, 0, 0x4A, 3, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    record[offset] = value;
    KXStringRef name, data;
    name.SetCString("q");
    name.length = 2;
    data.data = reinterpret_cast<const char *>(record);
    data.length = 28;
    set.Set(KXTaggedRecordSet::kPrinterNameTag, name);
    set.Set(KXTaggedRecordSet::kPrinterConfigTag, data);
    uint8_t *flat = nullptr;
    uint32_t size = 0;
    set.Flatten(&flat, &size);
    std::vector<uint8_t> bytes(flat, flat + size);
    delete[] flat;
    return bytes;
}

TEST(CupsPrinterSettingsTest, ValuesThatAreNotSettingsAreRefused)
{
    std::string name, state;
    KXCupsJobSettings read;
    std::vector<uint8_t> sound = ValueWithRecordByte(25, 0);
    ASSERT_TRUE(KXCupsPrinterSettingsRead(sound.data(), uint32_t(sound.size()), &name, &read, &state));
    EXPECT_EQ(name, "q");
    struct Case {
        size_t offset;
        uint8_t value;
        const char *what;
    } cases[] = {
        {0, 2, "another version"},   {20, 0, "no copies"},      {25, 3, "an unknown duplex"},
        {12, 4, "an unknown orientation"}, {16, 0, "a scale of 0"}, {24, 2, "a collate byte of 2"},
        {7, 0x80, "a negative paper width"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = ValueWithRecordByte(c.offset, c.value);
        EXPECT_FALSE(KXCupsPrinterSettingsRead(bytes.data(), uint32_t(bytes.size()), &name, &read, &state)) << c.what;
    }
    std::vector<uint8_t> broken = sound;
    broken[20] ^= 1;
    EXPECT_FALSE(KXCupsPrinterSettingsRead(broken.data(), uint32_t(broken.size()), &name, &read, &state))
        << "checksum";
    EXPECT_FALSE(KXCupsPrinterSettingsRead(sound.data(), uint32_t(sound.size() - 4), &name, &read, &state)) << "cut";
}

// The print dialog's state travels as a third record, after the name, and
// comes back as it went, whatever its length.
TEST(CupsPrinterSettingsTest, TheDialogStateRoundTripsAsTheLastRecord)
{
    std::mt19937 random(61);
    for (size_t size : {size_t(1), size_t(3), size_t(4), size_t(5), size_t(1000), size_t(kKXCupsDialogStateMaximum)}) {
        std::string state(size, ' ');
        for (char &c : state)
            c = char(' ' + random() % 95);
        char *bytes = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(KXCupsPrinterSettingsWrite("queue", kSettings, state, &bytes, &length)) << size;
        // Header, the settings record, the name "queue" and its NUL padded
        // to 8, then the state's record padded to 4.
        ASSERT_EQ(length, 12u + (8 + 28) + (8 + 8) + 8 + (size + 3) / 4 * 4) << size;
        EXPECT_EQ(std::memcmp(bytes + 12 + 36 + 16, "DLGS", 4), 0) << size;
        std::string name, read_state;
        KXCupsJobSettings read = {};
        EXPECT_TRUE(KXCupsPrinterSettingsRead(reinterpret_cast<uint8_t *>(bytes), length, &name, &read, &read_state));
        EXPECT_EQ(name, "queue");
        EXPECT_EQ(read.copies, 3);
        EXPECT_EQ(read_state, state) << size;
        delete[] bytes;
    }
    char *bytes = nullptr;
    uint32_t length = 7;
    EXPECT_FALSE(KXCupsPrinterSettingsWrite("queue", kSettings, std::string(kKXCupsDialogStateMaximum + 1, 'x'),
                                            &bytes, &length));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
}

// A state record holding a NUL is no state.
TEST(CupsPrinterSettingsTest, AStateWithANulIsRefused)
{
    char *bytes = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(KXCupsPrinterSettingsWrite("q", kSettings, std::string("ab\0cd", 5), &bytes, &length));
    std::string name, state;
    KXCupsJobSettings read;
    EXPECT_FALSE(KXCupsPrinterSettingsRead(reinterpret_cast<uint8_t *>(bytes), length, &name, &read, &state));
    delete[] bytes;
}

} // namespace

namespace {

// The job options a print dialog's state gives the queue: the "cups-"
// settings of its settings group, unescaped, without those the printer's
// own settings give.
TEST(CupsDialogJobOptionsTest, TheStatesQueueOptionsAreTheJobs)
{
    using Options = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char *what;
        const char *state;
        Options expected;
    } cases[] = {
        {"none", "", {}},
        {"the queue's options in order",
         "[Print Settings]\nn-copies=3\ncups-number-up=2\ncups-InputSlot=Upper\nscale=100\n",
         {{"number-up", "2"}, {"InputSlot", "Upper"}}},
        {"escapes undone", "[Print Settings]\ncups-job-billing=a\\sb\\\\c\n", {{"job-billing", "a b\\c"}}},
        {"the printer's own settings left to it",
         "[Print Settings]\ncups-Duplex=DuplexNoTumble\ncups-copies=4\ncups-sides=two-sided-long-edge\n"
         "cups-multiple-document-handling=x\ncups-print-color-mode=monochrome\ncups-page-set=odd\n",
         {{"page-set", "odd"}}},
        {"other groups and lines ignored",
         "cups-orphan=1\n[Page Setup]\ncups-PageSize=A4\n[Print Settings]\ncups-OutputOrder=Reverse\ncups-\n"
         "cups-=x\n# cups-comment=1\n",
         {{"OutputOrder", "Reverse"}}},
    };
    for (const Case &c : cases) {
        Options got = {{"stale", "1"}};
        KXCupsDialogJobOptions(c.state, &got);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// ---- the page's bevel strips ----------------------------------------------------------

std::vector<KXPoint> Strip(uint16_t inset, uint16_t thickness, bool bottomRight)
{
    KXRectangle rect = {10, 20, 60, 40};
    KXRectangle inner = {int16_t(rect.x + inset), int16_t(rect.y + inset), uint16_t(rect.width - 2 * inset),
                         uint16_t(rect.height - 2 * inset)};
    std::vector<KXPoint> points(6);
    if (bottomRight)
        KXShadowPolygonNegative(thickness, inner, points.data());
    else
        KXShadowPolygon(thickness, inner, points.data());
    return points;
}

// The two one-point strips of a bevel side, in the order a 3D border
// draws them (outer then inner at the top left, inner then outer at the
// bottom right), make the two-point strip; strips that do not share an
// edge stay apart.
TEST(PageStripsTest, TwoStripsOfABevelSideMakeOneOutline)
{
    struct Case {
        const char *what;
        std::vector<KXPoint> first, second;
        bool joined;
        std::vector<KXPoint> outline;
    } cases[] = {
        {"top left, outer first", Strip(0, 1, false), Strip(1, 1, false), true, Strip(0, 2, false)},
        {"top left, inner first", Strip(1, 1, false), Strip(0, 1, false), true, Strip(0, 2, false)},
        {"bottom right, inner first", Strip(1, 1, true), Strip(0, 1, true), true, Strip(0, 2, true)},
        {"thick strips", Strip(0, 2, false), Strip(2, 3, false), true, Strip(0, 5, false)},
        {"a gap between", Strip(0, 1, false), Strip(2, 1, false), false, {}},
        {"one strip twice", Strip(0, 1, false), Strip(0, 1, false), false, {}},
        {"opposite sides", Strip(0, 1, false), Strip(0, 1, true), false, {}},
        {"top left and an inner bottom right", Strip(0, 1, false), Strip(1, 1, true), false, {}},
    };
    for (const Case &c : cases) {
        KXPoint joined[8];
        uint16_t count = 0;
        ASSERT_EQ(KXPageJoinStrips(c.first.data(), c.second.data(), joined, &count), c.joined) << c.what;
        if (!c.joined)
            continue;
        std::vector<KXPoint> got(joined, joined + count);
        ASSERT_EQ(got.size(), c.outline.size()) << c.what;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].x, c.outline[i].x) << c.what << ", point " << i;
            EXPECT_EQ(got[i].y, c.outline[i].y) << c.what << ", point " << i;
        }
    }
}

class PageStripsPrintTest : public kxtest::ScratchFolderTest {
protected:
    PageStripsPrintTest() : ScratchFolderTest("kx_pagestrips", true) {}
};

// On the page, two strips of one colour that share an edge are one fill;
// a strip of another colour beside them, or one under another clip, is a
// fill of its own.
TEST_F(PageStripsPrintTest, StripsOfOneColourAreFilledOnce)
{
    KXGfxDocument *document = nullptr;
    ASSERT_TRUE(KXGfxDocumentCreate(kKXGfxDocumentPDF, "strips.pdf", "strips", &document));
    KXPageDevice device(document, 200, 200, 1.0);
    const KXPrinterArea area = {0, 0, 100, 100};
    KXRecordingContext *context = nullptr;
    ASSERT_EQ(device.Begin(area, area, &context), kKXPrinterDeviceDone);
    ASSERT_NE(context, nullptr);
    context->SetForeground(kRed);
    context->FillPolygon(Strip(0, 1, false).data(), 6);
    context->FillPolygon(Strip(1, 1, false).data(), 6);
    context->SetForeground(kBlue);
    context->FillPolygon(Strip(2, 1, false).data(), 6);
    context->FillPolygon(Strip(1, 1, true).data(), 6);
    // The clip's right edge runs down the strip's right arm.
    context->SetClip(KXRectangle{0, 0, 70, 65});
    context->FillPolygon(Strip(0, 1, true).data(), 6);
    // A filled rectangle stays a rectangle on the page.
    context->FillRect(KXRectangle{20, 30, 10, 5}, false);
    ASSERT_EQ(device.End(context), kKXPrinterDeviceDone);
    ASSERT_EQ(device.EndDocument(), kKXPrinterDeviceDone);
    std::istringstream words(PdfStreams("strips.pdf"));
    int fills = 0, paths = 0, rectangles = 0, clips = 0;
    for (std::string word; words >> word;) {
        fills += word == "f" ? 1 : 0;
        paths += word == "m" ? 1 : 0;
        rectangles += word == "re" ? 1 : 0;
        clips += word == "W" ? 1 : 0;
    }
    // Red: the two strips as one; blue: its top-left strip, then its
    // bottom-right strip, and the outer one cut to its clip; then the
    // rectangle, which lies inside the clip. No clip reaches the page.
    EXPECT_EQ(fills, 5);
    EXPECT_EQ(paths, 4);
    EXPECT_EQ(rectangles, 1);
    EXPECT_EQ(clips, 0);
}

// Twice the area of a polygon (positive counter-clockwise in y-down axes
// reversed; only its size matters here).
double TwiceArea(const KXGfxPoint *points, uint32_t count)
{
    double sum = 0;
    for (uint32_t i = 0; i < count; i++) {
        const KXGfxPoint &a = points[i], &b = points[(i + 1) % count];
        sum += double(a.x) * b.y - double(b.x) * a.y;
    }
    return std::fabs(sum);
}

// A polygon cut to a rectangle keeps the part inside it: every point of
// the cut lies in the rectangle, and its area is the area of the part
// (worked out by hand); a polygon inside stays as it is, one outside
// leaves nothing, and too little room is answered.
TEST(PageCutPolygonTest, KeepsThePartInsideTheRectangle)
{
    // The top-left strips of a bevel two units wide on a 60 by 49
    // rectangle, a quarter unit right and down, as the page fills them.
    const std::vector<KXGfxPoint> strip = {{266.25f, 74.25f}, {326.25f, 74.25f}, {324.25f, 76.25f},
                                           {268.25f, 76.25f}, {268.25f, 121.25f}, {266.25f, 123.25f}};
    const std::vector<KXGfxPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case {
        const char *what;
        std::vector<KXGfxPoint> polygon;
        KXGfxRect rect;
        double area;  // twice the area of the part inside
        uint32_t room;
        bool fits;
    } cases[] = {
        // The strip (an L of area 118 along the top and 92 down the side)
        // loses the tip of each far end beyond the clip: a right triangle
        // with sides of a quarter unit.
        {"bevel strip cut at its clip", strip, {266, 74, 60, 49}, 2 * (210.0 - 2 * 0.03125), 64, true},
        {"inside", square, {-1, -1, 20, 20}, 200.0, 64, true},
        {"outside", square, {20, 20, 5, 5}, 0.0, 64, true},
        {"a corner", square, {5, 5, 20, 20}, 50.0, 64, true},
        {"a band across", square, {-5, 2, 20, 3}, 60.0, 64, true},
        {"too little room", square, {5, 5, 20, 20}, 0.0, 3, false},
    };
    for (const Case &c : cases) {
        KXGfxPoint cut[64];
        uint32_t count = 0;
        ASSERT_EQ(KXPageCutPolygon(c.polygon.data(), uint32_t(c.polygon.size()), c.rect, cut, c.room, &count), c.fits)
            << c.what;
        if (!c.fits)
            continue;
        EXPECT_NEAR(TwiceArea(cut, count), c.area, 1e-3) << c.what;
        for (uint32_t i = 0; i < count; i++) {
            EXPECT_GE(cut[i].x, c.rect.x) << c.what << ", point " << i;
            EXPECT_LE(cut[i].x, c.rect.x + c.rect.width) << c.what << ", point " << i;
            EXPECT_GE(cut[i].y, c.rect.y) << c.what << ", point " << i;
            EXPECT_LE(cut[i].y, c.rect.y + c.rect.height) << c.what << ", point " << i;
        }
    }
}

} // namespace

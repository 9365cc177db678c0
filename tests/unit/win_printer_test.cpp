/*
 * Drives the printer base class through a fake printer kind and compares the log of platform
 * calls, the getters and the text of the global result variable with exact expectations.
 * LogPrinter stands in for the platform: it records set-up, dialog and document calls, and
 * DoBeginPrint hands out a LogDevice that appends to the same log, so one list shows the order of
 * document and page calls together. PrinterTest builds the globals the printer reports through and
 * triggers the deferred set-up before each body runs. The groups cover the null printer, settings,
 * card layout, nested jobs with their failures and cancellation, and finally the printer made by
 * runtime start-up.
 */
#include "platform/windows/win_printer.h"

#include "foundation/fnd_names.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_startup.h"
#include "platform/windows/win_cupsprinter.h"
#include "platform/windows/win_display.h"
#include "script/scr_variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// The result variable's text, "<empty>" when it holds nothing.
std::string Result()
{
    // A missing variable, one without text and one holding zero-length text give the same answer,
    // so a test that expects "<empty>" cannot tell these apart.
    if (KXresult == nullptr || !KXresult->HasText())
        return "<empty>";
    // The text comes with a length, so the string is built from pointer and length and does not
    // depend on a terminating zero.
    KXStringRef text = KXresult->value.GetText();
    return text.length == 0 ? "<empty>" : std::string(text.data, text.length);
}

// Seeds the result with a known text, so that a later check can tell "left alone" from "cleared"
// or "overwritten". It returns void because ASSERT_TRUE needs that; a failed assert leaves only
// this helper, and the calling test goes on.
void ResultSet(const char *text)
{
    KXStringRef value;
    value.SetCString(text);
    ASSERT_TRUE(KXresult->AssignText(value));
}

// A device that writes down every call and answers what the test set.
class LogDevice final : public KXPrinterDevice {
public:
    // The log is borrowed from the LogPrinter that creates the device, so it must outlive the
    // device. Clearing the vector between steps is fine, since the pointer is to the vector itself
    // and not to its elements.
    explicit LogDevice(std::vector<std::string> *log) : m_log(log) {}
    ~LogDevice() = default;

    const char *GetError() override { return "device error"; }
    uint32_t Cancel() override
    {
        m_log->push_back("cancel");
        return kKXPrinterDeviceCancelled;
    }
    uint32_t Show() override
    {
        m_log->push_back("show");
        return show_result;
    }
    uint32_t Begin(const KXPrinterArea &, const KXPrinterArea &, KXRecordingContext **context) override
    {
        // Neither area is logged and no recording context is handed out, so tests using this
        // device can observe that a recording was begun but not its geometry.
        m_log->push_back("begin");
        *context = nullptr;
        return kKXPrinterDeviceDone;
    }
    uint32_t End(KXRecordingContext *) override
    {
        m_log->push_back("end");
        return kKXPrinterDeviceDone;
    }
    uint32_t Anchor(const char *name, double x, double y) override
    {
        m_log->push_back("anchor " + std::string(name) + " " + Number(x) + "," + Number(y));
        return anchor_result;
    }
    uint32_t Link(const char *target, const KXPrinterArea &a, uint32_t kind) override
    {
        // The area is written as edges, not as position and size: a rectangle made from 10,20 with
        // size 30 x 40 appears as "10,20,40,60".
        m_log->push_back("link " + std::string(target) + " " + Number(a.left) + "," + Number(a.top) + "," +
                         Number(a.right) + "," + Number(a.bottom) + " " + std::to_string(kind));
        return kKXPrinterDeviceDone;
    }
    uint32_t Bookmark(const char *title, double x, double y, uint32_t level, bool closed) override
    {
        m_log->push_back("bookmark " + std::string(title) + " " + Number(x) + "," + Number(y) + " " +
                         std::to_string(level) + (closed ? " closed" : " open"));
        return kKXPrinterDeviceDone;
    }

    // Copied from the LogPrinter when the document begins. Changing the printer's value while a
    // document is open does not reach this device, so a test has to set it before Open.
    uint32_t show_result = kKXPrinterDeviceDone;
    uint32_t anchor_result = kKXPrinterDeviceDone;

private:
    // "%g" drops trailing zeros, so 10.0 is logged as "10" and the expected entries can be written
    // as plain integers. It keeps six significant digits, which fits the 32-byte buffer for
    // doubles of either sign.
    static std::string Number(double value)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", value);
        return text;
    }
    std::vector<std::string> *m_log;
};

// A printer kind with a working device, writing down its platform calls.
class LogPrinter : public KXPrinter {
public:
    // The set-up selects a printer whose default copies are setup_copies.
    void DoInitialize() override
    {
        log.push_back("initialize");
        // Calls a public setter from inside the set-up. That must not start the set-up a second
        // time, which SetUpRunsOnceAtFirstUse checks by counting the "initialize" entries.
        SetCopies(setup_copies);
    }
    void DoFinalize() override { log.push_back("finalize"); }
    // A null name selects the default printer and succeeds; otherwise only "Laser" is known. The
    // false answer is what the tests expect to see reported as "unknown printer".
    bool DoResetSettings(const char *name) override
    {
        log.push_back(std::string("reset ") + (name == nullptr ? "<none>" : name));
        return name == nullptr || std::string(name) == "Laser";
    }
    bool DoLoadSettings(const KXStringRef &settings) override
    {
        log.push_back("load " + std::string(settings.data, settings.length));
        return std::string(settings.data, settings.length) == "good";
    }
    const char *DoFetchName() override { return "Laser"; }
    // The buffer is allocated with new[] and passes to the caller, who releases it with delete[].
    // It has no terminating zero, so the length must be used to read it.
    void DoFetchSettings(char **bytes, uint32_t *length) override
    {
        *bytes = new char[2]{'o', 'k'};
        *length = 2;
    }
    void DoResync() override
    {
        log.push_back("resync");
        // Starts at 18 and is 576 wide, unlike the 612-point default page, so a test can tell a
        // resynced rectangle from one that was never refreshed.
        SetPageRectangle(KXRectangleMake(18, 18, 576, 756));
        SetFeatures(kKXPrinterFeatureCopies | kKXPrinterFeatureColor);
        // Marks the settings as taken over. Without this the flag would stay up, and the tests
        // that expect one resync for several queries would fail.
        ClearSettingsChanged();
    }
    uint32_t DoPrinterSetup(bool sheet, KXWindowRef) override
    {
        log.push_back(sheet ? "printer dialog sheet" : "printer dialog");
        // Both dialogs answer from the same field, so a test changes the outcome of the printer
        // and the page dialog together.
        return dialog_result;
    }
    uint32_t DoPageSetup(bool sheet, KXWindowRef) override
    {
        log.push_back(sheet ? "page dialog sheet" : "page dialog");
        return dialog_result;
    }
    // On success the new device stays owned by open_device until DoEndPrint deletes it. On failure
    // the device is set to null and nothing is created, so there is no document to end afterwards.
    uint32_t DoBeginPrint(const char *title, KXPrinterDevice **device) override
    {
        log.push_back("begin document " + std::string(title));
        if (begin_result != kKXPrinterDeviceDone) {
            *device = nullptr;
            return begin_result;
        }
        open_device = new LogDevice(&log);
        open_device->show_result = show_result;
        open_device->anchor_result = anchor_result;
        *device = open_device;
        return kKXPrinterDeviceDone;
    }
    uint32_t DoEndPrint(KXPrinterDevice *device) override
    {
        log.push_back(device == nullptr ? "end document <none>" : "end document");
        if (device != nullptr) {
            // The base class must give back the very device it received from DoBeginPrint. The
            // delete goes through open_device, whose type is LogDevice, so it does not rely on the
            // base class's destructor.
            EXPECT_EQ(device, open_device);
            delete open_device;
            // A null open_device is how the tests see that the document has ended. The device is
            // freed even when end_result reports a failure.
            open_device = nullptr;
        }
        return end_result;
    }

    std::vector<std::string> log;
    // Must be set before the first use of the printer, because DoInitialize reads it then.
    int32_t setup_copies = 1;
    LogDevice *open_device = nullptr;
    uint32_t dialog_result = kKXPrinterDialogDone;
    uint32_t begin_result = kKXPrinterDeviceDone;
    uint32_t end_result = kKXPrinterDeviceDone;
    uint32_t show_result = kKXPrinterDeviceDone;
    uint32_t anchor_result = kKXPrinterDeviceDone;
};

// A display that has (or lacks) the system's print dialogs.
class DialogDisplay : public KXDisplay {
public:
    // Only the print dialog feature can be present; the answer for other features is false
    // whatever print_dialogs says.
    bool HasFeature(uint32_t feature) override { return feature == KXdisplayfeatureprintdialogs && print_dialogs; }
    bool print_dialogs = true;
};

// Gives each test a fresh printer that has already run its set-up and has an empty log. Tests that
// change KXsystemprintselector or the display may leave them changed, since SetUp sets the
// selector again and the display is a new member object each time.
class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name table and the result variables come before the printer, and TearDown releases
        // them after it, because the printer writes its outcomes into KXresult.
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXResultVariablesCreate());
        KXsystemprintselector = 1;
        KXdisplay = &display;
        printer.Initialize();
        // The tests watch the platform calls of a printer already in use.
        EXPECT_EQ(printer.GetCopies(), 1);
        printer.log.clear();
    }
    void TearDown() override
    {
        // Finalizing first lets the check below catch a document that is still open after the
        // printer has been shut down. The globals go afterwards, in the reverse of their creation
        // order.
        printer.Finalize();
        EXPECT_EQ(printer.open_device, nullptr);
        KXdisplay = nullptr;
        KXResultVariablesDestroy();
        KXNameTableFinalize();
    }
    DialogDisplay display;
    LogPrinter printer;
};

// ---- the null printer ---------------------------------------------------------------

TEST_F(PrinterTest, NullPrinterAnswersAsAPrinterThatCannotPrint)
{
    KXNullPrinter null;
    null.Initialize();
    // Even the null name, which asks for the default printer, is refused: this kind has no printer
    // to fall back on.
    EXPECT_FALSE(null.DoResetSettings(nullptr));
    EXPECT_FALSE(null.DoResetSettings("Laser"));
    EXPECT_FALSE(null.DoLoadSettings(KXStringRef("abc", 3)));
    EXPECT_STREQ(null.GetName(), "");
    // The outputs start as a non-null pointer and length 99, so the checks prove that the call
    // writes null and 0 and does not merely leave them untouched. The device pointer further down
    // is seeded for the same reason.
    char *bytes = reinterpret_cast<char *>(&null);
    uint32_t length = 99;
    null.GetSettings(&bytes, &length);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(null.DoPrinterSetup(false, KXWindowRef{0, 0}), uint32_t(kKXPrinterDialogUnavailable));
    EXPECT_EQ(null.DoPageSetup(true, KXWindowRef{0, 0}), uint32_t(kKXPrinterDialogUnavailable));
    KXPrinterDevice *device = reinterpret_cast<KXPrinterDevice *>(&null);
    EXPECT_EQ(null.DoBeginPrint("t", &device), uint32_t(kKXPrinterDeviceFailed));
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(null.DoEndPrint(nullptr), uint32_t(kKXPrinterDeviceFailed));

    // Resync does nothing, so the page stays the default one.
    null.SetPaperSize(500, 700);
    // The paper was set to 500 wide, which marks a change, yet the page keeps its default width of
    // 612 because no platform call supplies a new rectangle.
    EXPECT_EQ(null.GetPageRectangle().width, 612);
    EXPECT_EQ(null.GetFeatures(), 0u);

    ResultSet("x");
    // The refusal from DoResetSettings comes back through the result variable, as does the one
    // from DoLoadSettings for the blob below.
    null.SetName("Laser");
    EXPECT_EQ(Result(), "unknown printer");
    ResultSet("x");
    null.SetSettings(KXStringRef("blob", 4));
    EXPECT_EQ(Result(), "unknown printer");

    // The display without printing has no print dialogs.
    display.print_dialogs = false;
    // The two messages come from different stages. Without the display feature the platform dialog
    // is not considered; with it, the null printer's own "unavailable" answer becomes "unable to
    // open dialog".
    EXPECT_STREQ(null.ChoosePrinter(false), "non-system printer dialogs not supported");
    EXPECT_STREQ(null.ChoosePaper(false), "non-system page setup dialogs not supported");
    display.print_dialogs = true;
    EXPECT_STREQ(null.ChoosePrinter(false), "unable to open dialog");
    null.Finalize();
}

// A job that could not start stays open at its level and keeps its failed status until the
// matching Close. Statements in between report the failure again.
TEST_F(PrinterTest, NullPrinterFailsEveryJob)
{
    KXNullPrinter null;
    null.Initialize();
    null.Open();
    EXPECT_EQ(null.GetJobStatus(), uint32_t(kKXPrinterJobFailed));
    EXPECT_EQ(Result(), "printing failed");
    EXPECT_EQ(null.GetDevice(), nullptr);
    null.PrintAnchorStatement("a", 1, 2);
    EXPECT_EQ(Result(), "printing failed");
    null.Close();
    EXPECT_EQ(Result(), "printing failed");
    EXPECT_EQ(null.GetJobDepth(), 0u);
    // Running is also the status when no job is open, so it cannot be used to tell whether one is;
    // the depth of 0 shows that.
    EXPECT_EQ(null.GetJobStatus(), uint32_t(kKXPrinterJobRunning));

    // A print break with no job open fails alone, and the next job starts
    // afresh.
    ResultSet("x");
    null.PrintBreak();
    EXPECT_EQ(Result(), "printing failed");
    EXPECT_EQ(null.GetJobStatus(), uint32_t(kKXPrinterJobRunning));
    null.Finalize();
}

// ---- settings -----------------------------------------------------------------------

TEST_F(PrinterTest, InitializeSetsTheDefaults)
{
    // SetUp has run the deferred set-up, but no query has needed a resync yet, so the changed flag
    // is still up. Lengths are in points: 612 x 792 is a Letter page, the margins of 72 are one
    // inch and the gaps of 36 half an inch. A page number of -1 means that no job is open.
    int32_t l, t, r, b, row, column;
    printer.GetMargins(&l, &t, &r, &b);
    printer.GetGutters(&row, &column);
    EXPECT_TRUE(printer.GetSettingsChanged());
    EXPECT_EQ(printer.GetOutputKind(), uint32_t(kKXPrinterOutputDevice));
    EXPECT_EQ(printer.GetOutputFile(), nullptr);
    EXPECT_EQ(printer.GetCommand(), nullptr);
    EXPECT_EQ(printer.GetFontTable(), nullptr);
    EXPECT_EQ(printer.GetTitle(), nullptr);
    EXPECT_EQ(printer.GetPaperWidth(), 612);
    EXPECT_EQ(printer.GetPaperHeight(), 792);
    EXPECT_EQ(printer.GetOrientation(), uint32_t(kKXPrinterPortrait));
    EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({72, 72, 72, 72}));
    EXPECT_EQ(printer.GetPaperScale(), 1.0);
    EXPECT_EQ(printer.GetCopies(), 1);
    EXPECT_FALSE(printer.GetCollate());
    EXPECT_EQ(printer.GetDuplex(), uint32_t(kKXPrinterDuplexNone));
    EXPECT_TRUE(printer.GetColors());
    EXPECT_EQ(printer.GetPageRangeCount(), 0);
    EXPECT_FALSE(printer.GetCardBorders());
    EXPECT_EQ(row, 36);
    EXPECT_EQ(column, 36);
    EXPECT_EQ(printer.GetScale(), 1.0);
    EXPECT_TRUE(printer.GetRowsFirst());
    EXPECT_EQ(printer.GetJobDepth(), 0u);
    EXPECT_EQ(printer.GetPageNumber(), -1);
}

// The flag decides whether the next page or feature query must ask the platform again. Setting the
// same value must leave it down, and the last six cases change settings that do not need a resync
// at all.
TEST_F(PrinterTest, OnlyPrinterSettingsMarkAChangeAndOnlyWhenTheyDiffer)
{
    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*set)(KXPrinter &);
        bool changes;
    };
    const Case cases[] = {
        {"same paper size", [](KXPrinter &p) { p.SetPaperSize(612, 792); }, false},
        {"paper height", [](KXPrinter &p) { p.SetPaperSize(612, 1008); }, true},
        {"same orientation", [](KXPrinter &p) { p.SetOrientation(0); }, false},
        {"orientation", [](KXPrinter &p) { p.SetOrientation(2); }, true},
        {"same paper scale", [](KXPrinter &p) { p.SetPaperScale(1.0); }, false},
        {"paper scale", [](KXPrinter &p) { p.SetPaperScale(0.5); }, true},
        {"same copies", [](KXPrinter &p) { p.SetCopies(1); }, false},
        {"copies", [](KXPrinter &p) { p.SetCopies(3); }, true},
        {"same collate", [](KXPrinter &p) { p.SetCollate(false); }, false},
        {"collate", [](KXPrinter &p) { p.SetCollate(true); }, true},
        {"same duplex", [](KXPrinter &p) { p.SetDuplex(0); }, false},
        {"duplex", [](KXPrinter &p) { p.SetDuplex(2); }, true},
        {"margins", [](KXPrinter &p) { p.SetMargins(1, 2, 3, 4); }, false},
        {"colors", [](KXPrinter &p) { p.SetColors(false); }, false},
        {"gutters", [](KXPrinter &p) { p.SetGutters(1, 2); }, false},
        {"scale", [](KXPrinter &p) { p.SetScale(2.0); }, false},
        {"card borders", [](KXPrinter &p) { p.SetCardBorders(true); }, false},
        {"rows first", [](KXPrinter &p) { p.SetRowsFirst(false); }, false},
    };
    for (const Case &c : cases) {
        // Puts the defaults back, so each "same" case compares with a known value and no change
        // carries over from the case before. That raises the flag, hence the query that follows.
        printer.Initialize();
        printer.GetPageRectangle();  // resync clears the flag
        ASSERT_FALSE(printer.GetSettingsChanged());
        c.set(printer);
        EXPECT_EQ(printer.GetSettingsChanged(), c.changes) << c.what;
    }
}

// The two queries share one refresh: whichever comes first resyncs and clears the flag, and the
// other reads the stored values. After SetCopies(2) the first GetFeatures adds the second "resync"
// and the repeated call adds none.
TEST_F(PrinterTest, PageRectangleAndFeaturesResyncOnlyAfterAChange)
{
    KXRectangle page = printer.GetPageRectangle();
    EXPECT_EQ(page.x, 18);
    EXPECT_EQ(page.width, 576);
    EXPECT_EQ(printer.GetFeatures(), uint32_t(kKXPrinterFeatureCopies | kKXPrinterFeatureColor));
    EXPECT_EQ(printer.log, std::vector<std::string>({"resync"}));
    printer.SetCopies(2);
    printer.GetFeatures();
    printer.GetFeatures();
    EXPECT_EQ(printer.log, std::vector<std::string>({"resync", "resync"}));
}

// Each side is divided by the scale, rounded up and held within 0 to 65535, the range of the
// 16-bit rectangle fields. At scale 0.5, 612 x 792 becomes 1224 x 1584; orientations 2 and 3 swap
// the sides. Dividing by zero gives infinity, which has to be clamped before it becomes an
// integer, and a negative scale ends at 0.
TEST_F(PrinterTest, PaperRectangleDividesByTheScaleAndTurnsForLandscape)
{
    struct Case {
        int32_t width, height;
        double scale;
        uint32_t orientation;
        uint16_t expect_width, expect_height;
    };
    const Case cases[] = {
        {612, 792, 1.0, 0, 612, 792},
        {612, 792, 1.0, 1, 612, 792},
        {612, 792, 1.0, 2, 792, 612},
        {612, 792, 1.0, 3, 792, 612},
        {612, 792, 0.5, 0, 1224, 1584},
        {100, 100, 3.0, 0, 34, 34},      // 33.33 rounds up
        {612, 792, 0.0, 0, 65535, 65535}, // a zero scale cannot overflow the rectangle
        {612, 792, -1.0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        printer.SetPaperSize(c.width, c.height);
        printer.SetPaperScale(c.scale);
        printer.SetOrientation(c.orientation);
        KXRectangle paper = printer.GetPaperRectangle();
        EXPECT_EQ(paper.x, 0);
        EXPECT_EQ(paper.y, 0);
        EXPECT_EQ(paper.width, c.expect_width) << c.width << " / " << c.scale << " o" << c.orientation;
        EXPECT_EQ(paper.height, c.expect_height) << c.height << " / " << c.scale << " o" << c.orientation;
    }
}

// Changing the caller's buffer after the call must not reach the stored path. Setting an output
// without a file drops the earlier path, and an empty command is stored as null, not as an empty
// string.
TEST_F(PrinterTest, TextSettingsAreCopiesAndAnEmptyCommandClearsIt)
{
    char path[] = "/tmp/out.ps";
    ASSERT_TRUE(printer.SetOutput(kKXPrinterOutputFile, path));
    path[0] = 'X';
    EXPECT_STREQ(printer.GetOutputFile(), "/tmp/out.ps");
    EXPECT_EQ(printer.GetOutputKind(), uint32_t(kKXPrinterOutputFile));
    ASSERT_TRUE(printer.SetOutput(kKXPrinterOutputPreview, nullptr));
    EXPECT_EQ(printer.GetOutputFile(), nullptr);

    ASSERT_TRUE(printer.SetCommand("lpr -P x"));
    EXPECT_STREQ(printer.GetCommand(), "lpr -P x");
    ASSERT_TRUE(printer.SetCommand(""));
    EXPECT_EQ(printer.GetCommand(), nullptr);

    ASSERT_TRUE(printer.SetFontTable("Arial Helvetica"));
    EXPECT_STREQ(printer.GetFontTable(), "Arial Helvetica");
    ASSERT_TRUE(printer.SetTitle("Report"));
    EXPECT_STREQ(printer.GetTitle(), "Report");

    printer.SetScale(0.25);
    // A negative scale is ignored and the earlier 0.25 stays.
    printer.SetScale(-2.0);
    EXPECT_EQ(printer.GetScale(), 0.25);
}

// The entries are copied, so changing the caller's array from 3 to 100 leaves the stored range at
// 3. With a count of 0 or -1 the stored pointer is null, even when the caller passes an array, so
// the count must be checked before the ranges are read.
TEST_F(PrinterTest, PageRangesAreCopiedAndSpecialCountsKeepNoArray)
{
    KXPrinterPageRange ranges[] = {{1, 3}, {7, 7}};
    ASSERT_TRUE(printer.SetPageRanges(2, ranges));
    ranges[0].to = 100;
    ASSERT_EQ(printer.GetPageRangeCount(), 2);
    EXPECT_EQ(printer.GetPageRanges()[0].to, 3);
    ASSERT_TRUE(printer.SetPageRanges(kKXPrinterRangesCurrent, nullptr));
    EXPECT_EQ(printer.GetPageRangeCount(), -1);
    EXPECT_EQ(printer.GetPageRanges(), nullptr);
    ASSERT_TRUE(printer.SetPageRanges(0, ranges));
    EXPECT_EQ(printer.GetPageRanges(), nullptr);
}

TEST_F(PrinterTest, NameAndSettingsGoToThePrinterKind)
{
    EXPECT_STREQ(printer.GetName(), "Laser");
    char *bytes = nullptr;
    uint32_t length = 0;
    printer.GetSettings(&bytes, &length);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(std::string(bytes, length), "ok");
    // The bytes belong to the caller once GetSettings returns.
    delete[] bytes;

    // SetName writes the result either way: success clears it and failure names the problem.
    // SetSettings touches it only on failure, which is why "x" survives the empty and the "good"
    // settings.
    ResultSet("x");
    printer.SetName("Laser");
    EXPECT_EQ(Result(), "<empty>");
    printer.SetName("Nothing");
    EXPECT_EQ(Result(), "unknown printer");

    ResultSet("x");
    printer.SetSettings(KXStringRef());        // empty: the default printer, result untouched
    EXPECT_EQ(Result(), "x");
    printer.SetSettings(KXStringRef("good", 4));
    EXPECT_EQ(Result(), "x");
    printer.SetSettings(KXStringRef("bad", 3));
    EXPECT_EQ(Result(), "unknown printer");
    EXPECT_EQ(printer.log, std::vector<std::string>({"reset Laser", "reset Nothing", "reset <none>", "load good",
                                                     "load bad"}));
}

// A null answer means the dialog was completed. The platform dialog is asked only when the
// selector is non-zero and the display has the feature; if either is missing, the answer is the
// "non-system" text and the log stays empty.
TEST_F(PrinterTest, DialogsAnswerTheirResultTexts)
{
    struct Case {
        uint32_t result;
        const char *answer;
    };
    const Case cases[] = {
        {kKXPrinterDialogDone, nullptr},
        {kKXPrinterDialogCancelled, "cancel"},
        {kKXPrinterDialogUnavailable, "unable to open dialog"},
    };
    for (const Case &c : cases) {
        printer.dialog_result = c.result;
        const char *printer_answer = printer.ChoosePrinter(true);
        const char *page_answer = printer.ChoosePaper(false);
        // EXPECT_STREQ treats two null pointers as equal, so the null answer of the completed
        // dialog needs no separate check.
        EXPECT_STREQ(printer_answer, c.answer);
        EXPECT_STREQ(page_answer, c.answer);
    }
    EXPECT_EQ(printer.log[0], "printer dialog sheet");
    EXPECT_EQ(printer.log[1], "page dialog");

    printer.log.clear();
    KXsystemprintselector = 0;
    EXPECT_STREQ(printer.ChoosePrinter(false), "non-system printer dialogs not supported");
    EXPECT_STREQ(printer.ChoosePaper(false), "non-system page setup dialogs not supported");
    // Put back to 1 so that the next answer can only come from the missing display feature.
    KXsystemprintselector = 1;
    display.print_dialogs = false;
    EXPECT_STREQ(printer.ChoosePrinter(false), "non-system printer dialogs not supported");
    EXPECT_TRUE(printer.log.empty());
}

// ---- layout -------------------------------------------------------------------------

// Lays out n cards of one size from the top-left corner; each entry is
// "x,y" with a "|" before a card that needed a page break.
std::vector<std::string> Layout(KXPrinter &printer, int n, uint16_t width, uint16_t height)
{
    // Opening a job puts the layout cursor at the top-left margin of a fresh page, so successive
    // calls of this helper on one printer do not affect each other.
    printer.Open();
    std::vector<std::string> places;
    for (int i = 0; i < n; i++) {
        KXPrinterPlacement placed;
        // True means the card did not fit on the current page, and the placement then already
        // refers to the next page.
        bool page_break = printer.LayoutCard(KXRectangleMake(0, 0, width, height), &placed);
        places.push_back((page_break ? "|" : "") + std::to_string(placed.x) + "," + std::to_string(placed.y));
    }
    printer.Close();
    return places;
}

// With margins of 72 on a 612 x 792 page the limits are 540 and 720. The second card starts at 72
// + 200 + 36 = 308; a third would start at 544, so a new row begins at 72 + 150 + 36 = 258. A
// fourth row at 630 would end at 780, past 720, so the seventh card breaks the page.
TEST_F(PrinterTest, CardsGoAlongRowsAndBreakThePageWhenTheRowsAreFull)
{
    EXPECT_EQ(Layout(printer, 8, 200, 150),
              std::vector<std::string>({"72,72", "308,72", "72,258", "308,258", "72,444", "308,444", "|72,72",
                                        "308,72"}));
}

// The same rules with the axes exchanged. The second card starts at 72 + 300 + 36 = 408 and ends
// at 708; the next would start at 744, so a new column begins at 308.
TEST_F(PrinterTest, CardsGoDownColumnsWhenRowsFirstIsOff)
{
    printer.SetRowsFirst(false);
    // Columns of 300-point cards: 72 and 408 fit under 720; a third column
    // would end past the right limit.
    EXPECT_EQ(Layout(printer, 5, 200, 300),
              std::vector<std::string>({"72,72", "72,408", "308,72", "308,408", "|72,72"}));
}

// The limits are the page's as it is printed: turned for the landscape
// orientations and divided by the paper scale. 400 x 300 cards on a
// landscape Letter page (792 x 612, limits 720 and 540) take a page each;
// on the upright page the second would go under the first.
TEST_F(PrinterTest, CardsAreLaidOutOnThePageInItsOrientationAndScale)
{
    struct Case {
        uint32_t orientation;
        double paper_scale;
        uint16_t width, height;
        std::vector<std::string> places;
    };
    const Case cases[] = {
        {kKXPrinterPortrait, 1.0, 400, 300, {"72,72", "72,408", "|72,72"}},
        {kKXPrinterReversePortrait, 1.0, 400, 300, {"72,72", "72,408", "|72,72"}},
        {kKXPrinterLandscape, 1.0, 400, 300, {"72,72", "|72,72", "|72,72"}},
        {kKXPrinterReverseLandscape, 1.0, 400, 300, {"72,72", "|72,72", "|72,72"}},
        // Two 300-point cards side by side on the wide page, not upright.
        {kKXPrinterLandscape, 1.0, 300, 200, {"72,72", "408,72", "72,308"}},
        {kKXPrinterPortrait, 1.0, 300, 200, {"72,72", "72,308", "|72,72"}},
        // At twice the size the page holds 306 x 396 points (limits 234
        // and 324): a second 150 x 100 card starts a row.
        {kKXPrinterPortrait, 2.0, 150, 100, {"72,72", "72,208", "|72,72"}},
        {kKXPrinterLandscape, 2.0, 150, 100, {"72,72", "|72,72", "|72,72"}},
        // At half the size the page holds 1224 x 1584 points.
        {kKXPrinterPortrait, 0.5, 400, 300, {"72,72", "508,72", "72,408"}},
    };
    // The printer keeps its settings between cases, so both orientation and paper scale are set
    // for each one.
    for (const Case &c : cases) {
        printer.SetOrientation(c.orientation);
        printer.SetPaperScale(c.paper_scale);
        EXPECT_EQ(Layout(printer, 3, c.width, c.height), c.places)
            << "orientation " << c.orientation << ", paper scale " << c.paper_scale << ", card " << c.width << "x"
            << c.height;
    }
}

// The first gutter (10) lies between rows and the second (50) between the cards of a row,
// whichever direction fills first. Along rows the second card starts at 72 + 200 + 50 = 322 and
// the next row at 72 + 150 + 10 = 232; down columns the second card starts at 72 + 300 + 10 = 382.
TEST_F(PrinterTest, TheRowGapSeparatesRowsAndTheColumnGapCardsOfARow)
{
    printer.SetGutters(10, 50);
    EXPECT_EQ(Layout(printer, 3, 200, 150), std::vector<std::string>({"72,72", "322,72", "72,232"}));
    printer.SetRowsFirst(false);
    EXPECT_EQ(Layout(printer, 3, 200, 300), std::vector<std::string>({"72,72", "72,382", "322,72"}));
}

// Half of 401 x 301 is 200.5 x 150.5, which becomes 201 x 151. The cursor then stands past the
// card and its column gap, while the extent keeps the height the row needs so far.
TEST_F(PrinterTest, ScaleHalvesTheLaidOutSizeRoundingUp)
{
    printer.SetScale(0.5);
    printer.Open();
    KXPrinterPlacement placed;
    printer.LayoutCard(KXRectangleMake(0, 0, 401, 301), &placed);
    EXPECT_EQ(placed.width, 201);
    EXPECT_EQ(placed.height, 151);
    int32_t x, y, extent;
    printer.GetLayoutCursor(&x, &y, &extent);
    EXPECT_EQ(x, 72 + 36 + 201);
    EXPECT_EQ(extent, 151);
    printer.Close();
}

// An oversized card must not ask for a break when the page is still empty, since a new page would
// give it no more room and would only leave a blank one behind. After another card it does break
// first. Its size is not reduced to fit.
TEST_F(PrinterTest, ACardLargerThanThePageGoesAtTheCornerOfAFreshPage)
{
    printer.Open();
    KXPrinterPlacement placed;
    EXPECT_FALSE(printer.LayoutCard(KXRectangleMake(0, 0, 100, 100), &placed));
    EXPECT_TRUE(printer.LayoutCard(KXRectangleMake(0, 0, 2000, 3000), &placed));
    EXPECT_EQ(placed.x, 72);
    EXPECT_EQ(placed.y, 72);
    EXPECT_EQ(placed.width, 2000);
    // Alone on a fresh page from the corner it is placed without a break.
    printer.Close();
    printer.Open();
    EXPECT_FALSE(printer.LayoutCard(KXRectangleMake(0, 0, 2000, 3000), &placed));
    EXPECT_EQ(placed.x, 72);
    printer.Close();
}

// A side of 65535 times 1e300 is held at INT32_MAX, and adding margins and gaps of that size to
// the cursor must not overflow. The third card still lands at the left margin.
TEST_F(PrinterTest, HugeScalesAndGuttersStayWithinRange)
{
    printer.SetScale(1e300);
    printer.SetGutters(INT32_MAX, INT32_MAX);
    printer.Open();
    KXPrinterPlacement placed;
    for (int i = 0; i < 3; i++)
        printer.LayoutCard(KXRectangleMake(0, 0, 65535, 65535), &placed);
    EXPECT_EQ(placed.width, INT32_MAX);
    EXPECT_EQ(placed.x, 72);
    printer.Close();
}

// ---- jobs ---------------------------------------------------------------------------

TEST_F(PrinterTest, NestedLevelsShareOneDocument)
{
    // The outermost Open begins the document and its Close ends it. The print break and the anchor
    // statement open and close levels inside it, so the log has one begin and one end, and the
    // depth is back at 1 after them.
    ASSERT_TRUE(printer.SetTitle("Report"));
    printer.Open();
    EXPECT_EQ(printer.GetPageNumber(), 1);
    printer.PrintBreak();
    printer.PrintAnchorStatement("top", 10, 20);
    EXPECT_EQ(printer.GetJobDepth(), 1u);
    printer.Close();
    EXPECT_EQ(printer.GetJobDepth(), 0u);
    EXPECT_EQ(printer.GetPageNumber(), -1);
    EXPECT_EQ(Result(), "<empty>");
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document Report", "show", "anchor top 10,20",
                                                     "end document"}));
}

// With no job open, the statement itself is the outermost level, so it begins and ends the
// document. An unset title reaches the platform as an empty string, which leaves the trailing
// space in the log entry.
TEST_F(PrinterTest, APrintBreakAloneMakesAOnePageDocument)
{
    printer.PrintBreak();
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document ", "show", "end document"}));
    EXPECT_EQ(printer.GetJobDepth(), 0u);
}

// With the range 2 to 3, pages 1 and 4 send neither their anchor nor their show to the device, yet
// ShowPage still advances the number. If skipped pages were not counted, page 2 would never be
// reached.
TEST_F(PrinterTest, PageRangesSkipPagesButStillCountThem)
{
    KXPrinterPageRange ranges[] = {{2, 3}};
    ASSERT_TRUE(printer.SetPageRanges(1, ranges));
    printer.Open();
    std::vector<int32_t> pages;
    for (int page = 0; page < 4; page++) {
        pages.push_back(printer.GetPageNumber());
        printer.PrintAnchor(("p" + std::to_string(printer.GetPageNumber())).c_str(), 0, 0);
        printer.ShowPage();
    }
    printer.Close();
    EXPECT_EQ(pages, std::vector<int32_t>({1, 2, 3, 4}));
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document ", "anchor p2 0,0", "show",
                                                     "anchor p3 0,0", "show", "end document"}));
}

// The ranges are in ascending order and do not overlap. The loop covers single pages, both ends of
// the longer ranges, the gaps between them and page 42, which lies beyond the last range.
TEST_F(PrinterTest, RangesOfManyEntriesAreSearched)
{
    KXPrinterPageRange ranges[] = {{1, 1}, {3, 5}, {9, 9}, {12, 20}, {40, 41}};
    ASSERT_TRUE(printer.SetPageRanges(5, ranges));
    printer.Open();
    std::string printed;
    for (int page = 1; page <= 42; page++) {
        if (printer.PageIsPrinted())
            printed += std::to_string(page) + " ";
        printer.ShowPage();
    }
    printer.Close();
    EXPECT_EQ(printed, "1 3 4 5 9 12 13 14 15 16 17 18 19 20 40 41 ");
}

// Outside a job each statement makes its own document, hence two begin and end pairs. The integer
// rectangle reaches the device as edges: 10 + 30 = 40 on the right and 20 + 40 = 60 at the bottom.
TEST_F(PrinterTest, LinksAndBookmarksPassDoubles)
{
    printer.PrintLinkStatement("http://x", KXRectangleMake(10, 20, 30, 40), 2);
    printer.PrintBookmarkStatement("Intro", 5, 6, 1, true);
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document ", "link http://x 10,20,40,60 2",
                                                     "end document", "begin document ", "bookmark Intro 5,6 1 closed",
                                                     "end document"}));
}

// The failed show ends the document at once, but the job level stays open and keeps the failure.
// The anchor statement therefore reaches no device and only writes the failure into the result
// again; the last Close reports it once more and then clears the status and the error text.
TEST_F(PrinterTest, AFailureEndsTheDocumentAndIsReportedUntilTheLastClose)
{
    printer.show_result = kKXPrinterDeviceFailed;
    printer.Open();
    printer.PrintBreak();
    EXPECT_EQ(printer.GetJobStatus(), uint32_t(kKXPrinterJobFailed));
    EXPECT_STREQ(printer.GetErrorText(), "printing failed");
    EXPECT_EQ(Result(), "printing failed");
    EXPECT_EQ(printer.open_device, nullptr);  // ended at once

    ResultSet("x");
    printer.PrintAnchorStatement("a", 0, 0);  // prints nothing
    EXPECT_EQ(Result(), "printing failed");
    printer.Close();
    EXPECT_EQ(Result(), "printing failed");
    EXPECT_EQ(printer.GetJobStatus(), uint32_t(kKXPrinterJobRunning));
    EXPECT_EQ(printer.GetErrorText(), nullptr);
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document ", "show", "end document"}));

    // The next job starts afresh.
    printer.show_result = kKXPrinterDeviceDone;
    printer.log.clear();
    printer.PrintBreak();
    EXPECT_EQ(Result(), "<empty>");
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document ", "show", "end document"}));
}

// The failure appears only while closing, after the anchor has succeeded. The document counts as
// ended even so: a second DoEndPrint would show up as another "end document" entry.
TEST_F(PrinterTest, AFailedEndOfDocumentIsReportedOnceAndNotEndedTwice)
{
    printer.end_result = kKXPrinterDeviceFailed;
    printer.PrintAnchorStatement("a", 0, 0);
    EXPECT_EQ(Result(), "printing failed");
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document ", "anchor a 0,0", "end document"}));
    EXPECT_EQ(printer.GetJobStatus(), uint32_t(kKXPrinterJobRunning));
}

// After a refused begin there is no device, so neither the print break nor the Close may touch the
// platform: the log holds a single begin without an end. A cancelled begin reports "Cancel" and a
// failed one "printing failed", and both leave the printer ready for the next job.
TEST_F(PrinterTest, ADocumentThatCannotStartFailsTheJob)
{
    for (uint32_t result : {uint32_t(kKXPrinterDeviceFailed), uint32_t(kKXPrinterDeviceCancelled)}) {
        printer.begin_result = result;
        printer.log.clear();
        printer.Open();
        EXPECT_EQ(Result(), result == kKXPrinterDeviceFailed ? "printing failed" : "Cancel");
        printer.PrintBreak();
        printer.Close();
        EXPECT_EQ(printer.log, std::vector<std::string>({"begin document "}));
        EXPECT_EQ(printer.GetJobStatus(), uint32_t(kKXPrinterJobRunning));
    }
}

// Cancelling ends the document immediately although two levels are open. Each Close still has to
// be made to bring the depth back to 0, and each reports "Cancel" again. A cancelled job has no
// error text, since it is not a failure.
TEST_F(PrinterTest, CancelEndsTheDocumentAndReportsCancel)
{
    printer.Open();
    printer.Open();
    printer.Cancel();
    EXPECT_EQ(Result(), "Cancel");
    EXPECT_EQ(printer.GetJobStatus(), uint32_t(kKXPrinterJobCancelled));
    EXPECT_EQ(printer.GetErrorText(), nullptr);
    printer.Cancel();  // already cancelled: the device is not asked again
    printer.Close();
    EXPECT_EQ(Result(), "Cancel");
    printer.Close();
    EXPECT_EQ(Result(), "Cancel");
    EXPECT_EQ(printer.GetJobDepth(), 0u);
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document ", "cancel", "end document"}));

    // Without a job, cancel leaves the result alone.
    ResultSet("x");
    printer.Cancel();
    EXPECT_EQ(Result(), "x");
}

// Reset closes both open levels itself: it cancels the device, ends the document and then
// finalizes the platform side. The "initialize" entry does not come from Reset but from GetCopies,
// the first use afterwards.
TEST_F(PrinterTest, ResetCancelsAnOpenJobAndRestoresTheDefaults)
{
    printer.SetCopies(4);
    printer.SetMargins(1, 1, 1, 1);
    ASSERT_TRUE(printer.SetTitle("T"));
    printer.Open();
    printer.Open();
    printer.Reset();
    EXPECT_EQ(Result(), "Cancel");
    EXPECT_EQ(printer.GetJobDepth(), 0u);
    EXPECT_EQ(printer.GetCopies(), 1);
    EXPECT_EQ(printer.GetTitle(), nullptr);
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document T", "cancel", "end document", "finalize",
                                                     "initialize"}));

    // A job that already failed is not cancelled again; its failure is the
    // outcome.
    printer.log.clear();
    printer.show_result = kKXPrinterDeviceFailed;
    printer.Open();
    printer.ShowPage();
    printer.Reset();
    EXPECT_EQ(Result(), "printing failed");
    // The reset printer is set up again on its next use.
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document ", "show", "end document", "finalize"}));

    // With no job the result is cleared.
    ResultSet("x");
    // Checks that an old result is not mistaken for the outcome of a job that this reset would
    // have ended.
    printer.Reset();
    EXPECT_EQ(Result(), "<empty>");
}

// Starting a printer asks the platform nothing (no print server is reached
// at start-up): the set-up runs once, on the first use of the printer, and
// that use already sees the set-up's settings or overrides them.
TEST_F(PrinterTest, SetUpRunsOnceAtFirstUse)
{
    const KXRectangle card = KXRectangleMake(0, 0, 100, 100);
    struct Use {
        const char *name;
        // A std::function and not a plain function pointer, because the layout case captures the
        // card.
        std::function<void(LogPrinter &)> run;
        // The set-up sets 3 copies. "set copies" expects 5, which holds only if the set-up runs
        // before the setter stores its value; run afterwards, it would overwrite the 5 with 3.
        int32_t copies;  // what the printer answers after the use
    };
    const std::vector<Use> uses = {
        {"copies", [](LogPrinter &p) { EXPECT_EQ(p.GetCopies(), 3); }, 3},
        {"paper size", [](LogPrinter &p) { EXPECT_EQ(p.GetPaperWidth(), 612); }, 3},
        {"paper rectangle", [](LogPrinter &p) { EXPECT_EQ(p.GetPaperRectangle().height, 792); }, 3},
        {"margins", [](LogPrinter &p) { int32_t a, b, c, d; p.GetMargins(&a, &b, &c, &d); }, 3},
        {"page rectangle", [](LogPrinter &p) { EXPECT_EQ(p.GetPageRectangle().x, 18); }, 3},
        {"name", [](LogPrinter &p) { EXPECT_STREQ(p.GetName(), "Laser"); }, 3},
        {"set copies", [](LogPrinter &p) { p.SetCopies(5); }, 5},
        {"set margins", [](LogPrinter &p) { p.SetMargins(1, 2, 3, 4); }, 3},
        {"set name", [](LogPrinter &p) { p.SetName("Laser"); }, 3},
        {"printer dialog", [](LogPrinter &p) { EXPECT_EQ(p.ChoosePrinter(false), nullptr); }, 3},
        {"page dialog", [](LogPrinter &p) { EXPECT_EQ(p.ChoosePaper(false), nullptr); }, 3},
        {"print break", [](LogPrinter &p) { p.PrintBreak(); }, 3},
        {"layout", [card](LogPrinter &p) { KXPrinterPlacement placed; p.LayoutCard(card, &placed); }, 3},
    };
    for (const Use &use : uses) {
        SCOPED_TRACE(use.name);
        // Declared inside the loop so that each use is the first one on its own printer; the
        // fixture's printer has already been set up.
        LogPrinter fresh;
        fresh.setup_copies = 3;
        fresh.Initialize();
        // Neither the start nor the job state (read after every handler)
        // sets the printer up.
        EXPECT_EQ(fresh.GetJobDepth(), 0u);
        EXPECT_EQ(fresh.GetPageNumber(), -1);
        EXPECT_TRUE(fresh.log.empty());
        use.run(fresh);
        ASSERT_FALSE(fresh.log.empty());
        // The set-up has to come before any other platform call of the same use, for example
        // before the "begin document" of the print break.
        EXPECT_EQ(fresh.log.front(), "initialize");
        EXPECT_EQ(std::count(fresh.log.begin(), fresh.log.end(), "initialize"), 1);
        EXPECT_EQ(fresh.GetCopies(), use.copies);
        // A reset leaves the next set-up for the next use.
        fresh.Reset();
        fresh.log.clear();
        EXPECT_EQ(fresh.GetPageNumber(), -1);
        EXPECT_TRUE(fresh.log.empty());
        // The count is back at 3 even after the case that set 5, because the reset discards that
        // value and the new set-up supplies its own.
        EXPECT_EQ(fresh.GetCopies(), 3);
        EXPECT_EQ(fresh.log, std::vector<std::string>({"initialize"}));
        fresh.Finalize();
    }
}

// The document left open is ended normally, without a "cancel" entry, and before the platform side
// is finalized.
TEST_F(PrinterTest, FinalizeEndsADocumentLeftOpen)
{
    printer.Open();
    printer.Finalize();
    EXPECT_EQ(printer.open_device, nullptr);
    EXPECT_EQ(printer.log, std::vector<std::string>({"begin document ", "end document", "finalize"}));
    // TearDown finalizes the printer again, so it is brought back to the initialized state first.
    printer.Initialize();
}

TEST_F(PrinterTest, CardStatementsWithNothingToPrintMakeAnEmptyDocument)
{
    // Cards themselves are printed by the script tests; without a stack or
    // card each statement still opens and closes its own document.
    printer.PrintSomeCards(nullptr, 3, nullptr);
    // Nothing to print counts as success: the job closes without an error and leaves the result
    // empty.
    EXPECT_EQ(Result(), "<empty>");
    printer.PrintCard(nullptr, nullptr);
    EXPECT_EQ(Result(), "<empty>");
    printer.PrintCardRange(nullptr, false, nullptr);
    EXPECT_EQ(Result(), "<empty>");
    printer.PrintCardInto(nullptr, KXRectangleMake(0, 0, 10, 10), KXRectangleMake(0, 0, 10, 10));
    EXPECT_EQ(Result(), "<empty>");
    EXPECT_EQ(printer.open_device, nullptr);
}

// ---- start-up and shutdown ----------------------------------------------------------

TEST(PrinterStartupTest, StartupMakesTheCupsPrinterAndShutdownFreesIt)
{
    // Uses no fixture, since the printer under test is the one made by KXRuntimeInitialize. The
    // globals are reset first so that values left by earlier tests do not take part in the
    // start-up.
    KXdisplay = nullptr;
    KXnoui = 0;
    KXargumentcounter = 0;
    // The argv entries point into these strings, so the vector must not be changed or destroyed
    // while argv is in use. The argument count passed on leaves out the closing null pointer, as
    // it does for main.
    std::vector<std::string> storage = {"/opt/app/engine", "-u"};
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    char *envp[] = {nullptr};
    ASSERT_TRUE(KXRuntimeInitialize(int(storage.size()), argv.data(), envp));
    ASSERT_NE(KXprinter, nullptr);
    // Both globals hold the same object, so shutdown must set both to null; one left behind would
    // point at a printer that is gone.
    EXPECT_EQ(KXprinter, KXsystemprinter);
    EXPECT_NE(dynamic_cast<KXCupsPrinter *>(KXprinter), nullptr);
    EXPECT_EQ(KXprinter->GetPaperWidth(), 612);  // initialised
    EXPECT_EQ(KXprinter->GetScale(), 1.0);
    KXRuntimeClose();
    EXPECT_EQ(KXprinter, nullptr);
    EXPECT_EQ(KXsystemprinter, nullptr);
}

} // namespace

// The print settings set by handlers and what the printer then does with
// them: a printer kind that writes down how each document starts (title
// and the settings a real printer takes at that moment), which pages its
// device shows and which items reach it, and how the layout places cards.
#include "commands/cmd_printprops.h"

#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_printer.h"
#include "script/scr_workvalue.h"
#include "tests/support/script_runtime.h"
#include "tests/support/stack_handlers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A device that writes down the pages it ends and the anchors it gets.
class PageDevice final : public KXPrinterDevice {
public:
    explicit PageDevice(Calls *log) : m_log(log) {}
    ~PageDevice() = default;

    const char *GetError() override { return "device error"; }
    uint32_t Cancel() override { return kKXPrinterDeviceCancelled; }
    uint32_t Show() override
    {
        m_log->push_back("show");
        return kKXPrinterDeviceDone;
    }
    uint32_t Begin(const KXPrinterArea &, const KXPrinterArea &, KXRecordingContext **context) override
    {
        *context = nullptr;
        return kKXPrinterDeviceFailed;
    }
    uint32_t End(KXRecordingContext *) override { return kKXPrinterDeviceDone; }
    uint32_t Anchor(const char *name, double, double) override
    {
        m_log->push_back(std::string("anchor ") + name);
        return kKXPrinterDeviceDone;
    }
    uint32_t Link(const char *, const KXPrinterArea &, uint32_t) override { return kKXPrinterDeviceDone; }
    uint32_t Bookmark(const char *, double, double, uint32_t, bool) override { return kKXPrinterDeviceDone; }

private:
    Calls *m_log;
};

// A printer kind with two printers, "Office" (the default) and "Lab"; its
// settings blob is the printer's name after a NUL byte. The page
// rectangle follows the paper inset by 18 points; the features are those
// of the selected printer.
class NotingPrinter : public KXPrinter {
public:
    void DoInitialize() override { m_name = "Office"; }
    void DoFinalize() override {}
    bool DoResetSettings(const char *name) override
    {
        std::string wanted = name != nullptr && *name != '\0' ? name : "Office";
        if (wanted != "Office" && wanted != "Lab")
            return false;
        m_name = wanted;
        resets++;
        return true;
    }
    bool DoLoadSettings(const KXStringRef &settings) override
    {
        std::string blob(settings.data, settings.length);
        if (blob.size() < 2 || blob[0] != '\0')
            return false;
        return DoResetSettings(blob.c_str() + 1);
    }
    const char *DoFetchName() override { return m_name.c_str(); }
    void DoFetchSettings(char **bytes, uint32_t *length) override
    {
        *length = uint32_t(m_name.size() + 1);
        *bytes = new char[*length];
        (*bytes)[0] = '\0';
        std::memcpy(*bytes + 1, m_name.data(), m_name.size());
    }
    void DoResync() override
    {
        resyncs++;
        KXRectangle paper = GetPaperRectangle();
        SetPageRectangle(KXRectangleMake(18, 18, uint16_t(paper.width - 36), uint16_t(paper.height - 36)));
        SetFeatures(m_name == "Lab" ? kKXPrinterFeatureCollate | kKXPrinterFeatureColor | kKXPrinterFeatureDuplex
                                    : kKXPrinterFeatureCopies);
        ClearSettingsChanged();
    }
    uint32_t DoPrinterSetup(bool, KXWindowRef) override { return kKXPrinterDialogDone; }
    uint32_t DoPageSetup(bool, KXWindowRef) override { return kKXPrinterDialogDone; }
    uint32_t DoBeginPrint(const char *title, KXPrinterDevice **device) override
    {
        // What a printer kind hands its spooler when a document starts.
        char settings[256];
        std::snprintf(settings, sizeof(settings), "begin \"%s\" on %s: %d copies%s, duplex %u, %s, output %u%s%s",
                      title, m_name.c_str(), int(GetCopies()), GetCollate() ? " collated" : "",
                      unsigned(GetDuplex()), GetColors() ? "colour" : "grey", unsigned(GetOutputKind()),
                      GetOutputFile() != nullptr ? " to " : "", GetOutputFile() != nullptr ? GetOutputFile() : "");
        log.push_back(settings);
        open_device = new PageDevice(&log);
        *device = open_device;
        return kKXPrinterDeviceDone;
    }
    uint32_t DoEndPrint(KXPrinterDevice *device) override
    {
        EXPECT_EQ(device, open_device);
        delete open_device;
        open_device = nullptr;
        log.push_back("end");
        return kKXPrinterDeviceDone;
    }

    Calls log;
    PageDevice *open_device = nullptr;
    int resets = 0;
    int resyncs = 0;

private:
    std::string m_name;
};

// A display that knows the installed printers.
class PrintersDisplay : public KXDisplay {
public:
    bool ListPrinters(KXWorkValue &value) override { return value.CopyCString("Office\nLab"); }
};

class PrintPropertiesTest : public kxtest::StackHandlersTest {
protected:
    void SetUp() override
    {
        kxtest::StackHandlersTest::SetUp();
        // Cards print from an open stack.
        stack->openCount = 1;
        printer.Initialize();
        saved = KXprinter;
        savedSystem = KXsystemprinter;
        savedDisplay = KXdisplay;
        savedSecureMode = KXsecuremode;
        KXprinter = KXsystemprinter = &printer;
    }
    void TearDown() override
    {
        KXprinter = saved;
        KXsystemprinter = savedSystem;
        KXdisplay = savedDisplay;
        KXsecuremode = savedSecureMode;
        printer.Finalize();
        EXPECT_EQ(printer.open_device, nullptr);
        stack->openCount = 0;
        kxtest::StackHandlersTest::TearDown();
    }
    // Runs the lines, which must not fail.
    void RunClean(const std::string &lines)
    {
        EXPECT_EQ(Run(lines), KXstatusdone) << lines;
        EXPECT_TRUE(Errors().empty()) << lines;
    }
    // Reads one expression through gLog.
    std::string Read(const std::string &expression)
    {
        RunClean("  put " + expression + " into gLog\n");
        return kxtest::VariableText(log);
    }

    NotingPrinter printer;
    KXPrinter *saved = nullptr;
    KXPrinter *savedSystem = nullptr;
    KXDisplay *savedDisplay = nullptr;
    uint32_t savedSecureMode = 0;
};

TEST_F(PrintPropertiesTest, PageRangesChooseThePagesThatArePrinted)
{
    struct Case {
        const char *ranges;
        const char *printed;  // the pages of five that reach the device
    } cases[] = {
        {"all", "12345"},
        {"", "12345"},
        {"2", "2"},
        {"2-4", "234"},
        // Given out of order and overlapping: every page named is printed.
        {"5,1-2", "125"},
        {"4-5,1,4", "145"},
        {"4-2", "234"},
        {"current", "12345"},
        {"selection", "12345"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ranges);
        printer.log.clear();
        RunClean(std::string("  set the printRanges to \"") + c.ranges + "\"\n"
                 "  open printing\n"
                 "  repeat with i = 1 to 5\n"
                 "    print anchor i at \"1,1\"\n"
                 "    if i < 5 then print break\n"
                 "  end repeat\n"
                 "  close printing\n");
        std::string printed;
        int shows = 0;
        for (const std::string &call : printer.log) {
            if (call.compare(0, 7, "anchor ") == 0)
                printed += call.substr(7);
            else if (call == "show")
                shows++;
        }
        EXPECT_EQ(printed, c.printed);
        // Only printed pages are ended on the device (the last page ends
        // with the document).
        std::string broken = printed;
        if (!broken.empty() && broken.back() == '5')
            broken.pop_back();
        EXPECT_EQ(shows, int(broken.size()));
    }
}

TEST_F(PrintPropertiesTest, AFailedRangesSettingKeepsTheRangesInForce)
{
    RunClean("  set the printRanges to \"2\"\n");
    EXPECT_EQ(Run("  set the printRanges to \"1-\"\n"), KXstatuserror);
    EXPECT_TRUE(HasError(KXerrorprintsetting));
    printer.log.clear();
    RunClean("  open printing\n"
             "  print anchor \"one\" at \"1,1\"\n"
             "  print break\n"
             "  print anchor \"two\" at \"1,1\"\n"
             "  close printing\n");
    EXPECT_EQ(printer.log, (Calls{"begin \"\" on Office: 1 copies, duplex 0, colour, output 1", "anchor two",
                                  "end"}));
}

TEST_F(PrintPropertiesTest, TheDocumentStartsWithTheSettingsOfTheProperties)
{
    printer.log.clear();
    RunClean("  set the printTitle to \"Quarterly\"\n"
             "  set the printCopies to 3\n"
             "  set the printCollate to \"TRUE\"\n"
             "  set the printDuplex to \"Long Edge\"\n"
             "  set the printColors to false\n"
             "  set the printerOutput to \"file:/tmp/out.pdf\"\n"
             "  set the printerName to \"Lab\"\n"
             "  print anchor \"a\" at \"1,1\"\n");
    ASSERT_FALSE(printer.log.empty());
    EXPECT_EQ(printer.log[0], "begin \"Quarterly\" on Lab: 3 copies collated, duplex 2, grey, output 2 to /tmp/out.pdf");
    // Reset printing brings every setting back to its default.
    printer.log.clear();
    RunClean("  reset printing\n  print anchor \"a\" at \"1,1\"\n");
    ASSERT_FALSE(printer.log.empty());
    EXPECT_EQ(printer.log[0], "begin \"\" on Office: 1 copies, duplex 0, colour, output 1");
}

TEST_F(PrintPropertiesTest, LayoutFollowsMarginsGuttersScaleAndDirection)
{
    struct Case {
        const char *settings;
        // Where three 200 by 150 cards go on a page of 612 by 792 points.
        const char *placed;
    } cases[] = {
        // Two to a row between margins of 72, rows 36 apart.
        {"", "72,72 308,72 72,258"},
        {"set the printGutters to \"10,20\"", "72,72 292,72 72,232"},
        {"set the printMargins to \"10,20,30,40\"", "10,20 246,20 10,206"},
        // Down the columns first.
        {"set the printRowsFirst to false", "72,72 72,258 72,444"},
        // Cards at half size: three to a row.
        {"set the printScale to 0.5", "72,72 208,72 344,72"},
        // A negative scale is ignored.
        {"set the printScale to -2", "72,72 308,72 72,258"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        RunClean("  reset printing\n  " + std::string(c.settings) + "\n  open printing\n");
        std::string placed;
        for (int i = 0; i < 3; i++) {
            KXPrinterPlacement where;
            EXPECT_FALSE(printer.LayoutCard(KXRectangleMake(0, 0, 200, 150), &where));
            placed += (i > 0 ? " " : "") + std::to_string(where.x) + "," + std::to_string(where.y);
        }
        EXPECT_EQ(placed, c.placed);
        RunClean("  close printing\n");
    }
}

TEST_F(PrintPropertiesTest, PageSetupValuesChangeThePrintableArea)
{
    EXPECT_EQ(Read("the printRect"), "18,18,594,774");
    int resyncs = printer.resyncs;
    RunClean("  set the printPaperSize to \"842,595\"\n");
    EXPECT_EQ(Read("the printRect"), "18,18,824,577");
    EXPECT_EQ(printer.resyncs, resyncs + 1);
    // Setting the same size again changes nothing to resync.
    RunClean("  set the printPaperSize to \"842,595\"\n  get the printRect\n");
    EXPECT_EQ(printer.resyncs, resyncs + 1);
    RunClean("  set the printRotated to true\n");
    EXPECT_EQ(Read("the printPaperRect"), "0,0,595,842");
    EXPECT_EQ(Read("the printRect"), "18,18,577,824");
    RunClean("  set the printPaperScale to 2\n");
    EXPECT_EQ(Read("the printPaperRect"), "0,0,298,421");
    EXPECT_EQ(Read("the printRect"), "18,18,280,403");
    // Margins, gutters and the card scale are no page setup values.
    resyncs = printer.resyncs;
    RunClean("  set the printMargins to \"1,2,3,4\"\n  set the printGutters to \"5,6\"\n"
             "  set the printScale to 3\n  get the printRect\n");
    EXPECT_EQ(printer.resyncs, resyncs);
}

TEST_F(PrintPropertiesTest, PrinterSelectionByNameAndBySettings)
{
    struct Case {
        const char *statement;
        const char *name;    // the printerName afterwards
        const char *result;  // the result afterwards
    } cases[] = {
        // Selecting by name clears the result or says what went wrong.
        {"set the printerName to \"Lab\"", "Lab", ""},
        {"set the printerName to \"Basement\"", "Lab", "unknown printer"},
        {"set the printerName to empty", "Office", ""},
        {"set the printerSettings to numToChar(0) & \"Lab\"", "Lab", ""},
        {"set the printerSettings to \"Office\"", "Lab", "unknown printer"},
        // An empty blob selects the default printer.
        {"set the printerSettings to empty", "Office", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        RunClean("  " + std::string(c.statement) + "\n  put the result into gLog\n");
        EXPECT_EQ(kxtest::VariableText(log), c.result);
        EXPECT_EQ(Read("the printerName"), c.name);
    }
    // The settings are read as raw bytes, the NUL included.
    RunClean("  set the printerName to \"Lab\"\n");
    EXPECT_EQ(Read("the printerSettings"), std::string("\0Lab", 4));
    EXPECT_EQ(Read("the length of the printerSettings"), "4");
}

TEST_F(PrintPropertiesTest, FeaturesAreThoseOfTheSelectedPrinter)
{
    EXPECT_EQ(Read("the printerFeatures"), "copies");
    RunClean("  set the printerName to \"Lab\"\n  set the printCopies to 2\n");
    EXPECT_EQ(Read("the printerFeatures"), "collate,color,duplex");
    EXPECT_EQ(Run("  set the printerFeatures to \"copies\"\n"), KXstatuserror);
    EXPECT_TRUE(HasError(448));
}

TEST_F(PrintPropertiesTest, AvailablePrintersComeFromTheDisplayUnlessPrintingIsForbidden)
{
    PrintersDisplay display;
    KXdisplay = &display;
    EXPECT_EQ(Read("the availablePrinters"), "Office\nLab");
    KXsecuremode |= kKXSecurePrinting;
    EXPECT_EQ(Run("  put the availablePrinters into gLog\n"), KXstatuserror);
    EXPECT_TRUE(HasError(684));
}

TEST_F(PrintPropertiesTest, PageNumberCountsThePagesOfTheOpenJob)
{
    EXPECT_EQ(Read("the printPageNumber"), "");
    RunClean("  open printing\n"
             "  put the printPageNumber into gLog\n"
             "  print break\n"
             "  print break\n"
             "  put comma & the printPageNumber after gLog\n"
             "  close printing\n"
             "  put comma & the printPageNumber & \"|\" after gLog\n");
    EXPECT_EQ(kxtest::VariableText(log), "1,3,|");
}

}  // namespace

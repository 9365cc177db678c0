// The print command run by handlers of a stack with three cards of
// different sizes, printing to a printer kind that writes down what it is
// handed: the cards, their source and page rectangles, the counts, and the
// anchors, links and bookmarks that reach its device.
#include "commands/cmd_print.h"

#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_printer.h"
#include "tests/support/script_runtime.h"
#include "tests/support/stack_handlers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// %g drops trailing zeros, so a whole coordinate such as 12.0 reads "12" in the record and a
// fraction would still show.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Writes x, y, width and height, not two corners: a source from 10,20 to 60,40 reads
// "10,20,50,20". A null pointer reads "none", which keeps a statement that passed no rectangle
// apart from one that passed an empty one.
std::string Rect(const KXRectangle *r)
{
    if (r == nullptr)
        return "none";
    return std::to_string(r->x) + "," + std::to_string(r->y) + "," + std::to_string(r->width) + "," +
           std::to_string(r->height);
}

// A device that writes down the document items it is given.
class ItemDevice final : public KXPrinterDevice {
public:
    explicit ItemDevice(std::vector<std::string> *log) : m_log(log) {}
    ~ItemDevice() = default;

    const char *GetError() override { return "device error"; }
    uint32_t Cancel() override { return kKXPrinterDeviceCancelled; }
    uint32_t Show() override { return kKXPrinterDeviceDone; }
    // Offers no drawing context and reports failure, so no page can be drawn on this device. The
    // card statements are recorded by the printer itself, and only the document items come through
    // here.
    uint32_t Begin(const KXPrinterArea &, const KXPrinterArea &, KXRecordingContext **context) override
    {
        *context = nullptr;
        return kKXPrinterDeviceFailed;
    }
    uint32_t End(KXRecordingContext *) override { return kKXPrinterDeviceDone; }
    uint32_t Anchor(const char *name, double x, double y) override
    {
        m_log->push_back("anchor " + std::string(name) + " " + Number(x) + "," + Number(y));
        return kKXPrinterDeviceDone;
    }
    // The area is written as left, top, right, bottom, unlike Rect, which gives a width and
    // height. The kind is written as the bare number handed over; the cases below expect 0 for a
    // plain link, 1 for an anchor and 2 for a URL.
    uint32_t Link(const char *target, const KXPrinterArea &a, uint32_t kind) override
    {
        m_log->push_back("link " + std::string(target) + " " + Number(a.left) + "," + Number(a.top) + "," +
                         Number(a.right) + "," + Number(a.bottom) + " kind " + std::to_string(kind));
        return kKXPrinterDeviceDone;
    }
    uint32_t Bookmark(const char *title, double x, double y, uint32_t level, bool closed) override
    {
        m_log->push_back("bookmark " + std::string(title) + " " + Number(x) + "," + Number(y) + " level " +
                         std::to_string(level) + (closed ? " closed" : " open"));
        return kKXPrinterDeviceDone;
    }

private:
    // Not owned: it points at the log member of the printer that makes this device, so items and
    // card statements land in one list in the order they arrive. The printer deletes the device in
    // DoEndPrint, before its own log goes.
    std::vector<std::string> *m_log;
};

// A printer kind that takes over the card statements and writes down what
// they were given (and whether the busy cursor showed meanwhile).
class RecordingPrinter : public KXPrinter {
public:
    void DoInitialize() override {}
    void DoFinalize() override {}
    bool DoResetSettings(const char *) override { return true; }
    bool DoLoadSettings(const KXStringRef &) override { return true; }
    const char *DoFetchName() override { return "Recorder"; }
    // There are no settings to hand over, so the caller gets a null pointer together with length
    // zero.
    void DoFetchSettings(char **bytes, uint32_t *length) override
    {
        *bytes = nullptr;
        *length = 0;
    }
    void DoResync() override { ClearSettingsChanged(); }
    // Records which form of the dialog was asked for and answers with dialog_result, which a test
    // sets beforehand to stand for the user confirming or cancelling.
    uint32_t DoPrinterSetup(bool sheet, KXWindowRef) override
    {
        dialogs.push_back(sheet ? "sheet" : "dialog");
        return dialog_result;
    }
    uint32_t DoPageSetup(bool, KXWindowRef) override { return kKXPrinterDialogDone; }
    // The new device is both handed out and kept in open_device, so that DoEndPrint can check it
    // gets the same one back. There is room for one open document at a time; documents_begun shows
    // whether nested jobs began a second.
    uint32_t DoBeginPrint(const char *, KXPrinterDevice **device) override
    {
        documents_begun++;
        open_device = new ItemDevice(&log);
        *device = open_device;
        return kKXPrinterDeviceDone;
    }
    // Deletes the device made by DoBeginPrint and clears the pointer. TearDown relies on that null
    // to tell that each document begun on the fixture's printer was also ended.
    uint32_t DoEndPrint(KXPrinterDevice *device) override
    {
        EXPECT_EQ(device, open_device);
        documents_ended++;
        delete open_device;
        open_device = nullptr;
        return kKXPrinterDeviceDone;
    }

    // The source is null when the statement gave no rectangle; the record then ends in "from
    // none".
    void PrintCardRange(KXStack *stack, bool marked_only, const KXRectangle *source) override
    {
        Note(std::string(marked_only ? "marked cards of " : "all cards of ") + Stack(stack) + " from " +
             Rect(source));
    }
    void PrintSomeCards(KXStack *stack, int32_t count, const KXRectangle *source) override
    {
        Note(std::to_string(count) + " cards of " + Stack(stack) + " from " + Rect(source));
    }
    void PrintCard(KXCard *card, const KXRectangle *source) override
    {
        Note("card " + std::to_string(card->id) + " from " + Rect(source));
    }
    void PrintCardInto(KXCard *card, const KXRectangle &source, const KXRectangle &page) override
    {
        Note("card " + std::to_string(card->id) + " from " + Rect(&source) + " into " + Rect(&page));
    }
    void PrintBreak() override { Note("break"); }

    std::vector<std::string> log;
    std::vector<std::string> dialogs;
    ItemDevice *open_device = nullptr;
    // The stack that records call "the stack"; a printer on which this is not set names each real
    // stack "another stack".
    KXStack *known = nullptr;
    int documents_begun = 0;
    int documents_ended = 0;
    uint32_t dialog_result = kKXPrinterDialogDone;

private:
    // The suffix makes the busy cursor part of each exact comparison: "break" would be recorded as
    // "break (no busy cursor)" if the cursor were not set during the call, and the case would
    // fail.
    void Note(const std::string &call)
    {
        log.push_back(KXbusycursor != 0 ? call : call + " (no busy cursor)");
    }
    std::string Stack(KXStack *stack) { return stack == known ? "the stack" : "another stack"; }
};

// A display with the system's print dialogs.
class DialogDisplay : public KXDisplay {
public:
    // Says yes to the print dialogs alone, so that "with dialog" reaches the printer's
    // DoPrinterSetup.
    bool HasFeature(uint32_t feature) override { return feature == KXdisplayfeatureprintdialogs; }
};

class PrintCommandTest : public kxtest::StackHandlersTest {
protected:
    void SetUp() override
    {
        kxtest::StackHandlersTest::SetUp();
        // With the card the base fixture made there are now three, with ids 1 to 3 at indexes 0 to
        // 2.
        AddCard(2);
        AddCard(3);
        // Each card its own size, so the rectangle shows which card gave it.
        for (uint32_t i = 0; i < 3; i++)
            cards[i]->rect = KXRectangleMake(0, 0, uint16_t(100 * (i + 1)), uint16_t(50 * (i + 1)));
        // Card 2 is current, so a statement that names no card records 200 by 100. The open count
        // is set by hand because printing from a stack that is not open fails with error 411.
        stack->currentCard = cards[1];
        stack->openCount = 1;
        printer.Initialize();
        printer.known = stack;
        saved = KXprinter;
        savedSystem = KXsystemprinter;
        // Both globals point at the recorder: KXprinter is the one statements print to, and
        // KXsystemprinter is the one that takes over again when a printer installed for a job
        // gives way.
        KXprinter = KXsystemprinter = &printer;
    }
    void TearDown() override
    {
        // The globals are put back before the printer is finalized, so they never point at a
        // finalized member of this fixture.
        KXprinter = saved;
        KXsystemprinter = savedSystem;
        printer.Finalize();
        EXPECT_EQ(printer.open_device, nullptr);
        // Takes back the count set by hand in SetUp before the base fixture takes the stack down.
        stack->openCount = 0;
        kxtest::StackHandlersTest::TearDown();
    }
    // The printer's record of one statement.
    std::vector<std::string> Printed(const std::string &statement)
    {
        // Cleared first, so the result holds the calls of this statement alone. The cursor check
        // afterwards shows that the statement gave back the busy cursor it set.
        printer.log.clear();
        EXPECT_EQ(Run("  " + statement + "\n"), KXstatusdone) << statement;
        EXPECT_EQ(KXbusycursor, 0) << statement;
        return printer.log;
    }

    RecordingPrinter printer;
    KXPrinter *saved = nullptr;
    KXPrinter *savedSystem = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(PrintCommandTest, CardStatementsHandTheCardsAndRectanglesOver)
{
    // Statements give corners and records give sizes. A rectangle without extent becomes 1 by 1:
    // into 10,10,10,10 is recorded as 10,10,1,1. A count of 2.5 rounds up to 3. Whole-stack
    // statements pass a null source unless "from" is given, while a count passes the current
    // card's rectangle.
    struct Case {
        const char *statement;
        const char *call;
    } cases[] = {
        // The current card (card 2) with its own rectangle.
        {"print card", "card 2 from 0,0,200,100"},
        {"print card 3", "card 3 from 0,0,300,150"},
        {"print card id 1 from 10,20 to 60,40", "card 1 from 10,20,50,20"},
        {"print card from 0,0 to 100,50 into 10,10,10,10", "card 2 from 0,0,100,50 into 10,10,1,1"},
        {"print card into rect 5,5,105,55", "card 2 from 0,0,200,100 into 5,5,100,50"},
        // Corners given the wrong way round still make a rectangle.
        {"print card from 30,30 to 10,10", "card 2 from 30,30,1,1"},
        // A stack where a card was expected prints all its cards.
        {"print this stack", "all cards of the stack from none"},
        {"print all cards", "all cards of the stack from none"},
        {"print all cards of this stack from 5,5 to 25,15", "all cards of the stack from 5,5,20,10"},
        {"print marked cards", "marked cards of the stack from none"},
        // A count prints from the current card, with its rectangle.
        {"print 3 cards", "3 cards of the stack from 0,0,200,100"},
        {"print 2.5 cards from 1,1 to 2,2", "3 cards of the stack from 1,1,1,1"},
        {"print (1 + 1) cards", "2 cards of the stack from 0,0,200,100"},
        // Beyond 16 bits the count stops at the largest one.
        {"print 70000 cards", "32767 cards of the stack from 0,0,200,100"},
        {"print break", "break"},
        {"print page break", "break"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Printed(c.statement), Calls{c.call}) << c.statement;
}

TEST_F(PrintCommandTest, ARunOfAStackReferenceDoesNotChangeTheNextRun)
{
    // The same statement names the stack once and a card the next time.
    printer.log.clear();
    // One print statement runs three times, so anything its first run kept about the target would
    // show in the second. Going stack, card, stack tests the change in both directions.
    EXPECT_EQ(Run("  repeat for each item tWhat in \"this stack,card 3,this stack\"\n"
                  "    print tWhat\n"
                  "  end repeat\n"),
              KXstatusdone);
    EXPECT_EQ(printer.log, (Calls{"all cards of the stack from none", "card 3 from 0,0,300,150",
                                  "all cards of the stack from none"}));
}

TEST_F(PrintCommandTest, DocumentItemsReachTheDevice)
{
    // Areas are corners here, and a right or bottom edge not beyond its opposite is moved to one
    // past it: 5,5,5,5 becomes 5,5,6,6, and 0,0,30,-4 becomes 0,0,30,1. A bookmark without "at"
    // lies at 0,0, and a negative level becomes 0. UTF-16 titles have the low byte first: 172 and
    // 32 make 0x20AC, the euro sign. A lone byte is half a unit, so its title is empty.
    struct Case {
        const char *statement;
        const char *item;
    } cases[] = {
        {"print anchor \"top\" at \"12,34\"", "anchor top 12,34"},
        {"print link to \"top\" with rect \"10,20,110,70\"", "link top 10,20,110,70 kind 0"},
        {"print link to anchor \"top\" with rectangle \"5,5,5,5\"", "link top 5,5,6,6 kind 1"},
        {"print link to url \"http://example.com/\" with rect \"0,0,30,-4\"",
         "link http://example.com/ 0,0,30,1 kind 2"},
        {"print bookmark \"Intro\"", "bookmark Intro 0,0 level 0 open"},
        {"print bookmark \"Intro\" with level 2 at \"7,8\" initially closed", "bookmark Intro 7,8 level 2 closed"},
        {"print bookmark \"Intro\" initially open", "bookmark Intro 0,0 level 0 open"},
        {"print bookmark \"Intro\" initially (\"clo\" & \"sed\")", "bookmark Intro 0,0 level 0 closed"},
        {"print bookmark \"Intro\" initially \"open\"", "bookmark Intro 0,0 level 0 open"},
        // Levels round half away from zero; a level above zero is a level.
        {"print bookmark \"L\" with level 2.5", "bookmark L 0,0 level 3 open"},
        {"print bookmark \"L\" with level 0.5", "bookmark L 0,0 level 1 open"},
        {"print bookmark \"L\" with level 2.49", "bookmark L 0,0 level 2 open"},
        {"print bookmark \"L\" with level -3", "bookmark L 0,0 level 0 open"},
        // Native titles are converted to UTF-8.
        {"print bookmark \"caf\" & numToChar(233) & numToChar(128)",
         "bookmark caf\xC3\xA9\xE2\x82\xAC 0,0 level 0 open"},
        // UTF-16 titles too: A, the euro sign and a character beyond the
        // first plane as a surrogate pair; an odd last byte is dropped.
        {"print unicode bookmark numToChar(65) & numToChar(0) & numToChar(172) & numToChar(32) & "
         "numToChar(61) & numToChar(216) & numToChar(0) & numToChar(222) & numToChar(66)",
         "bookmark A\xE2\x82\xAC\xF0\x9F\x98\x80 0,0 level 0 open"},
        {"print unicode bookmark empty", "bookmark  0,0 level 0 open"},
        {"print unicode bookmark numToChar(65)", "bookmark  0,0 level 0 open"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Printed(c.statement), Calls{c.item}) << c.statement;
}

TEST_F(PrintCommandTest, FailuresPrintNothing)
{
    // Card 7 does not exist and "all cards of" needs a stack, so both end in 412. A point with one
    // number and a rectangle with three are refused rather than filled up with zeros.
    struct Case {
        const char *statement;
        int error;
    } cases[] = {
        {"print card 7", 412},
        {"print all cards of card 1", 412},
        {"print \"many\" cards", 404},
        {"print card from \"0,0\" to \"1\"", 408},
        {"print card into \"1,2,3\"", 409},
        {"print bookmark \"b\" initially \"ajar\"", 727},
        {"print anchor \"a\" at \"1\"", 713},
    };
    for (const Case &c : cases) {
        printer.log.clear();
        // Run is called directly because Printed expects success. The log must stay empty as well:
        // an error raised after something had reached the printer would not be enough.
        EXPECT_EQ(Run(std::string("  ") + c.statement + "\n"), KXstatuserror) << c.statement;
        EXPECT_TRUE(HasError(c.error)) << c.statement;
        EXPECT_TRUE(printer.log.empty()) << c.statement;
    }
    // A stack that is not open prints nothing.
    stack->openCount = 0;
    // The same statement succeeds in the card cases above; only the open count differs.
    EXPECT_EQ(Run("  print card\n"), KXstatuserror);
    EXPECT_TRUE(HasError(411));
    EXPECT_TRUE(printer.log.empty());
}

TEST_F(PrintCommandTest, OpenAndClosePrintingMakeOneDocumentOfNestedJobs)
{
    printer.log.clear();
    // The inner open and close only move the job depth from 1 to 2 and back. The link printed
    // after the inner close must still reach the device, which shows that the document stayed open
    // until the outer close.
    EXPECT_EQ(Run("  open printing\n"
                  "  print anchor \"a\" at \"1,2\"\n"
                  "  open printing\n"
                  "  print bookmark \"b\"\n"
                  "  close printing\n"
                  "  print link to anchor \"a\" with rect \"0,0,10,10\"\n"
                  "  close printing\n"),
              KXstatusdone);
    EXPECT_EQ(printer.log, (Calls{"anchor a 1,2", "bookmark b 0,0 level 0 open", "link a 0,0,10,10 kind 1"}));
    // Two opens but one document; the depth back at zero shows that each open was matched by a
    // close.
    EXPECT_EQ(printer.documents_begun, 1);
    EXPECT_EQ(printer.documents_ended, 1);
    EXPECT_EQ(printer.GetJobDepth(), 0u);
}

TEST_F(PrintCommandTest, CancelPrintingEndsTheDocumentAndSaysSo)
{
    // After the cancel the rest of the handler still runs without an error: the anchor is dropped
    // and "close printing" has no document left to end.
    EXPECT_EQ(Run("  open printing\n"
                  "  cancel printing\n"
                  "  put the result into gLog\n"
                  "  print anchor \"late\" at \"1,2\"\n"
                  "  close printing\n"),
              KXstatusdone);
    EXPECT_EQ(kxtest::VariableText(log), "Cancel");
    EXPECT_TRUE(printer.log.empty());
    // Ended once, by the cancel or the close but not by both.
    EXPECT_EQ(printer.documents_ended, 1);
    EXPECT_EQ(printer.GetJobDepth(), 0u);
}

TEST_F(PrintCommandTest, OpenPrintingWithDialogOpensAJobOnlyWhenConfirmed)
{
    DialogDisplay display;
    // The display is a local object, so the global is cleared at the end of the test, before the
    // object goes. The checks in between are EXPECTs, which do not return early and skip that.
    KXdisplay = &display;
    printer.dialog_result = kKXPrinterDialogCancelled;
    // A cancelled dialog is no script error: the handler finishes, the result says "cancel", and
    // neither a job nor a document is begun.
    EXPECT_EQ(Run("  open printing with dialog as sheet\n  put the result into gLog\n"), KXstatusdone);
    EXPECT_EQ(kxtest::VariableText(log), "cancel");
    EXPECT_EQ(printer.GetJobDepth(), 0u);
    EXPECT_EQ(printer.documents_begun, 0);
    printer.dialog_result = kKXPrinterDialogDone;
    EXPECT_EQ(Run("  open printing with dialog\n"), KXstatusdone);
    // The job outlives the handler that opened it, and the next Run closes it.
    EXPECT_EQ(printer.GetJobDepth(), 1u);
    EXPECT_EQ(Run("  close printing\n"), KXstatusdone);
    EXPECT_EQ(printer.documents_ended, 1);
    EXPECT_EQ(printer.dialogs, (Calls{"sheet", "dialog"}));
    KXdisplay = nullptr;
}

TEST_F(PrintCommandTest, APrinterInstalledForAJobGivesWayOnceTheJobCloses)
{
    RecordingPrinter *installed = new RecordingPrinter;
    // Initialized by hand, as the fixture does for its own printer, before it becomes the current
    // one.
    installed->Initialize();
    KXprinter = installed;
    // Two opens and one close leave one level open.
    EXPECT_EQ(Run("  open printing\n  open printing\n  close printing\n"), KXstatusdone);
    // A job is still open: the printer stays.
    EXPECT_EQ(KXprinter, installed);
    // The last level closes and KXprinter falls back to KXsystemprinter, which SetUp pointed at
    // the fixture's printer. The test does not read through "installed" after this.
    EXPECT_EQ(Run("  close printing\n"), KXstatusdone);
    EXPECT_EQ(KXprinter, &printer);
    // Reset printing ends every level of the job first.
    installed = new RecordingPrinter;
    installed->Initialize();
    KXprinter = installed;
    // Two levels are open and no close is given, so the reset alone has to bring the fixture's
    // printer back.
    EXPECT_EQ(Run("  open printing\n  open printing\n  reset printing\n"), KXstatusdone);
    EXPECT_EQ(KXprinter, &printer);
}

}  // namespace

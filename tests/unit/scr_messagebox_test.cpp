// The message box: without a user interface a value goes to standard
// output with one line feed; with one it becomes the text of the first
// field of the "Message Box" stack's current card, and that stack is shown.
#include "script/scr_messagebox.h"

#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"
#include "tests/support/captured_output.h"
#include "tests/support/script_runtime.h"
#include "tests/support/script_text.h"
#include "text/txt_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXdisplay = new KXDisplay;
        KXdispatcher = new KXDispatch;
    }
    void TearDown() override
    {
        KXServicesSetNoUserInterface(true);
        KXmessageboxstack = nullptr;
        delete KXdispatcher;
        KXdispatcher = nullptr;
        delete KXdisplay;
        KXdisplay = nullptr;
        KXdefaultstack = nullptr;
        kxtest::ScriptRuntimeStop();
    }

    // A main stack of that name with one card holding the given number of
    // fields, ids 101 on.
    KXStack *BoxStack(const char *name, int fieldCount)
    {
        KXStack *stack = new KXStack;
        stack->SetName(name);
        stack->owner = KXdispatcher;
        KXCard *card = new KXCard;
        card->id = 1;
        card->owner = stack;
        card->AppendTo(&stack->cards);
        stack->currentCard = card;
        for (int i = 0; i < fieldCount; i++) {
            KXField *field = new KXField;
            field->id = 101 + i;
            field->owner = stack;
            stack->AddControl(field);
            card->AddControl(field);
            fields.push_back(field);
        }
        KXdispatcher->AddMainStack(stack);
        return stack;
    }

    std::string FieldText(KXField *field)
    {
        KXWorkValue value;
        EXPECT_TRUE(field->ExportText(0, value));
        return kxtest::Str(value);
    }

    void Put(const char *text)
    {
        KXWorkValue value;
        value.CopyString(KXStringRef(text, uint32_t(strlen(text))));
        KXMessageBoxPut(value);
    }

    KXVariable *log = nullptr;
    std::vector<KXField *> fields;
};

TEST_F(MessageBoxTest, WithoutUserInterfaceValuesGoToStandardOutputWithOneLineFeed)
{
    struct Case {
        const char *text;
        const char *printed;
    } const cases[] = {
        {"hello", "hello\n"},
        {"two\nlines\n", "two\nlines\n"},
        {"", ""},
        {"a\n\n", "a\n\n"},
    };
    KXServicesSetNoUserInterface(true);
    for (const Case &c : cases) {
        kxtest::CapturedOutput stdoutTaken(1);
        Put(c.text);
        EXPECT_EQ(stdoutTaken.Take(), c.printed) << c.text;
    }
}

TEST_F(MessageBoxTest, WithUserInterfaceTheFirstFieldTakesTheTextAndTheBoxIsShown)
{
    BoxStack("Other", 1);
    KXStack *box = BoxStack("Message Box", 2);
    KXServicesSetNoUserInterface(false);
    EXPECT_FALSE(KXStackIsShown(box));
    kxtest::CapturedOutput stdoutTaken(1);
    Put("first");
    Put("line 1\nline 2");
    EXPECT_EQ(stdoutTaken.Take(), "");
    EXPECT_EQ(KXmessageboxstack, box);
    EXPECT_TRUE(KXStackIsShown(box));
    EXPECT_EQ(FieldText(fields[1]), "line 1\nline 2");
    EXPECT_EQ(FieldText(fields[2]), "");
    EXPECT_EQ(FieldText(fields[0]), "");
}

TEST_F(MessageBoxTest, ABoxWithoutFieldsOrNoBoxAtAllTakesNothing)
{
    KXServicesSetNoUserInterface(false);
    kxtest::CapturedOutput stdoutTaken(1);
    Put("lost");
    EXPECT_EQ(KXmessageboxstack, nullptr);
    KXStack *box = BoxStack("message box", 0);
    Put("kept nowhere");
    EXPECT_EQ(stdoutTaken.Take(), "");
    EXPECT_EQ(KXmessageboxstack, box);
    EXPECT_TRUE(KXStackIsShown(box));
}

// Standard output that keeps each write apart.
class WriteLog : public KXStream {
public:
    std::vector<std::string> writes;
    int ReadRaw(char *, size_t, uint32_t *) override { return KX_STREAM_ERROR; }
    int WriteRaw(const char *bytes, size_t n) override
    {
        writes.emplace_back(bytes, n);
        return KX_STREAM_DONE;
    }
    int SeekRelative(int64_t) override { return KX_STREAM_ERROR; }
    int SeekAbsolute(int64_t) override { return KX_STREAM_ERROR; }
    int SeekFromEnd(int64_t) override { return KX_STREAM_ERROR; }
    int64_t Tell() override { return 0; }
    bool AtEnd() override { return true; }
};

// A line goes out whole in one write, its line feed with it, so that lines
// of processes sharing a pipe or a log do not break apart; a line of any
// length gives the same bytes.
TEST_F(MessageBoxTest, EachLineGoesToStandardOutputInOneWrite)
{
    std::string longest(1023, 'x');
    std::string longer(5000, 'y');
    struct Case {
        std::string text;
        std::vector<std::string> writes;
    } const cases[] = {
        {"hello", {"hello\n"}},
        {"two\nlines", {"two\nlines\n"}},
        {"ends\n", {"ends\n"}},
        {"", {}},
        {longest, {longest + "\n"}},
        {longer, {longer, "\n"}},
    };
    KXServicesSetNoUserInterface(true);
    KXStream *saved = KXstdoutstream;
    WriteLog log;
    KXstdoutstream = &log;
    for (const Case &c : cases) {
        log.writes.clear();
        Put(c.text.c_str());
        EXPECT_EQ(log.writes, c.writes) << c.text.size();
    }
    KXstdoutstream = saved;
}

}  // namespace

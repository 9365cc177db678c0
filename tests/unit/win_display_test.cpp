/*
 * Runs a plain KXDisplay through its simple answers, its queue of pending messages, its waits and
 * its timed moves. Time is a manual clock that starts at 1000 seconds; Wait advances it, while the
 * move tests pass times straight to StepMoves. Messages arrive at two Target objects, which write
 * them as text lines into one shared list, so the tests can compare order, time and parameters
 * together. Names are made through the fixture and must be released at the end of a test, before
 * TearDown closes the name table.
 */
#include "platform/windows/win_display.h"

#include "foundation/fnd_names.h"
#include "objects/obj_deletion.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"

#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// An object that notes every message the display delivers to it.
class Target : public KXObject {
public:
    const char *GetTypeName() const override { return "button"; }
    void HandleTimer(KXName *message, KXParameter *parameters) override
    {
        std::string line = KXNameGetCString(message);
        line += "@" + std::to_string(KXTimeNow());
        for (KXParameter *p = parameters; p != nullptr; p = p->next) {
            KXWorkValue value;
            p->FetchValue(value);
            KXStringRef text = value.GetText();
            line += "," + std::string(text.data, text.length);
        }
        // Noted before onMessage runs, so anything the callback causes is listed after the message
        // that led to it.
        delivered->push_back(line);
        // Calling an empty std::function throws, and targets have no callback unless a test sets
        // one.
        if (onMessage)
            onMessage();
    }
    // Borrowed from the fixture and null until set, so it must be assigned before the first
    // delivery.
    std::vector<std::string> *delivered = nullptr;
    // Runs after each delivery, as a handler would.
    std::function<void()> onMessage;
};

class DisplayTest : public ::testing::Test, protected kxtest::NameMaker {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXNamesInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXResultVariablesCreate());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        clock = 1000.0;
        // The clock code keeps the address of this member, which is why TearDown resets it to null
        // before the fixture goes away.
        KXClockSetManual(&clock);
        display = new KXDisplay;
        KXdisplay = display;
        a = new Target;
        b = new Target;
        a->delivered = &delivered;
        b->delivered = &delivered;
        KXquitting = 0;
    }
    void TearDown() override
    {
        // Deleting an object takes it off the display's moving objects, so the targets must go
        // while the display still exists.
        delete a;
        delete b;
        delete display;
        KXdisplay = nullptr;
        KXClockSetManual(nullptr);
        KXDeletionPoolFinalize();
        KXResultVariablesDestroy();
        KXErrorListsDestroy();
        KXNamesFinalize();
        KXNameTableFinalize();
    }
    std::string Result()
    {
        KXStringRef text = KXresult->value.GetText();
        // The data of an empty text may be null, which std::string must not be given.
        return std::string(text.data != nullptr ? text.data : "", text.length);
    }

    double clock;
    KXDisplay *display;
    Target *a, *b;
    std::vector<std::string> delivered;
};

TEST_F(DisplayTest, PlainDisplayAnswers)
{
    EXPECT_EQ(display->GetWidth(), 1);
    EXPECT_EQ(display->GetHeight(), 1);
    EXPECT_EQ(display->GetDepth(), 0);
    KXDisplayInfo *displays = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(display->GetDisplays(false, &displays, &count));
    KXRectangle geometry;
    // No window 42 was ever created; the plain display still answers, with a fixed 32 by 32 size.
    ASSERT_TRUE(display->GetWindowGeometry(KXWindowRef{0, 42}, &geometry));
    EXPECT_EQ(geometry.x, 0);
    EXPECT_EQ(geometry.width, 32);
    EXPECT_EQ(geometry.height, 32);
    EXPECT_FALSE(display->CheckAbortKey());

    EXPECT_STREQ(display->GetBeepSound(), "system");
    // The comparison respects case, and a refused sound leaves the current one in place.
    EXPECT_FALSE(display->SetBeepSound("Internal"));
    EXPECT_TRUE(display->SetBeepSound("internal"));
    EXPECT_FALSE(display->SetBeepSound("loud"));
    EXPECT_STREQ(display->GetBeepSound(), "internal");

    EXPECT_EQ(display->GetBackground().pixel, 0xFFC0C0C0u);
    EXPECT_EQ(display->GetGrey().red, 0x8080);
    // Only the high byte of each channel reaches the pixel: 0x12FF gives 0x12. Going back repeats
    // that byte, so red returns as 0x1212 and its low byte is lost.
    KXColor color = {0, 0x12FF, 0x3400, 0xFFFF};
    KXDisplay::ResolveColorPixel(color);
    EXPECT_EQ(color.pixel, 0xFF1234FFu);
    KXDisplay::QueryColorComponents(color);
    EXPECT_EQ(color.red, 0x1212);
    EXPECT_EQ(color.blue, 0xFFFF);
}

TEST_F(DisplayTest, QueueKeepsTimeOrderAndInsertionOrderOfEqualTimes)
{
    KXName *m = Name("m");
    EXPECT_EQ(display->AddPendingMessage(a, m, 1003.0, nullptr), 1u);
    EXPECT_EQ(display->AddPendingMessage(a, m, 1001.0, nullptr), 2u);
    EXPECT_EQ(display->AddPendingMessage(b, m, 1003.0, nullptr), 3u);
    // The delay is in milliseconds, while the due times of messages are in seconds. Timers carry
    // id 0 and take no number from the message ids.
    display->AddTimer(a, Name("idle"), 2000);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < display->GetPendingMessageCount(); i++)
        ids.push_back(display->GetPendingMessage(i).id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 0, 1, 3}));  // the timer is due at 1002

    // One timer per object and name: a second replaces the first.
    display->AddTimer(a, Name("IDLE"), 500);
    EXPECT_EQ(display->GetPendingMessageCount(), 4u);
    EXPECT_EQ(display->GetPendingMessage(0).id, 0u);
    EXPECT_DOUBLE_EQ(display->GetPendingMessage(0).due, 1000.5);

    display->CancelMessageById(1);
    EXPECT_EQ(display->GetPendingMessageCount(), 3u);
    // A null name cancels all that is pending for the object, here its timer and message 2, and
    // leaves b alone.
    display->CancelMessage(a, nullptr);
    ASSERT_EQ(display->GetPendingMessageCount(), 1u);
    EXPECT_EQ(display->GetPendingMessage(0).id, 3u);
    ReleaseNames();
}

TEST_F(DisplayTest, SendFormListsAndReportsItsId)
{
    KXName *m = Name("hello");
    ASSERT_TRUE(display->AddMessageForSend(a, m, 1002.5, nullptr));
    EXPECT_EQ(Result(), "1");
    display->AddTimer(a, Name("blink"), 10);  // timers are not listed
    ASSERT_TRUE(display->AddMessageForSend(b, m, 1001.25, nullptr));
    // The timer in between used up no id.
    EXPECT_EQ(Result(), "2");

    KXWorkValue list;
    display->ListPendingMessages(list);
    KXStringRef text = list.GetText();
    EXPECT_EQ(std::string(text.data, text.length),
              "2,1001.25,hello,the templateButton\n1,1002.5,hello,the templateButton");
    ReleaseNames();
}

TEST_F(DisplayTest, WaitDeliversDueMessagesOnTime)
{
    KXName *m = Name("tick");
    display->AddMessageWithParams(a, m, "one", "two");
    display->AddPendingMessage(b, m, 1002.0, nullptr);
    display->AddPendingMessage(a, m, 1001.0, nullptr);
    // The arguments are the seconds, whether script messages are dispatched, and whether any event
    // ends the wait. The message with parameters is due at once, at 1000.
    EXPECT_FALSE(display->Wait(5.0, true, false));
    EXPECT_EQ(delivered, (std::vector<std::string>{"tick@1000.000000,one,two", "tick@1001.000000",
                                                   "tick@1002.000000"}));
    // The wait runs its full 5 seconds although the queue is empty after 1002.
    EXPECT_DOUBLE_EQ(clock, 1005.0);
    EXPECT_EQ(display->GetPendingMessageCount(), 0u);

    // With any-event the wait returns after the first delivery.
    delivered.clear();
    display->AddPendingMessage(a, m, 1007.0, nullptr);
    display->AddPendingMessage(a, m, 1008.0, nullptr);
    display->Wait(60.0, true, true);
    EXPECT_EQ(delivered, (std::vector<std::string>{"tick@1007.000000"}));
    // The clock stops at the delivery, not at the limit of 60 seconds, and the message for 1008 is
    // still queued.
    EXPECT_DOUBLE_EQ(clock, 1007.0);
    display->CancelMessage(a, nullptr);
    ReleaseNames();
}

TEST_F(DisplayTest, WaitWithoutDispatchRunsOnlyEngineTimers)
{
    KXName *m = Name("script");
    display->AddPendingMessage(a, m, 1000.0, nullptr);
    display->AddTimer(b, Name("blink"), 100);
    display->AddTimer(b, KXnameidle, 0);
    display->Wait(1.0, false, false);
    // The script message waits and "idle" is postponed by idleRate; the
    // blink timer behind them runs on time.
    EXPECT_EQ(delivered, (std::vector<std::string>{"blink@1000.100000"}));
    ASSERT_EQ(display->GetPendingMessageCount(), 2u);
    EXPECT_EQ(display->GetPendingMessage(0).id, 1u);
    EXPECT_TRUE(KXNameIsEqualTo(display->GetPendingMessage(1).name, KXnameidle, true));
    EXPECT_GT(display->GetPendingMessage(1).due, 1000.0);

    delivered.clear();
    display->Wait(0.0, true, false);  // a zero wait still runs one round
    EXPECT_EQ(delivered.size(), 1u);
    display->CancelMessage(a, nullptr);
    display->CancelMessage(b, nullptr);
    ReleaseNames();
}

TEST_F(DisplayTest, SendFormRefusesAFullQueue)
{
    KXName *m = Name("m");
    for (uint32_t i = 0; i < kKXPendingMessagesMaximum; i++)
        display->AddPendingMessage(a, m, 2000.0, nullptr);
    // Emptied first, so that an id reported by the refused call would show.
    KXresult->Clear();
    // The time is long past, yet being overdue does not win a place in a full queue.
    EXPECT_FALSE(display->AddMessageForSend(a, m, 1.0, nullptr));
    EXPECT_EQ(display->GetPendingMessageCount(), kKXPendingMessagesMaximum);
    EXPECT_EQ(Result(), "");
    display->CancelMessage(a, nullptr);
    EXPECT_EQ(display->GetPendingMessageCount(), 0u);
    ReleaseNames();
}

TEST_F(DisplayTest, MovesFollowThePathAndStopWithAMessage)
{
    a->rect = KXRectangle{0, 0, 10, 10};
    // Path points are centres: a 10 by 10 rectangle at (0, 0) starts at (5, 5), and reaching (105,
    // 5) puts its x at 100.
    KXPoint path[] = {{5, 5}, {105, 5}, {105, 55}};
    // A duration of zero asks for one worked out from KXmovespeed, and the call writes it back.
    double duration = 0.0;
    KXmovespeed = 100;
    ASSERT_TRUE(display->AddMove(a, path, 3, &duration, false));
    EXPECT_DOUBLE_EQ(duration, 1.5);  // 150 pixels at 100 per second
    double next = 0.0;
    // Half a second at 100 pixels per second covers 50 pixels of the first segment.
    display->StepMoves(1000.5, &next);
    EXPECT_EQ(a->rect.x, 50);
    EXPECT_EQ(a->rect.y, 0);
    EXPECT_DOUBLE_EQ(next, 1000.5 + KXsyncrate / 1000.0);

    // Locking holds the move; unlocking resumes where it stopped.
    clock = 1000.5;
    display->SetLockMoves(true);
    clock = 1010.0;
    display->StepMoves(1010.0, &next);
    EXPECT_EQ(a->rect.x, 50);
    display->SetLockMoves(false);
    display->StepMoves(1010.25, &next);
    // The 9.5 seconds under the lock do not count. The move had done 0.5 seconds and gains 0.25,
    // which makes 75 pixels.
    EXPECT_EQ(a->rect.x, 75);

    KXWorkValue moving;
    display->ListMovingObjects(moving);
    KXStringRef text = moving.GetText();
    EXPECT_EQ(std::string(text.data, text.length), "the templateButton");

    display->StepMoves(1012.0, &next);  // the first segment ends ...
    EXPECT_EQ(a->rect.x, 100);
    EXPECT_EQ(a->rect.y, 0);
    display->StepMoves(1012.0, &next);  // ... and the second, long overdue
    EXPECT_EQ(a->rect.x, 100);
    EXPECT_EQ(a->rect.y, 50);
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].substr(0, 12), "moveStopped@");

    ASSERT_TRUE(display->AddMove(b, path, 2, &duration, true));
    display->StopMove(b, true);
    // b was given no rectangle, so there is no offset of 5 from the centre and x is 105 where a
    // ended at 100.
    EXPECT_EQ(b->rect.x, 105);
    EXPECT_EQ(delivered.size(), 1u);
    KXmovespeed = 200;
}

// What a moving-object list reads as text.
std::string MovingObjects(KXDisplay *display)
{
    KXWorkValue moving;
    display->ListMovingObjects(moving);
    KXStringRef text = moving.GetText();
    return std::string(text.data != nullptr ? text.data : "", text.length);
}

TEST_F(DisplayTest, MoveStoppedHandlersMayStopAndStartMoves)
{
    // The handler of a's end stops b, which the same step reaches after a,
    // and starts a new move of a.
    a->rect = KXRectangle{0, 0, 10, 10};
    b->rect = KXRectangle{0, 20, 10, 10};
    KXPoint pathA[] = {{5, 5}, {105, 5}};
    KXPoint pathB[] = {{5, 25}, {5, 1025}};
    KXPoint back[] = {{105, 5}, {5, 5}};
    // Captures the local array by reference, so the callback must be cleared before this test
    // returns.
    a->onMessage = [this, &back] {
        display->StopMove(b, false);
        double duration = 1.0;
        // Silent, so the end of the new move cannot run this handler again.
        display->AddMove(a, back, 2, &duration, true);
    };
    double duration = 1.0;
    ASSERT_TRUE(display->AddMove(a, pathA, 2, &duration, false));
    duration = 100.0;
    ASSERT_TRUE(display->AddMove(b, pathB, 2, &duration, false));
    double next = 0.0;
    display->StepMoves(1002.0, &next);
    EXPECT_EQ(a->rect.x, 100);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].substr(0, 12), "moveStopped@");
    // Both targets read the same as text, so what counts is that there is one line: b is gone and
    // the new move of a is listed.
    EXPECT_EQ(MovingObjects(display), "the templateButton");
    a->onMessage = nullptr;
    display->StopMove(a, false);
    EXPECT_EQ(MovingObjects(display), "");
}

TEST_F(DisplayTest, EndMovePlacesAtTheEndAndTellsUnlessSilenced)
{
    KXPoint path[] = {{5, 5}, {55, 5}, {55, 105}};
    struct Case {
        bool without_messages;
        size_t messages;
    } cases[] = {{false, 1}, {true, 0}};
    for (const Case &c : cases) {
        delivered.clear();
        a->rect = KXRectangle{0, 0, 10, 10};
        // The clock never moves in this test, so only EndMove can finish the 50 seconds.
        double duration = 50.0;
        ASSERT_TRUE(display->AddMove(a, path, 3, &duration, c.without_messages));
        EXPECT_TRUE(display->EndMove(a));
        EXPECT_EQ(a->rect.x, 50);
        EXPECT_EQ(a->rect.y, 100);
        EXPECT_EQ(delivered.size(), c.messages);
        // The move is already gone, so a second call returns false and sends nothing.
        EXPECT_FALSE(display->EndMove(a));
        EXPECT_EQ(delivered.size(), c.messages);
    }
}

TEST_F(DisplayTest, DestroyedObjectsLeaveTheMovingObjects)
{
    Target *c = new Target;
    c->delivered = &delivered;
    c->rect = KXRectangle{0, 0, 10, 10};
    KXPoint path[] = {{5, 5}, {505, 5}};
    double duration = 10.0;
    ASSERT_TRUE(display->AddMove(c, path, 2, &duration, false));
    ASSERT_TRUE(display->AddMove(a, path, 2, &duration, false));
    // Deleted in mid-move. c writes to the same list as a, so a message from it would raise the
    // count of 1 below.
    delete c;
    EXPECT_EQ(MovingObjects(display), "the templateButton");
    double next = 0.0;
    display->StepMoves(1020.0, &next);
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(MovingObjects(display), "");
}

} // namespace

// The move command: an object glides along a path of points over a time,
// or at moveSpeed pixels per second. The display steps every moving object
// while it waits; the command waits for the end of the path unless told
// not to, and the object gets "moveStopped" at the end unless the move was
// made without messages.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"

#include "foundation/fnd_geometry.h"
#include "foundation/fnd_number.h"
#include "objects/obj_object.h"
#include "platform/windows/win_display.h"
#include "script/scr_chunk.h"
#include "script/scr_expression.h"
#include "script/scr_node.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <memory>
#include <new>
#include <string>

namespace {

const int16_t kStatementMove = 66;

// Errors.
enum : uint16_t {
    kErrorMoveObject = 247,
    kErrorMoveDestination = 248,
    kErrorMoveStart = 249,
    kErrorMoveWithout = 250,
    kErrorMoveTo = 251,
    kErrorMoveInterrupted = 324,
    kErrorMoveResolve = 325,
    kErrorMoveDestinationValue = 326,
    kErrorMoveTimeValue = 327,
    kErrorMoveTimeNumber = 328,
    kErrorMoveDestinationText = 329,
    kErrorMoveStartValue = 330,
    kErrorMoveStartText = 331,
};

class KXMove : public KXStatement {
public:
    ~KXMove() override
    {
        delete object;
        delete start;
        delete destination;
        delete time;
    }
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    int Fail(uint16_t code, const std::string &text) { return KXCommandFail(code, line, column, text); }
    // The path the move follows into points and count (count 0: nothing
    // to move along); false after an error.
    bool MakePath(KXWorkValue &w, KXObject *target, std::unique_ptr<KXPoint[]> *points, uint16_t *count);
    // The time clause in seconds (0 without one); false after an error.
    bool EvalDuration(KXWorkValue &w, double *seconds);

    KXChunk *object = nullptr;
    KXExpression *start = nullptr;
    KXExpression *destination = nullptr;
    KXExpression *time = nullptr;
    uint16_t unit = KXunitticks;
    bool relative = false;
    bool messages = true;
    bool waiting = true;
};

int KXMove::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXCommandObjectParse(t, &object, kErrorMoveObject) != 1)
        return 0;
    int r = KXCommandTextSkip(t, "from");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && t.ParseExpression(false, true, &start) != 1) {
        KXParseErrorAdd(t, kErrorMoveStart);
        return 0;
    }
    static const char *const directions[] = {"to", "rel", "relative", nullptr};
    uint16_t which = 0;
    r = KXCommandTextSkipAny(t, directions, &which);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, kErrorMoveTo);
        return 0;
    }
    relative = which != 0;
    if (t.ParseExpression(false, true, &destination) != 1) {
        KXParseErrorAdd(t, kErrorMoveDestination);
        return 0;
    }
    if (ParseTimeClause(t, &time, &unit) != 1)
        return 0;
    r = KXCommandTextSkip(t, "without");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        static const char *const forms[] = {"messages", "waiting", nullptr};
        r = KXCommandTextSkipAny(t, forms, &which);
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound) {
            KXParseErrorAdd(t, kErrorMoveWithout);
            return 0;
        }
        if (which == 0)
            messages = false;
        else
            waiting = false;
    }
    return 1;
}

// Reads "x,y" exactly into a point.
bool KXPointRead(const std::string &text, KXPoint *point)
{
    return KXTextToInt16Pair(KXStringRef(text.data(), uint32_t(text.size())), &point->x, &point->y);
}

bool KXMove::MakePath(KXWorkValue &w, KXObject *target, std::unique_ptr<KXPoint[]> *points, uint16_t *count)
{
    std::string text;
    if (!KXCommandEvalText(destination, w, &text))
        return Fail(kErrorMoveDestinationValue, "");
    if (start != nullptr) {
        KXPoint to;
        if (!KXPointRead(text, &to))
            return Fail(kErrorMoveDestinationText, text);
        std::string from;
        if (!KXCommandEvalText(start, w, &from))
            return Fail(kErrorMoveStartValue, "");
        points->reset(new (std::nothrow) KXPoint[2]);
        if (*points == nullptr)
            return false;
        if (!KXPointRead(from, &(*points)[0]))
            return Fail(kErrorMoveStartText, from);
        (*points)[1] = to;
        *count = 2;
        return true;
    }
    KXPoint *read = nullptr;
    uint16_t read_count = 0;
    bool readable = KXTextToPoints(KXStringRef(text.data(), uint32_t(text.size())), &read, &read_count);
    points->reset(read);
    if (!readable)
        return Fail(kErrorMoveDestinationText, text);
    *count = read_count;
    if (read_count != 1)
        return true;
    // One point: the path runs from the object's centre to it, or by it
    // with "rel".
    const KXRectangle *rect = target->GetRect();
    KXPoint centre = {int16_t(rect->x + rect->width / 2), int16_t(rect->y + rect->height / 2)};
    KXPoint end = read[0];
    if (relative) {
        end.x = int16_t(end.x + centre.x);
        end.y = int16_t(end.y + centre.y);
    }
    points->reset(new (std::nothrow) KXPoint[2]);
    if (*points == nullptr)
        return false;
    (*points)[0] = centre;
    (*points)[1] = end;
    *count = 2;
    return true;
}

bool KXMove::EvalDuration(KXWorkValue &w, double *seconds)
{
    *seconds = 0.0;
    if (time == nullptr)
        return true;
    if (time->Eval(w) != 1)
        return Fail(kErrorMoveTimeValue, "");
    if (!w.RequireReal(line, column, kErrorMoveTimeNumber, seconds))
        return false;
    if (unit == KXunitmilliseconds)
        *seconds /= 1000.0;
    else if (unit == KXunitticks)
        *seconds /= 60.0;
    return true;
}

int KXMove::Exec(KXWorkValue &w)
{
    KXObject *target = KXCommandObjectResolve(object, w);
    if (target == nullptr)
        return Fail(kErrorMoveResolve, "");
    std::unique_ptr<KXPoint[]> points;
    uint16_t count = 0;
    if (!MakePath(w, target, &points, &count))
        return 0;
    if (count == 0)
        return 1;
    double duration;
    if (!EvalDuration(w, &duration))
        return 0;
    if (KXdisplay == nullptr)
        return 1;
    if (!KXdisplay->AddMove(target, points.get(), count, &duration, !messages))
        return Fail(kErrorMoveInterrupted, "");
    if (!waiting)
        return 1;
    if (KXdisplay->Wait(duration, messages, false))
        return Fail(kErrorMoveInterrupted, "");
    // The wait ends at the path's end time, usually just before the last
    // step of the display: the move ends here, with its message.
    KXdisplay->EndMove(target);
    return 1;
}

}  // namespace

KXStatement *KXMoveCommandCreate(int16_t code)
{
    switch (code) {
    case kStatementMove: return new (std::nothrow) KXMove;
    default: return nullptr;
    }
}

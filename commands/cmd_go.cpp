#include "commands/cmd_go.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "foundation/fnd_bytestream.h"
#include "objects/runtime/rt_names.h"
#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_chunkobject.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_effectplay.h"
#include "objects/obj_object.h"
#include "objects/obj_popupmenu.h"
#include "objects/obj_screen.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_visual.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_debug.h"
#include "script/scr_execute.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"
#include "services/svc_stream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const uint32_t kTypeStack = 41;
const uint32_t kTypeBackground = 44;
const uint32_t kTypeCard = 45;

// Ordinals and "recent", "this", "next", "previous", "middle", "any".
bool KXGoIsOrdinal(uint32_t code)
{
    return code >= KXgorecent && code <= KXchunkany;
}

// Words of text chunks and "url": they start an expression naming a card.
bool KXGoIsTextChunk(uint32_t code)
{
    return code == 30 || (code >= 59 && code <= 64);
}

// The window modes a command word names.
bool KXGoModeWord(const char *word, uint32_t *mode)
{
    static const struct {
        const char *word;
        uint32_t mode;
    } kModes[] = {
        {"toplevel", KXstackmodetoplevel}, {"modeless", KXstackmodemodeless}, {"palette", KXstackmodepalette},
        {"modal", KXstackmodemodal},       {"sheet", KXstackmodesheet},       {"pulldown", KXstackmodepulldown},
        {"popup", KXstackmodepopup},       {"option", KXstackmodeoption},     {"drawer", KXstackmodedrawer},
    };
    for (const auto &m : kModes) {
        if (std::strcmp(word, m.word) == 0) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

// Puts the text into the result unless the result holds a text already.
void KXGoResultOffer(const char *text)
{
    if (KXServicesResultGet().empty())
        KXServicesResultSet(text);
}

// The specifier's expression as text; false when it does not evaluate.
bool KXGoEvalText(const KXGoSpecifier &s, KXWorkValue &w, std::string *text)
{
    return s.expression != nullptr && KXCommandEvalText(s.expression, w, text);
}

}  // namespace

KXGo::~KXGo()
{
    for (KXGoSpecifier &s : stacks)
        delete s.expression;
    delete background.expression;
    delete card.expression;
    delete window;
}

int KXGo::Fail(uint16_t code)
{
    KXExecutionErrorAdd(code, line, column);
    return KXstatuserror;
}

// ---- parsing -------------------------------------------------------------------------------

int KXGo::ParseObject(KXTokenizer &t, uint32_t type, uint32_t ordinal, uint32_t *lastType)
{
    // Objects come inner first; only a stack may follow a stack.
    if (*lastType != 0 && (type > *lastType || (type == *lastType && type != kTypeStack))) {
        KXParseErrorAdd(t, KXerrorgoorder);
        return 0;
    }
    KXGoSpecifier s;
    s.type = type;
    if (ordinal != 0) {
        s.kind = ordinal;
    } else {
        s.kind = KXchunknumberorname;
        uint8_t kind;
        int r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        const KXKeywordEntry *e;
        if (r == KXtokenread && kind == KXclassword && t.LookupKeyword(KXrowfactor, &e) == KXlookupfound &&
            e->type == KXtypeproperty)
            s.kind = KXchunkid;
        else if (r == KXtokenread)
            t.Backup();
        if (t.ParseExpression(true, false, &s.expression) != 1) {
            delete s.expression;
            KXParseErrorAdd(t, KXerrorgoexpression);
            return 0;
        }
    }
    if (type == kTypeStack)
        stacks.insert(stacks.begin(), s);
    else if (type == kTypeBackground)
        background = s;
    else
        card = s;
    *lastType = type;
    return 1;
}

int KXGo::ParseEnding(KXTokenizer &t)
{
    static const char *const dialogWords[] = {"dialog", "dialogs", "error", nullptr};
    if (std::strcmp(t.GetTokenBuffer(), "without") != 0 && KXCommandTextSkip(t, "without") == KXwordfailed)
        return 0;
    return KXCommandTextSkipAny(t, dialogWords, nullptr) == KXwordfailed ? 0 : 1;
}

// After "in": 1 with the window to reuse read, 2 when the statement ended
// (in a new window), 0 after an error.
int KXGo::ParseIn(KXTokenizer &t)
{
    if (t.SkipKeyword(KXrowfactor, KXtypethe, 0) == KXtokenerror)
        return 0;
    static const char *const windowWords[] = {"window", "stack", "wd", "project", "proj", nullptr};
    int r = KXCommandTextSkipAny(t, windowWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        if (t.SkipKeyword(KXrowfactor, KXtypeof, 0) == KXtokenerror)
            return 0;
        static const char *const thisWords[] = {"this", "current", nullptr};
        r = KXCommandTextSkipAny(t, thisWords, nullptr);
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            thisWindow = true;
            return KXCommandTextSkip(t, "window") == KXwordfailed ? 0 : 1;
        }
        if (t.ParseExpression(false, false, &window) != 1) {
            KXParseErrorAdd(t, KXerrorgowindow);
            return 0;
        }
        return 1;
    }
    static const char *const articles[] = {"a", "an", "the", nullptr};
    if (KXCommandTextSkipAny(t, articles, nullptr) == KXwordfailed || KXCommandTextSkip(t, "new") == KXwordfailed ||
        KXCommandTextSkip(t, "window") == KXwordfailed)
        return 0;
    return ParseEnding(t) == 1 ? 2 : 0;
}

int KXGo::ParseAs(KXTokenizer &t)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread && kind == KXclassword && KXGoModeWord(t.GetTokenBuffer(), &mode))
        return 1;
    if (r == KXtokenread && kind == KXclassnumber) {
        char *end = nullptr;
        long n = std::strtol(t.GetTokenBuffer(), &end, 10);
        if (end != nullptr && *end == 0 && n >= KXstackmodetoplevel && n <= KXstackmodehighest) {
            mode = uint32_t(n);
            return 1;
        }
    }
    KXParseErrorAdd(t, KXerrorgomode);
    return 0;
}

// Where the parse of the objects stands between words.
struct KXGo::ParseState {
    uint32_t ordinal = 0;    // an ordinal read, waiting for its object
    uint32_t lastType = 0;   // the type of the object read last
    bool expecting = true;   // an object may come
    bool pending = false;    // "of" or "on" wants one
};

int KXGo::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (!ParseVisibility(t))
        return 0;
    ParseState state;
    for (;;) {
        KXTokenizer before(t);
        uint8_t kind;
        int r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread)
            break;
        ParseStep step = ParseWord(t, before, kind, state);
        if (step == ParseStep::failed)
            return 0;
        if (step == ParseStep::done)
            return 1;
        if (step == ParseStep::end)
            break;
    }
    return ParseFinish(t, state);
}

// "hidden" and its synonyms first; false after an error.
bool KXGo::ParseVisibility(KXTokenizer &t)
{
    static const char *const hiddenWords[] = {"hidden", "inv", "invisible", nullptr};
    int r = KXCommandTextSkipAny(t, hiddenWords, nullptr);
    if (r == KXwordfailed)
        return false;
    visible = r != KXwordfound;
    return true;
}

// One word of the statement, just read; before is the place it started.
KXGo::ParseStep KXGo::ParseWord(KXTokenizer &t, const KXTokenizer &before, uint8_t kind, ParseState &state)
{
    const KXKeywordEntry *e = nullptr;
    bool keyword = kind == KXclassword && t.LookupKeyword(KXrowfactor, &e) == KXlookupfound;
    if (keyword && (e->type == KXtypethe || e->type == KXtypeto))
        return ParseStep::next;
    if (keyword && e->type == KXtypechunk && KXGoIsOrdinal(e->code)) {
        state.ordinal = e->code;
        return ParseStep::next;
    }
    const KXKeywordEntry *g;
    if (kind == KXclassword && t.LookupKeyword(KXrowgo, &g) == KXlookupfound) {
        ParseStep step = ParseWalkWord(t, g->code);
        if (step != ParseStep::unclaimed)
            return step;
    }
    if (keyword && e->type == KXtypechunk)
        return ParseChunkWord(t, before, e->code, state);
    if (keyword) {
        ParseStep step = ParseClauseWord(t, *e, state);
        if (step != ParseStep::unclaimed)
            return step;
    }
    return ParseNamedObject(t, before, keyword, state);
}

// The words of the go table that end the statement: start, finish, back,
// forth (with an optional count), home and help.
KXGo::ParseStep KXGo::ParseWalkWord(KXTokenizer &t, uint32_t code)
{
    if (code == KXgostart || code == KXgofinish) {
        card.kind = code;
        return KXCommandTextSkip(t, "card") == KXwordfailed ? ParseStep::failed : ParseStep::done;
    }
    if (code == KXgoback || code == KXgoforth) {
        // The walk replaces a card named before it ("go card 2 back").
        card.kind = code;
        delete card.expression;
        card.expression = nullptr;
        bool failed;
        if (!KXCommandTokenFollows(t, &failed))
            return failed ? ParseStep::failed : ParseStep::done;
        // A count that does not parse is no count.
        KXTokenizer mark(t);
        KXerrorsuppression++;
        int parsed = t.ParseExpression(false, false, &card.expression);
        KXerrorsuppression--;
        if (parsed != 1) {
            delete card.expression;
            card.expression = nullptr;
            t.CopyPosition(mark);
        }
        return ParseStep::done;
    }
    if (code == KXgohome || code == KXgohelp) {
        KXGoSpecifier s;
        s.kind = code;
        s.type = kTypeStack;
        stacks.insert(stacks.begin(), s);
        return ParseStep::done;
    }
    return ParseStep::unclaimed;
}

// A chunk word other than an ordinal: an object's type, or a text chunk
// starting an expression that names a card; any other is an error.
KXGo::ParseStep KXGo::ParseChunkWord(KXTokenizer &t, const KXTokenizer &before, uint32_t code, ParseState &state)
{
    if (code == kTypeStack || code == kTypeBackground || code == kTypeCard) {
        if (!state.expecting) {
            KXParseErrorAdd(t, KXerrorgosecondobject);
            return ParseStep::failed;
        }
        if (ParseObject(t, code, state.ordinal, &state.lastType) != 1)
            return ParseStep::failed;
        state.ordinal = 0;
        state.expecting = state.pending = false;
        return ParseStep::next;
    }
    if (KXGoIsTextChunk(code) && state.expecting && state.lastType == 0) {
        t.CopyPosition(before);
        card.kind = KXchunknumberorname;
        if (t.ParseExpression(false, false, &card.expression) != 1) {
            KXParseErrorAdd(t, KXerrorgoexpression);
            return ParseStep::failed;
        }
        state.lastType = kTypeCard;
        state.expecting = state.pending = false;
        return ParseStep::next;
    }
    KXParseErrorAdd(t, KXerrorgotype);
    return ParseStep::failed;
}

// The words around the objects: "marked", "of", "in" a window, "as" a
// mode, and the preposition of the ending.
KXGo::ParseStep KXGo::ParseClauseWord(KXTokenizer &t, const KXKeywordEntry &e, ParseState &state)
{
    if (e.type == KXtypeplural && std::strcmp(t.GetTokenBuffer(), "marked") == 0) {
        marked = true;
        return ParseStep::next;
    }
    if (e.type == KXtypeof) {
        state.expecting = state.pending = true;
        return ParseStep::next;
    }
    if (e.type == KXtypein) {
        int in = ParseIn(t);
        if (in != 1)
            return in == 2 ? ParseStep::done : ParseStep::failed;
        return ParseStep::next;
    }
    if (e.type != KXtypepreposition)
        return ParseStep::unclaimed;
    if (state.pending) {
        KXParseErrorAdd(t, KXerrorgopreposition);
        return ParseStep::failed;
    }
    if (std::strcmp(t.GetTokenBuffer(), "as") == 0)
        return ParseAs(t) == 1 ? ParseStep::next : ParseStep::failed;
    return ParseEnding(t) == 1 ? ParseStep::done : ParseStep::failed;
}

// Any other word: where an object may come, a word that is no keyword
// names a stack and a keyword a card; elsewhere the statement ends before
// it.
KXGo::ParseStep KXGo::ParseNamedObject(KXTokenizer &t, const KXTokenizer &before, bool keyword,
                                       ParseState &state)
{
    t.CopyPosition(before);
    if (!state.expecting)
        return ParseStep::end;
    if (ParseObject(t, keyword ? kTypeCard : kTypeStack, 0, &state.lastType) != 1)
        return ParseStep::failed;
    state.expecting = state.pending = false;
    return ParseStep::next;
}

// After the last word: an ordinal alone goes to that card ("go next");
// one left without its object, or an "of" without one, is an error.
int KXGo::ParseFinish(KXTokenizer &t, const ParseState &state)
{
    if (state.ordinal != 0 && !state.pending && card.kind == 0 && state.lastType == 0) {
        card.kind = state.ordinal;
        return 1;
    }
    if (state.pending || state.ordinal != 0) {
        KXParseErrorAdd(t, KXerrorgoincomplete);
        return 0;
    }
    return 1;
}

// ---- running -------------------------------------------------------------------------------

KXStack *KXGo::ResolveStack(KXWorkValue &w, const std::string &value, uint32_t kind, KXCard **card)
{
    KXServicesResultClear();
    KXStringRef text(value.data(), uint32_t(value.size()));
    if (KXIsStackData(text)) {
        KXStream *stream = KXStreamOpenMemory(text);
        KXStack *loaded = nullptr;
        if (stream != nullptr && KXdispatcher != nullptr &&
            KXdispatcher->LoadStack(nullptr, nullptr, stream, &loaded) == 0 && loaded != nullptr) {
            KXStreamClose(&stream);
            return loaded;
        }
        if (stream != nullptr)
            KXStreamClose(&stream);
        KXGoResultOffer("can't build stack from string");
        return nullptr;
    }
    if (kind == kTypeStack)
        return nullptr;
    KXStack *found = nullptr;
    if (KXdefaultstack != nullptr) {
        uint32_t number;
        if (kind == KXchunkid)
            found = KXChunkWholeNumber(value.c_str(), 0xFFFF, &number)
                        ? KXdefaultstack->FindStackByAltId(uint16_t(number))
                        : nullptr;
        else
            found = KXdefaultstack->FindStack(text);
    }
    if (found != nullptr)
        return found;
    KXObject *object = KXChunkObjectFromText(text, w);
    if (object != nullptr && object->GetType() == KXobjecttypestack)
        return static_cast<KXStack *>(object);
    if (object != nullptr && object->GetType() == KXobjecttypecard) {
        *card = static_cast<KXCard *>(object);
        return object->GetStack();
    }
    KXGoResultOffer("no such card");
    return nullptr;
}

// The stack gone to, or null: *status then holds the answer (done for the
// not-found ending).
KXStack *KXGo::FindStack(KXWorkValue &w, KXCard **named, int *status)
{
    *status = KXstatusdone;
    if (stacks.empty())
        return KXdefaultstack;
    const KXGoSpecifier &outer = stacks[0];
    switch (outer.kind) {
    case KXgohome: {
        KXStack *home = KXdispatcher != nullptr ? KXdispatcher->GetStacks() : nullptr;
        if (home != nullptr && home != KXdefaultstack && KXdefaultstack != nullptr) {
            KXStack *left = KXdefaultstack;
            left->Close();
            left->DestroyIfUnused();
        }
        return home;
    }
    case KXgohelp:
        return KXdefaultstack != nullptr ? KXdefaultstack->FindStack(KXStringRef("Help", 4)) : nullptr;
    case KXchunkthis:
        return KXdefaultstack;
    case KXchunkid:
    case KXchunknumberorname: {
        std::string text;
        if (!KXGoEvalText(outer, w, &text)) {
            *status = Fail(KXerrorgostack);
            return nullptr;
        }
        KXStack *stack = ResolveStack(w, text, outer.kind, named);
        if (stack == nullptr || stacks.size() < 2)
            return stack;
        const KXGoSpecifier &inner = stacks[1];
        if ((inner.kind != KXchunkid && inner.kind != KXchunknumberorname) || !KXGoEvalText(inner, w, &text)) {
            *status = Fail(KXerrorgosubstack);
            return nullptr;
        }
        *named = nullptr;
        if (inner.kind == KXchunknumberorname)
            return stack->FindSubstackByName(KXStringRef(text.data(), uint32_t(text.size())));
        uint32_t number;
        return KXChunkWholeNumber(text.c_str(), 0xFFFF, &number) ? stack->FindSubstackByAltId(uint16_t(number))
                                                                  : nullptr;
    }
    default:
        // A stack by ordinal is none.
        *status = KXstatuserror;
        return nullptr;
    }
}

// Restricts card lookups to the background named; false when none is.
bool KXGo::SelectBackground(KXWorkValue &w, KXStack *stack)
{
    stack->backgroundFilter = 0;
    if (background.kind == 0)
        return true;
    KXObject *group = nullptr;
    if (KXGoIsOrdinal(background.kind)) {
        group = stack->GetBackground(background.kind, nullptr);
    } else if (background.kind == KXchunkid || background.kind == KXchunknumberorname) {
        std::string text;
        if (!KXGoEvalText(background, w, &text)) {
            Fail(KXerrorgobackground);
            return false;
        }
        group = stack->GetBackground(background.kind, text.c_str());
    }
    if (group == nullptr)
        return false;
    stack->backgroundFilter = group->id;
    return true;
}

// The card gone to, or null; *status is KXstatuspass when the recent
// cards have done the going.
KXCard *KXGo::FindCard(KXWorkValue &w, KXStack **stack, KXCard *named, int *status)
{
    *status = KXstatusdone;
    KXStack *s = *stack;
    switch (card.kind) {
    case 0:
        return named != nullptr ? named : static_cast<KXCard *>(s->currentCard);
    case KXgostart:
    case KXgofinish:
        s->backgroundFilter = 0;
        KXrecentcards.GoEnd(card.kind == KXgostart);
        *status = KXstatuspass;
        return nullptr;
    case KXgoback:
    case KXgoforth: {
        s->backgroundFilter = 0;
        double count = 1;
        if (card.expression != nullptr) {
            KXWorkValue value(w.object, w.handlerList, w.handler);
            if (card.expression->Eval(value) != 1 || !KXCommandToNumber(value))
                return nullptr;
            count = value.number;
        }
        if (card.kind == KXgoback)
            count = -count;
        // The move is a signed 16-bit count.
        double whole = std::trunc(std::fmod(count, 65536.0));
        KXrecentcards.Go(int16_t(int32_t(whole)));
        *status = KXstatuspass;
        return nullptr;
    }
    case KXgorecent:
        KXrecentcards.Go(-1);
        *status = KXstatuspass;
        return nullptr;
    case KXchunkid:
    case KXchunknumberorname: {
        std::string text;
        if (!KXGoEvalText(card, w, &text))
            return nullptr;
        if (marked)
            s->state |= KXstackstatemarkedonly;
        KXCard *found = s->GetCard(card.kind, text.c_str());
        if (found != nullptr)
            return found;
        KXCard *ignored = nullptr;
        KXStack *loaded = ResolveStack(w, text, kTypeStack, &ignored);
        if (loaded == nullptr)
            return nullptr;
        *stack = loaded;
        return static_cast<KXCard *>(loaded->currentCard);
    }
    default:
        if (!KXGoIsOrdinal(card.kind)) {
            fprintf(stderr, "Go: ERROR no card type %u\n", card.kind);
            *status = KXstatuserror;
            return nullptr;
        }
        if (marked)
            s->state |= KXstackstatemarkedonly;
        return s->GetCard(card.kind, nullptr);
    }
}

// The stack whose window the target takes over: 1 with it in *reused (or
// null when the target is that stack), else the error's status.
int KXGo::Reuse(KXWorkValue &w, KXStack *target, KXStack **reused)
{
    *reused = nullptr;
    KXStack *stack = nullptr;
    if (thisWindow) {
        stack = KXdefaultstack;
    } else {
        std::string text;
        if (!KXCommandEvalText(window, w, &text))
            return Fail(KXerrorgoreuse);
        // A number is the id of a stack's window (its windowId); stacks
        // shown without a window system have none.
        KXStack *from = w.object != nullptr ? w.object->GetStack() : KXdefaultstack;
        uint32_t number;
        if (KXChunkWholeNumber(text.c_str(), 0xFFFFFFFFu, &number))
            stack = KXdispatcher != nullptr ? KXdispatcher->FindStackByWindowId(number) : nullptr;
        else if (from != nullptr)
            stack = from->FindStack(KXStringRef(text.data(), uint32_t(text.size())));
    }
    if (stack == nullptr || !KXStackIsShown(stack))
        return Fail(KXerrorgoreuse);
    if (stack == target)
        return KXstatusdone;
    uint32_t reusedMode = stack->GetMode();
    if (reusedMode == KXstackmodemodal || reusedMode == KXstackmodesheet)
        return Fail(KXerrorgoreuse);
    // What the reused window shows is where queued effects start from; the
    // screen stays locked until the target shows in its place.
    if (KXlockscreen == 0 && KXeffectqueue != nullptr)
        stack->TakeEffectSnapshot(stack->GetCardRect());
    if (KXlockscreen < UINT16_MAX)
        KXlockscreen++;
    // The reused stack's card leaves as the stack would close, and the
    // target takes its place in its window, with the effect snapshot.
    target->Close();
    target->TakeWindowFrom(stack);
    KXEffectSnapshotRelease(target);
    target->effectSnapshot = stack->effectSnapshot;
    stack->effectSnapshot = nullptr;
    *reused = stack;
    return KXstatusdone;
}

namespace {

// The button a go in a menu mode popped a menu up for: the popup ends
// when the statement leaves without the menu stack open.
struct KXGoMenuPopup {
    KXObject *object = nullptr;
    KXStack *menu = nullptr;
    KXRectangle reference = {};
    ~KXGoMenuPopup()
    {
        if (object != nullptr && !KXstacklist.Contains(menu))
            KXObjectCancelMenuPopup(object);
    }
};

// A menu mode pops the stack up as the menu of the button whose handler
// runs, against that button on the screen; false when that cannot be.
bool KXGoBeginMenuPopup(KXWorkValue &w, KXStack *stack, KXGoMenuPopup *popup)
{
    KXStack *own = w.object != nullptr ? w.object->GetStack() : nullptr;
    if (w.object == nullptr || w.object->GetType() != KXobjecttypebutton || own == nullptr || own == stack ||
        !KXObjectBeginMenuPopup(w.object, stack))
        return false;
    popup->object = w.object;
    popup->menu = stack;
    popup->reference = KXStackRectOnScreen(own, w.object->rect);
    return true;
}

}  // namespace

int KXGo::Exec(KXWorkValue &w)
{
    KXServicesResultClear();
    if (stacks.empty() && background.kind == 0 && card.kind == 0)
        return Fail(KXerrorgonothing);
    KXCard *named = nullptr;
    int status;
    KXStack *stack = FindStack(w, &named, &status);
    if (status != KXstatusdone)
        return status;
    // A menu that does not open after all is no longer up.
    KXGoMenuPopup popup;
    if (stack != nullptr && KXStackModeIsMenu(mode) && !KXGoBeginMenuPopup(w, stack, &popup))
        return Fail(KXerrorgomenu);
    KXCard *target = nullptr;
    if (stack != nullptr) {
        target = FindTarget(w, &stack, named, &status);
        if (status != KXstatusdone)
            return status == KXstatuspass ? KXstatusdone : status;
    }
    if (target == nullptr) {
        KXGoResultOffer("No such card");
        return KXstatusdone;
    }
    KXStack *reused = nullptr;
    KXRectangle before = stack->rect;
    status = PrepareWindow(w, stack, &reused);
    if (status != KXstatusdone)
        return status;
    int went = Show(stack, target, reused, popup.object != nullptr ? &popup.reference : nullptr, before);
    KXDebuggerWake();
    if (KXStackIsToplevel(stack))
        KXdefaultstack = stack;
    if (KXmousestack != nullptr)
        KXmousestack->ResetCursor(false);
    if (went != 1 || KXinterruptpending != 0)
        return KXstatuserror;
    return KXstatusdone;
}

// The card gone to in the stack found (which a card naming another stack
// replaces), or null; *status is not done when the statement ends here
// (pass: the recent cards have done the going). The stack's background
// and marked restrictions last only for the search.
KXCard *KXGo::FindTarget(KXWorkValue &w, KXStack **stack, KXCard *named, int *status)
{
    (*stack)->StopEditing();
    KXCard *target = nullptr;
    *status = KXstatusdone;
    if (SelectBackground(w, *stack))
        target = FindCard(w, stack, named, status);
    else if (KXexecutionerrors != nullptr && !KXexecutionerrors->IsEmpty())
        *status = KXstatuserror;
    (*stack)->backgroundFilter = 0;
    (*stack)->state &= ~KXstackstatemarkedonly;
    return target;
}

// Readies the window the stack shows in: another stack's window taken over
// ("in window"), or, for a stack opened in a mode of its own that is not
// an ordinary window, the screen unlocked first.
int KXGo::PrepareWindow(KXWorkValue &w, KXStack *stack, KXStack **reused)
{
    if (window != nullptr || thisWindow)
        return Reuse(w, stack, reused);
    if (mode > 2 && mode != KXstackmodeownstyle) {
        while (KXlockscreen != 0)
            KXScreenUnlockWithEffects();
    }
    return KXstatusdone;
}

// Goes to the card and opens its stack: as the menu popped up against the
// reference, in the reused window's mode, or in the statement's; answers
// what going to the card answered. before is the stack's rectangle before
// it took a window over.
int KXGo::Show(KXStack *stack, KXCard *target, KXStack *reused, const KXRectangle *menuReference,
               const KXRectangle &before)
{
    uint8_t tracing = KXtracearmed;
    KXtracearmed = 0;
    if (!visible)
        stack->flags &= ~KXobjectflagvisible;
    int went = stack->GoToCard(target, true, false);
    // A stack shown in another's window takes that window's mode.
    if (menuReference != nullptr && reused == nullptr)
        stack->OpenAs(*menuReference, mode, nullptr, 0, 0);
    else
        KXStackOpenInMode(stack, reused != nullptr ? KXstacklist.GetMode(reused) : mode);
    if (reused != nullptr)
        LeaveReusedWindow(stack, target, reused, before);
    KXtracearmed = tracing;
    return went;
}

// After the stack took the reused stack's window: a resize told, the
// screen unlocked with the card's effects, and the reused stack closed
// without messages.
void KXGo::LeaveReusedWindow(KXStack *stack, KXCard *target, KXStack *reused, const KXRectangle &before)
{
    if (stack->rect.width != before.width || stack->rect.height != before.height)
        stack->SendResizeStack(before.width, before.height);
    if (KXlockscreen != 0 && --KXlockscreen == 0)
        KXScreenScheduleRedraw();
    KXVisualEffectsPlay(target);
    uint8_t kept = KXlockmessages;
    KXlockmessages = 1;
    reused->Close();
    KXlockmessages = kept;
}

// ---- the family's factory ------------------------------------------------------------------

KXStatement *KXGoCommandCreate(int16_t code)
{
    return code == KXstatementgo ? new (std::nothrow) KXGo : nullptr;
}

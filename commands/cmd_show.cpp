/*
 * Parses and runs the statements that show and hide things, lock and unlock parts of the
 * environment, save stacks, and push and pop cards. KXShowCommandCreate picks the class for a
 * statement code; Parse then fills the statement's members and Exec acts on them, mostly by
 * changing shared globals or calling the display and the stacks. Visual effects tie the pieces
 * together: a snapshot is taken while the old picture stands, the KXlockscreen counter covers the
 * change, and the effects play afterwards. Push and pop share the KXpushedcards stack.
 */
#include "commands/cmd_show.h"

#include "commands/cmd_catalogue.h"

#include "commands/cmd_common.h"
#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_effectplay.h"
#include "objects/obj_properties.h"
#include "objects/obj_screen.h"
#include "objects/obj_visual.h"
#include "script/scr_keywords.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_chunk.h"
#include "script/scr_debug.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <cmath>
#include <new>
#include <string>

uint8_t KXlockcolormap = 0;
// Set by "show groups" and "hide groups" in KXShowHide::Exec, which also asks for a redraw so that
// the change becomes visible.
uint8_t KXshowgroupsflag = 1;

namespace {

// The name of the stack the message box lives in.
const char kMessageBoxStack[] = "Message Box";

// The "Message Box" stack as the running object's stack finds it.
KXStack *KXMessageBoxFind(KXWorkValue &w)
{
    // Without a running object the search starts from the default stack; with neither, there is no
    // message box to find.
    KXStack *from = w.object != nullptr ? w.object->GetStack() : KXdefaultstack;
    if (from == nullptr)
        return nullptr;
    return from->FindStack(KXStringRef(kMessageBoxStack, uint32_t(sizeof kMessageBoxStack - 1)));
}

// Parses four comma-separated numbers; false when the text is not that.
bool KXRectangleParse(const std::string &text, double out[4])
{
    // Cuts the text at the first three commas and takes the rest as the fourth part. "0,0,100,50"
    // gives four numbers; "1,2,3,4,5" fails, because the last part is "4,5" and strtod stops at
    // its comma.
    size_t start = 0;
    for (int i = 0; i < 4; i++) {
        size_t end = i < 3 ? text.find(',', start) : text.size();
        if (end == std::string::npos)
            return false;
        std::string part = text.substr(start, end - start);
        char *stop = nullptr;
        out[i] = std::strtod(part.c_str(), &stop);
        // strtod must use up the whole part: leading blanks pass, trailing ones do not. The finite
        // test refuses "inf" and numbers too large for a double.
        if (part.empty() || stop == nullptr || *stop != 0 || !std::isfinite(out[i]))
            return false;
        start = end + 1;
    }
    return true;
}

// An optional "with" ["visual"] effect clause into *effect; code is added
// when the effect does not parse.
int KXVisualClauseParse(KXTokenizer &t, KXVisual **effect, uint16_t code)
{
    // No "with" is a success that leaves *effect untouched, so callers take a null effect to mean
    // that none was asked for.
    int r = KXCommandTextSkip(t, "with");
    if (r != KXwordfound)
        return r == KXwordfailed ? 0 : 1;
    if (KXCommandTextSkip(t, "visual") == KXwordfailed)
        return 0;
    *effect = new (std::nothrow) KXVisual;
    if (*effect == nullptr)
        return 0;
    // On failure the half-parsed effect stays in *effect, where the statement's destructor deletes
    // it.
    if ((*effect)->Parse(t) != 1) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    return 1;
}

}  // namespace

// ---- show and hide -----------------------------------------------------------------

KXShowHide::KXShowHide(bool s) : show(s)
{
}

// Parts the statement did not use are null, and deleting null does nothing.
KXShowHide::~KXShowHide()
{
    delete object;
    delete position;
    delete effect;
}

namespace {

// The code of the current token in the show row, or 0.
uint16_t KXShowWordCode(KXTokenizer &t, uint8_t kind)
{
    const KXKeywordEntry *entry;
    if (kind != KXclassword || t.LookupKeyword(KXrowshow, &entry) != KXlookupfound)
        return 0;
    return uint16_t(entry->code);
}

// Reads the next token's show-row code into *code (0 for another token,
// which is backed up; 0 with nothing read at the end of the line). False
// on a tokenizer error.
bool KXShowWordNext(KXTokenizer &t, uint16_t *code, bool *read)
{
    uint8_t kind;
    // Three outcomes must stay apart: an error, the end of the line and a token. Only a token that
    // was read may be backed up, so the end of the line leaves the position alone.
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return false;
    *read = r == KXtokenread;
    *code = *read ? KXShowWordCode(t, kind) : 0;
    if (*read && *code == 0)
        t.Backup();
    return true;
}

}  // namespace

// Parses the reference and what may follow it. After a plain reference, "show" also takes "at"
// with a position, or "card" or "cards", which turns the reference into a count; an effect clause
// may end the other forms.
int KXShowHide::ParseObject(KXTokenizer &t)
{
    uint16_t objectError = show ? KXerrorshowobject : KXerrorhideobject;
    object = new (std::nothrow) KXChunk(false);
    if (object == nullptr)
        return 0;
    if (object->Parse(t, false) != 1) {
        KXParseErrorAdd(t, objectError);
        return 0;
    }
    if (show && kind == KXshowobject) {
        int r = KXCommandTextSkip(t, "at");
        if (r == KXwordfailed)
            return 0;
        // The position comes before the effect, as in "show button 1 at 10,20 with visual ...".
        if (r == KXwordfound)
            return ParsePosition(t) && ParseEffect(t);
        // "show 3 cards": the reference is a count of cards.
        static const char *const cardWords[] = {"card", "cards", nullptr};
        r = KXCommandTextSkipAny(t, cardWords, nullptr);
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            // From here on object is a number to evaluate, not an object to resolve; Exec tells
            // the two apart by this kind. The object test below is skipped, since a count names no
            // object.
            kind = KXshowcards;
            return 1;
        }
    }
    // A reference must name an object through its levels or be of a kind from KXchunkkindme
    // upward; otherwise it is refused at parse time and not left to fail in Exec.
    if (kind == KXshowobject && !object->HasObjectLevels() && object->kind < KXchunkkindme) {
        KXParseErrorAdd(t, objectError);
        return 0;
    }
    return ParseEffect(t);
}

int KXShowHide::ParsePosition(KXTokenizer &t)
{
    if (t.ParseExpression(false, true, &position) != 1) {
        KXParseErrorAdd(t, KXerrorshowat);
        return 0;
    }
    return 1;
}

int KXShowHide::ParseEffect(KXTokenizer &t)
{
    return KXVisualClauseParse(t, &effect, show ? KXerrorshoweffect : KXerrorhideeffect);
}

// Looks at the first word, and sometimes the second, to tell a word of the show vocabulary from an
// object reference. When it turns out to be a reference, the tokenizer goes back to the start and
// ParseObject reads it all again.
int KXShowHide::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint16_t objectError = show ? KXerrorshowobject : KXerrorhideobject;
    // A copy of the tokenizer marks the place to return to, since up to two tokens may be read
    // before the form is known.
    KXTokenizer start(t);
    uint16_t code;
    bool read;
    if (!KXShowWordNext(t, &code, &read))
        return 0;
    if (!read) {
        KXParseErrorAdd(t, objectError);
        return 0;
    }
    if (code == KXshowcards || code == KXshowbackground) {
        // "card picture" and "card window"; otherwise the word starts a
        // reference to a card or a background.
        uint16_t second;
        if (!KXShowWordNext(t, &second, &read))
            return 0;
        // "card window" is recorded as KXshowpattern, and cardOrBackground keeps which of the two
        // words came first.
        if (second == KXshowpicture || second == KXshowwindow) {
            kind = second == KXshowpicture ? KXshowpicture : KXshowpattern;
            cardOrBackground = uint8_t(code);
            return 1;
        }
        // The word just read is part of the reference, as in "show card 3", so it must be read
        // again.
        t.CopyPosition(start);
        return ParseObject(t);
    }
    // "window" may begin a reference to a window, so it takes the same way as a word outside the
    // vocabulary.
    if (code == 0 || code == KXshowwindow) {
        t.CopyPosition(start);
        return ParseObject(t);
    }
    kind = uint8_t(code);
    if (kind == KXshowgroups)
        return 1;
    if (kind == KXshowpicture) {
        if (t.SkipKeyword(KXrowfactor, KXtypeof, 0) == KXtokenerror)
            return 0;
        return ParseObject(t);
    }
    // Only "show" takes these forms, and the word for cards is then required.
    if (show && (kind == KXshowall || kind == KXshowmarked)) {
        static const char *const cardWords[] = {"cards", "cds", nullptr};
        int r = KXCommandTextSkipAny(t, cardWords, nullptr);
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound) {
            KXParseErrorAdd(t, KXerrorshowobject);
            return 0;
        }
        return 1;
    }
    // Further words of the vocabulary are read over ("message box").
    do {
        // Stops at the first word outside the vocabulary, which has been backed up for the "at"
        // test, or at the end of the line, where code is 0 as well.
        if (!KXShowWordNext(t, &code, &read))
            return 0;
    } while (code != 0);
    if (!show)
        return 1;
    int r = KXCommandTextSkip(t, "at");
    if (r == KXwordfailed)
        return 0;
    return r == KXwordfound ? ParsePosition(t) : 1;
}

namespace {

// Sets the object's visible property.
int KXObjectVisibleSet(KXObject *object, bool visible, KXWorkValue &w)
{
    // A work value of its own carries the boolean, so the value in w is not overwritten.
    KXWorkValue value(w.object, w.handlerList, w.handler);
    value.SetBoolean(visible);
    KXObjectChange change(object);
    return object->SetProp(0, KXpropertyvisible, value) == 1 ? 1 : 0;
}

// The cards of the default stack, or of only its marked ones.
uint16_t KXStackCardCount(KXStack *stack, bool markedOnly)
{
    // The cards form a ring, so the walk ends when it is back at the first card. It also stops at
    // UINT16_MAX, which keeps the count from wrapping to 0.
    uint16_t count = 0;
    KXObject *card = stack->cards;
    if (card == nullptr)
        return 0;
    do {
        if (!markedOnly || static_cast<KXCard *>(card)->Matches(0, true))
            count++;
        card = static_cast<KXObject *>(card->Next());
    } while (card != stack->cards && count < UINT16_MAX);
    return count;
}

}  // namespace

// Places the object first and changes its visibility last, so a shown object appears at its new
// position. With an effect and an unlocked screen, the change is wrapped in a snapshot and a
// temporary screen lock. A failure after the placing does not move the object back.
int KXShowHide::ExecObject(KXWorkValue &w)
{
    KXObject *target = KXCommandObjectResolve(object, w);
    if (target == nullptr)
        return Fail(show ? KXerrorshowresolve : KXerrorhideresolve);
    if (position != nullptr) {
        std::string text;
        if (!KXCommandEvalText(position, w, &text))
            return Fail(KXerrorshowposition);
        KXWorkValue value(w.object, w.handlerList, w.handler);
        if (!value.CopyString(KXStringRef(text.data(), uint32_t(text.size()))))
            return Fail(KXerrorshowposition);
        int placed;
        {
            // The inner block ends this change before the result is examined and before
            // KXObjectVisibleSet opens one of its own.
            KXObjectChange change(target);
            placed = target->SetProp(0, KXpropertylocation, value);
        }
        if (placed != 1) {
            // The error carries the text that was refused as a location, so the message can show
            // it.
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddText(KXerrorshowlocation, line, column,
                                           KXStringRef(text.data(), uint32_t(text.size())));
            return KXstatuserror;
        }
    }
    // Under a locked screen the effect is skipped altogether and the object simply changes
    // visibility.
    if (effect == nullptr || KXlockscreen != 0)
        return KXObjectVisibleSet(target, show, w) == 1 ? KXstatusdone : KXstatuserror;
    // The visibility changes under a locked screen and the effects then
    // play over the object's area; a failing effect leaves it as it was.
    if (effect->Exec(w) != KXstatusdone)
        return Fail(show ? KXerrorshoweffectfailed : KXerrorhideeffectfailed);
    // Has to come before the visibility changes, as it keeps the picture the effect starts from.
    if (KXStack *stack = target->GetStack())
        stack->TakeEffectSnapshot(KXEffectObjectArea(target));
    // Raised and lowered around the change alone, before the result is tested, so a failed change
    // cannot leave the screen locked.
    KXlockscreen++;
    int done = KXObjectVisibleSet(target, show, w);
    KXlockscreen--;
    if (done != 1)
        return KXstatuserror;
    // A true answer means that the effects were interrupted; the object's visibility has already
    // changed by then.
    if (KXVisualEffectsPlay(target))
        return Fail(KXerroreffectinterrupted);
    return KXstatusdone;
}

// Adds the error at the statement's position and answers the error status, so callers can report
// and leave in one return.
int KXShowHide::Fail(uint16_t code)
{
    KXExecutionErrorAdd(code, line, column);
    return KXstatuserror;
}

// Dispatches on the kind that Parse settled. Cases with nothing to act on, such as no display, no
// default stack or no cards, end as done without an error.
int KXShowHide::Exec(KXWorkValue &w)
{
    switch (kind) {
    case KXshowobject:
        return ExecObject(w);
    case KXshowall:
    case KXshowmarked:
    case KXshowcards: {
        if (!show)
            break;
        KXStack *stack = KXdefaultstack;
        uint16_t count = 0;
        if (kind == KXshowcards) {
            // For "show 3 cards" the reference is evaluated as an expression, and w must then hold
            // a number.
            if (object->Eval(w) != 1 || !KXCommandToNumber(w))
                return Fail(KXerrorshowcount);
            // Rounds halves up and then clamps to 16 bits: 2.4 gives 2, 2.5 gives 3, -1 gives 0
            // and 70000 gives 65535. Without the clamp the conversion to uint16_t would be
            // undefined for large values.
            double n = std::floor(w.number + 0.5);
            count = n <= 0 ? 0 : n >= UINT16_MAX ? UINT16_MAX : uint16_t(n);
        }
        if (stack == nullptr)
            break;
        // "show all" and "show marked" count the cards themselves, so each of them is shown once.
        if (kind != KXshowcards)
            count = KXStackCardCount(stack, kind == KXshowmarked);
        if (count == 0)
            break;
        // Remembers only the marked-only bit, which is set for the duration of ShowCards.
        uint32_t saved = stack->state & KXstackstatemarkedonly;
        if (kind == KXshowmarked)
            stack->state |= KXstackstatemarkedonly;
        int shown = stack->ShowCards(count);
        // Puts back that one bit and keeps other state bits that ShowCards may have changed. It
        // runs before the result is tested, so a failure restores it too.
        stack->state = (stack->state & ~KXstackstatemarkedonly) | saved;
        if (shown != 1)
            return KXstatuserror;
        break;
    }
    case KXshowgroups:
        KXshowgroupsflag = show ? 1 : 0;
        // Only a request: the redraw is left to the code that handles pending work.
        KXpendingwork |= kKXPendingRedraw;
        break;
    case KXshowmenubar:
        if (KXdisplay != nullptr) {
            if (show)
                KXdisplay->ShowMenubar();
            else
                KXdisplay->HideMenubar();
        }
        break;
    case KXshowtaskbar:
        if (KXdisplay != nullptr) {
            if (show)
                KXdisplay->ShowTaskbar();
            else
                KXdisplay->HideTaskbar();
        }
        break;
    case KXshowmessagebox: {
        // The stack is looked up at each run; if it is not found, the statement does nothing.
        KXStack *box = KXMessageBoxFind(w);
        if (box == nullptr)
            break;
        if (show)
            box->Open();
        else
            box->Close();
        break;
    }
    default:
        // Breaks, patterns, pictures, title bars and windows show and hide
        // nothing.
        break;
    }
    return KXstatusdone;
}

// ---- lock and unlock -------------------------------------------------------------------

KXLock::KXLock(bool l) : lock(l)
{
}

KXLock::~KXLock()
{
    delete rectangle;
    delete effect;
}

// Reads one word of the lock row and then what that word allows. "lock screen for visual effect in
// rect ..." changes the kind from screen to effect on the way, and the area is optional.
int KXLock::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint16_t code;
    if (KXCommandWordRequire(t, KXrowlock, &code, lock ? KXerrorlocknothing : KXerrorunlocknothing,
                             lock ? KXerrorlockword : KXerrorunlockword) != 1)
        return 0;
    kind = uint8_t(code);
    int r;
    if (kind == KXlockkinddialogs) {
        // "error dialogs": one more word of the row may follow.
        uint16_t second;
        // The second word is read only to move past it; its code is not used.
        if (KXCommandWordRead(t, KXrowlock, &second) == KXwordfailed)
            return 0;
    }
    // "unlock" takes nothing more than an effect clause, which Exec plays when the kind is the
    // screen.
    if (!lock)
        return KXVisualClauseParse(t, &effect, KXerrorunlockeffect);
    if (kind != KXlockkindscreen)
        return 1;
    r = KXCommandTextSkip(t, "for");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound)
        return 1;
    if (KXCommandTextSkip(t, "visual") != KXwordfound || KXCommandTextSkip(t, "effect") != KXwordfound) {
        KXParseErrorAdd(t, KXerrorlockword);
        return 0;
    }
    // Set as soon as the phrase is complete, so the form without a rectangle takes the snapshot
    // too.
    kind = KXlockkindeffect;
    r = t.SkipKeyword(KXrowfactor, KXtypein, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread)
        return 1;
    static const char *const rectWords[] = {"rect", "rectangle", nullptr};
    if (KXCommandTextSkipAny(t, rectWords, nullptr) != KXwordfound) {
        KXParseErrorAdd(t, KXerrorlockin);
        return 0;
    }
    if (t.ParseExpression(false, true, &rectangle) != 1) {
        KXParseErrorAdd(t, KXerrorlockrect);
        return 0;
    }
    return 1;
}

// Most kinds store 1 or 0 in a global, so locking twice is undone by one unlock. The screen is
// different: KXlockscreen is a counter, and the effect kind raises it as well.
int KXLock::Exec(KXWorkValue &w)
{
    uint8_t value = lock ? 1 : 0;
    switch (kind) {
    case KXlockkindcolormap:
        KXlockcolormap = value;
        break;
    case KXlockkindcursor:
        KXlockcursor = value;
        break;
    case KXlockkinddialogs:
        KXlockerrordialogs = value;
        // Remembers the object that locked the dialogs and forgets it on unlock.
        KXerrordialogtarget = lock ? w.object : nullptr;
        break;
    case KXlockkindmenus:
        KXlockmenus = value;
        // The menu bar is brought up to date only once the menus are unlocked again.
        if (!lock && KXdisplay != nullptr)
            KXdisplay->UpdateMenubar();
        break;
    case KXlockkindmessages:
        KXlockmessages = value;
        break;
    case KXlockkindmoves:
        if (KXdisplay != nullptr)
            KXdisplay->SetLockMoves(lock);
        break;
    case KXlockkindrecent:
        KXlockrecent = value;
        break;
    case KXlockkindeffect:
        // Only the outermost lock takes a snapshot; under a lock already in force the earlier
        // picture has to stay the starting point.
        if (KXlockscreen == 0 && KXdefaultstack != nullptr) {
            // The area effects will play over: the rectangle given, else
            // the current card's.
            KXRectangle area = KXdefaultstack->GetCardRect();
            if (rectangle != nullptr) {
                std::string text;
                // Leaving here comes before the counter is raised, so a bad rectangle does not
                // leave a lock behind.
                if (!KXCommandEvalText(rectangle, w, &text)) {
                    KXExecutionErrorAdd(KXerrorlockrecteval, line, column);
                    return KXstatuserror;
                }
                double corners[4];
                if (!KXRectangleParse(text, corners)) {
                    if (KXexecutionerrors != nullptr)
                        KXexecutionerrors->AddText(KXerrorlockrectvalue, 0, 0,
                                                   KXStringRef(text.data(), uint32_t(text.size())));
                    return KXstatuserror;
                }
                // The casts drop fractions toward zero, so an edge of 10.9 becomes 10.
                area = KXRectangleFromEdges(int64_t(corners[0]), int64_t(corners[1]), int64_t(corners[2]),
                                            int64_t(corners[3]));
            }
            KXdefaultstack->TakeEffectSnapshot(area);
        }
        // Stops at the maximum; wrapping round to 0 would read as an unlocked screen.
        if (KXlockscreen < UINT16_MAX)
            KXlockscreen++;
        break;
    case KXlockkindscreen:
        if (lock) {
            if (KXlockscreen < UINT16_MAX)
                KXlockscreen++;
        } else {
            // The effect has to be executed before the unlock that plays effects. If it fails, the
            // screen stays locked.
            if (effect != nullptr && effect->Exec(w) != KXstatusdone) {
                KXExecutionErrorAdd(KXerrorunlockeffectfailed, line, column);
                return KXstatuserror;
            }
            KXScreenUnlockWithEffects();
        }
        break;
    default:
        break;
    }
    return KXstatusdone;
}

// ---- save ----------------------------------------------------------------------------------

KXSave::~KXSave()
{
    delete stack;
    delete file;
}

// The stack reference is required and "as" with a file is optional; without it file stays null.
int KXSave::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXCommandObjectParse(t, &stack, KXerrorsavestack) != 1)
        return 0;
    int r = KXCommandTextSkip(t, "as");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && t.ParseExpression(false, true, &file) != 1) {
        KXParseErrorAdd(t, KXerrorsavefile);
        return 0;
    }
    return 1;
}

int KXSave::Exec(KXWorkValue &w)
{
    // Cleared before the first test, so a refused save does not leave the result of an earlier
    // command.
    KXServicesResultClear();
    // Tested before any expression is evaluated or message sent, so a refusal has no side effects
    // beyond the cleared result.
    if ((KXsecuremode & kKXSecureDisk) != 0) {
        KXExecutionErrorAdd(679, line, column);
        return KXstatuserror;
    }
    KXObject *object = KXCommandObjectResolve(stack, w);
    if (object == nullptr) {
        KXExecutionErrorAdd(KXerrorsaveresolve, line, column);
        return KXstatuserror;
    }
    // The reference may name any kind of object; this test is what makes the cast below valid.
    if (object->GetType() != KXobjecttypestack) {
        KXExecutionErrorAdd(KXerrorsavenotstack, line, column);
        return KXstatuserror;
    }
    KXStack *saved = static_cast<KXStack *>(object);
    std::string path;
    if (file != nullptr && !KXCommandEvalText(file, w, &path)) {
        KXExecutionErrorAdd(KXerrorsavefileeval, line, column);
        return KXstatuserror;
    }
    // The stack's current card may take over the save; unless a handler
    // does, the main stack's file is written.
    KXObject *target = saved->currentCard != nullptr ? saved->currentCard : saved;
    int status = target->SendMessage(KXnamesavestackrequest, nullptr, true, true, false);
    // Only a message that was not handled or was passed on leads to the built-in save. With any
    // other status nothing is written here and the statement still ends as done.
    if (status == KXstatusnothandled || status == KXstatuspass) {
        // A substack is saved through its main stack; a stack without one is saved itself.
        KXStack *mainStack = saved->GetMainStack();
        KXdispatcher->SaveStack(mainStack != nullptr ? mainStack : saved, path.c_str());
    }
    return KXstatusdone;
}

// ---- push and pop --------------------------------------------------------------------------

KXPush::~KXPush()
{
    delete card;
}

// Tells three forms apart: "recent card", "card" alone for the current card, and a reference. The
// first sets recent, the second leaves both members unset and the third fills card.
int KXPush::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    KXTokenizer start(t);
    int r = KXCommandTextSkip(t, "recent");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        recent = true;
        return KXCommandTextSkip(t, "card") == KXwordfailed ? 0 : 1;
    }
    // "card" alone is the current card; any other form is a reference.
    r = KXCommandTextSkip(t, "card");
    if (r == KXwordfailed)
        return 0;
    bool failed;
    if (r == KXwordfound && !KXCommandTokenFollows(t, &failed))
        return failed ? 0 : 1;
    // In "push card 3" the word "card" has already been read, so the reference is parsed again
    // from the start.
    t.CopyPosition(start);
    return KXCommandObjectParse(t, &card, KXerrorpushcard);
}

int KXPush::Exec(KXWorkValue &w)
{
    KXCard *pushed = nullptr;
    if (card != nullptr) {
        KXObject *object = KXCommandObjectResolve(card, w);
        if (object == nullptr) {
            KXExecutionErrorAdd(KXerrorpushresolve, line, column);
            return KXstatuserror;
        }
        // The stack of pushed cards holds KXCard pointers, so another object must be refused
        // before the cast.
        if (object->GetType() != KXobjecttypecard) {
            KXExecutionErrorAdd(KXerrorpushnotcard, line, column);
            return KXstatuserror;
        }
        pushed = static_cast<KXCard *>(object);
    } else if (recent) {
        // The newest recent card is only looked at; null leaves nothing to push and is no error.
        pushed = KXrecentcards.Peek(0);
    } else if (KXdefaultstack != nullptr) {
        pushed = static_cast<KXCard *>(KXdefaultstack->currentCard);
    }
    // With no recent card, or a stack without cards, there is nothing to push.
    if (pushed != nullptr)
        KXpushedcards.Push(pushed);
    return KXstatusdone;
}

KXPop::~KXPop()
{
    delete container;
}

// Reads the chunk word, then optionally a preposition and a container. With nothing after the
// first word container stays null, and Exec goes to the card instead of storing its id.
int KXPop::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.SkipKeyword(KXrowfactor, KXtypechunk, 0) != KXtokenread) {
        KXParseErrorAdd(t, KXerrorpopcard);
        return 0;
    }
    bool failed;
    if (!KXCommandTokenFollows(t, &failed))
        return failed ? 0 : 1;
    uint8_t kind;
    if (t.Next(&kind) == KXtokenerror)
        return 0;
    const KXKeywordEntry *entry;
    // The preposition is required once more words follow, and its code later tells Set where the
    // id goes.
    if (kind != KXclassword || t.LookupKeyword(KXrowfactor, &entry) != KXlookupfound ||
        entry->type != KXtypepreposition) {
        KXParseErrorAdd(t, KXerrorpoppreposition);
        return 0;
    }
    preposition = uint8_t(entry->code);
    container = new (std::nothrow) KXChunk(true);
    if (container == nullptr)
        return 0;
    if (container->Parse(t, false) != 1) {
        KXParseErrorAdd(t, KXerrorpopcontainer);
        return 0;
    }
    return 1;
}

// Takes the card off the stack before anything can fail, so an error further on does not put it
// back. With a container it stores the card's long id and stays where it is; otherwise it goes to
// the card.
int KXPop::Exec(KXWorkValue &w)
{
    KXCard *card = KXpushedcards.Pop();
    if (container != nullptr) {
        // With no card left, the value stays as constructed and is still stored, so popping into a
        // container is not an error then.
        KXWorkValue id(w.object, w.handlerList, w.handler);
        if (card != nullptr && card->GetProp(0, KXpropertylongid, id, false) != 1)
            return KXstatuserror;
        if (container->Set(id, preposition) != 1) {
            KXExecutionErrorAdd(KXerrorpopset, line, column);
            return KXstatuserror;
        }
        return KXstatusdone;
    }
    if (card == nullptr)
        return KXstatusdone;
    KXStack *stack = card->GetStack();
    // Switched before the move and not restored if GoToCard fails.
    KXdefaultstack = stack;
    // The card change is not stepped through by the debugger.
    KXtracearmed = 0;
    int went = stack->GoToCard(card, true, false);
    // Runs whether or not the move succeeded; the result of GoToCard is examined only afterwards.
    KXStackOpenOwnStyle(stack);
    return went == 1 ? KXstatusdone : KXstatuserror;
}

// ---- the family's factory ------------------------------------------------------------------

KXStatement *KXShowCommandCreate(int16_t code)
{
    // Paired statements share a class and differ only in the constructor's flag: true for show and
    // lock, false for hide and unlock. Null stands both for a code outside the family and for lack
    // of memory.
    switch (code) {
    case KXstatementshow:
        return new (std::nothrow) KXShowHide(true);
    case KXstatementhide:
        return new (std::nothrow) KXShowHide(false);
    case KXstatementlock:
        return new (std::nothrow) KXLock(true);
    case KXstatementunlock:
        return new (std::nothrow) KXLock(false);
    case KXstatementsave:
        return new (std::nothrow) KXSave;
    case KXstatementpush:
        return new (std::nothrow) KXPush;
    case KXstatementpop:
        return new (std::nothrow) KXPop;
    case KXstatementvisual:
        return new (std::nothrow) KXVisual;
    default:
        return nullptr;
    }
}

/*
 * Parses the forms of the print command into one statement and, when it runs, evaluates their
 * parts and hands the values to the printer. Parse picks the form from the leading words and fills
 * the slots first to fourth and reference, whose meaning depends on the form: third is a point for
 * an anchor or bookmark, but a rectangle for a link or an "into" area. A parser and its matching
 * Exec method must therefore agree on the slots. The card forms go through ResolveReference, which
 * turns the parsed reference into a stack, a card or a count. Values pass through the one shared
 * work value, so a text is copied or converted before the next part is evaluated.
 */
#include "commands/cmd_print.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "foundation/fnd_geometry.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_unicode.h"
#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_security.h"
#include "platform/windows/win_printer.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A word of the list that must come next; 1, or 0 with code added (or the
// tokenizer's own error).
int KXPrintWordRequire(KXTokenizer &t, const char *const *words, uint16_t code, uint16_t *which)
{
    int r = KXCommandTextSkipAny(t, words, which);
    if (r == KXwordfound)
        return 1;
    if (r != KXwordfailed)
        KXParseErrorAdd(t, code);
    return 0;
}

// A reference of the card forms; 1, or 0 with the reference error added.
int KXPrintReferenceParse(KXTokenizer &t, KXChunk **out)
{
    KXChunk *chunk = new (std::nothrow) KXChunk(false);
    if (chunk == nullptr)
        return 0;
    // The caller's pointer is set only after a full parse, so a failure leaves it as it was and
    // the half-read chunk is freed here.
    if (chunk->Parse(t, false) != 1) {
        delete chunk;
        KXParseErrorAdd(t, KXerrorprintreference);
        return 0;
    }
    *out = chunk;
    return 1;
}

// Evaluates a point "x,y"; evalCode when it does not evaluate, textCode
// (with the text) when it is not two integers.
bool KXPrintPointEval(KXExpression *e, KXWorkValue &w, uint16_t line, uint16_t column, uint16_t evalCode,
                      uint16_t textCode, int16_t *x, int16_t *y)
{
    if (e->Eval(w) != 1) {
        KXExecutionErrorAdd(evalCode, line, column);
        return false;
    }
    KXStringRef text = w.GetText();
    if (!KXTextToInt16Pair(text, x, y)) {
        KXexecutionerrors->AddText(textCode, line, column, text);
        return false;
    }
    return true;
}

// The extent from one edge to the other, at least 1.
uint16_t KXPrintExtent(int16_t from, int16_t to)
{
    // The subtraction is done in 32 bits: from -32768 to 32767 is 65535, which still fits the
    // unsigned result. Edges in reverse order are not swapped; from 100 to 40 gives -60 and so an
    // extent of 1.
    int32_t extent = int32_t(to) - int32_t(from);
    return uint16_t(extent < 1 ? 1 : extent);
}

// Evaluates a rectangle "left,top,right,bottom" into left, top, width and
// height (each extent at least 1); the error codes as for a point.
bool KXPrintRectangleEval(KXExpression *e, KXWorkValue &w, uint16_t line, uint16_t column, uint16_t evalCode,
                          uint16_t textCode, KXRectangle *out)
{
    // For example "10,20,110,70" becomes left 10, top 20, width 100 and height 50.
    if (e->Eval(w) != 1) {
        KXExecutionErrorAdd(evalCode, line, column);
        return false;
    }
    KXStringRef text = w.GetText();
    int16_t left, top, right, bottom;
    if (!KXTextToRectangleEdges(text, &left, &top, &right, &bottom)) {
        KXexecutionerrors->AddText(textCode, line, column, text);
        return false;
    }
    *out = {left, top, KXPrintExtent(left, right), KXPrintExtent(top, bottom)};
    return true;
}

// A bookmark title as UTF-8: from UTF-16 (host order; an odd last byte is
// no unit) or from native text.
bool KXPrintTitleToUTF8(const KXStringRef &text, bool unicode, std::string *out)
{
    char *converted = nullptr;
    if (unicode) {
        std::vector<uint16_t> units(text.length / 2);
        // The bytes are copied into real 16-bit units because the text need not be aligned for
        // them. An empty title skips the copy, as the vector may then have no storage to point to.
        if (!units.empty())
            std::memcpy(units.data(), text.data, units.size() * 2);
        if (!KXUnicodeToCString(units.data(), uint32_t(units.size()), &converted))
            return false;
    } else {
        // The text comes with a length, while the converter takes a C string; the copy supplies
        // the closing zero. A zero byte inside the text ends the title there.
        std::string native(text.data, text.length);
        if (!KXCStringFromWindows1252(native.c_str(), &converted))
            return false;
    }
    // The converted string belongs to this function, so it is copied out and then freed.
    out->assign(converted);
    KXMemoryDeallocate(converted);
    return true;
}

// A bookmark level: rounded half away from zero, negative levels (and
// what is no number) at the top, the largest kept at the top of the range.
uint32_t KXPrintLevel(double value)
{
    // 2.5 becomes 3 and 0.4 becomes 0. The test is written as "not greater" so that a NaN, which
    // fails every comparison, also ends up at 0.
    double level = std::round(value);
    if (!(level > 0.0))
        return 0;
    // Tested before the cast, because converting a double beyond the range of the integer type is
    // undefined.
    if (level >= double(UINT32_MAX))
        return UINT32_MAX;
    return uint32_t(level);
}

// A count of cards: rounded half away from zero and held to 16 bits
// (beyond them the count stops at the nearest end instead of wrapping).
int32_t KXPrintCount(double value)
{
    // 2.5 gives 3, -2.5 gives -3 and 40000 gives 32767. A NaN fails the first comparison and comes
    // out as -32768. Negative counts are passed on, not refused.
    double count = std::round(value);
    if (!(count > INT16_MIN))
        return INT16_MIN;
    if (count > INT16_MAX)
        return INT16_MAX;
    return int32_t(count);
}

}  // namespace

// The statement owns what its parsers stored. A form fills just some of the slots; the others are
// null, which delete accepts.
KXPrint::~KXPrint()
{
    delete reference;
    delete first;
    delete second;
    delete third;
    delete fourth;
}

// ---- parsing ------------------------------------------------------------------------

int KXPrint::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    // The position of a word in this list is the case number in the switch below, so the two must
    // change together.
    static const char *const words[] = {"anchor", "link", "unicode", "bookmark", nullptr};
    uint16_t which = 0;
    int r = KXCommandTextSkipAny(t, words, &which);
    if (r == KXwordfailed)
        return 0;
    // None of the four words came, so the statement is one of the card forms, and ParseCards
    // starts from the same place.
    if (r != KXwordfound)
        return ParseCards(t);
    switch (which) {
    case 0:
        return ParseAnchor(t);
    case 1:
        return ParseLink(t);
    case 2: {
        static const char *const bookmark[] = {"bookmark", nullptr};
        // "unicode" has no meaning alone: "bookmark" must follow it. The two bookmark forms then
        // share one parser and differ in how the title is decoded at run time.
        if (KXPrintWordRequire(t, bookmark, KXerrorprintbookmarkunicode, nullptr) != 1)
            return 0;
        form = KXprintunicodebookmark;
        return ParseBookmark(t);
    }
    default:
        form = KXprintbookmark;
        return ParseBookmark(t);
    }
}

// "anchor" name "at" point.
int KXPrint::ParseAnchor(KXTokenizer &t)
{
    // The name goes into first and the point into third; second stays unused.
    form = KXprintanchor;
    if (KXCommandExpressionParse(t, &first, KXerrorprintanchorname) != 1)
        return 0;
    return KXCommandWordExpressionParse(t, "at", KXerrorprintanchorat, KXerrorprintanchorpoint, &third) ? 1 : 0;
}

// "link" "to" ["anchor" | "url"] target "with" ("rect" | "rectangle") rectangle.
int KXPrint::ParseLink(KXTokenizer &t)
{
    static const char *const to[] = {"to", nullptr};
    static const char *const kinds[] = {"anchor", "url", nullptr};
    static const char *const with[] = {"with", nullptr};
    static const char *const rect[] = {"rect", "rectangle", nullptr};
    // The plain form stands unless "anchor" or "url" follows "to". The target goes into second and
    // the rectangle into third, where ExecLink expects them.
    form = KXprintlink;
    if (KXPrintWordRequire(t, to, KXerrorprintlinkto, nullptr) != 1)
        return 0;
    uint16_t kind = 0;
    int r = KXCommandTextSkipAny(t, kinds, &kind);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound)
        form = kind == 0 ? KXprintlinkanchor : KXprintlinkurl;
    if (KXCommandExpressionParse(t, &second, KXerrorprintlinktarget) != 1)
        return 0;
    // A missing "with" and a missing "rect" are reported with the same error.
    if (KXPrintWordRequire(t, with, KXerrorprintlinkwith, nullptr) != 1 ||
        KXPrintWordRequire(t, rect, KXerrorprintlinkwith, nullptr) != 1)
        return 0;
    return KXCommandExpressionParse(t, &third, KXerrorprintlinkrectangle);
}

// "bookmark" title ["with" "level" level] ["at" point]
// ["initially" ("open" | "closed" | state)].
int KXPrint::ParseBookmark(KXTokenizer &t)
{
    // Title, level, point and state go into first, second, third and fourth. The optional clauses
    // are looked for once each and in this order, so a "with level" written after "at" is not read
    // as part of the bookmark.
    static const char *const level[] = {"level", nullptr};
    static const char *const states[] = {"open", "closed", nullptr};
    if (KXCommandExpressionParse(t, &first, KXerrorprintbookmarktitle) != 1)
        return 0;
    int r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    // Once "with" has been read there is no way back: both "level" and its expression must follow.
    if (r == KXwordfound && (KXPrintWordRequire(t, level, KXerrorprintbookmarkwith, nullptr) != 1 ||
                             KXCommandExpressionParse(t, &second, KXerrorprintbookmarklevel) != 1))
        return 0;
    r = KXCommandTextSkip(t, "at");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && KXCommandExpressionParse(t, &third, KXerrorprintbookmarkpoint) != 1)
        return 0;
    r = KXCommandTextSkip(t, "initially");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound)
        return 1;
    uint16_t state = 0;
    r = KXCommandTextSkipAny(t, states, &state);
    if (r == KXwordfailed)
        return 0;
    // The words "open" and "closed" settle the state while parsing. Anything else is kept as an
    // expression in fourth and decided at run time.
    if (r == KXwordfound) {
        closed = state == 1;
        return 1;
    }
    return KXCommandExpressionParse(t, &fourth, KXerrorprintbookmarkstate);
}

// "all" | "marked" "cards" ["of" stack]; "break" | "page" ["break" | "page"];
// "card" [card]; a card, a stack or a count; then, but for a page break,
// the areas.
int KXPrint::ParseCards(KXTokenizer &t)
{
    static const char *const words[] = {"all", "marked", "break", "page", "card", nullptr};
    static const char *const cards[] = {"cards", nullptr};
    static const char *const pageBreak[] = {"break", "page", nullptr};
    // Remembers the place before the first word, so that "card" can be read again as the start of
    // a reference.
    KXTokenizer start(t);
    uint16_t which = 0;
    int r = KXCommandTextSkipAny(t, words, &which);
    if (r == KXwordfailed)
        return 0;
    // The numbers are places in the word list: 0 "all", 1 "marked", 2 "break", 3 "page" and 4
    // "card".
    if (r == KXwordfound && which <= 1) {
        form = which == 0 ? KXprintallcards : KXprintmarkedcards;
        if (KXPrintWordRequire(t, cards, KXerrorprintreference, nullptr) != 1)
            return 0;
        // Without "of" the reference stays null, and ExecCards keeps the default stack.
        r = KXCommandTextSkip(t, "of");
        if (r == KXwordfailed || (r == KXwordfound && KXPrintReferenceParse(t, &reference) != 1))
            return 0;
        return ParseAreas(t);
    }
    if (r == KXwordfound && which <= 3) {
        form = KXprintbreak;
        // The second word is optional, so "break", "page" and "page break" all give the same form.
        // Only a tokenizer failure is an error.
        return KXCommandTextSkipAny(t, pageBreak, nullptr) == KXwordfailed ? 0 : 1;
    }
    form = KXprintcard;
    if (r == KXwordfound) {
        // "card" with a card after it, else the current card.
        KXTokenizer afterWord(t);
        // The reference parser needs the word "card" itself, so the tokenizer goes back before it.
        // Errors are suppressed because a failed try is no mistake of the script: "card" alone is
        // allowed.
        t.CopyPosition(start);
        KXerrorsuppression++;
        KXChunk *chunk = new (std::nothrow) KXChunk(false);
        bool parsed = chunk != nullptr && chunk->Parse(t, false) == 1;
        KXerrorsuppression--;
        if (parsed) {
            reference = chunk;
        } else {
            delete chunk;
            // Back to just after "card", so that parsing goes on with the areas. The null
            // reference then stands for the current card.
            t.CopyPosition(afterWord);
        }
    } else {
        if (KXPrintReferenceParse(t, &reference) != 1)
            return 0;
    }
    // A following "cards" turns what was read into a count, as in "print 3 cards"; the reference
    // is then evaluated as a number and not resolved to an object.
    r = KXCommandTextSkip(t, "cards");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        // After "card" alone there is nothing to evaluate as a count.
        if (reference == nullptr) {
            KXParseErrorAdd(t, KXerrorprintreference);
            return 0;
        }
        form = KXprintcardcount;
    }
    return ParseAreas(t);
}

// ["from" point ("to" | "rel" | "relative") point] ["into" ["rect" | "rectangle"] rectangle].
int KXPrint::ParseAreas(KXTokenizer &t)
{
    static const char *const to[] = {"to", "rel", "relative", nullptr};
    static const char *const rect[] = {"rect", "rectangle", nullptr};
    int r = KXCommandTextSkip(t, "from");
    if (r == KXwordfailed)
        return 0;
    // The two points are read together or the parse fails. ExecCards relies on this: it tests
    // first and then uses second without a test.
    if (r == KXwordfound && (KXCommandExpressionParse(t, &first, KXerrorprintfrom) != 1 ||
                             KXPrintWordRequire(t, to, KXerrorprintto, nullptr) != 1 ||
                             KXCommandExpressionParse(t, &second, KXerrorprinttopoint) != 1))
        return 0;
    r = KXCommandTextSkip(t, "into");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound)
        return 1;
    // The word before the rectangle may be left out, so only a tokenizer failure stops here.
    if (KXCommandTextSkipAny(t, rect, nullptr) == KXwordfailed)
        return 0;
    return KXCommandExpressionParse(t, &third, KXerrorprintinto);
}

// ---- running ------------------------------------------------------------------------

int KXPrint::Exec(KXWorkValue &w)
{
    // Nothing is evaluated while printing is forbidden.
    if (!KXSecurityCheckPrinting(line, column))
        return KXstatuserror;
    // The methods below call the printer without a test of their own.
    assert(KXprinter != nullptr);
    switch (form) {
    case KXprintanchor:
        return ExecAnchor(w);
    case KXprintlink:
    case KXprintlinkanchor:
    case KXprintlinkurl:
        return ExecLink(w);
    case KXprintbookmark:
    case KXprintunicodebookmark:
        return ExecBookmark(w);
    default:
        return ExecCards(w);
    }
}

// Uses first and third without null tests, since ParseAnchor succeeds only when both were read.
int KXPrint::ExecAnchor(KXWorkValue &w)
{
    std::string name;
    if (!KXCommandEvalText(first, w, &name))
        return KXCommandFail(KXerrorprintanchornameeval, line, column, "");
    // The point helper has already added its error, so the status alone is returned.
    int16_t x, y;
    if (!KXPrintPointEval(third, w, line, column, KXerrorprintanchorpointeval, KXerrorprintanchorlocation, &x, &y))
        return KXstatuserror;
    KXprinter->PrintAnchorStatement(name.c_str(), x, y);
    return KXstatusdone;
}

int KXPrint::ExecLink(KXWorkValue &w)
{
    std::string target;
    if (!KXCommandEvalText(second, w, &target))
        return KXCommandFail(KXerrorprintlinktargeteval, line, column, "");
    KXRectangle area;
    if (!KXPrintRectangleEval(third, w, line, column, KXerrorprintlinkrecteval, KXerrorprintlinkrect, &area))
        return KXstatuserror;
    // The printer is told how to take the target: 1 for an anchor, 2 for a URL, 0 when the script
    // named no kind.
    uint32_t kind = form == KXprintlinkanchor ? 1 : form == KXprintlinkurl ? 2 : 0;
    KXprinter->PrintLinkStatement(target.c_str(), area, kind);
    return KXstatusdone;
}

int KXPrint::ExecBookmark(KXWorkValue &w)
{
    if (first->Eval(w) != 1)
        return KXCommandFail(KXerrorprintbookmarktitleeval, line, column, "");
    // The title is converted now because evaluating the level, point or state reuses the same work
    // value.
    std::string title;
    if (!KXPrintTitleToUTF8(w.GetText(), form == KXprintunicodebookmark, &title))
        return KXCommandFail(KXerrorprintbookmarktitleeval, line, column, "");
    // Without "with level" the bookmark goes to the top level, 0.
    uint32_t level = 0;
    if (second != nullptr) {
        if (second->Eval(w) != 1)
            return KXCommandFail(KXerrorprintbookmarklevelvalue, line, column, "");
        double value;
        if (!w.RequireReal(line, column, KXerrorprintbookmarklevelvalue, &value))
            return KXstatuserror;
        level = KXPrintLevel(value);
    }
    // A bookmark without "at" points to 0,0.
    int16_t x = 0, y = 0;
    if (third != nullptr && !KXPrintPointEval(third, w, line, column, KXerrorprintbookmarklocation,
                                              KXerrorprintbookmarklocation, &x, &y))
        return KXstatuserror;
    // A local copy, so that a state evaluated in this run does not change the statement for the
    // next one.
    bool isClosed = closed;
    if (fourth != nullptr) {
        if (fourth->Eval(w) != 1)
            return KXCommandFail(KXerrorprintbookmarkinitially, line, column, "");
        KXStringRef state = w.GetText();
        KXStringRef open("open", 4), shut("closed", 6);
        // Case does not matter, but the text must be exactly one of the two words; any other value
        // fails and is reported with the error.
        if (state.EqualsNoCase(shut))
            isClosed = true;
        else if (state.EqualsNoCase(open))
            isClosed = false;
        else
            return KXCommandFail(KXerrorprintbookmarkinitially, line, column, std::string(state.data, state.length));
    }
    KXprinter->PrintBookmarkStatement(title.c_str(), x, y, level, isClosed);
    return KXstatusdone;
}

// Resolves the reference according to kind, which may be changed on the way. Only the outputs that
// belong to the form are written, so the caller sets the others beforehand. On false the error has
// been added.
bool KXPrint::ResolveReference(KXWorkValue &w, uint8_t *kind, KXStack **stack, KXCard **card, int32_t *count)
{
    if (*kind == KXprintcardcount) {
        double value;
        if (reference->Eval(w) != 1) {
            KXExecutionErrorAdd(KXerrorprintcount, line, column);
            return false;
        }
        if (!w.RequireReal(line, column, KXerrorprintcount, &value))
            return false;
        *count = KXPrintCount(value);
        return true;
    }
    KXObject *object = nullptr;
    uint32_t part = 0;
    // Success without an object is treated as a failure too, because the type is read from it
    // next.
    if (reference->ResolveObject(w, &object, &part, true) != 1 || object == nullptr) {
        KXExecutionErrorAdd(KXerrorprintnoobject, line, column);
        return false;
    }
    uint32_t type = object->GetType();
    if (*kind != KXprintcard) {
        // All or marked cards of a stack.
        if (type != KXobjecttypestack) {
            KXExecutionErrorAdd(KXerrorprintnoobject, line, column);
            return false;
        }
        *stack = static_cast<KXStack *>(object);
        return true;
    }
    // The card's own stack replaces the default one, so the caller's check for an open stack is
    // made on the stack that holds the card.
    if (type == KXobjecttypecard) {
        *card = static_cast<KXCard *>(object);
        *stack = object->GetStack();
        return true;
    }
    // A stack where a card was expected changes the caller's kind, and the switch there then
    // prints the range of cards.
    if (type == KXobjecttypestack) {
        *kind = KXprintallcards;
        *stack = static_cast<KXStack *>(object);
        return true;
    }
    KXExecutionErrorAdd(KXerrorprintnotcard, line, column);
    return false;
}

// Evaluates the areas first, then the reference, and checks that what is to be printed exists and
// is open before the busy cursor appears and the printer is called.
int KXPrint::ExecCards(KXWorkValue &w)
{
    KXStack *stack = KXdefaultstack;
    KXServicesResultClear();
    KXRectangle source = {0, 0, 0, 0};
    bool hasSource = first != nullptr;
    if (hasSource) {
        int16_t left, top, right, bottom;
        if (!KXPrintPointEval(first, w, line, column, KXerrorprintpointseval, KXerrorprintpoints, &left, &top) ||
            !KXPrintPointEval(second, w, line, column, KXerrorprintpointseval, KXerrorprintpoints, &right, &bottom))
            return KXstatuserror;
        // From "10,20" to "110,220" gives left 10, top 20, width 100 and height 200.
        source = {left, top, KXPrintExtent(left, right), KXPrintExtent(top, bottom)};
    }
    KXRectangle page = {0, 0, 0, 0};
    if (third != nullptr &&
        !KXPrintRectangleEval(third, w, line, column, KXerrorprintintoeval, KXerrorprintintorectangle, &page))
        return KXstatuserror;

    // The form may change for this run only: a stack named where a card
    // was expected prints all of its cards.
    uint8_t kind = form;
    KXCard *card = nullptr;
    int32_t count = 0;
    if (reference != nullptr && !ResolveReference(w, &kind, &stack, &card, &count))
        return KXstatuserror;
    // This stands before the switch, so even a page break needs the default stack to be open.
    if (stack == nullptr || stack->openCount == 0) {
        KXExecutionErrorAdd(KXerrorprintstackclosed, line, column);
        return KXstatuserror;
    }
    // No reference was given, so the current card of the default stack is printed.
    if (kind == KXprintcard && card == nullptr)
        card = static_cast<KXCard *>(stack->currentCard);
    // A count of cards has no card of its own; the default stack's current card supplies the
    // source rectangle when "from" is missing.
    KXObject *current = KXdefaultstack != nullptr ? KXdefaultstack->currentCard : nullptr;
    // The switch below reads the rectangle of one of these cards, so a missing one must be caught
    // here.
    if ((kind == KXprintcard && card == nullptr) || (kind == KXprintcardcount && current == nullptr)) {
        KXExecutionErrorAdd(KXerrorprintnoobject, line, column);
        return KXstatuserror;
    }

    // The busy cursor belongs to the stack of the running script's object, which need not be the
    // stack being printed. The same pointer is kept to hide it again.
    KXStack *busy = w.object != nullptr ? w.object->GetStack() : nullptr;
    KXCursorShowBusy(busy, false);
    switch (kind) {
    case KXprintallcards:
    case KXprintmarkedcards:
        // Without "from" a null is passed, as no single card's rectangle would stand for the whole
        // range.
        KXprinter->PrintCardRange(stack, kind == KXprintmarkedcards, hasSource ? &source : nullptr);
        break;
    case KXprintbreak:
        KXprinter->PrintBreak();
        break;
    case KXprintcardcount:
        if (!hasSource)
            source = current->rect;
        KXprinter->PrintSomeCards(KXdefaultstack, count, &source);
        break;
    default:
        if (!hasSource)
            source = card->rect;
        // "into" places the source area in the given page rectangle; without it the card is
        // printed by the plain call.
        if (third != nullptr)
            KXprinter->PrintCardInto(card, source, page);
        else
            KXprinter->PrintCard(card, &source);
        break;
    }
    // Nothing returns between showing and hiding the cursor, which keeps the two calls paired.
    KXCursorHideBusy(busy, false);
    return KXstatusdone;
}

// Gives null for any code but print, and also when memory runs out, so the caller has to test the
// result.
KXStatement *KXPrintCommandCreate(int16_t code)
{
    return code == KXstatementprint ? new (std::nothrow) KXPrint : nullptr;
}

/*
 * Parses and runs the find command and the mark and unmark commands. Parsing stores a search mode,
 * expressions and optional chunk references in the node, which owns them; running evaluates them
 * and passes the work to the default stack. Both commands share the helpers for the mode word and
 * the "in" clause. Mark and unmark are one class with a flag, and its Exec tells the forms apart
 * by which pointers Parse filled. A find also touches the global result and the global found
 * field.
 */
#include "script/scr_find.h"

#include "foundation/fnd_nativechars.h"
#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_factory.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

#include <cstring>
#include <new>

// Words of the mark row.
enum : uint32_t {
    // These must equal the codes in the tokenizer's mark row. They stay above 0 because
    // KXMarkWordNext uses 0, -1 and -2 for its other outcomes.
    KXmarkwordall = 1,
    KXmarkwordby = 2,
    KXmarkwordcards = 3,
    KXmarkwordfinding = 4,
    KXmarkwordwhere = 5,
};

namespace {

// The word of the mark row that comes next, or 0 (nothing consumed) for
// another token; -1 when the line ends, -2 on a tokenizer error.
int KXMarkWordNext(KXTokenizer &t)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return -2;
    if (r != KXtokenread)
        return -1;
    const KXKeywordEntry *entry = nullptr;
    if (kind == KXclassword && t.LookupKeyword(KXrowmark, &entry) == KXlookupfound)
        return int(entry->code);
    // Putting the token back lets KXMark::Parse read it again as the start of a card reference.
    t.Backup();
    return 0;
}

// An optional "in <field>": 1, or 0 with code added.
int KXFieldClauseParse(KXTokenizer &t, KXChunk **field, uint16_t code)
{
    // Without "in" this succeeds and leaves *field as it was, which must be null for the search to
    // be unrestricted.
    int r = t.SkipKeyword(KXrowfactor, KXtypein, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread)
        return 1;
    *field = new (std::nothrow) KXChunk(false);
    // A chunk that fails to parse stays in *field, where the destructor of the owning command
    // frees it.
    if (*field == nullptr || (*field)->Parse(t, false) != 1) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    return 1;
}

// The field a find names, or null (for none, or a reference that names
// no field: then nothing is found in it).
bool KXFindFieldResolve(KXChunk *chunk, KXWorkValue &w, KXField **field)
{
    *field = nullptr;
    // Both outcomes can leave *field null, so callers must look at the return value: true means no
    // field was asked for, false that the reference did not lead to one.
    if (chunk == nullptr)
        return true;
    KXObject *object = nullptr;
    uint32_t part = 0;
    if (chunk->ResolveObject(w, &object, &part, true) != 1 || object == nullptr ||
        object->GetType() != KXobjecttypefield)
        return false;
    *field = static_cast<KXField *>(object);
    return true;
}

}  // namespace

// Consumes a mode word if one comes next. Otherwise *mode keeps the value the caller gave it, and
// the token stays for the search text.
int KXFindModeParse(KXTokenizer &t, uint16_t *mode)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread)
        return 1;
    const KXKeywordEntry *entry = nullptr;
    if (kind == KXclassword && t.LookupKeyword(KXrowfind, &entry) == KXlookupfound)
        *mode = uint16_t(entry->code);
    else
        t.Backup();
    return 1;
}

// ---- find ---------------------------------------------------------------------------

KXFind::~KXFind()
{
    // Either pointer may be null, since Parse can stop early and the field is optional.
    delete text;
    delete field;
}

int KXFind::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint8_t kind;
    // Looks one token ahead so that a bare "find" gets its own error rather than the one for a bad
    // search text.
    if (KXTokenRequire(t, &kind, KXerrorfindnothing) != KXtokenread)
        return 0;
    t.Backup();
    if (KXFindModeParse(t, &mode) != 1)
        return 0;
    if (t.ParseExpression(false, false, &text) != 1) {
        KXParseErrorAdd(t, KXerrorfindtext);
        return 0;
    }
    return KXFieldClauseParse(t, &field, KXerrorfindfield);
}

// An unevaluable text is an error, but a missing stack or a reference that is not a field just
// sets the result to "not found" and lets the script go on.
int KXFind::Exec(KXWorkValue &w)
{
    if (text->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorfindevaluate, line, column);
        return KXstatuserror;
    }
    if (!w.IsEmpty()) {
        KXStack *stack = KXdefaultstack;
        KXField *in = nullptr;
        bool named = KXFindFieldResolve(field, w, &in);
        w.Detach();
        if (stack == nullptr || !named) {
            static const char none[] = "not found";
            if (KXresult != nullptr)
                KXresult->SetStaticText(KXStringRef(none, sizeof(none) - 1));
            return KXstatusdone;
        }
        return stack->FindText(w, mode, w.GetText(), in) == 1 ? KXstatusdone : KXstatuserror;
    }
    // An empty search text ends the previous find: the found text is
    // forgotten.
    if (KXfoundfield != nullptr) {
        // The range is cleared while the global still points at the field; once that is null, the
        // field can no longer be reached through it.
        KXfoundfield->foundStart = 0;
        KXfoundfield->foundLength = 0;
        KXfoundfield = nullptr;
    }
    static const char notFound[] = "not found";
    if (KXresult != nullptr)
        KXresult->SetStaticText(KXStringRef(notFound, sizeof(notFound) - 1));
    return KXstatusdone;
}

// ---- mark and unmark -------------------------------------------------------------------

KXMark::~KXMark()
{
    delete condition;
    delete findText;
    delete field;
    delete card;
}

// Reads what follows "cards": either "where" with a condition, or "by finding" with an optional
// mode, a text and an optional field. Condition and findText are therefore never both set.
int KXMark::ParseCards(KXTokenizer &t)
{
    int word = KXMarkWordNext(t);
    if (word == -2)
        return 0;
    if (word == -1) {
        KXParseErrorAdd(t, KXerrormarknothingaftercards);
        return 0;
    }
    if (word == KXmarkwordwhere) {
        if (t.ParseExpression(false, false, &condition) != 1) {
            KXParseErrorAdd(t, KXerrormarkcondition);
            return 0;
        }
        return 1;
    }
    if (word != KXmarkwordby) {
        KXParseErrorAdd(t, KXerrormarkbadword);
        return 0;
    }
    word = KXMarkWordNext(t);
    if (word == -2)
        return 0;
    // A line that ends after "by" gives -1 and is reported here too, as a missing "finding".
    if (word != KXmarkwordfinding) {
        KXParseErrorAdd(t, KXerrormarknofinding);
        return 0;
    }
    uint8_t kind;
    if (KXTokenRequire(t, &kind, KXerrormarknothingafterfinding) != KXtokenread)
        return 0;
    t.Backup();
    if (KXFindModeParse(t, &mode) != 1)
        return 0;
    if (t.ParseExpression(false, false, &findText) != 1) {
        KXParseErrorAdd(t, KXerrormarkfindtext);
        return 0;
    }
    return KXFieldClauseParse(t, &field, KXerrormarkfield);
}

int KXMark::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    int word = KXMarkWordNext(t);
    if (word == -2)
        return 0;
    if (word == KXmarkwordcards)
        return ParseCards(t);
    if (word == KXmarkwordall) {
        word = KXMarkWordNext(t);
        // "all cards" stores nothing, so all four pointers stay null and Exec passes a null
        // condition to MarkCards.
        if (word == KXmarkwordcards)
            return 1;
        if (word == -2)
            return 0;
        KXParseErrorAdd(t, KXerrormarkbadform);
        return 0;
    }
    // Catches the end of the line (-1) and mark words that cannot start the command, such as
    // "where". Just 0, a token that was put back, goes on to the card reference.
    if (word != 0) {
        KXParseErrorAdd(t, KXerrormarkbadform);
        return 0;
    }
    card = new (std::nothrow) KXChunk(false);
    if (card == nullptr || card->Parse(t, false) != 1) {
        KXParseErrorAdd(t, KXerrormarkcard);
        return 0;
    }
    return 1;
}

int KXMark::Exec(KXWorkValue &w)
{
    // The order of tests picks the form: a card reference first, then no search text (a condition
    // or all cards), then marking by find.
    if (card != nullptr) {
        // One card: its reference must name a card, whose mark is set.
        KXObject *object = nullptr;
        uint32_t part = 0;
        // The type test must come before the cast to KXCard below, since a reference can resolve
        // to another kind of object.
        if (card->ResolveObject(w, &object, &part, true) != 1 || object == nullptr ||
            object->GetType() != KXobjecttypecard) {
            KXExecutionErrorAdd(KXerrormarknotacard, line, column);
            return KXstatuserror;
        }
        static_cast<KXCard *>(object)->SetMark(mark != 0);
        return KXstatusdone;
    }
    KXStack *stack = KXdefaultstack;
    if (findText == nullptr)
        return stack == nullptr ? KXstatusdone : stack->MarkCards(w, condition, mark != 0);
    if (findText->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrormarkevaluate, line, column);
        return KXstatuserror;
    }
    KXField *in = nullptr;
    w.Detach();
    // With no stack or no such field, no card is changed and the command still succeeds; unlike
    // find, it leaves the result alone.
    if (stack == nullptr || !KXFindFieldResolve(field, w, &in))
        return KXstatusdone;
    return stack->MarkCardsByFind(w, mode, w.GetText(), in, mark != 0) == 1 ? KXstatusdone : KXstatuserror;
}

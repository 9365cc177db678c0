/*
 * Parses the visual statement, turns it into a queued effect when it runs, and plays or drops the
 * queue. Parsing stores expressions and qualifying words in the node. Running evaluates the
 * expressions, reads the effect's text for further words, merges both sets and appends the outcome
 * to the global queue. The queue is emptied by playing it or by clearing it, and the last screen
 * unlock plays it over the default stack.
 */
#include "objects/obj_visual.h"

#include "commands/cmd_common.h"
#include "objects/obj_effectplay.h"
#include "objects/obj_screen.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <new>

// Owns its effects: whoever takes one off the list must delete it.
KXVisualEffect *KXeffectqueue = nullptr;

void KXEffectQueueAppend(KXVisualEffect *effect)
{
    effect->next = nullptr;
    // Walks the links rather than the nodes, so an empty queue needs no case of its own: end then
    // still points at KXeffectqueue itself.
    KXVisualEffect **end = &KXeffectqueue;
    while (*end != nullptr)
        end = &(*end)->next;
    *end = effect;
}

void KXEffectQueueClear()
{
    while (KXeffectqueue != nullptr) {
        KXVisualEffect *effect = KXeffectqueue;
        // The head moves on before the delete, because next lives in the node being freed.
        KXeffectqueue = effect->next;
        delete effect;
    }
}

uint32_t KXEffectQueueCount()
{
    uint32_t count = 0;
    for (const KXVisualEffect *e = KXeffectqueue; e != nullptr; e = e->next)
        count++;
    return count;
}

bool KXVisualEffectsPlay(KXObject *object)
{
    KXStack *stack = object != nullptr ? object->GetStack() : nullptr;
    // With no stack to play on, the effects are dropped so that they do not turn up at some later,
    // unrelated card change.
    if (stack == nullptr) {
        KXEffectQueueClear();
        return false;
    }
    bool aborted = false;
    stack->PlayVisualEffects(KXEffectObjectArea(object), &aborted);
    return aborted;
}

void KXScreenUnlockWithEffects()
{
    // An unlock without a lock does nothing; counting down from 0 would wrap the unsigned counter
    // to 65535.
    if (KXlockscreen == 0)
        return;
    // Locks nest: going from 2 to 1 ends here, and only the step from 1 to 0 shows anything.
    if (--KXlockscreen != 0)
        return;
    if (KXeffectqueue != nullptr)
        KXVisualEffectsPlay(KXdefaultstack);
    // Read again after the effects have played, so the redraw is scheduled only if the screen is
    // still unlocked.
    if (KXlockscreen == 0)
        KXScreenScheduleRedraw();
}

namespace {

// The code of the current token in the visual-effect row, or 0.
uint16_t KXVisualWordCode(KXTokenizer &t, uint8_t kind)
{
    const KXKeywordEntry *entry;
    // A quoted token is looked up like a bare word. Any other kind, and a word missing from the
    // row, gives 0, which callers treat as "not an effect word".
    if ((kind != KXclassword && kind != KXclassquote) ||
        t.LookupKeyword(KXrowvisualeffect, &entry) != KXlookupfound)
        return 0;
    return uint16_t(entry->code);
}

// Passes an optional "effect"; false on a tokenizer error.
bool KXVisualEffectWordSkip(KXTokenizer &t)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return false;
    // Only a token that was really read is put back. The end of the text is no error here; the
    // caller meets it at its own next read.
    if (r == KXtokenread && KXVisualWordCode(t, kind) != KXvisualwordeffect)
        t.Backup();
    return true;
}

// Reads the words of an effect held in a value (a variable holding "wipe
// left"), with errors not recorded: the first word is the effect and may
// be an effect name; the words after it qualify it as in a statement.
void KXVisualWordsFromText(const std::string &text, KXVisualWords *found)
{
    KXerrorsuppression++;
    KXTokenizer t(KXStringRef(text.data(), uint32_t(text.size())));
    uint8_t kind;
    if (KXVisualEffectWordSkip(t) && t.Next(&kind) == KXtokenread) {
        uint16_t code = KXVisualWordCode(t, kind);
        if (code != 0 && code != KXvisualwordeffect)
            found->effectCode = code;
        KXVisualWordsParse(t, found, nullptr);
    }
    KXerrorsuppression--;
}

}  // namespace

// Loops over the words until the text ends, a token of another kind appears (put back for the
// caller), or "with" is read. An unknown word or a second direction is an error. A repeated final
// image is allowed and the last one counts.
int KXVisualWordsParse(KXTokenizer &t, KXVisualWords *words, bool *sawWith)
{
    bool direction = false;
    for (;;) {
        uint8_t kind;
        int r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread)
            return 1;
        if (kind != KXclassword && kind != KXclassquote) {
            t.Backup();
            return 1;
        }
        uint16_t code = KXVisualWordCode(t, kind);
        if (code == 0) {
            KXParseErrorAdd(t, KXerrorvisualeffect);
            return 0;
        }
        // Codes 3 to 13 are directions. The flag is local to this call, so a direction in the
        // statement and another in the effect's text do not clash.
        if (code >= KXvisualdirectionfirst && code <= KXvisualdirectionlast) {
            if (direction) {
                KXParseErrorAdd(t, KXerrorvisualdirection);
                return 0;
            }
            direction = true;
            words->direction = code;
        } else if (code >= KXvisualspeedvery && code <= KXvisualspeedfast) {
            // After "very", "fast" is very fast and every other speed very slow.
            if (words->speed == KXvisualspeedvery && code != KXvisualspeedvery)
                words->speed = code == KXvisualspeedfast ? KXvisualspeedveryfast : KXvisualspeedveryslow;
            else if (words->speed == KXvisualspeedvery)
                words->speed = KXvisualspeedveryslow;
            else
                words->speed = code;
        } else if (code >= KXvisualimagefirst && code <= KXvisualimagelast) {
            words->finalImage = code;
        } else if (code == KXvisualwordwith) {
            // Without sawWith the word still ends the reading, so whatever follows "with" in an
            // effect's text is ignored.
            if (sawWith != nullptr)
                *sawWith = true;
            return 1;
        }
        // Effect names, "to", "from" and "option" are read over.
    }
}

// The node owns its expressions, including one left by a parse that failed halfway, since Parse
// and ParseWith build effect and sound directly in the members.
KXVisual::~KXVisual()
{
    delete effect;
    delete sound;
    for (Clause &clause : clauses)
        delete clause.value;
}

int KXVisual::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (!KXVisualEffectWordSkip(t))
        return 0;
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorvisualeffect);
        return 0;
    }
    // The first word is looked at twice: here for its effect code, then, after the Backup, as the
    // start of the effect expression. A first word without a code is fine, as the effect may come
    // from a variable or another expression.
    uint16_t code = KXVisualWordCode(t, kind);
    if (code != 0 && code != KXvisualwordeffect)
        words.effectCode = code;
    t.Backup();
    if (t.ParseExpression(true, false, &effect) != 1) {
        KXParseErrorAdd(t, KXerrorvisualeffect);
        return 0;
    }
    bool sawWith = false;
    if (KXVisualWordsParse(t, &words, &sawWith) != 1)
        return 0;
    return sawWith ? ParseWith(t) : 1;
}

int KXVisual::ParseWith(KXTokenizer &t)
{
    int r = KXCommandTextSkip(t, "sound");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        if (t.ParseExpression(true, false, &sound) != 1) {
            KXParseErrorAdd(t, KXerrorvisualeffect);
            return 0;
        }
        // Parameters may follow the sound only after "and"; without it the clause is complete.
        r = KXCommandTextSkip(t, "and");
        if (r != KXwordfound)
            return r == KXwordfailed ? 0 : 1;
    }
    // Named parameters separated by "and"; a bad clause is reported and
    // dropped, and the clauses after it are still read.
    bool failed = false;
    do {
        uint8_t kind;
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread) {
            KXParseErrorAdd(t, KXerrorvisualparameter);
            return 0;
        }
        // A Clause has no destructor, so its value must be deleted by hand on every path that does
        // not store it. Once pushed, the copy in clauses holds the pointer and ~KXVisual frees it.
        Clause clause;
        if (kind == KXclassword) {
            clause.name = t.GetTokenBuffer();
        } else {
            // The token is put back so it can be read as the start of the value. The name stays
            // empty, which marks the clause for dropping below.
            t.Backup();
            KXParseErrorAdd(t, KXerrorvisualparameter);
            failed = true;
        }
        r = KXCommandTextSkip(t, "id");
        if (r == KXwordfailed)
            return 0;
        clause.id = r == KXwordfound;
        if (t.ParseExpression(true, false, &clause.value) != 1) {
            // A failed parse leaves what it built to the caller.
            delete clause.value;
            KXParseErrorAdd(t, KXerrorvisualparameter);
            return 0;
        }
        if (clause.name.empty())
            delete clause.value;
        else
            clauses.push_back(clause);
        r = KXCommandTextSkip(t, "and");
    } while (r == KXwordfound);
    return r == KXwordfailed || failed ? 0 : 1;
}

int KXVisual::Exec(KXWorkValue &w)
{
    // Stays private to this method until all operands have been evaluated. Each failure deletes
    // it, so a half-filled effect never reaches the queue.
    KXVisualEffect *queued = new (std::nothrow) KXVisualEffect;
    if (queued == nullptr)
        return KXstatuserror;
    if (!KXCommandEvalText(effect, w, &queued->effect)) {
        delete queued;
        return KXstatuserror;
    }
    // A direction or speed the text names wins over the statement's; an
    // effect or final image it names replaces the statement's.
    KXVisualWords found = words;
    // Reset so that a word in the text can be told from the statement's own. With "slow" (31) in
    // the statement and "wipe fast" in the text, found.speed becomes 33 and wins; with just "wipe"
    // it stays 32 and the statement's 31 is used.
    found.direction = 0;
    found.speed = KXvisualspeednormal;
    KXVisualWordsFromText(queued->effect, &found);
    queued->effectCode = found.effectCode;
    queued->finalImage = found.finalImage;
    queued->direction = found.direction != 0 ? found.direction : words.direction;
    queued->speed = found.speed != KXvisualspeednormal ? found.speed : words.speed;
    if (sound != nullptr) {
        queued->hasSound = true;
        if (!KXCommandEvalText(sound, w, &queued->sound)) {
            delete queued;
            return KXstatuserror;
        }
    }
    for (const Clause &clause : clauses) {
        KXVisualEffectParameter parameter;
        parameter.name = clause.name;
        if (!KXCommandEvalText(clause.value, w, &parameter.value)) {
            delete queued;
            return KXstatuserror;
        }
        // The "id" word is carried inside the value: an evaluated 1004 is queued as "id 1004".
        if (clause.id)
            parameter.value.insert(0, "id ");
        queued->parameters.push_back(parameter);
    }
    KXEffectQueueAppend(queued);
    return KXstatusdone;
}

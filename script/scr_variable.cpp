// Named variables, the global list and variable references.
#include "script/scr_variable.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "platform/shim/shim_environment.h"
#include "script/scr_errorlist.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

// Holds script variables and the references through which compiled script reaches them. A read,
// store or delete first resolves the reference to a variable, then walks bracketed indexes, if
// there are some, down to one array element, and works on the value found there. Stores made
// through a reference end in NotifyChanged, which updates the process environment or message box
// and looks for a matching debugger watch. Globals live on one linked list, while the result
// variables stand apart and can lag behind a pending value until it is settled. KXvariableservices
// supplies the calls into other components and is tested for null entry by entry.
KXVariable *KXglobalvariables = nullptr;
KXVariable *KXresult = nullptr;
KXVariable *KXurlresult = nullptr;
KXVariable *KXdialogdata = nullptr;
KXVariableServices KXvariableservices = {};
KXRunningState KXnorunningstate = {};

namespace {

// A "$" variable that mirrors a process environment variable: not "$1",
// "$2", ... (command-line arguments) nor "$#".
bool MirrorsEnvironment(const KXVariable *variable)
{
    if (!(variable->flags & KXvariableenvironment) || variable->name == nullptr)
        return false;
    // Only the second character decides, so "$1" and "$10" are both arguments while "$PATH"
    // mirrors PATH. The length is tested first, so a one-character name never has a second
    // character read.
    char second = variable->name->length > 1 ? variable->name->text[1] : 0;
    return !(second >= '0' && second <= '9') && second != '#';
}

}  // namespace

// ---- variables ---------------------------------------------------------------

KXVariable::KXVariable() : name(nullptr), next(nullptr), flags(0), callback(nullptr), userData(nullptr)
{
}

KXVariable::~KXVariable()
{
    if (name != nullptr)
        KXNameRelease(name);
}

namespace {

// Freed variable blocks kept for reuse, linked through their first bytes.
struct KXVariableBlock {
    // Overlays the storage of a variable already destroyed; the constructor writes over it when
    // the block is handed out again.
    KXVariableBlock *next;
};
KXVariableBlock *KXvariablefreeblocks = nullptr;
uint32_t KXvariablefreecount = 0;
// (Unused in sanitized builds, which free every block.)
[[maybe_unused]] const uint32_t kKeptVariableBlocks = 256;

}  // namespace

void *KXVariable::operator new(size_t size, const std::nothrow_t &) noexcept
{
    // The kept blocks are exactly one KXVariable long, so a request of another size must go to the
    // general allocator.
    if (size == sizeof(KXVariable) && KXvariablefreeblocks != nullptr) {
        KXVariableBlock *block = KXvariablefreeblocks;
        KXvariablefreeblocks = block->next;
        KXvariablefreecount--;
        return block;
    }
    return ::operator new(size, std::nothrow);
}

void *KXVariable::operator new(size_t size)
{
    // Shares the reuse list through the form that answers null, and turns a null into
    // KXMemoryExhausted.
    void *block = operator new(size, std::nothrow);
    if (block == nullptr)
        KXMemoryExhausted();
    return block;
}

void KXVariable::operator delete(void *block) noexcept
{
    if (block == nullptr)
        return;
#ifndef KX_SANITIZE
    // (Sanitized builds free every block, so that stale uses are caught.)
    if (KXvariablefreecount < kKeptVariableBlocks) {
        // The destructor has already run by now, so the first bytes are free to hold the link. The
        // last block freed is the first one reused.
        KXVariableBlock *kept = static_cast<KXVariableBlock *>(block);
        kept->next = KXvariablefreeblocks;
        KXvariablefreeblocks = kept;
        KXvariablefreecount++;
        return;
    }
#endif
    ::operator delete(block);
}

KXVariableRef *KXVariable::NewRef()
{
    // The flag is read when the reference is made: once the callback has run, new references are
    // ordinary ones. The answer is null when memory runs out.
    if (flags & KXvariabledeferred)
        return new (std::nothrow) KXDeferredVariableRef(this);
    return new (std::nothrow) KXVariableRef(this);
}

bool KXVariable::Store(KXWorkValue &w, bool checkWatches)
{
    // The status is kept across the side effects, which run whether or not the store succeeded.
    bool stored = value.Store(w);
    NotifyChanged(w, checkWatches);
    return stored;
}

bool KXValueTakeText(KXVariableValue &value, KXWorkValue &w)
{
    // The text must start exactly at the buffer, because the whole block changes hands; text that
    // begins further in, or is borrowed from elsewhere, is refused.
    if (w.form != KXformtext || w.buffer == nullptr || w.text.data != w.buffer || w.text.length == 0)
        return false;
    char *block = w.buffer;
    // The working value gives up the block before the variable adopts it, so the block never has
    // two owners. Its text still points there, which lets the side effects read it.
    w.buffer = nullptr;
    w.bufferSize = 0;
    value.AdoptBuffer(block, w.text.length);
    return true;
}

bool KXVariable::StoreTaking(KXWorkValue &w, bool checkWatches)
{
    if (!KXValueTakeText(value, w))
        return Store(w, checkWatches);
    NotifyChanged(w, checkWatches);
    // Nothing may read the variable's text through w once it changes.
    w.SetStaticString(KXemptytext);
    return true;
}

void KXVariable::SetStaticText(const KXStringRef &text)
{
    if (text.length == 0)
        value.Free();
    else
        value.AssignStaticText(text);
}

bool KXVariable::AssignText(const KXStringRef &text)
{
    return value.AssignText(text);
}

void KXVariable::AssignNameText(const KXName *text)
{
    if (text == nullptr || text->length == 0)
        value.Free();
    else
        value.AssignStaticText(KXStringRef(text->text, text->length));
}

void KXVariable::Unset()
{
    value.Free();
    // Skips the "$": unsetting "$PATH" removes PATH.
    if (MirrorsEnvironment(this))
        KXEnvironmentUnset(name->text + 1);
}

void KXVariable::Clear()
{
    value.Free();
}

void KXVariable::DropNameValue()
{
    // Compares addresses, not letters: a value that merely spells the same as the name but is
    // stored elsewhere is kept. The flag is cleared in both cases.
    if (name != nullptr && value.HasText() && value.GetText().data == name->text)
        value.Free();
    flags &= uint8_t(~KXvariablenametext);
}

int KXVariable::RunCallback()
{
    if (!(flags & KXvariabledeferred) || callback == nullptr)
        return 1;
    // Cleared before the call, so a callback that evaluates its own variable does not start itself
    // again. A callback that fails is not run a second time either.
    flags &= uint8_t(~KXvariabledeferred);
    return callback(userData, this);
}

void KXVariable::NotifySideEffects(KXWorkValue &w, bool checkWatches)
{
    const KXVariableServices &s = KXvariableservices;
    // Argument variables such as "$1" fail this test and may still reach the message-box branch; a
    // variable that mirrors the environment never does.
    if (MirrorsEnvironment(this)) {
        // The environment holds text: a number is formatted; an array has
        // no text and sets the empty text, the array itself is kept.
        if (!value.HasText() && !value.IsArray())
            value.EnsureText(w);
        // A copy is made because the environment call takes zero-terminated text, while the
        // value's text comes with a length.
        std::string text;
        if (value.HasText())
            text.assign(value.GetText().data, value.GetText().length);
        KXEnvironmentSet(name->text + 1, text.c_str());
    } else if (flags & KXvariablemessagebox) {
        value.Fetch(w, false);
        if (KXvariableservices.messageBoxPut != nullptr)
            KXvariableservices.messageBoxPut(w);
    }
    if (!checkWatches || name == nullptr || s.watchCount == nullptr || s.watchGet == nullptr)
        return;
    // The first watch that fits the object, handler and name settles the matter: the loop returns
    // after it, even when its condition turns out false.
    uint16_t count = s.watchCount();
    for (uint16_t i = 0; i < count; i++) {
        KXWatchView watch = {};
        s.watchGet(i, &watch);
        if (watch.object != nullptr && watch.object != w.object)
            continue;
        if (watch.handler != nullptr) {
            // With no running handler, or no service to name it, a watch tied to a handler cannot
            // match and is passed over.
            const KXName *running = w.handler != nullptr && s.handlerName != nullptr ? s.handlerName(w.handler) : nullptr;
            if (running == nullptr || !KXNameIsEqualTo(running, watch.handler, true))
                continue;
        }
        if (watch.variable == nullptr || !KXNameIsEqualTo(watch.variable, name, true))
            continue;
        // A watch with neither object nor handler stands for a global, so a local of the same name
        // must not trigger it.
        if (watch.object == nullptr && watch.handler == nullptr && !(flags & KXvariableglobal))
            continue;
        // Replaces what w held with the variable's whole value, so after an element store the
        // watch sees the array and not just the element.
        value.Fetch(w, false);
        bool report = watch.condition.length == 0;
        if (!report && s.evaluateText != nullptr) {
            // The condition runs on a copy because its result is left in the working value it is
            // given; w must still hold the variable's value for the report.
            KXWorkValue condition(w);
            bool truth = false;
            // All three must hold: the evaluation works, its text reads as a truth value, and that
            // value is true. Without an evaluator a watch with a condition reports nothing.
            report = s.evaluateText(condition, watch.condition) && KXTextToBool(condition.GetText(), &truth) && truth;
        }
        if (report && s.variableChanged != nullptr)
            s.variableChanged(w, name);
        return;
    }
}

// ---- creation ----------------------------------------------------------------

bool KXVariableCreate(KXVariable **out)
{
    KXVariable *variable = new (std::nothrow) KXVariable();
    if (variable == nullptr)
        return false;
    *out = variable;
    return true;
}

bool KXVariableCreateNamed(const char *text, KXVariable **out)
{
    KXName *name;
    if (!KXNameCreate(text, &name))
        return false;
    bool made = KXVariableCreateWithName(name, out);
    // Drops this function's own hold on the name whether or not the variable was made; a variable
    // that was made has retained it separately.
    KXNameRelease(name);
    return made;
}

bool KXVariableCreateWithName(KXName *name, KXVariable **out)
{
    KXVariable *variable;
    if (!KXVariableCreate(&variable))
        return false;
    // Balances the release in the destructor.
    variable->name = KXNameRetain(name);
    *out = variable;
    return true;
}

bool KXVariableCreateCopy(const KXVariable *other, KXVariable **out)
{
    KXVariable *variable;
    if (!KXVariableCreate(&variable))
        return false;
    // Only name and value are carried over. Flags, callback and list link stay at their defaults,
    // so a copy of a global is not a global, and a copy of "$PATH" does not update the
    // environment.
    if (other->name != nullptr)
        variable->name = KXNameRetain(other->name);
    if (!variable->value.Copy(other->value)) {
        // Deleting the half-made copy also releases the name retained above.
        delete variable;
        return false;
    }
    *out = variable;
    return true;
}

bool KXVariableCreateDeferred(const char *name, KXVariableCallback callback, void *userData, KXVariable **out)
{
    KXVariable *variable;
    if (!KXVariableCreateNamed(name, &variable))
        return false;
    // A fresh variable has no flags, so plain assignment loses nothing. The callback itself waits
    // for RunCallback.
    variable->flags = KXvariabledeferred;
    variable->callback = callback;
    variable->userData = userData;
    *out = variable;
    return true;
}

// ---- globals -----------------------------------------------------------------

KXVariable *KXVariableFindGlobal(const KXName *name)
{
    // A linear walk from the newest global to the oldest.
    for (KXVariable *v = KXglobalvariables; v != nullptr; v = v->next) {
        if (KXNameIsEqualTo(v->name, name, true))
            return v;
    }
    return nullptr;
}

KXVariable *KXVariableFindGlobalByText(const char *text)
{
    KXName *name = KXNameLookupCString(text, true);
    return name != nullptr ? KXVariableFindGlobal(name) : nullptr;
}

bool KXVariableEnsureGlobal(KXName *name, KXVariable **out)
{
    KXVariable *variable = KXVariableFindGlobal(name);
    if (variable == nullptr) {
        if (!KXVariableCreateWithName(name, &variable))
            return false;
        // Argument names such as "$1" get this flag too; MirrorsEnvironment tells them apart
        // later. The new variable starts undefined, as the environment is not read here.
        if (name->length != 0 && name->text[0] == '$')
            variable->flags |= KXvariableenvironment;
        variable->flags |= KXvariableglobal;
        variable->next = KXglobalvariables;
        KXglobalvariables = variable;
    }
    *out = variable;
    return true;
}

bool KXVariableEnsureGlobalByText(const char *text, KXVariable **out)
{
    KXName *name;
    if (!KXNameCreate(text, &name))
        return false;
    bool made = KXVariableEnsureGlobal(name, out);
    KXNameRelease(name);
    return made;
}

void KXVariableDeleteGlobal(KXVariable *variable)
{
    // Walks the pointers that lead to each variable, so unlinking the head needs no special case.
    // A variable that is not on the list is left alone and not freed.
    for (KXVariable **link = &KXglobalvariables; *link != nullptr; link = &(*link)->next) {
        if (*link == variable) {
            *link = variable->next;
            delete variable;
            return;
        }
    }
}

void KXVariableDeleteAllGlobals()
{
    while (KXglobalvariables != nullptr) {
        // Read before the delete, which may overwrite the block with the free-list link.
        KXVariable *next = KXglobalvariables->next;
        delete KXglobalvariables;
        KXglobalvariables = next;
    }
}

bool KXResultVariablesCreate()
{
    // Each variable is made only while its pointer is null, so calling again after a failure makes
    // just those still absent.
    return (KXresult != nullptr || KXVariableCreateNamed("KXresult", &KXresult)) &&
           (KXurlresult != nullptr || KXVariableCreateNamed("KXurlresult", &KXurlresult)) &&
           (KXdialogdata != nullptr || KXVariableCreateNamed("KXdialogdata", &KXdialogdata));
}

KXPendingResult KXpendingresult = {KXpendingnone, 0};

void KXPendingResultStore()
{
    const uint8_t state = KXpendingresult.state;
    // Cleared before anything is stored, so a settle reached from the side effects below finds
    // nothing pending and does not store twice. Without a result variable the pending value is
    // simply dropped.
    KXpendingresult.state = KXpendingnone;
    if (KXresult == nullptr || state == KXpendingnone)
        return;
    KXVariableValue &value = KXresult->value;
    if (state == KXpendingempty) {
        value.FreeInline();
        return;
    }
    assert(state == KXpendingnumber);
    const double number = KXpendingresult.number;
    // The short way is open only when the old value is a plain number and no side effect can
    // follow; otherwise the number is assigned and announced like an ordinary store.
    if (value.HoldsPlainNumber() && KXresult->StoreIsSurelyQuiet()) {
        value.ReplacePlainNumber(number);
        return;
    }
    KXWorkValue w;
    w.SetNumber(number);
    value.AssignNumber(number);
    KXresult->NotifyChanged(w, true);
}

void KXResultVariablesDestroy()
{
    // Nothing may stay pending for a variable about to go. The pointers are nulled afterwards so
    // that KXResultVariablesCreate can make the variables anew.
    KXpendingresult.state = KXpendingnone;
    delete KXresult;
    delete KXurlresult;
    delete KXdialogdata;
    KXresult = nullptr;
    KXurlresult = nullptr;
    KXdialogdata = nullptr;
}

// ---- references ----------------------------------------------------------------

KXVariableRef::KXVariableRef(KXVariable *v)
    : variable(v), container(nullptr), indexExpressions(nullptr), index(0), indexCount(0), flags(0)
{
    // Worked out once, here, from the variable's flags at this moment; flags set on the variable
    // later do not change it.
    if (!(v->flags & (KXvariablemessagebox | KXvariableenvironment)))
        flags |= KXrefplain;
    LearnQuickForm();
}

KXVariableRef::KXVariableRef(void *c, uint16_t i, uint8_t f)
    : variable(nullptr), container(c), indexExpressions(nullptr), index(i), indexCount(0), flags(f)
{
    LearnQuickForm();
}

void KXVariableRef::LearnQuickForm()
{
    // These cases come first because they need more than a direct read: a parent script's local
    // depends on the working value, and indexes lead on to an element. Without KXrefslots the
    // container must not be cast to KXVariableContainer.
    if ((flags & KXrefparentscript) || indexCount != 0)
        quickForm = kQuickNone;
    else if (variable != nullptr)
        quickForm = kQuickFixed;
    else if (!(flags & KXrefslots))
        quickForm = kQuickNone;
    else
        quickForm = (flags & KXrefparameter) ? kQuickParameter : kQuickLocal;
}

KXVariableRef::~KXVariableRef()
{
    for (uint8_t i = 0; i < indexCount; i++) {
        if (KXvariableservices.deleteExpression != nullptr)
            KXvariableservices.deleteExpression(indexExpressions[i]);
    }
    delete[] indexExpressions;
}

bool KXVariableRef::AddIndex(KXExpression *expression)
{
    // On false, here or when memory runs out, the expression has not been taken and still belongs
    // to the caller.
    if (indexCount >= KXarraymaximumdepth)
        return false;
    KXExpression **grown = new (std::nothrow) KXExpression *[indexCount + 1];
    if (grown == nullptr)
        return false;
    for (uint8_t i = 0; i < indexCount; i++)
        grown[i] = indexExpressions[i];
    grown[indexCount] = expression;
    delete[] indexExpressions;
    indexExpressions = grown;
    indexCount++;
    // Any index rules out the quick form. The integer shortcut is dropped as well, since it
    // handles a single index only, so NoteIndexReference has to be called after this.
    LearnQuickForm();
    integerIndex = nullptr;
    return true;
}

void KXVariableRef::NoteIndexReference(const KXVariableRef *reference)
{
    // Checks that the reference really is the sole index, and one ResolveQuick can follow;
    // otherwise the shortcut stays off and elements are found the general way.
    if (indexCount == 1 && indexExpressions[0] == reference && reference->quickForm != kQuickNone)
        integerIndex = reference;
}

KXVariable *KXVariableRef::ContainerVariable() const
{
    if (container != nullptr && KXvariableservices.containerVariable != nullptr)
        return KXvariableservices.containerVariable(container, (flags & KXrefparameter) != 0, index);
    return nullptr;
}

// The text of an index as a key. A whole number is written into digits
// (KXnumberintegersize bytes) when it can be: no buffer is made for it.
// *integer is set when the key is a whole number of 32 bits written plainly
// (the text of such a number is never "-0" nor padded), else cleared.
static KXStringRef KXIndexKeyText(KXWorkValue &w, char *digits, bool *integer)
{
    *integer = false;
    if (w.form == KXformnumber && w.number != KXnonumber) {
        // The key points into the caller's digits, so it must be used before the next index is
        // written there. A length of 0 means the number has no such form, and its ordinary text is
        // taken instead.
        uint32_t length = KXNumberFormatInteger(digits, w.number, w.numberFormatWidth, w.numberFormatMaxDecimals,
                                                w.numberFormatMinDecimals);
        if (length != 0) {
            *integer = w.number >= double(INT32_MIN) && w.number <= double(INT32_MAX);
            return KXStringRef(digits, length);
        }
    }
    return w.GetText();
}

// Whether the number, as an index, is the key that is the whole number of
// 32 bits written plainly: what KXIndexKeyText makes of it with the
// integer flag set, told without writing the digits.
static bool KXIndexIsIntegerKey(const KXWorkValue &w, double x, int32_t *value)
{
    // The range is tested before the conversion, which is undefined for a number that does not
    // fit. Writing the test as a negated "within" also turns away a NaN.
    if (w.numberFormatMinDecimals != 0 || !(x >= double(INT32_MIN) && x <= double(INT32_MAX)))
        return false;
    const int32_t n = int32_t(x);
    // Rejects fractions: 2.5 converts to 2, which differs from 2.5.
    if (double(n) != x)
        return false;
    // A text narrower than the number format's width would be padded.
    const uint32_t decimals = w.numberFormatMaxDecimals > 0 ? 1u + w.numberFormatMaxDecimals : 0u;
    // Starts with the sign, the room for decimals and one digit; the loop adds the remaining
    // digits. With no decimals, -42 starts at 2 and grows to 3, so a width of 3 passes and a width
    // of 4 is refused.
    uint32_t printed = (n < 0 ? 1u : 0u) + decimals + 1;
    // Negating as unsigned keeps the lowest 32-bit number from overflowing. The loop stops once
    // the width is reached, as the exact length no longer matters.
    for (uint32_t u = n < 0 ? 0u - uint32_t(n) : uint32_t(n); u >= 10 && printed < w.numberFormatWidth; u /= 10)
        printed++;
    if (printed < w.numberFormatWidth)
        return false;
    *value = n;
    return true;
}

int KXVariableRef::ResolveIntegerElement(KXWorkValue &w, bool add, KXVariable **outVariable,
                                         KXArrayElement **outElement) const
{
    const KXVariableRef *index = integerIndex;
    if (index == nullptr)
        return -1;
    // (The index's own Eval answers such a number as it is.)
    const KXVariable *holder = index->ResolveQuick();
    int32_t value;
    if (holder == nullptr || holder->value.GetKind() != KXvaluenumber ||
        !KXIndexIsIntegerKey(w, holder->value.GetStoredNumber(), &value))
        return -1;
    KXVariable *v = Resolve(w);
    // Sends a missing variable to ResolveElement, which records the error, and leaves turning a
    // value that is not yet an array to it as well.
    if (v == nullptr || (add && !v->value.IsArray()))
        return -1;
    KXArrayElement *e;
    if (!v->value.LookupIntegerValueElement(value, add, &e))
        return 0;
    *outVariable = v;
    *outElement = e;
    return 1;
}

bool KXVariableRef::ResolveElement(KXWorkValue &w, bool add, KXVariable **outVariable, KXVariableValue **outContainer,
                                   KXArrayElement **outElement, uint32_t extraDepth) const
{
    KXVariable *v = Resolve(w);
    if (v == nullptr) {
        KXExecutionErrorAdd(KXerrorbadindex, line, column);
        return false;
    }
    KXVariableValue *c = &v->value;
    KXArrayElement *e = nullptr;
    bool missing = false;
    if (indexCount != 0) {
        // Indexes are evaluated in a copy, so that w keeps the value about to be stored.
        KXWorkValue w2(w);
        char digits[KXnumberintegersize];
        // One key applied to the current value: descends into the element
        // found by the previous key, then looks this key up there.
        // Levels of arrays an added element needs, so far.
        uint64_t levels = extraDepth;
        // Only adding is limited. Storing an array 3 levels deep under 2 indexes starts at 3 and
        // ends at 5, which must not exceed the maximum. The 64-bit count cannot wrap when a long
        // sequence is added to it.
        auto tooDeep = [&](uint64_t more) {
            if (!add || levels + more <= KXarraymaximumdepth)
                return false;
            KXExecutionErrorAdd(KXerrorbadindex, line, column);
            return true;
        };
        // (integer: the key is the index's whole number written plainly.)
        auto apply = [&](const KXStringRef &key, bool integer) {
            if (tooDeep(1))
                return false;
            levels++;
            // After a missing key the later ones are not looked up, yet their expressions are
            // still evaluated, so a failing index is reported all the same.
            if (missing)
                return true;
            // Steps down only when another key arrives. After the last key c is therefore the
            // value that contains e, which Clear needs to remove it.
            if (e != nullptr)
                c = &e->value;
            // The conversion is within range only because the integer flag vouches for w2's
            // number; keys taken from a sequence pass false, as w2 then holds the array.
            if (!(integer ? c->LookupIntegerElement(w, key, int32_t(w2.number), add, &e)
                          : c->LookupElement(w, key, add, &e)))
                return false;
            missing = e == nullptr;
            return true;
        };
        for (uint8_t i = 0; i < indexCount; i++) {
            int status = KXvariableservices.evaluateExpression != nullptr
                             ? KXvariableservices.evaluateExpression(indexExpressions[i], w2)
                             : 0;
            if (status == 0) {
                KXExecutionErrorAdd(KXerrorbadindex, line, column);
                return false;
            }
            if (w2.form == KXformarray) {
                // A sequence 1..N walks N levels.
                KXHashArray *sequence = w2.array != nullptr ? w2.array->GetArray() : nullptr;
                if (sequence == nullptr || !sequence->IsSequence()) {
                    KXExecutionErrorAdd(KXerrorbadindex, line, column);
                    return false;
                }
                uint32_t n = sequence->count;
                // The whole sequence is measured before its first key is applied, so one that is
                // too long adds none of its own levels.
                if (tooDeep(n))
                    return false;
                for (uint32_t k = 1; k <= n; k++) {
                    KXArrayElement *step = sequence->LookupIndex(k, false);
                    assert(step != nullptr);
                    // Each key gets its own working value, since fetching into w2 would replace
                    // the sequence being walked. A sequence of "a" and "b" reaches the same
                    // element as the indexes ["a"]["b"].
                    KXWorkValue key(w2);
                    step->value.Fetch(key, false);
                    if (!apply(key.GetText(), false))
                        return false;
                }
            } else {
                bool integer;
                const KXStringRef key = KXIndexKeyText(w2, digits, &integer);
                if (!apply(key, integer))
                    return false;
            }
        }
    }
    *outVariable = v;
    *outContainer = c;
    *outElement = e;
    return true;
}

int KXVariableRef::Eval(KXWorkValue &w)
{
    // A number (a parameter passed one) is taken in a few steps.
    const KXVariable *quick = ResolveQuick();
    if (quick != nullptr && quick->value.GetKind() == KXvaluenumber) {
        w.SetNumber(quick->value.GetStoredNumber());
        return 1;
    }
    return EvalFetch(w);
}

int __attribute__((noinline)) KXVariableRef::EvalFetch(KXWorkValue &w)
{
    if (indexCount == 0) {
        KXVariable *v = Resolve(w);
        if (v == nullptr)
            return 0;
        v->value.Fetch(w, false);
        return 1;
    }
    KXVariable *v;
    KXVariableValue *c;
    KXArrayElement *e;
    // The integer way sets only v and e, so c must not be used here. A negative answer means it
    // did not apply, not that the read failed.
    const int integer = ResolveIntegerElement(w, false, &v, &e);
    if (integer == 0)
        return 0;
    if (integer < 0 && !ResolveElement(w, false, &v, &c, &e))
        return 0;
    if (e != nullptr)
        e->value.Fetch(w, false);
    else
        w.SetStaticString(KXemptytext);
    return 1;
}

int KXVariableRef::EvalContainer(KXWorkValue &w, KXVariable **outVariable, KXVariableValue **outValue)
{
    if (indexCount == 0) {
        KXVariable *v = Resolve(w);
        if (v == nullptr)
            return 0;
        *outVariable = v;
        *outValue = &v->value;
        return 1;
    }
    KXVariable *v;
    KXVariableValue *c;
    KXArrayElement *e;
    // Elements are created on the way because the caller is going to update the value in place.
    if (!ResolveElement(w, true, &v, &c, &e) || e == nullptr)
        return 0;
    *outVariable = v;
    *outValue = &e->value;
    return 1;
}

KXVariable *KXVariableRef::GetVariable()
{
    return indexCount == 0 ? DirectVariable() : nullptr;
}

bool KXVariableRef::IsSame(const KXVariableRef *other) const
{
    // Only the underlying variable is compared, never the indexes: references to x[1] and x[2]
    // count as the same.
    if (other == this)
        return true;
    if (other->variable != nullptr)
        return other->variable == variable;
    return container != nullptr && container == other->container && index == other->index &&
           (flags & KXrefparameter) == (other->flags & KXrefparameter);
}

int KXVariableRef::Set(KXWorkValue &w, bool append)
{
    if (indexCount == 0) {
        KXVariable *v = Resolve(w);
        if (v == nullptr)
            return 0;
        bool stored = append ? v->value.AppendText(w) : v->value.Store(w);
        v->NotifyChanged(w, true);
        return stored ? 1 : 0;
    }
    // The value may borrow text that creating the element frees (a text
    // turned into an array): make it the working value's own first.
    if (w.form != KXformarray && w.form != KXformnumber && !w.OwnsText())
        w.Detach();
    KXVariable *v;
    KXVariableValue *c;
    KXArrayElement *e;
    uint32_t depth = 0;
    // An append does not put an array below the element, so depth is measured only for a plain
    // store.
    if (!append && w.form == KXformarray && w.array != nullptr)
        depth = w.array->GetArrayDepth(KXarraymaximumdepth);
    // (An element made by the integer way is one level deep: an array
    // stored there goes the general way, which counts its depth.)
    const int integer = w.form != KXformarray ? ResolveIntegerElement(w, true, &v, &e) : -1;
    // The order matters: e is tested last, when one of the two ways has set it.
    if (integer == 0 || (integer < 0 && !ResolveElement(w, true, &v, &c, &e, depth)) || e == nullptr)
        return 0;
    bool stored = append ? e->value.AppendText(w) : e->value.Store(w);
    if (!stored)
        return 0;
    v->NotifyChanged(w, true);
    return 1;
}

int KXVariableRef::Clear(KXWorkValue &w)
{
    if (indexCount == 0) {
        KXVariable *v = Resolve(w);
        if (v == nullptr)
            return 0;
        // Unset updates the environment for a mirrored variable but does not consult the watches,
        // unlike the element case below.
        v->Unset();
        return 1;
    }
    KXVariable *v;
    KXVariableValue *c;
    KXArrayElement *e;
    // Looks up without adding, so deleting a missing element creates nothing; it counts as done
    // and notifies nobody.
    if (!ResolveElement(w, false, &v, &c, &e))
        return 0;
    if (e != nullptr) {
        c->RemoveElementRecord(e);
        v->NotifyChanged(w, true);
    }
    return 1;
}

void KXVariableRef::ClearValue()
{
    // Frees the value only: unlike Clear, this leaves the process environment as it was.
    KXVariable *v = DirectVariable();
    if (v != nullptr)
        v->value.Free();
}

void KXVariableRef::SetText(const KXStringRef &text)
{
    KXVariable *v = DirectVariable();
    if (v != nullptr)
        v->SetStaticText(text);
}

void KXVariableRef::ReleaseNameValue()
{
    KXVariable *v = DirectVariable();
    if (v != nullptr && (v->flags & KXvariablenametext))
        v->DropNameValue();
}

// ---- callback variables ------------------------------------------------------------

int KXDeferredVariableRef::Eval(KXWorkValue &w)
{
    // On later evaluations RunCallback has nothing left to run and answers 1, so they go straight
    // to the ordinary read.
    int status = variable->RunCallback();
    if (status != 1)
        return status;
    return KXVariableRef::Eval(w);
}

int KXDeferredVariableRef::EvalContainer(KXWorkValue &w, KXVariable **outVariable, KXVariableValue **outValue)
{
    int status = variable->RunCallback();
    if (status != 1)
        return status;
    return KXVariableRef::EvalContainer(w, outVariable, outValue);
}

KXVariable *KXDeferredVariableRef::GetVariable()
{
    // The status is not passed on, as this method answers a variable; the callback still has to
    // run so that the caller finds the value in place.
    variable->RunCallback();
    return KXVariableRef::GetVariable();
}

/*
 * Gives statements and expressions their default behaviour and supplies the parsing helpers that
 * their node types share. The bracketed-argument forms are layered: the fixed-count ones call
 * ParseArguments, which checks the count on top of ParseArgumentList, which in turn lets
 * KXArgumentListRead do the token work and hand each argument to a keeper. Chains of binary
 * operators are run, and expression trees deleted, with loops instead of recursion, so a very long
 * line does not use up the machine stack. A chain passes one working value from its leftmost
 * operand up through each operator, along with a status saying how the step below ended.
 */
#include "script/scr_node.h"

#include "script/scr_errorlist.h"
#include "script/scr_factory.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// With no error list set the error is dropped, so a caller must still answer failure through its
// own return value.
void KXParseErrorAdd(const KXTokenizer &t, uint16_t code)
{
    if (KXparseerrors != nullptr)
        KXparseerrors->AddAtToken(code, t);
}

int KXTokenRequire(KXTokenizer &t, uint8_t *kind, uint16_t code)
{
    int r = t.Next(kind);
    // A tokenizer error is passed on without code; only a missing token is reported here.
    if (r == KXtokenerror)
        return KXtokenerror;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, code);
        return KXtokenerror;
    }
    return KXtokenread;
}

int KXTokenRequireClass(KXTokenizer &t, uint8_t kind, uint16_t code)
{
    uint8_t read;
    int r = t.Next(&read);
    if (r == KXtokenerror)
        return KXtokenerror;
    // The order of the tests matters: read holds a token class only when Next answered
    // KXtokenread.
    if (r != KXtokenread || read != kind) {
        KXParseErrorAdd(t, code);
        return KXtokenerror;
    }
    return KXtokenread;
}

int KXLineSkip(KXTokenizer &t, uint16_t code)
{
    // Unlike the two helpers above, this adds code for every failure, a tokenizer error included.
    if (t.SkipLine() != KXtokenread) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    return 1;
}

bool KXWordIsReserved(KXTokenizer &t)
{
    const KXKeywordEntry *entry;
    if (t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound)
        return true;
    KXExpression *constant = nullptr;
    if (t.LookupConstant(&constant) == KXlookupfound) {
        // A successful lookup hands over a constant node. Only its existence matters here, so it
        // is deleted at once.
        delete constant;
        return true;
    }
    return false;
}

// ---- statements ------------------------------------------------------------

KXStatement::KXStatement() : line(0), column(0), next(nullptr)
{
}

KXStatement::~KXStatement()
{
}

int KXStatement::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    return 1;
}

// A statement of this base class stands for a command that has no class of
// its own. It cannot run; besides the message, it leaves an error record so
// that the error report of the failure is never empty.
int KXStatement::Exec(KXWorkValue &)
{
    fputs("ERROR: tried to exec a statement\n", stderr);
    KXExecutionErrorAdd(KXerrornocommand, line, column);
    return KXstatuserror;
}

uint32_t KXStatement::CountStatements()
{
    return 1;
}

void KXStatement::RecordPosition(const KXTokenizer &t)
{
    // Exec puts this position into its error record, so a statement type that overrides Parse has
    // to record it itself.
    line = t.GetLine();
    column = t.GetNodeColumn();
}

uint32_t KXStatement::CountList(KXStatement *first)
{
    uint32_t count = 0;
    // The call is virtual, so a statement that stands for several can answer more than 1 and the
    // sum still comes out right.
    for (KXStatement *s = first; s != nullptr; s = s->next)
        count += s->CountStatements();
    return count;
}

void KXStatement::DeleteList(KXStatement *first)
{
    while (first != nullptr) {
        // next has to be read before its statement is deleted. The destructor does not follow
        // next, so deleting just the head of a list would leave the others behind.
        KXStatement *next = first->next;
        delete first;
        first = next;
    }
}

int KXStatement::GetItVariable(KXTokenizer &t, KXVariableRef **out)
{
    KXName *it;
    if (!KXNameCreate("it", &it))
        return 0;
    int result = t.FindOrCreateVariable(it, KXNameEmpty(), out);
    // The name is needed only for the lookup and is released whether or not that succeeded.
    KXNameRelease(it);
    return result == 1 ? 1 : 0;
}

// The bit of a modifier-key word, or 0 for any other word.
static uint16_t KXModifierKeyBit(const char *word)
{
    // Several words share a bit: the command and control words give one, the alt and option words
    // another. The comparison is exact, so the words must arrive in lower case.
    static const struct {
        const char *name;
        uint16_t bit;
    } keys[] = {
        {"altkey", KXkeymodifieroption},    {"cmdkey", KXkeymodifiercontrol},   {"commandkey", KXkeymodifiercontrol},
        {"controlkey", KXkeymodifiercontrol}, {"ctrlkey", KXkeymodifiercontrol}, {"optionkey", KXkeymodifieroption},
        {"shiftkey", KXkeymodifiershift},
    };
    for (const auto &k : keys) {
        if (strcmp(word, k.name) == 0)
            return k.bit;
    }
    return 0;
}

// Whether the current token is the word "else".
static bool KXTokenIsElse(const KXTokenizer &t)
{
    const KXKeywordEntry *entry;
    return t.LookupKeyword(KXrowcommand, &entry) == KXlookupfound && entry->type == KXtypeelse;
}

// Reads a word and then a separator in turn. "shiftkey,cmdkey" sets two bits; "shiftkey," fails,
// because after a comma KXTokenRequire insists on another token. Repeating a key does no harm, as
// its bit is only set again.
int KXStatement::ParseModifierKeys(KXTokenizer &t, uint16_t *keys)
{
    *keys = 0;
    for (;;) {
        uint8_t kind;
        int r = KXTokenRequire(t, &kind, KXerrornomodifierkey);
        if (r != KXtokenread)
            return 0;
        // A token that is not a word gets bit 0, and so fails in the same way as an unknown word.
        uint16_t bit = kind == KXclassword ? KXModifierKeyBit(t.GetTokenBuffer()) : 0;
        if (bit == 0) {
            KXParseErrorAdd(t, KXerrornotmodifierkey);
            return 0;
        }
        *keys |= bit;
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        // The end of the line after a key is the normal end of the list, not an error.
        if (r != KXtokenread)
            return 1;
        if (kind == KXclasscomma)
            continue;
        if (kind == KXclassword && KXTokenIsElse(t)) {
            // "else" belongs to whoever parses the surrounding statement, so it is given back for
            // them to read.
            t.Backup();
            return 1;
        }
        KXParseErrorAdd(t, KXerrorbadmodifierseparator);
        return 0;
    }
}

int KXStatement::ParseTimeClause(KXTokenizer &t, KXExpression **expression, uint16_t *unit)
{
    *expression = nullptr;
    *unit = KXunitticks;
    int r = t.SkipKeyword(KXrowfactor, KXtypein, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread)
        return 1;
    if (t.ParseExpression(false, true, expression) != 1) {
        // A failed parse may leave a partial tree in *expression. It is deleted and the pointer
        // cleared so that the caller cannot delete it again.
        delete *expression;
        *expression = nullptr;
        KXParseErrorAdd(t, KXerrorbadtimeclause);
        return 0;
    }
    // "in 2" keeps the unit set above, ticks, while "in 2 seconds" replaces it. If this step
    // fails, *expression still holds the parsed tree, which the caller has to delete.
    return ParseTimeUnit(t, unit);
}

int KXStatement::ParseTimeUnit(KXTokenizer &t, uint16_t *unit)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    // Without a unit, here or after Backup below, *unit is not touched, so the caller must have
    // set its default beforehand.
    if (r != KXtokenread)
        return 1;
    static const struct {
        const char *name;
        uint16_t unit;
    } units[] = {
        {"millisec", KXunitmilliseconds}, {"millisecond", KXunitmilliseconds},
        {"milliseconds", KXunitmilliseconds}, {"millisecs", KXunitmilliseconds},
        {"sec", KXunitseconds}, {"second", KXunitseconds}, {"seconds", KXunitseconds},
        {"secs", KXunitseconds}, {"tick", KXunitticks}, {"ticks", KXunitticks},
    };
    if (kind == KXclassword) {
        for (const auto &u : units) {
            if (strcmp(t.GetTokenBuffer(), u.name) == 0) {
                *unit = u.unit;
                return 1;
            }
        }
    }
    t.Backup();
    return 1;
}

// ---- expressions -----------------------------------------------------------

KXExpression::KXExpression()
    : line(0), column(0), precedence(KXprecedenceoperand), chainShape(0), chainLength(0), parent(nullptr),
      left(nullptr), right(nullptr)
{
}

// Operand chains can be as long as a script line allows ("1+1+1..."), so
// the operands are deleted without recursion: the parent links, which
// only matter while a tree is built, chain the nodes still to delete.
KXExpression::~KXExpression()
{
    KXExpression *pending = nullptr;
    KXExpression *operands[2] = {left, right};
    for (KXExpression *operand : operands) {
        if (operand != nullptr) {
            // Overwriting parent is harmless now, as the tree is going away. For "a+b", pending
            // becomes b, whose parent link leads to a.
            operand->parent = pending;
            pending = operand;
        }
    }
    left = nullptr;
    right = nullptr;
    while (pending != nullptr) {
        KXExpression *node = pending;
        pending = node->parent;
        KXExpression *children[2] = {node->left, node->right};
        for (KXExpression *child : children) {
            if (child != nullptr) {
                child->parent = pending;
                pending = child;
            }
        }
        // The children are already on the pending list. Clearing the links keeps the node's own
        // destructor from deleting them too, and makes its loops end at once, so the nesting never
        // gets deeper than one call.
        node->left = nullptr;
        node->right = nullptr;
        delete node;
    }
}

int KXExpression::Parse(KXTokenizer &t, bool)
{
    RecordPosition(t);
    return 1;
}

int KXExpression::Eval(KXWorkValue &)
{
    return 0;
}

int KXExpression::EvalRight(KXWorkValue &)
{
    // RightFirst is false by default, and the chain runner calls EvalRight only where it is true;
    // an operator that overrides one needs the other as well.
    return 1;
}

int KXExpression::EvalAfterLeft(KXWorkValue &, int, KXWorkValue *)
{
    return 0;
}

namespace {

// Shapes of operator chains.
enum : uint8_t {
    kChainUnknown = 0,
    kChainLone = 1,        // one operator, left operand first
    kChainPlain = 2,       // chainLength operators, every left operand first
    kChainGeneral = 3,     // a right operand runs first, or too long to count
};

// Finds the shape of the chain that starts at top.
void KXChainShapeLearn(KXExpression *top)
{
    // top itself is counted without asking whether it continues a chain. For "1+1+1", the outer
    // and the inner "+" make n 2, and the literal on the far left ends the walk.
    size_t n = 0;
    bool rightFirst = false;
    for (KXExpression *node = top;; node = node->left) {
        rightFirst = rightFirst || node->RightFirst();
        n++;
        if (node->left == nullptr || !node->left->ContinuesChain())
            break;
    }
    if (rightFirst || n > UINT16_MAX) {
        // chainLength is not set for this shape, so it must not be read; the runner walks the
        // chain again instead.
        top->chainShape = kChainGeneral;
        return;
    }
    top->chainShape = n == 1 ? kChainLone : kChainPlain;
    top->chainLength = uint16_t(n);
}

}  // namespace

// Chains of more than one operator. Kept apart from the lone operator's
// path, whose frame stays small (it is on every level of a recursion).
static int __attribute__((noinline)) KXExpressionChainEvalLong(KXExpression *top, KXWorkValue &w)
{
    // A short chain of operators that all take their left operand first:
    // down the left operands, then each operator's step on the way up.
    const uint16_t kFewPlain = 16;
    if (top->chainShape == kChainPlain && top->chainLength <= kFewPlain) {
        // The length is known and no right operand runs first, so the walk needs neither a vector
        // nor another round of virtual questions.
        KXExpression *chain[kFewPlain];
        const uint16_t n = top->chainLength;
        KXExpression *node = top;
        for (uint16_t i = 0; i < n; i++, node = node->left)
            chain[i] = node;
        KXExpression *first = chain[n - 1]->left;
        // The status is 1 for a value in w, 0 for a failure and -1 for no left operand at all.
        int status = first == nullptr ? -1 : (first->Eval(w) == 1 ? 1 : 0);
        // Runs from the innermost operator to top. In "1+2+3", chain[1] adds 2 to the 1 in w, then
        // chain[0] adds 3. A failure does not stop the loop: the outer operators are still called,
        // with 0, so that each can add its error.
        for (uint16_t i = n; i-- > 0;)
            status = chain[i]->EvalAfterLeft(w, status, nullptr) == 1 ? 1 : 0;
        return status;
    }
    // The operators from the top down; short chains stay on the stack.
    const size_t kFew = 8;
    KXExpression *few[kFew];
    std::vector<KXExpression *> many;
    size_t n = 0;
    bool rightFirst = false;
    for (KXExpression *node = top;; node = node->left) {
        rightFirst = rightFirst || node->RightFirst();
        if (n < kFew) {
            few[n] = node;
        } else {
            // The ninth operator moves the first eight into the vector; from then on few is no
            // longer used.
            if (n == kFew)
                many.assign(few, few + kFew);
            many.push_back(node);
        }
        n++;
        if (node->left == nullptr || !node->left->ContinuesChain())
            break;
    }
    KXExpression **chain = n > kFew ? many.data() : few;
    KXExpression *first = chain[n - 1]->left;
    // Reached by plain chains of more than 16 operators, and by those too long for chainLength.
    if (!rightFirst) {
        int status = first == nullptr ? -1 : (first->Eval(w) == 1 ? 1 : 0);
        for (size_t i = n; i-- > 0;)
            status = chain[i]->EvalAfterLeft(w, status, nullptr) == 1 ? 1 : 0;
        return status;
    }

    // Down: the right operands that run before their left ones.
    std::vector<std::unique_ptr<KXWorkValue>> rights;
    for (size_t i = 0; i < n; i++) {
        if (!chain[i]->RightFirst())
            continue;
        // Sized once, at the first operator that needs it; entries of operators that run left
        // first stay null.
        if (rights.empty())
            rights.resize(n);
        // The copy is taken from w before any left operand has run into it, so the right operand
        // starts from the caller's value.
        rights[i].reset(new (std::nothrow) KXWorkValue(w));
        if (rights[i] == nullptr || chain[i]->EvalRight(*rights[i]) != 1) {
            // As the operators around it would report their left operand.
            for (size_t j = i; j-- > 0;)
                chain[j]->EvalAfterLeft(w, 0, rights[j].get());
            return 0;
        }
    }

    // Up: the first operand, then each operator's own step.
    int status = first == nullptr ? -1 : (first->Eval(w) == 1 ? 1 : 0);
    for (size_t i = n; i-- > 0;)
        status = chain[i]->EvalAfterLeft(w, status, rights.empty() ? nullptr : rights[i].get()) == 1 ? 1 : 0;
    return status;
}

int KXExpressionChainEval(KXExpression *top, KXWorkValue &w)
{
    // The shape is learnt once and kept in top, so changing the tree's left operands after its
    // first run would make the kept shape wrong.
    if (top->chainShape == kChainUnknown)
        KXChainShapeLearn(top);
    // A lone operator whose left operand continues no chain (the usual
    // "a + b" or "n < 2") runs at once.
    if (top->chainShape == kChainLone) {
        int status = top->left == nullptr ? -1 : (top->left->Eval(w) == 1 ? 1 : 0);
        return top->EvalAfterLeft(w, status, nullptr) == 1 ? 1 : 0;
    }
    return KXExpressionChainEvalLong(top, w);
}

int KXExpression::EvalContainer(KXWorkValue &, KXVariable **, KXVariableValue **)
{
    return 0;
}

KXVariable *KXExpression::GetVariable()
{
    return nullptr;
}

KXVariableRef *KXExpression::GetVariableRef()
{
    return nullptr;
}

bool KXExpression::PeekNumber(KXWorkValue &, double *)
{
    return false;
}

void KXExpression::RecordPosition(const KXTokenizer &t)
{
    line = t.GetLine();
    column = t.GetNodeColumn();
}

void KXExpression::DeleteArguments(KXExpression **arguments, uint16_t count)
{
    // Works from the last argument to the first. count is a copy, so the caller has to reset its
    // own.
    while (count > 0) {
        count--;
        delete arguments[count];
        arguments[count] = nullptr;
    }
}

// Arguments already handed over stay with the keeper when a later step fails, so the caller must
// dispose of them on every answer but KXargumentlistread.
int KXArgumentListRead(KXTokenizer &t, KXArgumentKeeper &keeper)
{
    int r = t.SkipKeyword(KXrowfactor, KXtypeopenparenthesis, 0);
    if (r == KXtokenerror)
        return KXargumentlisttokenerror;
    if (r != KXtokenread)
        return KXargumentlistnoopen;
    r = t.SkipKeyword(KXrowfactor, KXtypecloseparenthesis, 0);
    if (r == KXtokenerror)
        return KXargumentlisttokenerror;
    if (r == KXtokenread)
        return KXargumentlistread;
    for (;;) {
        KXExpression *argument = nullptr;
        if (t.ParseExpression(false, false, &argument) != 1) {
            delete argument;
            return KXargumentlistbadargument;
        }
        // A full keeper is no error yet, since ")" may follow. With room for 7, the seventh Keep
        // answers false; a ")" next still ends the list well, but a comma gives
        // KXargumentlistunclosed.
        bool room = keeper.Keep(argument);
        uint8_t kind;
        r = t.Next(&kind);
        if (r == KXtokenread && kind == KXclasscloseparen)
            return KXargumentlistread;
        if (r == KXtokenerror)
            return KXargumentlisttokenerror;
        if (r != KXtokenread || !room)
            return KXargumentlistunclosed;
        if (kind != KXclasscomma)
            return KXargumentlistbadseparator;
    }
}

namespace {

// Keeps arguments in a fixed array of kMaximumArguments.
class KXArgumentArray : public KXArgumentKeeper {
public:
    KXArgumentArray(KXExpression **arguments, uint16_t *count, uint16_t capacity)
        : arguments(arguments), count(count), capacity(capacity)
    {
    }
    bool Keep(KXExpression *argument) override
    {
        // Stores first and checks afterwards, so the array must have a free slot on entry. The
        // reader ensures this by not calling again after a false answer.
        arguments[(*count)++] = argument;
        return *count < capacity;
    }

private:
    KXExpression **arguments;
    uint16_t *count;
    uint16_t capacity;
};

}  // namespace

int KXExpression::ParseArgumentList(KXTokenizer &t, KXExpression **arguments, uint16_t *count)
{
    *count = 0;
    KXArgumentArray keeper(arguments, count, kMaximumArguments);
    int ended = KXArgumentListRead(t, keeper);
    if (ended == KXargumentlistread)
        return 1;
    // Indexed by the KXargumentlist answers, so the two orders must stay in step. A 0 adds
    // nothing: a tokenizer error has already been reported.
    static const uint16_t codes[] = {0, KXerrormissingopenparen, KXerrorbadargument, KXerrorbadargumentseparator,
                                     KXerrortoomanyarguments, 0};
    if (codes[ended] != 0)
        KXParseErrorAdd(t, codes[ended]);
    DeleteArguments(arguments, *count);
    *count = 0;
    return 0;
}

int KXExpression::ParseArguments(KXTokenizer &t, uint16_t minimum, uint16_t outputCount, KXExpression **outs)
{
    KXExpression *arguments[kMaximumArguments] = {};
    uint16_t count;
    if (ParseArgumentList(t, arguments, &count) != 1)
        return 0;
    if (count < minimum || count > outputCount) {
        // The brackets were well formed but the count is wrong, so the arguments are still owned
        // here and must be deleted. outs is left unwritten on either failure.
        DeleteArguments(arguments, count);
        return 0;
    }
    // Ownership passes to the caller. With limits 2 and 3 and two arguments parsed, outs[2]
    // becomes null.
    for (uint16_t i = 0; i < outputCount; i++)
        outs[i] = i < count ? arguments[i] : nullptr;
    return 1;
}

int KXExpression::ParseNoArguments(KXTokenizer &t)
{
    // The null outs is never written through, because outputCount is 0.
    return ParseArguments(t, 0, 0, nullptr);
}

int KXExpression::ParseTwoArguments(KXTokenizer &t, KXExpression **a, KXExpression **b)
{
    // The local array keeps *a and *b untouched on failure; the two- and three-argument forms
    // below do the same.
    KXExpression *outs[2];
    if (ParseArguments(t, 2, 2, outs) != 1)
        return 0;
    *a = outs[0];
    *b = outs[1];
    return 1;
}

int KXExpression::ParseTwoOrThreeArguments(KXTokenizer &t, KXExpression **a, KXExpression **b, KXExpression **c)
{
    KXExpression *outs[3];
    if (ParseArguments(t, 2, 3, outs) != 1)
        return 0;
    *a = outs[0];
    *b = outs[1];
    *c = outs[2];
    return 1;
}

int KXExpression::ParseThreeArguments(KXTokenizer &t, KXExpression **a, KXExpression **b, KXExpression **c)
{
    KXExpression *outs[3];
    if (ParseArguments(t, 3, 3, outs) != 1)
        return 0;
    *a = outs[0];
    *b = outs[1];
    *c = outs[2];
    return 1;
}

int KXExpression::ParseFourOrFiveArguments(KXTokenizer &t, KXExpression **outs)
{
    // outs needs room for five entries; the last is null when only four arguments were given.
    return ParseArguments(t, 4, 5, outs);
}

int KXExpression::ParseSixArguments(KXTokenizer &t, KXExpression **outs)
{
    return ParseArguments(t, 6, 6, outs);
}

int KXExpression::ParseOptionalArgument(KXTokenizer &t, KXExpression **out, bool article)
{
    *out = nullptr;
    if (article) {
        RecordPosition(t);
        int r = t.SkipKeyword(KXrowfactor, KXtypeof, 0);
        if (r == KXtokenerror)
            return 0;
        // "the f" without "of" is complete as it stands and succeeds with a null argument.
        if (r != KXtokenread)
            return 1;
        if (t.ParseExpression(false, false, out) != 1) {
            delete *out;
            *out = nullptr;
            KXParseErrorAdd(t, KXerrorbadargument);
            return 0;
        }
        return 1;
    }
    // Without the article the brackets are required even when empty: "f()" gives null, a bare "f"
    // is an error.
    return ParseArguments(t, 0, 1, out);
}

int KXExpression::ParseOneArgument(KXTokenizer &t, KXExpression **out, bool article)
{
    *out = nullptr;
    if (article) {
        RecordPosition(t);
        int r = t.SkipKeyword(KXrowfactor, KXtypeof, 0);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread) {
            KXParseErrorAdd(t, KXerrormissingof);
            return 0;
        }
        // Reads a factor, not a whole expression as the optional form does, so "the f of x + 1"
        // takes x alone and leaves "+ 1" to the expression around it.
        if (t.ParseExpression(true, false, out) != 1) {
            delete *out;
            *out = nullptr;
            KXParseErrorAdd(t, KXerrorbadargument);
            return 0;
        }
        return 1;
    }
    return ParseArguments(t, 1, 1, out);
}

int KXExpression::ParseOneOrTwoArguments(KXTokenizer &t, KXExpression **a, KXExpression **b, bool article)
{
    *b = nullptr;
    // The "of" form has no place for a second argument, so *b stays null.
    if (article)
        return ParseOneArgument(t, a, true);
    KXExpression *outs[2];
    // ParseArguments leaves outs unset when it fails, so *a is cleared here instead of being
    // copied from it.
    if (ParseArguments(t, 1, 2, outs) != 1) {
        *a = nullptr;
        return 0;
    }
    *a = outs[0];
    *b = outs[1];
    return 1;
}

#include "script/scr_expression.h"

#include "script/scr_call.h"
#include "script/scr_chunk.h"

#include "commands/cmd_property.h"

#include "foundation/fnd_number.h"
#include "script/scr_errorlist.h"
#include "script/scr_factory.h"
#include "script/scr_keywords.h"
#include "script/scr_operators.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <new>
#include <typeinfo>
#include <vector>

uint8_t KXexplicitvars = 0;

// Index expressions of variable references are expression nodes: the
// variables reach them through these services.
static int KXIndexExpressionEvaluate(KXExpression *expression, KXWorkValue &w)
{
    return expression->Eval(w);
}

static void KXIndexExpressionDelete(KXExpression *expression)
{
    delete expression;
}

static const bool KXindexservicesinstalled = [] {
    KXvariableservices.evaluateExpression = KXIndexExpressionEvaluate;
    KXvariableservices.deleteExpression = KXIndexExpressionDelete;
    return true;
}();

// ---- nodes -----------------------------------------------------------------

KXLiteral::KXLiteral(KXName *n) : name(KXNameRetain(n))
{
}

KXLiteral::~KXLiteral()
{
    KXNameRelease(name);
}

int KXLiteral::Eval(KXWorkValue &w)
{
    w.SetName(name);
    return 1;
}

KXNumberLiteral::KXNumberLiteral(KXName *n, double v) : name(KXNameRetain(n)), value(v)
{
}

KXNumberLiteral::~KXNumberLiteral()
{
    KXNameRelease(name);
}

int KXNumberLiteral::Eval(KXWorkValue &w)
{
    w.SetName(name);
    w.number = value;
    w.form = KXformtextnumber;
    return 1;
}

bool KXNumberLiteral::PeekNumber(KXWorkValue &, double *out)
{
    *out = value;
    return true;
}

KXConstantValue::KXConstantValue(const KXStringRef &t, double n) : text(t), number(n)
{
}

int KXConstantValue::Eval(KXWorkValue &w)
{
    w.SetStaticString(text);
    if (number != KXnonumber) {
        w.number = number;
        w.form = KXformtextnumber;
    }
    return 1;
}

KXCommaOperator::KXCommaOperator()
{
    precedence = 9;
}

int KXCommaOperator::Eval(KXWorkValue &w)
{
    return KXExpressionChainEval(this, w);
}

int KXCommaOperator::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *)
{
    if (leftStatus != 1) {
        KXExecutionErrorAdd(KXerrorcommaleft, line, column);
        return 0;
    }
    w.Detach();
    KXWorkValue r(w);
    r.Clear();
    if (right != nullptr && right->Eval(r) != 1) {
        KXExecutionErrorAdd(KXerrorcommaright, line, column);
        return 0;
    }
    if (r.form == KXformnumber)
        r.NumberToText();
    KXStringRef text = r.GetText();
    if (!w.Concat(text, KXdelimitercomma, false)) {
        KXExecutionErrorAdd(KXerrorcommaright, line, column);
        return 0;
    }
    return 1;
}

namespace {

// Keeps the arguments of a pending call, as many as there are.
class KXArgumentVector : public KXArgumentKeeper {
public:
    explicit KXArgumentVector(std::vector<KXExpression *> *arguments) : arguments(arguments) {}
    bool Keep(KXExpression *argument) override
    {
        arguments->push_back(argument);
        return true;
    }

private:
    std::vector<KXExpression *> *arguments;
};

}  // namespace

int KXPendingFunctionCall::Parse(KXTokenizer &t, bool)
{
    RecordPosition(t);
    KXArgumentVector keeper(&arguments);
    int ended = KXArgumentListRead(t, keeper);
    if (ended == KXargumentlistread)
        return 1;
    if (ended == KXargumentlisttokenerror)
        return 0;
    KXParseErrorAdd(t, KXerrorbadparameterlist);
    // Without brackets the call stays, without parameters.
    return ended == KXargumentlistnoopen ? 1 : 0;
}

KXPendingFunctionCall::KXPendingFunctionCall(KXName *n) : name(KXNameRetain(n))
{
}

KXPendingFunctionCall::~KXPendingFunctionCall()
{
    for (KXExpression *argument : arguments)
        delete argument;
    KXNameRelease(name);
}

int KXPendingFunctionCall::Eval(KXWorkValue &)
{
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddName(KXerrornofunction, line, column, name);
    return 0;
}

// ---- the parser ------------------------------------------------------------

int KXIndexExpressionParse(KXTokenizer &t, KXExpression **index, uint16_t badExpression)
{
    *index = nullptr;
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread)
        return 1;
    if (kind != KXclassopenbracket) {
        t.Backup();
        return 1;
    }
    if (t.ParseExpression(false, true, index) != 1) {
        delete *index;
        *index = nullptr;
        KXParseErrorAdd(t, badExpression);
        return 0;
    }
    return 1;
}

int KXVariableIndexesParse(KXTokenizer &t, KXVariableRef *ref)
{
    for (;;) {
        KXExpression *index;
        if (KXIndexExpressionParse(t, &index, KXerrorbadindexexpression) != 1)
            return 0;
        if (index == nullptr)
            return 1;
        if (!ref->AddIndex(index)) {
            delete index;
            KXParseErrorAdd(t, KXerrorbadindexexpression);
            return 0;
        }
        if (index->GetNodeKind() == KXExpression::kNodeVariable)
            ref->NoteIndexReference(static_cast<const KXVariableRef *>(index));
        if (KXTokenRequireClass(t, KXclassclosebracket, KXerrormissingbracket) != KXtokenread)
            return 0;
    }
}

// Whether the token buffer holds this token's text: strings, numbers and
// literal text leave it as it was.
static bool KXTokenHasBuffer(uint8_t kind)
{
    return kind != KXclassnumber && kind != KXclassquote && kind != KXclassliteral;
}

void KXTokenizer::AttachOperand(KXExpression *node, KXExpression **current, KXExpression **root)
{
    if (*current != nullptr) {
        (*current)->right = node;
        node->parent = *current;
    } else {
        *root = node;
        *current = node;
    }
}

KXExpression *KXTokenizer::InsertOperator(KXExpression *node, KXExpression **current, KXExpression **root)
{
    KXExpression *c = *current;
    if (c == nullptr) {
        delete node;
        KXParseErrorAdd(*this, KXerrornoleftoperand);
        return nullptr;
    }
    if (node->precedence <= c->precedence) {
        while (c->parent != nullptr && c->parent->precedence >= node->precedence)
            c = c->parent;
    }
    if (node->precedence > c->precedence || (c->precedence == 12 && node->precedence == 12)) {
        // Binds tighter (or groups to the right): takes the right operand.
        node->left = c->right;
        if (node->left != nullptr)
            node->left->parent = node;
        c->right = node;
        node->parent = c;
    } else {
        // Takes the current node as its left operand, and its place.
        node->left = c;
        node->parent = c->parent;
        if (c->parent != nullptr)
            c->parent->right = node;
        else
            *root = node;
        c->parent = node;
    }
    *current = node;
    return node;
}

namespace {

// The state of one expression parse.
struct KXExpressionParse {
    KXTokenizer &t;
    KXExpression **root;
    KXExpression *current = nullptr;
    bool expectOperand = true;
    bool article = false;
    uint16_t depth = 0;
    bool allowComma;
    bool callerComma;

    KXExpressionParse(KXTokenizer &tokenizer, KXExpression **r, bool comma)
        : t(tokenizer), root(r), allowComma(comma), callerComma(comma)
    {
    }

    int Fail(uint16_t code)
    {
        KXParseErrorAdd(t, code);
        return 0;
    }

    // Hangs an operand that has parsed under the current operator.
    void Attach(KXExpression *node)
    {
        t.AttachOperand(node, &current, root);
        expectOperand = false;
        article = false;
    }

    // Hangs a literal operand just made (null when memory ran out).
    int AttachLiteral(KXExpression *node)
    {
        if (node == nullptr)
            return Fail(KXerrorbadfactor);
        node->Parse(t, false);
        Attach(node);
        return 1;
    }

    // Makes the operator of that code and parses it: what its Parse
    // answered, or 0 with nothing made.
    int OperatorParse(int16_t code, KXExpression **node)
    {
        *node = KXOperatorCreate(code);
        if (*node == nullptr)
            return Fail(KXerrorbadfactor);
        int parsed = (*node)->Parse(t, false);
        if (parsed == 0) {
            delete *node;
            *node = nullptr;
        }
        return parsed;
    }

    // A unary operator (or an open parenthesis) below the current node.
    // After a complete operand there is no place for it: were it hung
    // under an operand, that operand would silently drop it.
    int AttachUnary(KXExpression *node, int parsed)
    {
        if (current == nullptr && expectOperand) {
            *root = node;
        } else if (current == nullptr || current->right != nullptr || !expectOperand) {
            delete node;
            return Fail(KXerrorunaryafteroperand);
        } else {
            current->right = node;
            node->parent = current;
        }
        current = node;
        expectOperand = parsed != 5;
        return 1;
    }

    // The operators waiting for their right operand nest in one another
    // ("not not ...", a run of rising precedences), and evaluation follows
    // them by recursion: at most KXmaximumoperatornesting of them,
    // parentheses aside (they have their own limit).
    int CheckNesting();
    int Step(uint8_t kind, bool *done);
    int Number();
    int Function(const KXKeywordEntry *entry);
    int Word(KXName *name);
    int WordAfterArticle();
    // A call of the user function of that name, parsed and attached.
    int FunctionCall(KXName *word, bool article);
    // A property reference at the current word, parsed with error
    // recording suspended; null when the words are no property reference,
    // or, with *failed set and the error recorded, when they are a
    // reference that is wrong.
    KXExpression *TryProperty(bool *failed);
    // The current word as a property reference: 1 when one is attached; 2
    // when the words are no property reference, with the tokenizer after
    // the word again and *word retained for the caller; 0 for a word
    // without a name or a wrong reference (the error added).
    int PropertyOrWord(KXName **word);
    // A property word: a property reference, else the word as text.
    int Property();
    int CloseParenthesis(bool *done);
    // A word that did not parse as what its keyword says: a variable of
    // the handler, else an unquoted literal.
    int WordAsValue(KXName *name, bool variables);
};

int KXExpressionParse::CheckNesting()
{
    uint32_t nesting = 0;
    for (KXExpression *node = current; node != nullptr; node = node->parent) {
        if (typeid(*node) != typeid(KXGrouping) && ++nesting > KXmaximumoperatornesting)
            return Fail(KXerrorparenthesisdepth);
    }
    return 1;
}

int KXExpressionParse::Number()
{
    double value;
    if (!KXTextToDouble(t.GetTokenText(), false, &value))
        return Fail(KXerrorbadliteral);
    KXName *name = t.GetTokenName();
    if (name == nullptr)
        return Fail(KXerrorbadliteral);
    return AttachLiteral(new (std::nothrow) KXNumberLiteral(name, value));
}

int KXExpressionParse::WordAsValue(KXName *name, bool variables)
{
    KXVariableRef *ref = nullptr;
    if (variables && t.GetHandler() != nullptr && t.FindVariable(name, &ref) == 1) {
        ref->Parse(t, false);
        Attach(ref);
        return KXVariableIndexesParse(t, ref);
    }
    if (KXexplicitvars != 0)
        return Fail(KXerrorbadliteral);
    return AttachLiteral(new (std::nothrow) KXLiteral(name));
}

int KXExpressionParse::Function(const KXKeywordEntry *entry)
{
    KXName *word = t.GetTokenName();
    if (word == nullptr)
        return Fail(KXerrorbadfactor);
    KXNameRetain(word);
    KXTokenizer afterWord(t);
    KXExpression *node = KXFunctionCreate(int16_t(entry->code));
    if (node == nullptr) {
        KXNameRelease(word);
        return Fail(KXerrorbadfactor);
    }
    if (node->Parse(t, article) == 1) {
        KXNameRelease(word);
        Attach(node);
        return 1;
    }
    delete node;
    if (article) {
        KXNameRelease(word);
        return Fail(KXerrorbadfunction);
    }
    // Not a call of the function after all: the word names a value.
    t.CopyPosition(afterWord);
    t.ClearTokenName();
    int result = WordAsValue(word, true);
    KXNameRelease(word);
    return result;
}

KXExpression *KXExpressionParse::TryProperty(bool *failed)
{
    *failed = false;
    KXProperty *node = new (std::nothrow) KXProperty;
    if (node == nullptr)
        return nullptr;
    KXTokenizer before(t);
    // A failure here mostly means the words are read another way.
    KXerrorsuppression++;
    int parsed = node->Parse(t, article);
    KXerrorsuppression--;
    if (parsed == 1)
        return node;
    bool committed = node->IsCommitted();
    delete node;
    if (committed) {
        // Words no other reading takes: parsed again for their error.
        *failed = true;
        t.CopyPosition(before);
        KXProperty again;
        again.Parse(t, article);
    }
    return nullptr;
}

int KXExpressionParse::PropertyOrWord(KXName **word)
{
    KXName *name = t.GetTokenName();
    if (name == nullptr)
        return Fail(KXerrorbadfactor);
    KXNameRetain(name);
    KXTokenizer afterWord(t);
    t.Backup();
    bool failed;
    KXExpression *node = TryProperty(&failed);
    if (failed) {
        KXNameRelease(name);
        return 0;
    }
    if (node != nullptr) {
        KXNameRelease(name);
        Attach(node);
        return 1;
    }
    t.CopyPosition(afterWord);
    t.ClearTokenName();
    *word = name;
    return 2;
}

int KXExpressionParse::Property()
{
    KXName *word = nullptr;
    int found = PropertyOrWord(&word);
    if (found != 2)
        return found;
    // Not a property reference after all: the word is taken as text.
    int result = WordAsValue(word, false);
    KXNameRelease(word);
    return result;
}

int KXExpressionParse::WordAfterArticle()
{
    // A custom property ("the word of <object>"), else a user function.
    KXName *word = nullptr;
    int found = PropertyOrWord(&word);
    if (found != 2)
        return found;
    if (word->length == 0) {
        KXNameRelease(word);
        return Fail(KXerrorbadfactor);
    }
    int result = FunctionCall(word, true);
    KXNameRelease(word);
    return result;
}

int KXExpressionParse::FunctionCall(KXName *word, bool article)
{
    KXExpression *node = new (std::nothrow) KXFunctionCall(word);
    if (node == nullptr)
        return Fail(KXerrorbadfactor);
    if (node->Parse(t, article) != 1) {
        delete node;
        return 0;
    }
    Attach(node);
    return 1;
}

int KXExpressionParse::Word(KXName *word)
{
    KXExpression *node = nullptr;
    if (t.LookupConstant(&node) == KXlookupfound) {
        node->Parse(t, false);
        Attach(node);
        return 1;
    }
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread)
        t.Backup();
    bool followed = r == KXtokenread;
    if (followed && kind == KXclassopenparen)
        return FunctionCall(word, false);
    KXVariableRef *ref = nullptr;
    if (t.FindVariable(word, &ref) != 1) {
        ref = nullptr;
        if (followed && kind == KXclassopenbracket) {
            if (KXexplicitvars != 0)
                return Fail(KXerrorbadliteral);
            if (t.FindOrCreateVariable(word, KXNameEmpty(), &ref) != 1)
                return Fail(KXerrorbadfactor);
        } else {
            if (KXexplicitvars != 0)
                return Fail(KXerrorbadliteral);
            if (t.EnsureVariable(word, &ref) != 1)
                return Fail(KXerrorbadfactor);
        }
    }
    if (ref->Parse(t, false) != 1) {
        delete ref;
        return Fail(KXerrorbadfactor);
    }
    Attach(ref);
    return KXVariableIndexesParse(t, ref);
}

int KXExpressionParse::CloseParenthesis(bool *done)
{
    if (depth == 0) {
        if (expectOperand)
            return Fail(KXerrornoexpression);
        t.Backup();
        *done = true;
        return 1;
    }
    // An operator that read its own operand ("there is a card 1") has no
    // right operand and expects none.
    if (current == nullptr || expectOperand)
        return Fail(KXerrornoexpression);
    KXExpression *group = current;
    while (group != nullptr && group->precedence != 1)
        group = group->parent;
    if (group == nullptr)
        return Fail(KXerrornoexpression);
    group->precedence = KXprecedenceoperand;
    depth--;
    if (depth == 0)
        allowComma = callerComma;
    current = group->parent != nullptr ? group->parent : group;
    return 1;
}

int KXExpressionParse::Step(uint8_t kind, bool *done)
{
    const KXKeywordEntry *entry = nullptr;
    bool found = KXTokenHasBuffer(kind) && t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound;

    if (!expectOperand) {
        bool continues = kind == KXclassoperator || kind == KXclassminus || kind == KXclasscloseparen ||
                         (kind == KXclasscomma && allowComma) ||
                         (found && (entry->type == KXtypeunaryoperator || entry->type == KXtypebinaryoperator ||
                                    entry->type == KXtypeplusminus));
        if (!continues) {
            if (depth > 0)
                return Fail(KXerrorbadafterparenthesis);
            t.Backup();
            *done = true;
            return 1;
        }
    }

    if (kind == KXclassnumber)
        return Number();
    if (kind == KXclasscomma) {
        if (allowComma) {
            if (expectOperand)
                return Fail(KXerrorexpectedoperand);
            KXExpression *node = new (std::nothrow) KXCommaOperator;
            if (node == nullptr)
                return Fail(KXerrorbadfactor);
            node->Parse(t, false);
            if (t.InsertOperator(node, &current, root) == nullptr)
                return 0;
            expectOperand = true;
            return 1;
        }
        if (expectOperand && AttachLiteral(new (std::nothrow) KXLiteral(KXNameEmpty())) != 1)
            return 0;
        t.Backup();
        *done = true;
        return 1;
    }
    if (kind == KXclassquote) {
        KXName *name = t.GetTokenName();
        if (name == nullptr)
            return Fail(KXerrorbadfactor);
        return AttachLiteral(new (std::nothrow) KXLiteral(name));
    }

    if (found) {
        uint32_t type = entry->type;
        int16_t code = int16_t(entry->code);
        if (type == KXtypeplusminus) {
            bool unary = current == nullptr || (current->precedence == 1 && current->right == nullptr) ||
                         (current->left != nullptr && current->right == nullptr);
            if (unary) {
                KXExpression *node;
                if (OperatorParse(code, &node) == 0)
                    return 0;
                node->precedence = 13;
                return AttachUnary(node, 1) == 1 ? CheckNesting() : 0;
            }
            type = KXtypebinaryoperator;
        }
        switch (type) {
        case KXtypethe:
            article = true;
            return 1;
        case KXtypechunk: {
            t.Backup();
            KXChunk *chunk = new (std::nothrow) KXChunk(false);
            if (chunk == nullptr || chunk->Parse(t, article) != 1) {
                delete chunk;
                return Fail(KXerrorbadchunk);
            }
            Attach(chunk);
            return 1;
        }
        case KXtypefunction:
            return Function(entry);
        case KXtypeunaryoperator:
        case KXtypeopenparenthesis: {
            if (type == KXtypeopenparenthesis) {
                if (depth >= KXmaximumparenthesisdepth)
                    return Fail(KXerrorparenthesisdepth);
                depth++;
                allowComma = true;
                code = KXoperatorgrouping;
            }
            KXExpression *node;
            int parsed = OperatorParse(code, &node);
            if (parsed == 0)
                return 0;
            return AttachUnary(node, parsed) == 1 ? CheckNesting() : 0;
        }
        case KXtypebinaryoperator: {
            if (expectOperand)
                return Fail(KXerrorexpectedoperand);
            KXExpression *node;
            int parsed = OperatorParse(code, &node);
            if (parsed == 0)
                return 0;
            if (t.InsertOperator(node, &current, root) == nullptr)
                return 0;
            if (parsed == 5) {
                node->right = node->left;
                node->left = nullptr;
            }
            expectOperand = parsed != 5;
            return CheckNesting();
        }
        case KXtypecloseparenthesis:
            return CloseParenthesis(done);
        case KXtypeproperty:
            return Property();
        default:
            t.Backup();
            return Fail(KXerrorbadfactor);
        }
    }

    if (article)
        return WordAfterArticle();
    if (kind != KXclassword)
        return Fail(KXerrorbadfactor);
    KXName *word = t.GetTokenName();
    if (word == nullptr)
        return Fail(KXerrorbadfactor);
    KXNameRetain(word);
    int result = Word(word);
    KXNameRelease(word);
    return result;
}

}  // namespace

// How many expression parses are running inside one another.
static uint16_t KXexpressionnesting = 0;

namespace {
struct KXNestingGuard {
    KXNestingGuard() { KXexpressionnesting++; }
    ~KXNestingGuard() { KXexpressionnesting--; }
};
}  // namespace

int KXTokenizer::ParseExpression(bool singleFactor, bool allowComma, KXExpression **root)
{
    *root = nullptr;
    KXExpressionParse p(*this, root, allowComma);
    if (KXexpressionnesting >= KXmaximumexpressionnesting)
        return p.Fail(KXerrorparenthesisdepth);
    KXNestingGuard guard;
    uint8_t kind;
    int r = Next(&kind);
    if (r != KXtokenread)
        return p.Fail(KXerrornoexpression);
    for (;;) {
        bool done = false;
        if (p.Step(kind, &done) != 1)
            return 0;
        if (done)
            return 1;
        if (singleFactor && !p.expectOperand && p.depth == 0)
            return 1;
        r = Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread)
            break;
    }
    if (p.expectOperand)
        return p.Fail(KXerrornoexpression);
    if (p.depth > 0)
        return p.Fail(KXerrorunclosedparenthesis);
    return 1;
}

// Matching, searching and evaluation functions: where a text occurs in
// another by characters, items, lines or words; regular-expression matches
// and replacement; the merge of embedded expressions and statements; and
// the value of a text taken as an expression.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "foundation/fnd_regex.h"
#include "foundation/fnd_textcodec.h"
#include "objects/obj_object.h"
#include "script/scr_call.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_keywords.h"
#include "script/scr_runtext.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

enum : int16_t {
    kFunctionItemOffset = 94,
    kFunctionLineOffset = 99,
    kFunctionMatchChunk = 110,
    kFunctionMatchText = 111,
    kFunctionMerge = 120,
    kFunctionOffset = 141,
    kFunctionReplaceText = 166,
    kFunctionValue = 233,
    kFunctionWordOffset = 240,
};

// Chunk kinds of the offset functions.
enum : uint8_t {
    kChunkLine = 60,
    kChunkItem = 61,
    kChunkWord = 62,
    kChunkCharacter = 64,
};

enum : uint16_t {
    kParseOffset = 258,
    kErrorOffsetSkip = 364,
    kErrorOffsetTarget = 365,
    kErrorOffsetContainer = 366,
    kParseMatch = 237,
    kErrorMatchVariable = 299,
    kErrorMatchPattern = 301,
    kErrorMatchText = 302,
    kParseReplace = 342,
    kErrorReplacePattern = 501,
    kErrorReplaceText = 502,
    kParseMerge = 244,
    kErrorMerge = 310,
    kParseValue = 440,
    kParseValueObject = 441,
    kErrorValueArgument = 617,
    kErrorValueText = 618,
    kErrorValueObject = 619,
};

// Keeps a private copy of w's text in copy (which shares w's context):
// false when memory runs out.
bool TextKeep(KXWorkValue &w, KXWorkValue &copy)
{
    KXStringRef text = w.GetText();
    return copy.CopyText(text.data, text.length);
}

// ---- offsets -----------------------------------------------------------------

// The offset of the rest after the first skip words, items or lines.
uint32_t SkippedLength(const KXStringRef &text, uint8_t kind, uint32_t skip, char itemDelimiter)
{
    const char *p = text.data;
    const char *end = text.data + text.length;
    if (kind == kChunkWord) {
        for (uint32_t i = 0; i < skip && p < end; i++) {
            while (p < end && KXChunkIsWhiteSpace(*p))
                p++;
            p = KXChunkSkipWord(p, end);
        }
        return uint32_t(p - text.data);
    }
    // Lines are skipped by line feeds whatever the line delimiter is.
    char delimiter = kind == kChunkItem ? itemDelimiter : '\n';
    for (uint32_t i = 0; i < skip; i++) {
        const void *found = memchr(p, delimiter, size_t(end - p));
        if (found == nullptr)
            return text.length;
        p = static_cast<const char *>(found) + 1;
    }
    return uint32_t(p - text.data);
}

// "offset", "itemoffset", "lineoffset" and "wordoffset": target, container
// and an optional skip.
class KXOffset : public KXArgumentFunction {
public:
    explicit KXOffset(uint8_t kind) : kind(kind) {}
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        return Parsed(t, ParseTwoOrThreeArguments(t, &first, &second, &third), kParseOffset);
    }
    int Eval(KXWorkValue &w) override
    {
        uint32_t skip = 0;
        if (third != nullptr) {
            double x;
            if (!KXFunctionArgumentEval(*this, third, w, kErrorOffsetSkip))
                return 0;
            if (!KXFunctionNumberGet(w, &x))
                return KXFunctionFail(*this, kErrorOffsetSkip);
            // Rounded half up, negatives (and a NaN) 0, beyond 32 bits
            // held there.
            x = !(x > 0) ? 0 : std::floor(x + 0.5);
            skip = x >= 4294967295.0 ? UINT32_MAX : uint32_t(x);
        }
        if (!KXFunctionArgumentEval(*this, first, w, kErrorOffsetTarget))
            return 0;
        KXWorkValue container(w);
        container.Clear();
        if (!KXFunctionArgumentEval(*this, second, container, kErrorOffsetContainer))
            return 0;
        KXStringRef target = w.GetText();
        KXStringRef text = container.GetText();
        bool caseless = !w.caseSensitive;
        uint32_t found = 0;
        if (kind == kChunkCharacter) {
            uint32_t at;
            if (text.length >= skip && KXTextFind(KXStringRef(text.data + skip, text.length - skip), target, caseless, &at))
                found = at + 1;
        } else {
            uint32_t start = SkippedLength(text, kind, skip, w.itemDelimiter);
            KXStringRef rest(text.data + start, text.length - start);
            char selector = kind == kChunkWord ? KXoffsetwords : kind == kChunkItem ? KXoffsetitems : KXoffsetlines;
            char delimiter = kind == kChunkItem ? w.itemDelimiter : w.lineDelimiter;
            found = KXTextChunkOffset(target, rest, caseless, w.wholeMatches != 0, selector, delimiter);
        }
        w.SetUnsigned(found);
        return 1;
    }

private:
    uint8_t kind;
};

// ---- regular expressions -------------------------------------------------------

// The compiled pattern of w's text, case-sensitively; null after the error
// with the pattern engine's message.
KXRegex *PatternCompile(const KXExpression &node, KXWorkValue &w, uint16_t code)
{
    w.GetText();
    const char *pattern = w.GetCString();
    KXRegex *regex = pattern != nullptr ? KXRegexCompile(pattern, true) : nullptr;
    if (regex == nullptr) {
        const char *message = KXRegexLastError();
        KXFunctionFailText(node, code, KXStringRef(message, uint32_t(strlen(message))));
    }
    return regex;
}

// "matchtext(text, pattern, variables ...)" and "matchchunk(text, pattern,
// variable pairs ...)": whether the pattern matches, with the capture
// groups' texts or positions given to the variables.
class KXMatchText : public KXListFunction {
public:
    explicit KXMatchText(bool chunk) : chunk(chunk) {}
    int Parse(KXTokenizer &t, bool) override { return ParseList(t, 2, kParseMatch, true); }
    int Eval(KXWorkValue &w) override;

private:
    // Stores one capture (or empty) into the variable of a parameter.
    bool Give(KXParameter *parameter, KXWorkValue &w, KXWorkValue &value);

    bool chunk;
};

bool KXMatchText::Give(KXParameter *parameter, KXWorkValue &w, KXWorkValue &value)
{
    KXVariable *variable;
    KXVariableValue *container;
    if (!KXFunctionContainerGet(parameter, w, &variable, &container) ||
        !KXFunctionContainerStore(variable, container, value)) {
        KXFunctionFail(*this, kErrorMatchVariable);
        return false;
    }
    return true;
}

int KXMatchText::Eval(KXWorkValue &w)
{
    KXParameter *textParameter = parameters;
    KXParameter *patternParameter = textParameter->next;
    if (patternParameter->Eval(w) != 1)
        return KXFunctionFail(*this, kErrorMatchPattern);
    KXRegex *regex = PatternCompile(*this, w, kErrorMatchPattern);
    if (regex == nullptr)
        return 0;
    if (textParameter->Eval(w) != 1)
        return KXFunctionFail(*this, kErrorMatchText);
    // The subject is kept apart: storing a capture may change a variable
    // the evaluated text still points into.
    KXWorkValue subject(w);
    if (!TextKeep(w, subject))
        return KXFunctionFail(*this, kErrorMatchText);
    bool matched = KXRegexExecute(regex, subject.text.data, subject.text.length);
    // A match that stopped with an error (one too deep for the stack, say)
    // answers false, with the error in the result.
    if (!matched && regex->erred)
        KXServicesResultSetCopy(KXRegexLastError());
    KXWorkValue value(w);
    uint32_t group = 1;
    for (KXParameter *p = patternParameter->next; p != nullptr; p = p->next, group++) {
        bool taking = matched && group < KXregexmaximumpairs && regex->pairs[group][0] >= 0;
        int32_t start = taking ? regex->pairs[group][0] : 0;
        int32_t end = taking ? regex->pairs[group][1] : 0;
        if (!chunk) {
            value.SetStaticText(subject.text.data + start, uint32_t(end - start));
            if (!taking)
                value.Clear();
            if (!Give(p, w, value))
                return 0;
            continue;
        }
        // A last parameter without a partner is passed over.
        if (p->next == nullptr)
            break;
        if (taking)
            value.SetInteger(start + 1);
        else
            value.Clear();
        if (!Give(p, w, value))
            return 0;
        p = p->next;
        if (taking)
            value.SetInteger(end);
        else
            value.Clear();
        if (!Give(p, w, value))
            return 0;
    }
    w.SetBoolean(matched);
    return 1;
}

// "replacetext(text, pattern, replacement)": every match of the pattern
// replaced by the replacement, taken literally. The pattern runs over the
// whole text from the end of the last match, so anchors and lookbehind see
// the text before it.
class KXReplaceText : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool) override { return ParseThree(t, kParseReplace); }
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, third, w, kErrorReplaceText))
            return 0;
        KXWorkValue replacement(w);
        if (!TextKeep(w, replacement))
            return KXFunctionFail(*this, kErrorReplaceText);
        if (!KXFunctionArgumentEval(*this, second, w, kErrorReplacePattern))
            return 0;
        if (w.GetText().length == 0) {
            w.Clear();
            return 1;
        }
        KXRegex *regex = PatternCompile(*this, w, kErrorReplacePattern);
        if (regex == nullptr)
            return 0;
        if (!KXFunctionArgumentEval(*this, first, w, kErrorReplaceText))
            return 0;
        KXWorkValue subject(w);
        if (!TextKeep(w, subject))
            return KXFunctionFail(*this, kErrorReplaceText);
        const char *s = subject.text.data;
        uint32_t length = subject.text.length;
        w.Clear();
        uint32_t position = 0;
        while (position < length && KXRegexExecuteFrom(regex, s, length, position)) {
            uint32_t start = uint32_t(regex->pairs[0][0]);
            uint32_t end = uint32_t(regex->pairs[0][1]);
            if (end == start)
                break;
            if (!w.AppendBytes(s + position, start - position) ||
                !w.AppendBytes(replacement.text.data, replacement.text.length))
                return KXFunctionFail(*this, kErrorReplaceText);
            position = end;
        }
        // A match that stopped with an error ends the replacing there,
        // with the error in the result.
        if (regex->erred)
            KXServicesResultSetCopy(KXRegexLastError());
        if (!w.AppendBytes(s + position, length - position))
            return KXFunctionFail(*this, kErrorReplaceText);
        return 1;
    }
};

// ---- evaluation --------------------------------------------------------------

// Moves what source holds (text, number or array) into w.
bool ResultTake(KXWorkValue &source, KXWorkValue &w)
{
    if (source.IsArray()) {
        source.OwnArray();
        if (source.array == nullptr)
            return false;
        w.SetArray(source.array, true);
        source.array = nullptr;
        source.arrayOwned = 0;
        source.Clear();
        return true;
    }
    KXStringRef text = source.GetText();
    return w.CopyText(text.data, text.length);
}

// Evaluates text as one expression in w's context; the result in w.
bool ExpressionEval(const KXStringRef &text, KXWorkValue &w)
{
    KXWorkValue source(w);
    if (!source.CopyText(text.data, text.length))
        return false;
    if (w.EvalText(source) != 1)
        return false;
    return ResultTake(source, w);
}

// "merge(text)": "[[expression]]" replaced by the expression's value and
// "<?statements?>" by what the statements put into the result; a block
// that fails stays as it is, and no error is reported for it.
class KXMerge : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, kParseMerge); }
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, first, w, kErrorMerge))
            return 0;
        KXWorkValue source(w);
        if (!TextKeep(w, source))
            return KXFunctionFail(*this, kErrorMerge);
        w.Clear();
        KXerrorsuppression++;
        bool merged = Merge(source.text, w);
        KXerrorsuppression--;
        return merged ? 1 : KXFunctionFail(*this, kErrorMerge);
    }

private:
    bool Merge(const KXStringRef &text, KXWorkValue &w);
    // The value of one block into piece: false when it fails.
    bool Statements(const KXStringRef &text, KXWorkValue &piece);
};

// The end of the "]]" that closes the expression starting at start, counting
// the square brackets inside it; null when there is none.
const char *ExpressionEnd(const char *start, const char *end)
{
    uint32_t depth = 0;
    for (const char *p = start; p < end; p++) {
        if (*p == '[') {
            depth++;
        } else if (*p == ']') {
            if (depth == 0 && p + 1 < end && p[1] == ']')
                return p;
            if (depth > 0)
                depth--;
        }
    }
    return nullptr;
}

bool KXMerge::Statements(const KXStringRef &text, KXWorkValue &piece)
{
    if (!piece.CopyText(text.data, text.length) || !KXScriptExecuteText(piece, line, column))
        return false;
    if (KXresult == nullptr) {
        piece.Clear();
        return true;
    }
    KXresult->value.Fetch(piece, true);
    piece.GetText();
    piece.Detach();
    KXresult->Clear();
    return true;
}

bool KXMerge::Merge(const KXStringRef &text, KXWorkValue &w)
{
    const char *p = text.data;
    const char *end = text.data + text.length;
    const char *copied = p;
    KXWorkValue piece(w);
    while (p + 1 < end) {
        bool statements = p[0] == '<' && p[1] == '?';
        bool expression = p[0] == '[' && p[1] == '[';
        if (!statements && !expression) {
            p++;
            continue;
        }
        const char *inner = p + 2;
        const char *close = nullptr;
        if (statements) {
            for (const char *q = inner; q + 1 < end && close == nullptr; q++)
                if (q[0] == '?' && q[1] == '>')
                    close = q;
        } else {
            close = ExpressionEnd(inner, end);
        }
        if (close == nullptr) {
            p = end;
            break;
        }
        KXStringRef body(inner, uint32_t(close - inner));
        piece.Clear();
        bool done = statements ? Statements(body, piece) : ExpressionEval(body, piece);
        if (done) {
            KXStringRef value = piece.GetText();
            if (!w.AppendBytes(copied, uint32_t(p - copied)) || !w.AppendBytes(value.data, value.length))
                return false;
            copied = close + 2;
        }
        // Scanning goes on after the block, so a value is never scanned.
        p = close + 2;
    }
    return w.AppendBytes(copied, uint32_t(end - copied));
}

// "value(text [, object])" or "the value of text": the text evaluated as an
// expression, in the handler's context or in the object's.
class KXValue : public KXArgumentFunction {
public:
    ~KXValue() override { delete object; }
    int Parse(KXTokenizer &t, bool article) override;
    int Eval(KXWorkValue &w) override;

private:
    KXChunk *object = nullptr;
};

int KXValue::Parse(KXTokenizer &t, bool article)
{
    RecordPosition(t);
    if (article)
        return Parsed(t, ParseOneArgument(t, &first, true), kParseValue);
    int r = t.SkipKeyword(KXrowfactor, KXtypeopenparenthesis, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrormissingopenparen);
        return 0;
    }
    if (t.ParseExpression(false, false, &first) != 1) {
        KXParseErrorAdd(t, kParseValue);
        return 0;
    }
    uint8_t kind;
    r = KXTokenRequire(t, &kind, KXerrortoomanyarguments);
    if (r != KXtokenread)
        return 0;
    if (kind == KXclasscomma) {
        object = new (std::nothrow) KXChunk(false);
        if (object == nullptr || object->Parse(t, false) != 1) {
            KXParseErrorAdd(t, kParseValueObject);
            return 0;
        }
        r = KXTokenRequire(t, &kind, KXerrortoomanyarguments);
        if (r != KXtokenread)
            return 0;
    }
    if (kind != KXclasscloseparen) {
        KXParseErrorAdd(t, KXerrortoomanyarguments);
        return 0;
    }
    return 1;
}

int KXValue::Eval(KXWorkValue &w)
{
    if (!KXFunctionArgumentEval(*this, first, w, kErrorValueArgument))
        return 0;
    KXWorkValue text(w);
    if (!TextKeep(w, text))
        return KXFunctionFail(*this, kErrorValueArgument);
    if (text.text.length == 0) {
        w.Clear();
        return 1;
    }
    if (object != nullptr) {
        KXObject *target = nullptr;
        uint32_t part = 0;
        KXWorkValue scratch(w);
        scratch.Clear();
        if (object->ResolveObject(scratch, &target, &part, true) != 1 || target == nullptr)
            return KXFunctionFail(*this, kErrorValueObject);
        if (!target->EvalText(text.text, w))
            return KXFunctionFailText(*this, kErrorValueText, text.text);
        return 1;
    }
    if (!ExpressionEval(text.text, w))
        return KXFunctionFailText(*this, kErrorValueText, text.text);
    return 1;
}

}  // namespace

KXExpression *KXMatchingFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionOffset: return new (std::nothrow) KXOffset(kChunkCharacter);
    case kFunctionItemOffset: return new (std::nothrow) KXOffset(kChunkItem);
    case kFunctionLineOffset: return new (std::nothrow) KXOffset(kChunkLine);
    case kFunctionWordOffset: return new (std::nothrow) KXOffset(kChunkWord);
    case kFunctionMatchText: return new (std::nothrow) KXMatchText(false);
    case kFunctionMatchChunk: return new (std::nothrow) KXMatchText(true);
    case kFunctionReplaceText: return new (std::nothrow) KXReplaceText;
    case kFunctionMerge: return new (std::nothrow) KXMerge;
    case kFunctionValue: return new (std::nothrow) KXValue;
    default: return nullptr;
    }
}

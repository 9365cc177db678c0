/*
 * Shared steps from which commands build their parsing and execution. While parsing, a word reader
 * takes one token and either consumes it or backs it up, so a caller can try several words at the
 * same place; its answer keeps a tokenizer error, already recorded, apart from a plain mismatch.
 * While executing, operands are evaluated into a work value that the caller lends, and the results
 * are copied out of it or taken as names. The last function lets a blocking command pause in
 * steps.
 */
#include "commands/cmd_common.h"

#include "platform/windows/win_display.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_node.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>
#include <time.h>

int KXCommandWordRead(KXTokenizer &t, uint16_t row, uint16_t *code)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return KXwordfailed;
    if (r != KXtokenread)
        return KXwordnone;
    const KXKeywordEntry *entry;
    if (kind == KXclassword && t.LookupKeyword(row, &entry) == KXlookupfound) {
        *code = uint16_t(entry->code);
        return KXwordfound;
    }
    // Leaves the token for the caller's next attempt, with another row, a text or an expression.
    t.Backup();
    return KXwordother;
}

int KXCommandWordRequire(KXTokenizer &t, uint16_t row, uint16_t *code, uint16_t nothing, uint16_t other)
{
    return KXCommandWordExpect(t, KXCommandWordRead(t, row, code), nothing, other);
}

// A KXwordfailed answer matches neither error branch and returns 0 silently, because the tokenizer
// has already added its error.
int KXCommandWordExpect(KXTokenizer &t, int r, uint16_t nothing, uint16_t other)
{
    if (r == KXwordfound)
        return 1;
    if (r == KXwordnone) {
        KXParseErrorAdd(t, nothing);
    } else if (r == KXwordother) {
        // The reader backed this token up; taking it again puts the tokenizer on the offending
        // word when the error is added.
        uint8_t kind;
        t.Next(&kind);
        KXParseErrorAdd(t, other);
    }
    return 0;
}

int KXCommandTextSkipAny(KXTokenizer &t, const char *const *texts, uint16_t *which)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return KXwordfailed;
    if (r != KXtokenread)
        return KXwordnone;
    if (kind == KXclassword) {
        for (uint16_t i = 0; texts[i] != nullptr; i++) {
            if (std::strcmp(t.GetTokenBuffer(), texts[i]) == 0) {
                if (which != nullptr)
                    *which = i;
                return KXwordfound;
            }
        }
    }
    t.Backup();
    return KXwordother;
}

int KXCommandTextSkip(KXTokenizer &t, const char *text)
{
    const char *texts[] = {text, nullptr};
    return KXCommandTextSkipAny(t, texts, nullptr);
}

bool KXCommandTokenFollows(KXTokenizer &t, bool *failed)
{
    uint8_t kind;
    int r = t.Next(&kind);
    *failed = r == KXtokenerror;
    if (r != KXtokenread)
        return false;
    t.Backup();
    return true;
}

bool KXCommandEvalText(KXExpression *expression, KXWorkValue &w, std::string *out)
{
    if (expression == nullptr || expression->Eval(w) != 1)
        return false;
    KXStringRef text = w.GetText();
    // Copies by length, so zero bytes inside the value survive and the string no longer depends on
    // w.
    out->assign(text.data, text.length);
    return true;
}

bool KXCommandEvalName(KXExpression *expression, KXWorkValue &w, KXName **out)
{
    if (expression == nullptr || expression->Eval(w) != 1)
        return false;
    *out = w.ToName();
    return *out != nullptr;
}

bool KXCommandButtonClauseParse(KXTokenizer &t, KXExpression **button, uint16_t code)
{
    // Only a tokenizer error matters here: "with" may be absent, and "with" without "button" after
    // it is consumed and still succeeds.
    if (KXCommandTextSkip(t, "with") == KXwordfailed)
        return false;
    int r = KXCommandTextSkip(t, "button");
    if (r == KXwordfailed)
        return false;
    if (r == KXwordfound && t.ParseExpression(false, true, button) != 1) {
        KXParseErrorAdd(t, code);
        return false;
    }
    return true;
}

bool KXCommandWordExpressionParse(KXTokenizer &t, const char *word, uint16_t wordCode, uint16_t expressionCode,
                                  KXExpression **expression)
{
    int r = KXCommandTextSkip(t, word);
    if (r == KXwordfailed)
        return false;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, wordCode);
        return false;
    }
    if (t.ParseExpression(false, true, expression) != 1) {
        KXParseErrorAdd(t, expressionCode);
        return false;
    }
    return true;
}

int KXCommandExpressionParse(KXTokenizer &t, KXExpression **expression, uint16_t code)
{
    if (t.ParseExpression(false, true, expression) != 1) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    return 1;
}

bool KXCommandButtonEval(KXExpression *expression, KXWorkValue &w, uint16_t *button)
{
    // Leaves *button untouched, so the caller must store its default before the call.
    if (expression == nullptr)
        return true;
    // Halves round upwards: 1.5 becomes floor(2.0) = 2, and 2.4 becomes floor(2.9) = 2.
    if (expression->Eval(w) != 1 || !KXCommandToNumber(w))
        return false;
    *button = uint16_t(int32_t(std::floor(w.number + 0.5)));
    return true;
}

int KXCommandFail(uint16_t code, uint16_t line, uint16_t column, const std::string &text)
{
    if (KXexecutionerrors != nullptr) {
        if (text.empty())
            KXexecutionerrors->Add(code, line, column);
        else
            KXexecutionerrors->AddText(code, line, column, KXStringRef(text.data(), uint32_t(text.size())));
    }
    return 0;
}

bool KXCommandToNumber(KXWorkValue &w)
{
    // Only text and empty values need parsing; other forms except arrays count as numeric already.
    if (w.form == KXformtext || w.form == KXformempty)
        return w.TextToNumber();
    return w.form != KXformarray;
}

bool KXCommandIsEofText(const std::string &text)
{
    if (!text.empty() && text[0] == '\004')
        return true;
    // The length test keeps longer text such as "eofs" from matching, since strncasecmp compares
    // just three characters.
    return text.size() == 3 && strncasecmp(text.c_str(), "eof", 3) == 0;
}

int KXCommandObjectParse(KXTokenizer &t, KXChunk **out, uint16_t code)
{
    KXChunk *reference = new (std::nothrow) KXChunk(false);
    if (reference == nullptr)
        return 0;
    // A chunk that parses is still refused when it has no object levels and its kind lies below
    // KXchunkkindme; *out is written only on success, and the caller then owns the chunk.
    if (reference->Parse(t, false) != 1 || (!reference->HasObjectLevels() && reference->kind < KXchunkkindme)) {
        delete reference;
        KXParseErrorAdd(t, code);
        return 0;
    }
    *out = reference;
    return 1;
}

KXObject *KXCommandObjectResolve(KXChunk *reference, KXWorkValue &w)
{
    KXObject *object = nullptr;
    uint32_t part = 0;
    if (reference == nullptr || reference->ResolveObject(w, &object, &part, true) != 1)
        return nullptr;
    return object;
}

bool KXCommandWaitStep(double seconds)
{
    // Wait answers true for an interruption, the reverse of this function's answer.
    if (KXdisplay != nullptr)
        return !KXdisplay->Wait(seconds, true, true);
    // Without a display the process just sleeps: 1.25 seconds splits into 1 second and 250000000
    // nanoseconds.
    struct timespec pause = {time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    nanosleep(&pause, nullptr);
    return true;
}

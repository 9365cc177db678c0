#include "commands/cmd_replace.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "foundation/fnd_memory.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <cassert>
#include <cctype>
#include <new>

KXReplace::~KXReplace()
{
    delete pattern;
    delete replacement;
    delete container;
}

int KXReplace::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.ParseExpression(false, true, &pattern) != 1) {
        KXParseErrorAdd(t, KXerrorreplacetext);
        return 0;
    }
    if (KXCommandTextSkip(t, "with") == KXwordfailed)
        return 0;
    if (t.ParseExpression(false, true, &replacement) != 1) {
        KXParseErrorAdd(t, KXerrorreplacetext);
        return 0;
    }
    if (KXCommandTextSkip(t, "in") == KXwordfailed)
        return 0;
    container = new (std::nothrow) KXChunk(true);
    if (container == nullptr || container->Parse(t, false) != 1) {
        KXParseErrorAdd(t, KXerrorreplacecontainer);
        return 0;
    }
    return 1;
}

// Every byte equal to from (ignoring case unless caseSensitive) becomes to.
static void KXReplaceBytes(std::string &text, char from, char to, bool caseSensitive)
{
    unsigned char folded = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(from)));
    for (char &c : text) {
        bool equal = caseSensitive ? c == from
                                   : std::tolower(static_cast<unsigned char>(c)) == folded;
        if (equal)
            c = to;
    }
}

std::string KXReplace::ReplaceText(const std::string &text, const std::string &pattern,
                                   const std::string &replacement, bool caseSensitive)
{
    assert(!pattern.empty());
    if (pattern.size() == 1 && replacement.size() == 1) {
        std::string out = text;
        KXReplaceBytes(out, pattern[0], replacement[0], caseSensitive);
        return out;
    }
    std::string out;
    out.reserve(text.size());
    KXStringRef needle(pattern.data(), uint32_t(pattern.size()));
    size_t start = 0;
    while (start < text.size()) {
        KXStringRef rest(text.data() + start, uint32_t(text.size() - start));
        uint32_t offset;
        if (!KXTextFind(rest, needle, !caseSensitive, &offset))
            break;
        out.append(text, start, offset);
        out += replacement;
        start += offset + pattern.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

// The operand's value as text; false when it does not evaluate or is an
// array.
static bool KXReplaceEvalText(KXExpression *expression, KXWorkValue &w, std::string *out)
{
    return KXCommandEvalText(expression, w, out) && !w.IsArray();
}

int KXReplace::Exec(KXWorkValue &w)
{
    KXWorkValue value(w);
    std::string from;
    if (!KXReplaceEvalText(pattern, value, &from) || from.empty()) {
        KXExecutionErrorAdd(KXerrorreplaceoldeval, line, column);
        return KXstatuserror;
    }
    std::string to;
    if (!KXReplaceEvalText(replacement, value, &to)) {
        KXExecutionErrorAdd(KXerrorreplaceneweval, line, column);
        return KXstatuserror;
    }
    // An array held by the container is refused: its text would replace
    // every element.
    std::string text;
    if (!KXReplaceEvalText(container, value, &text)) {
        KXExecutionErrorAdd(KXerrorreplacecontainereval, line, column);
        return KXstatuserror;
    }
    std::string out = ReplaceText(text, from, to, w.caseSensitive != 0);
    if (!value.CopyText(out.data(), uint32_t(out.size()))) {
        KXExecutionErrorAdd(1, line, column);
        return KXstatuserror;
    }
    if (container->Set(value, 7) != 1) {
        KXExecutionErrorAdd(KXerrorreplacestore, line, column);
        return KXstatuserror;
    }
    return KXstatusdone;
}

KXStatement *KXReplaceCommandCreate(int16_t code)
{
    if (code == KXstatementreplace)
        return new (std::nothrow) KXReplace;
    return nullptr;
}

/*
 * Replaces every occurrence of one text by another inside a container. Parse builds two
 * expressions and a container reference, and Exec evaluates the texts and then picks one of two
 * routes. A plain variable whose text cannot grow is edited in place through ReplaceWithin;
 * anything else is read, rebuilt by ReplaceText in a new block and stored back. Both routes rely
 * on a pattern that is not empty, which Exec checks first, and both take case sensitivity from the
 * work value.
 */
#include "commands/cmd_replace.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "foundation/fnd_memory.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cassert>
#include <cstring>
#include <new>

// The statement owns its three parsed parts. Those a failed Parse never reached are still null,
// which delete accepts.
KXReplace::~KXReplace()
{
    delete pattern;
    delete replacement;
    delete container;
}

// Reads the pattern, "with", the replacement, "in" and the container, in that order. Each part is
// stored in its member as it is made, so the destructor frees it when a later step fails.
int KXReplace::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.ParseExpression(false, true, &pattern) != 1) {
        KXParseErrorAdd(t, KXerrorreplacetext);
        return 0;
    }
    // Only a failed read ends the parse here; when the word is not there, parsing goes on with the
    // next expression.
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
static void KXReplaceBytes(char *text, uint32_t length, char from, char to, bool caseSensitive)
{
    // Folded once outside the loop; only the text's bytes need folding inside it.
    char folded = KXCharToLower(from);
    for (uint32_t i = 0; i < length; i++) {
        bool equal = caseSensitive ? text[i] == from : KXCharToLower(text[i]) == folded;
        if (equal)
            text[i] = to;
    }
}

// The number of non-overlapping occurrences of pattern in text, left to
// right.
static uint64_t KXReplaceCount(const KXStringRef &text, const KXStringRef &pattern, bool caseSensitive)
{
    // Kept in 64 bits so that ReplaceText can multiply it by the growth per match without
    // overflow.
    uint64_t n = 0;
    uint32_t start = 0;
    uint32_t offset;
    const KXTextFinder finder(pattern, !caseSensitive);
    // The finder sees only the rest of the text, so offset counts from start. Stepping past the
    // whole match keeps matches apart: "aa" in "aaaa" is found at 0 and 2, giving 2.
    while (start < text.length && finder.Find(KXStringRef(text.data + start, text.length - start), &offset)) {
        n++;
        start += offset + pattern.length;
    }
    return n;
}

// Works in two passes when the text can grow, one to size the block and one to fill it, and
// otherwise in one. The caller owns the block and must write the NUL itself, since only its room
// is reserved.
char *KXReplace::ReplaceText(const KXStringRef &text, const KXStringRef &pattern, const KXStringRef &replacement,
                             bool caseSensitive, uint32_t *length)
{
    assert(pattern.length != 0);
    // The result's size: never more than the text's unless the replacement
    // is longer, when the occurrences are counted first.
    uint64_t size = text.length;
    // Replacing "-" by "--" in "a-b-c" gives 5 + 2 * 1 = 7 bytes. The subtraction is unsigned, so
    // it may run only when the replacement is the longer one.
    if (replacement.length > pattern.length)
        size += KXReplaceCount(text, pattern, caseSensitive) * (replacement.length - pattern.length);
    // Leaves room for the NUL within 32 bits, so the length and the length plus one both fit a
    // uint32_t.
    if (size > UINT32_MAX - 1)
        return nullptr;
    char *out = new (std::nothrow) char[size_t(size) + 1];
    if (out == nullptr)
        return nullptr;
    // One byte for one byte keeps every position, so a copy and a single sweep do without the
    // finder.
    if (pattern.length == 1 && replacement.length == 1) {
        if (text.length != 0)
            memcpy(out, text.data, text.length);
        KXReplaceBytes(out, text.length, pattern.data[0], replacement.data[0], caseSensitive);
        *length = text.length;
        return out;
    }
    char *q = out;
    uint32_t start = 0;
    uint32_t offset;
    const KXTextFinder finder(pattern, !caseSensitive);
    // Must find the same matches as KXReplaceCount, with the same case rule and the same step,
    // because the block was sized from that count.
    while (start < text.length && finder.Find(KXStringRef(text.data + start, text.length - start), &offset)) {
        memcpy(q, text.data + start, offset);
        q += offset;
        if (replacement.length != 0)
            memcpy(q, replacement.data, replacement.length);
        q += replacement.length;
        start += offset + pattern.length;
    }
    // Copies what follows the last match, or the whole text when nothing matched.
    if (start < text.length) {
        memcpy(q, text.data + start, text.length - start);
        q += text.length - start;
    }
    // The size is exact when the replacement is longer or equally long; with a shorter one each
    // match leaves a few bytes of the block unused.
    assert(uint64_t(q - out) <= size);
    *length = uint32_t(q - out);
    return out;
}

// Compacts the text with a read and a write position. Replacing "XX" by "-" in "aXXbXXc" writes
// "a-", then "b-" from position 2, then moves "c" to position 4 and answers 5. Bytes beyond the
// new length are left as they are.
uint32_t KXReplace::ReplaceWithin(char *text, uint32_t length, const KXStringRef &pattern,
                                  const KXStringRef &replacement, bool caseSensitive)
{
    // A longer replacement would overwrite text that has not been read yet.
    assert(pattern.length != 0 && replacement.length <= pattern.length);
    if (pattern.length == 1 && replacement.length == 1) {
        KXReplaceBytes(text, length, pattern.data[0], replacement.data[0], caseSensitive);
        return length;
    }
    // What is written never passes what is still to be read.
    uint32_t read = 0;
    uint32_t written = 0;
    uint32_t offset;
    const KXTextFinder finder(pattern, !caseSensitive);
    while (read < length && finder.Find(KXStringRef(text + read, length - read), &offset)) {
        // The stretch before the match may overlap its new place, hence memmove. Until a match has
        // shortened the text, both positions agree and nothing needs to move.
        if (written != read && offset != 0)
            memmove(text + written, text + read, offset);
        written += offset;
        if (replacement.length != 0)
            memcpy(text + written, replacement.data, replacement.length);
        written += replacement.length;
        read += offset + pattern.length;
    }
    if (written != read && read < length)
        memmove(text + written, text + read, length - read);
    // The length written so far plus the unread tail; with no match both positions are 0 and this
    // is the old length.
    return written + (length - read);
}

// Replaces in the text of a plain variable where it lies, when the result
// is not longer and the variable holds text of its own: no copy of the
// text is made. False when the general way must run.
static bool KXReplaceInVariable(KXChunk *container, KXWorkValue &w, const std::string &from, const std::string &to)
{
    // The first test keeps the precondition of ReplaceWithin: the result can then never need more
    // room than the variable's text has.
    if (to.size() > from.size() || !container->IsPlainVariable())
        return false;
    KXVariableRef *ref = container->GetVariableRef();
    // A reference with an index names an element of an array, not the whole variable, and is left
    // to the general way.
    KXVariable *variable = ref != nullptr && ref->GetIndexCount() == 0 ? ref->Resolve(w) : nullptr;
    uint32_t length;
    // Null here means there is no text to edit in place; nothing has been changed yet, so the
    // general way can still run.
    char *text = variable != nullptr ? variable->value.BeginTextEdit(&length) : nullptr;
    if (text == nullptr)
        return false;
    length = KXReplace::ReplaceWithin(text, length, KXStringRef(from.data(), uint32_t(from.size())),
                                      KXStringRef(to.data(), uint32_t(to.size())), w.caseSensitive != 0);
    // The new length is handed over before the change is announced, so whoever is notified sees
    // the finished text.
    variable->value.EndTextEdit(length);
    variable->NotifyChanged(w, true);
    return true;
}

// The operand's value as text; false when it does not evaluate or is an
// array.
static bool KXReplaceEvalText(KXExpression *expression, KXWorkValue &w, std::string *out)
{
    // The array test must follow the evaluation, as it looks at the value which that leaves in w.
    return KXCommandEvalText(expression, w, out) && !w.IsArray();
}

// Evaluates the pattern, the replacement and then the container, each with its own error code.
// Nothing is stored until both texts are known, so a failing expression leaves the container
// unchanged.
int KXReplace::Exec(KXWorkValue &w)
{
    KXWorkValue value(w);
    std::string from;
    // An empty pattern is refused here because it would match without advancing the search;
    // ReplaceText and ReplaceWithin only assert it.
    if (!KXReplaceEvalText(pattern, value, &from) || from.empty()) {
        KXExecutionErrorAdd(KXerrorreplaceoldeval, line, column);
        return KXstatuserror;
    }
    std::string to;
    if (!KXReplaceEvalText(replacement, value, &to)) {
        KXExecutionErrorAdd(KXerrorreplaceneweval, line, column);
        return KXstatuserror;
    }
    if (KXReplaceInVariable(container, w, from, to))
        return KXstatusdone;
    // An array held by the container is refused: its text would replace
    // every element. The container's text is read where it lies and the
    // result built in one pass.
    if (container->Eval(value) != 1 || value.IsArray()) {
        KXExecutionErrorAdd(KXerrorreplacecontainereval, line, column);
        return KXstatuserror;
    }
    // Set by ReplaceText only when it succeeds, so it may be read only after the null test.
    uint32_t length;
    char *out = ReplaceText(value.GetText(), KXStringRef(from.data(), uint32_t(from.size())),
                            KXStringRef(to.data(), uint32_t(to.size())), w.caseSensitive != 0, &length);
    if (out == nullptr) {
        // Lack of memory and a result too long for a text both end here with the same code.
        KXExecutionErrorAdd(1, line, column);
        return KXstatuserror;
    }
    // ReplaceText reserved this byte beyond length without filling it.
    out[length] = '\0';
    // The source text was read from value itself, so its buffer may be replaced only now that the
    // result is complete.
    value.AdoptBuffer(out, length);
    if (container->Set(value, 7) != 1) {
        KXExecutionErrorAdd(KXerrorreplacestore, line, column);
        return KXstatuserror;
    }
    return KXstatusdone;
}

// Null stands both for a code that is not replace and for lack of memory.
KXStatement *KXReplaceCommandCreate(int16_t code)
{
    if (code == KXstatementreplace)
        return new (std::nothrow) KXReplace;
    return nullptr;
}

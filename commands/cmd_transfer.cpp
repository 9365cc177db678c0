/*
 * Parses and runs the launch, load, unload, post and rename statements. KXTransferCommandCreate
 * makes an empty statement for a code, Parse fills its expression pointers, and Exec evaluates
 * those to text and hands the text to a mode hook, a process or a file service. Parse has to
 * succeed before Exec runs, since Exec uses the required operands without testing them for null.
 * An operand that does not evaluate raises an execution error, while a refused rename or a program
 * already open only sets the result and lets the script go on.
 */
#include "commands/cmd_transfer.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_modehooks.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_process.h"
#include "services/svc_result.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Parses an expression after an optional "url"; 0 after the error code.
int ParseUrlExpression(KXTokenizer &t, KXExpression **out, uint16_t code)
{
    // The word is optional: when it is not there the expression is parsed all the same.
    // KXwordfailed ends the parse without adding an error here.
    if (KXCommandTextSkip(t, "url") == KXwordfailed)
        return 0;
    // The callers pass the address of a member, so whatever a failed parse leaves in it is freed
    // by the statement's destructor.
    if (t.ParseExpression(false, true, out) != 1) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    return 1;
}

// Evaluates an operand to text into w; false when it does not evaluate.
bool EvalTextInto(KXExpression *expression, KXWorkValue &w)
{
    if (expression->Eval(w) != 1)
        return false;
    // An array has no single text, so it counts as empty instead of failing; callers get true and
    // an empty operand.
    if (w.IsArray())
        w.Clear();
    w.EnsureText();
    w.Detach();
    return true;
}

}  // namespace

// ---- launch --------------------------------------------------------------------

KXLaunch::~KXLaunch()
{
    // Both pointers start as null and delete ignores null, so a statement whose parse stopped
    // halfway is freed the same way as a complete one.
    delete document;
    delete program;
}

// Tells the forms apart by what follows: a leading "document" or "url" settles it at once,
// otherwise the first expression is a program unless "with" comes next, which makes it the
// document. The expression is therefore held in a local until its role is known.
int KXLaunch::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    static const char *const words[] = {"document", "url", nullptr};
    uint16_t which = 0;
    int r = KXCommandTextSkipAny(t, words, &which);
    if (r == KXwordfailed)
        return 0;
    bool named = r == KXwordfound;
    // The index counts from zero in the word list, so 1 is "url"; reordering the list would break
    // this test.
    isURL = named && which == 1;
    // A failed parse may leave part of the expression behind.
    KXExpression *first = nullptr;
    if (t.ParseExpression(false, true, &first) != 1) {
        delete first;
        KXParseErrorAdd(t, KXerrorlaunchform);
        return 0;
    }
    // The named forms end here and never look for "with", so isURL can be true only while program
    // is null.
    if (named) {
        document = first;
        return 1;
    }
    r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed) {
        delete first;
        return 0;
    }
    if (r != KXwordfound) {
        program = first;
        return 1;
    }
    // "launch doc with program".
    document = first;
    // From here on both expressions belong to the statement, so a failure needs no delete of its
    // own.
    if (t.ParseExpression(false, true, &program) != 1) {
        KXParseErrorAdd(t, KXerrorlaunchform);
        return 0;
    }
    return 1;
}

// Works byte by byte, so a character of several bytes becomes several escapes: "a b" gives
// "a%20b", and the bytes C3 A9 give "%C3%A9". Since "%" is kept, a URL that already holds "%20" is
// not escaped a second time.
std::string KXLaunch::EscapeURL(const std::string &url)
{
    static const char kept[] = "$-_.+!*'%(),;/?:@&=#";
    std::string out;
    for (char c : url) {
        unsigned char byte = static_cast<unsigned char>(c);
        // The test for zero is needed because strchr also finds the terminator of kept, which
        // would let a zero byte through unescaped. The 0x80 limit keeps the answer of isalnum for
        // high bytes, which depends on the locale, out of it.
        if (byte < 0x80 && (std::isalnum(byte) || (byte != 0 && std::strchr(kept, c) != nullptr))) {
            out += c;
            continue;
        }
        // Room for the percent sign, two digits and the terminator.
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", unsigned(byte));
        out += escape;
    }
    return out;
}

int KXLaunch::Exec(KXWorkValue &w)
{
    // Tested before the operands are evaluated, so a forbidden launch has no side effects from its
    // expressions.
    if ((KXsecuremode & kKXSecureProcess) != 0) {
        KXExecutionErrorAdd(KXerrorsecurityprocess, line, column);
        return KXstatuserror;
    }
    // One work value serves both operands in turn, which works because each text is put into its
    // own string.
    KXWorkValue value(w);
    std::string programText;
    std::string documentText;
    if ((program != nullptr && !KXCommandEvalText(program, value, &programText)) ||
        (document != nullptr && !KXCommandEvalText(document, value, &documentText))) {
        KXExecutionErrorAdd(KXerrorlaunchvalue, line, column);
        return KXstatuserror;
    }
    if (program != nullptr) {
        uint16_t index;
        // A program already open is not started again; the statement still counts as done and the
        // script learns of it from the result.
        if (KXProcessLookup(programText.c_str(), &index)) {
            KXServicesResultSet("process is already open");
            return KXstatusdone;
        }
        // The document goes to the program as one argument of its own.
        KXProcessOpen(programText.c_str(), documentText.c_str(), KX_PROCESS_NEITHER, false);
        return KXstatusdone;
    }
    // Only a URL is escaped; a document path goes on as written, because escaping would change a
    // name with blanks in it.
    if (isURL)
        KXShellOpen(EscapeURL(documentText).c_str());
    else
        KXFileLaunch(documentText.c_str());
    return KXstatusdone;
}

// ---- load ----------------------------------------------------------------------

KXLoad::~KXLoad()
{
    delete url;
    delete callback;
}

int KXLoad::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (ParseUrlExpression(t, &url, KXerrorloadurl) != 1)
        return 0;
    int r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound)
        return 1;
    static const char *const words[] = {"callback", "empty", "keyword", "message", "new", nullptr};
    // The word before the callback is optional and makes no difference to the statement, so which
    // one was found is not asked for.
    if (KXCommandTextSkipAny(t, words, nullptr) == KXwordfailed)
        return 0;
    if (t.ParseExpression(false, true, &callback) != 1) {
        KXParseErrorAdd(t, KXerrorloadcallback);
        return 0;
    }
    return 1;
}

int KXLoad::Exec(KXWorkValue &w)
{
    // Stays cleared when there is no callback, so the hook is called the same way in both cases.
    // The callback is evaluated before the URL.
    KXWorkValue message(w);
    message.Clear();
    if (callback != nullptr && !EvalTextInto(callback, message)) {
        KXExecutionErrorAdd(KXerrorloadcallbackvalue, line, column);
        return KXstatuserror;
    }
    KXWorkValue address(w);
    if (!EvalTextInto(url, address)) {
        KXExecutionErrorAdd(KXerrorloadurlvalue, line, column);
        return KXstatuserror;
    }
    // Only KXstatuserror stops the script here; any other answer of the hook counts as done.
    if (KXModeLoadUrl(w.object, address.GetText(), message.GetText()) == KXstatuserror)
        return KXstatuserror;
    return KXstatusdone;
}

// ---- unload --------------------------------------------------------------------

KXUnload::~KXUnload()
{
    delete url;
}

int KXUnload::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    return ParseUrlExpression(t, &url, KXerrorunloadurl);
}

int KXUnload::Exec(KXWorkValue &w)
{
    KXWorkValue address(w);
    if (!EvalTextInto(url, address)) {
        KXExecutionErrorAdd(KXerrorunloadurlvalue, line, column);
        return KXstatuserror;
    }
    if (KXModeUnloadUrl(w.object, address.GetText()) == KXstatuserror)
        return KXstatuserror;
    return KXstatusdone;
}

// ---- post ----------------------------------------------------------------------

KXPost::~KXPost()
{
    delete data;
    delete url;
    delete it;
}

int KXPost::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.ParseExpression(false, true, &data) != 1) {
        KXParseErrorAdd(t, KXerrorpostdata);
        return 0;
    }
    static const char *const toWords[] = {"to", "rel", "relative", nullptr};
    // Unlike the "to" of rename, one of these words is required; all three lead to the same parse.
    int r = KXCommandTextSkipAny(t, toWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, KXerrorpostto);
        return 0;
    }
    if (ParseUrlExpression(t, &url, KXerrorposturl) != 1)
        return 0;
    return GetItVariable(t, &it);
}

int KXPost::Exec(KXWorkValue &w)
{
    KXWorkValue body(w);
    if (!EvalTextInto(data, body)) {
        KXExecutionErrorAdd(KXerrorpostdatavalue, line, column);
        return KXstatuserror;
    }
    KXWorkValue address(w);
    if (!EvalTextInto(url, address)) {
        KXExecutionErrorAdd(KXerrorposturlvalue, line, column);
        return KXstatuserror;
    }
    if (KXModePostUrl(w.object, body.GetText(), address.GetText()) == KXstatuserror)
        return KXstatuserror;
    // What the handler left in the URL result becomes "it".
    KXWorkValue answer(w);
    // Cleared first, so that without a URL result "it" is set to an empty value instead of keeping
    // its old one. The fetch must come after the post, whose handler fills the result.
    answer.Clear();
    if (KXurlresult != nullptr)
        KXurlresult->value.Fetch(answer, true);
    if (it->Set(answer, false) != 1)
        return KXstatuserror;
    return KXstatusdone;
}

// ---- rename --------------------------------------------------------------------

KXRename::~KXRename()
{
    delete from;
    delete to;
}

int KXRename::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    // Each word is skipped on its own, so either, both or neither may stand before the old name.
    if (KXCommandTextSkip(t, "file") == KXwordfailed || KXCommandTextSkip(t, "folder") == KXwordfailed)
        return 0;
    if (t.ParseExpression(false, true, &from) != 1) {
        KXParseErrorAdd(t, KXerrorrenameform);
        return 0;
    }
    if (KXCommandTextSkip(t, "to") == KXwordfailed)
        return 0;
    if (t.ParseExpression(false, true, &to) != 1) {
        KXParseErrorAdd(t, KXerrorrenameform);
        return 0;
    }
    return 1;
}

int KXRename::Exec(KXWorkValue &w)
{
    std::string oldPath;
    std::string newPath;
    KXWorkValue value(w);
    if (!KXCommandEvalText(from, value, &oldPath)) {
        KXExecutionErrorAdd(KXerrorrenameold, line, column);
        return KXstatuserror;
    }
    if (!KXCommandEvalText(to, value, &newPath)) {
        KXExecutionErrorAdd(KXerrorrenamenew, line, column);
        return KXstatuserror;
    }
    // A failed rename is no script error. Success clears the result, so a message left by an
    // earlier command is not taken for this one's.
    if (KXFileRename(oldPath.c_str(), newPath.c_str()))
        KXServicesResultClear();
    else
        KXServicesResultSet("can't rename file");
    return KXstatusdone;
}

// Null means either a code that is not one of these five or no memory; the caller cannot tell
// which from the answer.
KXStatement *KXTransferCommandCreate(int16_t code)
{
    switch (code) {
    case KXstatementlaunch:
        return new (std::nothrow) KXLaunch;
    case KXstatementload:
        return new (std::nothrow) KXLoad;
    case KXstatementunload:
        return new (std::nothrow) KXUnload;
    case KXstatementpost:
        return new (std::nothrow) KXPost;
    case KXstatementrename:
        return new (std::nothrow) KXRename;
    default:
        return nullptr;
    }
}

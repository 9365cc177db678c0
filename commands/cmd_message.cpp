/*
 * Implements the script commands that deliver messages, insert scripts, put stacks and font files
 * in use, accept sockets, cancel pending work, and answer or request program events. The factory
 * at the end turns a statement code into an object; its Parse then reads the words and operands
 * from the tokenizer into owned expression pointers, and its Exec evaluates those against the
 * running script's work value. Exec reports a failure as an error record with the statement's
 * position, while a softer outcome goes into the result or the it variable. Commands that run
 * other handlers change global state around the call, such as the message lock, the target, the
 * default stack and the context stack, and put it back afterwards.
 */
#include "commands/cmd_message.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_printer.h"
#include "script/scr_call.h"
#include "script/scr_chunk.h"
#include "script/scr_debug.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_file.h"
#include "services/svc_result.h"
#include "services/svc_socket.h"
#include "text/txt_font.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Parses an operand; on failure adds code and answers 0.
int KXOperandParse(KXTokenizer &t, KXExpression **out, uint16_t code)
{
    if (t.ParseExpression(false, true, out) != 1) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    return 1;
}

// The object a target names, or without one the object whose script runs.
KXObject *KXTargetObject(KXChunk *target, KXWorkValue &w)
{
    return target != nullptr ? KXCommandObjectResolve(target, w) : w.object;
}

// Evaluates script text as one expression in the running handler's
// context, with error records held back; false when the text is no
// expression that evaluates, or has more after it.
bool KXExpressionTextEval(KXWorkValue &w, const std::string &text, KXWorkValue &out)
{
    // The tokenizer reads from this separate work value, so the caller's w is not overwritten by
    // the text, and source has to outlive both the tokenizer and the tree.
    KXWorkValue source(w);
    if (!source.CopyText(text.data(), uint32_t(text.size())))
        return false;
    // Suppression is a counter, so evaluations may nest. Each path after this point must reach the
    // matching decrement, which is why nothing returns from inside the block.
    KXerrorsuppression++;
    bool done = false;
    {
        KXTokenizer t(source);
        KXExpression *root = nullptr;
        uint8_t kind;
        // Success needs the whole text to be used up: "3 4" parses as the expression 3, but the 4
        // left over makes the answer false.
        if (t.ParseExpression(false, false, &root) == 1 && root != nullptr && t.Next(&kind) == KXtokenendofscript)
            done = root->Eval(out) == 1;
        // The value may borrow from the tree's literals.
        out.Detach();
        // A failed parse may still have left part of a tree in root, so it is deleted on every
        // path; deleting null does nothing.
        delete root;
    }
    KXerrorsuppression--;
    return done;
}

// Pushes the execution context for a message, when there is room.
struct KXContextPush {
    // Members initialise in declaration order, so previous must stay declared before pushed: it
    // has to record the current context before Push runs.
    explicit KXContextPush(KXWorkValue &w)
        : previous(KXexecutioncontexts.current), pushed(KXexecutioncontexts.Push(w, 0))
    {
    }
    // Runs on each way out of the scope, even when the push found no room; the pushed flag tells
    // Pop which of the two happened.
    ~KXContextPush() { KXexecutioncontexts.Pop(pushed, previous); }
    KXWorkValue *previous;
    bool pushed;
};

}  // namespace

// ---- send and call -------------------------------------------------------------

KXSend::KXSend(bool s) : send(s)
{
}

KXSend::~KXSend()
{
    delete message;
    delete eventClass;
    delete program;
    delete target;
}

// Reads three shapes: a message alone, a message to a program, and a message to an object with an
// optional time clause. The program member serves two of them: it holds the program's address when
// programForm is set and the delay expression otherwise, so Exec must test programForm before
// using it.
int KXSend::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXOperandParse(t, &message, KXerrorsendmessage) != 1)
        return 0;
    static const char *const toWords[] = {"to", "of", "on", "rel", "relative", nullptr};
    int r = KXCommandTextSkipAny(t, toWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    // With no target word the statement ends here, target stays null and Exec uses the object
    // whose script is running. A time clause is therefore read only after a named target.
    if (r != KXwordfound)
        return 1;
    static const char *const programWords[] = {"program", "application", "process", nullptr};
    r = KXCommandTextSkipAny(t, programWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        programForm = true;
        if (KXOperandParse(t, &program, KXerrorsendtarget) != 1)
            return 0;
        r = KXCommandTextSkip(t, "with");
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            int reply = KXCommandTextSkip(t, "reply");
            if (reply == KXwordfailed)
                return 0;
            // "with reply" leaves eventClass null; any other operand after "with" is taken as the
            // event class, which ExecProgram checks for length.
            if (reply != KXwordfound && KXOperandParse(t, &eventClass, KXerrorsendwith) != 1)
                return 0;
        }
        r = KXCommandTextSkip(t, "without");
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            wait = false;
            // Both words are optional: only a tokenizer failure stops the parse, so "without",
            // "without reply" and "without reply waiting" are all accepted.
            if (KXCommandTextSkip(t, "reply") == KXwordfailed || KXCommandTextSkip(t, "waiting") == KXwordfailed)
                return 0;
        }
        return 1;
    }
    if (KXCommandObjectParse(t, &target, KXerrorsendtarget) != 1)
        return 0;
    // The delay goes into program and its unit into timeUnit; a null program later means deliver
    // at once.
    return ParseTimeClause(t, &program, &timeUnit);
}

// Evaluates the operands in order so that a bad one still raises its error, then leaves "not
// supported" in the result. The script carries on after that, since the status is done and not an
// error.
int KXSend::ExecProgram(KXWorkValue &w)
{
    if ((KXsecuremode & kKXSecureProcess) != 0) {
        KXExecutionErrorAdd(681, line, column);
        return KXstatuserror;
    }
    std::string text;
    if (!KXCommandEvalText(program, w, &text)) {
        KXExecutionErrorAdd(KXerrorsendprogram, line, column);
        return KXstatuserror;
    }
    // An event class, when given, must come to exactly 8 bytes. The same text buffer is reused for
    // each operand because the values are not needed past their checks.
    if (eventClass != nullptr && (!KXCommandEvalText(eventClass, w, &text) || text.size() != 8)) {
        KXExecutionErrorAdd(KXerrorsendfailed, line, column);
        return KXstatuserror;
    }
    if (!KXCommandEvalText(message, w, &text)) {
        KXExecutionErrorAdd(KXerrorsendfailed, line, column);
        return KXstatuserror;
    }
    KXServicesResultSet("not supported");
    return KXstatusdone;
}

// Turns the text after the message name into a linked chain of evaluated parameters. On failure
// the chain built so far stays reachable through first, and the caller must delete it. The caller
// also has to pass in a null pointer, since empty text leaves it untouched.
bool KXSend::BuildParameters(KXWorkValue &w, const std::string &text, KXParameter **first)
{
    std::vector<std::string> pieces;
    // The last piece is pushed without a condition, so empty text has to be kept out here or it
    // would give one empty parameter instead of none.
    if (!text.empty()) {
        std::string piece;
        bool quoted = false;
        for (char c : text) {
            // The quote flips the state but is still copied into the piece, so the evaluator sees
            // a complete literal. For example, "a,b",3 splits into "a,b" with its quotes and 3,
            // because the first comma falls inside quotes.
            if (c == '"')
                quoted = !quoted;
            if (c == ',' && !quoted) {
                pieces.push_back(piece);
                piece.clear();
                continue;
            }
            piece += c;
        }
        // No comma follows the last piece, so it is added here. Text ending in a comma, such as 1,
        // therefore yields two pieces, the second one empty.
        pieces.push_back(piece);
    }
    KXParameter **tail = first;
    for (const std::string &piece : pieces) {
        KXParameter *parameter = new (std::nothrow) KXParameter;
        if (parameter == nullptr)
            return false;
        *tail = parameter;
        // The parameter is linked in before its value is worked out, so the early returns below
        // leak nothing: the caller's DeleteChain reaches it.
        tail = &parameter->next;
        KXWorkValue value(w);
        value.Clear();
        // A piece that does not evaluate is passed as its literal text. 1+2 arrives as 3, while 3
        // 4 fails as an expression and arrives as the text 3 4. Only a failure to copy that text
        // ends the build.
        if (!KXExpressionTextEval(w, piece, value) &&
            !value.CopyText(piece.data(), uint32_t(piece.size())))
            return false;
        if (!parameter->SetValue(value))
            return false;
    }
    return true;
}

// Resolves the object, works out the delay, splits the message into name and parameters, then
// either queues it or delivers it now. A message nobody handles is finally tried as script text in
// the object. From the creation of the name onward, every way out must release it and settle who
// owns the parameter chain.
int KXSend::Exec(KXWorkValue &w)
{
    if (programForm)
        return ExecProgram(w);
    KXObject *object = KXTargetObject(target, w);
    if (object == nullptr) {
        KXExecutionErrorAdd(KXerrorsendobject, line, column);
        return KXstatuserror;
    }
    double delay = 0.0;
    if (program != nullptr) {
        if (program->Eval(w) != 1 || !KXCommandToNumber(w)) {
            KXExecutionErrorAdd(KXerrorsendtime, line, column);
            return KXstatuserror;
        }
        // The queue works in seconds, so 500 milliseconds becomes 0.5 and 30 ticks, at 60 to the
        // second, also becomes 0.5. Any other unit value is taken as seconds already.
        delay = w.number;
        if (timeUnit == KXunitmilliseconds)
            delay /= 1000.0;
        else if (timeUnit == KXunitticks)
            delay /= 60.0;
    }
    std::string text;
    if (!KXCommandEvalText(message, w, &text)) {
        KXExecutionErrorAdd(KXerrorsendfailed, line, column);
        return KXstatuserror;
    }
    size_t split = 0;
    // The name ends at the first whitespace: greet "Bob",3 gives the name greet and the rest
    // "Bob",3. The cast matters because isspace is undefined for negative char values, which bytes
    // above 127 can be.
    while (split < text.size() && !std::isspace(static_cast<unsigned char>(text[split])))
        split++;
    std::string nameText = text.substr(0, split);
    // Skips just the one separating character; further spaces stay at the front of the first
    // parameter's text. A message without whitespace has no rest and so no parameters.
    std::string rest = split < text.size() ? text.substr(split + 1) : std::string();
    KXName *name;
    if (!KXNameCreateWithStringRef(KXStringRef(nameText.data(), uint32_t(nameText.size())), &name)) {
        KXExecutionErrorAdd(KXerrorsendfailed, line, column);
        return KXstatuserror;
    }
    KXParameter *parameters = nullptr;
    if (!BuildParameters(w, rest, &parameters)) {
        KXParameter::DeleteChain(parameters);
        KXNameRelease(name);
        KXExecutionErrorAdd(KXerrorsendfailed, line, column);
        return KXstatuserror;
    }
    // The parameters are evaluated by now, so a delayed message carries the values from the time
    // of sending, not of delivery.
    if (program != nullptr) {
        // The queue takes the parameters.
        bool queued = KXdisplay != nullptr && KXdisplay->AddMessageForSend(object, name, KXTimeNow() + delay,
                                                                            parameters);
        // Ownership of the chain passes on only when queuing succeeds, so it is deleted here just
        // on failure. Having no display counts as a failure too and raises the same queue-full
        // error.
        if (!queued) {
            KXParameter::DeleteChain(parameters);
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddName(KXerrorsendqueuefull, line, column, name);
        }
        KXNameRelease(name);
        return queued ? KXstatusdone : KXstatuserror;
    }
    // Messages are unlocked for the delivery even if the sender had locked them. The old value
    // goes back only at the end, so the script text fallback below also runs unlocked.
    uint8_t oldLock = KXlockmessages;
    KXlockmessages = 0;
    int status;
    {
        KXContextPush context(w);
        // The send member is the one thing that separates the two commands sharing this class; it
        // is handed on here and the rest of Exec is the same for both.
        status = object->SendMessage(name, parameters, send, true, false);
    }
    if (status == KXstatusnothandled) {
        // Not handled can still mean the object has a handler of this name that the send did not
        // run. That is an error, and the text must not then be run as if it named a built-in
        // command.
        KXHandler *privateHandler = object->FindHandler(KXcallcommand, name);
        if (privateHandler != nullptr) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddName(KXerrorsendfailed, line, column, name);
            status = KXstatuserror;
        } else {
            // A built-in command sent as a message runs as the script wrote
            // the message: the parameter values are never spliced back into
            // script text.
            KXStringRef script(text.data(), uint32_t(text.size()));
            if (object->ExecuteScriptText(script)) {
                status = KXstatusdone;
            } else {
                if (KXexecutionerrors != nullptr)
                    KXexecutionerrors->AddName(KXerrorsendnotcommand, line, column, name);
                status = KXstatuserror;
            }
        }
    } else if (status == KXstatuspass) {
        // Passing the message on is a normal end for a sender, so it counts as done. Statuses not
        // named in this chain are returned unchanged.
        status = KXstatusdone;
    } else if (status == KXstatuserror) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddName(KXerrorsendfailed, line, column, name);
    }
    // Immediate delivery leaves the chain with this method, whatever the status was.
    KXParameter::DeleteChain(parameters);
    KXNameRelease(name);
    KXlockmessages = oldLock;
    return status;
}

// ---- dispatch ------------------------------------------------------------------------

KXDispatchCommand::~KXDispatchCommand()
{
    delete message;
    KXParameter::DeleteChain(parameters);
    delete it;
    delete target;
}

// Reads an optional kind word, the message, an optional target and optional parameters. It also
// looks up the it variable, which Exec needs for reporting the outcome.
int KXDispatchCommand::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    static const char *const kindWords[] = {"function", "command", "on", nullptr};
    uint16_t which;
    int r = KXCommandTextSkipAny(t, kindWords, &which);
    if (r == KXwordfailed)
        return 0;
    // Only index 0, "function", picks a function call; "command", "on" and no word at all mean a
    // command. The index is read only after a word was found, since which is not set otherwise.
    function = r == KXwordfound && which == 0;
    if (t.ParseExpression(true, false, &message) != 1) {
        KXParseErrorAdd(t, KXerrordispatchmessage);
        return 0;
    }
    static const char *const toWords[] = {"to", "rel", "relative", nullptr};
    r = KXCommandTextSkipAny(t, toWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && KXCommandObjectParse(t, &target, KXerrordispatchtarget) != 1)
        return 0;
    r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && ParseParameters(t, &parameters) != 1) {
        KXParseErrorAdd(t, KXerrordispatchparameters);
        return 0;
    }
    return GetItVariable(t, &it);
}

// Binds or evaluates the parameters, offers the message to the front scripts and then to the
// object, and stores a word for the outcome in the it variable. An unhandled message is an
// ordinary outcome here, not an error as it can be for send.
int KXDispatchCommand::Exec(KXWorkValue &w)
{
    if (KXAbortKeyPressed()) {
        KXExecutionErrorAdd(KXerrorinterrupted, line, column);
        return KXstatuserror;
    }
    KXName *name;
    if (!KXCommandEvalName(message, w, &name)) {
        KXExecutionErrorAdd(KXerrordispatchmessageeval, line, column);
        return KXstatuserror;
    }
    KXObject *object = KXTargetObject(target, w);
    if (object == nullptr) {
        KXNameRelease(name);
        KXExecutionErrorAdd(KXerrordispatchtargeteval, line, column);
        return KXstatuserror;
    }
    // Parameters that name variables pass them by reference.
    for (KXParameter *p = parameters; p != nullptr; p = p->next) {
        KXVariable *variable = p->GetVariable();
        if (variable != nullptr) {
            p->SetBoundVariable(variable);
            continue;
        }
        KXWorkValue value(w);
        int evaluated;
        // With a debugger taking errors, a failed parameter is reported and evaluated again for as
        // long as the report answers true, so the user can put things right without restarting the
        // handler.
        while ((evaluated = p->Eval(value)) != 1 && KXDebuggerTakesErrors() &&
               KXDebugReportError(w, line, column, KXerrordispatchparameter)) {
        }
        if (evaluated != 1 || !p->SetValue(value)) {
            KXNameRelease(name);
            KXExecutionErrorAdd(KXerrordispatchparameter, line, column);
            return KXstatuserror;
        }
    }
    // These globals are saved before the handler runs because the called code reads them and may
    // change them. Unlike send, this method sets the target and default stack itself.
    KXStack *oldDefault = KXdefaultstack;
    KXObject *oldTarget = KXtarget;
    uint8_t oldLock = KXlockmessages;
    KXStack *sendDefault = object->GetStack();
    KXdefaultstack = sendDefault;
    KXtarget = object;
    KXlockmessages = 0;
    int status;
    uint8_t kind = function ? KXcallfunction : KXcallcommand;
    {
        KXContextPush context(w);
        status = KXFrontScriptsHandle(kind, name, parameters);
        // The object sees the message only if the front scripts passed it or had no handler. Any
        // other status from them, done or error alike, is final.
        if (status == KXstatuspass || status == KXstatusnothandled) {
            status = object->HandleMessage(kind, name, parameters, object);
            if (status == KXstatuserror && KXexecutionerrors != nullptr)
                KXexecutionerrors->AddName(KXerrordispatchfailed, line, column, name);
        }
    }
    // The default stack is put back only if it is still the one set above, so a handler that
    // deliberately chose another default keeps its choice. The target and the lock are restored
    // regardless.
    if (KXdefaultstack == sendDefault)
        KXdefaultstack = oldDefault;
    KXtarget = oldTarget;
    KXlockmessages = oldLock;
    // The parameter list belongs to the statement and serves again the next time it runs, so
    // bindings and values from this run must not stay in it.
    for (KXParameter *p = parameters; p != nullptr; p = p->next) {
        p->SetBoundVariable(nullptr);
        p->ClearValue();
    }
    KXNameRelease(name);
    const char *outcome = nullptr;
    // Exiting the handler or returning from it counts as handled just as finishing does. A status
    // in none of the groups, such as an error, leaves outcome null.
    if (status == KXstatusdone || status == KXstatusexithandler || status == KXstatusreturn)
        outcome = "handled";
    else if (status == KXstatuspass)
        outcome = "passed";
    else if (status == KXstatusnothandled || status == KXstatusnohandler)
        outcome = "unhandled";
    KXWorkValue result(w);
    if (outcome != nullptr)
        result.SetStaticCString(outcome);
    else
        result.Clear();
    // The variable is written in every case that gets this far, so after an error it is emptied
    // and does not show the word from an earlier dispatch.
    it->Set(result, false);
    // Any outcome with a word lets the script go on; otherwise the raw status, such as an error,
    // reaches the caller.
    return outcome != nullptr ? int(KXstatusdone) : status;
}

// ---- insert script ---------------------------------------------------------------------

KXInsert::~KXInsert()
{
    delete object;
}

int KXInsert::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXCommandTextSkip(t, "the") == KXwordfailed)
        return 0;
    static const char *const ofWords[] = {"of", "on", nullptr};
    if (KXCommandTextSkip(t, "script") != KXwordfound || KXCommandTextSkipAny(t, ofWords, nullptr) != KXwordfound) {
        KXParseErrorAdd(t, KXerrorinsertscript);
        return 0;
    }
    if (KXCommandObjectParse(t, &object, KXerrorinsertobject) != 1)
        return 0;
    if (KXCommandTextSkip(t, "into") != KXwordfound) {
        KXParseErrorAdd(t, KXerrorinsertinto);
        return 0;
    }
    static const char *const places[] = {"back", "front", nullptr};
    uint16_t which;
    if (KXCommandTextSkipAny(t, places, &which) != KXwordfound) {
        KXParseErrorAdd(t, KXerrorinsertplace);
        return 0;
    }
    // The index in places doubles as the flag: back is 0 and front is 1, so the order of that list
    // must not change.
    front = uint8_t(which);
    return 1;
}

int KXInsert::Exec(KXWorkValue &w)
{
    KXObject *target = KXCommandObjectResolve(object, w);
    // The script has to parse before the ring is touched, so a faulty script neither enters the
    // ring nor disturbs an entry already there.
    if (target == nullptr || !target->ParseScript(false, false)) {
        KXExecutionErrorAdd(KXerrorinsertparse, line, column);
        return KXstatuserror;
    }
    KXInsertedScript **ring = front ? &KXfrontscripts : &KXbackscripts;
    // An object already in the ring moves to its head.
    KXInsertedScriptsMarkRemoved(target, *ring);
    // Entries marked as removed can still be in the ring, so the live ones are counted by walking
    // it. Since the object's own earlier entry was marked first, inserting it again works even
    // when the ring was full.
    uint16_t live = 0;
    if (*ring != nullptr) {
        KXInsertedScript *entry = *ring;
        do {
            if (entry->removed == 0)
                live++;
            // The ring is circular and the walk ends on coming back to the head, hence a do loop:
            // a while loop with the same test would stop before counting anything.
            entry = static_cast<KXInsertedScript *>(entry->Next());
        } while (entry != *ring);
    }
    if (live >= KXinsertedscriptlimit) {
        KXExecutionErrorAdd(KXerrorinsertfull, line, column);
        return KXstatuserror;
    }
    if (!KXInsertedScriptsInsert(target, ring)) {
        KXExecutionErrorAdd(KXerrorinsertfull, line, column);
        return KXstatuserror;
    }
    return KXstatusdone;
}

// ---- start and stop -------------------------------------------------------------------

KXStart::KXStart(bool s, uint8_t presetKind) : start(s), kind(presetKind)
{
}

KXStart::~KXStart()
{
    delete stack;
    delete stackName;
    delete fontFile;
}

// Reads the kind word unless the constructor preset one, then the operand that kind takes. For
// "using" this is a font file, a stack reference or an expression giving a stack's name, and Exec
// tells them apart by which pointer is set.
int KXStart::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    // Zero means no kind was preset. The library command presets "using", so its operand follows
    // straight after the command word.
    if (kind == 0) {
        uint16_t code;
        if (KXCommandWordRequire(t, KXrowstart, &code, start ? KXerrorstartnothing : KXerrorstopnothing,
                                 start ? KXerrorstartword : KXerrorstopword) != 1)
            return 0;
        kind = uint8_t(code);
    }
    if (kind == KXstartsession)
        return 1;
    if (kind != KXstartusing) {
        // "player" itself begins the reference to a player.
        if (kind == KXstartplayer)
            t.Backup();
        bool failed;
        // "stop editing" may stand alone, which leaves stack null. The failed flag separates a
        // plain end of the statement from a tokenizer error.
        if (!start && kind == KXstartediting && !KXCommandTokenFollows(t, &failed))
            return failed ? 0 : 1;
        return KXCommandObjectParse(t, &stack, start ? KXerrorstartafter : KXerrorstopobject);
    }
    int r = KXCommandTextSkip(t, "font");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        if (KXCommandTextSkip(t, "file") != KXwordfound || t.ParseExpression(false, true, &fontFile) != 1) {
            KXParseErrorAdd(t, KXerrorstartafter);
            return 0;
        }
        // Only loading has a scope to choose, so "globally" is not looked for when stopping.
        if (start) {
            r = KXCommandTextSkip(t, "globally");
            if (r == KXwordfailed)
                return 0;
            globally = r == KXwordfound;
        }
        return 1;
    }
    static const char *const stackWords[] = {"stack", "this", nullptr};
    r = KXCommandTextSkipAny(t, stackWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        // The word is part of the object reference, so it is handed back for the object parser to
        // read again.
        t.Backup();
        return KXCommandObjectParse(t, &stack, KXerrorstartafter);
    }
    if (t.ParseExpression(false, true, &stackName) != 1) {
        KXParseErrorAdd(t, KXerrorstartafter);
        return 0;
    }
    return 1;
}

// Handles font files first, then finds the stack to add to or take out of the library list. Font
// trouble goes into the result and the script continues, while a stack that can't be found or used
// is an execution error.
int KXStart::ExecUsing(KXWorkValue &w)
{
    if (fontFile != nullptr) {
        // The disk restriction blocks loading only; unloading a font stays possible.
        if (start && (KXsecuremode & kKXSecureDisk) != 0) {
            KXExecutionErrorAdd(679, line, column);
            return KXstatuserror;
        }
        std::string path;
        if (!KXCommandEvalText(fontFile, w, &path)) {
            KXExecutionErrorAdd(KXerrorfontfile, line, column);
            return KXstatuserror;
        }
        // Files are known by their absolute paths, for loading and
        // unloading alike.
        std::string native;
        bool done = KXPathResolveNative(path.c_str(), &native) &&
                    (start ? KXFontFileLoad(native.c_str(), globally) : KXFontFileUnload(native.c_str()));
        if (done)
            KXServicesResultClear();
        else
            KXServicesResultSet(start ? "can't load font file" : "can't unload font file");
        return KXstatusdone;
    }
    uint16_t code = start ? KXerrorstartstack : KXerrorstopresolve;
    KXStack *library = nullptr;
    if (stack != nullptr) {
        // A reference to an object that is not a stack leaves library null and so ends in the same
        // error as one that can't be resolved.
        KXObject *object = KXCommandObjectResolve(stack, w);
        if (object != nullptr && object->GetType() == KXobjecttypestack)
            library = static_cast<KXStack *>(object);
    } else {
        std::string name;
        // Names are looked up from the default stack, so without one there is nowhere to search
        // and the command fails.
        if (!KXCommandEvalText(stackName, w, &name) || KXdefaultstack == nullptr) {
            KXExecutionErrorAdd(code, line, column);
            return KXstatuserror;
        }
        library = KXdefaultstack->FindStack(KXStringRef(name.data(), uint32_t(name.size())));
    }
    // Only starting needs a script that parses; a stack whose script has become faulty can still
    // be taken out of use.
    if (library == nullptr || (start && !library->ParseScript(false, false))) {
        KXExecutionErrorAdd(code, line, column);
        return KXstatuserror;
    }
    // Removing comes first in both directions. For stop it is the work itself; for start it keeps
    // a stack already in use from being listed twice.
    KXLibraryStackRemove(library);
    if (!start) {
        // Sent once the stack is out of the list, and its status is ignored: a failing handler
        // does not make the stop fail.
        library->SendMessage(KXnamereleasestack, nullptr, true, true, false);
        return KXstatusdone;
    }
    if (KXlibrarystackcount >= KXstacksinuselimit) {
        KXExecutionErrorAdd(KXerrorstarttoomany, line, column);
        return KXstatuserror;
    }
    if (!KXLibraryStackAdd(library)) {
        KXExecutionErrorAdd(KXerrorstarttoomany, line, column);
        return KXstatuserror;
    }
    // A stack without a handler for this message is fine; only an error fails the command, and
    // even then the stack stays in the list.
    return library->SendMessage(KXnamelibrarystack, nullptr, true, true, false) == KXstatuserror ? int(KXstatuserror)
                                                                                                 : int(KXstatusdone);
}

int KXStart::Exec(KXWorkValue &w)
{
    if (kind == KXstartsession) {
        KXExecutionErrorAdd(KXerrorsessions, line, column);
        return KXstatuserror;
    }
    return kind == KXstartusing ? ExecUsing(w) : ExecObject(w);
}

// ---- cancel, breakpoint -------------------------------------------------------------------

KXCancel::~KXCancel()
{
    delete id;
}

int KXCancel::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    int r = KXCommandTextSkip(t, "printing");
    if (r == KXwordfailed)
        return 0;
    // "printing" leaves id null, and that null is how Exec knows to cancel the print job and not a
    // pending message.
    if (r == KXwordfound)
        return 1;
    return KXOperandParse(t, &id, KXerrorcancelexpression);
}

int KXCancel::Exec(KXWorkValue &w)
{
    if (id == nullptr) {
        KXprinter->Cancel();
        KXPrinterRestoreSystem();
        return KXstatusdone;
    }
    uint32_t number;
    if (id->Eval(w) != 1 || !w.RequireUint32(line, column, KXerrorcancelnumber, &number))
        return KXstatuserror;
    // Zero is accepted and does nothing, so a script can cancel an id variable that was reset to 0
    // without raising an error.
    if (number != 0 && KXdisplay != nullptr)
        KXdisplay->CancelMessageById(number);
    return KXstatusdone;
}

int KXBreakpoint::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    return 1;
}

int KXBreakpoint::Exec(KXWorkValue &w)
{
    KXDebugBreak(w, line, column);
    return KXstatusdone;
}

// ---- accept ----------------------------------------------------------------------------------

KXAccept::~KXAccept()
{
    delete port;
    delete message;
}

int KXAccept::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    static const char *const prefixes[] = {"secure", "datagram", "datagrams", nullptr};
    uint16_t which;
    int r = KXCommandTextSkipAny(t, prefixes, &which);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        // Index 0 is "secure" and the other two are spellings of datagram, so one statement can
        // set only one of the flags.
        secure = which == 0;
        datagram = which != 0;
    }
    static const char *const portWords[] = {"connections", "on", "port", nullptr};
    // Takes up to three filler words in any order, so "on port", "connections on port" and a bare
    // port expression all lead to the same operand.
    for (int i = 0; i < 3; i++) {
        r = KXCommandTextSkipAny(t, portWords, nullptr);
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound)
            break;
    }
    if (KXOperandParse(t, &port, KXerroracceptexpression) != 1)
        return 0;
    if (KXCommandTextSkip(t, "with") == KXwordfailed)
        return 0;
    static const char *const messageWords[] = {"callback", "empty", "keyword", "message", "new", nullptr};
    // The "with" and the word after it are both optional; only a tokenizer failure stops here, and
    // the callback expression itself is required.
    if (KXCommandTextSkipAny(t, messageWords, nullptr) == KXwordfailed)
        return 0;
    if (KXOperandParse(t, &message, KXerroracceptexpression) != 1)
        return 0;
    // A second "with" clause is refused outright with a parse error, while a plain end of the
    // statement gives success.
    r = KXCommandTextSkip(t, "with");
    if (r == KXwordfound) {
        KXParseErrorAdd(t, 259);
        return 0;
    }
    return r == KXwordfailed ? 0 : 1;
}

int KXAccept::Exec(KXWorkValue &w)
{
    // Cleared before anything can fail, so a result seen afterwards does not stem from an earlier
    // command.
    KXServicesResultClear();
    if ((KXsecuremode & kKXSecureNetwork) != 0) {
        KXExecutionErrorAdd(680, line, column);
        return KXstatuserror;
    }
    double number;
    if (port->Eval(w) != 1 || !w.RequireReal(line, column, KXerroracceptexpression, &number))
        return KXstatuserror;
    // A port beyond 16 bits names no port: refused rather than cut.
    if (!(number >= 0.0 && number <= 65535.0)) {
        // The range test is written as a negation so that a NaN, for which both comparisons are
        // false, is refused here too.
        KXExecutionErrorAdd(KXerroracceptexpression, line, column);
        return KXstatuserror;
    }
    KXName *callback;
    if (!KXCommandEvalName(message, w, &callback)) {
        KXExecutionErrorAdd(KXerroracceptexpression, line, column);
        return KXstatuserror;
    }
    // Fractions round to the nearest port, so 79.6 listens on 80. The range check above has to
    // come first: with at most 65535 the rounded value fits 16 bits.
    KXSocket *socket = KXSocketListen(uint16_t(std::lround(number)), w.object, callback, datagram, secure);
    KXNameRelease(callback);
    // The table takes over the socket only when the append succeeds; otherwise it still belongs to
    // this method and is deleted. Failing to listen or to append does not raise an execution
    // error.
    if (socket != nullptr && !KXSocketTableAppend(socket))
        delete socket;
    return KXstatusdone;
}

// ---- reply and request ---------------------------------------------------------------------

KXReply::~KXReply()
{
    delete reply;
    delete keyword;
}

int KXReply::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    int r = KXCommandTextSkip(t, "error");
    if (r == KXwordfailed)
        return 0;
    // A leading "error" only sets a flag; the reply expression that follows is required either
    // way.
    error = r == KXwordfound;
    if (KXOperandParse(t, &reply, KXerrorreplyexpression) != 1)
        return 0;
    r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        static const char *const words[] = {"callback", "empty", "keyword", "message", "new", nullptr};
        if (KXCommandTextSkipAny(t, words, nullptr) == KXwordfailed)
            return 0;
        if (t.ParseExpression(true, false, &keyword) != 1) {
            KXParseErrorAdd(t, KXerrorreplykeyword);
            return 0;
        }
    }
    return 1;
}

// The keyword is evaluated before the reply, so its error wins when both are bad. Valid operands
// end with "not supported" in the result, and the script continues.
int KXReply::Exec(KXWorkValue &w)
{
    std::string text;
    if (keyword != nullptr && !KXCommandEvalText(keyword, w, &text)) {
        KXExecutionErrorAdd(KXerrorreplykeywordeval, line, column);
        return KXstatuserror;
    }
    if (!KXCommandEvalText(reply, w, &text)) {
        KXExecutionErrorAdd(KXerrorreplyeval, line, column);
        return KXstatuserror;
    }
    KXServicesResultSet("not supported");
    return KXstatusdone;
}

KXRequest::~KXRequest()
{
    delete expression;
    delete program;
    delete it;
}

// Reads either an event item with an optional keyword, or an expression followed by a program. In
// the event form the keyword is kept in program, and a nonzero item tells Exec which form was
// read.
int KXRequest::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    static const char *const eventWords[] = {"appleevent", "ae", nullptr};
    int r = KXCommandTextSkipAny(t, eventWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        static const char *const items[] = {"class", "data", "id", "returnid", "sender", nullptr};
        uint16_t which;
        r = KXCommandTextSkipAny(t, items, &which);
        if (r != KXwordfound) {
            // A tokenizer failure gets no further record here. The other two cases are told apart:
            // nothing followed, or a word followed that is not in the list.
            if (r != KXwordfailed)
                KXParseErrorAdd(t, r == KXwordnone ? KXerrorrequestitem : KXerrorrequestitemword);
            return 0;
        }
        // Stored one higher than the index so that 0 can mean the other form: "class" becomes 1
        // and "sender" becomes 5.
        item = uint16_t(which + 1);
        r = KXCommandTextSkip(t, "with");
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            static const char *const words[] = {"callback", "empty", "keyword", "message", "new", nullptr};
            if (KXCommandTextSkipAny(t, words, nullptr) == KXwordfailed)
                return 0;
            if (KXOperandParse(t, &program, KXerrorrequestexpression) != 1)
                return 0;
        }
        return GetItVariable(t, &it);
    }
    if (KXOperandParse(t, &expression, KXerrorrequestexpression) != 1)
        return 0;
    static const char *const fillers[] = {"from", "of", "program", "application", "process", nullptr};
    for (int i = 0; i < 3; i++) {
        r = KXCommandTextSkipAny(t, fillers, nullptr);
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound)
            break;
    }
    if (KXOperandParse(t, &program, KXerrorrequestprogram) != 1)
        return 0;
    return GetItVariable(t, &it);
}

int KXRequest::Exec(KXWorkValue &w)
{
    if ((KXsecuremode & kKXSecureProcess) != 0) {
        KXExecutionErrorAdd(KXerrorrequestprocess, line, column);
        return KXstatuserror;
    }
    std::string text;
    // The null test on program belongs to the event form alone, where the keyword may be left out;
    // the other form cannot parse without both operands.
    if (item != 0) {
        if (program != nullptr && !KXCommandEvalText(program, w, &text)) {
            KXExecutionErrorAdd(KXerrorrequestkeyword, line, column);
            return KXstatuserror;
        }
    } else {
        if (!KXCommandEvalText(program, w, &text)) {
            KXExecutionErrorAdd(KXerrorrequestprogrameval, line, column);
            return KXstatuserror;
        }
        if (!KXCommandEvalText(expression, w, &text)) {
            KXExecutionErrorAdd(KXerrorrequesteval, line, column);
            return KXstatuserror;
        }
    }
    KXServicesResultSet("not supported");
    // The it variable is emptied along with setting the result, so a script can't mistake an older
    // value for a reply to this request.
    w.Clear();
    it->Set(w, false);
    return KXstatusdone;
}

// ---- the family's factory ------------------------------------------------------------------

KXStatement *KXMessageCommandCreate(int16_t code)
{
    // Allocation does not throw, so null stands both for a code outside this family and for lack
    // of memory; a caller can't tell the two apart from the pointer alone.
    switch (code) {
    case KXstatementsend:
        return new (std::nothrow) KXSend(true);
    case KXstatementcall:
        return new (std::nothrow) KXSend(false);
    case KXstatementdispatch:
        return new (std::nothrow) KXDispatchCommand;
    case KXstatementinsert:
        return new (std::nothrow) KXInsert;
    case KXstatementstart:
        return new (std::nothrow) KXStart(true, 0);
    case KXstatementlibrary:
        // Shares the class with start: the preset kind makes Parse skip the kind word and go
        // straight to what is to be used.
        return new (std::nothrow) KXStart(true, KXstartusing);
    case KXstatementstop:
        return new (std::nothrow) KXStart(false, 0);
    case KXstatementcancel:
        return new (std::nothrow) KXCancel;
    case KXstatementbreakpoint:
        return new (std::nothrow) KXBreakpoint;
    case KXstatementaccept:
        return new (std::nothrow) KXAccept;
    case KXstatementreply:
        return new (std::nothrow) KXReply;
    case KXstatementrequest:
        return new (std::nothrow) KXRequest;
    default:
        return nullptr;
    }
}

/*
 * Parses and runs the two script commands that show the user a dialog and leave the reply in the
 * variable "it". Parsing keeps the title, message, initial value, filter and choices as
 * unevaluated expressions, along with the dialog's kind. Running evaluates them to text and picks
 * a route by kind: a system dialog where one is available, or a stack that plays the dialog. A
 * stack gets its request and hands back its reply through the one shared variable KXdialogdata.
 * Run-time failures add an execution error and stop before "it" is set, while a cancelled dialog
 * counts as success and is told through the result.
 */
#include "commands/cmd_answer.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "commands/cmd_window.h"
#include "media/med_qteffect.h"
#include "media/med_record.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_security.h"
#include "platform/windows/win_printer.h"
#include "platform/windows/win_stddialogs.h"
#include "script/scr_debug.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_expression.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_result.h"

#include <new>

// Nonzero prefers the system's file and folder dialogs. They are still used only when
// KXStandardDialogsAvailable agrees; otherwise the dialog stack is shown. The next variable does
// the same for colours.
uint8_t KXsystemfileselector = 1;
uint8_t KXsystemcolorselector = 1;

namespace {

// The names a request gives the kinds up to warning, in code order.
const char *const kKXDialogKindNames[] = {
    "plain",       "clear",    "color",   "effect",   "error",  "file",   "folder",  "information",
    "password",    "printer",  "program", "question", "record", "titled", "warning",
};
// Codes below this count index the table above, so the table's order must follow the codes.
const uint16_t kKXDialogKindNamed = sizeof kKXDialogKindNames / sizeof kKXDialogKindNames[0];

// What a cancelled dialog leaves in the result.
const char kKXDialogCancelled[] = "Cancel";

// The kind of a dialog-kind word read at the start of a statement, or the
// plain kind for the words that name no dialog ("sheet", "types", "setup",
// "hint"): those are read again as the start of the message or question.
uint16_t KXDialogKindOfWord(uint16_t code)
{
    // The "files" kind has no entry in the name table but is a real kind, so it is let through by
    // name. RunMessage indexes that table by kind and must not be reached with it.
    return code < kKXDialogKindNamed || code == KXdialogfiles ? code : uint16_t(KXdialogplain);
}

// Consumes one of the words (its index into *which when asked); code is
// added when another token, or nothing, follows.
bool KXDialogWordRequire(KXTokenizer &t, const char *const *words, uint16_t *which, uint16_t code)
{
    // Three outcomes are possible. Only a plain mismatch adds the caller's code; a failed read
    // returns false without adding an error here.
    int r = KXCommandTextSkipAny(t, words, which);
    if (r == KXwordfound)
        return true;
    if (r != KXwordfailed)
        KXParseErrorAdd(t, code);
    return false;
}

// The text split at line feeds (a final line feed ends the last piece).
void KXDialogSplitLines(const std::string &text, std::vector<std::string> *pieces)
{
    // "a\nb\n" gives "a" and "b", "a\n\nb" gives an empty piece in the middle, and empty text
    // gives none. Pieces are appended, so several calls can fill one list.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        pieces->push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The pieces joined by line feeds: one field of a request.
std::string KXDialogJoinLines(const std::vector<std::string> &pieces)
{
    // No pieces and one empty piece both give an empty field, so the receiver can't tell them
    // apart.
    std::string joined;
    for (size_t i = 0; i < pieces.size(); i++) {
        if (i != 0)
            joined += '\n';
        joined += pieces[i];
    }
    return joined;
}

}  // namespace

// ---- what both commands share ------------------------------------------------------------------

KXDialogCommand::~KXDialogCommand()
{
    // The command owns its parsed expressions and the "it" reference. Clauses left out are null,
    // and deleting null does nothing.
    delete it;
    delete title;
    delete message;
    delete initial;
    delete filter;
    for (KXExpression *choice : choices)
        delete choice;
}

// With singleFactor the parser reads just one factor, which leaves a following "or" or "and" for
// the caller's own loop. Without it a full expression is read.
bool KXDialogCommand::ParseOperand(KXTokenizer &t, bool singleFactor, uint16_t code, KXExpression **out)
{
    if (t.ParseExpression(singleFactor, !singleFactor, out) != 1) {
        KXParseErrorAdd(t, code);
        return false;
    }
    return true;
}

// Reads an optional "with" and initial path, then one optional clause: "with filter" and an
// expression, "with type" and a list joined by "or", or, if ofType is set, "of type" and an
// expression. Returns true when none of them is there.
bool KXDialogCommand::ParseFileClauses(KXTokenizer &t, bool ofType, uint16_t code)
{
    static const char *const clauseWords[] = {"filter", "type", nullptr};
    // This copy remembers the place before "with". In `with filter "x"` the first "with" turns out
    // to belong to the next clause, so the position goes back and the code below reads it again.
    KXTokenizer saved(t);
    int r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return false;
    if (r == KXwordfound) {
        // "with" before "filter" or "type" starts the next clause.
        r = KXCommandTextSkipAny(t, clauseWords, nullptr);
        if (r == KXwordfailed)
            return false;
        if (r == KXwordfound)
            t.CopyPosition(saved);
        else if (!ParseOperand(t, false, code, &initial))
            return false;
    }
    static const char *const withOrOf[] = {"with", "of", nullptr};
    static const char *const withOnly[] = {"with", nullptr};
    uint16_t which = 0;
    r = KXCommandTextSkipAny(t, ofType ? withOrOf : withOnly, &which);
    if (r == KXwordfailed)
        return false;
    if (r != KXwordfound)
        return true;
    static const char *const typeWord[] = {"type", nullptr};
    // Index 1 is "of", which can only come from the longer word list. Its operand goes into
    // `filter`, not into the list of types.
    if (which == 1)
        return KXDialogWordRequire(t, typeWord, nullptr, code) && ParseOperand(t, false, code, &filter);
    if (!KXDialogWordRequire(t, clauseWords, &which, code))
        return false;
    // Here the index refers to clauseWords: 0 is "filter" and 1 is "type".
    if (which == 0)
        return ParseOperand(t, false, code, &filter);
    static const char *const typeWords[] = {"type", "types", nullptr};
    for (;;) {
        KXExpression *type = nullptr;
        bool parsed = ParseOperand(t, true, code, &type);
        // Stored before the outcome is checked, so that the destructor frees whatever a failed
        // parse left behind.
        choices.push_back(type);
        if (!parsed)
            return false;
        // An "or" continues the list only when "type" or "types" follows, as in `with type "A" or
        // type "B"`. Otherwise the position returns to before the "or", which is left for whatever
        // reads next.
        KXTokenizer beforeOr(t);
        r = KXCommandTextSkip(t, "or");
        if (r == KXwordfailed)
            return false;
        if (r != KXwordfound)
            return true;
        r = KXCommandTextSkipAny(t, typeWords, nullptr);
        if (r == KXwordfailed)
            return false;
        if (r != KXwordfound) {
            t.CopyPosition(beforeOr);
            return true;
        }
    }
}

// Both clauses are optional, but "titled" has to come before "as sheet". Once "as" is read,
// "sheet" must follow.
bool KXDialogCommand::ParseTail(KXTokenizer &t)
{
    int r = KXCommandTextSkip(t, "titled");
    if (r == KXwordfailed || (r == KXwordfound && !ParseOperand(t, false, KXerrordialogtitled, &title)))
        return false;
    r = KXCommandTextSkip(t, "as");
    if (r == KXwordfailed)
        return false;
    if (r == KXwordfound) {
        static const char *const sheetWord[] = {"sheet", nullptr};
        if (!KXDialogWordRequire(t, sheetWord, nullptr, KXerrordialogclause))
            return false;
        sheet = true;
    }
    return true;
}

bool KXDialogCommand::EvalTitle(KXWorkValue &w, std::string *text)
{
    return EvalOperand(title, w, KXerrordialogtitle, text);
}

// A clause that was left out gives empty text and succeeds, so callers needn't test for null.
// False means the error has been added with the command's position.
bool KXDialogCommand::EvalOperand(KXExpression *operand, KXWorkValue &w, uint16_t code, std::string *text)
{
    text->clear();
    if (operand == nullptr || KXCommandEvalText(operand, w, text))
        return true;
    KXExecutionErrorAdd(code, line, column);
    return false;
}

// Serves both commands; `verb` is "ask" to save and "answer" to open. False is returned only after
// an error was added.
bool KXDialogCommand::RunFileDialog(KXWorkValue &w, const char *verb, const char *kindName,
                                    const std::string &titleText, std::string *value)
{
    bool folder = kind == KXdialogfolder;
    std::string prompt, path, filterText;
    if (!EvalOperand(message, w, KXerrordialogprompt, &prompt) ||
        !EvalOperand(initial, w, KXerrordialogoperand, &path) ||
        !EvalOperand(filter, w, KXerrordialogoperand, &filterText))
        return false;
    std::vector<std::string> types;
    for (KXExpression *choice : choices) {
        std::string text;
        if (!EvalOperand(choice, w, KXerrordialogoperand, &text))
            return false;
        // One expression may list several types on separate lines, so each is split and all land
        // in one list.
        KXDialogSplitLines(text, &types);
    }
    // Cleared only after the operands are evaluated, so in `answer` an operand that reads the
    // result still sees the old one. KXAsk::Exec has cleared it earlier.
    KXServicesResultClear();
    // Checked ahead of both the system dialog and the stack, so neither opens without disk access.
    if (!KXSecurityCanAccessDisk()) {
        KXExecutionErrorAdd(KXerrorsecuritydisk, line, column);
        return false;
    }
    // A path with a folder in it is made absolute; a bare name is the
    // dialog's to place.
    if (path.find('/') != std::string::npos) {
        std::string resolved;
        if (!KXPathResolve(path.c_str(), &resolved)) {
            KXExecutionErrorAdd(KXerrordialogpath, line, column);
            return false;
        }
        path = resolved;
    }
    if (KXsystemfileselector != 0 && KXStandardDialogsAvailable()) {
        RunSystemFileDialog(verb, titleText, prompt, filterText, path, types, value);
        return true;
    }
    // The stack tells the fields apart by position. A folder request keeps an empty filter field
    // so that the path stays fourth, and the other kinds add the types as a fifth, one to a line.
    std::vector<std::string> fields;
    if (folder)
        fields = {titleText, prompt, std::string(), path};
    else
        fields = {titleText, prompt, filterText, path, KXDialogJoinLines(types)};
    // An empty reply is marked as cancelled only when no types were given, the same rule that
    // RunSystemFileDialog follows.
    return RunDialogStack(w, "File Selector", verb, kindName, fields, types.empty(), value);
}

void KXDialogCommand::RunSystemFileDialog(const char *verb, const std::string &titleText, const std::string &prompt,
                                          const std::string &filterText, const std::string &path,
                                          const std::vector<std::string> &types, std::string *value)
{
    uint32_t flags = sheet ? uint32_t(KXfiledialogsheet) : 0;
    if (kind == KXdialogfolder) {
        KXFolderDialogShow(value, titleText, prompt, path, flags);
        if (value->empty())
            KXServicesResultSet(kKXDialogCancelled);
        return;
    }
    if (kind == KXdialogfiles)
        flags |= KXfiledialogmultiple;
    // Tells "ask" from "answer" by the second letter, so `verb` must be one of those two words.
    bool save = verb[0] == 'a' && verb[1] == 's';
    if (types.empty() && save)
        KXFileSaveDialogShow(value, titleText, prompt, filterText, path, flags);
    else if (types.empty())
        KXFileOpenDialogShow(value, titleText, prompt, filterText, path, flags);
    else if (save)
        KXFileSaveDialogShowWithTypes(value, titleText, prompt, types, path, flags);
    else
        KXFileOpenDialogShowWithTypes(value, titleText, prompt, types, path, flags);
    // With types given, the result is left as it stands after the dialog call, even if the value
    // is empty.
    if (value->empty() && types.empty())
        KXServicesResultSet(kKXDialogCancelled);
}

// Sends a request to a dialog stack and waits for its reply. `emptyIsCancel` says whether an empty
// reply should set "Cancel" in the result; callers that can receive a valid empty reply, or detect
// cancelling themselves, pass false.
bool KXDialogCommand::RunDialogStack(KXWorkValue &w, const char *stackName, const char *verb,
                                     const char *kindName, const std::vector<std::string> &fields,
                                     bool emptyIsCancel, std::string *value)
{
    // The request is the verb and kind followed by the fields, each preceded by a NUL: "answer
    // file", NUL, title, NUL, prompt and so on. Fields may therefore contain line feeds, and the
    // text must be passed on with its length.
    std::string request = std::string(verb) + " " + kindName;
    for (const std::string &field : fields) {
        request += '\0';
        request += field;
    }
    // The request has to be in the shared variable before the stack opens, since that is where the
    // stack finds it.
    if (KXdialogdata == nullptr || !w.CopyText(request.data(), uint32_t(request.size())) ||
        !KXdialogdata->Store(w, true)) {
        KXExecutionErrorAdd(KXerrordialogstore, line, column);
        return false;
    }
    KXStack *stack = KXSubwindowFindStack(w, stackName);
    // The dialog runs untraced.
    uint8_t tracing = KXtracearmed;
    KXtracearmed = 0;
    if (stack != nullptr) {
        KXStack *reference = KXSubwindowReference();
        // The dialog is placed relative to the reference window when there is one, else at the
        // stack's own rectangle.
        KXRectangle at = reference != nullptr ? reference->rect : stack->rect;
        // Opening a modal stack or a sheet returns when it has closed.
        if (sheet)
            stack->OpenAs(at, KXstackmodesheet, reference, 0, 0);
        else
            stack->OpenAs(at, KXstackmodemodal, nullptr, 0, 0);
    }
    // Tracing goes on after the dialog: the debugger, asleep while nothing
    // was traced, is woken to see it again.
    KXtracearmed = tracing;
    KXDebuggerWake();
    // The reply comes back in the variable that carried the request.
    KXdialogdata->value.Fetch(w, true);
    KXStringRef answer = w.GetText();
    // Copied by length, because a reply may hold a NUL byte; KXAsk::Exec depends on seeing one.
    value->assign(answer.data != nullptr ? answer.data : "", answer.length);
    if (emptyIsCancel && value->empty())
        KXServicesResultSet(kKXDialogCancelled);
    return true;
}

// The last step of both commands. The status of setting "it" becomes the status of the whole
// statement.
int KXDialogCommand::PutIntoIt(KXWorkValue &w, const std::string &value)
{
    if (!w.CopyText(value.data(), uint32_t(value.size()))) {
        KXExecutionErrorAdd(KXerrordialogstore, line, column);
        return KXstatuserror;
    }
    return it->Set(w, false);
}

// ---- answer ---------------------------------------------------------------------------------

int KXAnswer::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (GetItVariable(t, &it) != 1)
        return 0;
    uint16_t code;
    int r = KXCommandWordRead(t, KXrowdialog, &code);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && code == KXdialogpage) {
        // "page" is only valid as the first half of "page setup". Any other word after it is a
        // parse error.
        r = KXCommandWordRead(t, KXrowdialog, &code);
        if (r != KXwordfound || code != KXdialogsetup) {
            if (r != KXwordfailed)
                KXParseErrorAdd(t, KXerrordialogpage);
            return 0;
        }
        kind = KXdialogpagesetup;
    } else if (r == KXwordfound) {
        // When the word names no dialog, the kind comes back as plain and differs from the code.
        // The word is then put back and read again as part of the message.
        kind = KXDialogKindOfWord(code);
        if (kind != code)
            t.Backup();
    }
    if (ParseOperands(t) != 1)
        return 0;
    return ParseTail(t) ? 1 : 0;
}

// The operands of the kind.
int KXAnswer::ParseOperands(KXTokenizer &t)
{
    // The first four kinds take no operands. A colour takes only an optional "with", a folder a
    // prompt before it, and files the clauses of ParseFileClauses; the kinds left over take a
    // message and buttons.
    switch (kind) {
    case KXdialogeffect:
    case KXdialogrecord:
    case KXdialogprinter:
    case KXdialogpagesetup:
        return 1;
    case KXdialogcolor:
    case KXdialogfolder: {
        if (kind == KXdialogfolder && !ParseOperand(t, false, KXerrordialogclause, &message))
            return 0;
        int r = KXCommandTextSkip(t, "with");
        if (r == KXwordfailed || (r == KXwordfound && !ParseOperand(t, false, KXerrordialogclause, &initial)))
            return 0;
        return 1;
    }
    case KXdialogfile:
    case KXdialogfiles:
        return ParseOperand(t, false, KXerrordialogclause, &message) &&
               ParseFileClauses(t, true, KXerrordialogclause);
    default:
        break;
    }
    if (!ParseOperand(t, false, KXerrordialogclause, &message))
        return 0;
    int r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound)
        return 1;
    // "or" and "and" mean the same here: `with "Yes" or "No"` gives two buttons. After "with" at
    // least one button is required.
    static const char *const joins[] = {"or", "and", nullptr};
    do {
        KXExpression *button = nullptr;
        bool parsed = ParseOperand(t, true, KXerrordialogclause, &button);
        choices.push_back(button);
        if (!parsed)
            return 0;
        r = KXCommandTextSkipAny(t, joins, nullptr);
    } while (r == KXwordfound);
    return r == KXwordfailed ? 0 : 1;
}

// Exec comes here only for kinds without a route of their own, and those all have an entry in the
// name table.
bool KXAnswer::RunMessage(KXWorkValue &w, const std::string &titleText, std::string *value)
{
    std::string text;
    if (!EvalOperand(message, w, KXerrordialogoperand, &text))
        return false;
    std::vector<std::string> buttons;
    for (KXExpression *choice : choices) {
        std::string label;
        if (!EvalOperand(choice, w, KXerrordialogoperand, &label))
            return false;
        buttons.push_back(label);
    }
    return RunDialogStack(w, "Answer Dialog", "answer", kKXDialogKindNames[kind],
                          {titleText, text, KXDialogJoinLines(buttons)}, true, value);
}

bool KXAnswer::RunColor(KXWorkValue &w, const std::string &titleText, std::string *value)
{
    std::string color;
    if (!EvalOperand(initial, w, KXerrordialogprompt, &color))
        return false;
    // The result must be empty before the dialog opens, because text found there afterwards is
    // taken as the dialog's own reason and kept instead of "Cancel".
    KXServicesResultClear();
    if (KXsystemcolorselector != 0 && KXStandardDialogsAvailable()) {
        KXColorDialogShow(value, titleText, color);
        // The dialog leaves its own reason in the result when it failed.
        if (value->empty() && KXServicesResultGet().empty())
            KXServicesResultSet(kKXDialogCancelled);
        return true;
    }
    return RunDialogStack(w, "Color Chooser", "answer", "color", {titleText, color}, true, value);
}

bool KXAnswer::RunEffect(KXWorkValue &w, const std::string &titleText, std::string *value)
{
    KXServicesResultClear();
    // The chooser is the answer dialog stack, offering the effects' names
    // as its buttons; without that stack there is none.
    bool stored = true;
    auto choose = [&](const std::string &names, std::string *picked) {
        // Tested first so that the caller learns there is no chooser, instead of a request being
        // sent to a stack that isn't there.
        if (KXSubwindowFindStack(w, "Answer Dialog") == nullptr)
            return false;
        stored = RunDialogStack(w, "Answer Dialog", "answer", kKXDialogKindNames[kind], {titleText, "", names}, false,
                                picked);
        return true;
    };
    KXQuickTimeEffectDialog(w, choose);
    if (!stored)
        return false;
    // The effect dialog leaves its outcome in the work value, from where it is copied for "it".
    KXStringRef chosen = w.GetText();
    value->assign(chosen.data != nullptr ? chosen.data : "", chosen.length);
    return true;
}

bool KXAnswer::RunPrinter(KXWorkValue &w, std::string *value)
{
    KXServicesResultClear();
    // Permission is checked before either route, so it covers the system's dialogs and the stacks
    // alike.
    if (!KXSecurityCanPrint()) {
        KXExecutionErrorAdd(KXerrorsecurityprinting, line, column);
        return false;
    }
    bool printer = kind == KXdialogprinter;
    if (KXPrinterHasSystemDialogs() && KXprinter != nullptr) {
        // The system's dialog changes the printer itself; "it" is left
        // empty and the result tells how the dialog ended.
        const char *outcome = printer ? KXprinter->ChoosePrinter(sheet) : KXprinter->ChoosePaper(sheet);
        if (outcome != nullptr)
            KXServicesResultSet(outcome);
        value->clear();
        return true;
    }
    return RunDialogStack(w, printer ? "Print Dialog" : "Page Setup Dialog", "answer",
                          printer ? "printer" : "pagesetup", {}, true, value);
}

// The callback turns the outcome into one of three codes: no such stack, request failed, or shown.
// Exec's value is never passed in, so "it" ends up empty.
bool KXAnswer::RunRecord(KXWorkValue &w)
{
    KXServicesResultClear();
    // The settings dialog is a dialog stack; "it" is left empty.
    return KXQuickTimeRecordDialog([&](const std::vector<std::string> &request, std::string *answer) {
        if (KXSubwindowFindStack(w, "Record Dialog") == nullptr)
            return int(KXrecorddialogmissing);
        if (!RunDialogStack(w, "Record Dialog", "answer", "record", request, false, answer))
            return int(KXrecorddialogfailed);
        return int(KXrecorddialogshown);
    });
}

// The title is evaluated before the route is chosen, even for kinds that don't use it. Each route
// returns false only when the command must stop, and "it" then keeps its old content.
int KXAnswer::Exec(KXWorkValue &w)
{
    std::string titleText;
    if (!EvalTitle(w, &titleText))
        return KXstatuserror;
    std::string value;
    bool done;
    switch (kind) {
    case KXdialogcolor:
        done = RunColor(w, titleText, &value);
        break;
    case KXdialogfile:
    case KXdialogfiles:
        // The kind's name is spelled out here because the name table has none for "files".
        done = RunFileDialog(w, "answer", kind == KXdialogfile ? "file" : "files", titleText, &value);
        break;
    case KXdialogfolder:
        done = RunFileDialog(w, "answer", "folder", titleText, &value);
        break;
    case KXdialogprinter:
    case KXdialogpagesetup:
        done = RunPrinter(w, &value);
        break;
    case KXdialogeffect:
        done = RunEffect(w, titleText, &value);
        break;
    case KXdialogrecord:
        done = RunRecord(w);
        break;
    default:
        done = RunMessage(w, titleText, &value);
        break;
    }
    return done ? PutIntoIt(w, value) : KXstatuserror;
}

// ---- ask --------------------------------------------------------------------------------------

int KXAsk::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (GetItVariable(t, &it) != 1)
        return 0;
    uint16_t code;
    int r = KXCommandWordRead(t, KXrowdialog, &code);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        switch (code) {
        case KXdialogpassword:
            kind = code;
            // "password clear" is stored as a kind of its own, which gives the dialog stack a
            // different request from "password".
            r = KXCommandTextSkip(t, "clear");
            if (r == KXwordfailed)
                return 0;
            if (r == KXwordfound)
                kind = KXdialogclear;
            break;
        case KXdialogfile:
        case KXdialogplain:
        case KXdialogerror:
        case KXdialoginformation:
        case KXdialogquestion:
        case KXdialogwarning:
            kind = code;
            break;
        default:
            // Any other kind word is the start of the question.
            kind = code < kKXDialogKindNamed ? code : uint16_t(KXdialogplain);
            // The word is put back so that ParseQuestion reads it as part of the question. Codes
            // past the name table become plain, because Exec uses the kind as an index into that
            // table.
            t.Backup();
            break;
        }
    }
    // Unlike `answer file`, this form doesn't accept "of type", hence the false argument.
    if (kind == KXdialogfile) {
        if (!ParseOperand(t, false, KXerroraskquestion, &message) || !ParseFileClauses(t, false, KXerroraskanswer))
            return 0;
    } else if (ParseQuestion(t) != 1) {
        return 0;
    }
    return ParseTail(t) ? 1 : 0;
}

// The question and ["with" ["hint"] default-answer].
int KXAsk::ParseQuestion(KXTokenizer &t)
{
    if (!ParseOperand(t, false, KXerroraskquestion, &message))
        return 0;
    int r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound)
        return 1;
    r = KXCommandTextSkip(t, "hint");
    if (r == KXwordfailed)
        return 0;
    // "hint" only sets a flag. The expression after it is still required and is stored where a
    // default answer would be.
    hint = r == KXwordfound;
    return ParseOperand(t, false, KXerroraskanswer, &initial) ? 1 : 0;
}

int KXAsk::Exec(KXWorkValue &w)
{
    // Cleared before any operand is evaluated, so expressions in an `ask` statement see an empty
    // result.
    KXServicesResultClear();
    std::string titleText;
    if (!EvalTitle(w, &titleText))
        return KXstatuserror;
    std::string value;
    if (kind == KXdialogfile) {
        if (!RunFileDialog(w, "ask", "file", titleText, &value))
            return KXstatuserror;
        return PutIntoIt(w, value);
    }
    std::string question, answer;
    if (!EvalOperand(message, w, KXerroraskoperand, &question) ||
        !EvalOperand(initial, w, KXerroraskoperand, &answer))
        return KXstatuserror;
    // An empty reply is a valid answer to a question, so it must not count as cancelling; false is
    // passed for that.
    if (!RunDialogStack(w, "Ask Dialog", "ask", kKXDialogKindNames[kind], {titleText, question, answer}, false,
                        &value))
        return KXstatuserror;
    // A single NUL byte is how the dialog says it was cancelled.
    if (value.size() == 1 && value[0] == '\0') {
        // The marker is removed so that "it" becomes empty and only the result shows the
        // cancelling.
        value.clear();
        KXServicesResultSet(kKXDialogCancelled);
    }
    return PutIntoIt(w, value);
}

// ---- the family's factory ------------------------------------------------------------------

KXStatement *KXDialogCommandCreate(int16_t code)
{
    // Null stands both for a code outside this family and for failed allocation, so a caller can't
    // tell the two apart from the return value.
    switch (code) {
    case KXstatementanswer:
        return new (std::nothrow) KXAnswer;
    case KXstatementask:
        return new (std::nothrow) KXAsk;
    default:
        return nullptr;
    }
}

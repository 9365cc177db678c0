// The answer and ask commands. "answer" shows a message with a choice of
// buttons, or one of the standard dialogs (colour, file, folder, printer,
// page setup, effect, recording settings), and puts the user's choice into
// "it"; "ask" asks for a line of text, a password or a file name to save
// to. Each dialog is a dialog stack of the project, found by name and
// opened modally (or as a sheet): the engine hands it the request through
// the dialogData, and the stack leaves the answer there before it closes.
// The print dialogs of the system are used instead when they exist and the
// systemPrintSelector allows them.
#ifndef KX_COMMANDS_ANSWER_H
#define KX_COMMANDS_ANSWER_H

#include "script/scr_node.h"

#include <cstdint>
#include <string>
#include <vector>

class KXVariableRef;

// Statement codes.
const int16_t KXstatementanswer = 3;
const int16_t KXstatementask = 4;

// Errors.
enum : uint16_t {
    // parsing
    KXerrordialogpage = 11,      // "page" without "setup"
    KXerrordialogclause = 12,    // a missing or bad part of answer, or of "as sheet"
    KXerrordialogtitled = 13,    // "titled" without a title
    KXerroraskquestion = 19,     // ask without its question or prompt
    KXerroraskanswer = 20,       // ask's default answer or file clauses
    // execution
    KXerrordialogpath = 1,       // an initial path that cannot be made absolute
    KXerrordialogstore = 1,      // the request or the answer cannot be stored
    KXerrordialogprompt = 20,    // the prompt (or initial colour) does not evaluate
    KXerrordialogoperand = 21,   // the message, a button, a path, the filter or a type
    KXerrordialogtitle = 22,     // the title does not evaluate
    KXerroraskoperand = 29,      // ask's question or default answer
};

// Dialog kinds: the codes of the dialog-kind words.
enum : uint16_t {
    KXdialogplain = 0,
    KXdialogclear = 1,
    KXdialogcolor = 2,
    KXdialogeffect = 3,
    KXdialogerror = 4,
    KXdialogfile = 5,
    KXdialogfolder = 6,
    KXdialoginformation = 7,
    KXdialogpassword = 8,
    KXdialogprinter = 9,
    KXdialogprogram = 10,
    KXdialogquestion = 11,
    KXdialogrecord = 12,
    KXdialogtitled = 13,
    KXdialogwarning = 14,
    KXdialogsheet = 15,
    KXdialogfiles = 16,
    KXdialogtypes = 17,
    KXdialogpage = 19,
    KXdialogsetup = 20,
    KXdialogpagesetup = 21,
    KXdialoghint = 22,
};

// The systemFileSelector and systemColorSelector settings: whether answer
// and ask use the desktop's file, folder and colour dialogs where the
// engine runs on a display that has them; otherwise (and without a
// display) the dialogs are the project's dialog stacks.
extern uint8_t KXsystemfileselector;
extern uint8_t KXsystemcolorselector;

// What answer and ask share: the kind, "it", the title, the sheet flag and
// the operands, the file clauses and the dialog stacks.
class KXDialogCommand : public KXStatement {
public:
    ~KXDialogCommand() override;

    uint16_t kind = KXdialogplain;
    KXVariableRef *it = nullptr;
    KXExpression *title = nullptr;
    bool sheet = false;
    KXExpression *message = nullptr;   // the message, question or prompt
    KXExpression *initial = nullptr;   // default answer, initial colour, path, file name or folder
    KXExpression *filter = nullptr;
    std::vector<KXExpression *> choices;  // the buttons, or the file types
    bool hint = false;                 // "with hint": parsed, not used

protected:
    // Reads an expression into *out; code is added when there is none.
    bool ParseOperand(KXTokenizer &t, bool singleFactor, uint16_t code, KXExpression **out);
    // ["with" initial] then the filter or the types: "of" "type" filter
    // (when ofType), "with" "filter" filter, or "with" "type" factor
    // followed by any number of "or" ("type" | "types") factor. Every
    // failure adds code.
    bool ParseFileClauses(KXTokenizer &t, bool ofType, uint16_t code);
    // ["titled" title] ["as" "sheet"].
    bool ParseTail(KXTokenizer &t);

    // Evaluates the title into *text (error 22); true without one.
    bool EvalTitle(KXWorkValue &w, std::string *text);
    // The operand's text into *text, or error code; true without one.
    bool EvalOperand(KXExpression *operand, KXWorkValue &w, uint16_t code, std::string *text);
    // The file and folder dialogs of both commands: the request word
    // ("answer" or "ask") and the kind's name. False after an error.
    bool RunFileDialog(KXWorkValue &w, const char *verb, const char *kindName, const std::string &titleText,
                       std::string *value);
    // The desktop's file, folder or save dialog for the kind and the
    // request word; an empty answer sets the result "Cancel" (a file
    // dialog with types leaves the result to the dialog).
    void RunSystemFileDialog(const char *verb, const std::string &titleText, const std::string &prompt,
                             const std::string &filterText, const std::string &path,
                             const std::vector<std::string> &types, std::string *value);
    // Opens the dialog stack of that name with the request built from the
    // request word, the kind name and the fields, and takes its answer (the
    // request itself when there is no such stack); an empty answer sets the
    // result "Cancel" when emptyIsCancel. False after an error.
    bool RunDialogStack(KXWorkValue &w, const char *stackName, const char *verb, const char *kindName,
                        const std::vector<std::string> &fields, bool emptyIsCancel, std::string *value);
    // Puts the value into "it".
    int PutIntoIt(KXWorkValue &w, const std::string &value);
};

class KXAnswer : public KXDialogCommand {
public:
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    int ParseOperands(KXTokenizer &t);
    bool RunMessage(KXWorkValue &w, const std::string &titleText, std::string *value);
    bool RunColor(KXWorkValue &w, const std::string &titleText, std::string *value);
    bool RunEffect(KXWorkValue &w, const std::string &titleText, std::string *value);
    bool RunPrinter(KXWorkValue &w, std::string *value);
    bool RunRecord(KXWorkValue &w);
};

class KXAsk : public KXDialogCommand {
public:
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    int ParseQuestion(KXTokenizer &t);
};

#endif

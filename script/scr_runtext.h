// Script text held in a value, treated as script at run time in the
// handler context the value carries: compiled and run as statements (the
// engine of "do" and of the external interface's execute callback),
// evaluated as one expression (KXWorkValue::EvalText, defined here), and a
// variable found by name (KXWorkValue::FindVariable, defined here).
#ifndef KX_SCRIPT_RUNTEXT_H
#define KX_SCRIPT_RUNTEXT_H

#include <cstdint>

class KXWorkValue;

// Errors of running text. Every one carries the calling statement's line
// and column; 161, 162 and 165 carry the whole text, 166 and 167 the
// offending token.
enum : uint16_t {
    KXerrorruntextaborted = 160,     // the user interrupted the text (execution)
    KXerrorruntextstatement = 161,   // a statement of the text did not parse
    KXerrorruntextfailed = 162,      // a statement of the text failed (execution)
    KXerrorruntextnotword = 166,     // a statement does not start with a word
    KXerrorruntextnotcommand = 167,  // a structure word where a command is due
};

// Compiles the value's text as statements and runs them with a working
// value derived from it (same context and settings), at the calling
// statement's line and column. True on success, also when a statement left
// early (exit, next, return, pass: the status goes no further); false
// after a parse or execution error. The parse errors of a text that does
// not compile are added to the execution errors, as the failure's cause.
bool KXScriptExecuteText(KXWorkValue &value, uint16_t line, uint16_t column);

#endif

// Small parsing and evaluation helpers that the command families share:
// reading a word of a keyword row or a word by its text, evaluating an
// operand to text or to a name, and the engine's wait step of blocking
// commands.
#ifndef KX_COMMANDS_COMMON_H
#define KX_COMMANDS_COMMON_H

#include "foundation/fnd_names.h"

#include <cstdint>
#include <string>

class KXTokenizer;
class KXExpression;
class KXWorkValue;
class KXChunk;
class KXObject;

// Answers of the word readers.
enum : int {
    KXwordfailed = 0,   // the tokenizer failed (its error was added)
    KXwordfound = 1,    // the word was read and consumed
    KXwordnone = 2,     // the line or the script ended: nothing consumed
    KXwordother = 4,    // another token: backed up
};

// Reads the next token; when it is a word of the row (any type) it is
// consumed and its code stored.
int KXCommandWordRead(KXTokenizer &t, uint16_t row, uint16_t *code);
// KXCommandWordRead where the word must be there: 1 found, 0 failed with
// nothing added for no token on the line and other for another token.
int KXCommandWordRequire(KXTokenizer &t, uint16_t row, uint16_t *code, uint16_t nothing, uint16_t other);
// The same for the answer r of any word reader (KXCommandWordRead,
// KXCommandTextSkipAny): 1 for a word found, else 0 with the errors
// KXCommandWordRequire adds.
int KXCommandWordExpect(KXTokenizer &t, int r, uint16_t nothing, uint16_t other);
// Consumes the next token when it is a word equal to text (lower case).
int KXCommandTextSkip(KXTokenizer &t, const char *text);
// Consumes the next token when it is a word equal to one of the texts (a
// null-terminated list); *which is its index.
int KXCommandTextSkipAny(KXTokenizer &t, const char *const *texts, uint16_t *which);
// Whether a token follows on the line (nothing consumed); false after a
// tokenizer error too, which *failed then reports.
bool KXCommandTokenFollows(KXTokenizer &t, bool *failed);

// The operand's value as text into out; false when it does not evaluate.
bool KXCommandEvalText(KXExpression *expression, KXWorkValue &w, std::string *out);
// The operand's value as a retained name; false when it does not evaluate
// or memory runs out.
bool KXCommandEvalName(KXExpression *expression, KXWorkValue &w, KXName **out);

// Gives the value its number (text is parsed; empty is 0); false for text
// that is no number and for arrays.
bool KXCommandToNumber(KXWorkValue &w);

// The pointer commands' opening clause, ["with"] ["button" expression]:
// true, or false after the tokenizer's error or the expression's (code).
bool KXCommandButtonClauseParse(KXTokenizer &t, KXExpression **button, uint16_t code);
// Parses a required word and the expression after it ("at" and a point):
// error wordCode when the word is missing, expressionCode when no
// expression follows. False after an error.
bool KXCommandWordExpressionParse(KXTokenizer &t, const char *word, uint16_t wordCode, uint16_t expressionCode,
                                  KXExpression **expression);
// Parses an expression that must come next: 1, or 0 with code added at
// the token.
int KXCommandExpressionParse(KXTokenizer &t, KXExpression **expression, uint16_t code);
// The button the clause's expression gives, rounded (the default without
// one); false when it gives no number.
bool KXCommandButtonEval(KXExpression *expression, KXWorkValue &w, uint16_t *button);
// Adds the execution error (with the text unless it is empty) and answers 0.
int KXCommandFail(uint16_t code, uint16_t line, uint16_t column, const std::string &text);

// Whether the text is the end-of-file mark: it begins with byte 4, or it
// is "eof" in any case.
bool KXCommandIsEofText(const std::string &text);

// Parses an object reference; 1, or 0 with code added at the token.
int KXCommandObjectParse(KXTokenizer &t, KXChunk **out, uint16_t code);
// The object a reference names, or null (no error added).
KXObject *KXCommandObjectResolve(KXChunk *reference, KXWorkValue &w);

// One step of a blocking command's wait: handles events and messages for
// up to the given seconds; false when the wait was interrupted (the engine
// is quitting).
bool KXCommandWaitStep(double seconds);

#endif

// The cursor over script text that every parser of the engine reads from.
//
// It splits the text into tokens by a 256-entry character-class table,
// passes blanks, comments ("--", "#", "//", "/* */") and line continuations,
// counts lines and columns for error positions, recognises the opening and
// closing tags of server-script pages, and looks the current word up in the
// keyword rows and the constants. It holds no tree: the expression parser
// builds nodes from the tokens it reads here.
#ifndef KX_SCRIPT_TOKENIZER_H
#define KX_SCRIPT_TOKENIZER_H

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "script/scr_keywords.h"

#include <cstddef>
#include <cstdint>

class KXObject;
class KXHandlerList;
class KXHandler;
class KXWorkValue;
class KXExpression;
class KXVariableRef;

// Character classes; the kind of a token is the class of its first byte.
enum KXCharClass : uint8_t {
    KXclassend = 1,           // NUL: end of script
    KXclasslinebreak = 2,     // LF, CR
    KXclassblank = 3,         // tab, space, 160
    KXclasscomment = 4,       // "#"
    KXclassoperator = 5,      // operator characters, and 173, 178, 179
    KXclassminus = 6,         // "-"
    KXclassnumber = 7,        // "." and the digits
    KXclassopenparen = 8,     // "("
    KXclasscloseparen = 9,    // ")"
    KXclassopenbracket = 10,  // "[" "{"
    KXclassclosebracket = 11, // "]" "}"
    KXclasscomma = 12,        // ","
    KXclasssemicolon = 13,    // ";" acts as an end of line
    KXclassword = 14,         // letters and every other byte
    KXclasscontinuation = 15, // "\" and 172, 194
    KXclassquote = 16,        // the double quote
    KXclassliteral = 17,      // no byte: literal text of a server page
    KXclassquestion = 18,     // "?"
};

extern const uint8_t KXcharclass[256];

// Results of the reading operations.
enum : int {
    KXtokenerror = 0,      // a parse error was added
    KXtokenread = 1,       // a token was read
    KXtokenendofline = 2,  // a line break or ";" is next; nothing consumed
    KXtokenendofscript = 3 // NUL
};

// Results of the lookups.
enum : int {
    KXlookupfound = 1,
    KXlookupnotfound = 4,
};

// Parse errors raised while reading tokens.
enum : uint16_t {
    KXerrorunterminatedcomment = 267,
    KXerrorunterminatedstring = 268,
};

class KXTokenizer {
public:
    // Over an object's script, read in place: line 1, column 1.
    KXTokenizer(KXObject *object, KXHandlerList *handlerList, const char *text);
    // A second cursor over the same text (no text copy, token buffer or
    // token name of its own); carries the flags over.
    KXTokenizer(const KXTokenizer &other);
    // Over a copy of the value's text (a number-only value is formatted
    // first), in the value's script context: line 0, column 0.
    explicit KXTokenizer(KXWorkValue &value);
    // Over a copy of the bytes, with no script context: line 0, column 0.
    explicit KXTokenizer(const KXStringRef &text);
    ~KXTokenizer();
    KXTokenizer &operator=(const KXTokenizer &) = delete;

    // ---- reading (results KXtokenerror .. KXtokenendofscript)
    int Next(uint8_t *kind);
    // Next, passing any number of line ends.
    int NextSkippingLines(uint8_t *kind);
    // Passes blanks, comments and continuations: 0 (unterminated block
    // comment), 1 (a token starts here), 2 (end of line), 3 (end of script).
    int SkipSpace();
    // Moves to the start of the next line or after the next ";" outside
    // quotes: 1, or 3 at the end of the script.
    int SkipLine();
    // Moves back so that the current token is read again; answers 1.
    int Backup();
    // Restores a position saved in a copy (text, buffer, name and flags are
    // not copied).
    void CopyPosition(const KXTokenizer &other);
    // The interned name of the token text, made on first use and kept by
    // the tokenizer; null when memory runs out.
    KXName *GetTokenName();
    void ClearTokenName();

    // ---- the current token
    // The token's bytes (for a quoted string, the bytes between the quotes).
    const KXStringRef &GetTokenText() const { return tokenText; }
    // The lower-cased word, operator run or single character, NUL-terminated
    // ("" before the first such token).
    const char *GetTokenBuffer() const { return tokenBuffer != nullptr ? tokenBuffer : ""; }

    // ---- keywords and constants (results KXlookupfound/KXlookupnotfound)
    // The token buffer in one row; an empty token is never found.
    int LookupKeyword(uint16_t row, const KXKeywordEntry **entry) const;
    // Reads the next token and consumes it when it is an operator, minus,
    // parenthesis or word found in the row with that type (and that code
    // unless code is 0); otherwise backs up and answers 4. Other reading
    // results pass through unchanged.
    int SkipKeyword(uint16_t row, uint32_t type, uint16_t code);
    // The token buffer among the built-in constants only.
    int LookupBuiltinConstant(const KXConstantEntry **entry) const;
    // The constants of the handler being compiled and its handler list,
    // then the built-in ones; a hit makes a constant node.
    int LookupConstant(KXExpression **out);
    // Name lists, one per line, appended to the value: the command words,
    // the factor words of one type (15 functions, 22 properties), and the
    // built-in constants. False when memory runs out.
    static bool ListCommands(KXWorkValue &w);
    static bool ListKeywords(KXWorkValue &w, uint32_t type);
    static bool ListConstants(KXWorkValue &w);

    // ---- variables: each makes a variable-reference node
    // In the handler, else in the handler list (initialised ones); 1 or 0.
    int FindVariable(KXName *name, KXVariableRef **out);
    // FindVariable, else declares a local of the handler, or a script local
    // of the handler list (initial value null for none); 1 or 0.
    int FindOrCreateVariable(KXName *name, KXName *initialValue, KXVariableRef **out);
    int EnsureVariable(KXName *name, KXVariableRef **out);

    // ---- expressions: defined with the expression parser
    // One expression into a tree; 1, or 0 after a parse error (the part
    // built is in *root and the caller deletes it).
    int ParseExpression(bool singleFactor, bool allowComma, KXExpression **root);
    void AttachOperand(KXExpression *node, KXExpression **current, KXExpression **root);
    KXExpression *InsertOperator(KXExpression *node, KXExpression **current, KXExpression **root);

    // ---- context and position
    KXObject *GetObject() const { return object; }
    KXHandlerList *GetHandlerList() const { return handlerList; }
    KXHandler *GetHandler() const { return handler; }
    void SetHandler(KXHandler *h) { handler = h; }
    uint16_t GetLine() const { return line; }
    // Restarts the line count (text run for a statement counts from its line).
    void SetLine(uint16_t l) { line = l; }
    uint16_t GetColumn() const { return column; }
    const char *GetPosition() const { return position; }
    const char *GetTokenStart() const { return tokenStart; }
    const char *GetPreviousTokenStart() const { return previousTokenStart; }
    // The column of a node made at this point: the column less the distance
    // from the previous token start to the position, or 1.
    uint16_t GetNodeColumn() const;

    void SetEscapes(bool on) { escapes = on ? 1 : 0; }
    bool GetEscapes() const { return escapes != 0; }
    void SetServerScript(bool on) { serverScript = on ? 1 : 0; }
    bool GetServerScript() const { return serverScript != 0; }
    bool IsInBlock() const { return inBlock != 0; }

private:
    void Initialize(const char *text, uint16_t firstLine);
    // Copies n bytes from the position, lower-cased when asked, into the
    // token buffer; false when memory runs out.
    bool FillTokenBuffer(const char *from, size_t n, bool lower);
    // Passes a line break at the position (CR LF counts once) and starts a
    // new line.
    void PassLineBreak();
    // The literal text of a server page up to the next opening tag.
    int ReadLiteralText(uint8_t *kind);
    // Adds a parse error at the tokenizer's position with the token text.
    void AddParseError(uint16_t code);

    char *ownedText;
    KXObject *object;
    KXHandlerList *handlerList;
    KXHandler *handler;
    const char *position;
    const char *tokenStart;
    const char *previousTokenStart;
    char *tokenBuffer;
    KXStringRef tokenText;
    KXName *tokenName;
    size_t tokenBufferSize;
    uint16_t line;
    uint16_t column;
    uint8_t escapes;
    uint8_t serverScript;
    uint8_t inBlock;
    uint8_t savedInBlock;
};

#endif

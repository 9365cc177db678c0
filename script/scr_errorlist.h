// Lists of numbered script errors. Errors are not exceptions: the code that
// finds one adds a record here and answers failure, and whoever handles the
// failure reads the list as text, one line per record, innermost first.
#ifndef KX_SCRIPT_ERRORLIST_H
#define KX_SCRIPT_ERRORLIST_H

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"

#include <cstdint>

class KXTokenizer;

class KXErrorList {
public:
    // A list holds at most this many records; later ones are dropped.
    static const uint16_t kMaximumRecords = 1025;

    KXErrorList();
    ~KXErrorList();

    // Adds a record "code,line,column" or, with a non-empty text,
    // "code,line,column,text" with the text cut at its first line feed.
    // Nothing is added while errors are suppressed or the list is frozen.
    void AddText(uint16_t code, uint16_t line, uint16_t column, const KXStringRef &text);
    // A record at the tokenizer's current token, with the token's text: how
    // parse errors are reported. The column is that of the token's start.
    void AddAtToken(uint16_t code, const KXTokenizer &t);
    // A record without text; how execution errors are reported.
    void Add(uint16_t code, uint16_t line, uint16_t column);
    // A record whose text is the number in decimal.
    void AddNumber(uint16_t code, uint16_t line, uint16_t column, uint32_t number);
    void AddName(uint16_t code, uint16_t line, uint16_t column, const KXName *name);
    // Appends the other list's whole text as further lines (the count and
    // the first position stay as they are).
    void AppendList(const KXErrorList &other);

    // The text of all records joined by line feeds (no trailing one).
    // A frozen list keeps answering the text it was frozen with.
    KXStringRef GetText();
    // Replaces the text; with freeze the list takes no records and keeps
    // this text until Clear. False when memory runs out (list unchanged).
    bool SetText(const KXStringRef &text, bool freeze);
    void Clear();
    // Line and column of the first record that had a non-zero line.
    void GetFirstPosition(uint16_t *line, uint16_t *column) const;

    uint16_t GetRecordCount() const { return recordCount; }
    bool IsEmpty() const { return textLength == 0; }
    bool IsFrozen() const { return frozen != 0; }

    KXErrorList(const KXErrorList &) = delete;
    KXErrorList &operator=(const KXErrorList &) = delete;

private:
    bool AppendLine(const char *line, uint32_t length);

    KXStringRef cachedText;
    char *text;             // NUL-terminated; never null
    uint32_t textLength;
    uint32_t textCapacity;  // bytes of the block behind text, NUL included
    uint16_t firstLine;
    uint16_t firstColumn;
    uint16_t recordCount;
    uint8_t frozen;
};

// Errors found while compiling scripts and while running them. Created at
// start-up by KXErrorListsCreate and freed by KXErrorListsDestroy.
extern KXErrorList *KXparseerrors;
extern KXErrorList *KXexecutionerrors;
// While non-zero no record is added to any list: code that tries a parse or
// an evaluation whose failure is expected raises it and lowers it after.
extern uint16_t KXerrorsuppression;

// Called when KXexecutionerrors is cleared, so that the runtime can forget
// the object whose handler raised the errors; null until installed.
extern void (*KXexecutionerrorscleared)();

// Adds a record of an execution error, where the list exists.
void KXExecutionErrorAdd(uint16_t code, uint16_t line, uint16_t column);

bool KXErrorListsCreate();
void KXErrorListsDestroy();

#endif

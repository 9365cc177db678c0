// The script tokenizer: character classes, blanks, comments, continuations,
// tokens, server-page tags, keyword and constant lookups.
#include "script/scr_tokenizer.h"

#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_handler.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <new>

// Class of every byte; see KXCharClass.
const uint8_t KXcharclass[256] = {
     1, 14, 14, 14, 14, 14, 14, 14, 14,  3,  2, 14, 14,  2, 14, 14,  // 0x00
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0x10
     3,  5, 16,  4, 14,  5,  5, 14,  8,  9,  5,  5, 12,  6,  7,  5,  // 0x20
     7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  5, 13,  5,  5,  5, 18,  // 0x30
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0x40
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 10, 15, 11,  5, 14,  // 0x50
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0x60
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 10,  5, 11,  5, 14,  // 0x70
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0x80
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0x90
     3, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15,  5, 14, 14,  // 0xA0
    14, 14,  5,  5, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0xB0
    14, 14, 15, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0xC0
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0xD0
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0xE0
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0xF0
};

namespace {

// The token buffer grows in steps of this many bytes.
const size_t kTokenBufferStep = 64;

// Empty text for tokenizers that have nothing to read.
const char kNoText[1] = {'\0'};

// The cast matters where char is signed, as bytes from 0x80 up would otherwise index before the
// table.
inline uint8_t ClassOf(const char *p)
{
    return KXcharclass[uint8_t(*p)];
}

inline bool IsLineBreak(const char *p)
{
    return ClassOf(p) == KXclasslinebreak;
}

// Opening tags of a script block in a server page, tested in this order.
const char *const kOpeningTags[] = {"<?sab", "<?qm", "<?quillmar"};

// Length of the opening tag at p, or 0.
size_t OpeningTagAt(const char *p)
{
    // strncmp stops at the terminating NUL, so a tag cut off by the end of the text is not read
    // past. The match is case-sensitive.
    for (const char *tag : kOpeningTags) {
        size_t n = std::strlen(tag);
        if (std::strncmp(p, tag, n) == 0) {
            return n;
        }
    }
    return 0;
}

} // namespace

// ---- construction ----------------------------------------------------------

void KXTokenizer::Initialize(const char *text, uint16_t firstLine)
{
    // A null text, as after a failed clone, becomes the empty string, so position can always be
    // dereferenced. The owned pointers are overwritten without being freed, which makes this fit
    // for constructors only.
    position = text != nullptr ? text : kNoText;
    tokenStart = position;
    previousTokenStart = position;
    tokenBuffer = nullptr;
    tokenText = KXStringRef(position, 0);
    tokenName = nullptr;
    tokenBufferSize = 0;
    line = firstLine;
    column = firstLine;
    escapes = 0;
    serverScript = 0;
    inBlock = 0;
    savedInBlock = 0;
}

KXTokenizer::KXTokenizer(KXObject *scriptObject, KXHandlerList *list, const char *text)
    : ownedText(nullptr), object(scriptObject), handlerList(list), handler(nullptr)
{
    Initialize(text, 1);
}

// The copy reads the same text without owning it, so it must not outlive the original's text. The
// token buffer is not copied; keyword lookups find nothing until the copy has read a token with
// Next.
KXTokenizer::KXTokenizer(const KXTokenizer &other)
    : ownedText(nullptr), object(other.object), handlerList(other.handlerList), handler(other.handler)
{
    Initialize(other.position, other.line);
    // Initialize sets the column to the line number it is given, so the real column has to be
    // restored afterwards.
    column = other.column;
    tokenStart = other.tokenStart;
    previousTokenStart = other.previousTokenStart;
    tokenText = other.tokenText;
    escapes = other.escapes;
    serverScript = other.serverScript;
    inBlock = other.inBlock;
    savedInBlock = other.savedInBlock;
}

KXTokenizer::KXTokenizer(KXWorkValue &value)
    : ownedText(nullptr), object(value.object), handlerList(value.handlerList), handler(value.handler)
{
    // A private copy lets the value change or go away while its text is being read. The destructor
    // frees it.
    ownedText = value.GetText().Clone();
    Initialize(ownedText, 0);
}

KXTokenizer::KXTokenizer(const KXStringRef &text)
    : ownedText(nullptr), object(nullptr), handlerList(nullptr), handler(nullptr)
{
    ownedText = text.Clone();
    Initialize(ownedText, 0);
}

KXTokenizer::~KXTokenizer()
{
    ClearTokenName();
    delete[] ownedText;
    delete[] tokenBuffer;
}

// ---- helpers ---------------------------------------------------------------

void KXTokenizer::PassLineBreak()
{
    // A carriage return followed by a line feed counts as one line. Callers must already stand on
    // a line break; looking one byte ahead is then within the NUL-terminated text.
    if (position[0] == '\r' && position[1] == '\n') {
        position += 2;
    } else {
        position++;
    }
    line++;
    column = 1;
}

// Copies n bytes and a NUL into the buffer, which grows but never shrinks. On false the previous
// buffer is still in place.
bool KXTokenizer::FillTokenBuffer(const char *from, size_t n, bool lower)
{
    if (n + 1 > tokenBufferSize || tokenBuffer == nullptr) {
        // Whole steps of 64 bytes, enough for the token and its NUL.
        size_t steps = n / kTokenBufferStep + 1;
        // 63 bytes need 63 / 64 + 1 = 1 step, 64 bytes with the NUL; 64 bytes need 2 steps, or
        // 128. Dividing back afterwards detects an overflowed product.
        size_t size = steps * kTokenBufferStep;
        if (size / kTokenBufferStep != steps) {
            return false;
        }
        char *block = new (std::nothrow) char[size];
        if (block == nullptr) {
            return false;
        }
        // The old contents are dropped rather than copied, as the loop below rewrites the whole
        // token.
        delete[] tokenBuffer;
        tokenBuffer = block;
        tokenBufferSize = size;
    }
    for (size_t i = 0; i < n; i++) {
        tokenBuffer[i] = lower ? KXCharToLower(from[i]) : from[i];
    }
    tokenBuffer[n] = '\0';
    return true;
}

// Reports the current position and tokenText, so callers set tokenText to what the message should
// show before calling.
void KXTokenizer::AddParseError(uint16_t code)
{
    if (KXparseerrors != nullptr) {
        KXparseerrors->AddText(code, line, column, tokenText);
    }
}

uint16_t KXTokenizer::GetNodeColumn() const
{
    // Steps back from the column to the previous token's start: column 12 with 8 bytes in between
    // gives 4. Across a line break the difference can be zero or negative, such as 3 - 8, so it is
    // computed in a signed type and then falls back to 1.
    int64_t value = int64_t(column) - int64_t(position - previousTokenStart);
    return value > 0 ? uint16_t(value) : 1;
}

// ---- blanks, comments, lines -------------------------------------------------

int KXTokenizer::SkipSpace()
{
    // On KXtokenread the position is at the first byte of a token. An end of line is reported
    // without being consumed, so that SkipLine can pass it.
    for (;;) {
        while (ClassOf(position) == KXclassblank) {
            position++;
            column++;
        }
        bool lineComment = false;
        switch (ClassOf(position)) {
        case KXclassend:
            return KXtokenendofscript;
        case KXclasslinebreak:
        case KXclasssemicolon:
            return KXtokenendofline;
        case KXclasscomment:
            lineComment = true;
            break;
        case KXclassminus:
            // A single minus is a token; only two in a row start a comment.
            if (position[1] != '-') {
                return KXtokenread;
            }
            lineComment = true;
            break;
        case KXclassoperator:
            if (position[0] == '/' && position[1] == '/') {
                lineComment = true;
                break;
            }
            if (position[0] == '/' && position[1] == '*') {
                // If the comment is never closed, the position returns to its opening, so the
                // error is reported there and not at the end of the script.
                const char *savedPosition = position;
                uint16_t savedLine = line;
                uint16_t savedColumn = column;
                position += 2;
                column = uint16_t(column + 2);
                for (;;) {
                    if (*position == '\0') {
                        position = savedPosition;
                        line = savedLine;
                        column = savedColumn;
                        return KXtokenerror;
                    }
                    if (position[0] == '*' && position[1] == '/') {
                        position += 2;
                        column = uint16_t(column + 2);
                        break;
                    }
                    if (IsLineBreak(position)) {
                        // Lines inside the comment are still counted, or later errors would point
                        // at the wrong line.
                        PassLineBreak();
                    } else {
                        position++;
                        column++;
                    }
                }
                // Skipping resumes after the comment, so a statement can run on across the line
                // breaks it contains.
                continue;
            }
            return KXtokenread;
        case KXclasscontinuation:
            // The rest of the line after the continuation byte is ignored.
            while (ClassOf(position) != KXclassend && !IsLineBreak(position)) {
                position++;
            }
            if (*position == '\0') {
                return KXtokenendofscript;
            }
            // Consuming the break here joins the next line to the current statement.
            PassLineBreak();
            continue;
        case KXclassquestion:
            // Inside a server-page block the closing tag ends the statement like a line break. It
            // is left in place for SkipLine or ReadLiteralText to pass.
            if (inBlock != 0 && position[1] == '>') {
                return KXtokenendofline;
            }
            return KXtokenread;
        default:
            return KXtokenread;
        }
        if (lineComment) {
            while (*position != '\0' && !IsLineBreak(position)) {
                position++;
                column++;
            }
            // The line break stays unread: a line comment ends the statement just as the bare
            // break would.
            return *position == '\0' ? KXtokenendofscript : KXtokenendofline;
        }
    }
}

// Moves past the rest of the statement: its line break, its semicolon or the closing tag of its
// block. Quotes protect only semicolons; a line break or a closing tag ends the line even within
// an open quote.
int KXTokenizer::SkipLine()
{
    bool quoted = false;
    for (;;) {
        char c = *position;
        if (c == '\0') {
            return KXtokenendofscript;
        }
        if (c == '"') {
            quoted = !quoted;
        }
        if (inBlock != 0 && c == '?' && position[1] == '>') {
            // Clearing this makes the next call of Next read literal page text instead of script.
            inBlock = 0;
            if (position[2] == '\n') {
                position += 3;
                if (*position == '\r') {
                    position++;
                }
                line++;
                column = 1;
            } else {
                position += 2;
                column = uint16_t(column + 2);
            }
            tokenStart = position;
            return KXtokenread;
        }
        if (IsLineBreak(position)) {
            PassLineBreak();
            tokenStart = position;
            return KXtokenread;
        }
        position++;
        if (c == ';' && !quoted) {
            return KXtokenread;
        }
    }
}

// ---- tokens ----------------------------------------------------------------

int KXTokenizer::ReadLiteralText(uint8_t *kind)
{
    if (!(line == 1 && column == 1) && position[0] == '?' && position[1] == '>') {
        position += 2;
        if (*position == '\n') {
            position++;
            if (*position == '\r') {
                position++;
            }
            line++;
            column = 1;
        } else {
            column = uint16_t(column + 2);
        }
    }
    // The block counts as entered from here on, since the opening tag is passed below. The saved
    // state says outside, so a Backup over the literal makes Next read it as text again.
    inBlock = 1;
    savedInBlock = 0;

    const char *start = position;
    bool inComment = false;
    size_t tagLength = 0;
    while (*position != '\0') {
        if (!inComment) {
            // Opening tags inside a page comment are not recognised; they stay part of the literal
            // text until the comment closes.
            if (std::strncmp(position, "<!--", 4) == 0) {
                position += 4;
                column = uint16_t(column + 4);
                inComment = true;
                continue;
            }
            tagLength = OpeningTagAt(position);
            if (tagLength != 0) {
                break;
            }
        } else if (std::strncmp(position, "-->", 3) == 0) {
            position += 3;
            column = uint16_t(column + 3);
            inComment = false;
            continue;
        }
        if (IsLineBreak(position)) {
            PassLineBreak();
        } else {
            position++;
            column++;
        }
    }

    if (position != start) {
        // The token starts after any closing tag, so that Backup returns to the text itself.
        if (start != tokenStart) {
            previousTokenStart = tokenStart;
            tokenStart = start;
        }
        tokenText = KXStringRef(start, uint32_t(position - start));
        *kind = KXclassliteral;
        // The opening tag is consumed together with the literal but is not part of tokenText.
        position += tagLength;
        column = uint16_t(column + tagLength);
        return KXtokenread;
    }
    position += tagLength;
    column = uint16_t(column + tagLength);
    // There was no text before the tag, or nothing was left. Any value other than KXtokenread
    // makes Next go on to a script token in the same call.
    return -1;
}

// Reads one token and leaves the position after it. tokenText views the source as written, without
// the quotes of a string, while the token buffer holds a terminated copy for operators, words and
// single-byte tokens. Numbers and strings do not refresh the buffer, so check the kind before
// using it.
int KXTokenizer::Next(uint8_t *kind)
{
    ClearTokenName();
    *kind = 0;

    if (serverScript != 0) {
        if (inBlock != 0) {
            // This token starts inside a block, and Backup must return to that state.
            savedInBlock = 1;
        } else if (ReadLiteralText(kind) == KXtokenread) {
            return KXtokenread;
        }
    }

    int result = SkipSpace();
    if (result != KXtokenread) {
        tokenText = KXStringRef(position, 0);
        if (result == KXtokenerror) {
            AddParseError(KXerrorunterminatedcomment);
        }
        *kind = ClassOf(position);
        return result;
    }

    uint8_t k = ClassOf(position);
    if (k == KXclasslinebreak || k == KXclasssemicolon) {
        *kind = k;
        return KXtokenendofline;
    }
    if (k == KXclassquestion) {
        if (serverScript != 0 && position[1] == '>') {
            *kind = k;
            return KXtokenendofline;
        }
        // A question mark that does not close a block begins or continues a word.
        k = KXclassword;
    }
    *kind = k;

    // Reading a token again after a Backup finds position at tokenStart; updating then would make
    // both starts equal and lose the previous token.
    if (position != tokenStart) {
        previousTokenStart = tokenStart;
        tokenStart = position;
    }
    const char *start = position;
    if (k == KXclassquote) {
        position++;
    }
    const char *textStart = position;
    tokenText = KXStringRef(textStart, 0);

    size_t textLength;
    switch (k) {
    case KXclassoperator:
        while (ClassOf(position) == KXclassoperator) {
            position++;
        }
        if (!FillTokenBuffer(textStart, size_t(position - textStart), false)) {
            return KXtokenerror;
        }
        break;
    case KXclassnumber:
        for (;;) {
            char c = KXCharToLower(*position);
            // The run takes in hexadecimal digits and exponents: "0x1F" and "1.5e-3" are single
            // tokens, whereas "1-3" stops at the minus because no "e" comes before it.
            if (ClassOf(position) != KXclassnumber && c != 'x' && !(c >= 'a' && c <= 'f')) {
                break;
            }
            if (c == 'e' && (position[1] == '+' || position[1] == '-')) {
                position += 2;
            } else {
                position++;
            }
        }
        break;
    case KXclassword:
        if (position[0] == '$' && position[1] == '#') {
            position += 2;
        } else {
            for (;;) {
                uint8_t c = ClassOf(position);
                if (c == KXclassword || c == KXclassnumber) {
                    position++;
                } else if (c == KXclassquestion && !(serverScript != 0 && position[1] == '>')) {
                    position++;
                } else {
                    break;
                }
            }
        }
        // The copy is lower-cased for the keyword and constant tables; tokenText keeps the
        // spelling of the script.
        if (!FillTokenBuffer(textStart, size_t(position - textStart), true)) {
            return KXtokenerror;
        }
        break;
    case KXclassquote:
        for (;;) {
            if (*position == '"') {
                break;
            }
            if (*position == '\0' || IsLineBreak(position)) {
                // Setting the text first lets the error show the part of the string that was read.
                tokenText = KXStringRef(textStart, uint32_t(position - textStart));
                AddParseError(KXerrorunterminatedstring);
                return KXtokenerror;
            }
            // An escape never passes the end of the text.
            if (escapes != 0 && ClassOf(position) == KXclasscontinuation && position[1] != '\0') {
                // Passing both bytes keeps an escaped quote from ending the string. The escape
                // itself stays undecoded in tokenText.
                position += 2;
            } else {
                position++;
            }
        }
        textLength = size_t(position - textStart);
        tokenText = KXStringRef(textStart, uint32_t(textLength));
        // The closing quote is passed after the length was taken, which is why strings do not use
        // the common ending below. For "abc" the text is 3 bytes long and the column advances by
        // 5.
        position++;
        column = uint16_t(column + size_t(position - start));
        return KXtokenread;
    default:
        position++;
        if (!FillTokenBuffer(textStart, 1, false)) {
            return KXtokenerror;
        }
        break;
    }

    textLength = size_t(position - textStart);
    tokenText = KXStringRef(textStart, uint32_t(textLength));
    column = uint16_t(column + size_t(position - start));
    return KXtokenread;
}

// Ends with a token, an error or the end of the script. An end of line is never returned, so this
// suits places where a statement may continue on further lines.
int KXTokenizer::NextSkippingLines(uint8_t *kind)
{
    int result;
    while ((result = Next(kind)) == KXtokenendofline) {
        SkipLine();
    }
    return result;
}

// Returns to the start of the token just read, or, when already there, to the one before it. Only
// these two starts are remembered. The token's name and text are dropped, so Next has to be called
// before either is used again.
int KXTokenizer::Backup()
{
    const char *target;
    if (position == tokenStart) {
        target = previousTokenStart;
    } else {
        target = tokenStart;
        if (serverScript != 0) {
            // Undoes a change of block state made by reading the token, so that it is read again
            // in the same mode.
            inBlock = savedInBlock;
        }
    }
    column = uint16_t(column - uint16_t(position - target));
    position = target;
    ClearTokenName();
    return KXtokenread;
}

// Moves this tokenizer to the other's place. Both must read the same text, as only pointers are
// copied. The token buffer, the escape setting and the server-page state remain this tokenizer's
// own.
void KXTokenizer::CopyPosition(const KXTokenizer &other)
{
    object = other.object;
    handlerList = other.handlerList;
    handler = other.handler;
    position = other.position;
    tokenStart = other.tokenStart;
    previousTokenStart = other.previousTokenStart;
    tokenText = other.tokenText;
    line = other.line;
    column = other.column;
}

// The name is made on first request and kept until the next token, Backup or destruction releases
// it. The tokenizer holds that reference, so it should not be relied on beyond that point. Null
// means the name could not be made.
KXName *KXTokenizer::GetTokenName()
{
    if (tokenName == nullptr) {
        if (!KXNameCreateWithStringRef(tokenText, &tokenName)) {
            tokenName = nullptr;
        }
    }
    return tokenName;
}

void KXTokenizer::ClearTokenName()
{
    if (tokenName != nullptr) {
        KXNameRelease(tokenName);
        tokenName = nullptr;
    }
    tokenText.length = 0;
}

// ---- keywords and constants ------------------------------------------------

int KXTokenizer::LookupKeyword(uint16_t row, const KXKeywordEntry **entry) const
{
    // The text length tells whether a token is current, as the buffer alone may still hold an
    // earlier one.
    if (tokenText.length == 0 || tokenBuffer == nullptr) {
        return KXlookupnotfound;
    }
    const KXKeywordEntry *found = KXKeywordFind(row, tokenBuffer);
    if (found == nullptr) {
        return KXlookupnotfound;
    }
    *entry = found;
    return KXlookupfound;
}

// Consumes the next token if it is a keyword of the row with the given type and code, where code 0
// accepts any code. KXtokenread means it was consumed; KXlookupnotfound means another token is
// there and was given back.
int KXTokenizer::SkipKeyword(uint16_t row, uint32_t type, uint16_t code)
{
    uint8_t kind;
    int result = Next(&kind);
    // No Backup here: an end or an error leaves tokenStart at the token before, so stepping back
    // would return to that one.
    if (result != KXtokenread) {
        return result;
    }
    // Other kinds, such as numbers and strings, are excluded because the buffer may then hold the
    // text of an earlier token and match by mistake.
    if (kind == KXclassoperator || kind == KXclassminus || kind == KXclassopenparen ||
        kind == KXclasscloseparen || kind == KXclassword) {
        const KXKeywordEntry *entry;
        if (LookupKeyword(row, &entry) == KXlookupfound && entry->type == type &&
            (code == 0 || uint16_t(entry->code) == code)) {
            return KXtokenread;
        }
    }
    Backup();
    return KXlookupnotfound;
}

int KXTokenizer::LookupBuiltinConstant(const KXConstantEntry **entry) const
{
    if (tokenText.length == 0 || tokenBuffer == nullptr) {
        return KXlookupnotfound;
    }
    const KXConstantEntry *found = KXConstantFind(tokenBuffer);
    if (found == nullptr) {
        return KXlookupnotfound;
    }
    *entry = found;
    return KXlookupfound;
}

// A built-in constant is handed out as a newly allocated node for the caller to own. Running out
// of memory for it is reported as not found.
int KXTokenizer::LookupConstant(KXExpression **out)
{
    if (tokenText.length == 0) {
        return KXlookupnotfound;
    }
    // Constants declared in the handler being compiled and in its script
    // come first; at script level only the built-in ones count.
    if (handler != nullptr) {
        KXName *name = GetTokenName();
        if (name != nullptr) {
            if (handler->FindConstant(name, out) == KXlookupfound) {
                return KXlookupfound;
            }
        }
    }
    const KXConstantEntry *entry;
    if (LookupBuiltinConstant(&entry) != KXlookupfound) {
        return KXlookupnotfound;
    }
    KXConstantValue *node = new (std::nothrow)
        KXConstantValue(KXStringRef(entry->text, entry->textLength), entry->number);
    if (node == nullptr) {
        return KXlookupnotfound;
    }
    *out = node;
    return KXlookupfound;
}

bool KXTokenizer::ListCommands(KXWorkValue &w)
{
    const KXKeywordEntry *row = KXkeywordrows[KXrowcommand];
    bool first = true;
    for (uint16_t i = 0; i < KXkeywordcounts[KXrowcommand]; i++) {
        // Entries of other types are skipped without clearing first, so the delimiter state
        // changes only once a name has been added.
        if (row[i].type != KXtypecommand) {
            continue;
        }
        if (!w.ConcatCString(row[i].name, KXdelimiterlinefeed, first)) {
            return false;
        }
        first = false;
    }
    return true;
}

bool KXTokenizer::ListKeywords(KXWorkValue &w, uint32_t type)
{
    const KXKeywordEntry *row = KXkeywordrows[KXrowfactor];
    bool first = true;
    for (uint16_t i = 0; i < KXkeywordcounts[KXrowfactor]; i++) {
        if (row[i].type != type) {
            continue;
        }
        if (!w.ConcatCString(row[i].name, KXdelimiterlinefeed, first)) {
            return false;
        }
        first = false;
    }
    return true;
}

bool KXTokenizer::ListConstants(KXWorkValue &w)
{
    for (uint16_t i = 0; i < KXbuiltinconstantcount; i++) {
        if (!w.ConcatCString(KXbuiltinconstants[i].name, KXdelimiterlinefeed, i == 0)) {
            return false;
        }
    }
    return true;
}

// ---- variables ---------------------------------------------------------------

int KXTokenizer::FindVariable(KXName *name, KXVariableRef **out)
{
    // Inside a handler its own lookup decides alone; the script's list is asked directly only at
    // script level. A tokenizer with neither, as when made from bare text, finds nothing.
    if (handler != nullptr) {
        return handler->FindVariable(name, out) == KXlookupfound ? 1 : 0;
    }
    if (handlerList != nullptr) {
        return handlerList->FindVariable(name, true, out) == KXlookupfound ? 1 : 0;
    }
    return 0;
}

// An existing variable is returned as it is and initialValue is ignored. A new one is created in
// the same scope that FindVariable searched: a local of the handler, or else a variable of the
// script. The result is 0 when there is no scope or creation fails.
int KXTokenizer::FindOrCreateVariable(KXName *name, KXName *initialValue, KXVariableRef **out)
{
    if (FindVariable(name, out) == 1) {
        return 1;
    }
    if (handler != nullptr) {
        return handler->AddLocal(name, initialValue, out) == 1 ? 1 : 0;
    }
    if (handlerList != nullptr) {
        return handlerList->AddVariable(name, initialValue, out, true) == 1 ? 1 : 0;
    }
    return 0;
}

int KXTokenizer::EnsureVariable(KXName *name, KXVariableRef **out)
{
    return FindOrCreateVariable(name, nullptr, out);
}

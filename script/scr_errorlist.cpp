// Error lists: records appended as text lines.
#include "script/scr_errorlist.h"

#include "script/scr_tokenizer.h"

#include <cstdio>
#include <cstring>
#include <new>

// Both lists stay null until KXErrorListsCreate runs and are null again after KXErrorListsDestroy,
// so code that may run outside that span tests the pointer first.
KXErrorList *KXparseerrors = nullptr;
KXErrorList *KXexecutionerrors = nullptr;
uint16_t KXerrorsuppression = 0;
void (*KXexecutionerrorscleared)() = nullptr;

namespace {

// Shared by every list that owns no block, which keeps text non-null without an allocation. It is
// never written or freed: textCapacity is 0 while text points here, so AppendLine allocates before
// it stores anything.
char kEmpty[1] = {0};

}  // namespace

KXErrorList::KXErrorList()
    : text(kEmpty), textLength(0), textCapacity(0), firstLine(0), firstColumn(0), recordCount(0), frozen(0)
{
    cachedText = KXStringRef(text, 0);
}

KXErrorList::~KXErrorList()
{
    if (text != kEmpty)
        delete[] text;
}

// Appends a line (preceded by a line feed unless the text is empty).
bool KXErrorList::AppendLine(const char *line, uint32_t length)
{
    // The sum is made in 64 bits so that it cannot wrap before the limit check; the final 1 is for
    // the NUL.
    uint32_t separator = textLength != 0 ? 1 : 0;
    uint64_t needed = uint64_t(textLength) + separator + length + 1;
    if (needed > UINT32_MAX)
        return false;
    if (needed > textCapacity) {
        // Capacity starts at 256 and doubles: with 256 bytes held and 600 needed it goes to 512,
        // then 1024. Where doubling would pass 32 bits, the exact size is taken instead.
        uint64_t capacity = textCapacity < 256 ? 256 : uint64_t(textCapacity) * 2;
        while (capacity < needed)
            capacity *= 2;
        if (capacity > UINT32_MAX)
            capacity = needed;
        char *block = new (std::nothrow) char[capacity];
        if (block == nullptr)
            return false;
        // The extra byte carries the NUL along, which also makes this right for the one-byte
        // kEmpty.
        memcpy(block, text, textLength + 1);
        if (text != kEmpty)
            delete[] text;
        text = block;
        textCapacity = uint32_t(capacity);
    }
    if (separator)
        text[textLength++] = '\n';
    memcpy(text + textLength, line, length);
    textLength += length;
    text[textLength] = 0;
    return true;
}

void KXErrorList::AddText(uint16_t code, uint16_t line, uint16_t column, const KXStringRef &record)
{
    if (KXerrorsuppression != 0 || frozen)
        return;
    if (line != 0 && firstLine == 0) {
        firstLine = line;
        firstColumn = column;
    }
    if (recordCount >= kMaximumRecords)
        return;
    // The text up to its first line feed.
    uint32_t length = 0;
    if (record.data != nullptr) {
        const void *feed = memchr(record.data, '\n', record.length);
        length = feed ? uint32_t(static_cast<const char *>(feed) - record.data) : record.length;
    }
    char head[24];
    // The comma depends on the uncut length: a text that begins with a line feed gives "5,2,1,"
    // with nothing after it. The longest head, three five-digit numbers and three commas, is 18
    // characters and fits.
    int n = record.length != 0
                ? snprintf(head, sizeof head, "%u,%u,%u,", unsigned(code), unsigned(line), unsigned(column))
                : snprintf(head, sizeof head, "%u,%u,%u", unsigned(code), unsigned(line), unsigned(column));
    char *formatted = new (std::nothrow) char[size_t(n) + length];
    if (formatted == nullptr)
        return;
    memcpy(formatted, head, size_t(n));
    if (length != 0)
        memcpy(formatted + n, record.data, length);
    // Only a stored record counts; when memory runs out the record is lost silently.
    if (AppendLine(formatted, uint32_t(n) + length))
        recordCount++;
    delete[] formatted;
}

void KXErrorList::Add(uint16_t code, uint16_t line, uint16_t column)
{
    AddText(code, line, column, KXStringRef());
}

void KXErrorList::AddNumber(uint16_t code, uint16_t line, uint16_t column, uint32_t number)
{
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%u", unsigned(number));
    AddText(code, line, column, KXStringRef(digits, uint32_t(n)));
}

void KXErrorList::AddName(uint16_t code, uint16_t line, uint16_t column, const KXName *name)
{
    AddText(code, line, column, name ? KXStringRef(name->text, name->length) : KXStringRef());
}

void KXErrorList::AppendList(const KXErrorList &other)
{
    if (frozen || other.textLength == 0)
        return;
    // Growing may free the very block being read, so a list appended to itself goes through a
    // copy.
    if (&other == this) {
        char *copy = KXCStringDuplicateChars(text, textLength);
        if (copy != nullptr)
            AppendLine(copy, textLength);
        delete[] copy;
        return;
    }
    AppendLine(other.text, other.textLength);
}

KXStringRef KXErrorList::GetText()
{
    if (!frozen)
        cachedText = KXStringRef(text, textLength);
    return cachedText;
}

bool KXErrorList::SetText(const KXStringRef &replacement, bool freeze)
{
    // The new block is filled before the old one is freed, so a failure leaves the list intact and
    // the replacement may point into the current text. The record count and first position are not
    // touched.
    char *block = new (std::nothrow) char[size_t(replacement.length) + 1];
    if (block == nullptr)
        return false;
    if (replacement.length != 0)
        memcpy(block, replacement.data, replacement.length);
    block[replacement.length] = 0;
    if (text != kEmpty)
        delete[] text;
    text = block;
    textLength = replacement.length;
    textCapacity = replacement.length + 1;
    frozen = freeze ? 1 : 0;
    if (freeze)
        cachedText = KXStringRef(text, textLength);
    return true;
}

void KXErrorList::Clear()
{
    if (text != kEmpty)
        delete[] text;
    text = kEmpty;
    textLength = 0;
    textCapacity = 0;
    firstLine = 0;
    firstColumn = 0;
    recordCount = 0;
    frozen = 0;
    cachedText = KXStringRef(text, 0);
    // Called last, when the list is already empty and unfrozen; clearing the parse list does not
    // call it.
    if (this == KXexecutionerrors && KXexecutionerrorscleared != nullptr)
        KXexecutionerrorscleared();
}

void KXErrorList::GetFirstPosition(uint16_t *line, uint16_t *column) const
{
    *line = firstLine;
    *column = firstColumn;
}

void KXExecutionErrorAdd(uint16_t code, uint16_t line, uint16_t column)
{
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->Add(code, line, column);
}

bool KXErrorListsCreate()
{
    // A list that already exists is kept, so calling again after a failure only makes what is
    // missing.
    if (KXparseerrors == nullptr)
        KXparseerrors = new (std::nothrow) KXErrorList();
    if (KXexecutionerrors == nullptr)
        KXexecutionerrors = new (std::nothrow) KXErrorList();
    return KXparseerrors != nullptr && KXexecutionerrors != nullptr;
}

void KXErrorListsDestroy()
{
    delete KXparseerrors;
    delete KXexecutionerrors;
    KXparseerrors = nullptr;
    KXexecutionerrors = nullptr;
}

void KXErrorList::AddAtToken(uint16_t code, const KXTokenizer &t)
{
    // Steps back from the current column by the characters read since the token began: column 12,
    // five characters on, gives 7. A result below 1 becomes 1.
    int64_t column = int64_t(t.GetColumn()) - int64_t(t.GetPosition() - t.GetTokenStart());
    AddText(code, t.GetLine(), column > 0 ? uint16_t(column) : 1, t.GetTokenText());
}

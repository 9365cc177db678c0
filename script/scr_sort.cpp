/*
 * Runs the two statements that reorder lines, items or cards and that rewrite dates. A sort
 * collects its words in free order, then at run time tries to resolve the container to an object:
 * cards go to the stack, a field's own text goes to the field, and other containers are evaluated
 * as text, sorted by KXSortText and stored back. KXSortText makes one keyed record per piece,
 * sorts the records and rebuilds the text from their indexes. A conversion reads each format
 * phrase into a pair of numeric codes, converts the evaluated value and stores it in its container
 * or the fallback variable.
 */
#include "script/scr_sort.h"

#include "commands/cmd_dates.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_number.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/obj_object.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

#include <cassert>
#include <cstring>
#include <new>

// Words of the sort row.
enum : uint32_t {
    // These codes share one switch in KXSort::Parse with the direction and kind codes, so no two
    // values may coincide.
    KXsortwordof = 1,
    KXsortwordby = 2,
    KXsortwordlines = 3,
    KXsortworditems = 4,
    KXsortwordmarked = 5,
    KXsortwordcards = 6,
};

// ---- sorting a text -----------------------------------------------------------

namespace {

// The value of keys that are no number or no date: first when ascending.
const double KXsortnokey = -1.7976931348623157e308;

// The number a numeric sort reads from a key: leading blanks passed, the
// run of digits, signs and points that follows.
double KXSortNumericKey(const KXStringRef &key, bool convertOctals)
{
    uint32_t start = 0;
    while (start < key.length && KXNativeCharIsSpace(key.data[start]))
        start++;
    uint32_t end = start;
    while (end < key.length && (KXNativeCharIsDigit(key.data[end]) || key.data[end] == '+' ||
                                key.data[end] == '-' || key.data[end] == '.'))
        end++;
    double number;
    // "  42 apples" yields the run "42" and so 42, while "abc" yields an empty run and gets
    // KXsortnokey, as does a run that does not convert.
    if (end == start || !KXTextToDouble(KXStringRef(key.data + start, end - start), convertOctals, &number))
        return KXsortnokey;
    return number;
}

}  // namespace

// Frees records whose keys were allocated one by one by KXSortKeyMake. The count is the number of
// records whose keyText has been set, which may be less than the array holds when key making
// stopped early. Records filled by KXSortPlainKeys must not come here, because their keys lie
// inside a shared block or are literals.
void KXSortKeysFree(KXSortRecord *pieces, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        delete[] pieces[i].keyText;
    delete[] pieces;
}

// Makes the key of one piece: the piece itself, or the result of the key expression with the piece
// assigned to the variable. On false, piece->keyText has not been written, so the caller must have
// set it to null beforehand.
bool KXSortKeyMake(KXWorkValue &w, const KXStringRef &text, int32_t kind, KXExpression *key, KXVariable *each,
                   KXSortRecord *piece)
{
    KXWorkValue value(w);
    value.SetStaticString(text);
    if (key != nullptr) {
        if (each != nullptr && !each->AssignText(text))
            return false;
        // A key expression that fails for one piece does not stop the sort. Its errors are kept
        // quiet and the piece sorts by an empty key.
        KXerrorsuppression++;
        int evaluated = key->Eval(value);
        KXerrorsuppression--;
        if (evaluated != 1)
            value.Clear();
    }
    KXStringRef keyText = value.GetText();
    piece->keyNumber = 0;
    if (kind == KXsortnumeric) {
        piece->keyNumber = KXSortNumericKey(keyText, w.convertOctals != 0);
    } else if (kind == KXsortdatetime) {
        double seconds;
        value.Detach();
        piece->keyNumber = KXDateToSeconds(value, &seconds) ? seconds : KXsortnokey;
    }
    // Detaching and converting may have moved or changed the text, so the earlier view is not
    // reused.
    keyText = value.GetText();
    bool needsText = kind == KXsorttext || kind == KXsortinternational;
    uint32_t length = needsText ? keyText.length : 0;
    // Numeric and date kinds get a one-byte empty string too, so every record made here has a
    // terminated keyText that KXSortKeysFree can delete.
    char *copy = new (std::nothrow) char[size_t(length) + 1];
    if (copy == nullptr)
        return false;
    if (needsText) {
        // Folding both sides to lower case here lets the later comparison ignore case without
        // knowing the setting.
        if (w.caseSensitive)
            memcpy(copy, keyText.data, length);
        else
            KXTextCopyLower(keyText, copy);
    }
    copy[length] = '\0';
    piece->keyText = copy;
    return true;
}

namespace {

// The keys of the pieces of text (starts[i] where piece i starts, piece i
// ending one byte before starts[i + 1]) when no key expression gives them:
// for the text kinds one block holding every piece's key in its place,
// lower-cased unless case-sensitive and ended by a NUL where its delimiter
// was; for numeric sorts the numbers. The block (null for numbers) is the
// keys' storage; false when memory runs out.
bool KXSortPlainKeys(KXWorkValue &w, const KXStringRef &text, const uint32_t *starts, uint32_t count, int32_t kind,
                     KXSortRecord *pieces, char **block)
{
    *block = nullptr;
    // No storage is needed for numbers: keyText points at a literal that is never deleted, and the
    // block stays null.
    if (kind == KXsortnumeric) {
        for (uint32_t i = 0; i < count; i++) {
            KXStringRef piece(text.data + starts[i], starts[i + 1] - 1 - starts[i]);
            pieces[i].item.index = i;
            pieces[i].keyText = "";
            pieces[i].keyNumber = KXSortNumericKey(piece, w.convertOctals != 0);
        }
        return true;
    }
    // The extra byte is for a text without a final delimiter, where the last key's NUL falls one
    // past the text. The lower-cased copy must keep each byte's position, since starts is applied
    // to it unchanged.
    char *keys = new (std::nothrow) char[size_t(text.length) + 1];
    if (keys == nullptr)
        return false;
    if (w.caseSensitive)
        memcpy(keys, text.data, text.length);
    else
        KXTextCopyLower(text, keys);
    for (uint32_t i = 0; i < count; i++) {
        // With "b,a" the starts are 0, 2 and 4, so NULs go to bytes 1 and 3 and the keys read "b"
        // and "a".
        keys[starts[i + 1] - 1] = '\0';
        pieces[i].item.index = i;
        pieces[i].keyText = keys + starts[i];
        pieces[i].keyNumber = 0;
    }
    *block = keys;
    return true;
}

}  // namespace

// Leaves w untouched when it returns false. When there is nothing to reorder it returns true
// without replacing the text, so the value may still borrow its text afterwards; SortContainer
// checks for that.
bool KXSortText(KXWorkValue &w, int32_t type, int32_t direction, int32_t kind, KXExpression *key)
{
    char delimiter = type == KXsortitems ? w.itemDelimiter : w.lineDelimiter;
    if (delimiter == '\0')
        return true;
    KXStringRef source = w.GetText();
    uint32_t length = source.length;
    // A final line delimiter ends the last line; a final item delimiter
    // starts an empty last item.
    bool finalDelimiter = type != KXsortitems && length > 0 && source.data[length - 1] == delimiter;
    // The final delimiter is kept out of the pieces and put back at the end. "b\na\n" has length 4
    // and body 3, giving two pieces and the result "a\nb\n"; counting it would add an empty third
    // line.
    uint32_t body = finalDelimiter ? length - 1 : length;
    // There is one piece more than there are delimiters in the body. The writing loop further down
    // must scan in the same way, as starts is sized from this count.
    uint32_t count = 1;
    for (const char *p = source.data, *end = source.data + body;
         (p = static_cast<const char *>(memchr(p, delimiter, size_t(end - p)))) != nullptr; p++)
        count++;
    if (count < 2)
        return true;
    // A key expression may change the container: the pieces are read from
    // a copy then. Without one nothing runs until the result is built.
    bool plain = key == nullptr && (kind == KXsorttext || kind == KXsortinternational || kind == KXsortnumeric);
    char *copy = plain ? nullptr : source.Clone();
    if (!plain && copy == nullptr)
        return false;
    const char *text = plain ? source.data : copy;
    uint32_t *starts = new (std::nothrow) uint32_t[size_t(count) + 1];
    KXSortRecord *pieces = new (std::nothrow) KXSortRecord[count];
    if (starts == nullptr || pieces == nullptr) {
        delete[] starts;
        delete[] pieces;
        delete[] copy;
        return false;
    }
    uint32_t n = 0;
    starts[n++] = 0;
    for (const char *p = text, *end = text + body;
         (p = static_cast<const char *>(memchr(p, delimiter, size_t(end - p)))) != nullptr; p++)
        starts[n++] = uint32_t(p - text) + 1;
    assert(n == count);
    // This sentinel acts as if a delimiter followed the last piece, so starts[i + 1] - 1 -
    // starts[i] is the length of the last piece as well.
    starts[count] = body + 1;
    bool ok = true;
    uint32_t made = 0;
    char *keys = nullptr;
    if (plain) {
        ok = KXSortPlainKeys(w, KXStringRef(text, length), starts, count, kind, pieces, &keys);
    } else {
        // The variable is looked up once for all pieces. It may be null, in which case
        // KXSortKeyMake evaluates the key without assigning the piece.
        KXVariable *each = KXVariableFindGlobalByText("each");
        for (; made < count && ok; made++) {
            KXStringRef piece(text + starts[made], starts[made + 1] - 1 - starts[made]);
            pieces[made].item.index = made;
            // The loop counts a piece even when its key fails, so KXSortKeysFree will visit this
            // record; null makes that delete harmless.
            pieces[made].keyText = nullptr;
            ok = KXSortKeyMake(w, piece, kind, key, each, &pieces[made]);
        }
    }
    // The same pieces and the same number of delimiters are written back, so the result is exactly
    // as long as the source.
    char *result = ok ? new (std::nothrow) char[length] : nullptr;
    if (result != nullptr && !KXSortRecords(pieces, count, uint16_t(direction), uint16_t(kind))) {
        delete[] result;
        result = nullptr;
    }
    if (result != nullptr) {
        uint32_t at = 0;
        for (uint32_t i = 0; i < count; i++) {
            uint32_t item = uint32_t(pieces[i].item.index);
            uint32_t size = starts[item + 1] - 1 - starts[item];
            memcpy(result + at, text + starts[item], size);
            at += size;
            // Delimiters go between pieces, and after the last one only if the source ended with
            // one: "b\na" becomes "a\nb", not "a\nb\n".
            if (i + 1 < count || finalDelimiter)
                result[at++] = delimiter;
        }
        // In the plain case text still points into w's old text, so the value may be replaced only
        // after the last piece has been copied out.
        w.AdoptBuffer(result, at);
    }
    // The two ways of making keys store them differently: one block for all pieces, or one
    // allocation per record, of which only the first made exist.
    if (plain) {
        delete[] keys;
        delete[] pieces;
    } else {
        KXSortKeysFree(pieces, made);
    }
    delete[] starts;
    delete[] copy;
    // After the buffer was handed to w, the pointer serves only to tell success from failure.
    return result != nullptr;
}

// ---- sort -----------------------------------------------------------------------

KXSort::~KXSort()
{
    delete container;
    delete key;
}

// Reads words until one does not belong to the sort row. The first such token starts the
// container; a second one is backed up over and ends the statement. Type, direction and kind keep
// the last word given, and "by" must come last because its expression closes the statement.
int KXSort::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    bool marked = false;
    for (;;) {
        uint8_t tokenKind;
        int r = t.Next(&tokenKind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread)
            break;
        const KXKeywordEntry *entry = nullptr;
        if (tokenKind == KXclassword && t.LookupKeyword(KXrowsort, &entry) == KXlookupfound) {
            switch (entry->code) {
            case KXsortwordof:
                break;
            case KXsortwordlines:
                type = KXsortlines;
                break;
            case KXsortworditems:
                type = KXsortitems;
                break;
            case KXsortwordmarked:
                marked = true;
                type = KXsortmarkedcards;
                break;
            case KXsortwordcards:
                // "marked" has already chosen its type, so the "cards" after it must not turn the
                // sort back into one of all cards.
                if (!marked)
                    type = KXsortcards;
                break;
            case KXsortascending:
            case KXsortdescending:
                direction = int32_t(entry->code);
                break;
            case KXsorttext:
            case KXsortnumeric:
            case KXsortinternational:
            case KXsortdatetime:
                kind = int32_t(entry->code);
                break;
            case KXsortwordby:
                if (t.ParseExpression(false, false, &key) != 1) {
                    KXParseErrorAdd(t, KXerrorsortkey);
                    return 0;
                }
                // A sort given only a key, with neither container nor type, means the cards.
                if (container == nullptr && type == KXsortnone)
                    type = KXsortcards;
                return 1;
            default:
                break;
            }
            continue;
        }
        // The token is given back so that the container's parser sees it from its start.
        t.Backup();
        if (container != nullptr)
            break;
        container = new (std::nothrow) KXChunk(true);
        if (container == nullptr || container->Parse(t, false) != 1) {
            KXParseErrorAdd(t, KXerrorsortcontainer);
            return 0;
        }
    }
    if (container == nullptr && type == KXsortnone) {
        KXParseErrorAdd(t, KXerrorsortnothing);
        return 0;
    }
    return 1;
}

// Chooses who sorts. Without a container the object is the default stack; with one it is whatever
// the container resolves to. Requests that neither the stack nor the field carries out end in
// KXerrorsortfailed.
int KXSort::Exec(KXWorkValue &w)
{
    if (container == nullptr && type == KXsortnone) {
        KXExecutionErrorAdd(KXerrorsortnothingtosort, line, column);
        return KXstatuserror;
    }
    int32_t sorting = type;
    KXObject *object = KXdefaultstack;
    uint32_t part = 0;
    if (container != nullptr) {
        // Failing to resolve is no error here. It means the container is plain text, such as a
        // variable, which SortContainer handles.
        KXerrorsuppression++;
        int found = container->ResolveObject(w, &object, &part, true);
        KXerrorsuppression--;
        if (found != 1)
            object = nullptr;
        if (object == nullptr || object->GetType() == KXobjecttypebutton)
            return SortContainer(w);
        // A control has no cards to order, so its lines are sorted instead.
        if (object->GetType() >= KXobjecttypecontrol && (type == KXsortcards || type == KXsortmarkedcards))
            sorting = KXsortlines;
    }
    if (object != nullptr && (sorting == KXsortcards || sorting == KXsortmarkedcards) &&
        object->GetType() == KXobjecttypestack &&
        static_cast<KXStack *>(object)->SortCards(w, direction, kind, key, sorting == KXsortmarkedcards) == 1)
        return KXstatusdone;
    // A field named without text levels sorts its own lines or items.
    if (object != nullptr && object->GetType() == KXobjecttypefield && !container->HasTextLevels() &&
        static_cast<KXField *>(object)->Sort(w, part, sorting, direction, kind, key))
        return KXstatusdone;
    KXExecutionErrorAdd(KXerrorsortfailed, line, column);
    return KXstatuserror;
}

// Evaluates, sorts and stores back. The type is passed on as parsed, and KXSortText treats
// everything but KXsortitems as lines, so a card sort of a text container also orders its lines.
int KXSort::SortContainer(KXWorkValue &w)
{
    if (container->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorsortcontainertext, line, column);
        return KXstatuserror;
    }
    // A key expression may change what the value borrows; a sorted text is
    // the value's own, and one left as it was is copied before it is
    // stored back where it lies.
    if (key != nullptr)
        w.Detach();
    bool sorted = KXSortText(w, type, direction, kind, key);
    if (sorted && !w.OwnsText())
        w.Detach();
    if (!sorted || container->Set(w, KXchunkinto) != 1) {
        KXExecutionErrorAdd(KXerrorsortfailed, line, column);
        return KXstatuserror;
    }
    return KXstatusdone;
}

// ---- convert ---------------------------------------------------------------------

KXConvert::~KXConvert()
{
    delete container;
    delete expression;
    delete it;
}

namespace {

// The date and time words of a format phrase.
enum : int32_t {
    // Times and dates are bases to which a length code from 1 to 4 is added, giving 8 to 11 for
    // times and 12 to 15 for dates. The two large values are offsets on top, so the sums do not
    // collide.
    KXformatseconds = 5,
    KXformatdateitems = 6,
    KXformattime = 7,
    KXformatdate = 11,
    KXformatenglish = 1000,
    KXformatsystem = 2000,
};

// The tokenizer lower-cases words in its token buffer, so word must be given in lower case.
bool KXTokenIsWord(KXTokenizer &t, uint8_t kind, const char *word)
{
    return kind == KXclassword && strcmp(t.GetTokenBuffer(), word) == 0;
}

}  // namespace

// Builds the codes as words arrive. A length word is parked in primary or secondary until "date"
// or "time" turns it into the final code; the parked value is recognised by being below
// KXformatseconds. Both outputs are reset first, so a missing second half stays 0.
int KXConvert::ParseFormat(KXTokenizer &t, int32_t *primary, int32_t *secondary)
{
    *primary = 0;
    *secondary = 0;
    int32_t offset = 0;
    bool dateOrTime = false;
    for (;;) {
        uint8_t kind;
        int r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        const KXKeywordEntry *entry = nullptr;
        bool found = r == KXtokenread && kind == KXclassword &&
                     t.LookupKeyword(KXrowdateformat, &entry) == KXlookupfound;
        if (!found) {
            if (dateOrTime) {
                // After "and" a phrase may simply end.
                if (r == KXtokenread)
                    t.Backup();
                return 1;
            }
            if (r != KXtokenread) {
                KXParseErrorAdd(t, KXerrorconvertnoformat);
                return 0;
            }
            KXParseErrorAdd(t, KXTokenIsWord(t, kind, "and") ? KXerrorconvertand : KXerrorconvertbadformat);
            return 0;
        }
        int32_t code = int32_t(entry->code);
        if (code == KXformatenglish || code == KXformatsystem) {
            // The offset is not reset after "and", so it carries over to the second half unless
            // another such word replaces it.
            offset = code;
        } else if (code == KXformatseconds || code == KXformatdateitems) {
            *primary = code;
            return 1;
        } else if (code == KXformatdate || code == KXformattime) {
            // Without a length word the code counts as length 1: "date" gives 11 + 0 + 1 = 12, and
            // after the offset 1000 it gives 1012. With a parked length 2 it is 11 + 2 = 13. In
            // "date and time" primary is already 12, so the time goes to secondary as 7 + 0 + 1 =
            // 8.
            if (*primary == 0)
                *primary = code + offset + 1;
            else if (*primary < KXformatseconds)
                *primary = code + *primary + offset;
            else if (*secondary != 0 && *secondary < KXformatseconds)
                *secondary = code + *secondary + offset;
            else
                *secondary = code + offset + 1;
            dateOrTime = true;
            r = t.Next(&kind);
            if (r == KXtokenerror)
                return 0;
            if (r != KXtokenread)
                return 1;
            if (!KXTokenIsWord(t, kind, "and")) {
                t.Backup();
                return 1;
            }
        } else if (*primary == 0) {
            *primary = code;
        } else {
            *secondary = code;
        }
    }
}

int KXConvert::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    // A container first; failing that, an expression whose result goes to
    // "it".
    KXTokenizer start(t);
    container = new (std::nothrow) KXChunk(true);
    // Failing to parse a container only means that an expression is tried next, so its errors must
    // not be reported.
    KXerrorsuppression++;
    int parsed = container != nullptr ? container->Parse(t, false) : 0;
    KXerrorsuppression--;
    if (parsed != 1) {
        delete container;
        container = nullptr;
        // The failed attempt may have consumed tokens, and the expression has to start from the
        // same place.
        t.CopyPosition(start);
        if (t.ParseExpression(false, false, &expression) != 1) {
            KXParseErrorAdd(t, KXerrorconvertcontainer);
            return 0;
        }
        if (GetItVariable(t, &it) != 1)
            return 0;
    }
    int r = t.SkipKeyword(KXrowfactor, KXtypefrom, 0);
    if (r == KXtokenerror)
        return 0;
    // The source format is optional; without it both from codes keep their 0.
    if (r == KXtokenread && ParseFormat(t, &fromPrimary, &fromSecondary) != 1)
        return 0;
    r = t.SkipKeyword(KXrowfactor, KXtypeto, 0);
    if (r == KXtokenerror)
        return 0;
    // SkipKeyword accepts any word of this type, so the spelling is compared to admit "to" alone.
    if (r != KXtokenread || strcmp(t.GetTokenBuffer(), "to") != 0) {
        KXParseErrorAdd(t, KXerrorconvertnoto);
        return 0;
    }
    return ParseFormat(t, &toPrimary, &toSecondary);
}

// A successful Parse leaves either a container or an expression with its variable, and both the
// source and the destination are chosen by that.
int KXConvert::Exec(KXWorkValue &w)
{
    if (KXresult != nullptr)
        KXresult->Clear();
    KXExpression *source = container != nullptr ? static_cast<KXExpression *>(container) : expression;
    if (source->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorconvertevaluate, line, column);
        return KXstatuserror;
    }
    w.Detach();
    if (!KXDateConvert(w, fromPrimary, fromSecondary, toPrimary, toSecondary)) {
        // A value that cannot be converted is not a script error: the result variable says so, the
        // destination keeps its content and the script goes on.
        static const char invalid[] = "invalid date";
        if (KXresult != nullptr)
            KXresult->SetStaticText(KXStringRef(invalid, sizeof(invalid) - 1));
        return KXstatusdone;
    }
    int stored = container != nullptr ? container->Set(w, KXchunkinto) : it->Set(w, false);
    if (stored != 1) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorconvertstore, line, column, w.GetText());
        return KXstatuserror;
    }
    return KXstatusdone;
}

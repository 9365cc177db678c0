/*
 * Parses a property reference into a node, then reads or assigns what it names. Parsing settles on
 * one shape, told apart by the fields it fills: a date-like form function, a count, a variable, a
 * custom name, or a property code with an optional key and target. Eval and Set test those fields
 * in a fixed order, so the order of their tests is part of the design. References to an object
 * share one path for both directions, which works out the final code and names, resolves the
 * target, and picks the custom, array or plain accessor.
 */
#include "commands/cmd_property.h"

#include "commands/cmd_fnscreen.h"
#include "commands/cmd_globalprops.h"
#include "commands/cmd_transferprops.h"
#include "objects/obj_chunkfield.h"
#include "objects/obj_chunkobject.h"
#include "objects/obj_object.h"
#include "objects/obj_screen.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_factory.h"
#include "script/scr_keywords.h"
#include "script/scr_node.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>

namespace {

// Codes of words met while parsing.
enum : uint32_t {
    kWordOf = 8,            // "of" among the of-words ("on" is 9)
    // Codes are unique only within one keyword type: 44 is a chunk word here and also a function
    // below. The parser therefore checks an entry's type before it compares the code.
    kChunkBackground = 44,
    kChunkCard = 45,
    kChunkMarked = 46,      // the plural word "marked"
    kChunkTextKinds = 60,   // chunk kinds from here count text
    kFunctionDate = 43,
    kFunctionDateFormat = 44,
    kFunctionFolders = 47,
    kFunctionFiles = 63,
    kFunctionMilliseconds = 121,
    kFunctionMonthNames = 123,
    kFunctionOwner = 148,
    kFunctionScreenRect = 174,
    kFunctionScreenRects = 175,
    kFunctionSeconds = 179,
    kFunctionTicks = 221,
    kFunctionTime = 222,
    kFunctionWeekdayNames = 237,
};

// Property codes that never take an object.
const uint16_t kGlobalCodes[] = {
    9,   10,  11,  12,  13,  14,  15,  17,  18,  19,  20,  21,  22,  23,  25,  27,  28,  29,  30,  31,  32,
    33,  36,  37,  38,  39,  42,  43,  44,  45,  46,  48,  49,  50,  51,  52,  53,  54,  55,  57,  58,  59,
    60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,
    81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101,
    102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 118, 119, 120, 121, 123, 124,
    125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 147,
    148, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 162, 165, 166, 167, 169, 170, 171, 176, 177, 178,
    179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199,
    200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 274, 278, 279, 281, 282, 284, 285,
    291, 292, 308, 314, 364, 581, 612, 613, 615, 616, 617, 619, 620, 621, 622, 623, 627, 632, 633, 634, 635,
    636, 637,
};

// Property codes that are global without "of" and an object's with it.
const uint16_t kGlobalOrObjectCodes[] = {
    16,  24,  26,  34,  40,  41,  56,  146, 149, 150, 161, 164, 168, 172, 173, 174, 175, 238, 275, 276, 277,
    280, 283, 286, 287, 288, 290, 293, 294, 295, 296, 297, 326, 327, 365, 467, 518, 519, 520, 526, 652,
};

// The tables passed in must stay in ascending order, since the binary search relies on it; a new
// code goes in its sorted place, not at the end.
bool KXCodeIn(const uint16_t *first, const uint16_t *last, uint32_t code)
{
    // The range test comes before the narrowing cast. Without it 65545 would be cut down to 9 and
    // match the first global code.
    return code <= 0xFFFF && std::binary_search(first, last, uint16_t(code));
}

bool KXIsAdjective(uint32_t code)
{
    // The adjectives are codes 1 to 8 except 5, "effective", which Parse takes earlier as a prefix
    // of its own.
    return code >= KXpropertyshort && code <= KXpropertyworking && code != KXpropertyeffective;
}

// Whether the token's text is in the token buffer (numbers, strings and
// literal text leave it as it was).
bool KXTokenHasBuffer(uint8_t kind)
{
    return kind != KXclassnumber && kind != KXclassquote && kind != KXclassliteral;
}

// The current token among the factor words, or null.
const KXKeywordEntry *KXFactorWord(const KXTokenizer &t, uint8_t kind)
{
    const KXKeywordEntry *entry = nullptr;
    // After a number or a string the buffer still holds an earlier word, so a lookup without the
    // first test could match a word that is not the current token.
    if (!KXTokenHasBuffer(kind) || t.LookupKeyword(KXrowfactor, &entry) != KXlookupfound)
        return nullptr;
    return entry;
}

// The function words that a date or time adjective may stand before.
bool KXIsFormFunction(uint32_t code)
{
    // ParseAdjective accepts these functions and Eval checks the same list before it calls
    // KXGlobalPropertyFormGet, so a function added here must be one that call can answer.
    switch (code) {
    case kFunctionDate:
    case kFunctionTime:
    case kFunctionDateFormat:
    case kFunctionMonthNames:
    case kFunctionWeekdayNames:
    case kFunctionSeconds:
    case kFunctionTicks:
    case kFunctionMilliseconds:
    case kFunctionFiles:
    case kFunctionFolders:
        return true;
    default:
        return false;
    }
}

// The result is 0, the failure value of the parse methods, so a caller records the error and
// leaves in one statement.
int KXFail(const KXTokenizer &t, uint16_t code)
{
    KXParseErrorAdd(t, code);
    return 0;
}

// Holds a retained name for the length of a parse.
struct KXNameHold {
    KXName *name;
    explicit KXNameHold(KXName *n) : name(n != nullptr ? KXNameRetain(n) : nullptr) {}
    ~KXNameHold()
    {
        if (name != nullptr)
            KXNameRelease(name);
    }
    // A copy would release the same retained name a second time.
    KXNameHold(const KXNameHold &) = delete;
    KXNameHold &operator=(const KXNameHold &) = delete;
};

}  // namespace

KXPropertyClass KXPropertyClassify(uint32_t code)
{
    // KXpropertytool (145) is in neither table and would come out as an object property, which is
    // why ParseByClass and IsGlobalReference test for it before they ask here.
    if (code == KXpropertydragdata || code == KXpropertyclipboarddata)
        return KXpropertyclassindexed;
    if (KXCodeIn(std::begin(kGlobalCodes), std::end(kGlobalCodes), code))
        return KXpropertyclassglobal;
    if (KXCodeIn(std::begin(kGlobalOrObjectCodes), std::end(kGlobalOrObjectCodes), code))
        return KXpropertyclassglobalorobject;
    // Whatever the tables do not list needs an object. That covers the custom codes 357 and 358
    // and the "marked" code 399, so a code left out of the tables by mistake would start to demand
    // "of".
    return KXpropertyclassobject;
}

KXProperty::KXProperty() = default;

KXProperty::~KXProperty()
{
    // This also runs after a failed parse, so at each exit the pointers must be null or belong to
    // this node alone. ParseAsVariable clears key for that reason once the variable has taken it.
    delete variable;
    delete key;
    delete target;
    if (customName != nullptr)
        KXNameRelease(customName);
}

int KXProperty::Parse(KXTokenizer &t, bool article)
{
    RecordPosition(t);
    owner = t.GetObject();
    int r = t.SkipKeyword(KXrowfactor, KXtypeproperty, KXpropertyeffective);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread)
        effective = 1;
    uint8_t kind;
    if (KXTokenRequire(t, &kind, KXerrorpropertynothing) != KXtokenread)
        return 0;
    const KXKeywordEntry *entry = KXFactorWord(t, kind);
    // A token that is no factor word, such as a name the script made up, can still be a custom
    // property.
    if (entry == nullptr)
        return ParseCustom(t, article);
    if (entry->type == KXtypeproperty)
        code = entry->code;
    else if (entry->type == KXtypeplural && entry->code == kChunkMarked)
        code = KXpropertymark;
    else
        return KXFail(t, KXerrorpropertynotproperty);
    // The name belongs to the current token, so it is held before more tokens are read;
    // ParseAsVariable may need it after a key and further words have gone by.
    KXNameHold word(t.GetTokenName());

    if (code >= KXpropertyengine && code <= KXpropertyhome) {
        // A special folder word names a folder: "the engine folder".
        if (KXTokenRequire(t, &kind, KXerrorpropertynothingafteradjective) != KXtokenread)
            return 0;
        // The word "folder" is only checked, not stored: code keeps the special word's own value,
        // 619 to 623, and these are all in the global table, so the reference ends here.
        entry = KXFactorWord(t, kind);
        if (entry == nullptr || entry->type != KXtypeproperty || entry->code != KXpropertyfolder)
            return KXFail(t, KXerrorpropertybadafteradjective);
    } else if (KXIsAdjective(code)) {
        r = ParseAdjective(t);
        // Only a failure commits. A result of 2 goes on to ParseByClass with the composed code,
        // and a failure there leaves committed false.
        committed = r == 0;
        if (r != 2)
            return r;
    }
    return ParseByClass(t, article, word.name);
}

// Date and time adjectives and the short, abbreviated and long forms of
// names, ids and owners: 1 when the reference is complete, 2 when its
// class decides what follows, 0 on failure.
int KXProperty::ParseAdjective(KXTokenizer &t)
{
    uint32_t adjective = code;
    uint32_t following = 0;
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread) {
        // A second adjective may follow the first, as in "the long system date". Any other word is
        // put back, to be read below as the function or property.
        const KXKeywordEntry *entry = KXFactorWord(t, kind);
        if (entry != nullptr && entry->type == KXtypeproperty &&
            (entry->code == KXpropertyinternet || entry->code == KXpropertyenglish ||
             entry->code == KXpropertysystem || entry->code == KXpropertyworking))
            following = entry->code;
        else
            t.Backup();
    }
    // The first adjective's code carries the length and the offset carries the style. "The long
    // system date" gives 3 + 2000 = 2003, while "the system date" alone gives 7 + 2000 = 2007.
    // "Working" shares the offset of "english", so "the working screenRect" gives 1008.
    if (adjective == KXpropertysystem || following == KXpropertysystem)
        code += KXpropertysystemoffset;
    else if (adjective == KXpropertyenglish || following == KXpropertyenglish)
        code += KXpropertyenglishoffset;
    else if (adjective == KXpropertyworking || following == KXpropertyworking)
        code += KXpropertyenglishoffset;
    else if (following == KXpropertyinternet)
        code = KXpropertyinternet;

    if (KXTokenRequire(t, &kind, KXerrorpropertynothingafteradjective) != KXtokenread)
        return 0;
    const KXKeywordEntry *entry = KXFactorWord(t, kind);
    if (entry == nullptr)
        return KXFail(t, KXerrorpropertybadafteradjective);
    // Tested after the offsets are added, so it holds only for a bare short, abbreviated or long,
    // codes 1 to 3.
    bool shortLongForm = code >= KXpropertyshort && code <= KXpropertylong;
    if (entry->type == KXtypefunction) {
        if (KXIsFormFunction(entry->code)) {
            if (code == KXpropertyinternet && entry->code != kFunctionDate)
                return KXFail(t, KXerrorpropertyinternetform);
            formFunction = entry->code;
            return 1;
        }
        if (entry->code == kFunctionScreenRect || entry->code == kFunctionScreenRects) {
            // Only the single word "working" passes, as 1008. "The long working screenRect" would
            // be 1003 and is refused with error 122.
            if (code != KXpropertyenglishoffset + KXpropertyworking)
                return KXFail(t, KXerrorpropertyinternetform);
            // Both spellings store the same form function, so the plural is kept in the code
            // instead: 1003 here against 1008 for the singular. Eval compares with 1003 to choose
            // between one screen and all of them.
            if (entry->code == kFunctionScreenRects)
                code = KXpropertyenglishoffset + KXpropertylong;
            formFunction = kFunctionScreenRect;
            return 1;
        }
        // "Owner" is a function word, but after an adjective it is read as an object's property.
        // The result 2 sends it on to find its object.
        if (entry->code == kFunctionOwner) {
            if (shortLongForm)
                code += KXpropertyowner;
            return 2;
        }
        return KXFail(t, KXerrorpropertynotfunction);
    }
    if (entry->type == KXtypeproperty) {
        if (entry->code != KXpropertyname && entry->code != KXpropertyid)
            return KXFail(t, KXerrorpropertynotnameorid);
        // The form is folded into the code by addition, so "the long name" becomes KXpropertyname
        // + 3 and the object receives one number for both form and property.
        if (shortLongForm)
            code += entry->code;
        return 2;
    }
    return KXFail(t, KXerrorpropertybadafteradjective);
}

int KXProperty::ParseByClass(KXTokenizer &t, bool article, KXName *word)
{
    KXPropertyClass propertyClass;
    if (code == KXpropertytool) {
        // "tool()" is the global; without the parentheses any object
        // after it is read and ignored.
        uint8_t kind;
        int r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r == KXtokenread && kind == KXclassopenparen)
            return KXTokenRequireClass(t, KXclasscloseparen, KXerrorpropertytoolparenthesis) == KXtokenread ? 1 : 0;
        if (r == KXtokenread)
            t.Backup();
        // Set by hand because KXPropertyClassify would call this code an object property and make
        // the object clause compulsory.
        propertyClass = KXpropertyclassglobalorobject;
    } else {
        propertyClass = KXPropertyClassify(code);
    }

    switch (propertyClass) {
    case KXpropertyclassglobal:
        return 1;
    case KXpropertyclassindexed:
        return ParseKey(t, KXerrorpropertybadindex, KXerrorpropertymissingbracket);
    case KXpropertyclassglobalorobject: {
        uint8_t kind;
        int r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread)
            return 1;
        const KXKeywordEntry *entry = KXFactorWord(t, kind);
        bool of = entry != nullptr && entry->type == KXtypeof && entry->code == kWordOf;
        // The word was only looked at. ParseObjectClause reads the "of" again itself, so it has to
        // be put back on both paths.
        t.Backup();
        // An array code goes on even without a visible "of", because a bracketed key may stand
        // between the word and its "of". Code 652 is the one in this class that reaches this.
        if (code < KXpropertyarrays && !of)
            return 1;
        return ParseObjectClause(t, article, word);
    }
    case KXpropertyclassobject:
    default:
        return ParseObjectClause(t, article, word);
    }
}

int KXProperty::ParseKey(KXTokenizer &t, uint16_t badExpression, uint16_t missingBracket)
{
    if (KXIndexExpressionParse(t, &key, badExpression) != 1)
        return 0;
    // Success with a null key means there was no index, which is allowed. Once a key has been
    // read, the closing bracket is compulsory.
    if (key == nullptr)
        return 1;
    return KXTokenRequireClass(t, KXclassclosebracket, missingBracket) == KXtokenread ? 1 : 0;
}

int KXProperty::ParseObjectClause(KXTokenizer &t, bool article, KXName *word)
{
    // Only array-valued codes, from 642 up, read a key here. A bracket after any other property
    // word is left for the variable reading below.
    if (code >= KXpropertyarrays && ParseKey(t, KXerrorpropertybadkey, KXerrorpropertybadkey) != 1)
        return 0;
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    // The object may stand in parentheses after the property word in place of "of".
    bool parenthesised = r == KXtokenread && kind == KXclassopenparen;
    if (!parenthesised) {
        const KXKeywordEntry *entry = r == KXtokenread ? KXFactorWord(t, kind) : nullptr;
        // Any word of this type will do, "on" as well as "of", while the global-or-object test in
        // ParseByClass insists on "of".
        if (entry == nullptr || entry->type != KXtypeof) {
            if (r == KXtokenread)
                t.Backup();
            if (article)
                return KXFail(t, KXerrorpropertynoobject);
            // Without "the" and without an object the word names a variable.
            return ParseAsVariable(t, word);
        }
    }
    // A look ahead only: a reference that ends after "of" gets error 294 for the missing object
    // rather than error 290 for a bad chunk.
    if (KXTokenRequire(t, &kind, KXerrorpropertynoobject) != KXtokenread)
        return 0;
    t.Backup();
    // "The number of" can begin a count or ask for an object's own number. When ParseCount finds
    // no plural word it restores the position and the same words are parsed as a target.
    if (code == KXpropertynumber && !parenthesised) {
        bool counted = false;
        if (ParseCount(t, &counted) != 1)
            return 0;
        if (counted)
            return 1;
    }
    if (ParseTarget(t, article) != 1)
        return 0;
    if (parenthesised) {
        // A closing parenthesis after the object is taken when present.
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r == KXtokenread && kind != KXclasscloseparen)
            t.Backup();
    }
    return 1;
}

int KXProperty::ParseTarget(KXTokenizer &t, bool article)
{
    // Stored in the member before it is parsed, so the destructor frees the chunk when the parse
    // fails.
    target = new (std::nothrow) KXChunk(false);
    if (target == nullptr || target->Parse(t, article) != 1)
        return KXFail(t, KXerrorpropertybadchunk);
    return 1;
}

int KXProperty::ParseAsVariable(KXTokenizer &t, KXName *word)
{
    if (word == nullptr)
        return KXFail(t, KXerrorpropertybadvariable);
    KXVariableRef *ref = nullptr;
    if (t.FindVariable(word, &ref) != 1) {
        ref = nullptr;
        // With explicit variables on, an unknown word is an error; otherwise the variable is
        // created on the spot.
        if (KXexplicitvars != 0 || t.EnsureVariable(word, &ref) != 1)
            return KXFail(t, KXerrorpropertybadvariable);
    }
    // The code keeps the property word's value and does not become KXpropertycustomvariable. Eval
    // and Set tell this case, a plain variable, from a custom property named by a variable through
    // that difference.
    variable = ref;
    if (ref->Parse(t, false) != 1)
        return KXFail(t, KXerrorpropertybadvariable);
    // An index read as the property's key belongs to the variable.
    if (key != nullptr) {
        if (!ref->AddIndex(key))
            return KXFail(t, KXerrorpropertybadvariable);
        // The variable owns the key from here; leaving it set would free it twice.
        key = nullptr;
    }
    return KXVariableIndexesParse(t, ref);
}

// "the number of [card|background] <plural word> [of|in <container>]":
// counted tells whether the words were a count at all.
int KXProperty::ParseCount(KXTokenizer &t, bool *counted)
{
    // A saved position, since finding out that the words are no count may take two tokens.
    KXTokenizer start(t);
    uint8_t kind;
    int r = t.Next(&kind);
    if (r != KXtokenread)
        return r == KXtokenerror ? 0 : 1;
    const KXKeywordEntry *entry = KXFactorWord(t, kind);
    uint32_t qualifier = 0;
    if (entry != nullptr && entry->type == KXtypechunk &&
        (entry->code == kChunkBackground || entry->code == kChunkCard)) {
        qualifier = entry->code;
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        entry = r == KXtokenread ? KXFactorWord(t, kind) : nullptr;
    }
    if (entry == nullptr || entry->type != KXtypeplural) {
        // For "the number of card 3" both "card" and "3" have been read when it turns out that no
        // plural follows. Going back to the start lets ParseTarget see the whole reference.
        t.CopyPosition(start);
        return 1;
    }
    *counted = true;
    countKind = entry->code;
    countQualifier = qualifier;
    // "Cards" after "marked" adds nothing to the count and may be left out.
    if (countKind == kChunkMarked && t.SkipKeyword(KXrowfactor, KXtypeplural, kChunkCard) == KXtokenerror)
        return 0;
    r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        // Text needs something to be counted in, so "the number of words" alone fails with error
        // 293, while objects can be counted without a container.
        if (countKind >= kChunkTextKinds)
            return KXFail(t, KXerrorpropertycountnocontainer);
        return 1;
    }
    entry = KXFactorWord(t, kind);
    bool container = entry != nullptr && ((entry->type == KXtypeof && entry->code == kWordOf) ||
                                          entry->type == KXtypein);
    if (!container) {
        if (countKind >= kChunkTextKinds)
            return KXFail(t, KXerrorpropertycountbadcontainer);
        // Objects of the current card or stack.
        t.Backup();
        // The word belongs to whatever surrounds the count, like the "+" in "the number of buttons
        // + 1", so it goes back and the count is complete.
        return 1;
    }
    uint8_t next;
    r = t.Next(&next);
    if (r == KXtokenerror)
        return 0;
    bool article = r == KXtokenread && KXFactorWord(t, next) != nullptr && KXFactorWord(t, next)->type == KXtypethe;
    if (r == KXtokenread && !article)
        t.Backup();
    target = new (std::nothrow) KXChunk(false);
    if (target == nullptr)
        return KXFail(t, KXerrorpropertybadchunk);
    // Text counted "of the ..." is a whole expression, article and all, as
    // in "char 1 of the version".
    int parsed = article && countKind >= kChunkTextKinds ? target->ParseTextContainer(t) : target->Parse(t, article);
    if (parsed != 1)
        return KXFail(t, KXerrorpropertybadchunk);
    return 1;
}

int KXProperty::ParseCustom(KXTokenizer &t, bool article)
{
    KXName *name = t.GetTokenName();
    if (name == nullptr || name->length == 0)
        return KXFail(t, KXerrorpropertynothing);
    KXVariableRef *ref = nullptr;
    // An existing variable wins over a literal name, and its value names the property at run time.
    // The variable is only looked up, not created, so an unknown name stays a literal one.
    if (t.FindVariable(name, &ref) == 1) {
        variable = ref;
        code = KXpropertycustomvariable;
        if (ref->Parse(t, false) != 1 || KXVariableIndexesParse(t, ref) != 1)
            return 0;
    } else {
        code = KXpropertycustom;
        customName = KXNameRetain(name);
        if (ParseKey(t, KXerrorpropertybadkey, KXerrorpropertybadkey) != 1)
            return 0;
    }
    // Only "the <name> of <object>" is a custom property; otherwise the
    // words are read another way, without an error.
    int r = t.SkipKeyword(KXrowfactor, KXtypeof, 0);
    if (r == KXtokenerror || r != KXtokenread || !article)
        return 0;
    uint8_t kind;
    if (KXTokenRequire(t, &kind, KXerrorpropertynoobject) != KXtokenread)
        return 0;
    t.Backup();
    return ParseTarget(t, article);
}

bool KXProperty::IsGlobalReference() const
{
    // Parsing may have stored an object after "tool", and it is ignored here.
    if (code == KXpropertytool)
        return true;
    KXPropertyClass propertyClass = KXPropertyClassify(code);
    if (propertyClass == KXpropertyclassobject)
        return false;
    // For the mixed class the presence of a target decides: without "of" the reference is global,
    // with it the object answers.
    return propertyClass != KXpropertyclassglobalorobject || target == nullptr;
}

// A name may already be retained when this returns 0, for instance when the key fails after the
// name was set. The caller therefore releases both names whatever the result, as AccessObject
// does.
int KXProperty::GetCustomName(KXWorkValue &w, uint32_t *finalCode, KXName **name, KXName **keyName)
{
    *finalCode = code;
    *name = nullptr;
    *keyName = nullptr;
    if (code == KXpropertycustom) {
        *name = KXNameRetain(customName);
    } else if (code == KXpropertycustomvariable) {
        // During an assignment w holds the value to be stored, so the variable is evaluated in a
        // work value of its own.
        KXWorkValue value(w);
        value.Clear();
        if (variable == nullptr || variable->Eval(value) != 1)
            return 0;
        std::string text(value.GetText().data, value.GetText().length);
        // Only the keyword lookup uses the lower-case copy; a custom name keeps the case of the
        // variable's text.
        std::string lower(text);
        for (char &c : lower)
            c = KXCharToLower(c);
        const KXKeywordEntry *entry = KXKeywordFind(KXrowfactor, lower.c_str());
        if (entry != nullptr && entry->type == KXtypeproperty) {
            // The variable names a built-in property.
            *finalCode = entry->code;
        } else {
            *finalCode = KXpropertycustom;
            // A key may be part of the text: "prefs[size]" gives the name "prefs" and, after the
            // last character is dropped from "size]", the key "size".
            size_t bracket = text.find('[');
            std::string base = text.substr(0, bracket);
            if (!KXNameCreateWithChars(base.data(), uint32_t(base.size()), name))
                return 0;
            if (bracket != std::string::npos) {
                // The key runs to the text's last character, which closes it.
                std::string inside = text.substr(bracket + 1);
                if (!inside.empty())
                    inside.pop_back();
                if (!KXNameCreateWithChars(inside.data(), uint32_t(inside.size()), keyName))
                    return 0;
            }
            return 1;
        }
    }
    if (key != nullptr) {
        KXWorkValue value(w);
        value.Clear();
        if (key->Eval(value) != 1) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->Add(KXerrorpropertykey, line, column);
            return 0;
        }
        // A key that evaluates to empty text leaves the key name null, so the reference is handled
        // as if it had no key.
        if (value.GetText().length != 0 && !KXNameCreateWithStringRef(value.GetText(), keyName))
            return 0;
    }
    return 1;
}

KXObject *KXProperty::ResolveObject(KXWorkValue &w)
{
    return KXChunkObjectFromText(w.GetText(), w);
}

// The object a reference names, or null after error 77.
KXObject *KXProperty::TargetObject(KXWorkValue &w, uint32_t *part)
{
    KXObject *object = nullptr;
    if (target == nullptr || target->ResolveObject(w, &object, part, true) != 1 || object == nullptr) {
        // The error points at the object reference when there is one, and otherwise at the
        // property itself.
        KXExecutionErrorAdd(KXerrorchunknoobject, target != nullptr ? target->line : line,
                            target != nullptr ? target->column : column);
        return nullptr;
    }
    return object;
}

int KXProperty::AccessObject(KXWorkValue &w, bool set)
{
    uint32_t finalCode;
    KXName *name, *keyName;
    int status = 0;
    if (GetCustomName(w, &finalCode, &name, &keyName) == 1) {
        uint32_t part = 0;
        // Targets with text levels are kept away from TargetObject, which would record error 77
        // for them if no object came back; they are answered in the branch below.
        KXObject *object = target != nullptr && !target->HasTextLevels() ? TargetObject(w, &part) : nullptr;
        if (object == nullptr) {
            // Text chunks answer through their field, or their button's
            // menu items.
            status = target != nullptr && target->HasTextLevels()
                         ? KXChunkTextPropertyAccess(*target, w, finalCode, keyName, effective != 0, set)
                         : 0;
        } else if (finalCode == KXpropertycustom) {
            // With a key the name is the set; without one the current set.
            const KXName *setName = keyName != nullptr ? name : object->GetCustomPropertySet();
            // "The prefs["size"] of" an object uses the set "prefs" and the property "size", while
            // "the prefs of" it looks up "prefs" in the object's current set.
            const KXName *property = keyName != nullptr ? keyName : name;
            status = set ? object->SetCustomProperty(w, setName, property)
                         : object->GetCustomProperty(w, setName, property);
            if (set && status == 1)
                object->MarkChanged(KXpropertycustom);
        } else if (keyName != nullptr || (finalCode >= KXpropertyarrays && finalCode != KXpropertytextstyle)) {
            if (set) {
                // The change object lives to the end of this block, so it spans the setter and is
                // gone before MarkChanged runs below.
                KXObjectChange change(object);
                status = object->SetArrayProp(part, finalCode, w, keyName);
            } else {
                status = object->GetArrayProp(part, finalCode, w, keyName, effective != 0);
            }
        } else if (set) {
            KXObjectChange change(object, finalCode);
            status = object->SetProp(part, finalCode, w);
        } else {
            status = object->GetProp(part, finalCode, w, effective != 0);
        }
        // Custom properties were marked in their own branch, and text chunks have no object here,
        // so neither is marked at this point.
        if (set && status == 1 && object != nullptr && finalCode != KXpropertycustom)
            object->MarkChanged(finalCode);
    }
    // Outside the test above on purpose, because a failed GetCustomName can leave a name behind.
    if (name != nullptr)
        KXNameRelease(name);
    if (keyName != nullptr)
        KXNameRelease(keyName);
    return status == 1 ? 1 : 0;
}

int KXProperty::Eval(KXWorkValue &w)
{
    // This test comes first because a property word read as a variable still carries its property
    // code and would otherwise be dispatched as that property.
    if (variable != nullptr && code != KXpropertycustomvariable)
        return variable->Eval(w);
    if (formFunction != 0) {
        if (!KXIsFormFunction(formFunction) && formFunction != kFunctionScreenRect) {
            fputs("KXProperty: ERROR bad function in eval\n", stderr);
            return 0;
        }
        // The composed code goes along as the form, so "the long system date" asks for the date
        // with 2003.
        if (formFunction != kFunctionScreenRect)
            return KXGlobalPropertyFormGet(formFunction, code, w, line, column);
        // "the working screenRect(s)": the working areas, of every screen
        // for the plural form.
        return KXScreenRectsGet(w, code == KXpropertyenglishoffset + KXpropertylong, true, effective != 0) ? 1 : 0;
    }
    if (countKind != 0) {
        // Objects of the current card or stack come with object references.
        // Without a container objects count in the default stack.
        bool counted = target != nullptr ? target->Count(countKind, w) == 1
                                         : KXObjectCountIn(KXdefaultstack, countKind, w) == 1;
        if (!counted) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->Add(KXerrorpropertycount, line, column);
            return 0;
        }
        return 1;
    }
    // IsGlobalReference is also true for these two, so they must be taken out first; the general
    // getter below is not given the key.
    if (code == KXpropertydragdata || code == KXpropertyclipboarddata)
        return KXTransferPropertyGet(code, key, w, line, column);
    if (IsGlobalReference()) {
        // Three results are possible. Done and failed end the reading, while not handled falls
        // through to error 456, since the object test below is false for a global reference.
        int status = KXGlobalPropertyGet(code, effective != 0, w, line, column);
        if (status == KXglobalpropdone)
            return 1;
        if (status == KXglobalpropfailed)
            return 0;
    }
    if (target != nullptr && !IsGlobalReference() && AccessObject(w, false) == 1)
        return 1;
    // No reading here, or the object's reading failed: the running mode
    // answers no other global property.
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->Add(KXerrorpropertyget, line, column);
    return 0;
}

int KXProperty::Set(KXWorkValue &w)
{
    if (variable != nullptr && code != KXpropertycustomvariable) {
        KXVariableRef *ref = variable->GetVariableRef();
        // A variable expression that yields no reference cannot be assigned and fails without an
        // error from here.
        return ref != nullptr && ref->Set(w, false) == 1 ? 1 : 0;
    }
    if (code == KXpropertydragdata || code == KXpropertyclipboarddata)
        return KXTransferPropertySet(code, key, w, line, column);
    // Date forms and counts are read-only, so they pass by both dispatches and end at error 448.
    if (formFunction == 0 && countKind == 0 && IsGlobalReference()) {
        int status = KXGlobalPropertySet(code, w, line, column);
        if (status == KXglobalpropdone)
            return 1;
        if (status == KXglobalpropfailed)
            return 0;
    }
    // "The number of buttons of card 1" has a target and the code of "number". Without the count
    // test an assignment would reach the number of card 1 itself.
    if (target != nullptr && countKind == 0 && !IsGlobalReference()) {
        if (AccessObject(w, true) == 1)
            return 1;
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorpropertyobjectset, line, column, w.GetText());
        return 0;
    }
    // Read-only, or no setter here and no object to ask.
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(KXerrorpropertycannotset, line, column, w.GetText());
    return 0;
}

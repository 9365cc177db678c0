/*
 * Parses, evaluates, counts, writes and deletes chunks: pieces of a text, such as a word of a
 * line, held by a variable, an expression, an object or a URL. Parse hands tokens to ParseStep,
 * which files the levels by size and then takes the container. Eval fetches the container's text
 * and lets GetRange narrow a byte range level by level. Set and Delete find their range the same
 * way, change a copy and store it back, unless SetInPlace can edit the variable itself. The
 * members cursorSource and readFloor are set just around a GetRange call and must be cleared after
 * it.
 */
#include "script/scr_chunk.h"
#include "script/scr_chunkindex.h"

#include "foundation/fnd_random.h"
#include "foundation/fnd_textcodec.h"
#include "objects/obj_object.h"
#include "objects/obj_resolve.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_urlaccess.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Hooks into the object code, null until something fills them in. A resolve hook that is set takes
// the place of the whole of ResolveObject, and without storeText a changed text is stored as the
// object's text property. The count, putUnicode and deleteObject hooks have no fallback here:
// their callers raise an error when they find null.
KXChunkObjectServices KXchunkobjectservices = {nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {

// Property codes a chunk reads and writes on objects.
const uint32_t kPropertyText = 565;
const uint32_t kPropertyUnicodeText = 566;
const uint32_t kPropertyOwner = 353;
// Function codes that set a kind.
const uint16_t kFunctionClickStack = 30;
const uint16_t kFunctionMe = 116;
const uint16_t kFunctionMenuObject = 118;
const uint16_t kFunctionMouseStack = 134;
const uint16_t kFunctionOwner = 148;
const uint16_t kFunctionSelectedObject = 187;
const uint16_t kFunctionTarget = 206;
// The template codes run without gaps, and ParseFunctionWord turns one into a kind by its distance
// from the first: 210 gives KXchunkkindtemplatebutton + 2. The kinds must therefore stay in the
// same order as these codes.
const uint16_t kFunctionTemplateFirst = 208;
const uint16_t kFunctionTemplateLast = 219;
const uint16_t kFunctionTopStack = 225;

// The chunk functions and whether each names text.
struct ChunkFunction {
    uint16_t code;
    bool text;
};
// A code found here makes ParseFunctionWord set KXchunkkindfunction. The flag matters later: with
// true, HasTextLevels treats the bare function as a chunk of text even when no line, item or word
// level was written. The codes in the two lists below have to appear here as well, or the parser
// would not give them that kind.
const ChunkFunction kChunkFunctions[] = {
    {24, true},   {25, true},  {26, false},  {28, true},  {31, true},  {50, false}, {51, false}, {65, false},
    {71, true},   {72, false}, {73, true},   {75, true},  {126, true}, {127, true}, {130, false}, {132, true},
    {135, true},  {181, true}, {182, false}, {183, false}, {184, true}, {186, true},
};
// The line functions: clickline, foundline, mouseline, selectedline.
const uint16_t kLineFunctions[] = {28, 73, 132, 184};
// The functions whose range the field finds: the found and the selected
// chunk, line and text, and the text at the click or the pointer.
const uint16_t kFieldRangeFunctions[] = {24, 25, 28, 31, 71, 73, 75, 126, 127, 132, 135, 181, 184, 186};

const ChunkFunction *FindChunkFunction(uint16_t code)
{
    for (const ChunkFunction &f : kChunkFunctions)
        if (f.code == code)
            return &f;
    return nullptr;
}

bool IsTextType(uint32_t type)
{
    // Relies on the text types being numbered together, with lines lowest and characters highest.
    // ParseLevel relies on the same order when it checks that levels grow from small to large.
    return type >= KXchunkline && type <= KXchunkcharacter;
}

bool IsControlType(uint32_t type)
{
    return type == KXchunkaudioclip || type == KXchunkvideoclip || (type >= KXchunkcontrol && type <= KXchunkfield);
}

// The largest index magnitude a chunk works with: far beyond any text, and
// small enough that sums of two never overflow 64 bits.
const double kIndexLimit = 1099511627776.0;  // 2^40

// A number rounded half away from zero after clamping to the index limit.
int64_t ClampIndex(double x)
{
    // Converting a NaN to an integer is undefined, so it becomes 0 before anything else is tried.
    // Infinities are caught by the two limit tests that follow. A fraction such as 2.5 ends as 3
    // and -2.5 as -3.
    if (std::isnan(x))
        return 0;
    if (x > kIndexLimit)
        x = kIndexLimit;
    if (x < -kIndexLimit)
        x = -kIndexLimit;
    // (A whole number, the index almost always, needs no rounding.)
    const int64_t whole = int64_t(x);
    if (double(whole) == x)
        return whole;
    return int64_t(std::round(x));
}

// Whether an index expression cannot run script: literals, constants,
// plain variables, and arithmetic and grouping of those. Only then may a
// range be found over text a variable still holds.
bool IsInert(const KXExpression *e)
{
    // A missing operand counts as inert, which lets one-sided nodes pass and lets LevelIsInert
    // hand over the second expression of a level that has no range.
    if (e == nullptr)
        return true;
    KXExpression::NodeKind kind = e->GetNodeKind();
    if (kind == KXExpression::kNodeArithmetic || kind == KXExpression::kNodeGrouping)
        return IsInert(e->left) && IsInert(e->right);
    if (dynamic_cast<const KXNumberLiteral *>(e) != nullptr || dynamic_cast<const KXLiteral *>(e) != nullptr ||
        dynamic_cast<const KXConstantValue *>(e) != nullptr)
        return true;
    const KXVariableRef *ref = dynamic_cast<const KXVariableRef *>(e);
    // A reference with array indexes is refused, because its index may be an expression that runs
    // script, and so is a node that carries operands of its own.
    return ref != nullptr && ref->GetIndexCount() == 0 && e->left == nullptr && e->right == nullptr;
}

bool LevelIsInert(const KXChunkLevel *level)
{
    return level == nullptr || (IsInert(level->first) && IsInert(level->second));
}


uint16_t LevelError(uint32_t type)
{
    // The error codes here name the level that failed. GetExtents adds one on top of the more
    // exact error already raised, so a failing index leaves both in the list.
    switch (type) {
    case KXchunkline:
        return KXerrorchunkline;
    case KXchunkitem:
        return KXerrorchunkitem;
    case KXchunkword:
        return KXerrorchunkword;
    case KXchunktoken:
        return KXerrorchunktoken;
    default:
        return KXerrorchunkcharacter;
    }
}

// The bytes [s, e) of the value's text.
KXStringRef Narrowed(KXWorkValue &w, uint32_t s, uint32_t e)
{
    // The result borrows the bytes of w and is good just until w's text changes or moves. The
    // caller must keep s no greater than e and e within the text, since the length is an unsigned
    // difference.
    KXStringRef t = w.GetText();
    return KXStringRef(t.data + s, e - s);
}

// Passes white space from p up to end.
const char *SkipWhiteSpace(const char *p, const char *end)
{
    while (p < end && KXChunkIsWhiteSpace(*p))
        p++;
    return p;
}

// Reads tokens of a copy of the text, keeping their offsets in it.
class TokenReader {
public:
    explicit TokenReader(const KXStringRef &text) : copy(new (std::nothrow) char[size_t(text.length) + 1])
    {
        if (copy == nullptr)
            return;
        // The tokenizer is given a text that ends in a zero byte, which a slice of a larger text
        // lacks, so the bytes are copied. Token offsets are measured from the start of this copy,
        // and GetRange adds the start of the slice to them.
        memcpy(copy.get(), text.data, text.length);
        copy[text.length] = '\0';
        reader.reset(new (std::nothrow) KXTokenizer(nullptr, nullptr, copy.get()));
        // Errors stay suppressed for as long as the reader lives, since text being split into
        // tokens need not be valid script. The count goes up once the copy exists, even if the
        // tokenizer could not be allocated, and the destructor tests the same pointer, so the two
        // stay balanced.
        KXerrorsuppression++;
    }
    ~TokenReader()
    {
        if (copy != nullptr)
            KXerrorsuppression--;
    }
    bool IsReady() const { return reader != nullptr; }
    // The next token; false at the end or when the text cannot be read on.
    bool Next()
    {
        uint8_t kind;
        return reader->NextSkippingLines(&kind) == KXtokenread;
    }
    uint32_t TokenStart() const { return uint32_t(reader->GetTokenStart() - copy.get()); }
    uint32_t TokenEnd() const { return uint32_t(reader->GetPosition() - copy.get()); }

private:
    // Declared before the tokenizer so that it is destroyed after it: the tokenizer points into
    // these bytes.
    std::unique_ptr<char[]> copy;
    std::unique_ptr<KXTokenizer> reader;
};

}  // namespace

// ---- counting --------------------------------------------------------------

const char *KXChunkSkipWord(const char *p, const char *end)
{
    // A word that opens with a quote runs to the closing quote, spaces included, and stops there
    // even if more text follows directly: "a b"c is two words. An unclosed quote ends at the line
    // feed, which is left unread, or at the end of the text. A quote inside a word has no special
    // meaning. From a byte that is not white space the result is past p, and the word loops depend
    // on that to finish.
    if (p >= end)
        return p;
    if (*p == '"') {
        p++;
        while (p < end && *p != '"' && *p != '\n')
            p++;
        if (p < end && *p == '"')
            p++;
        return p;
    }
    while (p < end && !KXChunkIsWhiteSpace(*p))
        p++;
    return p;
}

namespace {

// The first delimiter at or after p before end, or null, as memchr answers:
// lines and items are mostly short, so the first sixteen bytes are looked
// at inline before the library is called for the rest.
inline const char *KXDelimiterFind(const char *p, const char *end, char delimiter)
{
#if defined(__SSE2__)
    if (end - p >= 16) {
        // The load needs no alignment, but it reads sixteen bytes, hence the length test before
        // it. Each bit of the mask stands for one byte, so the lowest set bit is the first
        // delimiter: a match at byte 5 sets bit 5 and the answer is p + 5.
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned bits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(delimiter))));
        if (bits != 0)
            return p + __builtin_ctz(bits);
        // These sixteen bytes hold no delimiter, so the library search starts after them. If they
        // were the last ones, it is given a length of 0 and answers null.
        p += 16;
    }
#endif
    return static_cast<const char *>(memchr(p, delimiter, size_t(end - p)));
}

}  // namespace

// Counts one chunk more than there are delimiters, leaving out a delimiter in the last byte, which
// closes the last chunk instead of opening another. With commas, "a,b" and "a,b," both give 2,
// while "a,,b" gives 3. Empty text gives 1, so a caller that wants 0 for it, as Count does, has to
// test the length itself.
uint32_t KXChunkCountDelimited(const KXStringRef &text, char delimiter)
{
    uint32_t n = 1;
    const char *p = text.data;
    // The search stops before the final byte. For empty text nothing is subtracted, because a
    // pointer before the start of the text would not be valid.
    const char *last = text.data + text.length - (text.length != 0 ? 1 : 0);
    while (p < last) {
        const void *hit = memchr(p, delimiter, size_t(last - p));
        if (hit == nullptr)
            break;
        n++;
        p = static_cast<const char *>(hit) + 1;
    }
    return n;
}

// Alternates between passing white space and passing a word, so space at either end adds nothing.
// The text one "two three" four gives 3, the quoted part being a single word.
uint32_t KXChunkCountWords(const KXStringRef &text)
{
    const char *p = text.data;
    const char *end = p + text.length;
    uint32_t n = 0;
    for (p = SkipWhiteSpace(p, end); p < end; p = SkipWhiteSpace(p, end)) {
        p = KXChunkSkipWord(p, end);
        n++;
    }
    return n;
}

// Counts until the reader stops, be it at the end of the text or at something it cannot read as a
// token, so an unreadable part ends the count early without an error. If memory for the reader
// runs out the answer is 0.
uint32_t KXChunkCountTokens(const KXStringRef &text)
{
    TokenReader reader(text);
    uint32_t n = 0;
    if (!reader.IsReady())
        return 0;
    while (reader.Next())
        n++;
    return n;
}

// The value w brings in the text to look for and takes away the position as a number, so its text
// is gone afterwards. An array is looked for as empty text. The item delimiter is passed along for
// selectors other than lines too.
void KXChunkOffsetFind(KXWorkValue &w, const KXStringRef &container, bool wholeMatches, char selector)
{
    if (w.form == KXformarray)
        w.Clear();
    w.EnsureText();
    char delimiter = selector == KXoffsetlines ? w.lineDelimiter : w.itemDelimiter;
    uint32_t n = KXTextChunkOffset(w.GetText(), container, w.caseSensitive == 0, wholeMatches, selector, delimiter);
    w.SetNumber(n);
}

// The codes 8 to 25 are the ones the parser stores as ordinals, such as first, last or this. They
// need no expression, while an id and an expression do, which is the distinction
// KXChunkLevelsEvaluate makes as well.
KXChunkHowClass KXChunkClassifyHow(uint32_t how)
{
    if (how >= 8 && how <= 25)
        return KXhowclassordinal;
    if (how == KXhowid)
        return KXhowclassid;
    if (how == KXhowexpression)
        return KXhowclassexpression;
    return KXhowclassinvalid;
}

KXChunkLevel::~KXChunkLevel()
{
    delete first;
    delete second;
    // The rest of the list, without recursion.
    KXChunkLevel *n = next;
    while (n != nullptr) {
        KXChunkLevel *after = n->next;
        // The link is cut before the delete. Otherwise the destructor of n would walk and free the
        // rest of the list, which this loop still holds in after.
        n->next = nullptr;
        delete n;
        n = after;
    }
}

// ---- the node ----------------------------------------------------------------

KXChunk::KXChunk(bool destination)
{
    // A destination is a chunk that will be written to. The parser replaces this kind once it
    // knows the container, and until then it limits what the container may be: ParseVariableWord
    // may create a variable for it, and ParseStep refuses a literal.
    kind = destination ? KXchunkkinddestination : KXchunkkindnone;
}

KXChunk::~KXChunk()
{
    // The node owns its levels, its container and its variable reference, and deleting a list's
    // first level frees the rest of that list. A caller that wants to keep the reference must take
    // it out with TakeVariable first.
    delete url;
    delete stacks;
    delete background;
    delete card;
    delete groups;
    delete controls;
    delete lineLevel;
    delete tokenLevel;
    delete itemLevel;
    delete wordLevel;
    delete characterLevel;
    delete container;
    delete variable;
}

KXVariableRef *KXChunk::GetVariableRef()
{
    // A destination holds its reference in variable, while a chunk that is read usually has it
    // inside the container expression, which is asked in turn. The result stays owned by the chunk
    // and is null when the container is something else.
    if (variable != nullptr)
        return variable;
    return container != nullptr ? container->GetVariableRef() : nullptr;
}

bool KXChunk::HasTextLevels() const
{
    if (lineLevel != nullptr || itemLevel != nullptr || wordLevel != nullptr || tokenLevel != nullptr ||
        characterLevel != nullptr)
        return true;
    // A function from the table can stand for a piece of text by itself. Counting it as a text
    // level makes Set read and rewrite the text around it rather than replace the whole, and makes
    // Delete cut text rather than delete an object.
    if (kind != KXchunkkindfunction)
        return false;
    const ChunkFunction *f = FindChunkFunction(uint16_t(function));
    return f != nullptr && f->text;
}

bool KXChunk::HasObjectLevels() const
{
    return stacks != nullptr || background != nullptr || card != nullptr || groups != nullptr || controls != nullptr;
}

// True when the smallest piece named is a line, either through one of the line functions or
// through a line level with nothing smaller inside it. A word of a line is therefore not a line
// chunk.
bool KXChunk::IsLineChunk() const
{
    if (kind == KXchunkkindfunction) {
        for (uint16_t code : kLineFunctions)
            if (code == function)
                return true;
    }
    return lineLevel != nullptr && itemLevel == nullptr && wordLevel == nullptr && tokenLevel == nullptr &&
           characterLevel == nullptr;
}

bool KXChunk::IsPlainVariable() const
{
    return kind == KXchunkkindvariable && variable != nullptr && url == nullptr && !HasObjectLevels() &&
           !HasTextLevels() && container == nullptr;
}

// Hands the reference over to the caller, who must delete it. The member is cleared so that the
// destructor does not free it a second time.
KXVariableRef *KXChunk::TakeVariable()
{
    KXVariableRef *ref = variable;
    variable = nullptr;
    return ref;
}

namespace {

// The evaluated texts of one list of object levels, kept alive while the
// walk runs.
struct EvaluatedLevels {
    std::vector<KXObjectLevel> levels;
    // Entry i belongs to entry i of levels, whose text pointer will point into it. Neither vector
    // may grow once those pointers are set.
    std::vector<std::string> texts;
};

}  // namespace

// Evaluates the levels of a list into out; false after the level's error.
static bool KXChunkLevelsEvaluate(KXChunkLevel *first, KXWorkValue &w, EvaluatedLevels *out, uint16_t code,
                                  uint16_t line, uint16_t column)
{
    // Walks the list in its stored order, which FileLevel has made outermost first for stacks,
    // groups and plain controls. Levels chosen by id or by expression must evaluate to something
    // that has text, and ordinals carry just their code. An empty list succeeds and leaves out
    // empty.
    for (KXChunkLevel *level = first; level != nullptr; level = level->next) {
        std::string text;
        bool hasText = level->how == KXhowid || level->how == KXhowexpression;
        if (hasText) {
            KXWorkValue v(w);
            if (level->first == nullptr || level->first->Eval(v) != 1 || !v.EnsureText()) {
                KXExecutionErrorAdd(code, line, column);
                return false;
            }
            KXStringRef t = v.GetText();
            text.assign(t.data, t.length);
        }
        // An ordinal adds an empty string too, which keeps the indexes of the two vectors in step.
        out->texts.push_back(text);
        // The text pointer stays null for now. Adding further strings may move the earlier ones,
        // and a short string keeps its characters inside the string object, so a pointer taken
        // here could be left dangling.
        out->levels.push_back(KXObjectLevel{level->type, level->how, nullptr, level->qualifier});
    }
    // The texts are in place now: point the levels at them.
    for (size_t i = 0; i < out->levels.size(); i++) {
        uint32_t how = out->levels[i].kind;
        if (how == KXhowid || how == KXhowexpression)
            out->levels[i].text = out->texts[i].c_str();
    }
    return true;
}

// Finds the object a chunk names and returns 1, or 0 when there is none. An owner chunk resolves
// its inner chunk and then looks for that object's owner. A special object such as "me" and the
// written object levels are combined into one reference and resolved together. A chunk with
// neither can still name an object through the text its container holds, but just when
// resolveValues is true.
int KXChunk::ResolveObject(KXWorkValue &w, KXObject **found, uint32_t *partId, bool resolveValues)
{
    *found = nullptr;
    *partId = 0;
    if (KXchunkobjectservices.resolve != nullptr)
        return KXchunkobjectservices.resolve(*this, w, found, partId, resolveValues);
    KXObjectReference reference;
    if (kind == KXchunkkindowner) {
        KXChunk *inner = static_cast<KXChunk *>(container);
        KXObject *owned = nullptr;
        uint32_t part = 0;
        if (inner == nullptr || inner->ResolveObject(w, &owned, &part, true) != 1)
            return 0;
        if (!KXObjectOwnerFind(owned, found, line, column))
            return 0;
        return 1;
    }
    if (kind >= KXchunkkindme && kind != KXchunkkindowner) {
        // The object in the working value takes precedence, and the one recorded while parsing
        // serves when there is none. Both are passed on, since "this me" differs from "me" in a
        // parent script.
        KXObject *me = w.object != nullptr ? w.object : object;
        if (!KXObjectSpecialFind(kind, function, me, object, &reference.specialObject, line, column))
            return 0;
        reference.special = kind;
    } else if (!HasObjectLevels()) {
        // With resolveValues false the search ends here. ResolveHeldReference passes false for the
        // chunk it reads out of a text, so a text that holds the name of a variable is not
        // followed into that variable.
        if (!resolveValues || (kind != KXchunkkindvariable && kind != KXchunkkindexpression))
            return 0;
        return ResolveHeldReference(w, found, partId);
    }
    EvaluatedLevels stackLevels, backgroundLevel, cardLevel, groupLevels, controlLevels;
    if (!KXChunkLevelsEvaluate(stacks, w, &stackLevels, KXerrorrefstack, line, column) ||
        !KXChunkLevelsEvaluate(background, w, &backgroundLevel, KXerrorrefbackground, line, column) ||
        !KXChunkLevelsEvaluate(card, w, &cardLevel, KXerrorrefcard, line, column) ||
        !KXChunkLevelsEvaluate(groups, w, &groupLevels, KXerrorrefbackground, line, column) ||
        !KXChunkLevelsEvaluate(controls, w, &controlLevels, KXerrorrefcontrol, line, column))
        return 0;
    // The reference points into vectors that are local to this call, so it cannot be kept once the
    // call returns. An empty list is passed as null. Background and card have no count because
    // FileLevel keeps a single level of each.
    reference.stacks = stackLevels.levels.empty() ? nullptr : stackLevels.levels.data();
    reference.stackCount = uint32_t(stackLevels.levels.size());
    reference.background = backgroundLevel.levels.empty() ? nullptr : backgroundLevel.levels.data();
    reference.card = cardLevel.levels.empty() ? nullptr : cardLevel.levels.data();
    reference.marked = (flags & KXchunkflagmarked) != 0;
    reference.groups = groupLevels.levels.empty() ? nullptr : groupLevels.levels.data();
    reference.groupCount = uint32_t(groupLevels.levels.size());
    reference.controls = controlLevels.levels.empty() ? nullptr : controlLevels.levels.data();
    reference.controlCount = uint32_t(controlLevels.levels.size());
    return KXObjectReferenceResolve(reference, found, partId, line, column);
}

// Treats the value of the container as the written name of an object: a variable holding "button 1
// of card 2" leads to that button. The value is evaluated to text, parsed as a chunk of its own
// and resolved. On failure the error carries the text that was tried.
int KXChunk::ResolveHeldReference(KXWorkValue &w, KXObject **found, uint32_t *partId)
{
    KXExpression *source = variable != nullptr ? static_cast<KXExpression *>(variable) : container;
    KXWorkValue held(w);
    if (source == nullptr || source->Eval(held) != 1 || !held.EnsureText()) {
        KXExecutionErrorAdd(KXerrorrefcontrol, line, column);
        return 0;
    }
    // The value may be borrowed from the variable, so it gets bytes of its own, which must last
    // through the parsing, the resolving and the error report below.
    held.Detach();
    // The text is read as a chunk; only a reference that takes all of it
    // names an object.
    KXTokenizer reader(held);
    KXChunk inner(false);
    // An ordinary text that is no reference would fill the error list with parse errors, so the
    // attempt is made with errors suppressed. The count is lowered again before ResolveObject
    // runs, whose errors are meant to show.
    KXerrorsuppression++;
    int parsed = inner.Parse(reader, false);
    uint8_t k;
    int rest = parsed == 1 ? reader.NextSkippingLines(&k) : KXtokenerror;
    KXerrorsuppression--;
    bool names = parsed == 1 && (rest == KXtokenendofscript || rest == KXtokenendofline) &&
                 (inner.HasObjectLevels() || (inner.kind >= KXchunkkindme && inner.kind != KXchunkkindowner));
    if (!names || inner.ResolveObject(w, found, partId, false) != 1) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorrefcontrol, line, column, held.GetText());
        return 0;
    }
    return 1;
}

// ---- parsing -----------------------------------------------------------------

int KXChunk::Parse(KXTokenizer &t, bool article)
{
    // Takes tokens one at a time until ParseStep reports that the chunk is complete, or the tokens
    // end. Returns 0 after an error and 1 otherwise, with the first token that does not belong to
    // the chunk put back for the caller.
    RecordPosition(t);
    object = t.GetObject();
    sawArticle = article;
    for (;;) {
        uint8_t tokenKind;
        int r = t.Next(&tokenKind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread) {
            // Running out of tokens is fine just when nothing is owed. After "word 2 of" a
            // container is still missing, and after "last" the type of chunk is, so both are
            // errors.
            if (expecting || pendingOrdinal != 0) {
                KXParseErrorAdd(t, expecting ? KXerrorchunkbadtoken : KXerrorchunkbadordinal);
                return 0;
            }
            return 1;
        }
        bool done = false;
        if (ParseStep(t, tokenKind, &done) != 1)
            return 0;
        if (done)
            return 1;
    }
}

int KXChunk::ParseTextContainer(KXTokenizer &t)
{
    RecordPosition(t);
    object = t.GetObject();
    return ParseContainerFactor(t, false, KXchunkkindexpression);
}

int KXChunk::ParseContainerFactor(KXTokenizer &t, bool backOverArticle, uint32_t newKind)
{
    (void)backOverArticle;
    // The expression parser has to see the first token of the container again, so this may be
    // called just after that token was read. ParseTextContainer and the callers in ParseStep all
    // rest on this.
    t.Backup();
    if (t.ParseExpression(true, false, &container) != 1) {
        KXParseErrorAdd(t, KXerrorchunkcontainer);
        return 0;
    }
    kind = newKind;
    expecting = false;
    return 1;
}

// Handles one token and returns 0 after an error. The flag done means the chunk is complete:
// either the token, or the container that began with it, finished the chunk, or the token belongs
// to what follows and was put back. Numbers, quoted text and literals are not looked up as
// keywords. The flags expecting and pendingOrdinal carry the state from one token to the next.
int KXChunk::ParseStep(KXTokenizer &t, uint8_t tokenKind, bool *done)
{
    const KXKeywordEntry *entry = nullptr;
    bool hasBuffer = tokenKind != KXclassnumber && tokenKind != KXclassquote && tokenKind != KXclassliteral;
    bool found = hasBuffer && t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound;
    uint32_t type = found ? entry->type : 0;
    uint16_t code = found ? uint16_t(entry->code) : 0;

    // An ordinal has to be followed at once by the type it applies to, as in "last word". Codes
    // below KXchunkurl are ordinals themselves, so "first last" fails here too.
    if (pendingOrdinal != 0 && !(found && type == KXtypechunk && code >= KXchunkurl)) {
        KXParseErrorAdd(t, KXerrorchunkbadordinal);
        return 0;
    }
    if (found) {
        switch (type) {
        case KXtypethe:
            // After "word 2 of", the article begins a whole expression, for instance a property of
            // something. It is put back and the expression parser reads from there. In other
            // places the article is just remembered.
            if (kind != KXchunkkinddestination && HasTextLevels() && !HasObjectLevels() && expecting) {
                *done = true;
                return ParseContainerFactor(t, false, kind);
            }
            sawArticle = true;
            return 1;
        case KXtypechunk:
            if (code == KXhowthis) {
                // "this me" is the object whose script runs, even from a
                // parent script.
                uint8_t k;
                // Looks one token ahead for "me". Any other token is put back, and "this" is then
                // kept as an ordinal for the type that should follow. At the end of the tokens
                // there is nothing to put back.
                int r = t.Next(&k);
                if (r == KXtokenerror)
                    return 0;
                if (r == KXtokenread) {
                    const KXKeywordEntry *e;
                    if (k == KXclassword && t.LookupKeyword(KXrowfactor, &e) == KXlookupfound &&
                        e->type == KXtypefunction && e->code == kFunctionMe) {
                        kind = KXchunkkindthisme;
                        *done = true;
                        return 1;
                    }
                    t.Backup();
                }
                pendingOrdinal = KXhowthis;
                return 1;
            }
            if (code == 8 || code == KXhowrecent || (code >= KXhowfirst && code <= KXhowany)) {
                // The ordinal is just noted here. ParseLevel uses it in place of an expression and
                // clears it, and a token other than a chunk type is turned away by the test at the
                // top.
                pendingOrdinal = code;
                return 1;
            }
            if (code >= KXchunkurl)
                return ParseLevel(t, code);
            KXParseErrorAdd(t, KXerrorchunkbadordinal);
            return 0;
        case KXtypeof:
            // A container or a larger level must come next. Forgetting the last text level means
            // that a later "to" no longer makes a range of it.
            expecting = true;
            lastTextLevel = nullptr;
            // An article before the levels ("the last word of x") is spent.
            sawArticle = false;
            return 1;
        case KXtypein:
            if (expecting)
                return 1;
            t.Backup();
            *done = true;
            return 1;
        case KXtypeto:
            // In "char 2 to 5 of x" the level for char 2 is already filed, so it is changed into a
            // range and 5 becomes its second expression. The start must be an expression: "first
            // char to 5" has none and fails, as does a second "to". With no text level just before
            // it, "to" belongs to the surrounding statement and is put back.
            if (lastTextLevel != nullptr) {
                if (lastTextLevel->how == KXhowrange) {
                    KXParseErrorAdd(t, KXerrorchunksecondto);
                    return 0;
                }
                if (lastTextLevel->first == nullptr) {
                    KXParseErrorAdd(t, KXerrorchunkrangeend);
                    return 0;
                }
                lastTextLevel->how = KXhowrange;
                if (t.ParseExpression(false, false, &lastTextLevel->second) != 1) {
                    KXParseErrorAdd(t, KXerrorchunkrangeend);
                    return 0;
                }
                return 1;
            }
            t.Backup();
            *done = true;
            return 1;
        case KXtypepreposition:
            if (expecting) {
                KXParseErrorAdd(t, KXerrorchunkpreposition);
                return 0;
            }
            t.Backup();
            *done = true;
            return 1;
        case KXtypeplural:
            if (code == KXchunkmarked) {
                flags |= KXchunkflagmarked;
                return 1;
            }
            KXParseErrorAdd(t, KXerrorchunkbadtoken);
            return 0;
        case KXtypefunction:
            return ParseFunctionWord(t, code, done);
        case KXtypeproperty:
            return ParseVariableWord(t, done);
        default:
            break;
        }
    } else if (tokenKind == KXclassword) {
        return ParseVariableWord(t, done);
    }

    // Anything else: a factor when a container is expected.
    if (!expecting) {
        t.Backup();
        *done = true;
        return 1;
    }
    if (HasObjectLevels()) {
        KXParseErrorAdd(t, KXerrorchunkbadtoken);
        return 0;
    }
    // A destination still has its starting kind at this point, so a number, a quoted text or
    // another bare factor is refused as something to write to.
    if (kind != KXchunkkindnone) {
        KXParseErrorAdd(t, KXerrorchunkcontainerafterkind);
        return 0;
    }
    *done = true;
    return ParseContainerFactor(t, true, found ? KXchunkkindnone : KXchunkkindexpression);
}

// Reads what follows a type word and files the result as one level. An ordinal seen earlier
// supplies the choice, and otherwise an id or an index expression is read. Afterwards a text level
// leaves the parser waiting for "of" or "to", while an object or URL level counts as a complete
// container, though "of" may still lead to a larger one.
int KXChunk::ParseLevel(KXTokenizer &t, uint32_t type)
{
    // "card field 1", "bg button 2": the control, qualified.
    uint32_t qualifier = 0;
    if (type == KXchunkbackground || type == KXchunkcard) {
        uint8_t k;
        int r = t.Next(&k);
        if (r == KXtokenerror)
            return 0;
        if (r == KXtokenread) {
            const KXKeywordEntry *e;
            if (k == KXclassword && t.LookupKeyword(KXrowfactor, &e) == KXlookupfound && e->type == KXtypechunk &&
                e->code >= KXchunkcontrol && e->code <= KXchunkfield) {
                qualifier = type;
                type = e->code;
            } else {
                t.Backup();
            }
        }
    }
    if (lastType != 0) {
        bool repeatable = type == KXchunkstack || type == KXchunkgroup || IsControlType(type);
        if (type > lastType || (type == lastType && !repeatable)) {
            KXParseErrorAdd(t, KXerrorchunkorder);
            return 0;
        }
    }
    bool text = IsTextType(type);
    uint32_t how = pendingOrdinal;
    pendingOrdinal = 0;
    KXExpression *first = nullptr;
    if (how == 0) {
        how = KXhowexpression;
        uint8_t k;
        int r = t.Next(&k);
        if (r == KXtokenerror)
            return 0;
        if (r == KXtokenread) {
            const KXKeywordEntry *e;
            // A property word between the type and the expression means that the object or chunk
            // is chosen by id. Another token belongs to the expression and is put back.
            if (k == KXclassword && t.LookupKeyword(KXrowfactor, &e) == KXlookupfound && e->type == KXtypeproperty)
                how = KXhowid;
            else
                t.Backup();
        }
        if (t.ParseExpression(!text, false, &first) != 1) {
            delete first;
            KXParseErrorAdd(t, KXerrorchunklevelexpression);
            return 0;
        }
    }
    KXChunkLevel *level = new (std::nothrow) KXChunkLevel(how, type);
    if (level == nullptr) {
        delete first;
        KXParseErrorAdd(t, KXerrorchunklevelexpression);
        return 0;
    }
    // From here the level owns the expression. FileLevel then takes the level over and deletes it
    // if it cannot place it, so level must not be used after a false result.
    level->first = first;
    level->qualifier = qualifier;
    lastType = type;
    if (!FileLevel(level))
        return 1;
    lastTextLevel = text ? level : nullptr;
    // A text level needs "of" and its container; an object or a URL is
    // complete.
    if (!text)
        expecting = false;
    return 1;
}

// Hangs a level on the member for its type. Lists get the new level at the front: "button 1 of
// group 2 of group 3" reads group 2 first, and the list ends as 3, 2, outermost first. The other
// types hold a single level, and a later one replaces and frees the earlier.
bool KXChunk::FileLevel(KXChunkLevel *level)
{
    switch (level->type) {
    case KXchunkurl:
    case KXchunkurlheader:
        delete url;
        url = level;
        return true;
    case KXchunkstack:
        level->next = stacks;
        stacks = level;
        return true;
    case KXchunkbackground:
        delete background;
        background = level;
        return true;
    case KXchunkcard:
        delete card;
        card = level;
        return true;
    case KXchunkgroup:
        level->next = groups;
        groups = level;
        return true;
    case KXchunkcontrol:
        level->next = controls;
        controls = level;
        return true;
    case KXchunkline:
        delete lineLevel;
        lineLevel = level;
        return true;
    case KXchunkitem:
        delete itemLevel;
        itemLevel = level;
        return true;
    case KXchunkword:
        delete wordLevel;
        wordLevel = level;
        return true;
    case KXchunktoken:
        delete tokenLevel;
        tokenLevel = level;
        return true;
    case KXchunkcharacter:
        delete characterLevel;
        characterLevel = level;
        return true;
    default:
        if (IsControlType(level->type)) {
            // A typed control replaces the controls read so far.
            delete controls;
            controls = level;
            return true;
        }
        fprintf(stderr, "KXChunk: ERROR bad chunk type %d\n", int(level->type));
        delete level;
        return false;
    }
}

int KXChunk::ParseFunctionWord(KXTokenizer &t, uint16_t code, bool *done)
{
    const ChunkFunction *f = FindChunkFunction(code);
    uint32_t newKind = 0;
    if (f != nullptr) {
        // With a text level already read, as in a word of a function's text, the function is
        // evaluated as an ordinary expression. A destination instead records the function as its
        // kind, because the place it stands for must be written to and not just read.
        if (kind != KXchunkkinddestination && HasTextLevels()) {
            *done = true;
            return ParseContainerFactor(t, true, kind);
        }
        newKind = KXchunkkindfunction;
    } else if (code == kFunctionClickStack) {
        newKind = KXchunkkindclickstack;
    } else if (code == kFunctionMe) {
        newKind = KXchunkkindme;
    } else if (code == kFunctionMenuObject) {
        newKind = KXchunkkindmenuobject;
    } else if (code == kFunctionMouseStack) {
        newKind = KXchunkkindmousestack;
    } else if (code == kFunctionSelectedObject) {
        newKind = KXchunkkindselectedobject;
    } else if (code == kFunctionTarget) {
        newKind = KXchunkkindtarget;
    } else if (code >= kFunctionTemplateFirst && code <= kFunctionTemplateLast) {
        newKind = KXchunkkindtemplatebutton + (code - kFunctionTemplateFirst);
    } else if (code == kFunctionTopStack) {
        newKind = KXchunkkindtopstack;
    } else if (code == kFunctionOwner) {
        kind = KXchunkkindowner;
        if (t.SkipKeyword(KXrowfactor, KXtypeof, 0) != KXtokenread) {
            KXParseErrorAdd(t, KXerrorchunkownerof);
            return 0;
        }
        KXChunk *inner = new (std::nothrow) KXChunk(false);
        if (inner == nullptr || inner->Parse(t, false) != 1) {
            delete inner;
            KXParseErrorAdd(t, KXerrorchunkownerchunk);
            return 0;
        }
        // The container of an owner chunk is a KXChunk, while other kinds may hold any expression.
        // ResolveObject and EvalContainerText cast it back on the strength of KXchunkkindowner
        // alone, so kind and container must be set together.
        container = inner;
        *done = true;
        return 1;
    } else {
        // Any other function's value is the container.
        if (expecting && kind != KXchunkkinddestination) {
            *done = true;
            return ParseContainerFactor(t, true, KXchunkkindexpression);
        }
        // The word is put back. Without a container due it belongs to what follows the chunk,
        // while a destination still waiting for one fails, since the value of such a function is
        // not a place to write to.
        t.Backup();
        *done = true;
        if (expecting) {
            KXParseErrorAdd(t, KXerrorchunkbadtoken);
            return 0;
        }
        return 1;
    }
    kind = newKind;
    if (newKind == KXchunkkindfunction)
        function = code;
    // An optional empty pair of brackets.
    uint8_t k;
    int r = t.Next(&k);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread) {
        // The brackets may be left out, but once opened they must be closed at once, as these
        // functions take no arguments.
        if (k == KXclassopenparen) {
            if (KXTokenRequireClass(t, KXclasscloseparen, KXerrorchunkcontainer) != KXtokenread)
                return 0;
        } else {
            t.Backup();
        }
    }
    expecting = false;
    *done = true;
    return 1;
}

// Settles a plain word where a container may stand. If none is due, the word belongs to the
// statement. A destination without object levels must be a variable, so its reference is found or
// made here and then any indexes are read. In other cases the word starts an expression, which the
// expression parser reads.
int KXChunk::ParseVariableWord(KXTokenizer &t, bool *done)
{
    if (!expecting) {
        t.Backup();
        *done = true;
        return 1;
    }
    *done = true;
    if (kind == KXchunkkinddestination && !HasObjectLevels()) {
        if (sawArticle) {
            KXParseErrorAdd(t, KXerrorchunknotvariable);
            return 0;
        }
        KXName *name = t.GetTokenName();
        if (name == nullptr) {
            KXParseErrorAdd(t, KXerrorchunknotvariable);
            return 0;
        }
        // The name is held while the lookups run and is released on both ways out of them.
        KXNameRetain(name);
        KXVariableRef *ref = nullptr;
        int found = t.FindVariable(name, &ref);
        if (found != 1) {
            ref = nullptr;
            // A word that is not yet a variable becomes one just when variables need not be
            // declared and the word is not reserved. Otherwise writing to it is an error.
            if (KXexplicitvars != 0 || KXWordIsReserved(t) ||
                t.FindOrCreateVariable(name, nullptr, &ref) != 1) {
                KXNameRelease(name);
                KXParseErrorAdd(t, KXerrorchunknotvariable);
                return 0;
            }
        }
        KXNameRelease(name);
        ref->Parse(t, false);
        // The chunk owns the reference from here on, so if the indexes then fail to parse, the
        // destructor still frees it.
        variable = ref;
        kind = KXchunkkindvariable;
        expecting = false;
        return KXVariableIndexesParse(t, ref);
    }
    return ParseContainerFactor(t, true, KXchunkkindexpression);
}

// ---- extents and ranges ------------------------------------------------------

int KXChunk::EvalLevelNumber(KXExpression *e, KXWorkValue &w, uint16_t code, int64_t *out)
{
    // A number literal or a variable holding a number (a loop counter)
    // needs no working value.
    double peeked;
    if (e != nullptr && e->PeekNumber(w, &peeked)) {
        *out = ClampIndex(peeked);
        return 1;
    }
    // Evaluates in a separate working value, because w holds the text being cut. A value that is
    // no number raises the given code, and GetExtents adds the error of the level after it.
    KXWorkValue v(w);
    if (e == nullptr || e->Eval(v) != 1 || !v.EnsureNumber()) {
        KXExecutionErrorAdd(code, line, column);
        return 0;
    }
    *out = ClampIndex(v.number);
    return 1;
}

// Turns a level into a start counted from 0 and a number of chunks. Ranges include both ends: "2
// to 4" gives start 1 and number 3. Negative indexes count from the end, so with 5 chunks -1 gives
// start 4, and "-3 to -1" gives start 2 and number 3. The result is not checked against the end of
// the text, which GetRange does. Since count may scan the text, it is called just where the choice
// needs a total.
template <typename Counter>
int KXChunk::GetExtents(KXChunkLevel *level, KXWorkValue &w, Counter count, int64_t *start, int64_t *number)
{
    int64_t s = 0;
    int64_t n = 1;
    uint32_t how = level->how;
    if (how >= KXhowfirst && how <= KXhowtenth) {
        s = how - KXhowfirst;
    } else if (how == KXhowlast) {
        s = int64_t(count()) - 1;
    } else if (how == KXhowmiddle) {
        // Half the count, rounded down and counted from 0: the third chunk of 5, and of 4 the
        // third as well.
        s = int64_t(count()) / 2;
    } else if (how == KXhowany) {
        // The engine's generator, so that setting randomSeed repeats it.
        s = KXRandomInteger(count());
    } else if (how == KXhowexpression || how == KXhowrange) {
        int64_t first;
        if (EvalLevelNumber(level->first, w, how == KXhowrange ? KXerrorchunkrangestartvalue : KXerrorchunknumber,
                            &first) != 1) {
            KXExecutionErrorAdd(LevelError(level->type), line, column);
            return 0;
        }
        // Counting only where a negative index needs it.
        int64_t total = -1;
        if (first < 0) {
            total = count();
            s = total + first;
        } else {
            s = first - 1;
        }
        if (how == KXhowrange) {
            int64_t last;
            if (EvalLevelNumber(level->second, w, KXerrorchunkrangeendvalue, &last) != 1) {
                KXExecutionErrorAdd(LevelError(level->type), line, column);
                return 0;
            }
            if (last < 0) {
                if (total < 0)
                    total = count();
                // A negative end becomes the matching position counted from 1: with 5 chunks, -1
                // becomes 5. The total is reused if the start already needed it.
                last = total + last + 1;
            }
            n = last - s;
        }
    } else {
        fprintf(stderr, "KXChunk: ERROR bad extents\n");
        KXExecutionErrorAdd(KXerrorchunkbadextents, line, column);
        KXExecutionErrorAdd(LevelError(level->type), line, column);
        return 0;
    }
    // A start before the text loses the chunks that lie before it. "0 to 2" comes here with start
    // -1 and number 3 and leaves with 0 and 2. Index -7 of 5 chunks comes with -2 and 1 and ends
    // empty, as does a range whose end lies before its start.
    if (s < 0) {
        n += s;
        s = 0;
    }
    if (n < 0)
        n = 0;
    *start = s;
    *number = n;
    return 1;
}

// Tells whether the chunk is one line, item or word picked by an expression with nothing else, the
// form the chunk index can answer. The answer is kept: 0 means not asked yet, 1 yes and 2 no. The
// test for one level comes before level is used, because level is null when there is none.
bool KXChunk::HasSingleNumberedLevel()
{
    if (singleNumberedLevel == 0) {
        int textLevels = (lineLevel != nullptr) + (itemLevel != nullptr) + (wordLevel != nullptr);
        KXChunkLevel *level = lineLevel != nullptr ? lineLevel : itemLevel != nullptr ? itemLevel : wordLevel;
        bool single = textLevels == 1 && tokenLevel == nullptr && characterLevel == nullptr &&
                      level->how == KXhowexpression && level->first != nullptr;
        singleNumberedLevel = single ? 1 : 2;
    }
    return singleNumberedLevel == 1;
}

// Answers from the chunk index, or returns false without an error so that the caller goes the
// general way. In "a,bb,c", item 2 starts where the index puts chunk 1, at 2, and chunk 2 starts
// at 5, so the range is 2 to 4. The index counts from 0, the script from 1.
bool KXChunk::IndexedRangeOf(const KXVariableValue &value, const KXStringRef &t, KXWorkValue &w,
                             uint32_t *outStart, uint32_t *outEnd, bool reading)
{
    // A put finds its range the general way, which keeps the line cursor
    // its next put starts from.
    if (wordLevel != nullptr)
        return reading && IndexedWordRangeOf(value, t, w, outStart, outEnd);
    // Only a number read without evaluation: the general way evaluates
    // anything else, once.
    KXChunkLevel *level = lineLevel != nullptr ? lineLevel : itemLevel;
    double peeked;
    if (!level->first->PeekNumber(w, &peeked))
        return false;
    int64_t k = ClampIndex(peeked);
    // Zero and negative indexes need the clipping and counting of GetExtents, so they are left to
    // the general way.
    if (k < 1)
        return false;
    char d = lineLevel != nullptr ? w.lineDelimiter : w.itemDelimiter;
    KXChunkIndex *index = KXChunkIndex::For(value.GetGeneration(), t.length, uint8_t(d), 0);
    uint32_t from, next;
    if (index == nullptr || !index->Start(k - 1, &from))
        return false;
    if (!index->Start(k, &next)) {
        if (!reading)
            return false;
        // The index ends at this chunk (a read in order, one chunk past the
        // last): its end is found and noted for the next read.
        const char *hit = KXDelimiterFind(t.data + from, t.data + t.length, d);
        // No delimiter follows, so this is the last chunk and it runs to the end of the text.
        // There is no later start to note.
        if (hit == nullptr) {
            *outStart = from;
            *outEnd = t.length;
            return true;
        }
        next = uint32_t(hit - t.data) + 1;
        index->Note(k, next);
    }
    // Chunk k - 1 (0-based) ends at the delimiter before chunk k.
    assert(from < next && next <= t.length && t.data[next - 1] == d);
    *outStart = from;
    *outEnd = next - 1;
    return true;
}

// Finds one word from the nearest word start the index knows, noting the starts it passes. In "one
// two three", word 3 has start 2: from offset 0 the walk goes to 4 and then 8, and the range is 8
// to 13. A word past the last one gives an empty range at the end of the text and still counts as
// answered.
bool KXChunk::IndexedWordRangeOf(const KXVariableValue &value, const KXStringRef &t, KXWorkValue &w,
                                 uint32_t *outStart, uint32_t *outEnd)
{
    double peeked;
    if (!wordLevel->first->PeekNumber(w, &peeked))
        return false;
    int64_t start = ClampIndex(peeked) - 1;
    if (start < 0)
        return false;
    const char *base = t.data;
    const char *end = base + t.length;
    const char *first = SkipWhiteSpace(base, end);
    // Words are counted from the first byte that is not white space, so that offset is part of
    // what the index is asked for.
    KXChunkIndex *index = KXChunkIndex::For(value.GetGeneration(), t.length, KXChunkIndex::kWords,
                                            uint32_t(first - base));
    if (index == nullptr)
        return false;
    // The walk of the general way (GetRange) over the whole text, from the
    // nearest word the index knows.
    int64_t skipped;
    uint32_t offset;
    index->Nearest(start, &skipped, &offset);
    const char *p = base + offset;
    for (; skipped < start && p < end; skipped++) {
        p = SkipWhiteSpace(KXChunkSkipWord(p, end), end);
        index->Note(skipped + 1, uint32_t(p - base));
    }
    if (skipped == start && p < end)
        index->Remember(start, uint32_t(p - base));
    *outStart = uint32_t(p - base);
    *outEnd = uint32_t(KXChunkSkipWord(p, end) - base);
    return true;
}

bool KXChunk::IndexedRange(KXWorkValue &w, uint32_t *outStart, uint32_t *outEnd)
{
    // The index describes a variable's whole text, so the bytes in w must be the very same ones,
    // by address and length. A raised readFloor rules it out too, because the index path may look
    // at text below the floor.
    if (!HasSingleNumberedLevel() || cursorSource == nullptr || readFloor != 0 || w.form == KXformnumber)
        return false;
    KXStringRef t = w.GetText();
    KXStringRef held = cursorSource->GetTextView();
    if (held.data != t.data || held.length != t.length)
        return false;
    return IndexedRangeOf(*cursorSource, t, w, outStart, outEnd, false);
}

// Gives the chunk as a view into the variable's own text, without copying. The view is good until
// that value changes.
bool KXChunk::IndexedText(const KXVariableValue &value, KXWorkValue &w, KXStringRef *out)
{
    if (!value.HasText() || !HasSingleNumberedLevel())
        return false;
    const KXStringRef t = value.GetText();
    uint32_t s, e;
    if (!IndexedRangeOf(value, t, w, &s, &e, true))
        return false;
    *out = KXStringRef(t.data + s, e - s);
    return true;
}

bool KXChunk::ReadIndexed(const KXVariableValue &value, KXWorkValue &w)
{
    KXStringRef chunk;
    if (!IndexedText(value, w, &chunk))
        return false;
    // What Fetch and Extract leave: the chunk's bytes borrowed from the
    // variable's text.
    w.SetStaticString(chunk);
    return true;
}

// Gets the length in bytes without building the chunk as a value. False is not an error: it means
// the chunk has to be evaluated to learn its length.
bool KXChunk::IndexedLength(KXWorkValue &w, uint32_t *length)
{
    KXVariableRef *ref = PlainTextSource();
    const KXVariable *held = ref != nullptr ? ref->Resolve(w) : nullptr;
    KXStringRef chunk;
    if (held == nullptr || !IndexedText(held->value, w, &chunk))
        return false;
    *length = chunk.length;
    return true;
}

// Narrows the whole text of w to the bytes from outStart up to outEnd, going through lines, items,
// words, tokens and characters, each inside the range left by the one before. Returns 1 when
// found, 0 after an error, and 2 when it would have to read below readFloor. With pad, missing
// lines and items are made by inserting delimiters into w, and without it their number goes to
// outMissing. Missing words, tokens and characters give an empty range at the end.
int KXChunk::GetRange(KXWorkValue &w, bool pad, bool includeDelimiter, bool characters, uint32_t *outStart,
                      uint32_t *outEnd, uint32_t *outMissing)
{
    if (!pad && !includeDelimiter && IndexedRange(w, outStart, outEnd)) {
        if (outMissing != nullptr)
            *outMissing = 0;
        return 1;
    }
    if (w.form == KXformnumber)
        w.NumberToText();
    uint32_t s = 0;
    uint32_t e = w.GetText().length;
    uint32_t missingTotal = 0;
    // Reading before readFloor: the caller must give the whole text.
    bool belowFloor = false;
    KXChunkLevel *delimited[2] = {lineLevel, itemLevel};
    for (int i = 0; i < 2; i++) {
        KXChunkLevel *level = delimited[i];
        if (level == nullptr)
            continue;
        bool items = i == 1;
        char d = items ? w.itemDelimiter : w.lineDelimiter;
        int64_t start, count;
        auto counter = [&] {
            // Counting has to read from the start of the range. If that lies below the floor, a
            // made-up 0 is returned and the flag set, and the flag is tested before the extents
            // worked out from it are used.
            if (s < readFloor) {
                belowFloor = true;
                return 0u;
            }
            return KXChunkCountDelimited(Narrowed(w, s, e), d);
        };
        if (GetExtents(level, w, counter, &start, &count) != 1)
            return 0;
        if (belowFloor)
            return 2;
        KXStringRef t = w.GetText();
        uint32_t p = s;
        uint64_t missing = 0;
        KXChunkIndex *index = nullptr;
        // For an empty line range there is nothing to look for, so p stays at the start of the
        // range. An empty item range still has its start found.
        if (count != 0 || items) {
            int64_t skipped = 0;
            LineCursor &cursor = cursors[i];
            // The cursor remembers where an earlier search in the same text found a chunk, so that
            // going through a text in order does not rescan it. It holds just for the same value,
            // generation, bytes, range and delimiter, and for a chunk at or after its own, because
            // the search below runs forward.
            bool cursorHolds = cursorSource != nullptr && cursor.value == cursorSource &&
                               cursor.generation == cursorSource->GetGeneration() && cursor.data == t.data &&
                               cursor.length == t.length && cursor.rangeStart == s && cursor.rangeEnd == e &&
                               cursor.delimiter == d && cursor.index <= start;
            if (cursorHolds) {
                skipped = cursor.index;
                p = cursor.offset;
            }
            // Over a variable's whole text the index knows where chunks
            // start; it serves where its sample is nearer than the cursor.
            index = WholeTextIndex(t, s, e, uint8_t(d), 0);
            if (index != nullptr) {
                int64_t at;
                uint32_t offset;
                index->Nearest(start, &at, &offset);
                // A start known to the index is taken if it lies further on than the cursor's, but
                // not if it is below the floor.
                if ((!cursorHolds || at > skipped) && offset >= readFloor) {
                    skipped = at;
                    p = offset;
                }
            }
            if (p < readFloor)
                return 2;
            for (; skipped < start; skipped++) {
                const char *hit = KXDelimiterFind(t.data + p, t.data + e, d);
                if (hit == nullptr)
                    break;
                p = uint32_t(hit - t.data) + 1;
                if (index != nullptr)
                    index->Note(skipped + 1, p);
            }
            // What could not be passed over is missing. In "a,b", item 5 has start 4, one
            // delimiter is passed, and 3 are missing.
            missing = uint64_t(start - skipped);
            if (missing != 0) {
                p = e;
            } else if (cursorSource != nullptr) {
                cursor.value = cursorSource;
                cursor.generation = cursorSource->GetGeneration();
                cursor.data = t.data;
                cursor.length = t.length;
                cursor.rangeStart = s;
                cursor.rangeEnd = e;
                cursor.delimiter = d;
                cursor.index = start;
                cursor.offset = p;
            }
        }
        if (missing != 0) {
            if (pad) {
                assert(readFloor == 0);
                // The padded text must still fit a 32-bit length, which an index as large as the
                // limit in ClampIndex would break. For item 5 of "a,b" three commas go in at the
                // end, giving "a,b,,,", and the range is then the empty one at offset 6.
                if (missing > UINT32_MAX - uint64_t(t.length) || !w.InsertFill(p, d, uint32_t(missing))) {
                    KXExecutionErrorAdd(LevelError(level->type), line, column);
                    return 0;
                }
                p += uint32_t(missing);
                e += uint32_t(missing);
                // The insertion may have moved the text, so the view is taken again before it is
                // searched.
                t = w.GetText();
            } else {
                missingTotal += uint32_t(missing > UINT32_MAX ? UINT32_MAX : missing);
            }
        }
        uint32_t q = p;
        uint32_t next;
        if (count != 0 && missing == 0 && index != nullptr && index->Start(start + count, &next)) {
            // The range ends at the delimiter before the next chunk.
            assert(next > p && next <= e && t.data[next - 1] == d);
            q = next - 1;
        } else if (count != 0) {
            // Looks for the delimiter that closes the last chunk of the range and leaves it out.
            // For items 1 to 2 of "a,b,c" it passes the comma at 1 and stops at the one at 3,
            // giving 0 to 3. A count beyond the text stops at its end.
            for (int64_t c = 0; c < count; c++) {
                const char *hit = KXDelimiterFind(t.data + q, t.data + e, d);
                if (hit == nullptr) {
                    q = e;
                    break;
                }
                uint32_t at = uint32_t(hit - t.data);
                if (c + 1 == count) {
                    q = at;
                    break;
                }
                q = at + 1;
            }
        }
        bool inner = (!items && itemLevel != nullptr) || wordLevel != nullptr || tokenLevel != nullptr ||
                     characterLevel != nullptr;
        // Removing a chunk has to take one delimiter with it, and just the smallest level does so.
        // Item 2 of "a,b,c" grows from 2 to 3 into 2 to 4, leaving "a,c". The last item has none
        // after it, so it takes the one before, leaving "a,b". A missing chunk takes none.
        if (includeDelimiter && !inner) {
            if (q < e)
                q++;
            else if (p > s && missing == 0)
                p--;
        }
        s = p;
        e = q;
    }
    // A line range found with readFloor set starts above it, or counts no
    // lines and is empty: what follows reads nothing below it.
    assert(s >= readFloor || s == e);
    if (wordLevel != nullptr) {
        int64_t start, count;
        if (GetExtents(wordLevel, w, [&] { return KXChunkCountWords(Narrowed(w, s, e)); }, &start, &count) != 1)
            return 0;
        KXStringRef t = w.GetText();
        const char *base = t.data;
        const char *end = base + e;
        const char *p = SkipWhiteSpace(base + s, end);
        int64_t skipped = 0;
        KXChunkIndex *index = WholeTextIndex(t, s, e, KXChunkIndex::kWords, uint32_t(p - base));
        if (index != nullptr) {
            uint32_t offset;
            index->Nearest(start, &skipped, &offset);
            p = base + offset;
        }
        for (; skipped < start && p < end; skipped++) {
            p = SkipWhiteSpace(KXChunkSkipWord(p, end), end);
            if (index != nullptr)
                index->Note(skipped + 1, uint32_t(p - base));
        }
        if (index != nullptr && skipped == start && p < end)
            index->Remember(start, uint32_t(p - base));
        const char *q = p;
        // Space between the words of a range belongs to it, while space after the last does not:
        // words 2 to 3 of "one two three" give 4 to 13.
        for (int64_t c = 0; c < count && q < end; c++) {
            if (c != 0)
                q = SkipWhiteSpace(q, end);
            q = KXChunkSkipWord(q, end);
        }
        // A removed word takes the white space after it, so word 2 of "one two three" leaves "one
        // three". If that reaches the end, the space before goes as well, and removing word 3
        // leaves "one two" with nothing trailing.
        if (includeDelimiter && characterLevel == nullptr && count != 0) {
            q = SkipWhiteSpace(q, end);
            if (q == end)
                while (p > base + s && KXChunkIsWhiteSpace(p[-1]))
                    p--;
        }
        s = uint32_t(p - base);
        e = uint32_t(q - base);
    }
    if (tokenLevel != nullptr) {
        int64_t start, count;
        if (GetExtents(tokenLevel, w, [&] { return KXChunkCountTokens(Narrowed(w, s, e)); }, &start, &count) != 1)
            return 0;
        KXStringRef t = w.GetText();
        TokenReader reader(KXStringRef(t.data + s, e - s));
        if (!reader.IsReady()) {
            KXExecutionErrorAdd(KXerrorchunktoken, line, column);
            return 0;
        }
        // Reads up to and including the first token of the range. If the tokens run out before
        // that, the range is empty at the end of the current one.
        bool more = reader.Next();
        for (int64_t i = 0; i < start && more; i++)
            more = reader.Next();
        uint32_t p = more ? s + reader.TokenStart() : e;
        uint32_t q = p;
        for (int64_t c = 0; c < count && more; c++) {
            // The end is noted after each token read, so a range that asks for more tokens than
            // there are ends with the last one.
            q = s + reader.TokenEnd();
            if (c + 1 < count)
                more = reader.Next();
        }
        s = p;
        e = q;
    }
    if (characterLevel != nullptr && characters) {
        int64_t start, count;
        if (GetExtents(characterLevel, w, [&] { return e - s; }, &start, &count) != 1)
            return 0;
        // Characters are bytes here. The sums are done in 64 bits because start and count may be
        // far larger than a 32-bit offset, and are then cut to the range: characters 3 to 10 of a
        // 5-byte text give 2 to 5.
        uint64_t p = uint64_t(s) + uint64_t(start);
        if (p > e)
            p = e;
        uint64_t q = p + uint64_t(count);
        if (q > e)
            q = e;
        s = uint32_t(p);
        e = uint32_t(q);
    }
    *outStart = s;
    *outEnd = e;
    if (outMissing != nullptr)
        *outMissing = missingTotal;
    return 1;
}

int KXChunk::Extract(KXWorkValue &w)
{
    uint32_t s, e;
    if (GetRange(w, false, false, true, &s, &e) != 1)
        return 0;
    w.Substring(s, e);
    return 1;
}

// ---- reading -------------------------------------------------------------------

namespace {

// Whether the chunk's own words name an object rather than a container.
bool NamesObject(const KXChunk &c)
{
    // Depends on the kinds from KXchunkkindme to KXchunkkindfunction being numbered together. The
    // test for KXchunkkindthisme stands apart from that run.
    return c.HasObjectLevels() || (c.kind >= KXchunkkindme && c.kind <= KXchunkkindfunction) ||
           c.kind == KXchunkkindthisme;
}

// Whether the object holds text a chunk reads and writes: clips, buttons,
// images and fields.
bool KXChunkObjectHoldsText(const KXObject *object)
{
    switch (object->GetType()) {
    case KXobjecttypeaudioclip:
    case KXobjecttypevideoclip:
    case KXobjecttypebutton:
    case KXobjecttypeimage:
    case KXobjecttypefield:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Puts the container's value into w before any text level is applied. The cases are tried in
// order: the owner property, an object's text, a URL's data, and last a variable or expression. An
// owner comes first because its value is a property of the inner object and not a text the object
// holds. Failures add an error and return 0.
int KXChunk::EvalContainerText(KXWorkValue &w)
{
    if (kind == KXchunkkindowner) {
        KXChunk *inner = static_cast<KXChunk *>(container);
        KXObject *found = nullptr;
        uint32_t part = 0;
        if (inner == nullptr || inner->ResolveObject(w, &found, &part, true) != 1 ||
            found->GetProp(part, kPropertyOwner, w, false) != 1) {
            KXExecutionErrorAdd(KXerrorchunkowner, line, column);
            return 0;
        }
        return 1;
    }
    if (NamesObject(*this)) {
        // A stack held in a URL's data is read by the object walk.
        KXObject *found = nullptr;
        uint32_t part = 0;
        if (ResolveObject(w, &found, &part, true) != 1) {
            KXExecutionErrorAdd(KXerrorchunknoobject, line, column);
            return 0;
        }
        if (!KXChunkObjectHoldsText(found) || found->GetProp(part, kPropertyText, w, false) != 1) {
            KXExecutionErrorAdd(KXerrorchunknotcontainer, line, column);
            return 0;
        }
        return 1;
    }
    if (url != nullptr) {
        // The value w first takes the address and is then replaced by the data fetched from it.
        if (url->first == nullptr || url->first->Eval(w) != 1) {
            KXExecutionErrorAdd(KXerrorchunkurlvalue, line, column);
            return 0;
        }
        // A failed fetch leaves the value empty and says why in the result.
        KXURLGet(w);
        return 1;
    }
    KXExpression *source = variable != nullptr ? static_cast<KXExpression *>(variable) : container;
    if (source == nullptr) {
        KXExecutionErrorAdd(KXerrorchunknoobject, line, column);
        return 0;
    }
    if (source->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorchunkcontainervalue, line, column);
        return 0;
    }
    return 1;
}

// Gives the stored value behind the chunk if it is a variable without indexes that holds text.
// Null is no error: Eval then works without cursors and index, which alters the speed and not the
// result.
const KXVariableValue *KXChunk::PlainContainerValue(KXWorkValue &w)
{
    KXVariableRef *ref = GetVariableRef();
    if (ref == nullptr || ref->GetIndexCount() != 0 || url != nullptr || NamesObject(*this))
        return nullptr;
    KXVariable *v = ref->Resolve(w);
    return v != nullptr && v->value.HasText() ? &v->value : nullptr;
}

KXChunkIndex *KXChunk::WholeTextIndex(const KXStringRef &t, uint32_t s, uint32_t e, int kind, uint32_t first)
{
    // The index holds offsets from the start of the whole text, so it is of no use for a narrowed
    // range, such as the items of one line, or for bytes that are a copy of the variable's.
    if (cursorSource == nullptr || s != 0 || e != t.length)
        return nullptr;
    KXStringRef held = cursorSource->GetTextView();
    if (held.data != t.data || held.length != t.length)
        return nullptr;
    return KXChunkIndex::For(cursorSource->GetGeneration(), t.length, kind, first);
}

// Called after a put that changed the text from offset on and gave the value a new generation.
// What is known about the bytes before offset still holds, so the index is carried over to the new
// generation. The line cursor is too if it lies at or before the change: with a cursor at 80, a
// put at 100 keeps it. After a put at 50 it keeps its old generation, which GetRange compares.
void KXChunk::KeepCursor(const KXVariableValue *value, uint64_t before, uint32_t offset)
{
    KXChunkIndex::Carry(before, value->GetGeneration(), value->GetTextView().length, offset);
    // The line cursor covers the whole text; the item cursor's line may
    // have changed its end, so it starts again.
    LineCursor &lines = cursors[0];
    cursors[1].value = nullptr;
    if (lines.value != value || offset < lines.offset)
        return;
    KXStringRef text = value->GetTextView();
    lines.generation = value->GetGeneration();
    lines.data = text.data;
    lines.length = text.length;
    lines.rangeEnd = text.length;
}

bool KXChunk::DrawsAtRandom() const
{
    // The answer is worked out once and kept: 0 means not asked yet, 1 yes and 2 no.
    // LevelsAreInert and PlainTextSource keep theirs in the same way.
    if (randomLevels == 0) {
        bool drawn = false;
        for (const KXChunkLevel *level : {lineLevel, itemLevel, wordLevel, tokenLevel, characterLevel})
            drawn = drawn || (level != nullptr && level->how == KXhowany);
        randomLevels = drawn ? 1 : 2;
    }
    return randomLevels == 1;
}

bool KXChunk::LevelsAreInert() const
{
    // Asked at every evaluation; the levels do not change once parsed.
    if (inertLevels == 0) {
        bool inert = LevelIsInert(lineLevel) && LevelIsInert(itemLevel) && LevelIsInert(wordLevel) &&
                     LevelIsInert(tokenLevel) && LevelIsInert(characterLevel);
        inertLevels = inert ? 1 : 2;
    }
    return inertLevels == 1;
}

// Gives the reference when the chunk is text of a variable without indexes, and null otherwise.
// The cast at the end is right because the node kind was tested when the answer was first worked
// out.
KXVariableRef *KXChunk::PlainTextSource()
{
    KXExpression *source = variable != nullptr ? static_cast<KXExpression *>(variable) : container;
    if (plainTextSource == 0) {
        bool plain = kind != KXchunkkindowner && !NamesObject(*this) && url == nullptr && source != nullptr &&
                     source->GetNodeKind() == kNodeVariable && source->GetVariableRef()->GetIndexCount() == 0 &&
                     HasTextLevels();
        plainTextSource = plain ? 1 : 2;
    }
    return plainTextSource == 1 ? static_cast<KXVariableRef *>(source) : nullptr;
}

int KXChunk::Eval(KXWorkValue &w)
{
    // A text chunk of a plain variable, the common case, reads the
    // variable's value in place.
    KXVariable *held = nullptr;
    if (KXVariableRef *ref = PlainTextSource()) {
        held = ref->Resolve(w);
        if (held == nullptr) {
            KXExecutionErrorAdd(KXerrorchunkcontainervalue, line, column);
            return 0;
        }
        // "line k of v" read where the variable's line index knows it.
        if (ReadIndexed(held->value, w))
            return 1;
        held->value.Fetch(w, false);
    } else {
        if (EvalContainerText(w) != 1)
            return 0;
        // Without text levels the container's value is passed on as it is, so arrays and numbers
        // keep their form.
        if (!HasTextLevels())
            return 1;
    }
    if (w.form == KXformarray)
        w.Clear();
    else if (w.form == KXformnumber || w.form == KXformempty)
        w.EnsureText();
    // Index expressions that run script could change the text a borrowed
    // value points at.
    if (!LevelsAreInert() && !w.OwnsText())
        w.Detach();
    const KXVariableValue *source = nullptr;
    if (lineLevel != nullptr || itemLevel != nullptr || wordLevel != nullptr)
        source = held != nullptr ? (held->value.HasText() ? &held->value : nullptr) : PlainContainerValue(w);
    // Cursors and index are offered to GetRange just while w still points at the variable's own
    // bytes. After the Detach above the addresses differ and the search runs without them.
    cursorSource = source != nullptr && source->GetTextView().data == w.GetText().data ? source : nullptr;
    int extracted = Extract(w);
    // Cleared at once, on failure as well, so that a later search does not take this variable for
    // its source.
    cursorSource = nullptr;
    if (extracted != 1) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorchunkextract, line, column, w.GetText());
        return 0;
    }
    return 1;
}

// Replaces w by the number of chunks of a type in this chunk's value. Types below KXchunkelement
// are objects and go to the hook. An array answers for elements and keys with its count and for
// other types with 0, and characters are counted as bytes.
int KXChunk::Count(uint32_t type, KXWorkValue &w)
{
    if (type < KXchunkelement) {
        if (KXchunkobjectservices.count == nullptr) {
            KXExecutionErrorAdd(KXerrorchunknoobject, line, column);
            return 0;
        }
        return KXchunkobjectservices.count(*this, type, w);
    }
    if (Eval(w) != 1)
        return 0;
    uint32_t n = 0;
    if (w.form == KXformarray) {
        if ((type == KXchunkelement || type == KXchunkkey) && w.array != nullptr && w.array->GetArray() != nullptr)
            n = w.array->GetArray()->count;
        w.SetNumber(n);
        return 1;
    }
    KXStringRef text = w.GetText();
    // Empty text has 0 chunks of each type. The test is needed because KXChunkCountDelimited
    // answers 1 for it.
    if (text.length != 0) {
        switch (type) {
        case KXchunkline:
            n = KXChunkCountDelimited(text, w.lineDelimiter);
            break;
        case KXchunkitem:
            n = KXChunkCountDelimited(text, w.itemDelimiter);
            break;
        case KXchunkword:
            n = KXChunkCountWords(text);
            break;
        case KXchunktoken:
            n = KXChunkCountTokens(text);
            break;
        case KXchunkcharacter:
            n = text.length;
            break;
        default:
            break;
        }
    }
    w.SetNumber(n);
    return 1;
}

// ---- writing -------------------------------------------------------------------

namespace {

// Replaces the range by the preposition: into, before or after it.
bool ReplaceRange(KXWorkValue &target, uint32_t s, uint32_t e, uint8_t preposition, const KXStringRef &text)
{
    // Before and after are replacements of an empty range at one of its ends. With "abc", range 1
    // to 2 and text X, into gives "aXc", before "aXbc" and after "abXc". Whatever is neither into
    // nor before is taken as after, so the caller checks the preposition first.
    if (preposition == KXchunkinto)
        return target.Replace(s, e, text);
    if (preposition == KXchunkbefore)
        return target.Replace(s, s, text);
    return target.Replace(e, e, text);
}

}  // namespace

// Tries to edit the variable's text without copying it. Returns 0 just for an error. A result of 1
// with done still false means that nothing was written and SetVariable must go the general way, as
// it does for arrays, for index expressions that may run script and for chunks that do not exist
// yet. The caller must have made sure that there is a variable.
int KXChunk::SetInPlace(KXWorkValue &w, uint8_t preposition, bool *done)
{
    *done = false;
    if (!LevelsAreInert())
        return 1;
    KXVariableRef *ref = GetVariableRef();
    KXWorkValue context(w);
    KXVariable *owner;
    KXVariableValue *value;
    if (ref->EvalContainer(context, &owner, &value) != 1) {
        KXExecutionErrorAdd(KXerrorchunkvariable, line, column);
        return 0;
    }
    if (value->IsArray() || !value->EnsureText(context))
        return 1;
    // With a gap open in the text (left by the last put), the range is
    // looked for from where the line cursor starts, only the bytes between
    // there and the gap moving; a range that needs more (another start,
    // counting all lines) closes the gap and is looked for again. So does
    // one whose index expressions read this value (the gap then closed).
    // A chunk drawn at random is looked for once, over the whole text:
    // asked again, it would draw again.
    const LineCursor &lines = cursors[0];
    KXStringRef seen = value->GetTextView();
    uint32_t from = 0;
    if (lines.value == value && lines.generation == value->GetGeneration() && lines.data == seen.data &&
        lines.length == seen.length && !DrawsAtRandom())
        from = lines.offset;
    KXStringRef current = DrawsAtRandom() ? value->GetText() : value->GetTextFrom(from);
    KXWorkValue view(w);
    // The view borrows the variable's bytes, so the offsets found in it apply to the variable
    // directly.
    view.SetStaticString(current);
    uint32_t s, e, missing;
    cursorSource = value;
    readFloor = from;
    int found = GetRange(view, false, false, true, &s, &e, &missing);
    readFloor = 0;
    if (found == 2 || (found == 1 && value->GetTextView().data != current.data)) {
        current = value->GetText();
        view.SetStaticString(current);
        found = GetRange(view, false, false, true, &s, &e, &missing);
    }
    cursorSource = nullptr;
    if (found != 1) {
        KXExecutionErrorAdd(KXerrorchunkrange, line, column);
        return 0;
    }
    // The missing lines or items need delimiters put in first, which the general way does on its
    // copy.
    if (missing != 0)
        return 1;
    KXStringRef text = w.GetText();
    // New text that lies in the container is copied before the container
    // may move.
    if (text.length != 0 && text.data >= current.data && text.data < current.data + current.length) {
        w.Detach();
        text = w.GetText();
    }
    bool stored;
    // Read before the store changes it, because KeepCursor needs the old generation to find what
    // was known about the text.
    uint64_t before = value->GetGeneration();
    // Text of the same length is written over the old bytes, so nothing after the range has to
    // move. The other cases change the length and work at the gap.
    if (preposition == KXchunkinto && e - s == text.length && value->GetKind() == KXvaluetext) {
        char *buffer;
        uint32_t length;
        stored = value->ReserveText(current.length, &buffer, &length);
        if (stored && text.length != 0)
            memcpy(buffer + s, text.data, text.length);
    } else if (preposition == KXchunkinto) {
        stored = value->ReplaceAtGap(text, s, e);
    } else {
        stored = value->InsertAtGap(text, preposition == KXchunkafter ? e : s);
    }
    if (!stored) {
        KXExecutionErrorAdd(KXerrorchunkstore, line, column);
        return 0;
    }
    // The text before the range is as it was.
    KeepCursor(value, before, s);
    owner->NotifyChanged(w, true);
    *done = true;
    return 1;
}

// Without text levels, "into" and "after" go straight to the variable as a set or an append. Other
// puts try SetInPlace first. What that leaves undone is carried out on a copy, which can be
// padded, and the whole result is then stored.
int KXChunk::SetVariable(KXWorkValue &w, uint8_t preposition)
{
    KXVariableRef *ref = GetVariableRef();
    ref->ReleaseNameValue();
    bool textual = HasTextLevels() || preposition != KXchunkinto;
    if (!textual || (preposition == KXchunkafter && !HasTextLevels())) {
        if (ref->Set(w, preposition == KXchunkafter) != 1) {
            KXExecutionErrorAdd(KXerrorchunkstore, line, column);
            return 0;
        }
        return 1;
    }
    bool done;
    if (SetInPlace(w, preposition, &done) != 1)
        return 0;
    if (done)
        return 1;
    KXWorkValue current(w);
    if (ref->Eval(current) != 1) {
        KXExecutionErrorAdd(KXerrorchunkvariable, line, column);
        return 0;
    }
    if (current.form == KXformarray)
        current.Clear();
    current.EnsureText();
    // The padding and the replacement must change a copy and not bytes still shared with the
    // variable, which gets its new text through Set below.
    current.Detach();
    uint32_t s, e;
    if (GetRange(current, true, false, true, &s, &e) != 1) {
        KXExecutionErrorAdd(KXerrorchunkrange, line, column);
        return 0;
    }
    if (!ReplaceRange(current, s, e, preposition, w.GetText()) || ref->Set(current, false) != 1) {
        KXExecutionErrorAdd(KXerrorchunkstore, line, column);
        return 0;
    }
    return 1;
}

namespace {

// The URL a url level names, as text of its own in address; false when its
// expression does not evaluate.
bool KXChunkUrlAddress(KXChunkLevel *url, KXWorkValue &address)
{
    if (url->first == nullptr || url->first->Eval(address) != 1)
        return false;
    address.EnsureText();
    address.Detach();
    return true;
}

// Writes an object's text: whole, or after a chunk of it changed.
bool KXChunkStoreObjectText(KXObject *object, uint32_t part, KXWorkValue &text, bool whole)
{
    if (!whole && KXchunkobjectservices.storeText != nullptr)
        return KXchunkobjectservices.storeText(object, part, text) == 1;
    return object->SetProp(part, kPropertyText, text) == 1;
}

}  // namespace

// Writes w into, before or after the chunk. Variables go to SetVariable, and ranges that a field
// finds for itself go to PutFieldUnicode. For other objects and for URLs the old text is read,
// changed and stored back, unless the whole of it is replaced. Missing lines and items are padded
// on the way.
int KXChunk::Set(KXWorkValue &w, uint8_t preposition)
{
    if (preposition != KXchunkinto && preposition != KXchunkbefore && preposition != KXchunkafter) {
        fprintf(stderr, "KXChunk: ERROR bad prep in gets\n");
        return 1;
    }
    // An array survives just when it replaces a whole container. As a piece of text it counts as
    // empty.
    if (w.form == KXformarray && (HasTextLevels() || preposition != KXchunkinto))
        w.Clear();
    else if (w.form == KXformnumber)
        w.NumberToText();
    if (!NamesObject(*this) && url == nullptr) {
        if (GetVariableRef() == nullptr) {
            KXExecutionErrorAdd(KXerrorchunksetnoobject, line, column);
            return 0;
        }
        return SetVariable(w, preposition);
    }
    KXObject *found = nullptr;
    uint32_t part = 0;
    KXWorkValue address(w);
    if (NamesObject(*this)) {
        if (ResolveObject(w, &found, &part, true) != 1) {
            KXExecutionErrorAdd(KXerrorchunksetnoobject, line, column);
            return 0;
        }
        if (!KXChunkObjectHoldsText(found)) {
            KXExecutionErrorAdd(KXerrorchunksetnotcontainer, line, column);
            return 0;
        }
        // A function's range (the selection, the found text) is the
        // field's to find: the text goes there as UTF-16 does.
        if (kind == KXchunkkindfunction && found->GetType() == KXobjecttypefield &&
            std::find(std::begin(kFieldRangeFunctions), std::end(kFieldRangeFunctions), function) !=
                std::end(kFieldRangeFunctions)) {
            w.EnsureText();
            if (!w.NativeToUnicode()) {
                KXExecutionErrorAdd(KXerrorchunkstore, line, column);
                return 0;
            }
            return PutFieldUnicode(w, found, part, preposition);
        }
    } else if (!KXChunkUrlAddress(url, address)) {
        KXExecutionErrorAdd(KXerrorchunkurlexpression, line, column);
        return 0;
    }
    KXWorkValue current(w);
    // Only a put into the entire container can leave the old text unread. A chunk, a function's
    // range, or text added before or after needs the old text to build on.
    bool whole = !HasTextLevels() && kind != KXchunkkindfunction && preposition == KXchunkinto;
    if (!whole) {
        if (found != nullptr) {
            if (found->GetProp(part, kPropertyText, current, false) != 1) {
                KXExecutionErrorAdd(KXerrorchunksetnotcontainer, line, column);
                return 0;
            }
        } else {
            current.CopyString(address.GetText());
            KXURLGet(current);
        }
        current.EnsureText();
        current.Detach();
        uint32_t s, e;
        if (GetRange(current, true, false, true, &s, &e) != 1) {
            KXExecutionErrorAdd(KXerrorchunkrange, line, column);
            return 0;
        }
        if (!ReplaceRange(current, s, e, preposition, w.GetText())) {
            KXExecutionErrorAdd(KXerrorchunkstore, line, column);
            return 0;
        }
    }
    KXWorkValue &data = whole ? w : current;
    bool stored = found != nullptr ? KXChunkStoreObjectText(found, part, data, whole) : KXURLPut(address, data);
    // A whole local URL that cannot be written says why in the result
    // only; the statement goes on.
    if (!stored && found == nullptr && whole && KXURLIsLocal(address.GetText()))
        return 1;
    if (!stored) {
        KXExecutionErrorAdd(KXerrorchunkstore, line, column);
        return 0;
    }
    return 1;
}

// Like Set, for UTF-16 text and for fields alone. Replacing the whole goes through the field's
// Unicode text property, and anything smaller through PutFieldUnicode.
int KXChunk::SetUnicode(KXWorkValue &w, uint8_t preposition)
{
    if (!NamesObject(*this)) {
        KXExecutionErrorAdd(KXerrorchunkunicodecontainer, line, column);
        return 0;
    }
    if (preposition != KXchunkinto && preposition != KXchunkbefore && preposition != KXchunkafter) {
        fprintf(stderr, "KXChunk: ERROR bad prep in gets\n");
        return 1;
    }
    KXObject *found = nullptr;
    uint32_t part = 0;
    if (ResolveObject(w, &found, &part, true) != 1) {
        KXExecutionErrorAdd(KXerrorchunksetnoobject, line, column);
        return 0;
    }
    // Only a field keeps UTF-16 text; the texts of clips, buttons and
    // images are native.
    if (found->GetType() != KXobjecttypefield) {
        KXExecutionErrorAdd(KXerrorchunkstore, line, column);
        return 0;
    }
    if (w.form == KXformarray)
        w.Clear();
    else if (w.form == KXformnumber)
        w.NumberToText();
    w.EnsureText();
    bool whole = !HasTextLevels() && kind != KXchunkkindfunction && preposition == KXchunkinto;
    if (whole) {
        if (found->SetProp(part, kPropertyUnicodeText, w) != 1) {
            KXExecutionErrorAdd(KXerrorchunkstore, line, column);
            return 0;
        }
        return 1;
    }
    return PutFieldUnicode(w, found, part, preposition);
}

int KXChunk::PutFieldUnicode(KXWorkValue &w, KXObject *field, uint32_t part, uint8_t preposition)
{
    if (KXchunkobjectservices.putUnicode == nullptr) {
        KXExecutionErrorAdd(KXerrorchunkstore, line, column);
        return 0;
    }
    return KXchunkobjectservices.putUnicode(*this, w, field, part, preposition);
}

int KXChunk::Delete(KXWorkValue &w)
{
    // Without a text level the chunk names an object, so the object itself is deleted, which is
    // left to the hook.
    if (!HasTextLevels()) {
        if (KXchunkobjectservices.deleteObject == nullptr) {
            KXExecutionErrorAdd(KXerrorchunknoobject, line, column);
            return 0;
        }
        return KXchunkobjectservices.deleteObject(*this, w);
    }
    // An object is tried first, then a variable, then a URL, and the same order decides below
    // where the shortened text is stored.
    KXVariableRef *ref = GetVariableRef();
    KXObject *found = nullptr;
    uint32_t part = 0;
    KXWorkValue current(w);
    KXWorkValue address(w);
    if (NamesObject(*this)) {
        if (ResolveObject(w, &found, &part, true) != 1) {
            KXExecutionErrorAdd(KXerrorchunknoobject, line, column);
            return 0;
        }
        // Only a button's or a field's text loses a chunk.
        uint32_t type = found->GetType();
        if ((type != KXobjecttypebutton && type != KXobjecttypefield) ||
            found->GetProp(part, kPropertyText, current, false) != 1) {
            KXExecutionErrorAdd(KXerrorchunknotext, line, column);
            return 0;
        }
    } else if (ref != nullptr) {
        ref->ReleaseNameValue();
        if (ref->Eval(current) != 1) {
            KXExecutionErrorAdd(KXerrorchunkvariable, line, column);
            return 0;
        }
    } else if (url != nullptr) {
        // The chunk is cut from what the URL names and the rest written
        // back, as a put into a chunk of a URL writes it.
        if (!KXChunkUrlAddress(url, address)) {
            KXExecutionErrorAdd(KXerrorchunkurlexpression, line, column);
            return 0;
        }
        current.CopyString(address.GetText());
        KXURLGet(current);
    } else {
        KXExecutionErrorAdd(KXerrorchunknotext, line, column);
        return 0;
    }
    if (current.form == KXformarray)
        current.Clear();
    current.EnsureText();
    current.Detach();
    // Nothing is padded: deleting a chunk that is not there leaves the
    // text as it was instead of adding the delimiters that would make it.
    uint32_t s, e;
    // The range here includes a delimiter, so that deleting item 2 of "a,b,c" leaves "a,c" and not
    // "a,,c".
    if (GetRange(current, false, true, true, &s, &e) != 1) {
        KXExecutionErrorAdd(KXerrorchunkrange, line, column);
        return 0;
    }
    // An empty range ends the work before the store, so the container is not written again with
    // the text it already has.
    if (s == e)
        return 1;
    bool stored = current.Replace(s, e, KXStringRef("", 0));
    if (stored)
        stored = found != nullptr ? KXChunkStoreObjectText(found, part, current, false)
                 : ref != nullptr ? ref->Set(current, false) == 1
                                  : KXURLPut(address, current);
    if (!stored) {
        KXExecutionErrorAdd(KXerrorchunkstore, line, column);
        return 0;
    }
    return 1;
}

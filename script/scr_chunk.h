// The chunk expression: everything a script can point at. Text chunks of a
// container ("char 3 to 5 of word 2 of line 4 of x"), objects ("field 2 of
// card 3 of stack "s""), objects with text chunks inside them, URLs as
// containers, and the special object words ("me", "target", "owner", the
// templates). This node parses all of them and reads, writes, counts and
// deletes text chunks; finding the object that the object levels name is
// the object model's work, reached through KXChunk::ResolveObject.
//
// A text range is found by one forward scan per level over the text the
// outer levels left (line, item, word, token, character); no level copies
// text. Indexes computed from numbers are clamped before they become
// integers, so no index reads outside its text.
#ifndef KX_SCRIPT_CHUNK_H
#define KX_SCRIPT_CHUNK_H

#include "foundation/fnd_memory.h"
#include "script/scr_node.h"

#include <cstdint>

class KXChunkIndex;
class KXObject;
class KXVariableValue;

// How a level picks its chunk.
enum : uint32_t {
    KXhowrecent = 9,
    KXhowthis = 10,
    KXhowfirst = 11,
    KXhowtenth = 20,
    KXhowlast = 21,
    KXhownext = 22,
    KXhowprevious = 23,
    KXhowmiddle = 24,
    KXhowany = 25,
    KXhowid = 27,
    KXhowexpression = 28,
    KXhowrange = 29,
};

// Level types: the chunk word codes of the factor row.
enum : uint32_t {
    KXchunkurl = 30,
    KXchunkurlheader = 31,
    KXchunkalias = 32,
    KXchunkdocument = 33,
    KXchunkstack = 41,
    KXchunkaudioclip = 42,
    KXchunkvideoclip = 43,
    KXchunkbackground = 44,
    KXchunkcard = 45,
    KXchunkmarked = 46,
    KXchunkgroup = 47,
    KXchunkcontrol = 48,
    KXchunkbutton = 49,
    KXchunkmenu = 50,
    KXchunkscrollbar = 51,
    KXchunkplayer = 52,
    KXchunkimage = 53,
    KXchunkgraphic = 54,
    KXchunkeps = 55,
    KXchunkmagnifier = 56,
    KXchunkcolorpalette = 57,
    KXchunkfield = 58,
    KXchunkelement = 59,
    KXchunkline = 60,
    KXchunkitem = 61,
    KXchunkword = 62,
    KXchunktoken = 63,
    KXchunkcharacter = 64,
    KXchunkkey = 66,
};

// What a chunk names besides its levels.
enum : uint32_t {
    KXchunkkindnone = 0,
    KXchunkkinddestination = 1,
    KXchunkkindvariable = 2,
    KXchunkkindexpression = 3,
    KXchunkkindme = 4,
    KXchunkkindmenuobject = 5,
    KXchunkkindtarget = 6,
    KXchunkkindtemplatebutton = 7,
    KXchunkkindtemplatestack = 18,
    KXchunkkindselectedobject = 19,
    KXchunkkindtopstack = 21,
    KXchunkkindclickstack = 22,
    KXchunkkindmousestack = 23,
    KXchunkkindfunction = 24,
    KXchunkkindowner = 25,
    KXchunkkindthisme = 26,
};

// Prepositions of Set.
enum : uint8_t {
    KXchunkafter = 1,
    KXchunkat = 3,
    KXchunkbefore = 4,
    KXchunkinto = 7,
};

// Flag bits of a chunk.
enum : uint8_t {
    KXchunkflagmarked = 0x01,      // card lookups among marked cards only
    KXchunkflagfromvalue = 0x02,   // text levels taken from a chunk held in a value
};

// Parse errors.
enum : uint16_t {
    KXerrorchunkbadordinal = 34,
    KXerrorchunkcontainerafterkind = 35,
    KXerrorchunkcontainer = 36,
    KXerrorchunkorder = 37,
    KXerrorchunkpreposition = 38,
    KXerrorchunksecondto = 39,
    KXerrorchunkbadtoken = 41,
    KXerrorchunkrangeend = 42,
    KXerrorchunklevelexpression = 43,
    KXerrorchunknotvariable = 44,
    KXerrorchunkownerchunk = 290,
    KXerrorchunkownerof = 297,
};

// Execution errors.
enum : uint16_t {
    KXerrorchunkcharacter = 64,
    KXerrorchunkdeleterefused = 76,
    KXerrorchunknotext = 65,
    KXerrorchunkurlexpression = 66,
    KXerrorchunknumber = 66,
    KXerrorchunkitem = 67,
    KXerrorchunkline = 68,
    KXerrorchunkowner = 69,
    KXerrorchunkrangeendvalue = 70,
    KXerrorchunkrangestartvalue = 71,
    KXerrorchunkfield = 73,
    KXerrorchunktoken = 74,
    KXerrorchunkword = 75,
    KXerrorchunknoobject = 77,
    KXerrorchunkurlvalue = 79,
    KXerrorchunkcontainervalue = 81,
    KXerrorchunkextract = 82,
    KXerrorchunkrange = 83,
    KXerrorchunkstore = 85,
    KXerrorchunkselectclosed = 93,
    KXerrorchunknotcontainer = 94,
    KXerrorchunksetnoobject = 95,
    KXerrorchunkvariable = 96,
    KXerrorchunksetnotcontainer = 97,
    KXerrorchunkunicodecontainer = 766,
    KXerrorchunkbadextents = 810,
};

// One level of a chunk, owned by it.
class KXChunkLevel {
public:
    KXChunkLevel(uint32_t how, uint32_t type) : how(how), type(type) {}
    // Deletes the expressions and the rest of its list.
    ~KXChunkLevel();
    KXChunkLevel(const KXChunkLevel &) = delete;
    KXChunkLevel &operator=(const KXChunkLevel &) = delete;

    uint32_t how;
    uint32_t type;
    uint32_t qualifier = 0;           // 44 or 45: "bg field", "card button"
    KXExpression *first = nullptr;    // owned
    KXExpression *second = nullptr;   // owned; ranges only
    KXChunkLevel *next = nullptr;     // owned
};

// Groups the how codes: 8 to 25 ordinal, 27 id, 28 expression.
enum KXChunkHowClass { KXhowclassinvalid = 0, KXhowclassordinal, KXhowclassid, KXhowclassexpression };
KXChunkHowClass KXChunkClassifyHow(uint32_t how);

// A byte range of a text, with the missing delimiters a pad would insert.
struct KXChunkRange {
    uint32_t start;
    uint32_t end;
};

// The number of lines (or items) of a text split at delimiter: 1 plus the
// delimiters that are not its last byte; an empty text counts 1.
uint32_t KXChunkCountDelimited(const KXStringRef &text, char delimiter);
// Runs separated by white space, a run opened by a double quote going
// through the closing quote or up to a line feed; an empty text counts 0.
uint32_t KXChunkCountWords(const KXStringRef &text);
// The tokens a script tokenizer reads from the text.
uint32_t KXChunkCountTokens(const KXStringRef &text);
// Past one word at p (not beyond end): a quoted word through its closing
// quote, stopping before a line feed; any other word up to white space.
const char *KXChunkSkipWord(const char *p, const char *end);
// Space, tab, line feed, vertical tab, form feed or return. Inline: the
// word walks ask it of every byte.
inline bool KXChunkIsWhiteSpace(char c)
{
    const uint64_t kWhite = (1ull << ' ') | (1ull << '\t') | (1ull << '\n') | (1ull << '\v') | (1ull << '\f') |
                            (1ull << '\r');
    return uint8_t(c) <= ' ' && ((kWhite >> uint8_t(c)) & 1) != 0;
}
// The value's text is the needle; the value becomes the number of the
// word (selector ">"), line ("<") or item (any other) of container in
// which it occurs, 0 when none, by the value's caseSensitive setting and
// delimiters (the wordOffset, lineOffset and itemOffset functions).
void KXChunkOffsetFind(KXWorkValue &w, const KXStringRef &container, bool wholeMatches, char selector);

class KXChunk : public KXExpression {
public:
    explicit KXChunk(bool destination);
    ~KXChunk() override;

    int Parse(KXTokenizer &t, bool article) override;
    // Parses the whole container of a text count ("the number of words of
    // the long date"), the current token being its first: 1, or 0 after a
    // parse error.
    int ParseTextContainer(KXTokenizer &t);
    // The chunk's text (or the object's) into w: 1, or 0 after an error.
    int Eval(KXWorkValue &w) override;
    KXVariableRef *GetVariableRef() override;

    // Narrows the value's text to the chunk's range.
    int Extract(KXWorkValue &w);
    // "put" w into (7), before (4) or after (1) the chunk.
    int Set(KXWorkValue &w, uint8_t preposition);
    // "put unicode": w is UTF-16 text for a field or a chunk of one;
    // variables, values and URLs hold none (error 766), other objects keep
    // native text only (error 85).
    int SetUnicode(KXWorkValue &w, uint8_t preposition);
    // Removes the chunk's text.
    int Delete(KXWorkValue &w);
    // The number of chunks of a type of the chunk's text, into w.
    int Count(uint32_t type, KXWorkValue &w);
    // Finds the chunk's byte range in w's text. With pad, the missing line
    // and item delimiters are inserted so the range exists; with
    // includeDelimiter, a removed range takes its delimiter with it. Pass
    // characters to apply the character level. 1, or 0 after the error of
    // the failing level; 2 when it would have read text before readFloor.
    int GetRange(KXWorkValue &w, bool pad, bool includeDelimiter, bool characters, uint32_t *start,
                 uint32_t *end, uint32_t *missing = nullptr);

    // Selects what the chunk names (objects/obj_chunkselect.cpp): a whole
    // object with position 3 joins the selection (replacing it with
    // replace); a field gets the chunk's characters, or its whole text,
    // collapsed to the end after (1) or to the start before (4); a line
    // of a button picks that menu item. 1, or 0 after error 77, 93, 65 or
    // 83.
    int Select(KXWorkValue &w, uint8_t position, bool text, bool replace);
    // Sets disabled (258) or hilite (463) of what the chunk names: the
    // object's property, or the flag of the menu item a line range of a
    // button names. 1, or 0 after error 145, 83 or 85.
    int SetBooleanProperty(KXWorkValue &w, uint32_t property, bool value);

    // The length of the chunk's text without the text, when the chunk is
    // a line or item of a plain variable named by a number and the
    // variable's line index knows where it lies: true with the length;
    // false, nothing evaluated: evaluate the chunk.
    bool IndexedLength(KXWorkValue &w, uint32_t *length);

    // Only a variable: no levels, no other container.
    bool IsPlainVariable() const;
    bool HasTextLevels() const;
    bool HasObjectLevels() const;
    bool IsLineChunk() const;
    // Hands the variable reference of a plain variable chunk to the caller.
    KXVariableRef *TakeVariable();

    // The object the object levels or the special kind name, found by the
    // object model's walk: 1 found, 0 not (after the error of the level
    // that failed; a chunk that names no object adds none). With
    // resolveValues, a container whose text is an object reference
    // ("field 1" held in a variable) names that object.
    int ResolveObject(KXWorkValue &w, KXObject **object, uint32_t *partId, bool resolveValues);

    // ---- the parsed form, read by the object model
    KXChunkLevel *url = nullptr;
    KXChunkLevel *stacks = nullptr;
    KXChunkLevel *background = nullptr;
    KXChunkLevel *card = nullptr;
    KXChunkLevel *groups = nullptr;
    KXChunkLevel *controls = nullptr;
    KXChunkLevel *lineLevel = nullptr;
    KXChunkLevel *tokenLevel = nullptr;
    KXChunkLevel *itemLevel = nullptr;
    KXChunkLevel *wordLevel = nullptr;
    KXChunkLevel *characterLevel = nullptr;
    KXExpression *container = nullptr;  // owned
    KXVariableRef *variable = nullptr;  // owned
    KXObject *object = nullptr;         // whose script was parsed ("me")
    uint32_t kind = KXchunkkindnone;
    uint32_t function = 0;
    uint8_t flags = 0;

private:
    // LevelsAreInert, found once the levels are parsed: 0 not yet, 1 yes,
    // 2 no.
    mutable uint8_t inertLevels = 0;
    int ParseStep(KXTokenizer &t, uint8_t kind, bool *done);
    int ParseLevel(KXTokenizer &t, uint32_t type);
    int ParseContainerFactor(KXTokenizer &t, bool backOverArticle, uint32_t newKind);
    int ParseFunctionWord(KXTokenizer &t, uint16_t code, bool *done);
    int ParseVariableWord(KXTokenizer &t, bool *done);
    bool FileLevel(KXChunkLevel *level);
    // The start (0-based) and count of a level over n chunks, n counted
    // only when needed; 0 after the error of the expression and the
    // level's own.
    template <typename Counter> int GetExtents(KXChunkLevel *level, KXWorkValue &w, Counter count, int64_t *start,
                                               int64_t *number);
    int EvalLevelNumber(KXExpression *e, KXWorkValue &w, uint16_t code, int64_t *out);
    // The container's text into w (variable, expression, URL or owner).
    int EvalContainerText(KXWorkValue &w);
    int SetVariable(KXWorkValue &w, uint8_t preposition);
    int SetInPlace(KXWorkValue &w, uint8_t preposition, bool *done);
    int StoreBack(KXWorkValue &text);
    // The object named by the reference a variable or value holds.
    int ResolveHeldReference(KXWorkValue &w, KXObject **object, uint32_t *partId);
    // Whether no index expression can run script.
    bool LevelsAreInert() const;
    // Whether a text level picks its chunk at random ("any line").
    bool DrawsAtRandom() const;
    // DrawsAtRandom, found once: 0 not yet, 1 yes, 2 no.
    mutable uint8_t randomLevels = 0;
    // Puts UTF-16 text into, before or after the field's chunk through the
    // object model; 1, or 0 after the error.
    int PutFieldUnicode(KXWorkValue &w, KXObject *field, uint32_t part, uint8_t preposition);

    // Where the line and item levels last found their chunk in a
    // variable's text, so a loop over "line i of x" or "item j of line i
    // of x" moves forward instead of counting from the start. Valid while
    // the value keeps its generation and the level its enclosing range.
    struct LineCursor {
        const KXVariableValue *value = nullptr;
        uint64_t generation = 0;
        const char *data = nullptr;
        uint32_t length = 0;
        uint32_t rangeStart = 0;
        uint32_t rangeEnd = 0;
        char delimiter = 0;
        int64_t index = 0;
        uint32_t offset = 0;
    };
    LineCursor cursors[2];  // lines, items
    // The variable value whose text the next GetRange works on, or null.
    const KXVariableValue *cursorSource = nullptr;
    // The bytes of the text before this offset are not the text's (a gap
    // lies there): GetRange answers 2 rather than read them.
    uint32_t readFloor = 0;
    // Keeps the cursor and the chunk indexes across a change of the value
    // from generation before that left its text before offset as it was.
    void KeepCursor(const KXVariableValue *value, uint64_t before, uint32_t offset);
    // The chunk index of kind over the text t when [s, e) is the whole
    // text of the variable value read (first: where its first chunk
    // starts), or null.
    KXChunkIndex *WholeTextIndex(const KXStringRef &t, uint32_t s, uint32_t e, int kind, uint32_t first);
    // The value of a plain variable container, or null.
    const KXVariableValue *PlainContainerValue(KXWorkValue &w);
    // The variable reference of a text chunk whose container is a plain
    // variable without indexes, or null; found once the chunk is parsed.
    KXVariableRef *PlainTextSource();
    // PlainTextSource, found once: 0 not yet, 1 a variable, 2 none.
    uint8_t plainTextSource = 0;
    // The one line, item or word of a variable's whole text that a number
    // names ("line k of v"), found by the chunk index alone: true with its range;
    // false, nothing evaluated, when the general way must find it.
    bool IndexedRange(KXWorkValue &w, uint32_t *start, uint32_t *end);
    // IndexedRange over the text t of the variable value; reading (not
    // for a put): words too, and a line or item one past the index's end,
    // noting where the next starts.
    bool IndexedRangeOf(const KXVariableValue &value, const KXStringRef &t, KXWorkValue &w, uint32_t *start,
                        uint32_t *end, bool reading);
    // Eval of such a chunk of a plain variable's value: the chunk's bytes
    // borrowed from the value's text, found by the chunk index alone, with
    // no working copy of the whole text; false, w unchanged: the general
    // way.
    bool ReadIndexed(const KXVariableValue &value, KXWorkValue &w);
    // The bytes of such a chunk in the value's text, found the same way.
    bool IndexedText(const KXVariableValue &value, KXWorkValue &w, KXStringRef *out);
    // IndexedRangeOf for a word ("word k of v"), by the text's word index.
    bool IndexedWordRangeOf(const KXVariableValue &value, const KXStringRef &t, KXWorkValue &w, uint32_t *start,
                            uint32_t *end);
    // Whether the only text level is a line, item or word level by
    // expression.
    bool HasSingleNumberedLevel();
    // Whether the only text level is a line, item or word level by
    // expression, found once the chunk is parsed: 0 not yet, 1 yes, 2 no.
    uint8_t singleNumberedLevel = 0;

    // Parsing state.
    bool expecting = true;
    bool sawArticle = false;
    uint32_t lastType = 0;
    uint32_t pendingOrdinal = 0;
    KXChunkLevel *lastTextLevel = nullptr;
    bool lastWasObject = false;
};

// Operations on whole objects that the object commands provide for
// chunks; each entry may be null until they exist, and then the chunk
// answers execution error 77.
struct KXChunkObjectServices {
    // Takes the place of the object model's walk when set (a test's
    // stand-in): 1 found, 0 not.
    int (*resolve)(KXChunk &chunk, KXWorkValue &w, KXObject **object, uint32_t *partId, bool resolveValues);
    // The number of objects of a type the chunk holds, into w; 1 or 0
    // after an error.
    int (*count)(KXChunk &chunk, uint32_t type, KXWorkValue &w);
    // Deletes the object the chunk names; 1 or 0 after an error.
    int (*deleteObject)(KXChunk &chunk, KXWorkValue &w);
    // Stores an object's new text after a chunk of it changed, keeping
    // what did not change (a field's styles); 1 or 0. Null: the object's
    // text property is set.
    int (*storeText)(KXObject *object, uint32_t part, KXWorkValue &text);
    // Puts UTF-16 text (w) into, before (4) or after (1) the chunk of a
    // field that the chunk's text levels or its function name, adding the
    // missing delimiters first; 1, or 0 after the error. Null: the chunk
    // answers execution error 85.
    int (*putUnicode)(KXChunk &chunk, KXWorkValue &w, KXObject *field, uint32_t part, uint8_t preposition);
};
extern KXChunkObjectServices KXchunkobjectservices;

#endif

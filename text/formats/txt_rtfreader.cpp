// The RTF reader of field text: a one-pass tokenizer and interpreter with a
// stack of group states. It understands character and paragraph
// formatting, the font and colour tables, code pages, Unicode escapes,
// old-style paragraph numbering and list tables, simple tables (cells
// become tab-separated text) and link and metadata fields; everything else
// is skipped.
#include "text/formats/txt_rtftext.h"

#include "foundation/fnd_nativechars.h"
#include "platform/shim/shim_codepage.h"
#include "text/formats/txt_importrun.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Control word codes; words of one effect share a code.
enum Code : uint8_t {
    // WordCode finds these values through the literal numbers in kWords, so a code renumbered here
    // has to be renumbered in that table too.
    kWordNone = 0, kWordBin = 4, kWordSkipDestination = 7, kWordLine = 8, kWordTab = 9, kWordUnicode = 10,
    kWordPar = 11, kWordPard = 12, kWordUc = 13, kWordDeff = 14, kWordFonttbl = 15, kWordF = 16,
    kWordFcharset = 17, kWordFs = 18, kWordCpg = 19, kWordFname = 20, kWordColortbl = 21, kWordRed = 22,
    kWordBlue = 23, kWordGreen = 24, kWordB = 25, kWordDown = 26, kWordI = 27, kWordPlain = 28, kWordStrike = 29,
    kWordUl = 30, kWordUlnone = 31, kWordUp = 32, kWordNosupersub = 33, kWordCf = 34, kWordCb = 35, kWordAnsi = 36,
    kWordMac = 37, kWordPc = 38, kWordPca = 39, kWordAnsicpg = 40, kWordCell = 41, kWordRow = 42, kWordBullet = 43,
    kWordLquote = 44, kWordRquote = 45, kWordLdblquote = 46, kWordRdblquote = 47, kWordPn = 48, kWordPnlvl = 50,
    kWordPnlvlblt = 51, kWordPnlvlbody = 52, kWordPndec = 53, kWordPnlcltr = 54, kWordPnlcrm = 55,
    kWordPnucltr = 56, kWordPnucrm = 57, kWordPntxtb = 58, kWordPntxta = 59, kWordListtable = 60, kWordList = 61,
    kWordListid = 62, kWordListlevel = 63, kWordListtext = 64, kWordLevelnfc = 65, kWordLeveltext = 66,
    kWordListoverridetable = 67, kWordListoverride = 68, kWordLs = 69, kWordIlvl = 70, kWordCbpat = 71,
    kWordBrdrw = 72, kWordBrdrcf = 73, kWordBrdsp = 74, kWordFi = 75, kWordLi = 76, kWordRi = 77, kWordSb = 78,
    kWordSa = 79, kWordQl = 80, kWordQc = 81, kWordQr = 82, kWordTx = 83, kWordField = 84, kWordFldinst = 85,
};

// One spelling of a control word and the number of the Code value it stands for; several spellings
// may carry the same number, as "dn" and "sub" both give 26.
struct Word {
    const char *name;
    uint8_t code;
};
const Word kWords[] = {
    {"bin", 4},         {"*", 7},           {"header", 7},      {"stylesheet", 7},  {"info", 7},
    {"object", 7},      {"pict", 7},        {"pntext", 7},      {"line", 8},        {"tab", 9},
    {"u", 10},          {"par", 11},        {"pard", 12},       {"uc", 13},         {"deff", 14},
    {"fonttbl", 15},    {"f", 16},          {"fcharset", 17},   {"fs", 18},         {"cpg", 19},
    {"fname", 20},      {"colortbl", 21},   {"red", 22},        {"blue", 23},       {"green", 24},
    {"b", 25},          {"dn", 26},         {"sub", 26},        {"i", 27},          {"plain", 28},
    {"strike", 29},     {"ul", 30},         {"ulnone", 31},     {"up", 32},         {"super", 32},
    {"nosupersub", 33}, {"cf", 34},         {"cb", 35},         {"chcbpat", 35},    {"highlight", 35},
    {"ansi", 36},       {"mac", 37},        {"pc", 38},         {"pca", 39},        {"ansicpg", 40},
    {"cell", 41},       {"row", 42},        {"bullet", 43},     {"lquote", 44},     {"rquote", 45},
    {"ldblquote", 46},  {"rdblquote", 47},  {"pn", 48},         {"pnlvl", 50},      {"pnlvlblt", 51},
    {"pnlvlbody", 52},  {"pndec", 53},      {"pnlcltr", 54},    {"pnlcrm", 55},     {"pnucltr", 56},
    {"pnucrm", 57},     {"pntxtb", 58},     {"pntxta", 59},     {"listtable", 60},  {"list", 61},
    {"listid", 62},     {"listlevel", 63},  {"listtext", 64},   {"levelnfc", 65},   {"leveltext", 66},
    {"listoverridetable", 67}, {"listoverride", 68}, {"ls", 69}, {"ilvl", 70},     {"cbpat", 71},
    {"brdrw", 72},      {"brdrcf", 73},     {"brdsp", 74},      {"fi", 75},         {"li", 76},
    {"ri", 77},         {"sb", 78},         {"sa", 79},         {"ql", 80},         {"qc", 81},
    {"qr", 82},         {"tx", 83},         {"field", 84},      {"fldinst", 85},
};

// Compares the length before the bytes because the name points into the input and has no
// terminator; this also keeps "b" from matching "bin" or "blue". The match is case-sensitive, and
// an unknown word becomes kWordNone, which most handlers ignore.
uint8_t WordCode(const char *name, uint32_t length)
{
    for (const Word &w : kWords)
        if (strlen(w.name) == length && memcmp(w.name, name, length) == 0)
            return w.code;
    return kWordNone;
}

// Destinations of a group.
enum Destination : uint8_t {
    // The destination decides what Char, Unit and Word do with a token. A nested group inherits
    // it, and closing the group brings back the outer one, so a handler can change it without ever
    // restoring it.
    kSkip = 0, kText = 1, kFontTable = 2, kColorTable = 3, kNumbering = 4, kNumberingBefore = 5, kListTable = 7,
    kLevelText = 8, kOverrideTable = 9, kListText = 10, kFieldInstruction = 12,
};

// Code pages: the document's, byte for byte, none (text dropped); any
// other value is a Windows code page number.
const uint32_t kCodePageDocument = 0;
const uint32_t kCodePageLatin1 = 1;
const uint32_t kCodePageNone = 6;
const uint32_t kCodePageNative = 1252;
const uint32_t kCodePageMacRoman = 10000;

// Character flags of a group state.
enum : uint8_t { kItalic = 1, kBold = 2, kUnderline = 4, kRaised = 8, kLowered = 16, kStrike = 32, kLinkStyle = 64 };

// A list style one above the eight that numbering words and list levels produce. GroupEnd sets it
// for a paragraph whose written list text was blank, and EmitParagraph then lets it override the
// list table.
const uint32_t kListSkip = 9;
// Groups nest at most this deep; deeper ones are counted, not kept.
const size_t kMaxGroupDepth = 1024;
// Longest control word and parameter.
const uint32_t kMaxWordLetters = 30;
// Counts the minus sign as well, so a negative parameter may have one digit fewer.
const uint32_t kMaxParameter = 19;
// Longest font name and field instruction kept.
const size_t kMaxFontName = 255;
// Bytes beyond this are dropped, which can cut off the closing quote; ParseFieldInstruction then
// ignores the whole instruction.
const size_t kMaxInstruction = 65536;

// The state of one group.
struct RtfState {
    // Chosen by the first destination word of the group; unknown words leave it as it is.
    uint8_t destination = kText;
    bool starSeen = false;  // an asterisk was read in the font table
    // Set by \f from the font's character set. kCodePageDocument means the font decides nothing,
    // and CodePage() then looks further.
    uint32_t codePage = kCodePageDocument;
    int32_t skipCount = 1;
    std::string font;
    uint8_t flags = 0;
    // Zero means that no size was set, and Look() then leaves the size out.
    int32_t size = 0;      // half-points
    // -1 stands for no colour, here and in the other colour fields; real values have a zero top
    // byte and so cannot collide with it.
    int32_t color = -1;    // 0x00BBGGRR
    int32_t back = -1;
    // Counted from 0, while numberingDepth and levelCount count from 1.
    int32_t listDepth = 0;
    // The number given by \ls, which leads through the override table to a list; it has an effect
    // only once a list table has been read.
    int32_t listOverride = 0;
    // The style from old-style numbering, or kListSkip: 1 to 3 are bullets, 4 decimal, 5 and 6
    // lower and upper letters, 7 and 8 lower and upper roman.
    int32_t listStyle = 0;
    int32_t align = 0;
    // These measures stay in twips, twentieths of a point, until EmitParagraph divides them by 20.
    int32_t borderWidth = 0, borderSpacing = 0;
    int32_t firstIndent = 0, leftIndent = 0, rightIndent = 0, spaceBefore = 0, spaceAfter = 0;
    int32_t parBack = -1, borderColor = -1;
    std::string charMetadata, parMetadata, link;

    // Tells GroupEnd whether closing a group changes paragraph formatting. A new paragraph field
    // must be compared here too, or text waiting in the closing group could start its paragraph
    // with the outer group's value.
    bool SameParagraph(const RtfState &o) const
    {
        return listStyle == o.listStyle && listDepth == o.listDepth && listOverride == o.listOverride &&
               align == o.align && borderWidth == o.borderWidth && borderSpacing == o.borderSpacing &&
               firstIndent == o.firstIndent && leftIndent == o.leftIndent && rightIndent == o.rightIndent &&
               spaceBefore == o.spaceBefore && spaceAfter == o.spaceAfter && parBack == o.parBack &&
               borderColor == o.borderColor && parMetadata == o.parMetadata;
    }
};

// The character format of delivered text.
struct CharFormat {
    // A copy of the character fields of RtfState, kept apart because the group that set them may
    // be closed before the text is delivered.
    std::string font;
    uint8_t flags = 0;
    int32_t size = 0;
    int32_t color = -1, back = -1;
    std::string link, metadata;
    bool operator==(const CharFormat &o) const
    {
        return font == o.font && flags == o.flags && size == o.size && color == o.color && back == o.back &&
               link == o.link && metadata == o.metadata;
    }
    bool operator!=(const CharFormat &o) const { return !(*this == o); }
};

struct FontEntry {
    int32_t number = 0;
    // Stays empty when the entry names nothing, which later reads as no font set.
    std::string name;
    int32_t charset = 0;
};

struct ListEntry {
    int32_t id = -1;
    // One style for each of nine levels; 0 means not chosen yet, and the first word or character
    // that chooses one wins.
    uint8_t styles[9] = {};
};

// Links the number used by \ls to the id of a list; -1 marks a half that has not been read.
struct OverrideEntry {
    int32_t number = -1;
    int32_t list = -1;
};

enum TokenKind { kTokenEnd, kTokenError, kTokenGroupStart, kTokenGroupEnd, kTokenChar, kTokenWord };
struct Token {
    TokenKind kind;
    uint8_t byte;      // a character
    // Only the font table looks at this, to tell a semicolon in a name from the one that ends the
    // entry.
    bool escaped;      // written as a hexadecimal escape
    uint8_t code;      // a control word or symbol
    bool hasParameter;
    int32_t parameter;
};

// Takes 64-bit input so that callers can pass sums and products beyond 32 bits; both bounds must
// themselves fit in 32 bits.
int32_t Clamp(int64_t value, int64_t low, int64_t high)
{
    return int32_t(value < low ? low : value > high ? high : value);
}

// The code page of a font's character set.
uint32_t CharsetCodePage(int32_t charset)
{
    // Character sets that are not listed, the default set 1 among them, fall through to the
    // document's code page. Set 2 holds symbols without a code page, so its bytes are dropped.
    static const struct { int32_t charset; uint32_t codePage; } table[] = {
        {0, 1252},   {2, kCodePageNone}, {77, kCodePageMacRoman}, {128, 932},  {129, 949}, {130, 1361},
        {134, 936},  {136, 950},         {161, 1253},             {162, 1254}, {163, 1258}, {177, 1255},
        {178, 1256}, {186, 1257},        {204, 1251},             {222, 874},  {238, 1250}, {254, 437}};
    for (const auto &entry : table)
        if (entry.charset == charset)
            return entry.codePage;
    return kCodePageDocument;
}

// Parse pulls tokens from Next and hands each to GroupStart, GroupEnd, Char or Word, which act by
// the destination of the top state. Text gathers in pendingBytes, is converted into pendingUnits
// and goes to the last paragraph as runs when Flush is called. Paragraph formatting is read from
// the state only when a paragraph is emitted. Build is called once, after Parse.
class RtfReader {
public:
    RtfReader(KXObject *parent, const char *data, uint32_t length) : parent(parent), data(data), length(length)
    {
        // The base state is not popped by GroupEnd, so State() is valid for the life of the
        // reader.
        states.emplace_back();
        // A placeholder that keeps paragraphs.back() valid before the first real paragraph is
        // emitted; Build removes it when it stayed empty and others follow.
        paragraphs.emplace_back();
        paragraphs.back().holder.reset(new (std::nothrow) KXParagraph);
        if (paragraphs.back().holder == nullptr)
            failed = true;
    }
    // Reads the whole text; false when it is malformed.
    bool Parse();
    KXParagraph *Build();

private:
    // The reference dies as soon as a group is opened or closed, because the vector may move or
    // drop the state.
    RtfState &State() { return states.back(); }
    // The code page of text in the current group: its font's, else the
    // default font's when it names no font, else the document's.
    uint32_t CodePage();
    Token Next();
    void GroupStart();
    bool GroupEnd();
    void Char(uint8_t byte, bool escaped);
    void Unit(uint16_t unit);
    void Word(const Token &token);
    void TextWord(const Token &token);
    void FontTableWord(const Token &token);
    void ListWord(const Token &token);
    void NumberingWord(const Token &token);
    void TextByte(uint8_t byte, uint32_t codePage);
    void BeforeText();
    void ParagraphBreak();
    void ConvertPending();
    void Flush();
    void EmitParagraph();
    uint16_t ByteToUnit(uint8_t byte);
    void ParseFieldInstruction();
    void AddPiece(const std::vector<uint16_t> &units);
    KXImportLook Look() const;
    void LevelStyleFromChar(uint16_t unit);

    KXObject *parent;
    const char *data;
    uint32_t length;
    uint32_t at = 0;
    // Bytes of a \bin still to be returned as plain characters, whatever they look like.
    uint32_t rawCount = 0;
    int64_t skipCountdown = 0;
    // Set when memory runs out; it ends the loop in Parse.
    bool failed = false;
    std::vector<RtfState> states;
    // The number of open groups beyond kMaxGroupDepth, which have no state of their own.
    size_t overflow = 0;
    std::unordered_map<int32_t, FontEntry> fonts;
    FontEntry font;  // the entry being read
    // True from the \f of an entry to its unescaped semicolon; characters outside that span are
    // not part of a name.
    bool fontOpen = false;
    // Indexed by \cf and the like; an entry without components is stored as -1, no colour.
    std::vector<int32_t> colors;
    int32_t red = 0, green = 0, blue = 0;
    bool componentSeen = false;
    std::vector<ListEntry> lists;
    // Holds indexes instead of pointers because the vector moves its entries as it grows.
    std::unordered_map<int32_t, size_t> listById;
    // The level being read, counted from 1; 0 before the first \listlevel of a list.
    uint32_t levelCount = 0;
    // Once set, old-style \pn groups are ignored and list styles come from the tables.
    bool listTableRead = false;
    std::vector<OverrideEntry> overrides;
    std::unordered_map<int32_t, size_t> overrideByNumber;
    uint32_t documentCodePage = kCodePageNative;
    int32_t defaultFont = -1;
    // Bytes not converted yet, all in pendingCodePage. They follow pendingUnits in the text, so
    // ConvertPending must run before anything is added to the units, or characters change places.
    std::string pendingBytes;
    uint32_t pendingCodePage = kCodePageNative;
    std::vector<uint16_t> pendingUnits;
    CharFormat format;  // of the pending text
    // Spares a comparison of formats for each character; code that changes a character field of
    // the state must set it, or the following text keeps the old look.
    bool formatChanged = true;
    // A new paragraph is owed but not made yet. It starts true so that the first text opens a
    // paragraph with the formatting in force.
    bool breakPending = true;
    // The tab after a cell is owed; it is written only when more text or another cell follows, so
    // a row does not end in a tab.
    bool cellPending = false;
    int32_t numberingStyle = 0, numberingDepth = 1;
    // Set by the first character of the text before the number, so that later ones do not change
    // the bullet.
    bool numberingCharSeen = false;
    bool listTextBlank = false;
    std::string instruction;
    std::vector<KXStyledParagraph> paragraphs;
    // Owns the runs the paragraphs point to, so it has to live until Build has finished.
    KXImportRuns runs;
};

// Reads one token and moves past it. Raw bytes come first, then line ends are dropped, and what
// remains is a brace, a plain character or something after a backslash. On an error the position
// stays where it is, and Parse stops.
Token RtfReader::Next()
{
    Token t = {kTokenEnd, 0, false, 0, false, 0};
    for (;;) {
        // Tested before line ends and braces, since binary data may contain either.
        if (rawCount > 0 && at < length) {
            rawCount--;
            t.kind = kTokenChar;
            t.byte = uint8_t(data[at++]);
            return t;
        }
        if (at >= length)
            return t;
        char c = data[at];
        if (c != '\r' && c != '\n')
            break;
        at++;
    }
    char c = data[at];
    if (c == '{' || c == '}') {
        at++;
        t.kind = c == '{' ? kTokenGroupStart : kTokenGroupEnd;
        return t;
    }
    if (c != '\\') {
        at++;
        t.kind = kTokenChar;
        t.byte = uint8_t(c);
        return t;
    }
    if (at + 1 >= length) {
        t.kind = kTokenError;
        return t;
    }
    char n = data[at + 1];
    // For \'e9 the digits are 14 and 9, so the byte is 14 << 4 | 9 = 0xE9. Fewer than two
    // hexadecimal digits make the text malformed.
    if (n == '\'') {
        if (at + 3 >= length || !KXNativeCharIsHexDigit(data[at + 2]) || !KXNativeCharIsHexDigit(data[at + 3])) {
            t.kind = kTokenError;
            return t;
        }
        auto digit = [](char d) { return d <= '9' ? d - '0' : (KXNativeCharToLower(d) - 'a' + 10); };
        t.kind = kTokenChar;
        t.escaped = true;
        t.byte = uint8_t(digit(data[at + 2]) << 4 | digit(data[at + 3]));
        at += 4;
        return t;
    }
    if (n == '\\' || n == '{' || n == '}') {
        at += 2;
        t.kind = kTokenChar;
        t.byte = uint8_t(n);
        return t;
    }
    bool letter = (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z');
    // Symbols without a code become kWordNone and leave no text behind.
    if (!letter) {
        // A control symbol; a backslash before a line end is a paragraph.
        at += 2;
        t.kind = kTokenWord;
        t.code = n == '*' ? kWordSkipDestination : n == '\n' || n == '\r' ? kWordPar : kWordNone;
        return t;
    }
    uint32_t start = at + 1, p = start;
    while (p < length && ((data[p] >= 'a' && data[p] <= 'z') || (data[p] >= 'A' && data[p] <= 'Z')))
        p++;
    if (p - start > kMaxWordLetters) {
        t.kind = kTokenError;
        return t;
    }
    t.kind = kTokenWord;
    t.code = WordCode(data + start, p - start);
    uint32_t number = p;
    // A minus counts as a sign only when a digit follows; otherwise it stays in the input and is
    // read as text.
    bool negative = p < length && data[p] == '-' && p + 1 < length && KXNativeCharIsDigit(data[p + 1]);
    if (negative)
        p++;
    int64_t value = 0;
    while (p < length && KXNativeCharIsDigit(data[p])) {
        // The value saturates; only the written length is bounded.
        if (value <= INT32_MAX)
            value = value * 10 + (data[p] - '0');
        p++;
    }
    if (p - number > kMaxParameter) {
        t.kind = kTokenError;
        return t;
    }
    if (p > number) {
        t.hasParameter = true;
        t.parameter = Clamp(negative ? -value : value, INT32_MIN, INT32_MAX);
    }
    // One space belongs to the control word as its delimiter; a second one is text.
    if (p < length && data[p] == ' ')
        p++;
    at = p;
    return t;
}

// Runs until the end, an error or lack of memory. The pending text is flushed before a malformed
// text is reported, so what was read up to there can still be built.
bool RtfReader::Parse()
{
    while (!failed) {
        Token t = Next();
        if (t.kind == kTokenError) {
            Flush();
            return false;
        }
        if (skipCountdown > 0) {
            if (t.kind == kTokenChar || t.kind == kTokenWord) {
                skipCountdown--;
                // A \bin and its data count as one skipped item. Its bytes are jumped over here
                // because Word, which would set rawCount, is not reached; the comparison with what
                // is left keeps the position inside the input.
                if (t.kind == kTokenWord && t.code == kWordBin && t.hasParameter && t.parameter > 0)
                    at = length - at < uint32_t(t.parameter) ? length : at + uint32_t(t.parameter);
                continue;
            }
            // A brace or the end of the text cuts the skipping short, so a short fallback cannot
            // swallow the end of its group.
            skipCountdown = 0;
        }
        switch (t.kind) {
        // Groups left open here do not make the text malformed.
        case kTokenEnd:
            Flush();
            return !failed;
        case kTokenGroupStart:
            GroupStart();
            break;
        case kTokenGroupEnd:
            if (!GroupEnd()) {
                Flush();
                return false;
            }
            break;
        case kTokenChar:
            Char(t.byte, t.escaped);
            break;
        case kTokenWord:
            Word(t);
            break;
        default:
            break;
        }
    }
    return false;
}

void RtfReader::GroupStart()
{
    // A deeper group gets no state and works on the last one kept; the count lets its closing
    // brace be matched without popping that state.
    if (states.size() >= kMaxGroupDepth) {
        overflow++;
        return;
    }
    // The new group starts with all the settings of the one around it. The copy is made first
    // because push_back may move the states.
    RtfState copy = State();
    states.push_back(std::move(copy));
}

// Drops the group's state and passes on what the group was read for, such as its numbering or
// link, to the group around it. False means a closing brace without an opening one.
bool RtfReader::GroupEnd()
{
    if (overflow > 0) {
        overflow--;
        return true;
    }
    if (states.size() < 2)
        return false;
    RtfState &closing = states.back();
    RtfState &below = states[states.size() - 2];
    // Must happen before the pop, because a paragraph emitted by Flush takes its formatting from
    // the top state.
    if (!closing.SameParagraph(below))
        Flush();
    // Copied out because the reference to the closing state is dead after pop_back.
    uint8_t destination = closing.destination;
    states.pop_back();
    RtfState &now = State();
    if (destination == kNumbering) {
        // The numbering was gathered in members while the group was read; now it becomes part of
        // the paragraph formatting around it, with the depth changed from 1-based to 0-based.
        now.listStyle = numberingStyle;
        now.listDepth = numberingDepth - 1;
    } else if (destination == kListText && listTextBlank) {
        now.listStyle = kListSkip;
    } else if (destination == kFieldInstruction && now.destination != kFieldInstruction) {
        // Runs only when the outermost instruction group closes, so an instruction split over
        // nested groups is complete. The link or metadata lands in the enclosing group and ends
        // with it.
        ParseFieldInstruction();
    }
    // The character format has gone back to the outer group's, so the next text has to compare it
    // with the pending one.
    formatChanged = true;
    return true;
}

uint32_t RtfReader::CodePage()
{
    const RtfState &s = State();
    if (s.codePage != kCodePageDocument)
        return s.codePage;
    // The default font counts only while no font name is in force, which is also the case after
    // \plain or after a \f with a number the table does not have.
    auto found = s.font.empty() ? fonts.find(defaultFont) : fonts.end();
    if (found != fonts.end() && found->second.charset != 1 &&
        CharsetCodePage(found->second.charset) != kCodePageDocument)
        return CharsetCodePage(found->second.charset);
    return documentCodePage;
}

// Converts a single byte on its own, for numbering and level text. It returns 0, which callers
// skip, when the byte gives no single unit, as with the first half of a double-byte character.
uint16_t RtfReader::ByteToUnit(uint8_t byte)
{
    uint32_t codePage = CodePage();
    if (codePage == kCodePageNative)
        return KXNativeByteToUnicode(byte);
    if (codePage == kCodePageLatin1)
        return byte;
    uint16_t unit = 0;
    char c = char(byte);
    if (codePage == kCodePageNone || KXCodePageToUnicode(codePage, &c, 1, &unit, 2) != 2)
        return 0;
    return unit;
}

// A numbering or level text character choosing a bullet style.
void RtfReader::LevelStyleFromChar(uint16_t unit)
{
    if (unit == 0)
        return;
    // A small black square gives style 3, a white bullet style 2 and any other character style 1.
    uint8_t style = unit == 0x25AA ? 3 : unit == 0x25E6 ? 2 : 1;
    if (State().destination == kNumberingBefore) {
        // Only bullets take their style from the text before the number.
        if (!numberingCharSeen && numberingStyle <= 3)
            numberingStyle = style;
        numberingCharSeen = true;
        return;
    }
    // Values below 32 are the length and the level placeholders of a level text, and the semicolon
    // ends it; none of them is a bullet. The checks also keep the index below within the nine
    // slots.
    if (unit == ';' || unit < 32 || levelCount == 0 || levelCount > 9 || lists.empty())
        return;
    uint8_t &slot = lists.back().styles[levelCount - 1];
    // A number format read earlier stays; only a level without one takes its bullet from the text.
    if (slot == 0)
        slot = style;
}

// Sends a character to where the current destination wants it; in the remaining destinations it is
// dropped.
void RtfReader::Char(uint8_t byte, bool escaped)
{
    RtfState &s = State();
    switch (s.destination) {
    case kText:
        TextByte(byte, CodePage());
        break;
    case kFontTable:
        // An escaped semicolon belongs to the name.
        if (byte == ';' && !escaped) {
            // Stored only at the semicolon, when name and character set are complete; a number
            // used twice keeps the later entry.
            if (fontOpen)
                fonts[font.number] = font;
            fontOpen = false;
        } else if (fontOpen && font.name.size() < kMaxFontName) {
            font.name += char(byte);
        }
        break;
    case kColorTable:
        if (byte == ';') {
            // Red goes in the low byte: \red255\green0\blue128; is stored as 0x8000FF. A bare
            // semicolon stores -1 but still takes up an index, so later entries keep their
            // numbers.
            colors.push_back(componentSeen ? int32_t(blue << 16 | green << 8 | red) : -1);
            red = green = blue = 0;
            componentSeen = false;
        }
        break;
    case kNumberingBefore:
    case kLevelText:
        LevelStyleFromChar(ByteToUnit(byte));
        break;
    case kListText:
        // Only spaces leave the list text blank; control words such as \tab do not reach this and
        // do not count.
        if (byte != ' ')
            listTextBlank = false;
        break;
    case kFieldInstruction:
        if (instruction.size() < kMaxInstruction)
            instruction += char(byte);
        break;
    default:
        break;
    }
}

void RtfReader::Unit(uint16_t unit)
{
    switch (State().destination) {
    case kText:
        // The Unicode line and paragraph separators begin a new paragraph and are not kept as
        // characters.
        if (unit == 8232 || unit == 8233) {
            ParagraphBreak();
            return;
        }
        BeforeText();
        // Earlier bytes go in first, to keep the order of the text.
        ConvertPending();
        if (cellPending) {
            pendingUnits.push_back(9);
            cellPending = false;
        }
        pendingUnits.push_back(unit);
        break;
    case kNumberingBefore:
    case kLevelText:
        LevelStyleFromChar(unit);
        break;
    case kListText:
        if (unit != ' ')
            listTextBlank = false;
        break;
    case kFieldInstruction: {
        uint8_t byte = '?';
        KXUnicodeToNativeByte(unit, &byte);
        if (instruction.size() < kMaxInstruction)
            instruction += char(byte);
        break;
    }
    default:
        break;
    }
}

// Delivers the pending text first when the format in force differs from
// the pending text's.
void RtfReader::BeforeText()
{
    if (!formatChanged)
        return;
    formatChanged = false;
    const RtfState &s = State();
    CharFormat now;
    now.font = s.font;
    now.flags = s.flags;
    now.size = s.size;
    now.color = s.color;
    now.back = s.back;
    now.link = s.link;
    now.metadata = s.charMetadata;
    // Comparing the whole format means that a switch on and off again, as in \b\b0, does not split
    // the text into two runs.
    if (now != format) {
        // Flush has to come before the assignment, because Look() reads this member for the text
        // still pending.
        Flush();
        format = now;
    }
}

void RtfReader::TextByte(uint8_t byte, uint32_t codePage)
{
    BeforeText();
    // The owed cell tab goes between the old text and this byte, and it is written even when the
    // byte itself is dropped for lack of a code page.
    if (cellPending) {
        ConvertPending();
        pendingUnits.push_back(9);
        cellPending = false;
    }
    if (codePage == kCodePageNone)
        return;
    if (codePage == kCodePageLatin1) {
        ConvertPending();
        pendingUnits.push_back(byte);
        return;
    }
    // One conversion handles one code page, so a change converts what has gathered so far.
    if (!pendingBytes.empty() && pendingCodePage != codePage)
        ConvertPending();
    pendingCodePage = codePage;
    pendingBytes += char(byte);
}

// Converts the gathered bytes together, so that a double-byte character read as two tokens is
// still seen whole.
void RtfReader::ConvertPending()
{
    if (pendingBytes.empty())
        return;
    if (pendingCodePage == kCodePageNative) {
        for (char c : pendingBytes)
            pendingUnits.push_back(KXNativeByteToUnicode(uint8_t(c)));
    } else {
        std::vector<uint16_t> units(pendingBytes.size() + 1);
        // The capacity is given in bytes and the result is halved, since both are byte counts and
        // not units.
        size_t made = KXCodePageToUnicode(pendingCodePage, pendingBytes.data(), pendingBytes.size(), units.data(),
                                          units.size() * 2);
        pendingUnits.insert(pendingUnits.end(), units.begin(), units.begin() + long(made / 2));
    }
    pendingBytes.clear();
}

// Delivers the pending text in the pending format. Without text it does nothing, and an owed
// paragraph stays owed.
void RtfReader::Flush()
{
    ConvertPending();
    if (pendingUnits.empty())
        return;
    // The paragraph is made only now, so it takes the formatting that was set between the break
    // and this point.
    if (breakPending) {
        EmitParagraph();
        breakPending = false;
    }
    AddPiece(pendingUnits);
    pendingUnits.clear();
}

// An owed paragraph that is still owed after the flush had no text and is emitted empty: a\par\par
// b gives "a", an empty paragraph and "b". A \par at the very end adds nothing, because the new
// debt is not paid.
void RtfReader::ParagraphBreak()
{
    Flush();
    if (breakPending)
        EmitParagraph();
    breakPending = true;
}

// Builds a paragraph from the paragraph fields of the current state and makes it the last one,
// which receives the text that follows. When memory runs out nothing is appended and failed is
// set.
void RtfReader::EmitParagraph()
{
    const RtfState &s = State();
    KXStyledParagraph read;
    read.holder.reset(new (std::nothrow) KXParagraph);
    KXParagraphAttributes *a = read.holder != nullptr ? KXParagraphAttributesCreate() : nullptr;
    if (a == nullptr) {
        failed = true;
        return;
    }
    read.holder->attributes = a;
    // Left alignment is the state's 0 and sets no attribute.
    if (s.align == 1 || s.align == 2)
        a->flags |= KXparattrtextalign | uint32_t(s.align) << KXparattralignshift;
    // Each row pairs a measure with its attribute bit, its slot and the lowest value allowed;
    // indents may be negative, while negative spacing becomes 0 and is left unset.
    struct { int32_t twips; uint32_t bit; int16_t *slot; int32_t low; } numbers[] = {
        {s.firstIndent, KXparattrfirstindent, &a->indent, INT16_MIN},
        {s.leftIndent, KXparattrleftindent, &a->leftIndent, INT16_MIN},
        {s.rightIndent, KXparattrrightindent, &a->rightIndent, INT16_MIN},
        {s.spaceBefore, KXparattrspaceabove, &a->spaceAbove, 0},
        {s.spaceAfter, KXparattrspacebelow, &a->spaceBelow, 0}};
    for (const auto &n : numbers) {
        // 720 twips become 36 points; less than 20 twips truncates to 0 and sets nothing.
        int32_t value = Clamp(n.twips / 20, n.low, INT16_MAX);
        if (value != 0) {
            a->flags |= n.bit;
            *n.slot = int16_t(value);
        }
    }
    if (s.borderWidth / 20 != 0) {
        a->flags |= KXparattrborderwidth;
        a->borderWidth = uint8_t(Clamp(s.borderWidth / 20, 0, 255));
    }
    if (s.borderSpacing / 20 != 0) {
        a->flags |= KXparattrpadding;
        a->padding = uint8_t(Clamp(s.borderSpacing / 20, 0, 255));
    }
    // Swaps red and blue and makes the colour opaque: 0x8000FF becomes 0xFFFF0080.
    auto pixel = [](int32_t bgr) {
        uint32_t v = uint32_t(bgr);
        return 0xFF000000u | (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
    };
    if (s.parBack != -1) {
        a->flags |= KXparattrbackcolor;
        a->backgroundColor = pixel(s.parBack);
    }
    if (s.borderColor != -1) {
        a->flags |= KXparattrbordercolor;
        a->borderColor = pixel(s.borderColor);
    }
    if (!s.parMetadata.empty() &&
        KXNameCreateWithStringRef(KXStringRef(s.parMetadata.data(), uint32_t(s.parMetadata.size())), &a->metadata))
        a->flags |= KXparattrmetadata;
    int32_t style = 0;
    if (listTableRead && s.listStyle != int32_t(kListSkip)) {
        // The path is the \ls number, its override, the list id, the list and then the style of
        // the level. A gap anywhere on it leaves style 0, so the paragraph is in no list.
        auto entry = overrideByNumber.find(s.listOverride);
        auto list = entry != overrideByNumber.end() ? listById.find(overrides[entry->second].list) : listById.end();
        if (list != listById.end() && s.listDepth >= 0 && s.listDepth <= 8)
            style = lists[list->second].styles[s.listDepth];
    } else {
        style = s.listStyle;
    }
    if (style > 0 && style <= int32_t(kListSkip)) {
        int32_t depth = Clamp(s.listDepth, 0, 15);
        a->flags |= KXparattrlist | uint32_t(style) << KXparattrstyleshift | uint32_t(depth) << KXparattrdepthshift;
    }
    // A paragraph that sets nothing carries no attributes at all, so the empty block is freed and
    // the pointer cleared.
    if ((a->flags & KXparattrsetmask) == 0) {
        KXParagraphAttributesFree(a);
        read.holder->attributes = nullptr;
    }
    paragraphs.push_back(std::move(read));
}

// The look of delivered text in the character format: the size from
// half-points to points, the flags as the style word and the shift.
KXImportLook RtfReader::Look() const
{
    KXImportLook look;
    // Colours are 0x00BBGGRR, red in the low byte.
    auto rgb = [](int32_t bgr) {
        uint32_t v = uint32_t(bgr);
        return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
    };
    if (format.color != -1) {
        look.has |= KXImportLook::hasColor;
        look.color = rgb(format.color);
    }
    if (format.back != -1) {
        look.has |= KXImportLook::hasBack;
        look.back = rgb(format.back);
    }
    struct { const std::string &text; uint32_t bit; std::string &slot; } names[] = {
        {format.font, KXImportLook::hasFont, look.font},
        {format.link, KXImportLook::hasLink, look.link},
        {format.metadata, KXImportLook::hasMetadata, look.metadata}};
    for (auto &n : names) {
        if (!n.text.empty()) {
            look.has |= n.bit;
            n.slot = n.text;
        }
    }
    if (format.size > 0) {
        look.has |= KXImportLook::hasSize;
        // Two thirds of the half-points, rounded to the nearest whole: 24 gives 2376 / 144 = 16
        // and 22 gives 2184 / 144 = 15. That is 12 and 11 points measured in units of 1/96 inch.
        look.size = uint16_t(Clamp((int64_t(format.size) * 96 + 72) / 144, 0, 65535));
    }
    uint16_t style = KXtextstyleplain;
    if (format.flags & kItalic)
        style |= KXtextstyleitalic;
    if (format.flags & kBold)
        style = KXTextStyleWithWeight(style, KXtextweightbold);
    if (format.flags & kUnderline)
        style |= KXtextstyleunderline;
    if (format.flags & kStrike)
        style |= KXtextstylestrikeout;
    if (format.flags & kLinkStyle)
        style |= KXtextstylelink;
    // Set even for plain text without a shift, so each run states its style and shift outright.
    look.has |= KXImportLook::hasStyle | KXImportLook::hasShift;
    look.style = style;
    look.shift = (format.flags & kRaised) ? -4 : (format.flags & kLowered) ? 4 : 0;
    return look;
}

// Adds delivered text to the last paragraph: units with a native byte as
// native text, the others as UTF-16; what does not fit is dropped.
void RtfReader::AddPiece(const std::vector<uint16_t> &units)
{
    KXStyledParagraph &paragraph = paragraphs.back();
    // Taken once for the whole piece, which is possible because BeforeText flushes before the
    // format changes.
    const KXImportLook look = Look();
    size_t i = 0;
    while (i < units.size() && !failed) {
        uint8_t byte;
        // The first unit decides the kind of the next stretch, and the inner loop runs on while
        // the kind stays the same. It accepts at least that unit, so the outer loop moves forward
        // each time.
        bool native = KXUnicodeToNativeByte(units[i], &byte);
        std::string bytes;
        for (; i < units.size(); i++) {
            bool fits = KXUnicodeToNativeByte(units[i], &byte);
            if (fits != native)
                break;
            if (native)
                bytes += char(byte);
            else
                bytes.append(reinterpret_cast<const char *>(&units[i]), 2);
        }
        if (!runs.Append(paragraph, look, bytes, !native))
            failed = true;
    }
}

// A field instruction: a name, then an argument between double quotes in
// which a backslash makes the next character plain.
void RtfReader::ParseFieldInstruction()
{
    std::string text;
    // Also empties the member, so the next instruction starts fresh.
    text.swap(instruction);
    size_t p = 0;
    while (p < text.size() && text[p] == ' ')
        p++;
    size_t name = p;
    while (p < text.size() && text[p] != ' ')
        p++;
    std::string word = text.substr(name, p - name);
    while (p < text.size() && text[p] == ' ')
        p++;
    // The quote must follow the name directly after spaces; an instruction with a switch in
    // between is ignored.
    if (p >= text.size() || text[p] != '"')
        return;
    std::string argument;
    bool closed = false;
    for (p++; p < text.size(); p++) {
        // The argument "a\"b" becomes a"b, as the escaped quote does not end it.
        if (text[p] == '\\' && p + 1 < text.size()) {
            argument += text[++p];
        } else if (text[p] == '"') {
            closed = true;
            break;
        } else {
            argument += text[p];
        }
    }
    if (!closed)
        return;
    for (char &c : word)
        c = KXNativeCharToUpper(c);
    // The field group has already been popped back to here, so the result's text inherits what is
    // set below.
    RtfState &s = State();
    if (word == "HYPERLINK") {
        s.link = argument;
        s.flags |= kLinkStyle;
    } else if (word == "QMANCHOR") {
        s.link = argument;
        // An anchor shares the link field with a hyperlink; the missing link style is what tells
        // them apart.
        s.flags &= uint8_t(~kLinkStyle);
    } else if (word == "QMMETADATA") {
        s.charMetadata = argument;
    } else if (word == "QMLINEMETADATA") {
        s.parMetadata = argument;
    }
}

void RtfReader::Word(const Token &t)
{
    RtfState &s = State();
    // Handled before the destination is looked at, so binary data in a skipped group is not read
    // as braces or words.
    if (t.code == kWordBin) {
        rawCount = t.hasParameter && t.parameter > 0 ? uint32_t(t.parameter) : 0;
        return;
    }
    if (t.code == kWordUnicode) {
        if (!t.hasParameter)
            return;
        // The parameter is often written as a signed 16-bit number: -3913 becomes 61623, or
        // 0xF0B7.
        int32_t n = t.parameter < 0 ? t.parameter + 65536 : t.parameter;
        if (n >= 0 && n <= 0xFFFF && s.destination != kSkip)
            Unit(uint16_t(n));
        // Set even when the unit was dropped, because the fallback after it has to be skipped all
        // the same.
        skipCountdown = s.skipCount > 0 ? s.skipCount : 0;
        return;
    }
    switch (s.destination) {
    case kText:
        TextWord(t);
        break;
    case kSkip:
        // A star puts a group into kSkip before its word is read, so the starred destinations that
        // are understood are picked up again here. Once a list table has been read, \pn stays
        // skipped.
        if (t.code == kWordPn && !listTableRead) {
            numberingStyle = 0;
            numberingDepth = 1;
            numberingCharSeen = false;
            s.destination = kNumbering;
        } else if (t.code == kWordListtable) {
            listTableRead = true;
            s.destination = kListTable;
        } else if (t.code == kWordListoverridetable) {
            s.destination = kOverrideTable;
        } else if (t.code == kWordFldinst) {
            instruction.clear();
            s.destination = kFieldInstruction;
        }
        break;
    case kFontTable:
        FontTableWord(t);
        break;
    case kColorTable: {
        int32_t value = Clamp(t.parameter, 0, 255);
        if (t.code == kWordRed || t.code == kWordGreen || t.code == kWordBlue) {
            (t.code == kWordRed ? red : t.code == kWordGreen ? green : blue) = value;
            componentSeen = true;
        }
        break;
    }
    case kNumbering:
        NumberingWord(t);
        break;
    case kListTable:
    case kOverrideTable:
        ListWord(t);
        break;
    default:
        break;
    }
}

// Reads the entry's number and character set, while Char gathers the name and stores the entry.
// After a star, words other than these and \fname turn the rest of the group into skipped text.
void RtfReader::FontTableWord(const Token &t)
{
    RtfState &s = State();
    if (t.code == kWordSkipDestination) {
        s.starSeen = true;
        return;
    }
    if (t.code == kWordF) {
        font = FontEntry();
        font.number = t.parameter;
        fontOpen = true;
    } else if (t.code == kWordFcharset) {
        font.charset = t.parameter;
    } else if (t.code != kWordFname && s.starSeen) {
        s.destination = kSkip;
    }
}

void RtfReader::NumberingWord(const Token &t)
{
    switch (t.code) {
    case kWordPnlvl:
        // Also gives 1 when the word has no parameter, since that reads as 0.
        numberingDepth = Clamp(t.parameter, 1, 9);
        break;
    case kWordPnlvlblt:
        numberingStyle = 1;
        numberingDepth = 1;
        break;
    case kWordPnlvlbody:
        numberingStyle = 4;
        numberingDepth = 1;
        break;
    case kWordPndec: numberingStyle = 4; break;
    case kWordPnlcltr: numberingStyle = 5; break;
    case kWordPnlcrm: numberingStyle = 7; break;
    case kWordPnucltr: numberingStyle = 6; break;
    case kWordPnucrm: numberingStyle = 8; break;
    // The characters that follow in this group may choose the bullet, but a number style set
    // before, 4 or above, is kept.
    case kWordPntxtb: State().destination = kNumberingBefore; break;
    case kWordPntxta: State().destination = kSkip; break;
    default: break;
    }
}

void RtfReader::ListWord(const Token &t)
{
    RtfState &s = State();
    if (s.destination == kListTable) {
        if (t.code == kWordList) {
            lists.emplace_back();
            levelCount = 0;
        } else if (t.code == kWordListid && !lists.empty()) {
            lists.back().id = t.parameter;
            // The id is tied to the list read last, so a \listid before any \list is ignored.
            listById[t.parameter] = lists.size() - 1;
        } else if (t.code == kWordListlevel) {
            // Stops at 10, one past the last slot, so that further levels are counted as out of
            // range and do not overwrite the ninth.
            if (levelCount < 10)
                levelCount++;
        } else if (t.code == kWordLevelnfc && !lists.empty() && levelCount >= 1 && levelCount <= 9) {
            uint8_t &slot = lists.back().styles[levelCount - 1];
            int32_t n = t.parameter;
            // Formats outside this mapping, bullets among them, give 0 and leave the slot open for
            // the level text to fill.
            uint8_t style = n == 0 || n == 22 ? 4 : n == 1 ? 8 : n == 2 ? 7 : n == 3 ? 6 : n == 4 ? 5 : 0;
            if (slot == 0)
                slot = style;
        } else if (t.code == kWordLeveltext) {
            s.destination = kLevelText;
        }
        return;
    }
    if (t.code == kWordListoverride) {
        overrides.emplace_back();
    } else if (t.code == kWordListid && !overrides.empty()) {
        // Filled in on the entry itself, so \listid and \ls may come in either order.
        overrides.back().list = t.parameter;
    } else if (t.code == kWordLs && !overrides.empty()) {
        overrides.back().number = t.parameter;
        overrideByNumber[t.parameter] = overrides.size() - 1;
    }
}

void RtfReader::TextWord(const Token &t)
{
    RtfState &s = State();
    int32_t n = t.parameter;
    // A toggle without a parameter switches on, and only an explicit 0 switches off, as in \b and
    // \b0.
    bool on = !t.hasParameter || n != 0;
    auto flag = [&](uint8_t bit) {
        s.flags = on ? uint8_t(s.flags | bit) : uint8_t(s.flags & ~bit);
        formatChanged = true;
    };
    auto colorEntry = [&](int32_t index) {
        // An index outside the table gives no colour, so the colour table has to be read before
        // the words that use it.
        return index >= 0 && size_t(index) < colors.size() ? colors[size_t(index)] : -1;
    };
    switch (t.code) {
    case kWordPar:
        ParagraphBreak();
        break;
    case kWordLine:
        // A line break inside the paragraph, as the writer makes it of a
        // vertical tab.
        Unit(11);
        break;
    case kWordRow:
        // Drops the tab owed by the last cell of the row before the paragraph ends.
        cellPending = false;
        ParagraphBreak();
        break;
    case kWordTab: Unit(9); break;
    case kWordBullet: Unit(0x2022); break;
    case kWordLquote: Unit(0x2018); break;
    case kWordRquote: Unit(0x2019); break;
    case kWordLdblquote: Unit(0x201C); break;
    case kWordRdblquote: Unit(0x201D); break;
    case kWordCell:
        // An owed tab is written here when the next cell is empty: a\cell\cell b\cell\row gives a,
        // two tabs and b, with none after b.
        if (cellPending) {
            BeforeText();
            ConvertPending();
            pendingUnits.push_back(9);
        }
        cellPending = true;
        break;
    case kWordB: flag(kBold); break;
    case kWordI: flag(kItalic); break;
    case kWordUl: flag(kUnderline); break;
    case kWordStrike: flag(kStrike); break;
    // Raised and lowered exclude each other.
    case kWordUp:
        s.flags &= uint8_t(~kLowered);
        flag(kRaised);
        break;
    case kWordDown:
        s.flags &= uint8_t(~kRaised);
        flag(kLowered);
        break;
    case kWordUlnone:
        s.flags &= uint8_t(~kUnderline);
        formatChanged = true;
        break;
    case kWordNosupersub:
        s.flags &= uint8_t(~(kRaised | kLowered));
        formatChanged = true;
        break;
    case kWordPlain:
        // Colours, link and metadata are left as they are.
        s.font.clear();
        s.codePage = kCodePageDocument;
        s.flags = 0;
        s.size = 0;
        formatChanged = true;
        break;
    case kWordF: {
        auto found = fonts.find(n);
        s.font = found != fonts.end() ? found->second.name : std::string();
        // A number missing from the table clears both name and code page, which hands the choice
        // back to the default font.
        s.codePage = found != fonts.end() ? CharsetCodePage(found->second.charset) : kCodePageDocument;
        if (found != fonts.end() && found->second.charset == 1)
            s.codePage = kCodePageDocument;
        formatChanged = true;
        break;
    }
    case kWordFs:
        s.size = n > 0 ? n : 0;
        formatChanged = true;
        break;
    case kWordCf:
        s.color = colorEntry(n);
        formatChanged = true;
        break;
    case kWordCb:
        s.back = colorEntry(n);
        formatChanged = true;
        break;
    case kWordPard:
        // Paragraph metadata is not reset here; it ends with its group.
        s.listStyle = s.listDepth = s.listOverride = 0;
        s.borderWidth = s.borderSpacing = 0;
        s.firstIndent = s.leftIndent = s.rightIndent = s.spaceBefore = s.spaceAfter = 0;
        s.parBack = s.borderColor = -1;
        s.align = 0;
        break;
    case kWordQl: s.align = 0; break;
    case kWordQc: s.align = 1; break;
    case kWordQr: s.align = 2; break;
    case kWordFi: s.firstIndent = n; break;
    case kWordLi: s.leftIndent = n; break;
    case kWordRi: s.rightIndent = n; break;
    case kWordSb: s.spaceBefore = n; break;
    case kWordSa: s.spaceAfter = n; break;
    case kWordBrdrw: s.borderWidth = n; break;
    case kWordBrdsp: s.borderSpacing = n; break;
    case kWordCbpat: s.parBack = colorEntry(n); break;
    case kWordBrdrcf: s.borderColor = colorEntry(n); break;
    case kWordLs: s.listOverride = n; break;
    case kWordIlvl:
        if (n >= 0 && n <= 8)
            s.listDepth = n;
        break;
    case kWordAnsi: documentCodePage = kCodePageNative; break;
    case kWordMac: documentCodePage = kCodePageMacRoman; break;
    case kWordPc: documentCodePage = 437; break;
    case kWordPca: documentCodePage = 850; break;
    case kWordAnsicpg:
        // 0 and 1 have meanings of their own among the code page constants and are not taken as
        // page numbers.
        if (n > 1)
            documentCodePage = uint32_t(n);
        break;
    case kWordDeff: defaultFont = n; break;
    case kWordUc: s.skipCount = n > 0 ? n : 0; break;
    case kWordSkipDestination:
        // Lasts to the end of the group; starred groups and words such as \header or \pict all end
        // up here.
        s.destination = kSkip;
        break;
    case kWordFonttbl: s.destination = kFontTable; break;
    case kWordColortbl:
        s.destination = kColorTable;
        break;
    case kWordListtable:
        listTableRead = true;
        s.destination = kListTable;
        break;
    case kWordListoverridetable: s.destination = kOverrideTable; break;
    case kWordListtext:
        // Assumed blank until Char or Unit sees something other than a space; GroupEnd then uses
        // the result.
        listTextBlank = true;
        s.destination = kListText;
        break;
    case kWordFldinst:
        instruction.clear();
        s.destination = kFieldInstruction;
        break;
    default:
        break;
    }
}

// Hands the gathered paragraphs to the model. The placeholder is dropped only when others follow,
// so the list is not empty even for a text without content.
KXParagraph *RtfReader::Build()
{
    // The first paragraph only receives what comes before the first break.
    if (paragraphs.size() > 1 && paragraphs.front().line.empty())
        paragraphs.erase(paragraphs.begin());
    return KXStyledParagraphsBuild(paragraphs, parent);
}

}  // namespace

// Returns what could be read even when the text is malformed; a caller that needs to know passes
// wellFormed, which may be null.
KXParagraph *KXRtfTextParse(KXObject *parent, const char *data, uint32_t length, bool *wellFormed)
{
    RtfReader reader(parent, data, length);
    bool good = reader.Parse();
    if (wellFormed != nullptr)
        *wellFormed = good;
    return reader.Build();
}

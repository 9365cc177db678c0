// The vocabulary of the script language: the keyword rows that every parser
// looks its words up in, and the built-in constants.
//
// A row is a constant array of entries sorted in ascending byte order of
// their lower-case names, without duplicates; lookups bisect it with exact
// byte comparison. Since the tokenizer lower-cases words before a lookup,
// keyword matching is caseless for the letters A to Z.
#ifndef KX_SCRIPT_KEYWORDS_H
#define KX_SCRIPT_KEYWORDS_H

#include <cstdint>

struct KXKeywordEntry {
    const char *name;  // NUL-terminated, lower case
    uint32_t type;     // what kind of word it is for the parser
    uint32_t code;     // which word of that kind; parsers read it as 16 bits
};

// Row numbers of KXkeywordrows.
enum KXKeywordRow : uint16_t {
    KXrowsocket = 0,        // socket words
    KXrowappleevent = 1,    // Apple event parts
    KXrowdialog = 2,        // dialog kinds
    KXrowcommand = 3,       // command and structure words
    KXrowdateformat = 4,    // date and time formats
    KXrowencryption = 5,    // encryption options
    KXrowexit = 6,          // exit targets
    KXrowexport = 7,        // export and import formats
    KXrowfactor = 8,        // words that may stand in an expression
    KXrowfind = 9,          // find modes
    KXrowdirection = 10,    // directions
    KXrowgo = 11,           // go destinations
    KXrowhandler = 12,      // handler and declaration words
    KXrowscriptplace = 13,  // front and back script positions
    KXrowlock = 14,         // lock and unlock targets
    KXrowmark = 15,         // mark options
    KXrowopenmode = 16,     // file open modes
    KXrowmessage = 17,      // message and waiting words
    KXrowopen = 18,         // open and close targets
    KXrowplay = 19,         // play options
    KXrowrecord = 20,       // record options
    KXrowrepeat = 21,       // repeat forms
    KXrowreset = 22,        // reset targets
    KXrowshow = 23,         // show and hide targets
    KXrowsort = 24,         // sort options
    KXrowcertificate = 25,  // certificate words
    KXrowstart = 26,        // start and stop targets
    KXrowmodifier = 27,     // shared modifier words
    KXrowthereis = 28,      // kinds after "there is a"
    KXrowtool = 29,         // tool names
    KXrowunit = 30,         // unit words
    KXrowisa = 31,          // type names after "is a"
    KXrowvisualeffect = 32, // visual effect words
    KXrowoutput = 33,       // output targets and cookie flags
    KXrowcount = 34,
};

// Entry types.
enum KXKeywordType : uint32_t {
    KXtypeplain = 0,         // plain word of a row
    KXtypehandlerkind = 3,   // handler kind word (handler row)
    KXtypecommand = 4,       // command word; the code is the statement code
    KXtypecase = 5,
    KXtypecatch = 6,
    KXtypedefault = 7,
    KXtypethen = 8,
    KXtypeelse = 9,
    KXtypeend = 10,          // also "tool" in the tool row
    KXtypefinally = 14,
    KXtypethe = 12,
    KXtypechunk = 13,        // chunk, ordinal and object-type word (chunk code)
    KXtypefunction = 15,     // built-in function (function code)
    KXtypetool = 16,         // tool name
    KXtypeunaryoperator = 17,
    KXtypebinaryoperator = 18,
    KXtypeplusminus = 19,    // plus or minus, with two operands or one
    KXtypeopenparenthesis = 20,
    KXtypecloseparenthesis = 21,
    KXtypeproperty = 22,     // property (property code)
    KXtypepreposition = 23,
    KXtypeof = 24,           // "of", "on"
    KXtypein = 25,           // "in"
    KXtypeto = 26,           // "to", "rel", "relative"
    KXtypefrom = 27,         // "from"
    KXtypeplural = 28,       // plural chunk and object word (chunk code)
    KXtypedeclaration = 29,  // declaration word (statement code)
    KXtypevisualeffect = 30,
    KXtypecookieflag = 31,
};

// The rows by row number, and their entry counts.
extern const KXKeywordEntry *const KXkeywordrows[KXrowcount];
extern const uint16_t KXkeywordcounts[KXrowcount];

// A built-in constant: its text and its number, or KXconstantnonumber for
// constants that have text only.
struct KXConstantEntry {
    const char *name;  // NUL-terminated, lower case
    const char *text;    // NUL-terminated (see textLength)
    double number;
    uint32_t textLength; // bytes of the text ("null" is one NUL byte)
};

const double KXconstantnonumber = 1.7976931348623157e308;

// The built-in constants sorted by name, and their count.
extern const KXConstantEntry KXbuiltinconstants[];
extern const uint16_t KXbuiltinconstantcount;

// Bisection over a row with exact byte comparison; null when the word is
// empty or not in the row.
const KXKeywordEntry *KXKeywordFind(uint16_t row, const char *word);
// The same over the built-in constants.
const KXConstantEntry *KXConstantFind(const char *word);

#endif

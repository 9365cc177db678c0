// The collection statements "sort" and "convert". "sort" orders the lines
// or items of a container, the cards of a stack or a field's lines, by
// text, number, international collation or date and time, ascending or
// descending, optionally by a key expression that reads each piece through
// the variable "each". "convert" turns a date or time from one form into
// another (commands/cmd_dates), in its container or into "it".
#ifndef KX_SCRIPT_SORT_H
#define KX_SCRIPT_SORT_H

#include "foundation/fnd_random.h"
#include "script/scr_node.h"

#include <cstdint>

class KXChunk;
class KXVariableRef;

// Statement codes.
const int16_t KXstatementsort = 112;
const int16_t KXstatementconvert = 18;

// What a sort orders.
enum : int32_t {
    KXsortcards = 45,
    KXsortmarkedcards = 46,
    KXsortnone = 58,
    KXsortlines = 60,
    KXsortitems = 61,
};

// Parse errors.
enum : uint16_t {
    KXerrorconvertand = 58,
    KXerrorconvertcontainer = 59,
    KXerrorconvertnoformat = 60,
    KXerrorconvertbadformat = 61,
    KXerrorconvertnoto = 62,
    KXerrorsortkey = 383,
    KXerrorsortcontainer = 384,
    KXerrorsortnothing = 385,
};
// Execution errors.
enum : uint16_t {
    KXerrorconvertevaluate = 122,
    KXerrorconvertstore = 123,
    KXerrorsortcontainertext = 550,
    KXerrorsortfailed = 551,
    KXerrorsortnothingtosort = 552,
};

// Sorts the lines (or, for KXsortitems, the items) of w's text in place
// by kind and direction, with the key expression when given (evaluated
// with "each" holding the piece). False when memory runs out.
bool KXSortText(KXWorkValue &w, int32_t type, int32_t direction, int32_t kind, KXExpression *key);

class KXSort : public KXStatement {
public:
    ~KXSort() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXChunk *container = nullptr;
    int32_t type = KXsortnone;
    int32_t direction = KXsortascending;
    int32_t kind = KXsorttext;
    KXExpression *key = nullptr;

private:
    // Sorts the text of the container and puts it back.
    int SortContainer(KXWorkValue &w);
};

class KXConvert : public KXStatement {
public:
    ~KXConvert() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // A format phrase ("short date and long time", "seconds") into its two
    // conversion kinds; 1, or 0 with a parse error added.
    static int ParseFormat(KXTokenizer &t, int32_t *primary, int32_t *secondary);

    KXChunk *container = nullptr;
    KXExpression *expression = nullptr;
    KXVariableRef *it = nullptr;
    int32_t fromPrimary = 0;
    int32_t fromSecondary = 0;
    int32_t toPrimary = 0;
    int32_t toSecondary = 0;
};

#endif

// The print command: prints cards of a stack through the current printer
// (all of them, the marked ones, one card, a number of cards from the
// current one, or a page break), and places the document items a printer
// device may keep: anchors, links and bookmarks. The print job itself (its
// opening on first use, the page layout, the page ranges) is the printer's.
#ifndef KX_COMMANDS_PRINT_H
#define KX_COMMANDS_PRINT_H

#include "script/scr_node.h"

#include <cstdint>

class KXChunk;
class KXCard;
class KXStack;

// Statement code.
const int16_t KXstatementprint = 80;

// Errors.
enum : uint16_t {
    KXerrorprintreference = 285,
    KXerrorprintfrom = 286,
    KXerrorprintinto = 287,
    KXerrorprintto = 288,
    KXerrorprinttopoint = 289,
    KXerrorprintanchorname = 486,
    KXerrorprintanchorat = 487,
    KXerrorprintanchorpoint = 488,
    KXerrorprintlinkto = 489,
    KXerrorprintlinktarget = 490,
    KXerrorprintlinkwith = 491,
    KXerrorprintlinkrectangle = 492,
    KXerrorprintbookmarktitle = 499,
    KXerrorprintbookmarkwith = 500,
    KXerrorprintbookmarklevel = 501,
    KXerrorprintbookmarkpoint = 502,
    KXerrorprintbookmarkunicode = 503,
    KXerrorprintbookmarkstate = 504,
    // execution
    KXerrorprintpointseval = 403,
    KXerrorprintcount = 404,
    KXerrorprintintoeval = 405,
    KXerrorprintpoints = 408,
    KXerrorprintintorectangle = 409,
    KXerrorprintnotcard = 410,
    KXerrorprintstackclosed = 411,
    KXerrorprintnoobject = 412,
    KXerrorprintanchornameeval = 711,
    KXerrorprintanchorpointeval = 712,
    KXerrorprintanchorlocation = 713,
    KXerrorprintlinktargeteval = 714,
    KXerrorprintlinkrecteval = 715,
    KXerrorprintlinkrect = 716,
    KXerrorprintbookmarktitleeval = 724,
    KXerrorprintbookmarklevelvalue = 725,
    KXerrorprintbookmarklocation = 726,
    KXerrorprintbookmarkinitially = 727,
};

// What a print statement prints.
enum KXPrintForm : uint8_t {
    KXprintallcards = 1,
    KXprintbreak = 2,
    KXprintcard = 3,
    KXprintmarkedcards = 4,
    KXprintcardcount = 5,
    KXprintanchor = 6,
    KXprintlink = 7,
    KXprintbookmark = 8,
    KXprintunicodebookmark = 9,
    KXprintlinkanchor = 10,
    KXprintlinkurl = 11,
};

class KXPrint : public KXStatement {
public:
    ~KXPrint() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    uint8_t form = KXprintcard;
    // The card, the stack or the count of cards.
    KXChunk *reference = nullptr;
    // Anchor name, bookmark title, or the top-left point of the area.
    KXExpression *first = nullptr;
    // Link target, bookmark level, or the bottom-right point of the area.
    KXExpression *second = nullptr;
    // Anchor point, link rectangle, bookmark point, or the rectangle of
    // the page the card goes into.
    KXExpression *third = nullptr;
    // The bookmark's initial state as an expression.
    KXExpression *fourth = nullptr;
    bool closed = false;

private:
    int ParseAnchor(KXTokenizer &t);
    int ParseLink(KXTokenizer &t);
    int ParseBookmark(KXTokenizer &t);
    // The card forms, positioned at their first word.
    int ParseCards(KXTokenizer &t);
    // The optional area ("from" ... "to" ...) and page rectangle ("into").
    int ParseAreas(KXTokenizer &t);

    int ExecAnchor(KXWorkValue &w);
    int ExecLink(KXWorkValue &w);
    int ExecBookmark(KXWorkValue &w);
    int ExecCards(KXWorkValue &w);
    // The stack, card, count and form that the reference names; false
    // after the error.
    bool ResolveReference(KXWorkValue &w, uint8_t *kind, KXStack **stack, KXCard **card, int32_t *count);
};

#endif

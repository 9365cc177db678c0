// The card statements "find" (text on the cards of the default stack) and
// "mark"/"unmark" (every card, the cards where a condition holds, the cards
// where a text is found, or one card).
#ifndef KX_SCRIPT_FIND_H
#define KX_SCRIPT_FIND_H

#include "script/scr_node.h"

#include <cstdint>

class KXChunk;

// Statement codes.
const int16_t KXstatementfind = 41;
const int16_t KXstatementmark = 63;
const int16_t KXstatementunmark = 130;

// Find modes (the find row).
enum : uint16_t {
    KXfindnormal = 1,
    KXfindwhole = 2,
    KXfindword = 3,
    KXfindcharacters = 4,
    KXfindstring = 5,
};

// Parse errors.
enum : uint16_t {
    KXerrorfindfield = 130,
    KXerrorfindtext = 131,
    KXerrorfindnothing = 132,
    KXerrormarkfield = 228,
    KXerrormarkfindtext = 229,
    KXerrormarkcondition = 230,
    KXerrormarknothingaftercards = 231,
    KXerrormarkbadform = 232,
    KXerrormarknofinding = 233,
    KXerrormarknothingafterfinding = 234,
    KXerrormarkbadword = 235,
    KXerrormarkcard = 236,
};
// Execution errors.
enum : uint16_t {
    KXerrorfindevaluate = 209,
    KXerrormarknotacard = 297,
    KXerrormarkevaluate = 298,
};

class KXFind : public KXStatement {
public:
    ~KXFind() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    uint16_t mode = KXfindnormal;
    KXExpression *text = nullptr;
    KXChunk *field = nullptr;
};

class KXMark : public KXStatement {
public:
    explicit KXMark(bool marking) : mark(marking ? 1 : 0) {}
    ~KXMark() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *condition = nullptr;
    KXExpression *findText = nullptr;
    KXChunk *field = nullptr;
    KXChunk *card = nullptr;
    uint16_t mode = KXfindnormal;
    uint8_t mark;

private:
    int ParseCards(KXTokenizer &t);
};

// An optional mode word of the find row: 1, or 0 on a tokenizer error.
int KXFindModeParse(KXTokenizer &t, uint16_t *mode);

#endif

// The go command: finds a stack (by name, id or file, the home stack, the
// help stack, a stack held as data in a value, or the default stack), an
// optional background and a card (by ordinal, number, id or name, or
// through the recent cards), then goes to the card and opens its stack.
#ifndef KX_COMMANDS_GO_H
#define KX_COMMANDS_GO_H

#include "foundation/fnd_geometry.h"
#include "objects/obj_stackmode.h"
#include "script/scr_node.h"

#include <cstdint>
#include <string>
#include <vector>

class KXCard;
class KXStack;
struct KXKeywordEntry;

const int16_t KXstatementgo = 46;

// Kinds of go specifiers besides the ordinals of the chunk vocabulary.
enum : uint32_t {
    KXgostart = 1,
    KXgoback = 2,
    KXgoforth = 3,
    KXgofinish = 4,
    KXgohome = 5,
    KXgohelp = 7,
    KXgorecent = 9,
};

// Errors.
enum : uint16_t {
    KXerrorgosubstack = 72,
    KXerrorgotype = 150,
    KXerrorgoexpression = 151,
    KXerrorgoorder = 152,
    KXerrorgopreposition = 156,
    KXerrorgowindow = 157,
    KXerrorgosecondobject = 159,
    KXerrorgoincomplete = 160,
    KXerrorgomode = 161,
    KXerrorgobackground = 226,
    KXerrorgostack = 228,
    KXerrorgoreuse = 229,
    KXerrorgomenu = 230,
    KXerrorgonothing = 231,
};

// One object named by the statement.
struct KXGoSpecifier {
    uint32_t kind = 0;   // 0: none
    uint32_t type = 0;   // stack 41, background 44, card 45
    KXExpression *expression = nullptr;
};

class KXGo : public KXStatement {
public:
    ~KXGo() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    // The stack a value names, or null: stack data is loaded; kind 41 takes
    // nothing else; by id (27) or name a stack found from the default stack;
    // otherwise the value is read as a reference to a stack or a card (the
    // card into *card).
    static KXStack *ResolveStack(KXWorkValue &w, const std::string &value, uint32_t kind, KXCard **card);

    std::vector<KXGoSpecifier> stacks;   // the outermost first
    KXGoSpecifier background;
    KXGoSpecifier card;
    KXExpression *window = nullptr;      // the window to reuse
    uint32_t mode = KXstackmodeownstyle;
    bool marked = false;
    bool visible = true;
    bool thisWindow = false;

private:
    struct ParseState;
    // What a word's step asks of the parse: go on to the next word, end
    // before the word, stop with the statement parsed, stop after an
    // error, or have the next step try the word.
    enum class ParseStep { next, end, done, failed, unclaimed };
    bool ParseVisibility(KXTokenizer &t);
    ParseStep ParseWord(KXTokenizer &t, const KXTokenizer &before, uint8_t kind, ParseState &state);
    ParseStep ParseWalkWord(KXTokenizer &t, uint32_t code);
    ParseStep ParseChunkWord(KXTokenizer &t, const KXTokenizer &before, uint32_t code, ParseState &state);
    ParseStep ParseClauseWord(KXTokenizer &t, const KXKeywordEntry &e, ParseState &state);
    ParseStep ParseNamedObject(KXTokenizer &t, const KXTokenizer &before, bool keyword, ParseState &state);
    int ParseFinish(KXTokenizer &t, const ParseState &state);
    int ParseObject(KXTokenizer &t, uint32_t type, uint32_t ordinal, uint32_t *lastType);
    int ParseIn(KXTokenizer &t);
    int ParseAs(KXTokenizer &t);
    int ParseEnding(KXTokenizer &t);
    int Fail(uint16_t code);
    KXStack *FindStack(KXWorkValue &w, KXCard **named, int *status);
    bool SelectBackground(KXWorkValue &w, KXStack *stack);
    KXCard *FindCard(KXWorkValue &w, KXStack **stack, KXCard *named, int *status);
    int Reuse(KXWorkValue &w, KXStack *target, KXStack **reused);
    KXCard *FindTarget(KXWorkValue &w, KXStack **stack, KXCard *named, int *status);
    int PrepareWindow(KXWorkValue &w, KXStack *stack, KXStack **reused);
    int Show(KXStack *stack, KXCard *target, KXStack *reused, const KXRectangle *menuReference,
             const KXRectangle &before);
    void LeaveReusedWindow(KXStack *stack, KXCard *target, KXStack *reused, const KXRectangle &before);
};

#endif

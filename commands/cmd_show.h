// The commands that change what is shown and what is held back: show and
// hide (of objects with an optional visual effect, of cards in turn, groups,
// the menu bar, the task bar and the message box), lock and unlock of the
// engine-wide locks (screen, messages, moves, cursor, menus, recent cards,
// colour map, error dialogs), push and pop of cards, and save of a stack.
#ifndef KX_COMMANDS_SHOW_H
#define KX_COMMANDS_SHOW_H

#include "script/scr_node.h"

#include <cstdint>

class KXChunk;
class KXObject;
class KXVisual;

// Statement codes.
const int16_t KXstatementhide = 49;
const int16_t KXstatementlock = 62;
const int16_t KXstatementpop = 76;
const int16_t KXstatementpush = 82;
const int16_t KXstatementsave = 103;
const int16_t KXstatementshow = 111;
const int16_t KXstatementunlock = 129;

// Kinds of show and hide (the show row's codes; 2 is an object).
enum : uint8_t {
    KXshowall = 1,
    KXshowobject = 2,
    KXshowbackground = 3,
    KXshowbreak = 4,
    KXshowcards = 5,
    KXshowgroups = 6,
    KXshowmarked = 7,
    KXshowmenubar = 8,
    KXshowmessagebox = 9,
    KXshowpattern = 10,
    KXshowpicture = 11,
    KXshowtaskbar = 12,
    KXshowtitlebar = 13,
    KXshowwindow = 14,
};

// Kinds of lock and unlock (the lock row's codes).
enum : uint8_t {
    KXlockkindcolormap = 1,
    KXlockkindcursor = 2,
    KXlockkinddialogs = 3,
    KXlockkindmenus = 4,
    KXlockkindmessages = 5,
    KXlockkindmoves = 6,
    KXlockkindrecent = 7,
    KXlockkindscreen = 8,
    KXlockkindeffect = 9,  // screen for visual effect
};

// Errors.
enum : uint16_t {
    KXerrorlocknothing = 222,
    KXerrorlockword = 223,
    KXerrorunlocknothing = 435,
    KXerrorunlockword = 436,
    KXerrorlockrect = 517,
    KXerrorlockin = 518,
    KXerrorshowat = 380,
    KXerrorshowobject = 381,
    KXerrorhideobject = 179,
    KXerrorsavestack = 355,
    KXerrorsavefile = 356,
    KXerrorsavefileeval = 517,
    KXerrorsaveresolve = 519,
    KXerrorsavenotstack = 520,
    KXerrorlockrecteval = 754,
    KXerrorlockrectvalue = 755,
    KXerrorhideeffect = 178,
    KXerrorshoweffect = 379,
    KXerrorunlockeffect = 434,
    KXerroreffectinterrupted = 240,
    KXerrorhideeffectfailed = 245,
    KXerrorhideresolve = 246,
    KXerrorshoweffectfailed = 543,
    KXerrorshowlocation = 544,
    KXerrorshowcount = 545,
    KXerrorshowposition = 546,
    KXerrorshowresolve = 547,
    KXerrorunlockeffectfailed = 613,
    KXerrorpushcard = 299,
    KXerrorpushnotcard = 463,
    KXerrorpushresolve = 464,
    KXerrorpopcontainer = 279,
    KXerrorpoppreposition = 280,
    KXerrorpopcard = 281,
    KXerrorpopset = 397,
};

// Settings these commands change that no other component holds yet.
extern uint8_t KXlockcolormap;
extern uint8_t KXshowgroupsflag;

class KXShowHide : public KXStatement {
public:
    explicit KXShowHide(bool show);
    ~KXShowHide() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    bool show;
    uint8_t kind = KXshowobject;
    uint8_t cardOrBackground = 0;    // for "card picture" and "card window"
    KXChunk *object = nullptr;       // the object, or the count of cards
    KXExpression *position = nullptr;
    KXVisual *effect = nullptr;

private:
    int ParseObject(KXTokenizer &t);
    int ParsePosition(KXTokenizer &t);
    int ParseEffect(KXTokenizer &t);
    int ExecObject(KXWorkValue &w);
    int Fail(uint16_t code);
};

class KXLock : public KXStatement {
public:
    explicit KXLock(bool lock);
    ~KXLock() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    bool lock;
    uint8_t kind = 0;
    KXExpression *rectangle = nullptr;
    KXVisual *effect = nullptr;      // unlock screen with a visual effect
};

class KXPush : public KXStatement {
public:
    ~KXPush() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXChunk *card = nullptr;   // none: the current card, or the recent one
    bool recent = false;
};

class KXPop : public KXStatement {
public:
    ~KXPop() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    uint8_t preposition = 0;   // after 1, before 4, into 7
    KXChunk *container = nullptr;
};

class KXSave : public KXStatement {
public:
    ~KXSave() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXChunk *stack = nullptr;
    KXExpression *file = nullptr;
};

#endif

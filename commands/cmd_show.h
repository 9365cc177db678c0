// The commands that change what is shown and what is held back: show and
// hide (of groups, the menu bar, the task bar and the message box), lock and
// unlock of the engine-wide locks (screen, messages, moves, cursor, menus,
// recent cards, colour map, error dialogs), and save of a stack.
#ifndef KX_COMMANDS_SHOW_H
#define KX_COMMANDS_SHOW_H

#include "script/scr_node.h"

#include <cstdint>

class KXObject;

// Statement codes.
const int16_t KXstatementhide = 49;
const int16_t KXstatementlock = 62;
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
    KXExpression *position = nullptr;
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
};

class KXSave : public KXStatement {
public:
    ~KXSave() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // The stack: "this stack", or a stack named by an expression.
    bool thisStack = false;
    KXExpression *stackName = nullptr;
    KXExpression *file = nullptr;
};

#endif

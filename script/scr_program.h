// The statements that run script text or steer the program rather than
// compute: "do" and "debugDo", "doMenu", "include" and "require",
// "assert", "quit", "wait", "reset" and "choose".
#ifndef KX_SCRIPT_PROGRAM_H
#define KX_SCRIPT_PROGRAM_H

#include "foundation/fnd_memory.h"
#include "script/scr_node.h"

#include <cstdint>

// Statement codes of these commands.
enum : int16_t {
    KXstatementassert = 5,
    KXstatementchoose = 11,
    KXstatementdebugdo = 23,
    KXstatementdo = 30,
    KXstatementdomenu = 31,
    KXstatementedit = 35,
    KXstatementinclude = 53,
    KXstatementquit = 84,
    KXstatementrequire = 96,
    KXstatementreset = 97,
    KXstatementresolve = 98,
    KXstatementwait = 132,
};

// Parse errors.
enum : uint16_t {
    KXerrorchooseexpression = 32,
    KXerrornotarget = 33,          // choose and reset: nothing follows
    KXerrordoscript = 83,
    KXerrordolanguage = 84,
    KXerrordomenuitem = 85,
    KXerroreditof = 93,
    KXerroreditproperty = 94,
    KXerroreditobject = 95,
    KXerrorresettarget = 349,
    KXerrorwaitexpression = 449,
    KXerrorwaitnothing = 450,
    KXerrordocontext = 481,
    KXerrorincludefile = 514,
    KXerrorresolveimage = 534,
    KXerrorresolverelative = 535,
    KXerroreditposition = 536,
    KXerrorassertexpression = 538,
};

// Execution errors.
enum : uint16_t {
    KXerrorchoosevalue = 60,
    KXerrordoscriptvalue = 163,
    KXerrordolanguagevalue = 164,
    KXerrordomenuvalue = 169,
    KXerroreditnoobject = 179,
    KXerrorwaitinterrupted = 624,
    KXerrorwaitvalue = 625,
    KXerrorwaitnotnumber = 626,
    KXerrorunavailable = 702,
    KXerrorincludeinclude = 732,
    KXerrorincludevalue = 733,
    KXerrorincluderequire = 735,
    KXerrordonocaller = 778,
    KXerroreditpositionvalue = 799,
};

// "do" and "debugDo": run the text of an expression as statements.
class KXDo : public KXStatement {
public:
    explicit KXDo(bool debug) : flags(debug ? kDebug : 0) {}
    ~KXDo() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    static const uint8_t kBrowser = 0x01;
    static const uint8_t kDebug = 0x02;
    static const uint8_t kCaller = 0x04;

private:
    // The context the text runs in: w, the debugger's choice or the caller.
    int RunInContext(KXWorkValue &w);

    KXExpression *script = nullptr;
    KXExpression *language = nullptr;
    uint8_t flags;
};

// "doMenu": runs the script of a menu item of the built-in menu table.
class KXDoMenu : public KXStatement {
public:
    ~KXDoMenu() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    KXExpression *item = nullptr;
};

// The script of the built-in menu item whose name matches, ignoring case
// (the last matching row wins); null when the table has none.
const char *KXDoMenuLookup(const KXStringRef &item);

// "include" and "require": there are no script files to load here.
class KXInclude : public KXStatement {
public:
    explicit KXInclude(bool isRequire) : require(isRequire ? 1 : 0) {}
    ~KXInclude() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    uint8_t require;
    KXExpression *file = nullptr;
};

// "assert [true|false|success|failure] <expression>".
class KXAssert : public KXStatement {
public:
    ~KXAssert() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    enum Form : uint32_t { kPlain = 0, kTrue = 1, kFalse = 2, kSuccess = 3, kFailure = 4 };

private:
    uint32_t form = kPlain;
    KXExpression *expression = nullptr;
};

// "quit [<exit code>]".
class KXQuit : public KXStatement {
public:
    ~KXQuit() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    KXExpression *code = nullptr;
};

// "wait [for|until|while] <expression> [unit] [with messages]" and
// "wait [for] messages".
class KXWait : public KXStatement {
public:
    ~KXWait() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // Forms: the codes of the repeat-row words.
    static const uint32_t kFor = 2;
    static const uint32_t kUntil = 5;
    static const uint32_t kWhile = 6;

private:
    // Waits through the display; false after error 624.
    bool Pause(double seconds, bool dispatch, bool anyEvent);

    uint32_t form = kFor;
    KXExpression *expression = nullptr;
    uint16_t unit = KXunitticks;
    uint8_t withMessages = 0;
};

// "reset [the] cursors|paint|printing|<template>".
class KXReset : public KXStatement {
public:
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    static const uint32_t kCursors = 1;
    static const uint32_t kPaint = 2;
    static const uint32_t kPrinting = 3;

private:
    uint32_t what = 0;
};

// "edit [the] script of <object> [at <position>]".
class KXEdit : public KXStatement {
public:
    ~KXEdit() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    class KXChunk *target = nullptr;
    KXExpression *position = nullptr;
};

// "resolve image [id] <expression> relative to <object>": the image's long
// id, or empty, into "it".
class KXResolve : public KXStatement {
public:
    ~KXResolve() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    class KXChunk *target = nullptr;
    KXExpression *image = nullptr;
    KXVariableRef *it = nullptr;
    uint8_t byId = 0;
};

// "choose [the] <tool> [tool]" or "choose <expression>".
class KXChoose : public KXStatement {
public:
    ~KXChoose() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    uint32_t tool = 0;
    KXExpression *expression = nullptr;
};

#endif

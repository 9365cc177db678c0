// The built-in functions that report facts about the engine, the machine
// and the clock, and give access to the platform facilities that return a
// value: random bytes, the media control interface, the installed script
// languages and ciphers. Dates and times are formatted by the date
// functions; UUIDs come from the digest functions.
#ifndef KX_COMMANDS_FNSYSTEM_H
#define KX_COMMANDS_FNSYSTEM_H

#include "script/scr_node.h"

#include <cstdint>

// Function codes of this family.
enum : int16_t {
    KXfunctionalternatelanguages = 4,
    KXfunctionbuildnumber = 17,
    KXfunctionciphernames = 22,
    KXfunctiondiskspace = 48,
    KXfunctionkxencrypt = 55,
    KXfunctionenvironment = 56,
    KXfunctionhasmemory = 84,
    KXfunctionheapspace = 85,
    KXfunctioninterrupt = 90,
    KXfunctionmachine = 108,
    KXfunctionmcisendstring = 114,
    KXfunctionmilliseconds = 121,
    KXfunctionmovies = 137,
    KXfunctionplatform = 154,
    KXfunctionprocessid = 157,
    KXfunctionprocessor = 158,
    KXfunctionqteffects = 160,
    KXfunctionqtversion = 161,
    KXfunctionrecordcompressiontypes = 164,
    KXfunctionrecordloudness = 165,
    KXfunctionscriptlimits = 178,
    KXfunctionseconds = 179,
    KXfunctionsound = 196,
    KXfunctionstackspace = 200,
    KXfunctionsyserror = 203,
    KXfunctionsystemversion = 204,
    KXfunctiontempname = 207,
    KXfunctionticks = 221,
    KXfunctionversion = 235,
    KXfunctionwaitdepth = 236,
    KXfunctiondate = 43,
    KXfunctiondateformat = 44,
    KXfunctionmonthnames = 123,
    KXfunctiontime = 222,
    KXfunctionweekdaynames = 237,
    KXfunctionrandombytes = 246,
};

// Errors.
enum : uint16_t {
    KXerrorhasmemoryparse = 177,
    KXerrorkxencryptparse = 96,
    KXerrormcisendstringparse = 240,
    KXerrorrandombytesparse = 497,
    KXerrorkxencrypteval = 180,
    KXerrorhasmemory = 244,
    KXerrormcisendstring = 307,
    KXerrorrandombytes = 717,
};

// What the engine says about itself.
extern const char KXengineversion[];
const uint32_t KXenginebuildnumber = 5043;
// The four script limits of this build, as the scriptLimits function
// reports them.
const int32_t KXscriptlimits[4] = {10, 10, 50, 10};

// A function without arguments: "the f" or "f()".
class KXSystemFunction : public KXExpression {
public:
    explicit KXSystemFunction(int16_t code);
    int Parse(KXTokenizer &t, bool article) override;
    int Eval(KXWorkValue &w) override;

    int16_t code;
};

// A function of one argument: "the f of x" or "f(x)".
class KXSystemFunction1 : public KXExpression {
public:
    KXSystemFunction1(int16_t code, uint16_t parseError);
    ~KXSystemFunction1() override;
    int Parse(KXTokenizer &t, bool article) override;
    int Eval(KXWorkValue &w) override;

    int16_t code;
    uint16_t parseError;
    KXExpression *argument = nullptr;

private:
    int EvalHasMemory(KXWorkValue &w);
    int EvalRandomBytes(KXWorkValue &w);
    int EvalMciSendString(KXWorkValue &w);
};

#endif

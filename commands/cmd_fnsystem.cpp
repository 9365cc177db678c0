/*
 * Builds and evaluates script functions that take no argument or a single one. The factory at the
 * end picks a node class from the function code; the parser then calls the node's Parse, and a
 * later Eval switches on the same code to fetch the value from the engine, media, clock or
 * platform services. Eval leaves its value in the work value it is given and returns 1, or returns
 * 0 when the function fails. In the one-argument class that work value first holds the evaluated
 * argument and is then overwritten with the answer.
 */
#include "commands/cmd_fnsystem.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_dates.h"
#include "commands/cmd_function.h"

#include "media/med_clip.h"
#include "media/med_player.h"
#include "media/med_qteffect.h"
#include "media/med_record.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_file.h"
#include "services/svc_process.h"
#include "services/svc_random.h"
#include "services/svc_result.h"
#include "services/svc_scripthost.h"
#include "services/svc_security.h"
#include "services/svc_system.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

const char KXengineversion[] = "6.7.8";

namespace {

// The names of the players that are playing, one per line; "done" when
// none is. 0 when memory runs out.
int KXPlayingMoviesGet(KXWorkValue &w)
{
    std::string names;
    for (KXPlayer *player = KXactiveplayers; player != nullptr; player = player->nextActive) {
        // The state is a set of bits, so only the paused bit is tested; a paused player stays in
        // the active list but is left out of the answer.
        if ((player->state & KXplayerstatepaused) != 0)
            continue;
        KXStringRef name = KXNameGetStringRef(player->GetName());
        // The newline goes in front of a name once there is text before it, so players a and b
        // give "a", newline, "b" with no line end after the last.
        if (!names.empty())
            names += '\n';
        names.append(name.data, name.length);
    }
    if (names.empty()) {
        w.SetStaticCString("done");
        return 1;
    }
    // The text is copied because names is a local string that is gone once this returns, whereas
    // "done" above is a literal and can be set as static.
    return w.CopyString(KXStringRef(names.data(), uint32_t(names.size()))) ? 1 : 0;
}

}  // namespace

namespace {

// The value of a number rounded half up, negatives 0, kept to 32 bits.
uint32_t KXCountFromNumber(double n)
{
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives 0.
    if (!(n > 0))
        return 0;
    // 0.4 becomes 0, 2.5 becomes 3. The limit is tested on the rounded double before the cast,
    // because converting a double beyond the range of uint32_t is undefined in C++; 5000000000
    // therefore gives UINT32_MAX.
    double rounded = std::floor(n + 0.5);
    return rounded >= 4294967295.0 ? UINT32_MAX : uint32_t(rounded);
}

}  // namespace

// ---- functions without arguments ------------------------------------------------

KXSystemFunction::KXSystemFunction(int16_t c) : code(c)
{
}

int KXSystemFunction::Parse(KXTokenizer &t, bool article)
{
    return KXNoArgumentFunctionParse(*this, t, article);
}

int KXSystemFunction::Eval(KXWorkValue &w)
{
    switch (code) {
    case KXfunctionalternatelanguages:
        // Cleared before the mode is tested, so that with the secure bit set the function still
        // succeeds and answers empty.
        w.Clear();
        if ((KXsecuremode & kKXSecureDoAlternate) == 0)
            KXScriptLanguagesList(w);
        return 1;
    case KXfunctionbuildnumber:
        w.SetUnsigned(KXenginebuildnumber);
        return 1;
    case KXfunctionciphernames:
        w.Clear();
        KXCipherNamesList(w);
        return 1;
    case KXfunctiondiskspace:
        w.SetNumber(KXDiskFreeSpace());
        return 1;
    case KXfunctionenvironment:
        // The engine runs in installer mode.
        w.SetStaticCString("installer");
        return 1;
    case KXfunctionheapspace:
    case KXfunctionstackspace:
        w.SetStaticCString("1000000");
        return 1;
    case KXfunctioninterrupt:
        w.SetBoolean(KXinterruptpending != 0);
        return 1;
    case KXfunctionmachine:
        w.SetStaticCString(KXMachineType());
        return 1;
    case KXfunctionprocessor:
        w.SetStaticCString(KXProcessorType());
        return 1;
    case KXfunctionmilliseconds:
        // The clock counts in seconds with a fraction; scaling comes before floor to keep that
        // fraction. A time of 12.3456 gives 12345 milliseconds, while seconds gives 12 and ticks,
        // at 60 to the second, gives 740.
        w.SetNumber(std::floor(KXTimeNow() * 1000.0));
        return 1;
    case KXfunctionseconds:
        w.SetNumber(std::floor(KXTimeNow()));
        return 1;
    case KXfunctionticks:
        w.SetNumber(std::floor(KXTimeNow() * 60.0));
        return 1;
    case KXfunctionmovies:
        // Due messages first, then the players still playing.
        if (KXdisplay != nullptr) {
            // Both times are passed by address and dropped afterwards; the call matters for the
            // messages it handles, and it has to come before the player list is read.
            double now = KXTimeNow();
            double next = now;
            KXdisplay->HandlePendingMessages(&now, &next, true);
        }
        return KXPlayingMoviesGet(w);
    case KXfunctionsound:
        // The clip still playing after it was looked after, else "done".
        if (KXAudioPlaybackPoll() && KXaudioplaying != nullptr)
            return w.CopyString(KXNameGetStringRef(KXaudioplaying->GetName())) ? 1 : 0;
        w.SetStaticCString("done");
        return 1;
    case KXfunctionplatform:
        w.SetStaticCString("Win32");
        return 1;
    case KXfunctionprocessid:
        w.SetUnsigned(KXProcessGetId());
        return 1;
    case KXfunctionqteffects:
    case KXfunctionrecordcompressiontypes: {
        // Two codes share this case because both services return a string by value; the local copy
        // dies with the block, so the work value needs its own.
        std::string list = code == KXfunctionqteffects ? KXQuickTimeListEffects() : KXQuickTimeListCompressionTypes();
        return w.CopyString(KXStringRef(list.data(), uint32_t(list.size()))) ? 1 : 0;
    }
    case KXfunctionqtversion: {
        std::string version = KXPlayerGetQuickTimeVersion();
        return w.CopyString(KXStringRef(version.data(), uint32_t(version.size()))) ? 1 : 0;
    }
    case KXfunctionrecordloudness:
        w.SetUnsigned(KXQuickTimeGetRecordLoudness());
        return 1;
    case KXfunctionscriptlimits:
        return w.Format("%d,%d,%d,%d", KXscriptlimits[0], KXscriptlimits[1], KXscriptlimits[2], KXscriptlimits[3])
                   ? 1
                   : 0;
    case KXfunctionsyserror:
        w.SetInteger(KXErrnoGet());
        return 1;
    case KXfunctionsystemversion:
        return w.CopyCString(KXOSVersionText()) ? 1 : 0;
    case KXfunctiontempname: {
        const char *name = KXTempFileName();
        // Having no name to offer is not a script error: the function succeeds with empty.
        if (name == nullptr) {
            w.Clear();
            return 1;
        }
        return w.CopyCString(name) ? 1 : 0;
    }
    case KXfunctionversion:
        w.SetStaticCString(KXengineversion);
        return 1;
    case KXfunctionwaitdepth:
        w.SetUnsigned(KXwaitdepth);
        return 1;
    // Dates and times in the short form, names in the long one, in the
    // locale the handler's useSystemDate chooses.
    case KXfunctiondate:
        return KXDateFormatNow(1, w) ? 1 : 0;
    case KXfunctiontime:
        return KXTimeFormatNow(1, w) ? 1 : 0;
    case KXfunctiondateformat:
        return KXDateGetFormat(1, w) ? 1 : 0;
    case KXfunctionmonthnames:
        return KXDateMonthNames(0, w) ? 1 : 0;
    case KXfunctionweekdaynames:
        return KXDateWeekdayNames(0, w) ? 1 : 0;
    // A code without a case fails here and no error is added, so a code given to the factory needs
    // a case in this switch too.
    default:
        return 0;
    }
}

// ---- functions of one argument -----------------------------------------------------

KXSystemFunction1::KXSystemFunction1(int16_t c, uint16_t p) : code(c), parseError(p)
{
}

KXSystemFunction1::~KXSystemFunction1()
{
    // The node owns the parsed argument. It is still null when parsing never produced one, and
    // deleting null does nothing.
    delete argument;
}

int KXSystemFunction1::Parse(KXTokenizer &t, bool article)
{
    // The position is taken before the argument is read, so it marks the function itself; the
    // evaluation methods pass line and column along with their errors.
    RecordPosition(t);
    if (ParseOneArgument(t, &argument, article) != 1) {
        KXParseErrorAdd(t, parseError);
        return 0;
    }
    return 1;
}

// Answers by trying: it allocates a block of the requested size and frees it at once. The answer
// holds only for that moment and reserves nothing for the script.
int KXSystemFunction1::EvalHasMemory(KXWorkValue &w)
{
    double n;
    if (argument->Eval(w) != 1 || !w.RequireReal(line, column, KXerrorhasmemory, &n))
        return 0;
    uint32_t size = KXCountFromNumber(n);
    // A size of 0, which negative numbers also become, is tried as one byte.
    char *block = new (std::nothrow) char[size == 0 ? 1 : size];
    w.SetBoolean(block != nullptr);
    delete[] block;
    return 1;
}

// Has three outcomes: the bytes, a failure with 0 for a bad argument or no memory, or success with
// an empty value when the platform delivers no bytes, in which case the result tells the script
// why.
int KXSystemFunction1::EvalRandomBytes(KXWorkValue &w)
{
    double n;
    if (argument->Eval(w) != 1 || !w.RequireReal(line, column, KXerrorrandombytes, &n))
        return 0;
    uint32_t count = KXCountFromNumber(n);
    char *bytes = new (std::nothrow) char[count == 0 ? 1 : count];
    if (bytes == nullptr) {
        KXExecutionErrorAdd(1, line, column);
        return 0;
    }
    // With a count of 0 the platform is not asked at all, and the value is a buffer of length 0.
    if (count > 0 && !KXPlatformRandomBytes(bytes, count)) {
        // The block still belongs to this method here, so it must be freed before leaving.
        delete[] bytes;
        w.Clear();
        KXServicesResultSet("error: could not get random bytes");
        return 1;
    }
    // From here the work value owns the block, so it is not deleted in this method.
    w.AdoptBuffer(bytes, count);
    return 1;
}

// Sends the argument as a command to the media control interface. A successful command returns the
// reply and clears the result; a refused one returns empty with the reply text in the result, and
// still counts as a successful evaluation.
int KXSystemFunction1::EvalMciSendString(KXWorkValue &w)
{
    if (argument->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrormcisendstring, line, column);
        return 0;
    }
    // Zero-filled so that it reads as an empty string if the call writes nothing. It is separate
    // from the work value, which holds the command text during the call and is overwritten only
    // afterwards.
    char reply[256] = {};
    if (KXMediaControlCommand(w.GetCString(), reply)) {
        if (!w.CopyCString(reply)) {
            KXExecutionErrorAdd(KXerrormcisendstring, line, column);
            return 0;
        }
        // The result is cleared only once the reply has been copied; if the copy fails, the method
        // has already left with the result untouched.
        KXServicesResultClear();
    } else {
        w.Clear();
        // The result keeps the interface's own text.
        if (KXresult != nullptr)
            KXresult->AssignText(KXStringRef(reply, uint32_t(strnlen(reply, sizeof reply))));
    }
    return 1;
}

// Needs a Parse that succeeded first, since the methods called here use the argument without
// testing it for null.
int KXSystemFunction1::Eval(KXWorkValue &w)
{
    switch (code) {
    case KXfunctionhasmemory:
        return EvalHasMemory(w);
    case KXfunctionrandombytes:
        return EvalRandomBytes(w);
    case KXfunctionmcisendstring:
        return EvalMciSendString(w);
    case KXfunctionkxencrypt:
        // The installer's encryption hook produces nothing: the function
        // fails without an error of its own.
        if (argument->Eval(w) != 1)
            KXExecutionErrorAdd(KXerrorkxencrypteval, line, column);
        return 0;
    default:
        return 0;
    }
}

// ---- the family's factory -----------------------------------------------------------

KXExpression *KXSystemFunctionCreate(int16_t code)
{
    // Null means either an unknown code or no memory, and the caller cannot tell which from the
    // pointer.
    switch (code) {
    case KXfunctionalternatelanguages:
    case KXfunctionbuildnumber:
    case KXfunctionciphernames:
    case KXfunctiondiskspace:
    case KXfunctionenvironment:
    case KXfunctionheapspace:
    case KXfunctioninterrupt:
    case KXfunctionmachine:
    case KXfunctionmilliseconds:
    case KXfunctionmovies:
    case KXfunctionplatform:
    case KXfunctionprocessid:
    case KXfunctionprocessor:
    case KXfunctionqteffects:
    case KXfunctionqtversion:
    case KXfunctionrecordcompressiontypes:
    case KXfunctionrecordloudness:
    case KXfunctionscriptlimits:
    case KXfunctionseconds:
    case KXfunctionsound:
    case KXfunctionstackspace:
    case KXfunctionsyserror:
    case KXfunctionsystemversion:
    case KXfunctiontempname:
    case KXfunctionticks:
    case KXfunctionversion:
    case KXfunctionwaitdepth:
    case KXfunctiondate:
    case KXfunctiontime:
    case KXfunctiondateformat:
    case KXfunctionmonthnames:
    case KXfunctionweekdaynames:
        return new (std::nothrow) KXSystemFunction(code);
    case KXfunctionhasmemory:
        // Each one-argument function brings its own parse error code, which lets them share a
        // single Parse.
        return new (std::nothrow) KXSystemFunction1(code, KXerrorhasmemoryparse);
    case KXfunctionkxencrypt:
        return new (std::nothrow) KXSystemFunction1(code, KXerrorkxencryptparse);
    case KXfunctionmcisendstring:
        return new (std::nothrow) KXSystemFunction1(code, KXerrormcisendstringparse);
    case KXfunctionrandombytes:
        return new (std::nothrow) KXSystemFunction1(code, KXerrorrandombytesparse);
    default:
        return nullptr;
    }
}

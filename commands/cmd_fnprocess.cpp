// The process functions: shell runs a command line through the shell and
// answers its whole output, with a non-zero exit status in the result; the
// listings name the open files and the child processes of the engine.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"
#include "services/svc_openfile.h"
#include "services/svc_process.h"

#include <new>

namespace {

enum : int16_t {
    kFunctionOpenFiles = 142,
    kFunctionOpenProcesses = 143,
    kFunctionOpenProcessIds = 144,
    kFunctionShell = 190,
};

enum : uint16_t {
    kErrorNoMemory = 1,
    kParseShell = 377,
    kErrorShellFailed = 539,
    kErrorShellArgument = 540,
    kErrorShellForbidden = 541,
};

// A process-table entry of this access mode is left out of the list of
// open processes (its id is still listed).
const int32_t kModeUnlisted = 2;

// "shell(command)".
class KXShell : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, kParseShell); }
    int Eval(KXWorkValue &w) override
    {
        // The argument is evaluated before secure mode is asked.
        if (!KXFunctionArgumentEval(*this, first, w, kErrorShellArgument))
            return 0;
        if ((KXsecuremode & kKXSecureProcess) != 0)
            return KXFunctionFail(*this, kErrorShellForbidden);
        if (KXShellRun(w) != 0)
            return KXFunctionFail(*this, kErrorShellFailed);
        return 1;
    }
};

// "openFiles", "openProcesses" and "openProcessIds": one line per entry of
// the table.
class KXTableListing : public KXExpression {
public:
    explicit KXTableListing(int16_t c) : code(c) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        w.Clear();
        bool first = true;
        if (code == kFunctionOpenFiles) {
            for (uint16_t i = 0; i < KXopenfilecount; i++) {
                if (!w.ConcatCString(KXopenfiles[i].name, KXdelimiterlinefeed, first))
                    return KXFunctionFail(*this, kErrorNoMemory);
                first = false;
            }
            return 1;
        }
        // Ended processes whose output has all been read leave first.
        KXProcessTableSweep();
        for (uint16_t i = 0; i < KXprocesscount; i++) {
            const KXProcessEntry &entry = KXprocesses[i];
            bool added;
            if (code == kFunctionOpenProcessIds)
                added = w.ConcatUnsigned(entry.id, KXdelimiterlinefeed, first);
            else if (entry.mode != kModeUnlisted)
                added = w.ConcatCString(entry.name, KXdelimiterlinefeed, first);
            else
                continue;
            if (!added)
                return KXFunctionFail(*this, kErrorNoMemory);
            first = false;
        }
        return 1;
    }

private:
    int16_t code;
};

} // namespace

KXExpression *KXProcessFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionShell:
        return new (std::nothrow) KXShell;
    case kFunctionOpenFiles:
    case kFunctionOpenProcesses:
    case kFunctionOpenProcessIds:
        return new (std::nothrow) KXTableListing(code);
    default:
        return nullptr;
    }
}

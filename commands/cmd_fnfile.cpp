// The file-system functions: listings of the current folder, the drives
// and drivers, special folders, long and short paths and shortcut targets,
// and the resource functions, which this platform has no resources for.
// The services report their own failures in the result; a function fails
// only for an argument that does not evaluate or for a disk access that
// secure mode forbids, which is checked before anything is evaluated
// (aliasReference evaluates its argument first).
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "objects/runtime/rt_globals.h"
#include "installer/ins_modehooks.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_result.h"
#include "services/svc_system.h"

#include <new>
#include <strings.h>

namespace {

enum : int16_t {
    kFunctionAliasReference = 3,
    kFunctionCopyResource = 41,
    kFunctionDeleteResource = 46,
    kFunctionFolders = 47,
    kFunctionDriverNames = 52,
    kFunctionDrives = 53,
    kFunctionFiles = 63,
    kFunctionGetResource = 78,
    kFunctionGetResources = 79,
    kFunctionLongFilePath = 106,
    kFunctionSetResource = 189,
    kFunctionShortFilePath = 192,
    kFunctionSpecialFolderPath = 197,
};

// Parse errors of the forms, then execution errors of arguments that do
// not evaluate.
enum : uint16_t {
    kParseAliasReference = 9,
    kParseDriverNames = 91,
    kParseDrives = 92,
    kParseLongFilePath = 226,
    kParseResource = 350,
    kParseShortFilePath = 378,
    kParseSpecialFolderPath = 386,
    kErrorAliasReference = 13,
    kErrorDriverNames = 177,
    kErrorDrives = 178,
    kErrorLongFilePath = 295,
    kErrorResource = 509,
    kErrorShortFilePath = 542,
    kErrorSpecialFolderPath = 553,
};

// Whether secure mode lets scripts reach the disk; when not, error 679 is
// added at the function word.
bool DiskAllowed(const KXExpression &node)
{
    return KXSecurityCheckDisk(node.line, node.column);
}

// "files" and "folders": the current folder's entries of one kind.
class KXFolderListing : public KXExpression {
public:
    explicit KXFolderListing(bool f) : files(f) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        if (!DiskAllowed(*this))
            return 0;
        KXFolderList(w, files, false);
        return 1;
    }

private:
    bool files;
};

// "drives" and "driverNames": an optional argument, evaluated and then
// ignored.
class KXDeviceListing : public KXArgumentFunction {
public:
    KXDeviceListing(bool d, uint16_t p, uint16_t e) : drives(d), parseError(p), evalError(e) {}
    int Parse(KXTokenizer &t, bool article) override
    {
        RecordPosition(t);
        if (article)
            return 1;
        return Parsed(t, ParseArguments(t, 0, 1, &first), parseError);
    }
    int Eval(KXWorkValue &w) override
    {
        if (!DiskAllowed(*this))
            return 0;
        if (first != nullptr && !KXFunctionArgumentEval(*this, first, w, evalError))
            return 0;
        if (drives)
            KXDriveList(w);
        else
            KXDriverNamesList(w);
        return 1;
    }

private:
    bool drives;
    uint16_t parseError;
    uint16_t evalError;
};

// The functions of one path or name whose answer a service puts in place
// of it.
class KXPathFunction : public KXArgumentFunction {
public:
    explicit KXPathFunction(int16_t c) : code(c) {}
    int Parse(KXTokenizer &t, bool article) override
    {
        switch (code) {
        case kFunctionAliasReference:
            return ParseOne(t, article, kParseAliasReference);
        case kFunctionLongFilePath:
            return ParseOne(t, article, kParseLongFilePath);
        case kFunctionShortFilePath:
            return ParseOne(t, article, kParseShortFilePath);
        default:
            return ParseOne(t, article, kParseSpecialFolderPath);
        }
    }
    int Eval(KXWorkValue &w) override
    {
        switch (code) {
        case kFunctionAliasReference:
            // The argument first: one that does not evaluate reports its
            // own error even when the disk is forbidden.
            if (!KXFunctionArgumentEval(*this, first, w, kErrorAliasReference) || !DiskAllowed(*this))
                return 0;
            KXFileReadShortcut(w);
            return 1;
        case kFunctionLongFilePath:
            if (!DiskAllowed(*this) || !KXFunctionArgumentEval(*this, first, w, kErrorLongFilePath))
                return 0;
            KXFileGetLongPath(w);
            return 1;
        case kFunctionShortFilePath:
            if (!DiskAllowed(*this) || !KXFunctionArgumentEval(*this, first, w, kErrorShortFilePath))
                return 0;
            KXServicesResultClear();
            KXFileGetShortPath(w);
            return 1;
        default:
            return EvalSpecialFolder(w);
        }
    }

private:
    // "resources" is the running mode's folder; any other name or number
    // a folder the file layer knows.
    int EvalSpecialFolder(KXWorkValue &w)
    {
        if (!DiskAllowed(*this) || !KXFunctionArgumentEval(*this, first, w, kErrorSpecialFolderPath))
            return 0;
        if (strcasecmp(KXServicesValueText(w).c_str(), "resources") == 0)
            KXModeGetResourcesFolder(w);
        else
            KXSpecialFolderGet(w);
        return 1;
    }

    int16_t code;
};

// The resource functions. Their arguments, in order: getResource file,
// type, id or name; getResources file [, type]; deleteResource file, type,
// id or name; copyResource source, destination, type, id or name [, new
// id]; setResource file, type, id, name, flags, data. There are no
// resources here: once the arguments are good the answer is empty with
// "not supported" in the result.
class KXResourceFunction : public KXExpression {
public:
    explicit KXResourceFunction(int16_t c) : code(c) {}
    ~KXResourceFunction() override { DeleteArguments(arguments, kMaximumArguments); }
    int Parse(KXTokenizer &t, bool article) override
    {
        RecordPosition(t);
        int parsed;
        switch (code) {
        case kFunctionGetResources:
            parsed = ParseOneOrTwoArguments(t, &arguments[0], &arguments[1], article);
            break;
        case kFunctionCopyResource:
            parsed = ParseFourOrFiveArguments(t, arguments);
            break;
        case kFunctionSetResource:
            parsed = ParseSixArguments(t, arguments);
            break;
        default:
            parsed = ParseThreeArguments(t, &arguments[0], &arguments[1], &arguments[2]);
            break;
        }
        if (parsed == 1)
            return 1;
        KXParseErrorAdd(t, kParseResource);
        return 0;
    }
    int Eval(KXWorkValue &w) override
    {
        if (!DiskAllowed(*this))
            return 0;
        // The argument that must name a four-byte type, and for
        // setResource the id and name of which one must be given.
        int typeArgument = code == kFunctionGetResources ? -1 : code == kFunctionCopyResource ? 2 : 1;
        bool idOrName = false;
        for (int i = 0; i < int(kMaximumArguments) && arguments[i] != nullptr; i++) {
            if (!KXFunctionArgumentEval(*this, arguments[i], w, kErrorResource))
                return 0;
            uint32_t length = w.GetText().length;
            if (i == typeArgument && length != 4)
                return KXFunctionFail(*this, kErrorResource);
            if (code == kFunctionSetResource && (i == 2 || i == 3) && length > 0)
                idOrName = true;
        }
        if (code == kFunctionSetResource && !idOrName)
            return KXFunctionFail(*this, kErrorResource);
        w.Clear();
        KXServicesResultSet("not supported");
        return 1;
    }

private:
    int16_t code;
    KXExpression *arguments[kMaximumArguments] = {};
};

} // namespace

KXExpression *KXFileFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionFiles:
        return new (std::nothrow) KXFolderListing(true);
    case kFunctionFolders:
        return new (std::nothrow) KXFolderListing(false);
    case kFunctionDrives:
        return new (std::nothrow) KXDeviceListing(true, kParseDrives, kErrorDrives);
    case kFunctionDriverNames:
        return new (std::nothrow) KXDeviceListing(false, kParseDriverNames, kErrorDriverNames);
    case kFunctionAliasReference:
    case kFunctionLongFilePath:
    case kFunctionShortFilePath:
    case kFunctionSpecialFolderPath:
        return new (std::nothrow) KXPathFunction(code);
    case kFunctionGetResource:
    case kFunctionGetResources:
    case kFunctionSetResource:
    case kFunctionCopyResource:
    case kFunctionDeleteResource:
        return new (std::nothrow) KXResourceFunction(code);
    default:
        return nullptr;
    }
}

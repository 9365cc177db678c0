/*
 * Reads and sets the global properties by numeric code, and answers the date, time, clock and
 * folder-listing forms. A code goes through one switch, and a code without a case there is offered
 * to the property families in table order until one of them takes it. The working value w is both
 * the operand and the running handler's context, so settings such as the delimiters are read from
 * and written to w itself. The other settings live in globals or are passed on to the mode, the
 * security layer or the debugger. KXglobalpropnothandled means that nobody took the code or the
 * value.
 */
#include "commands/cmd_globalprops.h"
#include "commands/cmd_displayprops.h"
#include "commands/cmd_folderprops.h"
#include "commands/cmd_netprops.h"
#include "commands/cmd_paintprops.h"
#include "commands/cmd_property.h"
#include "commands/cmd_printprops.h"
#include "commands/cmd_recordprops.h"
#include "commands/cmd_soundprops.h"
#include "commands/cmd_interactprops.h"
#include "commands/cmd_inputprops.h"
#include "commands/cmd_transferprops.h"

#include "commands/cmd_dates.h"

#include "foundation/fnd_number.h"
#include "foundation/fnd_random.h"
#include "media/med_imagerep.h"
#include "objects/obj_chunkobject.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_message.h"
#include "objects/obj_stack.h"
#include "objects/obj_record.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_modehooks.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_errorlist.h"
#include "script/scr_debug.h"
#include "script/scr_execute.h"
#include "script/scr_parentscript.h"
#include "script/scr_expression.h"
#include "script/scr_handler.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_file.h"
#include "services/svc_resolve.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// These settings live outside the working value, so a change holds for every handler and not only
// for the context that made it.
uint8_t KXtwelvehourtime = 1;
uint16_t KXuserlevel = 8;
uint8_t KXusermodify = 1;
uint32_t KXsabruntimebehaviour = 0;
uint8_t KXhideconsolewindows = 0;
std::string KXshellcommand;
uint8_t KXallowinterrupts = 1;
std::string KXhcimportstat;
uint16_t KXtracedelay = 500;

namespace {

// Function codes of the forms read with an adjective.
enum : uint32_t {
    // Function codes and the property codes below are separate number ranges that overlap: 43 is
    // the date word here and kTwelveHourTime there, 123 the month names here and kHcImportStat
    // there. These codes belong to KXGlobalPropertyFormGet, the others to KXGlobalPropertyGet and
    // KXGlobalPropertySet.
    KXfunctiondateword = 43,
    KXfunctiondateformatword = 44,
    KXfunctionfoldersword = 47,
    KXfunctionfilesword = 63,
    KXfunctionmillisecondsword = 121,
    KXfunctionmonthnamesword = 123,
    KXfunctionsecondsword = 179,
    KXfunctionticksword = 221,
    KXfunctiontimeword = 222,
    KXfunctionweekdaynamesword = 237,
};
// The error of a form with no reading (function 219's).
const uint16_t KXerrornofunctionform = 219;

// Property codes of this component.
enum : uint32_t {
    // A code with a case in a switch below never reaches the families through that switch, so a
    // family must not reuse one. Some codes, such as kAddress and kImageCacheUsage, have a case
    // only in the reader; an assignment to them is offered to the families and ends as not handled
    // unless one takes it.
    kTraceAbort = 78,
    kTraceDelay = 79,
    kTraceReturn = 80,
    kTraceStack = 81,
    kTraceUntil = 82,
    kHcImportStat = 123,
    kAllowInterrupts = 134,
    kRandomSeed = 159,
    kBreakpoints = 183,
    kDebugContext = 184,
    kWatchedVariables = 187,
    kExecutionContexts = 185,
    kAddress = 210,
    kLibraries = 211,
    kCaseSensitive = 9,
    kCenturyCutoff = 10,
    kConvertOctals = 11,
    kItemDelimiter = 12,
    kColumnDelimiter = 13,
    kLineDelimiter = 14,
    kRowDelimiter = 15,
    kNumberFormat = 16,
    kWholeMatches = 17,
    kUseSystemDate = 18,
    kUseUnicode = 19,
    kLockErrorDialogs = 29,
    kLockMessages = 31,
    kTwelveHourTime = 43,
    kRecursionLimit = 49,
    kShellCommand = 83,
    kDialogData = 114,
    kUmask = 129,
    kMultiEffect = 133,
    kExplicitVariables = 135,
    kPreserveVariables = 136,
    kStackFileVersion = 142,
    kSecureMode = 143,
    kEditScripts = 147,
    kAllowKeyInField = 151,
    kRemapColor = 152,
    kHideConsoleWindows = 153,
    kMessageMessages = 186,
    kProcessType = 193,
    kErrorMode = 194,
    kOutputTextEncoding = 199,
    kOutputLineEndings = 200,
    kSessionSavePath = 201,
    kSessionLifetime = 202,
    kSessionCookieName = 203,
    kSessionId = 204,
    kScriptExecutionErrors = 205,
    kScriptParsingErrors = 206,
    kUserLevel = 308,
    kUserModify = 314,
    kAllowFieldRedraw = 581,
    kSabRuntimeBehaviour = 612,
    kUrlResponse = 613,
    kSecurityPermissions = 615,
    kSecurityCategories = 616,
    kStackLimit = 617,
    kImageCacheLimit = 208,
    kImageCacheUsage = 209,
};

bool KXTextIs(const KXStringRef &text, const char *word)
{
    return text.EqualsNoCase(KXStringRef(word, uint32_t(strlen(word))));
}

}  // namespace

// The value is read into a local first, so a text that is no boolean leaves the setting as it was.
// The setting may be a field of w itself, as with caseSensitive, in which case w is operand and
// target at once.
int KXBooleanSet(KXWorkValue &w, uint16_t line, uint16_t column, uint8_t *setting)
{
    uint8_t value;
    if (!w.RequireBoolean(line, column, KXerrorpropertyboolean, &value))
        return KXglobalpropfailed;
    *setting = value;
    return KXglobalpropdone;
}

namespace {

// Works as KXBooleanSet does, for a 32-bit number; the caller chooses the error code, since the
// properties report a bad number differently.
int KXUnsignedSet(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code, uint32_t *setting)
{
    uint32_t value;
    if (!w.RequireUint32(line, column, code, &value))
        return KXglobalpropfailed;
    *setting = value;
    return KXglobalpropdone;
}

}  // namespace

// The text readers end here, so a text that could not be made is reported with the same error
// whichever property was read.
int KXGlobalReadingResult(bool made, uint16_t line, uint16_t column)
{
    if (made)
        return KXglobalpropdone;
    KXExecutionErrorAdd(KXerrorpropertyget, line, column);
    return KXglobalpropfailed;
}

// Callers pass bytes that end with their own call, such as a delimiter parameter or the text of a
// local value, so w has to take a copy and must not just refer to them.
int KXGlobalTextGet(KXWorkValue &w, const char *bytes, uint32_t length, uint16_t line, uint16_t column)
{
    return KXGlobalReadingResult(w.CopyText(bytes, length), line, column);
}

// A null text reads as empty, which keeps strlen from being called on null.
int KXGlobalCStringGet(KXWorkValue &w, const char *text, uint16_t line, uint16_t column)
{
    if (text == nullptr)
        text = "";
    return KXGlobalTextGet(w, text, uint32_t(strlen(text)), line, column);
}

namespace {

// For texts that outlive the value, such as literals and the static name tables. Nothing is
// copied, so a text in a local buffer has to go through KXGlobalTextGet instead.
int KXFixedTextGet(KXWorkValue &w, const char *text)
{
    w.SetStaticCString(text);
    return KXglobalpropdone;
}

// "5.5" for 5500, "2.4.5" for 2450.
int KXStackFileVersionGet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // The third number is the tens digit and is printed only when the version is no whole hundred.
    // The units digit is never shown, which loses nothing for a version stored by
    // KXStackFileVersionSet, as that is a multiple of ten.
    uint32_t v = KXstackfileversion;
    bool formatted = v % 100 != 0 ? w.Format("%u.%u.%u", v / 1000, (v / 100) % 10, (v / 10) % 10)
                                  : w.Format("%u.%u", v / 1000, (v / 100) % 10);
    return KXGlobalReadingResult(formatted, line, column);
}

// A delimiter setting as a one-character text.
int KXDelimiterGet(KXWorkValue &w, char delimiter, uint16_t line, uint16_t column)
{
    // The length is given as 1 and not measured, so a zero character used as a delimiter still
    // comes out as one character.
    return KXGlobalTextGet(w, &delimiter, 1, line, column);
}

// Up to three numbers separated by dots, each read as "%d" reads one;
// answers how many were read. Numbers too large to compute with end the
// reading.
int KXVersionNumbersRead(const char *s, long numbers[3])
{
    int count = 0;
    const char *p = s;
    while (count < 3) {
        char *end;
        // strtol reports an overflow through errno and does not clear it on success, so an error
        // left by an earlier call would end the reading here without this reset.
        errno = 0;
        // The bound of a million keeps the sum in KXStackFileVersionSet inside a 32-bit long:
        // 1000000 * 1000 + 1000000 * 100 + 1000000 * 10 = 1110000000, below 2147483647. The test
        // on end catches a place without digits, as after the dot of "5.", where only one number
        // is counted.
        long value = strtol(p, &end, 10);
        if (end == p || errno != 0 || value > 1000000 || value < -1000000)
            break;
        numbers[count++] = value;
        p = end;
        if (count < 3) {
            // A dot is needed only between numbers. "2.7" gives 2, passes the dot, gives 7 and
            // stops at the end of the text with a count of 2. What follows a third number is not
            // looked at.
            if (*p != '.')
                break;
            p++;
        }
    }
    return count;
}

int KXStackFileVersionSet(KXWorkValue &w)
{
    const char *text = w.GetCString();
    long n[3] = {0, 0, 0};
    int count = KXVersionNumbersRead(text, n);
    // Numbers that were not given stay 0, so "2.7" makes 2000 + 700 = 2700 and "2.4.5" makes 2450.
    long value = n[0] * 1000 + n[1] * 100 + n[2] * 10;
    // At least two numbers are required: "3" would make 3000, which lies in the range, but is
    // refused for its count. "2.40" has two numbers and is refused for its value, 2000 + 4000 =
    // 6000. The stored version changes only when both tests pass.
    if (count < 2 || value < 2400 || value > 5500) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorpropertystackfileversion, 0, 0, w.GetText());
        return KXglobalpropfailed;
    }
    KXstackfileversion = uint32_t(value);
    return KXglobalpropdone;
}

int KXErrorModeGet(KXWorkValue &w)
{
    // The mode's number is the index of its name. Mode 0 reads as empty, and so does a number past
    // the table. "debugger" can be read but not assigned, as KXErrorModeSet accepts only the three
    // names before it.
    static const char *const names[] = {"", "quiet", "inline", "stderr", "debugger"};
    uint32_t mode = KXModeGetErrorMode();
    return KXFixedTextGet(w, mode < 5 ? names[mode] : "");
}

// Accepted values are checked; the mode decides what a change does.
int KXErrorModeSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXStringRef text = w.GetText();
    uint32_t mode;
    // The numbers passed on must match the positions in the table of KXErrorModeGet, or a mode
    // would read back under another name. A text that matches none is reported and never reaches
    // the mode.
    if (KXTextIs(text, "quiet"))
        mode = 1;
    else if (KXTextIs(text, "inline"))
        mode = 2;
    else if (KXTextIs(text, "stderr"))
        mode = 3;
    else {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorpropertyerrormode, line, column, text);
        return KXglobalpropfailed;
    }
    KXModeSetErrorMode(mode);
    return KXglobalpropdone;
}

int KXOutputTextEncodingGet(KXWorkValue &w)
{
    // The order of the names is tied to the numbers in kEncodings: a name moved here would make an
    // assigned encoding read back as a different one.
    static const char *const names[] = {"", "windows-1252", "macintosh", "iso-8859-1", "utf-8"};
    uint32_t encoding = KXModeGetOutputTextEncoding();
    return KXFixedTextGet(w, encoding < 5 ? names[encoding] : "");
}

int KXOutputTextEncodingSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // Several spellings share a number, and the number decides the name that is read back. "linux"
    // passes 3 to the mode, and 3 reads as "iso-8859-1"; "utf8" passes 4, which reads as "utf-8".
    static const struct {
        const char *name;
        uint32_t encoding;
    } kEncodings[] = {
        {"windows", 1}, {"windows-1252", 1}, {"native", 1},     {"mac", 2},   {"macroman", 2},
        {"macintosh", 2}, {"linux", 3},      {"iso-8859-1", 3}, {"utf8", 4}, {"utf-8", 4},
    };
    KXStringRef text = w.GetText();
    for (const auto &e : kEncodings) {
        if (KXTextIs(text, e.name)) {
            KXModeSetOutputTextEncoding(e.encoding);
            return KXglobalpropdone;
        }
    }
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(KXerrorpropertyoutputencoding, line, column, text);
    return KXglobalpropfailed;
}

int KXOutputLineEndingsGet(KXWorkValue &w)
{
    static const char *const names[] = {"lf", "cr", "crlf"};
    uint32_t endings = KXModeGetOutputLineEndings();
    return KXFixedTextGet(w, endings < 3 ? names[endings] : "");
}

int KXOutputLineEndingsSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // The index of the match is the value given to the mode, so "crlf" passes 2. The table must
    // keep the same order as the one in KXOutputLineEndingsGet.
    static const char *const names[] = {"lf", "cr", "crlf"};
    KXStringRef text = w.GetText();
    for (uint32_t i = 0; i < 3; i++) {
        if (KXTextIs(text, names[i])) {
            KXModeSetOutputLineEndings(i);
            return KXglobalpropdone;
        }
    }
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(KXerrorpropertylineendings, line, column, text);
    return KXglobalpropfailed;
}

int KXProcessTypeSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXStringRef text = w.GetText();
    // "foreground" is what the reader answers in any case, so there is nothing to store.
    // "background" is refused like any other text but under an error code of its own, which tells
    // a known type from a word that is no type.
    if (KXTextIs(text, "foreground"))
        return KXglobalpropdone;
    // A process without a window of its own is not offered.
    uint16_t code = KXTextIs(text, "background") ? KXerrorprocessbackground : KXerrorpropertyprocesstype;
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(code, line, column, text);
    return KXglobalpropfailed;
}

// The text of a session setting through the mode; a refusal is a failure
// of the assignment.
int KXHookResult(bool accepted)
{
    // No error is added for a refusal. It answers KXglobalpropnothandled, so it can be told from a
    // value that failed its check, which answers KXglobalpropfailed with an error already in the
    // list.
    return accepted ? KXglobalpropdone : KXglobalpropnothandled;
}

// The long id of an object, appended to the value.
void KXLongIdAppend(KXWorkValue &w, KXObject *object)
{
    if (object == nullptr)
        return;
    // The id is read into a second value made from w, because GetProp puts its answer into the
    // value it is given and the text collected in w has to survive. With no object, or when the
    // reading fails, nothing is appended and the caller's commas still keep the fields apart.
    KXWorkValue id(w);
    id.Clear();
    if (object->GetProp(0, KXpropertylongid, id, false) != 0) {
        KXStringRef text = id.GetText();
        w.AppendString(text);
    }
}

// One line of a context: its object's long id, the handler's name, the
// line and, for a behavior's handler, the long id of the object using it.
void KXContextLineAppend(KXWorkValue &w, KXWorkValue &context)
{
    KXParentScriptUse *use = context.parentScriptUse;
    // A behavior's handler belongs to the behavior's object, while context.object is the object
    // using it. Such a line has four fields, as in "behavior id,name,12,user id"; a plain
    // handler's has three, as in "object id,name,12". If the use has no object any more,
    // context.object stands in the first field too.
    KXObject *holder = use != nullptr && use->GetObject() != nullptr ? use->GetObject() : context.object;
    KXLongIdAppend(w, holder);
    w.AppendChar(',');
    // A context without a handler leaves the name empty but keeps both commas, so the line number
    // stays the third field.
    if (context.handler != nullptr)
        w.AppendString(KXNameGetStringRef(context.handler->GetName()));
    w.AppendChar(',');
    w.AppendUnsigned(context.debugLine);
    if (use != nullptr) {
        w.AppendChar(',');
        KXLongIdAppend(w, context.object);
    }
}

// The contexts the debugger sees, outermost first; the running one last
// while the stack has room for it.
int KXExecutionContextsGet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // The list is built in a second value, because w may itself be one of the listed contexts and
    // is read for the running line. Only the finished text is put into w.
    KXWorkValue lines(w);
    lines.Clear();
    uint16_t count = KXexecutioncontexts.count;
    for (uint16_t i = 0; i < count; i++) {
        if (i > 0)
            lines.AppendNewLine();
        KXContextLineAppend(lines, *KXexecutioncontexts.entries[i]);
    }
    // The running context is added only if it is not already the last entry: three entries with
    // another value at the end give four lines. The test for 0 must come before entries[count -
    // 1], which would otherwise reach in front of the array. With kMaximum entries the running
    // context is left out.
    if (count < KXExecutionContexts::kMaximum && (count == 0 || KXexecutioncontexts.entries[count - 1] != &w)) {
        if (count > 0)
            lines.AppendNewLine();
        KXContextLineAppend(lines, w);
    }
    KXStringRef text = lines.GetText();
    return KXGlobalTextGet(w, text.data, text.length, line, column);
}

// The stacks in use, newest first, by their short names.
void KXLibrariesGet(KXWorkValue &w)
{
    w.Clear();
    bool first = true;
    // The test comes before the decrement, so a count of 3 visits 2, 1 and 0, and a count of 0
    // visits nothing instead of wrapping the unsigned index.
    for (uint16_t i = KXlibrarystackcount; i-- > 0;) {
        KXObject *stack = KXlibrarystacks[i]->Get();
        // An entry whose object is gone is passed over. The flag first changes only after a name
        // is written, so a skipped entry leaves no empty line at the start.
        if (stack == nullptr)
            continue;
        w.ConcatName(stack->GetName(), KXdelimiterlinefeed, first);
        first = false;
    }
}

int KXTraceStackSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXStringRef text = w.GetText();
    KXStack *stack = nullptr;
    // Empty text selects no stack and is not an error. A name is searched from the default stack,
    // so without a default stack every name is refused. A refusal returns before KXtracestack is
    // touched and keeps the earlier choice.
    if (text.length != 0) {
        stack = KXdefaultstack != nullptr ? KXdefaultstack->FindStack(text) : nullptr;
        if (stack == nullptr) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddText(KXerrorpropertytracestack, line, column, text);
            return KXglobalpropfailed;
        }
    }
    KXtracestack = stack;
    // The debugger is woken only after the new choice is stored, so that it does not wake to the
    // old one.
    KXDebuggerWake();
    return KXglobalpropdone;
}

// The selected context: "object,line" chooses the context running in that
// object at that line (unchanged when none is); a number chooses that
// context (counted from 1); anything else selects none.
int KXDebugContextSet(KXWorkValue &w)
{
    KXStringRef text = w.GetText();
    // Walks back to just behind the last comma, or to 0 when there is none. In "a,b,12" it stops
    // at 4: the line is "12", and the object's text is the 3 characters before that comma, "a,b".
    uint32_t comma = text.length;
    while (comma > 0 && text.data[comma - 1] != ',')
        comma--;
    if (comma > 0) {
        // The object's reference may itself hold commas: the line follows
        // the last one.
        KXStringRef lineText(text.data + comma, text.length - comma);
        double line;
        KXObject *object = KXChunkObjectFromText(KXStringRef(text.data, comma - 1), w);
        if (object == nullptr || !KXTextToDouble(lineText, false, &line))
            return KXglobalpropdone;
        // The search runs from the outermost context, so when an object is running the same line
        // more than once, the outermost of them is chosen. The line is compared as a double, so
        // "12.5" matches no context instead of being cut to 12.
        for (uint16_t i = 0; i < KXexecutioncontexts.count; i++) {
            const KXWorkValue &context = *KXexecutioncontexts.entries[i];
            if (context.object == object && double(context.debugLine) == line) {
                KXexecutioncontexts.selected = i;
                break;
            }
        }
        return KXglobalpropdone;
    }
    double n;
    // The range tests must come before the conversion, since turning a double that does not fit
    // into uint16_t is undefined. The last test lets only whole numbers through. With 4 contexts,
    // 3 selects index 2, while 2.5, 0 and 5 select none.
    if (KXTextToDouble(text, false, &n) && n >= 1 && n <= KXexecutioncontexts.count && n == double(uint16_t(n)))
        KXexecutioncontexts.selected = uint16_t(n - 1);
    else
        KXexecutioncontexts.selected = KXExecutionContexts::kNone;
    return KXglobalpropdone;
}


// A family of global properties kept in a file of its own: its reader and
// its setter, each answering KXglobalpropnothandled for codes not its own.
struct KXGlobalPropertyFamily {
    // Of the readers in the table, the display one is entered directly because it takes the
    // effective form; the others have shorter signatures and are fitted to this type by the two
    // adapters below.
    int (*get)(uint32_t code, bool effective, KXWorkValue &w, uint16_t line, uint16_t column);
    int (*set)(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);
};

// Readers that need neither the effective form nor a position.
template <int (*Get)(uint32_t, KXWorkValue &)>
int KXFamilyGet(uint32_t code, bool, KXWorkValue &w, uint16_t, uint16_t)
{
    // The wrapped reader is a template argument, so each instance is a plain function without
    // state and fits the table's function pointer.
    return Get(code, w);
}

// Readers that need a position for their errors but not the effective
// form.
template <int (*Get)(uint32_t, KXWorkValue &, uint16_t, uint16_t)>
int KXFamilyGetAt(uint32_t code, bool, KXWorkValue &w, uint16_t line, uint16_t column)
{
    return Get(code, w, line, column);
}

// The first family that answers anything but KXglobalpropnothandled ends the search, so a code
// claimed by two families goes to the earlier row. A new family needs only a row here, but it must
// leave w alone for codes that are not its own, because the next family is handed the same w.
const KXGlobalPropertyFamily KXglobalpropertyfamilies[] = {
    {KXFamilyGet<KXInteractionPropertyGet>, KXInteractionPropertySet},
    {KXFamilyGet<KXInputPropertyGet>, KXInputPropertySet},
    {KXFamilyGetAt<KXDragPropertyGet>, KXDragPropertySet},
    {KXFamilyGetAt<KXPaintPropertyGet>, KXPaintPropertySet},
    {KXFamilyGetAt<KXRecordPropertyGet>, KXRecordPropertySet},
    {KXFamilyGetAt<KXPrintPropertyGet>, KXPrintPropertySet},
    {KXFamilyGetAt<KXSoundPropertyGet>, KXSoundPropertySet},
    {KXFamilyGetAt<KXFolderPropertyGet>, KXFolderPropertySet},
    {KXDisplayPropertyGet, KXDisplayPropertySet},
    {KXFamilyGetAt<KXNetworkPropertyGet>, KXNetworkPropertySet},
};

}  // namespace

// On entry w matters for its context fields and not for its value, which the answer replaces.
// Texts that have to be copied go through the helpers that report a failed copy; numbers and
// switches answer KXglobalpropdone at once. The effective form matters here only to kStackLimit
// and is otherwise handed on to the families.
int KXGlobalPropertyGet(uint32_t code, bool effective, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    // ---- settings of the running handler's context
    case kCaseSensitive:
        // The flag is a field of the same w that takes the answer. It is read before SetBoolean
        // runs, so the question and the answer do not get in each other's way.
        w.SetBoolean(w.caseSensitive != 0);
        return KXglobalpropdone;
    case kConvertOctals:
        w.SetBoolean(w.convertOctals != 0);
        return KXglobalpropdone;
    case kWholeMatches:
        w.SetBoolean(w.wholeMatches != 0);
        return KXglobalpropdone;
    case kUseSystemDate:
        w.SetBoolean(w.useSystemDate != 0);
        return KXglobalpropdone;
    case kUseUnicode:
        w.SetBoolean(w.useUnicode != 0);
        return KXglobalpropdone;
    case kCenturyCutoff:
        w.SetUnsigned(w.centuryCutoff);
        return KXglobalpropdone;
    case kItemDelimiter:
        return KXDelimiterGet(w, w.itemDelimiter, line, column);
    case kColumnDelimiter:
        return KXDelimiterGet(w, w.columnDelimiter, line, column);
    case kLineDelimiter:
        return KXDelimiterGet(w, w.lineDelimiter, line, column);
    case kRowDelimiter:
        return KXDelimiterGet(w, w.rowDelimiter, line, column);
    case kNumberFormat:
        KXNumberFormatToText(w, w.numberFormatWidth, w.numberFormatMaxDecimals, w.numberFormatMinDecimals);
        return KXglobalpropdone;

    // ---- interpreter limits and switches
    case kRecursionLimit:
        w.SetUnsigned(KXrecursionlimit);
        return KXglobalpropdone;
    case kStackLimit:
        w.SetUnsigned(effective ? KXfiberstacksize : KXfiberstackrequest);
        return KXglobalpropdone;
    case kExplicitVariables:
        w.SetBoolean(KXexplicitvars != 0);
        return KXglobalpropdone;
    case kPreserveVariables:
        w.SetBoolean(KXpreservevars != 0);
        return KXglobalpropdone;
    case kLockMessages:
        w.SetBoolean(KXlockmessages != 0);
        return KXglobalpropdone;
    case kLockErrorDialogs:
        w.SetBoolean(KXlockerrordialogs != 0);
        return KXglobalpropdone;
    case kMessageMessages:
        w.SetBoolean(KXmessagemessages != 0);
        return KXglobalpropdone;
    case kSabRuntimeBehaviour:
        w.SetUnsigned(KXsabruntimebehaviour);
        return KXglobalpropdone;
    case kTwelveHourTime:
        w.SetBoolean(KXtwelvehourtime != 0);
        return KXglobalpropdone;
    case kUserLevel:
        w.SetUnsigned(KXuserlevel);
        return KXglobalpropdone;
    case kUserModify:
    case kEditScripts:
    case kAllowKeyInField:
    case kRemapColor:
        w.SetBoolean(true);
        return KXglobalpropdone;
    // These two read as false whatever was assigned, since the setter accepts their values without
    // storing them.
    case kMultiEffect:
    case kAllowFieldRedraw:
        w.SetBoolean(false);
        return KXglobalpropdone;
    case kShellCommand:
        return KXGlobalTextGet(w, KXshellcommand.data(), uint32_t(KXshellcommand.size()), line, column);
    case kHideConsoleWindows:
        w.SetBoolean(KXhideconsolewindows != 0);
        return KXglobalpropdone;
    case kProcessType:
        return KXFixedTextGet(w, "foreground");
    case kUmask:
        w.SetUnsigned(0);
        return KXglobalpropdone;
    case kDialogData:
    case kUrlResponse: {
        // Both properties are kept in script variables. While the variable does not exist there is
        // no value to answer, and the property counts as not handled. Only kDialogData also has a
        // case in the setter.
        KXVariable *variable = code == kDialogData ? KXdialogdata : KXurlresult;
        if (variable == nullptr)
            return KXglobalpropnothandled;
        variable->value.Fetch(w, true);
        return KXglobalpropdone;
    }
    case kStackFileVersion:
        return KXStackFileVersionGet(w, line, column);

    // ---- security categories
    case kSecureMode:
        w.SetBoolean(KXSecureModeGet());
        return KXglobalpropdone;
    case kSecurityCategories:
        KXSecurityCategoriesGet(w);
        return KXglobalpropdone;
    case kSecurityPermissions:
        KXSecurityPermissionsGet(w);
        return KXglobalpropdone;

    // ---- server output, answered by the mode
    case kErrorMode:
        return KXErrorModeGet(w);
    case kOutputTextEncoding:
        return KXOutputTextEncodingGet(w);
    case kOutputLineEndings:
        return KXOutputLineEndingsGet(w);
    case kSessionSavePath:
        KXModeGetSessionSavePath(w);
        return KXglobalpropdone;
    case kSessionLifetime:
        w.SetUnsigned(KXModeGetSessionLifetime());
        return KXglobalpropdone;
    case kSessionCookieName:
        KXModeGetSessionCookieName(w);
        return KXglobalpropdone;
    case kSessionId:
        KXModeGetSessionId(w);
        return KXglobalpropdone;
    case kScriptExecutionErrors:
    case kScriptParsingErrors:
        w.SetStaticString(KXemptytext);
        return KXglobalpropdone;

    // ---- the rest of the interpreter's settings
    case kAllowInterrupts:
        w.SetBoolean(KXallowinterrupts != 0);
        return KXglobalpropdone;
    case kHcImportStat:
        return KXGlobalTextGet(w, KXhcimportstat.data(), uint32_t(KXhcimportstat.size()), line, column);
    case kAddress:
        return KXGlobalCStringGet(w, KXAddressGet(), line, column);
    case kLibraries:
        KXLibrariesGet(w);
        return KXglobalpropdone;

    // ---- tracing and debugging
    case kRandomSeed:
        w.SetInteger(KXrandomseed);
        return KXglobalpropdone;
    case kTraceAbort:
        w.SetBoolean(KXtraceabort != 0);
        return KXglobalpropdone;
    case kTraceDelay:
        w.SetUnsigned(KXtracedelay);
        return KXglobalpropdone;
    case kTraceReturn:
        w.SetBoolean(KXtracereturn != 0);
        return KXglobalpropdone;
    case kTraceUntil:
        w.SetUnsigned(KXtraceuntil);
        return KXglobalpropdone;
    case kTraceStack: {
        // No chosen stack reads as empty, which is also the text that clears the choice in
        // KXTraceStackSet.
        KXObject *stack = KXtracestack;
        if (stack == nullptr)
            w.SetStaticString(KXemptytext);
        else
            w.SetName(stack->GetName());
        return KXglobalpropdone;
    }
    case kExecutionContexts:
        return KXExecutionContextsGet(w, line, column);
    case kBreakpoints:
        KXDebugListBreakpoints(w);
        return KXglobalpropdone;
    case kWatchedVariables:
        KXDebugListWatches(w);
        return KXglobalpropdone;
    case kDebugContext: {
        uint16_t selected = KXexecutioncontexts.selected;
        // The selection is tested against the count as well, since contexts can end after one was
        // chosen and the index would then point past the running ones. Such a selection reads as
        // empty.
        if (selected == KXExecutionContexts::kNone || selected >= KXexecutioncontexts.count) {
            w.SetStaticString(KXemptytext);
            return KXglobalpropdone;
        }
        KXWorkValue entry(w);
        entry.Clear();
        KXWorkValue &context = *KXexecutioncontexts.entries[selected];
        // The first field is context.object even for a behavior's handler, where
        // KXContextLineAppend puts the behavior's object first. It is the same field that
        // KXDebugContextSet compares when it looks for a context.
        KXLongIdAppend(entry, context.object);
        entry.AppendChar(',');
        if (context.handler != nullptr)
            entry.AppendString(KXNameGetStringRef(context.handler->GetName()));
        entry.AppendChar(',');
        entry.AppendUnsigned(context.debugLine);
        KXStringRef text = entry.GetText();
        return KXGlobalTextGet(w, text.data, text.length, line, column);
    }
    case kImageCacheLimit:
        w.SetUnsigned(KXImageRepCacheGetLimit());
        return KXglobalpropdone;
    case kImageCacheUsage:
        w.SetUnsigned(KXImageRepCacheGetUsage());
        return KXglobalpropdone;
    default:
        // A failure ends the search just as a success does, so a family's error is not followed by
        // another family's answer.
        for (const KXGlobalPropertyFamily &family : KXglobalpropertyfamilies) {
            int status = family.get(code, effective, w, line, column);
            if (status != KXglobalpropnothandled)
                return status;
        }
        return KXglobalpropnothandled;
    }
}

// On entry w holds the new value, and for the context settings it also receives it. The values
// that need a number are read into a local before they are stored or passed on, so a refused one
// changes nothing; kRandomSeed reads straight into its global.
int KXGlobalPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    // ---- settings of the running handler's context
    case kCaseSensitive:
        return KXBooleanSet(w, line, column, &w.caseSensitive);
    case kConvertOctals:
        return KXBooleanSet(w, line, column, &w.convertOctals);
    case kWholeMatches:
        return KXBooleanSet(w, line, column, &w.wholeMatches);
    case kUseSystemDate:
        return KXBooleanSet(w, line, column, &w.useSystemDate);
    case kUseUnicode:
        return KXBooleanSet(w, line, column, &w.useUnicode);
    case kCenturyCutoff: {
        uint16_t value;
        if (!w.RequireUint16(line, column, KXerrorpropertycenturycutoff, &value))
            return KXglobalpropfailed;
        w.centuryCutoff = value;
        return KXglobalpropdone;
    }
    case kItemDelimiter:
        // The delimiter is taken from the text of w and stored in a field of the same w, so the
        // call needs only the position for its error.
        return w.SetItemDelimiter(line, column) ? KXglobalpropdone : KXglobalpropfailed;
    case kColumnDelimiter:
        return w.SetColumnDelimiter(line, column) ? KXglobalpropdone : KXglobalpropfailed;
    case kLineDelimiter:
        return w.SetLineDelimiter(line, column) ? KXglobalpropdone : KXglobalpropfailed;
    case kRowDelimiter:
        return w.SetRowDelimiter(line, column) ? KXglobalpropdone : KXglobalpropfailed;
    case kNumberFormat:
        w.SetNumberFormat();
        return KXglobalpropdone;

    // ---- interpreter limits and switches
    case kRecursionLimit: {
        uint32_t value;
        if (!w.RequireUint32(line, column, KXerrorpropertyunsigned, &value))
            return KXglobalpropfailed;
        KXRecursionLimitSet(value);
        return KXglobalpropdone;
    }
    case kStackLimit: {
        uint32_t value;
        if (!w.RequireUint32(line, column, KXerrorpropertystacklimit, &value))
            return KXglobalpropfailed;
        KXStackLimitSet(value);
        return KXglobalpropdone;
    }
    case kExplicitVariables:
        return KXBooleanSet(w, line, column, &KXexplicitvars);
    case kPreserveVariables:
        return KXBooleanSet(w, line, column, &KXpreservevars);
    case kLockMessages:
        return KXBooleanSet(w, line, column, &KXlockmessages);
    case kLockErrorDialogs: {
        // The switch has to be set first, because its new value decides between w.object and no
        // target. A value that is no boolean leaves both the switch and the target as they were.
        int status = KXBooleanSet(w, line, column, &KXlockerrordialogs);
        // The error report goes to the object that locked the dialogs.
        if (status == KXglobalpropdone)
            KXerrordialogtarget = KXlockerrordialogs != 0 ? w.object : nullptr;
        return status;
    }
    case kMessageMessages:
        return KXBooleanSet(w, line, column, &KXmessagemessages);
    case kSabRuntimeBehaviour:
        return KXUnsignedSet(w, line, column, KXerrorpropertyunsigned, &KXsabruntimebehaviour);
    case kTwelveHourTime:
        return KXBooleanSet(w, line, column, &KXtwelvehourtime);
    case kUserLevel: {
        uint16_t value;
        if (!w.RequireUint16(line, column, KXerrorpropertyuserlevel, &value))
            return KXglobalpropfailed;
        KXuserlevel = value;
        return KXglobalpropdone;
    }
    case kUserModify:
        return KXBooleanSet(w, line, column, &KXusermodify);
    case kEditScripts:
    case kAllowKeyInField:
    case kRemapColor:
    case kMultiEffect:
    case kAllowFieldRedraw:
        // Accepted and ignored.
        return KXglobalpropdone;
    case kShellCommand: {
        KXStringRef text = w.GetText();
        // The string takes its own copy, because the text belongs to w and changes with the next
        // value put there.
        KXshellcommand.assign(text.data, text.length);
        return KXglobalpropdone;
    }
    case kHideConsoleWindows:
        return KXBooleanSet(w, line, column, &KXhideconsolewindows);
    case kProcessType:
        return KXProcessTypeSet(w, line, column);
    case kUmask: {
        uint32_t value;
        if (!w.RequireUint32(line, column, KXerrorpropertyumask, &value))
            return KXglobalpropfailed;
        KXUmaskSet(value);
        return KXglobalpropdone;
    }
    case kDialogData:
        // A missing variable and a failed store give the same answer, and neither adds an error
        // here.
        if (KXdialogdata == nullptr || !KXdialogdata->Store(w, true))
            return KXglobalpropnothandled;
        return KXglobalpropdone;
    case kStackFileVersion:
        return KXStackFileVersionSet(w);

    // ---- security categories: permissions are only ever taken away
    case kSecureMode:
        // The value in w is not looked at, so assigning false has the same effect as assigning
        // true.
        KXSecureModeSet();
        return KXglobalpropdone;
    case kSecurityPermissions:
        return KXSecurityPermissionsSet(w.GetText(), line, column) ? KXglobalpropdone : KXglobalpropfailed;

    // ---- server output: the value is checked, the mode decides the rest
    case kErrorMode:
        return KXErrorModeSet(w, line, column);
    case kOutputTextEncoding:
        return KXOutputTextEncodingSet(w, line, column);
    case kOutputLineEndings:
        return KXOutputLineEndingsSet(w, line, column);
    case kSessionSavePath:
        return KXHookResult(KXModeSetSessionSavePath(w.GetText()));
    case kSessionLifetime: {
        // There are two ways to fail: a value that is no unsigned number is reported with the
        // property's own error, while a number that the mode refuses comes back as not handled.
        uint32_t value;
        if (!w.RequireUint32(line, column, KXerrorpropertysessionlifetime, &value))
            return KXglobalpropfailed;
        return KXHookResult(KXModeSetSessionLifetime(value));
    }
    case kSessionCookieName:
        return KXHookResult(KXModeSetSessionCookieName(w.GetText()));
    case kSessionId:
        return KXHookResult(KXModeSetSessionId(w.GetText()));

    // ---- the rest of the interpreter's settings
    case kAllowInterrupts:
        return KXBooleanSet(w, line, column, &KXallowinterrupts);
    case kHcImportStat: {
        KXStringRef text = w.GetText();
        KXhcimportstat.assign(text.data, text.length);
        return KXglobalpropdone;
    }

    // ---- tracing and debugging
    case kRandomSeed:
        if (!w.RequireInt32(line, column, KXerrorpropertyrandomseed, &KXrandomseed))
            return KXglobalpropfailed;
        // KXRandomSeed takes no argument, so the new seed must be in KXrandomseed before the call.
        // Without the call the number would be stored and read back but the generator would not be
        // reseeded.
        KXRandomSeed();
        return KXglobalpropdone;
    case kTraceAbort:
        return KXBooleanSet(w, line, column, &KXtraceabort);
    case kTraceReturn:
        return KXBooleanSet(w, line, column, &KXtracereturn);
    case kTraceDelay: {
        uint16_t value;
        if (!w.RequireUint16(line, column, KXerrorpropertytrace, &value))
            return KXglobalpropfailed;
        KXtracedelay = value;
        return KXglobalpropdone;
    }
    case kTraceUntil: {
        uint32_t value;
        if (!w.RequireUint32(line, column, KXerrorpropertytrace, &value))
            return KXglobalpropfailed;
        // The comparison is made on the 32-bit value before it is narrowed. Narrowed first, 65537
        // would wrap to 1; here anything above KXtraceuntilnone becomes KXtraceuntilnone.
        KXtraceuntil = value > KXtraceuntilnone ? KXtraceuntilnone : uint16_t(value);
        return KXglobalpropdone;
    }
    case kBreakpoints:
        return KXDebugSetBreakpoints(w) ? KXglobalpropdone : KXglobalpropfailed;
    case kWatchedVariables:
        return KXDebugSetWatches(w) ? KXglobalpropdone : KXglobalpropfailed;
    case kTraceStack:
        return KXTraceStackSet(w, line, column);
    case kDebugContext:
        return KXDebugContextSet(w);
    case kImageCacheLimit: {
        uint32_t value;
        if (!w.RequireUint32(line, column, KXerrorpropertyimagecachelimit, &value))
            return KXglobalpropfailed;
        KXImageRepCacheSetLimit(value);
        return KXglobalpropdone;
    }
    default:
        // The families, then read-only properties and those this engine
        // has no setter for.
        for (const KXGlobalPropertyFamily &family : KXglobalpropertyfamilies) {
            // The families are asked in the same order as for reading, and each is handed the
            // value as it stands in w.
            int status = family.set(code, w, line, column);
            if (status != KXglobalpropnothandled)
                return status;
        }
        return KXglobalpropnothandled;
    }
}

// Answers 1 or 0, unlike the KXglobalprop statuses of the two routines above. The form goes
// unchanged to the date routines, which choose the layout from it; the clock and folder forms only
// ask whether it is the long one.
int KXGlobalPropertyFormGet(uint32_t function, uint32_t form, KXWorkValue &w, uint16_t line, uint16_t column)
{
    int32_t kind = int32_t(form);
    // The long form (3) keeps fractions and lists in detail.
    bool whole = form % 1000 != 3;
    switch (function) {
    case KXfunctiondateword:
        return KXDateFormatNow(kind, w) ? 1 : 0;
    case KXfunctiontimeword:
        return KXTimeFormatNow(kind, w) ? 1 : 0;
    case KXfunctiondateformatword:
        return KXDateGetFormat(kind, w) ? 1 : 0;
    case KXfunctionmonthnamesword:
        return KXDateMonthNames(kind, w) ? 1 : 0;
    case KXfunctionweekdaynamesword:
        return KXDateWeekdayNames(kind, w) ? 1 : 0;
    case KXfunctionmillisecondsword:
    case KXfunctionsecondsword:
    case KXfunctionticksword: {
        // The clock counts in seconds, and scaling comes before rounding so that the finer units
        // keep their fraction of a second. At 10.51 seconds the ticks are 10.51 * 60 = 630.6,
        // which gives 630, or 630.6 in the long form; rounding the seconds first would give 600.
        double scale = function == KXfunctionmillisecondsword ? 1000.0 : function == KXfunctionticksword ? 60.0 : 1.0;
        double now = KXTimeNow() * scale;
        w.SetNumber(whole ? std::floor(now) : now);
        return 1;
    }
    case KXfunctionfilesword:
    case KXfunctionfoldersword:
        // The permission is tested before KXFolderList runs, so a refused request lists nothing.
        // Files and folders share that call: its second argument is true for files, its third for
        // the long form.
        if ((KXsecuremode & kKXSecureDisk) != 0) {
            KXExecutionErrorAdd(679, line, column);
            return 0;
        }
        KXFolderList(w, function == KXfunctionfilesword, !whole);
        return 1;
    default:
        KXExecutionErrorAdd(KXerrornofunctionform, line, column);
        return 0;
    }
}

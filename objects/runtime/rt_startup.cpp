#include "objects/runtime/rt_startup.h"

#include "commands/cmd_globalprops.h"
#include "commands/cmd_netprops.h"
#include "controls/ctl_button.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_random.h"
#include "foundation/fnd_regex.h"
#include "graphics/draw/drw_pattern.h"
#include "graphics/library/gfx_foundation.h"
#include "installer/ins_internal.h"
#include "installer/ins_modehooks.h"
#include "media/med_image.h"
#include "media/med_imagerep.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_deletion.h"
#include "objects/obj_visual.h"
#include "objects/obj_chunkobject.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_templates.h"
#include "objects/obj_message.h"
#include "objects/obj_selection.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_names.h"
#include "platform/shim/shim_environment.h"
#include "platform/shim/shim_fiber.h"
#include "platform/shim/shim_process.h"
#include "platform/shim/shim_window.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_windowdisplay.h"
#include "platform/windows/win_fonts.h"
#include "platform/windows/win_printer.h"
#include "platform/windows/win_theme.h"
#include "platform/windows/win_transfer.h"
#include "script/scr_debug.h"
#include "script/scr_errorlist.h"
#include "script/scr_factory.h"
#include "script/scr_messagebox.h"
#include "script/scr_parentscript.h"
#include "script/scr_variable.h"
#include "services/svc_elevatedhelper.h"
#include "services/svc_external.h"
#include "services/svc_process.h"
#include "services/svc_security.h"
#include "services/svc_socket.h"
#include "objects/obj_tooltip.h"
#include "services/svc_system.h"
#include "text/txt_font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

KXFiber *KXmainfiber = nullptr;
char *KXcommandline = nullptr;
const char *KXcommandname = nullptr;
char **KXarguments = nullptr;
uint16_t KXargumentcount = 0;
uint16_t KXargumentcounter = 0;
uint8_t KXnoui = 0;
const char *KXdisplayname = nullptr;
uint32_t KXvisualid = 0;
uint8_t KXmmapfiles = 1;
uint8_t KXscreennopixmaps = 0;
uint8_t KXxft = 1;
uint8_t KXsharedoff = 0;
uint8_t KXsharedon = 0;
uint8_t KXsecuremodeon = 0;
uint32_t KXsecuremode = 0;
uint32_t KXosversion = 0;
int32_t KXexitcode = 0;
uint8_t KXprojectstartup = 0;

char *KXvcplayer = nullptr;
char *KXfiletype = nullptr;
char *KXstackfiletype = nullptr;
char *KXserialcontrolstring = nullptr;

// What the display offers: native file, colour and print dialogs.
static uint8_t s_native_file_dialogs = 0;
static uint8_t s_native_color_dialogs = 0;
static uint8_t s_native_print_dialogs = 0;

static const size_t kKXModulePathSize = 260;

// Set once every runtime global exists, cleared when they are freed.
static bool s_runtime_opened = false;

// ---- the command line -----------------------------------------------------------

// White space of the C locale's space class.
static inline bool KXIsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string KXCommandLineBuild(int argc, char **argv)
{
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            line += ' ';
        const char *argument = argv[i];
        bool quote = argument[0] == '\0';
        for (const char *p = argument; *p != '\0' && !quote; p++)
            quote = KXIsSpace(*p);
        if (quote)
            line += '"';
        line += argument;
        if (quote)
            line += '"';
    }
    return line;
}

bool KXCommandLineIsElevatedHelper(const char *commandline)
{
    return std::strlen(commandline) == 23 && std::strncmp(commandline, "-elevated-slave", 15) == 0;
}

uint32_t KXArgumentsSplit(char *line, char **argv, uint32_t first, uint32_t capacity)
{
    uint32_t count = first;
    char *p = line;
    while (count < capacity) {
        while (KXIsSpace(*p))
            p++;
        if (*p == '"') {
            argv[count++] = ++p;
            while (*p != '\0' && *p != '"')
                p++;
        } else {
            argv[count++] = p;
            while (*p != '\0' && !KXIsSpace(*p))
                p++;
        }
        if (*p == '\0')
            break;
        *p++ = '\0';
        if (*p == '\0')
            break;
    }
    return count;
}

// ---- arguments and environment globals ---------------------------------------------

bool KXArgumentAdd(const char *text)
{
    char name[16];
    std::snprintf(name, sizeof(name), "$%u", unsigned(KXargumentcounter));
    KXVariable *variable;
    if (!KXVariableEnsureGlobalByText(name, &variable))
        return false;
    KXStringRef value;
    value.SetCString(text);
    if (!variable->AssignText(value))
        return false;
    KXargumentcounter++;
    // The texts stay owned by the command line, which outlives the list.
    uint32_t count = KXargumentcount;
    if (!KXMemoryResizeArray<char *>(count + 1, &KXarguments, &count))
        return false;
    KXarguments[KXargumentcount++] = const_cast<char *>(text);
    return true;
}

bool KXArgumentCountSet(uint32_t count)
{
    KXVariable *variable;
    if (!KXVariableEnsureGlobalByText("$#", &variable))
        return false;
    char text[16];
    std::snprintf(text, sizeof(text), "%u", unsigned(count));
    KXStringRef value;
    value.SetCString(text);
    return variable->AssignText(value);
}

bool KXEnvironmentEntryName(const char *entry, std::string *variable, const char **value)
{
    if (entry[0] < 'A' || entry[0] > 'Z')
        return false;
    const char *equals = std::strchr(entry, '=');
    if (equals == nullptr)
        return false;
    variable->assign("$");
    variable->append(entry, size_t(equals - entry));
    *value = equals + 1;
    return true;
}

// Makes a "$NAME" global for every environment entry that names one; the
// entry KXNOFILES with a value not beginning with "0" turns secure mode on.
static bool KXEnvironmentGlobalsMake(char **envp)
{
    for (char **entry = envp; entry != nullptr && *entry != nullptr; entry++) {
        std::string name;
        const char *text;
        if (!KXEnvironmentEntryName(*entry, &name, &text))
            continue;
        KXVariable *variable;
        if (!KXVariableEnsureGlobalByText(name.c_str(), &variable))
            return false;
        KXStringRef value;
        value.SetCString(text);
        if (!variable->AssignText(value))
            return false;
        if (name == "$KXNOFILES" && text[0] != '0') {
            KXsecuremodeon = 1;
            KXsecuremode = kKXSecureAll;
        }
    }
    return true;
}

// ---- options ------------------------------------------------------------------------

// Whether argv[i] is exactly one of the two spellings of an option.
static bool KXOptionIs(const char *argument, const char *short_form, const char *long_form)
{
    return std::strcmp(argument, short_form) == 0 || std::strcmp(argument, long_form) == 0;
}

// The value after an option: it must exist and, when asked, not begin with "-".
static const char *KXOptionValue(int argc, char **argv, int *i, bool no_dash)
{
    if (*i + 1 >= argc)
        return nullptr;
    const char *value = argv[*i + 1];
    if (no_dash && value[0] == '-')
        return nullptr;
    (*i)++;
    return value;
}

static bool KXOptionFail(const char *format)
{
    std::fprintf(stderr, format, KXcommandname != nullptr ? KXcommandname : "");
    return false;
}

bool KXOptionsRead(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        if (KXOptionIs(argument, "-d", "-display")) {
            const char *value = KXOptionValue(argc, argv, &i, true);
            if (value == nullptr)
                return KXOptionFail("%s: bad display name\n");
            KXdisplayname = value;
        } else if (KXOptionIs(argument, "-f", "-files")) {
            KXsecuremodeon = 1;
            KXsecuremode = kKXSecureAll;
        } else if (KXOptionIs(argument, "-g", "-geometry")) {
            if (KXOptionValue(argc, argv, &i, false) == nullptr)
                return KXOptionFail("%s: bad geometry\n");
        } else if (KXOptionIs(argument, "-m", "-mmap")) {
            KXmmapfiles = 0;
        } else if (KXOptionIs(argument, "-n", "-nopixmaps")) {
            KXscreennopixmaps = 1;
        } else if (KXOptionIs(argument, "-x", "-xftoff")) {
            KXxft = 0;
        } else if (KXOptionIs(argument, "-s", "-sharedoff")) {
            KXsharedoff = 1;
        } else if (KXOptionIs(argument, "+s", "+sharedon")) {
            KXsharedon = 1;
        } else if (KXOptionIs(argument, "-u", "-ui")) {
            KXnoui = 1;
        } else if (KXOptionIs(argument, "-v", "-visualed")) {
            const char *value = KXOptionValue(argc, argv, &i, true);
            if (value == nullptr || !KXCStringToUInt32(value, &KXvisualid))
                return KXOptionFail("%s: bad visual id\n");
        } else if (argument[0] != '\0') {
            if (!KXArgumentAdd(argument))
                return false;
        }
    }
    return true;
}

// ---- start-up -------------------------------------------------------------------------

bool KXRuntimeInitialize(int argc, char **argv, char **envp)
{
    char base;
    KXstackbase = &base;
    // A write past the file-size limit fails and is reported like any
    // other failed write: a save keeps the old file.
    KXFileSizeSignalIgnore();
    if (!KXNameTableInitialize() || !KXNamesInitialize())
        return false;
    // The font cache and the stack font table start here once text exists.
    KXSystemServicesInit();
    KXosversion = KXSystemVersion();

    KXcommandname = argv[0];
    if (KXModeIncludeCommandName() && !KXArgumentAdd(argv[0]))
        return false;
    if (!KXOptionsRead(argc, argv))
        return false;
    if (!KXArgumentCountSet(KXargumentcounter))
        return false;
    if (!KXRuntimeOpen(argc, argv, envp))
        return false;
    // Positional arguments only become variables: this build never opens
    // them as stacks (KXModeOpenArgumentStacks answers false).
    return true;
}

// The stack file type: "SabrRSTK" when the program's file name begins with
// "sab" in any case, else "KXRDMSTK".
static const char *KXStackFileTypeDefault()
{
    const char *name = KXcommandname != nullptr ? KXcommandname : "";
    const char *slash = std::strrchr(name, '/');
    if (slash != nullptr)
        name = slash + 1;
    return KXCStringIsEqualPrefixCaseless(name, "sab", 3) ? "SabrRSTK" : "KXRDMSTK";
}

// Once the execution errors are cleared, the object they came from is
// forgotten with them.
static void KXErrorObjectForget()
{
    KXerrorobject = nullptr;
}

bool KXRuntimeOpen(int, char **, char **envp)
{
    // The order here is the order of creation; KXRuntimeClose frees in
    // reverse. Singletons of subsystems still to come take their place
    // in this list when they arrive.
    if (!KXErrorListsCreate())                       // parse and execution errors
        return false;
    KXexecutionerrorscleared = KXErrorObjectForget;
    if (!KXResultVariablesCreate())                  // KXresult, KXurlresult, KXdialogdata
        return false;
    KXRandomTablesInit();                            // angle table and random seed
    // The graphics and security library state and the pattern cache.
    KXGfxLibraryInitialize();
    KXSecurityReset();
    KXshellcommand = KXShellCommand();               // the shell that runs shell()
    KXhttpproxy = KXHttpProxyInitial();              // the system's HTTP proxy
    if (!KXPatternCacheOpen())                       // the pattern cache
        return false;
    KXImageRepCacheInitialize();                     // image representations
    KXImageInstallPatternHooks();                    // patterns made of images
    KXVariable *message, *each;                     // "msg" and "each"
    if (!KXVariableEnsureGlobalByText("msg", &message) || !KXVariableEnsureGlobalByText("each", &each))
        return false;
    message->SetMessageBox();
    KXvariableservices.messageBoxPut = KXMessageBoxPut;
    if (!KXEnvironmentGlobalsMake(envp))             // "$NAME" globals, KXNOFILES
        return false;
    if (!KXDeletionPoolInitialize())                 // the deletion pool
        return false;
    if (!KXTemplatesCreate())                        // the template of every object type
        return false;
    KXChunkObjectServicesInstall();                  // objects named by chunk expressions
    // The tooltip window, the clipboard, drag and selection transfer
    // channels, the undo list, the selection, the open and closing stacks
    // and the card lists come here.
    if (!KXTransferChannelsCreate())                 // the clipboard and drag channels
        return false;
    if (!KXCStringClone("", &KXvcplayer) ||          // global property texts
        !KXCStringClone("ttxtTEXT", &KXfiletype) ||
        !KXCStringClone(KXStackFileTypeDefault(), &KXstackfiletype) ||
        !KXCStringClone("baud=9600 parity=N data=8 stop=1", &KXserialcontrolstring))
        return false;
    KXdispatcher = new (std::nothrow) KXDispatch;     // the home object; the pixel scale
    if (KXdispatcher == nullptr)
        return false;
    // The display: stack windows on the X server when one answers (the
    // -display option's, else $DISPLAY's) and -u was not given; otherwise
    // the display without a user interface.
    KXShimWindowSystem *windows = KXnoui == 0 ? KXShimX11WindowsCreate(KXdisplayname) : nullptr;
    if (windows != nullptr)
        KXdisplay = new KXWindowDisplay(windows);
    else
        KXdisplay = new KXDisplay;
    if (KXnoui == 0 && !KXdisplay->Open())
        return false;
    KXfontloader = KXDispatchFontLoad;               // fonts come through the home object's ring
    const bool newerSystem = KXosversion >= 0x600;   // the home object's font
    if (!KXdispatcher->SetTextAttrsAll(newerSystem ? "Segoe UI" : "Tahoma", newerSystem ? 12 : 11, 85))
        return false;
    KXdispatcher->Open();
    if (!KXTooltipCreate())                          // the tooltip window, an engine-owned stack
        return false;
    // The EPS template comes here.
    s_native_file_dialogs = KXdisplay->HasFeature(KXdisplayfeaturefiledialogs);
    s_native_color_dialogs = KXdisplay->HasFeature(KXdisplayfeaturecolordialogs);
    s_native_print_dialogs = KXdisplay->HasFeature(KXdisplayfeatureprintdialogs);
    // The desktop theme is not made here: it needs the toolkit module, which
    // loads only when the lookAndFeel "Appearance Manager" asks for it.
    KXprinter = KXsystemprinter = KXdisplay->CreatePrinter();   // the printer
    if (KXprinter == nullptr)
        return false;
    KXprinter->Initialize();
    KXModeCreateStatement = KXInternalStatementCreate;   // `_internal`
    KXresult->Clear();
    // The project carried in the executable: its answer is start-up's.
    // From here a failed start-up closes the runtime before it ends.
    s_runtime_opened = true;
    if (KXprojectstartup != 0 && KXdispatcher->KXInstallerStartup() != 0)
        return false;
    return true;
}

int KXRuntimeClose(KXRuntimeEnding ending)
{
#ifdef KX_SANITIZE
    ending = KXruntimeendingfree;
#endif
    s_runtime_opened = false;
    // Every open stack closes with its messages ("closeCard", "closeStack"
    // and the rest) while scripts still run; from here on they no longer do.
    KXstacklist.CloseAll();
    // Error reports the loop had no turn left to deliver (a quit right
    // after an error) reach their handlers, or standard error, now.
    KXErrorReportsDeliverQueued();
    KXlockmessages = 1;
    KXProcessesKillAll();                            // child processes with pipes
    KXSocketsShutdown();
    KXselection.Free();                              // the selection, then the undo list
    KXundolist.Free();
    if (KXtheme != nullptr) {                        // the desktop theme
        KXtheme->Unload();
        delete KXtheme;
        KXtheme = nullptr;
    }
    KXTooltipDestroy();                              // the tooltip window
    KXButtonFreeBuiltinIcons();                      // the home object's radio images
    if (KXdispatcher != nullptr) {                   // the home object
        KXdispatcher->Close();
        if (ending == KXruntimeendingexit)
            KXdispatcher->AbandonStacks();
        delete KXdispatcher;
        KXdispatcher = nullptr;
    }
    KXExternalUnloadAll();                           // the externals, once no table holds them
    KXDebugClearBreakpoints(nullptr);                // the debugger's tables
    KXDebugClearWatches();
    KXInternalPayloadShutdown();                     // the payload archive
    KXTemplatesDestroy();
    KXTransferChannelsFree();                        // the clipboard and drag channels
    if (KXdisplay != nullptr)
        KXdisplay->Close(true);
    KXCStringFree(KXvcplayer);
    KXCStringFree(KXfiletype);
    KXCStringFree(KXstackfiletype);
    KXCStringFree(KXserialcontrolstring);
    KXvcplayer = KXfiletype = KXstackfiletype = KXserialcontrolstring = nullptr;
    // A printer opened for a job that never closed is current in place of
    // the system printer: both go.
    if (KXprinter != nullptr && KXprinter != KXsystemprinter) {
        KXprinter->Finalize();
        delete KXprinter;
        KXprinter = KXsystemprinter;
    }
    if (KXprinter != nullptr) {
        KXprinter->Finalize();
        delete KXprinter;
    }
    KXprinter = KXsystemprinter = nullptr;
    KXSecurityFinalize();
    KXRegexCacheClear();                             // the compiled patterns
    KXUngroupedGroupsFree(nullptr);
    KXDeletionPoolFinalize();
    KXInsertedScriptsFree();
    KXEffectQueueClear();                            // visual effects never played
    KXrecentcards.Clear();                           // the card history lists
    KXpushedcards.Clear();
    KXParentScriptTableFree();
    KXResultVariablesDestroy();
    KXVariableDeleteAllGlobals();
    KXexecutionerrorscleared = nullptr;
    KXErrorListsDestroy();
    delete KXdisplay;
    KXdisplay = nullptr;
    KXMemoryDeleteArray(KXarguments);
    KXarguments = nullptr;
    KXargumentcount = 0;
    // What is left holds memory alone: the names, the patterns, the fonts
    // and the drawing library's caches.
    if (ending == KXruntimeendingexit)
        return KXexitcode;
    KXNamesFinalize();
    KXNameTableFinalize();
    KXPatternCacheClose();
    KXfontloader = nullptr;                          // the display's fonts
    KXGdiFontsFree();
    KXGfxLibraryFinalize();                          // the very last step
    return KXexitcode;
}

void KXStartupFail()
{
    const char *title;
    std::string reason;
    KXModeGetStartupErrorText(&title, &reason);
    // Stacks and services opened before the failure are closed as at a
    // normal end.
    if (s_runtime_opened) {
        s_runtime_opened = false;
        KXRuntimeClose();
    }
    KXStartupErrorReport(title, reason.c_str());
}

// ---- the entry point ------------------------------------------------------------------

namespace {

struct KXStartupBlock {
    int argc;
    char **argv;
    char **envp;
    bool result;
};

void KXInitFiberProc(void *parameter)
{
    KXStartupBlock *block = static_cast<KXStartupBlock *>(parameter);
    block->result = KXRuntimeInitialize(block->argc, block->argv, block->envp);
    KXFiberSwitch(KXmainfiber);
}

} // namespace

int KXEngineMain(const char *commandline)
{
    if (KXCommandLineIsElevatedHelper(commandline))
        return KXElevatedHelperMain(commandline);

    KXModeAttachConsole();
    KXModeStartupHook();
    KXMemoryInstallExhaustionHandler();
    KXMemorySetHeapPolicy();

    // argv[0] is the module path in engine form; on this platform native
    // and engine paths are the same.
    char module_path[kKXModulePathSize];
    KXModulePathGet(module_path, sizeof(module_path));

    KXcommandline = KXCStringDuplicate(commandline);
    if (KXcommandline == nullptr)
        return -1;
    for (char *p = KXcommandline; *p != '\0'; p++)
        if (*p == '\\')
            *p = '/';
    char *line;
    if (!KXCStringClone(KXcommandline, &line))
        return -1;
    std::vector<char *> argv(kKXArgumentsMaximum + 1, nullptr);
    argv[0] = module_path;
    int argc = int(KXArgumentsSplit(line, argv.data(), 1, kKXArgumentsMaximum));
    char **envp = KXEnvironmentStringsGet();
    if (envp == nullptr) {
        KXCStringFree(line);
        return -1;
    }

    KXmainfiber = KXFiberConvertThread();
    KXStartupBlock block = {argc, argv.data(), envp, false};
    KXFiber *startup = KXFiberCreate(kKXFiberStackMinimum, KXfiberstacksize, KXInitFiberProc, &block);
    if (KXmainfiber == nullptr || startup == nullptr)
        std::exit(255);
    KXFiberSwitch(startup);
    KXFiberDelete(startup);
    if (!block.result)
        KXStartupFail();

    if (!KXMainLoopFibersRun())
        std::exit(255);

    char base;
    KXstackbase = &base;
    int status = KXRuntimeClose(KXruntimeendingexit);
    KXEnvironmentStringsFree(envp);
    KXCStringFree(line);
    delete[] KXcommandline;
    KXcommandline = nullptr;
    KXFiberConvertBack(KXmainfiber);
    KXmainfiber = nullptr;
    return status;
}

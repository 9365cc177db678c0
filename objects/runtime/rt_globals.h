// Globals of the runtime: the start-up state, the main loop's fiber and
// recursion settings, and the interaction locks that each loop step resets.
#ifndef KX_OBJECTS_RUNTIME_GLOBALS_H
#define KX_OBJECTS_RUNTIME_GLOBALS_H

#include <cstdint>
#include <cstring>

class KXObject;
class KXStack;
struct KXFiber;

// ---- start-up -------------------------------------------------------------

extern KXFiber *KXmainfiber;
extern char *KXcommandline;          // the command line after "\" became "/"
extern const char *KXcommandname;    // argv[0], the program's own path
extern char **KXarguments;           // positional arguments, in order
extern uint16_t KXargumentcount;
extern uint16_t KXargumentcounter;   // argument variables made so far
extern uint8_t KXnoui;
extern const char *KXdisplayname;
extern uint32_t KXvisualid;
extern uint8_t KXmmapfiles;          // files opened for reading are mapped
extern uint8_t KXscreennopixmaps;
extern uint8_t KXxft;
extern uint8_t KXsharedoff;
extern uint8_t KXsharedon;
extern uint8_t KXsecuremodeon;
extern uint32_t KXsecuremode;        // forbidden KXSecureCategory bits
extern uint32_t KXosversion;         // (major << 8) | minor
extern int32_t KXexitcode;

// Texts of global properties created at start-up.
extern char *KXvcplayer;
extern char *KXfiletype;
extern char *KXstackfiletype;
extern char *KXserialcontrolstring;

// What secure mode can forbid, one bit each; all ten together is 1023.
enum KXSecureCategory : uint32_t {
    kKXSecureDisk = 1 << 0,
    kKXSecureNetwork = 1 << 1,
    kKXSecureProcess = 1 << 2,
    kKXSecureRegistryRead = 1 << 3,
    kKXSecureRegistryWrite = 1 << 4,
    kKXSecurePrinting = 1 << 5,
    kKXSecurePrivacy = 1 << 6,
    kKXSecureAppleScript = 1 << 7,
    kKXSecureDoAlternate = 1 << 8,
    kKXSecureExternal = 1 << 9,
    kKXSecureAll = 1023,
};

// ---- main loop --------------------------------------------------------------

extern uint32_t KXfiberstacksize;    // reserve of the running loop fiber
extern uint32_t KXfiberstackrequest; // reserve asked for by scripts
extern uint32_t KXrecursionlimit;    // bytes of stack a handler call may find used
extern uint8_t KXrecursioncheck;
extern char *KXstackbase;            // a local of the running fiber's outermost frame
extern uint32_t KXquitting;
extern uint16_t KXiconiccount;
extern uint16_t KXsocketcount;
extern KXObject *KXtracetarget;
extern uint8_t KXmemoryexhausted;    // set where a value failed to grow
extern KXStack *KXdefaultstack;
extern KXStack *KXstaticdefaultstack;
extern KXStack *KXmousestack;

enum KXPendingWork : uint32_t {
    kKXPendingRedraw = 1,     // open stacks need a redraw
    kKXPendingDeletions = 4,  // the deletion pool must be drained
};

// ---- interaction locks -------------------------------------------------------

extern uint16_t KXlockscreen;
extern uint8_t KXbusycursor;
extern uint8_t KXlockcursor;
extern uint32_t KXscriptcursor;
extern uint8_t KXlockerrordialogs;
extern uint8_t KXlockmessages;
extern uint8_t KXlockmenus;
extern uint8_t KXlockrecent;
extern uint8_t KXinterruptpending;
extern uint8_t KXselectionredraw;
extern uint16_t KXdragspeed;
extern KXObject *KXpathobject;
extern KXObject *KXerrorobject;
extern KXObject *KXerrordialogtarget;
extern uint8_t KXdynamicpathactive;

// ---- what a running handler looks at between its statements ----------------

// The state a running handler must notice after each statement, kept in one
// word so that a handler tests it once per statement: deferred work to run,
// an exit to the top, a debugger that may want to step. Each part keeps its
// own name below; the word is zero while none asks for anything.
struct KXRunAttention {
    uint32_t pendingWork;   // KXPendingWork bits
    uint8_t exitAll;        // the running scripts end at once
    uint8_t debuggerAwake;  // the debugger may step (see KXDebuggerWake)
    uint8_t spare[2];       // (zero: the word is read whole)
};
static_assert(sizeof(KXRunAttention) == sizeof(uint64_t), "the attention state is one word");
extern KXRunAttention KXattention;
inline uint32_t &KXpendingwork = KXattention.pendingWork;
inline uint8_t &KXexitall = KXattention.exitAll;
// Whether any part of the attention word is raised: one load and one test.
inline bool KXAttentionRaised()
{
    uint64_t word;
    std::memcpy(&word, &KXattention, sizeof word);
    return word != 0;
}

#endif

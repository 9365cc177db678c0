/*
 * Reads and sets the input-related global properties, each named by a numeric code. Both entry
 * points first ask one lookup for a plain on/off flag, and only then go to their own switch for
 * timings, cursors and fixed answers; a code found in neither is returned as not handled. Values
 * arrive in the work value, are converted into a local and reach the global only when the
 * conversion succeeds, so a failed set leaves the old timing or cursor. Setting a cursor also
 * makes a stack refresh what it shows, and the busy cursor keeps a frame counter between calls.
 */
#include "commands/cmd_inputprops.h"

#include "commands/cmd_globalprops.h"
#include "media/med_image.h"
#include "objects/obj_card.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

#include <string>

// The width of each timing fixes its range and its setter: the 32-bit rates go through KXRateSet,
// the 16-bit ones through KXShortSettingSet, where values above 65535 cannot be stored.
uint32_t KXqtidlerate = 50;
uint16_t KXblinkrate = 600;
uint16_t KXeffectrate = 2000;
uint16_t KXextendkey = 5;
// The flags from here on must stay uint8_t, because KXSwitchFind hands out their addresses as
// uint8_t pointers for both reading and setting.
uint8_t KXpowerkeys = 1;
uint8_t KXblindtyping = 1;
uint8_t KXpointerfocus = 1;
uint8_t KXallowinlineinput = 1;
// Timers here run on the monotonic clock at full resolution.
uint8_t KXlowresolutiontimers = 0;
uint8_t KXlongwindowtitles = 0;
uint8_t KXraisemenus = 1;
uint8_t KXactivatepalettes = 1;
uint8_t KXhidepalettes = 0;
uint8_t KXraisewindows = 0;
uint8_t KXhidebackdrop = 0;
uint8_t KXprivatecolors = 0;
uint8_t KXscreensharedmemory = 0;
uint8_t KXscreenvcsharedmemory = 0;
uint8_t KXbufferhiddenimages = 0;

namespace {

// Property codes of this component.
enum : uint32_t {
    // A code missing from KXSwitchFind needs a case in both KXInputPropertyGet and
    // KXInputPropertySet, or one of them reports it as not handled.
    kCursor = 20,
    kDefaultCursor = 21,
    kPrivateColors = 44,
    kIdleRate = 45,
    kIdleTicks = 46,
    kBlinkRate = 48,
    kEffectRate = 54,
    kDoubleClickInterval = 58,
    kDoubleClickDelta = 59,
    kLongWindowTitles = 60,
    kBlindTyping = 61,
    kPowerKeys = 62,
    kNavigationArrows = 63,
    kTextArrows = 64,
    kExtendKey = 65,
    kScreenNoPixmaps = 67,
    kPointerFocus = 68,
    kLowResolutionTimers = 69,
    kRaiseMenus = 70,
    kActivatePalettes = 71,
    kHidePalettes = 72,
    kScreenSharedMemory = 75,
    kScreenVcSharedMemory = 76,
    kBufferHiddenImages = 131,
    kEditMenus = 146,
    kColorWorld = 148,
    kRelayerGroupedControls = 167,
    kSelectGroupedControls = 168,
    kAllowInlineInput = 188,
    kHideBackdrop = 190,
    kQtIdleRate = 191,
    kRaiseWindows = 192,
};

// Execution errors added after a failed conversion of the value.
enum : uint16_t {
    kErrorBlinkRate = 414,
    kErrorEffectRate = 420,
    kErrorExtendKey = 421,
    kErrorIdleRate = 424,
    kErrorDoubleClickDelta = 431,
    kErrorDoubleClickInterval = 432,
    kErrorCursor = 450,
    kErrorCursorImage = 451,
};

// Cursor ids: below the first image id they index the standard cursors.
const uint32_t kCursorFirstImageId = 29;
// Compared with the id a script gives; it is never itself shown for the script's cursor, where a
// frame from 16 on takes its place.
const uint32_t kCursorBusy = 6;
// The busy cursor turns through eight frames, the standard cursors
// 16 to 23.
const uint32_t kCursorBusyFirstFrame = 16;
const uint32_t kCursorBusyFrames = 8;
// Offset of the next busy frame, from 0 to 7. It is not reset when another cursor is chosen, so
// the turning resumes where it stopped.
uint32_t KXbusyframe = 0;

// A 16-bit timing setting; with a floor, values below 2 become 1.
int KXShortSettingSet(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t error, bool floor,
                      uint16_t *setting)
{
    // Converted into a local first, so that a value that fails leaves the setting as it was.
    uint16_t value;
    if (!w.RequireUint16(line, column, error, &value))
        return KXglobalpropfailed;
    *setting = floor && value < 2 ? 1 : value;
    return KXglobalpropdone;
}

// A 32-bit rate in milliseconds; values below 2 become 1.
int KXRateSet(KXWorkValue &w, uint16_t line, uint16_t column, uint32_t *setting)
{
    uint32_t value;
    if (!w.RequireUint32(line, column, kErrorIdleRate, &value))
        return KXglobalpropfailed;
    *setting = value < 2 ? 1 : value;
    return KXglobalpropdone;
}

// idleTicks is idleRate counted in sixtieths of a second.
int KXIdleTicksSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    uint16_t ticks;
    if (!w.RequireUint16(line, column, kErrorIdleRate, &ticks))
        return KXglobalpropfailed;
    // The product is at most 65535 * 1000, which fits 32 bits. 6 ticks give 100 ms and 1 tick
    // gives 16; 0 ticks give 0, which the next line raises to 1 so that the rate is never 0.
    uint32_t rate = uint32_t(ticks) * 1000 / 60;
    KXidlerate = rate < 2 ? 1 : rate;
    return KXglobalpropdone;
}

// A cursor id, or empty for none.
void KXCursorIdGet(KXWorkValue &w, uint32_t id)
{
    // Id 0 stands for no cursor and reads as empty text, not as "0".
    if (id == 0)
        w.SetStaticString(KXemptytext);
    else
        w.SetUnsigned(id);
}

// The cursor a cursor id chooses: a standard cursor by number (the busy
// cursor's next frame for the script's cursor), or an image seen from the
// object whose script runs, which becomes the cursor; 29 with no such image
// is the arrow. False (error 451 with the text) for an image id naming no
// image.
bool KXCursorChoose(KXWorkValue &w, uint32_t id, bool defaultCursor, const std::string &text, uint16_t line,
                    uint16_t column, uint32_t *chosen)
{
    if (id < kCursorFirstImageId) {
        // Each set of the script's cursor to 6 moves one frame on: 16, 17 and so on to 23, then 16
        // again. The default cursor stores 6 itself and leaves the counter alone.
        if (id == kCursorBusy && !defaultCursor) {
            *chosen = kCursorBusyFirstFrame + KXbusyframe;
            KXbusyframe = (KXbusyframe + 1) % kCursorBusyFrames;
        } else {
            *chosen = id;
        }
        return true;
    }
    // Images are looked up from the running script's object; without one, no image id can be found
    // and only the standard cursors and the arrow remain.
    KXObject *found = w.object != nullptr ? w.object->ResolveImageById(id) : nullptr;
    // The type is checked before the cast, so an object of another kind counts as no image.
    if (found != nullptr && found->GetType() == KXobjecttypeimage) {
        static_cast<KXImage *>(found)->SetAsCursor(defaultCursor);
        *chosen = id;
        return true;
    }
    // Tested after the lookup, so an image whose id is 29 wins over the arrow.
    if (id == kCursorFirstImageId) {
        *chosen = KXcursorarrow;
        return true;
    }
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(kErrorCursorImage, line, column, KXStringRef(text.data(), uint32_t(text.size())));
    return false;
}

// The cursor or the default cursor; then the stack under the pointer (else
// the default stack) shows what it now calls for.
int KXCursorSet(KXWorkValue &w, uint16_t line, uint16_t column, bool defaultCursor)
{
    // The text is copied before the conversion below works on the same value, since error 451
    // quotes it afterwards.
    KXStringRef value = w.GetText();
    std::string text(value.data, value.length);
    uint32_t id;
    if (!w.RequireUint32(line, column, kErrorCursor, &id))
        return KXglobalpropfailed;
    uint32_t chosen;
    // On failure chosen is not set, so the function must leave before either cursor global is
    // written.
    if (!KXCursorChoose(w, id, defaultCursor, text, line, column, &chosen))
        return KXglobalpropfailed;
    if (defaultCursor)
        KXdefaultcursor = chosen;
    else
        KXscriptcursor = chosen;
    KXStack *stack = KXmousestack != nullptr ? KXmousestack : KXdefaultstack;
    if (stack != nullptr)
        stack->ResetCursor(true);
    return KXglobalpropdone;
}

// The switches that only record a preference: reading gives the flag,
// setting takes a boolean.
uint8_t *KXSwitchFind(uint32_t code)
{
    // One table serves reading and setting, so a new switch needs only its code, its flag and a
    // line here. Null tells the callers to go on to their own switch.
    switch (code) {
    case kTextArrows: return &KXtextarrows;
    case kNavigationArrows: return &KXnavigationarrows;
    case kPowerKeys: return &KXpowerkeys;
    case kBlindTyping: return &KXblindtyping;
    case kPointerFocus: return &KXpointerfocus;
    case kAllowInlineInput: return &KXallowinlineinput;
    case kLowResolutionTimers: return &KXlowresolutiontimers;
    case kLongWindowTitles: return &KXlongwindowtitles;
    case kRaiseMenus: return &KXraisemenus;
    case kActivatePalettes: return &KXactivatepalettes;
    case kHidePalettes: return &KXhidepalettes;
    case kRaiseWindows: return &KXraisewindows;
    case kHideBackdrop: return &KXhidebackdrop;
    case kPrivateColors: return &KXprivatecolors;
    case kScreenNoPixmaps: return &KXscreennopixmaps;
    case kScreenSharedMemory: return &KXscreensharedmemory;
    case kScreenVcSharedMemory: return &KXscreenvcsharedmemory;
    case kBufferHiddenImages: return &KXbufferhiddenimages;
    case kSelectGroupedControls: return &KXselectgroupedcontrols;
    case kRelayerGroupedControls: return &KXrelayergroupedcontrols;
    default: return nullptr;
    }
}

}  // namespace

int KXInputPropertyGet(uint32_t code, KXWorkValue &w)
{
    if (uint8_t *flag = KXSwitchFind(code)) {
        w.SetBoolean(*flag != 0);
        return KXglobalpropdone;
    }
    switch (code) {
    case kCursor:
        KXCursorIdGet(w, KXscriptcursor);
        return KXglobalpropdone;
    case kDefaultCursor:
        KXCursorIdGet(w, KXdefaultcursor);
        return KXglobalpropdone;
    case kIdleRate:
        w.SetUnsigned(KXidlerate);
        return KXglobalpropdone;
    case kIdleTicks:
        // The product is taken in 64 bits because a large 32-bit rate times 60 would overflow; the
        // quotient fits 32 bits again. 50 ms reads as 3 ticks.
        w.SetUnsigned(uint32_t(uint64_t(KXidlerate) * 60 / 1000));
        return KXglobalpropdone;
    case kQtIdleRate:
        w.SetUnsigned(KXqtidlerate);
        return KXglobalpropdone;
    case kBlinkRate:
        w.SetUnsigned(KXblinkrate);
        return KXglobalpropdone;
    case kEffectRate:
        w.SetUnsigned(KXeffectrate);
        return KXglobalpropdone;
    case kDoubleClickInterval:
        w.SetUnsigned(KXdoubleclickinterval);
        return KXglobalpropdone;
    case kDoubleClickDelta:
        w.SetUnsigned(KXdoubleclickdelta);
        return KXglobalpropdone;
    case kExtendKey:
        w.SetUnsigned(KXextendkey);
        return KXglobalpropdone;
    case kEditMenus:
        // A fixed answer: setting this code is accepted without effect, so it reads true whatever
        // a script stored.
        w.SetBoolean(true);
        return KXglobalpropdone;
    case kColorWorld:
        // Worked out from the display's depth at each read; false for a depth of 1 or with no
        // display.
        w.SetBoolean(KXdisplay != nullptr && KXdisplay->GetDepth() > 1);
        return KXglobalpropdone;
    default:
        return KXglobalpropnothandled;
    }
}

int KXInputPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    if (uint8_t *flag = KXSwitchFind(code)) {
        int status = KXBooleanSet(w, line, column, flag);
        // The display is told only after the flag has been stored, and for false as well as for
        // true.
        if (status == KXglobalpropdone && code == kRaiseWindows && KXdisplay != nullptr)
            KXdisplay->EnableRaiseWindows();
        return status;
    }
    switch (code) {
    case kCursor:
        return KXCursorSet(w, line, column, false);
    case kDefaultCursor:
        return KXCursorSet(w, line, column, true);
    case kIdleRate:
        return KXRateSet(w, line, column, &KXidlerate);
    case kIdleTicks:
        return KXIdleTicksSet(w, line, column);
    case kQtIdleRate:
        return KXRateSet(w, line, column, &KXqtidlerate);
    case kBlinkRate:
        // The only 16-bit timing here with a floor: a blink rate of 0 is stored as 1, while the
        // other timings keep 0.
        return KXShortSettingSet(w, line, column, kErrorBlinkRate, true, &KXblinkrate);
    case kEffectRate:
        return KXShortSettingSet(w, line, column, kErrorEffectRate, false, &KXeffectrate);
    case kDoubleClickInterval:
        return KXShortSettingSet(w, line, column, kErrorDoubleClickInterval, false, &KXdoubleclickinterval);
    case kDoubleClickDelta:
        return KXShortSettingSet(w, line, column, kErrorDoubleClickDelta, false, &KXdoubleclickdelta);
    case kExtendKey:
        return KXShortSettingSet(w, line, column, kErrorExtendKey, false, &KXextendkey);
    case kEditMenus:
    case kColorWorld:
        // Accepted and ignored.
        return KXglobalpropdone;
    default:
        return KXglobalpropnothandled;
    }
}

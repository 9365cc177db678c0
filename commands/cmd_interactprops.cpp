/*
 * Reads and sets the global properties that steer interaction: locks, the look and feel, pacing
 * rates, recent cards and system dialog choices. Two switches over the same codes do the work, one
 * for reading and one for setting, and a code neither knows is returned as not handled. Most
 * values are globals; the move lock and the colour map live in the display and the background
 * editing mode in the default stack, so those calls depend on one being there. Setters with
 * consequences convert first, then store, and only then redraw stacks, refresh the cursor or
 * update the menu bar.
 */
#include "commands/cmd_interactprops.h"

#include "commands/cmd_answer.h"
#include "commands/cmd_globalprops.h"
#include "commands/cmd_show.h"
#include "objects/obj_screen.h"
#include "controls/ctl_button.h"
#include "controls/ctl_scrollbar.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_control.h"
#include "objects/obj_keys.h"
#include "objects/obj_object.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_tooltip.h"
#include "objects/obj_visual.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_printer.h"
#include "platform/windows/win_theme.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

namespace {

// The display refused a colour map.
const uint16_t kErrorColormapRefused = 416;
const uint16_t kErrorTooltipDelay = 440;

// Property codes of this component.
enum : uint32_t {
    // Each code needs a case in both KXInteractionPropertyGet and KXInteractionPropertySet; a code
    // with one only would be readable but not settable, or the reverse.
    kEditBackground = 24,
    kLockColormap = 27,
    kColormap = 66,
    kLockCursor = 28,
    kLockMenus = 30,
    kLockMoves = 32,
    kLockRecent = 33,
    kLockScreen = 34,
    kRaisePalettes = 73,
    kShowInvisibles = 157,
    kShowGroups = 175,     // also "underlinelinks"
    kRecentCards = 326,
    kRecentNames = 327,    // also "backlist"
    kEmacsKeyBindings = 165,
    kTooltipDelay = 364,
    kRepeatRate = 50,
    kRepeatDelay = 51,
    kProportionalThumbs = 74,
    kLookAndFeel = 126,
    kDragSpeed = 22,
    kMoveSpeed = 23,
    kTypingRate = 52,
    kSyncRate = 53,
    kSystemFileSelector = 137,
    kSystemColorSelector = 138,
    kSystemPrintSelector = 139,
};

// Execution errors of the repeat settings.
const uint16_t kErrorRepeatRate = 430;
const uint16_t kErrorRepeatDelay = 429;
// Execution errors of the pacing settings of moves and simulated input.
const uint16_t kErrorDragSpeed = 419;
const uint16_t kErrorMoveSpeed = 426;
const uint16_t kErrorSyncRate = 439;
const uint16_t kErrorTypingRate = 441;

// Reads a boolean setting (error 452); false when it is none.
bool KXFlagRead(KXWorkValue &w, uint16_t line, uint16_t column, uint8_t *value)
{
    return w.RequireBoolean(line, column, KXerrorpropertyboolean, value);
}

// A setting that changes how every open stack looks.
int KXRedrawingFlagSet(KXWorkValue &w, uint16_t line, uint16_t column, uint8_t *setting)
{
    int status = KXBooleanSet(w, line, column, setting);
    // A value that is no boolean changes nothing, so the stacks are redrawn only after a
    // successful set.
    if (status == KXglobalpropdone)
        KXStacksRedrawAll();
    return status;
}

int KXLockScreenSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    uint8_t on;
    if (!KXFlagRead(w, line, column, &on))
        return KXglobalpropfailed;
    // The lock is a count, not a flag: each true adds one, and false goes to
    // KXScreenUnlockWithEffects. The count stops at 65535, because wrapping to 0 would read as
    // unlocked.
    if (on == 0)
        KXScreenUnlockWithEffects();
    else if (KXlockscreen < UINT16_MAX)
        KXlockscreen++;
    return KXglobalpropdone;
}

int KXLockCursorSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    int status = KXBooleanSet(w, line, column, &KXlockcursor);
    // Leaves on failure and also when the cursor has just been locked; only unlocking goes on to
    // refresh the cursor.
    if (status != KXglobalpropdone || KXlockcursor != 0)
        return status;
    // The stack refreshed is that of the object whose script runs; without such an object the lock
    // is cleared and no cursor is reset.
    KXStack *stack = w.object != nullptr ? w.object->GetStack() : nullptr;
    if (stack != nullptr)
        stack->ResetCursor(true);
    return status;
}

int KXLockMovesSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    uint8_t on;
    if (!KXFlagRead(w, line, column, &on))
        return KXglobalpropfailed;
    // The lock is kept by the display alone. Without one the value is still checked, then dropped,
    // and reading gives false.
    if (KXdisplay != nullptr)
        KXdisplay->SetLockMoves(on != 0);
    return KXglobalpropdone;
}

int KXLockMenusSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    int status = KXBooleanSet(w, line, column, &KXlockmenus);
    // The menu bar is brought up to date after locking as well as unlocking, since the display is
    // told of both.
    if (status == KXglobalpropdone && KXdisplay != nullptr)
        KXdisplay->UpdateMenubar();
    return status;
}

// The default stack's own property, read or set.
int KXDefaultStackPropertyGet(uint32_t property, KXWorkValue &w)
{
    // With no default stack the property reads false, and setting it succeeds without effect, so
    // neither raises an error.
    if (KXdefaultstack == nullptr) {
        w.SetBoolean(false);
        return KXglobalpropdone;
    }
    // GetProp and SetProp report success as 1; any other result becomes KXglobalpropfailed here,
    // with no error added at this level.
    return KXdefaultstack->GetProp(0, property, w, false) == 1 ? KXglobalpropdone : KXglobalpropfailed;
}

int KXDefaultStackPropertySet(uint32_t property, KXWorkValue &w)
{
    if (KXdefaultstack == nullptr)
        return KXglobalpropdone;
    return KXdefaultstack->SetProp(0, property, w) == 1 ? KXglobalpropdone : KXglobalpropfailed;
}

// A 16-bit setting (milliseconds, or pixels per second); with a floor,
// values below 2 become 1.
int KXRepeatSettingSet(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t error, bool floor,
                       uint16_t *setting)
{
    // The local keeps a failed conversion from touching the setting. With the floor, 0 and 1 are
    // both stored as 1; without it, 0 stays 0.
    uint16_t value;
    if (!w.RequireUint16(line, column, error, &value))
        return KXglobalpropfailed;
    *setting = floor && value < 2 ? 1 : value;
    return KXglobalpropdone;
}

const char *KXLookAndFeelName()
{
    // A loaded theme names itself, so the look code is consulted only when there is none.
    if (KXtheme != nullptr)
        return KXtheme->GetName();
    return KXlookandfeel == KXlookandfeelmacintosh   ? "Macintosh"
           : KXlookandfeel == KXlookandfeelwindows95 ? "Windows 95"
                                                     : "Motif";
}

// "Windows 95", "Macintosh", "Appearance Manager" for the desktop theme,
// or any other text for Motif. The desktop theme loads only on a display
// with the toolkit module; when it cannot, look and theme stay. A change
// of look or theme frees a theme no longer used, takes the look colours
// again and redraws every open stack, the active field losing the focus
// meanwhile.
int KXLookAndFeelSet(KXWorkValue &w)
{
    KXStringRef text = w.GetText();
    // Kept only to be compared with KXtheme later. It must not be followed after the branches
    // below, as the theme it points to may have been deleted.
    KXTheme *before = KXtheme;
    uint16_t look;
    if (text.EqualsNoCase(KXStringRef("Appearance Manager", 18))) {
        // A theme that cannot be activated is no error: the set reports done and nothing has
        // changed yet.
        if (!KXThemeActivate())
            return KXglobalpropdone;
        // The theme decides which look goes with it, so the look stored below is not fixed for
        // "Appearance Manager".
        look = KXtheme->GetLookAndFeel();
    } else {
        // The comparison ignores case, and text that matches neither name selects Motif, so no
        // spelling is refused.
        look = text.EqualsNoCase(KXStringRef("Windows 95", 10)) ? KXlookandfeelwindows95
               : text.EqualsNoCase(KXStringRef("Macintosh", 9)) ? KXlookandfeelmacintosh
                                                                : KXlookandfeelmotif;
        // Any named look drops the theme. Clearing the pointer after the delete matters, because
        // KXLookAndFeelName asks the theme first whenever it is not null.
        if (KXtheme != nullptr) {
            KXtheme->Unload();
            delete KXtheme;
            KXtheme = nullptr;
        }
    }
    // Both must be unchanged to stop here. Going from a theme with the Windows 95 look to "Windows
    // 95" itself keeps the look but loses the theme, so the redraw is still needed.
    if (look == KXlookandfeel && KXtheme == before)
        return KXglobalpropdone;
    // The field is remembered now because KXactivefield may name another one by the time the focus
    // is given back.
    KXField *field = KXactivefield;
    if (field != nullptr)
        field->KeyFocusOut();
    // Stored before the colours, icons and redraw below, so that whatever they read already is the
    // new look.
    KXlookandfeel = look;
    KXObject::RefreshColors();
    if (look == KXlookandfeelmacintosh)
        KXButtonCreateBuiltinIcons();
    // The focus returns only to a field that is still the active one. Comparing the pointers first
    // means nothing is called through field when it no longer is.
    if (field != nullptr && field == KXactivefield)
        field->KeyFocusIn();
    // Comes last, when theme, look, colours and icons are all in place; an earlier redraw would
    // show a mixture of old and new.
    KXStacksRedrawAll();
    return KXglobalpropdone;
}

}  // namespace

int KXInteractionPropertyGet(uint32_t code, KXWorkValue &w)
{
    switch (code) {
    case kLockColormap:
        w.SetBoolean(KXlockcolormap != 0);
        return KXglobalpropdone;
    case kLockCursor:
        w.SetBoolean(KXlockcursor != 0);
        return KXglobalpropdone;
    case kLockMenus:
        w.SetBoolean(KXlockmenus != 0);
        return KXglobalpropdone;
    case kLockMoves:
        w.SetBoolean(KXdisplay != nullptr && KXdisplay->GetLockMoves());
        return KXglobalpropdone;
    case kLockRecent:
        w.SetBoolean(KXlockrecent != 0);
        return KXglobalpropdone;
    case kLockScreen:
        // Any count above 0 reads as true, so a script cannot tell from this how many locks are
        // nested.
        w.SetBoolean(KXlockscreen != 0);
        return KXglobalpropdone;
    case kShowInvisibles:
        w.SetBoolean(KXshowinvisibles != 0);
        return KXglobalpropdone;
    case kLookAndFeel:
        w.SetStaticCString(KXLookAndFeelName());
        return KXglobalpropdone;
    case kShowGroups:
        w.SetBoolean(KXshowgroupsflag != 0);
        return KXglobalpropdone;
    case kRecentCards:
        // The list is built afresh in the work value at each read. Setting either recent list
        // reports done and changes nothing.
        return KXrecentcards.ListIds(nullptr, w) ? KXglobalpropdone : KXglobalpropfailed;
    case kRecentNames:
        return KXrecentcards.ListNames(nullptr, w) ? KXglobalpropdone : KXglobalpropfailed;
    case kEditBackground:
        return KXDefaultStackPropertyGet(KXpropertyeditbackground, w);
    case kRaisePalettes:
        w.SetBoolean(KXraisepalettes != 0);
        return KXglobalpropdone;
    case kColormap:
        // Without a display the colour map reads as empty, whereas setting it then fails with
        // error 416.
        if (KXdisplay == nullptr)
            w.Clear();
        else
            KXdisplay->GetColormap(w);
        return KXglobalpropdone;
    case kEmacsKeyBindings:
        w.SetBoolean(KXemacskeybindings != 0);
        return KXglobalpropdone;
    case kTooltipDelay:
        w.SetUnsigned(KXtooltipdelay);
        return KXglobalpropdone;
    case kRepeatRate:
        w.SetUnsigned(KXrepeatrate);
        return KXglobalpropdone;
    case kRepeatDelay:
        w.SetUnsigned(KXrepeatdelay);
        return KXglobalpropdone;
    case kProportionalThumbs:
        w.SetBoolean(KXproportionalthumbs != 0);
        return KXglobalpropdone;
    case kDragSpeed:
        w.SetUnsigned(KXdragspeed);
        return KXglobalpropdone;
    case kMoveSpeed:
        w.SetUnsigned(KXmovespeed);
        return KXglobalpropdone;
    case kTypingRate:
        w.SetUnsigned(KXtypingrate);
        return KXglobalpropdone;
    case kSyncRate:
        w.SetUnsigned(KXsyncrate);
        return KXglobalpropdone;
    case kSystemFileSelector:
        w.SetBoolean(KXsystemfileselector != 0);
        return KXglobalpropdone;
    case kSystemColorSelector:
        w.SetBoolean(KXsystemcolorselector != 0);
        return KXglobalpropdone;
    case kSystemPrintSelector:
        w.SetBoolean(KXsystemprintselector != 0);
        return KXglobalpropdone;
    default:
        // Not an error: no entry is added to the error list, and the work value is left untouched.
        return KXglobalpropnothandled;
    }
}

int KXInteractionPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    case kLockColormap:
        return KXBooleanSet(w, line, column, &KXlockcolormap);
    case kLockCursor:
        return KXLockCursorSet(w, line, column);
    case kLockMenus:
        return KXLockMenusSet(w, line, column);
    case kLockMoves:
        return KXLockMovesSet(w, line, column);
    case kLockRecent:
        return KXBooleanSet(w, line, column, &KXlockrecent);
    case kLockScreen:
        return KXLockScreenSet(w, line, column);
    case kShowInvisibles:
        return KXRedrawingFlagSet(w, line, column, &KXshowinvisibles);
    case kLookAndFeel:
        // Takes no position, because no text is refused and so it has no error to report.
        return KXLookAndFeelSet(w);
    case kShowGroups:
        return KXRedrawingFlagSet(w, line, column, &KXshowgroupsflag);
    case kRecentCards:
    case kRecentNames:
        // Accepted and ignored.
        return KXglobalpropdone;
    case kEditBackground:
        return KXDefaultStackPropertySet(KXpropertyeditbackground, w);
    case kRaisePalettes:
        return KXBooleanSet(w, line, column, &KXraisepalettes);
    case kColormap:
        // A missing display and a display that refuses the map end in the same error.
        if (KXdisplay != nullptr && KXdisplay->SetColormap(w))
            return KXglobalpropdone;
        KXExecutionErrorAdd(kErrorColormapRefused, line, column);
        return KXglobalpropfailed;
    case kEmacsKeyBindings:
        return KXBooleanSet(w, line, column, &KXemacskeybindings);
    case kTooltipDelay:
        // Stored directly as a 32-bit value with no floor, so a delay of 0 is accepted.
        return w.RequireUint32(line, column, kErrorTooltipDelay, &KXtooltipdelay) ? KXglobalpropdone
                                                                                  : KXglobalpropfailed;
    case kRepeatRate:
        // The rate has the floor and the delay below has not: a repeat rate of 0 is stored as 1, a
        // repeat delay of 0 stays 0.
        return KXRepeatSettingSet(w, line, column, kErrorRepeatRate, true, &KXrepeatrate);
    case kRepeatDelay:
        return KXRepeatSettingSet(w, line, column, kErrorRepeatDelay, false, &KXrepeatdelay);
    case kProportionalThumbs:
        return KXRedrawingFlagSet(w, line, column, &KXproportionalthumbs);
    case kDragSpeed:
        return KXRepeatSettingSet(w, line, column, kErrorDragSpeed, false, &KXdragspeed);
    case kMoveSpeed:
        return KXRepeatSettingSet(w, line, column, kErrorMoveSpeed, false, &KXmovespeed);
    case kSyncRate:
        // Floored like the repeat rate, so the sync rate set here is at least 1; the drag and move
        // speeds above may be 0.
        return KXRepeatSettingSet(w, line, column, kErrorSyncRate, true, &KXsyncrate);
    case kSystemFileSelector:
        return KXBooleanSet(w, line, column, &KXsystemfileselector);
    case kSystemColorSelector:
        return KXBooleanSet(w, line, column, &KXsystemcolorselector);
    case kSystemPrintSelector:
        return KXBooleanSet(w, line, column, &KXsystemprintselector);
    case kTypingRate: {
        // The helper writes through a uint16_t pointer, so the value passes through a local and is
        // copied only on success; after a failure rate holds nothing. A rate of 0 is kept, and the
        // type command then sends its bytes without pause.
        uint16_t rate;
        int status = KXRepeatSettingSet(w, line, column, kErrorTypingRate, false, &rate);
        if (status == KXglobalpropdone)
            KXtypingrate = rate;
        return status;
    }
    default:
        return KXglobalpropnothandled;
    }
}

// The properties that belong to stacks; every other property is the
// generic object's.
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "objects/obj_card.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_screen.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_colors.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_parentscript.h"
#include "script/scr_workvalue.h"
#include "services/svc_external.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

// Reads and writes the properties that a stack handles itself and hands the others to KXObject.
// GetProp and SetProp first turn away properties a stack does not have, then try the flag and
// decoration tables, and last pass the property to a helper for its group. State is spread over
// the words flags, state, stackState and decorations, and bits in flags record that an optional
// part such as a title, menu bar, link colours or stack files is present, so the two must change
// together. Setters that touch an open stack go on to its window, its entry in the stack list or
// the menu bar.
KXLinkAttrs KXdefaultlinkattrs = {
    {0xFF0000EF, 0, 0, 0xEFEF, 7}, nullptr, {0xFFFF0000, 0xFFFF, 0, 0, 7}, nullptr,
    {0xFF511880, 0x5151, 0x1818, 0x8080, 7}, nullptr, 1,
};

namespace {

// Stack flags that "true" and "false" set.
struct KXStackFlag {
    uint32_t property;
    uint32_t bits;
};
const KXStackFlag kStackFlags[] = {
    {KXpropertycantabort, KXstackflagcantabort},
    {KXpropertycantdelete, KXstackflagcantdelete},
    {KXpropertywmplace, KXstackflagwmplace},
    {KXpropertyhcaddressing, KXstackflaghcaddressing},
    {KXpropertydestroystack, KXstackflagdestroystack},
    {KXpropertydestroywindow, KXstackflagdestroywindow},
    {KXpropertyalwaysbuffer, KXstackflagalwaysbuffer},
    {KXpropertydynamicpaths, KXstackflagdynamicpaths},
    {KXpropertycantmodify, KXstackflagcantmodify},
    {KXpropertyresizable, KXstackflagresizable},
    {KXpropertystartupiconic, KXstackflagstartupiconic},
    {KXpropertyformatforprinting, KXstackflagformatforprinting},
};

// Single decorations: the property and the bit of the decorations word.
struct KXDecoration {
    uint32_t property;
    // Names may share a bit: zoomBox and maximizeBox both use 0x8, minimizeBox and collapseBox
    // both use 0x4, so setting one changes what the other reads. For shadow the sense is turned
    // round, since 0x80 set means no shadow.
    uint16_t bit;
};
const KXDecoration kDecorations[] = {
    {KXpropertyshadow, 0x80},       {KXpropertyclosebox, 0x10},       {KXpropertyzoombox, 0x8},
    {KXpropertymaximizebox, 0x8},   {KXpropertymetal, 0x40},          {KXpropertysystemwindow, 0x100},
    {KXpropertyliveresizing, 0x200}, {KXpropertyminimizebox, 0x4},    {KXpropertycollapsebox, 0x4},
    {KXpropertydraggable, 0x1},
};

// The decoration words in the order they are listed, with the bits read
// and the bits a word sets.
struct KXDecorationWord {
    const char *word;
    uint16_t read;
    // The bits set can be more than the bit read: "minimize" sets 0x4 and also the title bit 0x1,
    // so a list of just "minimize" is kept as 0x5 and reads back as "title,minimize".
    uint16_t set;
};
// Reading walks this table from the top, so the answer follows the table and not the order the
// words were given in: "close,title" is kept as 0x11 and reads back as "title,close". Bits without
// a word here, such as 0x200 for liveResizing and 0x20 for a shaped window, do not show in the
// list.
const KXDecorationWord kDecorationWords[] = {
    {"title", 0x1, 0x1},       {"menu", 0x2, 0x3},        {"minimize", 0x4, 0x5},
    {"maximize", 0x8, 0x9},    {"close", 0x10, 0x11},     {"metal", 0x40, 0x40},
    {"system", 0x100, 0x100},  {"noshadow", 0x80, 0x80},  {"forcetaskbar", 0x400, 0x400},
};

// The place of a word in the table carries meaning, so the order must be kept: GetViewProp looks a
// word up by view.fullscreenMode, and the empty word at index 0 also answers for numbers past the
// end.
const char *const kFullscreenModes[] = {"", "exactFit", "letterbox", "noBorder", "noScale", "showAll"};

// Properties a stack does not have.
bool IsNotStackProperty(uint32_t p)
{
    // These are properties KXObject would otherwise be asked for, as no table or case for stacks
    // takes them; GetProp and SetProp both test here first so that they end in an error instead.
    switch (p) {
    case KXpropertyshowborder:
    case KXpropertylockloc:
    case KXpropertydisabled:
    case KXpropertyenabled:
    case KXpropertythreed:
    case KXpropertyborderwidth:
    case KXpropertytooltip:
    case KXpropertyunicodetooltip:
    case KXpropertylayer:
        return true;
    default:
        return false;
    }
}

// Each object of a ring that passes the test, by id or short name, one
// per line.
template <typename Test> void ListObjects(KXObject *ring, bool names, KXWorkValue &value, Test test)
{
    // Clearing comes before the empty check, so that a null ring, or one where no object passes
    // the test, answers empty and not with what the value held before.
    value.Clear();
    if (ring == nullptr)
        return;
    bool first = true;
    KXObject *object = ring;
    // The ring is circular and has no null end: the walk is over when it is back at the object it
    // began with. The test at the bottom of the loop lets a ring of one object still be visited.
    do {
        if (test(object)) {
            if (names)
                value.ConcatName(object->name, KXdelimiterlinefeed, first);
            else
                value.ConcatUnsigned(object->id, KXdelimiterlinefeed, first);
            // Cleared only once something was listed, so objects skipped at the start of the ring
            // leave no stray line feed.
            first = false;
        }
        object = static_cast<KXObject *>(object->Next());
    } while (object != ring);
}

// The colour of a link-attribute slot: 0 link, 1 hilite, 2 visited.
KXColor &LinkColor(KXLinkAttrs &attrs, uint32_t slot, char ***name)
{
    // Besides the colour, the caller gets the address of the slot's colour name, so that a setter
    // can free and replace the name in place. Callers work out the slot as property -
    // KXpropertylinkcolor, which relies on the link, hilite and visited colour properties having
    // consecutive numbers in that order. Any slot other than 0 and 1 is taken as visited.
    if (slot == 0) {
        *name = &attrs.colorName;
        return attrs.color;
    }
    if (slot == 1) {
        *name = &attrs.hiliteName;
        return attrs.hiliteColor;
    }
    *name = &attrs.visitedName;
    return attrs.visitedColor;
}

}  // namespace

// Execution errors of setting the mainStack.
enum : uint16_t {
    KXerrorstackcantbesubstack = 560,
    KXerrorstackcantmodifyrefused = 564,
    KXerrorstacknostack = 565,
};

// cantModify changed on an open document stack: it is shown editable (mode
// 1) or not (mode 2) from now on. A stack that may not be edited cannot be
// made modifiable: false, with the bit put back and error 564.
static bool KXStackCantModifyApply(KXStack *stack)
{
    // A stack open in any other mode, such as a palette or a modal, keeps its mode; the flag that
    // SetFlagProp has stored is then the whole change.
    uint32_t mode = KXstacklist.GetMode(stack);
    if (mode != KXstackmodetoplevel && mode != KXstackmodetoplevellocked)
        return true;
    // Editing needs both the stack's own consent and the dispatcher's; without a dispatcher it
    // counts as not allowed.
    bool editable = (stack->stackState & KXstacknoteditable) == 0 && KXdispatcher != nullptr &&
                    KXdispatcher->AllowsEditing(true);
    // SetFlagProp stores the new bit before it calls here, so a refusal has to restore it. Only
    // clearing cantModify can be refused; setting it goes through whether or not editing is
    // allowed.
    if (!stack->IsCantModify() && !editable) {
        stack->flags |= KXstackflagcantmodify;
        return KXPropertyFailPlain(KXerrorstackcantmodifyrefused);
    }
    // Background editing ends before the stack changes mode, in both directions.
    if (stack->IsEditingBackground())
        stack->StopEditing();
    KXstacklist.SetMode(stack, stack->IsCantModify() ? KXstackmodetoplevellocked : KXstackmodetoplevel);
    stack->UpdateWindowTitle();
    stack->ResetCursor(true);
    KXstacklist.BringToFront(stack);
    return true;
}

// The mainStack setter: the stack becomes a main stack of its own (the
// text names itself) or the last substack of the main stack named.
static bool KXStackMainStackSet(KXStack *stack, const KXStringRef &text)
{
    // With no dispatcher the target stays null and the setter fails on the next test, so the code
    // below can use KXdispatcher without checking it again.
    KXStack *target = KXdispatcher != nullptr ? KXdispatcher->FindStack(text) : nullptr;
    if (target == nullptr)
        return KXPropertyFail(KXerrorstacknostack, text);
    // Substacks go one level deep: a stack can be placed under a main stack but not under another
    // substack. Naming the stack itself is let through even when it is a substack now, because
    // that is how it becomes a main stack.
    if (target != stack && !KXdispatcher->IsMainStack(target))
        return KXPropertyFailPlain(KXerrorstacknotmain);
    // Three cases are refused: a stack without an owner, the first main stack, which owns the
    // later ones, and a stack with substacks that is to go under another, which would nest them
    // two deep.
    if (stack->owner == nullptr || KXdispatcher->GetStacks() == stack ||
        (stack->substacks != nullptr && target != stack))
        return KXPropertyFailPlain(KXerrorstackcantbesubstack);
    // The old main stack's name is taken, with a reference of its own, before the stack is moved,
    // since GetMainStack can answer differently afterwards. The message below needs it, and it is
    // released after that.
    KXName *before = KXNameRetain(stack->GetMainStack()->name);
    // The order of these two tests matters: a later main stack is also owned by a stack, the home
    // stack, but is not among its substacks. Testing the owner first would try to remove it from a
    // ring it is not in.
    if (KXdispatcher->IsMainStack(stack)) {
        KXdispatcher->RemoveMainStack(stack);
    } else if (stack->owner->GetType() == KXobjecttypestack) {
        KXStack *main = static_cast<KXStack *>(stack->owner);
        main->RemoveSubstack(stack);
        // When the last substack leaves, the mark that substacks are prepared goes too.
        if (main->substacks == nullptr)
            main->stackState &= ~KXstackpreparedsubstacks;
    }
    if (target == stack) {
        KXStack *home = KXdispatcher->GetStacks();
        // Main stacks after the first are owned by the home stack; with no home stack the
        // dispatcher is the owner.
        stack->owner = home != nullptr ? static_cast<KXObject *>(home) : KXdispatcher;
        KXdispatcher->AddMainStack(stack);
    } else {
        // Preopen runs only for the first substack a main stack gets, and before it is added.
        if (target->substacks == nullptr)
            target->Preopen();
        target->AddSubstack(stack);
    }
    stack->SendMessageText2(KXnamemainstackchanged, KXNameGetStringRef(before), KXNameGetStringRef(target->name));
    KXNameRelease(before);
    return true;
}


const KXLinkAttrs *KXStack::GetLinkAttrs() const
{
    // The shared defaults stand in for a stack with no attributes of its own. The result is const
    // because a change to it would show in every stack that relies on the defaults; SetLinkProp
    // makes a copy before it writes.
    return linkAttrs != nullptr ? linkAttrs : &KXdefaultlinkattrs;
}

int KXStack::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    // The result is the status of the whole read, 1 or 0, and here it is whatever raising the
    // error reports.
    if (IsNotStackProperty(property))
        return KXPropertyFailPlain(KXerrorpropertynotsettable) ? 1 : 0;
    // The tables come before the switch, so a property listed in kStackFlags or kDecorations never
    // reaches a case below; adding a case for one of them would have no effect.
    if (GetFlagProp(property, value))
        return 1;
    switch (property) {
    case KXpropertysize:
    case KXpropertyfreesize:
    case KXpropertycharset:
    case KXpropertyexternals:
    case KXpropertyexternalpackages:
    case KXpropertyexternalcommands:
    case KXpropertyexternalfunctions:
    case KXpropertyfilename:
    case KXpropertystackfiles:
        return GetFileProp(property, value, effective);
    case KXpropertylongname:
    case KXpropertylongid:
        return GetLongNameProp(part, value, effective);
    case KXpropertyeditbackground:
    case KXpropertylockscreen:
    case KXpropertyignoremouseevents:
    case KXpropertyeditmenus:
    case KXpropertyhcstack:
    case KXpropertyiconic:
    case KXpropertymodifiedmark:
    case KXpropertydeferscreenupdates:
    case KXpropertyfullscreen:
        value.SetBoolean(GetSwitch(property, effective));
        return 1;
    case KXpropertylinkcolor:
    case KXpropertylinkhilitecolor:
    case KXpropertylinkvisitedcolor:
    case KXpropertyunderlinelinks:
        return GetLinkProp(property, value, effective);
    case KXpropertyfullscreenmode:
    case KXpropertyscalefactor:
    case KXpropertyminwidth:
    case KXpropertyminheight:
    case KXpropertymaxwidth:
    case KXpropertymaxheight:
    case KXpropertycompositortype:
    case KXpropertycompositorcachelimit:
    case KXpropertycompositortilesize:
    case KXpropertyacceleratedrendering:
        GetViewProp(property, value);
        return 1;
    case KXpropertymainstack:
    case KXpropertysubstacks:
    case KXpropertynumber:
    case KXpropertyrecentcards:
    case KXpropertyrecentnames:
    case KXpropertycardids:
    case KXpropertycardnames:
    case KXpropertybackgroundids:
    case KXpropertybackgroundnames:
    case KXpropertysharedgroupids:
    case KXpropertysharedgroupnames:
    case KXpropertycurrentcard:
        return GetFamilyProp(property, value);
    case KXpropertymode:
    case KXpropertywindowid:
    case KXpropertypixmapid:
    case KXpropertymenubar:
    case KXpropertywindowshape:
    case KXpropertyscreen:
    case KXpropertytitle:
    case KXpropertyunicodetitle:
    case KXpropertyicon:
    case KXpropertyscroll:
        return GetWindowProp(property, value);
    case KXpropertystyle:
    case KXpropertydecorations:
        return GetWindowStyleProp(property, value);
    default:
        return KXObject::GetProp(part, property, value, effective);
    }
}

bool KXStack::GetFlagProp(uint32_t property, KXWorkValue &value) const
{
    for (const KXStackFlag &flag : kStackFlags) {
        if (flag.property == property) {
            value.SetBoolean((flags & flag.bits) != 0);
            return true;
        }
    }
    for (const KXDecoration &decoration : kDecorations) {
        if (decoration.property != property)
            continue;
        // A stack with default decorations answers false for each of these, shadow included,
        // because the decorations word only counts while its flag is set. With the flag set and
        // the word 0x9F, closeBox is true (0x10 is set) and shadow is false (0x80 is set).
        bool on = (flags & KXstackflagdecorations) != 0 &&
                  (property == KXpropertyshadow ? (decorations & 0x80) == 0 : (decorations & decoration.bit) != 0);
        value.SetBoolean(on);
        return true;
    }
    return false;
}

void KXStack::GetViewProp(uint32_t property, KXWorkValue &value) const
{
    switch (property) {
    case KXpropertyfullscreenmode:
        value.SetStaticCString(kFullscreenModes[view.fullscreenMode < 6 ? view.fullscreenMode : 0]);
        break;
    case KXpropertyscalefactor:
        value.SetNumber(view.scaleFactor);
        break;
    case KXpropertyminwidth:
    case KXpropertyminheight:
    case KXpropertymaxwidth:
    case KXpropertymaxheight: {
        const uint32_t limits[] = {minWidth, minHeight, maxWidth, maxHeight};
        // The index is the distance from minWidth, so the array must list the limits in the order
        // of the property numbers, and those numbers must be consecutive: minWidth, minHeight,
        // maxWidth, maxHeight.
        value.SetUnsigned(limits[property - KXpropertyminwidth]);
        break;
    }
    default:
        GetCompositorProp(property, value);
        break;
    }
}

bool KXStack::GetSwitch(uint32_t property, bool effective) const
{
    switch (property) {
    case KXpropertyeditbackground:
        return IsEditingBackground();
    case KXpropertylockscreen:
        // The lock is one count for the whole program, so each stack gives the same answer.
        return KXlockscreen != 0;
    case KXpropertyignoremouseevents:
        return (stackState & KXstackignoremouse) != 0;
    case KXpropertyeditmenus:
        return (state & KXstackstateeditmenus) != 0;
    case KXpropertyhcstack:
        return (flags & KXstackflaghcstack) != 0;
    case KXpropertyiconic:
        return (state & KXstackstateiconic) != 0;
    case KXpropertymodifiedmark:
        return (stackState & KXstackmodifiedmark) != 0;
    case KXpropertydeferscreenupdates:
        // The effective form answers false even while the stack's own setting is on.
        return deferScreenUpdates && !effective;
    default:
        assert(property == KXpropertyfullscreen && "a property that is no switch of the stack");
        return (stackState & KXstackfullscreen) != 0;
    }
}

int KXStack::GetFileProp(uint32_t property, KXWorkValue &value, bool effective)
{
    switch (property) {
    case KXpropertysize:
        value.SetStaticCString("10000");
        return 1;
    case KXpropertyfreesize:
        value.SetStaticCString("0");
        return 1;
    case KXpropertycharset:
        value.SetStaticCString((state & KXstackstatemacroman) != 0 ? "MacOS" : "ISO");
        return 1;
    case KXpropertyexternals:
        return value.CopyCString(externals != nullptr ? externals : "") ? 1 : 0;
    case KXpropertyfilename: {
        const char *file = fileName;
        // Only the effective form lets a substack without a file answer with the file of its main
        // stack; the plain form then answers empty.
        if (effective && (file == nullptr || file[0] == '\0') && GetMainStack() != this)
            file = GetMainStack()->fileName;
        return value.CopyCString(file != nullptr ? file : "") ? 1 : 0;
    }
    case KXpropertystackfiles: {
        char *text = nullptr;
        if (stackFileCount == 0) {
            value.Clear();
            return 1;
        }
        if (!KXStackFilesFormat(stackFiles, stackFileCount, &text))
            return 0;
        // The formatted text belongs to this method and is freed whether or not the copy worked,
        // so the result is kept aside first.
        bool copied = value.CopyCString(text);
        KXCStringFree(text);
        return copied ? 1 : 0;
    }
    default:
        // A stack without a loaded table has nothing to list.
        value.Clear();
        // Packages come from ListExternals; commands and functions share ListHandlers and differ
        // only in the kind asked for.
        if (externalHandlers != nullptr && property == KXpropertyexternalpackages)
            externalHandlers->ListExternals(value);
        else if (externalHandlers != nullptr)
            externalHandlers->ListHandlers(value, property == KXpropertyexternalcommands ? KXexternalcommand
                                                                                           : KXexternalfunction);
        return 1;
    }
}

// A stack is named by its file, else (a main stack) by its name; a named
// substack answers, for both, the long name every object has (a stack is
// found by its name within its main stack, never by an id); an unnamed
// stack without a file answers empty. Later main stacks are owned by the
// home stack without being its substacks.
int KXStack::GetLongNameProp(uint32_t part, KXWorkValue &value, bool effective)
{
    bool substack = GetMainStack() != this;
    if (fileName != nullptr && fileName[0] != '\0')
        return value.Format("stack \"%s\"", fileName) ? 1 : 0;
    if (KXNameIsEmpty(name)) {
        value.Clear();
        return 1;
    }
    if (substack)
        return KXObject::GetProp(part, KXpropertylongname, value, effective);
    return value.Format("stack \"%s\"", KXNameGetCString(name)) ? 1 : 0;
}

int KXStack::GetLinkProp(uint32_t property, KXWorkValue &value, bool effective)
{
    // The plain form answers empty for a stack that has set no link attributes, while the
    // effective form answers with the defaults and so is never empty here for want of attributes.
    const KXLinkAttrs *attrs = effective ? GetLinkAttrs() : linkAttrs;
    if (attrs == nullptr) {
        value.Clear();
        return 1;
    }
    if (property == KXpropertyunderlinelinks) {
        value.SetBoolean(attrs->underline != 0);
        return 1;
    }
    char **name;
    // The const is cast away only because LinkColor also serves the setter; nothing is written
    // through the reference here, which matters as it may point into the shared defaults.
    KXColor &color = LinkColor(*const_cast<KXLinkAttrs *>(attrs), property - KXpropertylinkcolor, &name);
    return value.SetColor(color, *name) ? 1 : 0;
}

int KXStack::GetFamilyProp(uint32_t property, KXWorkValue &value)
{
    switch (property) {
    case KXpropertymainstack:
        value.SetName(GetMainStack()->name);
        return 1;
    case KXpropertysubstacks:
        ListObjects(substacks, true, value, [](KXObject *) { return true; });
        return 1;
    case KXpropertynumber: {
        // A stack that is not owned by a stack has no place to count and answers 0.
        uint32_t n = 0;
        if (owner != nullptr && owner->GetType() == KXobjecttypestack) {
            KXStack *main = static_cast<KXStack *>(owner);
            n = main->CountObjects(KXobjecttypestack, this);
        }
        value.SetUnsigned(n);
        return 1;
    }
    case KXpropertyrecentcards:
        return KXrecentcards.ListIds(this, value) ? 1 : 0;
    case KXpropertyrecentnames:
        return KXrecentcards.ListNames(this, value) ? 1 : 0;
    case KXpropertycardids:
    case KXpropertycardnames:
        ListObjects(cards, property == KXpropertycardnames, value, [](KXObject *) { return true; });
        return 1;
    case KXpropertybackgroundids:
    case KXpropertybackgroundnames:
        // While a group is being edited the backgrounds are looked for in savedControls, not in
        // controls. Groups flagged as not being backgrounds are left out.
        ListObjects(editingGroup != nullptr ? savedControls : controls, property == KXpropertybackgroundnames, value,
                    [](KXObject *o) {
                        return o->GetType() == KXobjecttypegroup && (o->flags & KXgroupflagnotbackground) == 0;
                    });
        return 1;
    case KXpropertysharedgroupids:
    case KXpropertysharedgroupnames:
        ListObjects(controls, property == KXpropertysharedgroupnames, value, [](KXObject *o) {
            return o->GetType() == KXobjecttypegroup && (o->flags & KXgroupflagshared) != 0;
        });
        return 1;
    default:
        assert(property == KXpropertycurrentcard && "a property outside the stack's family");
        if (currentCard != nullptr)
            value.SetName(currentCard->name);
        else
            value.Clear();
        return 1;
    }
}

int KXStack::GetWindowProp(uint32_t property, KXWorkValue &value)
{
    switch (property) {
    case KXpropertymode:
        value.SetUnsigned(KXstacklist.GetMode(this));
        return 1;
    case KXpropertywindowid:
        value.SetUnsigned(GetWindowId());
        return 1;
    case KXpropertypixmapid:
        // The stack's pixels live in its view's surface, not in a pixmap of
        // the window system.
        value.SetUnsigned(0);
        return 1;
    case KXpropertymenubar:
        return value.CopyCString(menubar != nullptr ? KXNameGetCString(menubar) : "") ? 1 : 0;
    case KXpropertywindowshape:
        value.SetUnsigned(windowShape);
        return 1;
    case KXpropertyscreen:
        value.SetUnsigned(1);
        return 1;
    case KXpropertytitle:
        // The title is kept as UTF-8 and converted on the way out, differently for title and
        // unicodeTitle. The conversion runs only if the copy succeeded, and a stack without a
        // title answers empty.
        return value.CopyCString(title != nullptr ? title : "") && value.Utf8ToNative() ? 1 : 0;
    case KXpropertyunicodetitle:
        return value.CopyCString(title != nullptr ? title : "") && value.ConvertEncoding(false, true) ? 1 : 0;
    case KXpropertyicon:
        value.SetUnsigned(icon);
        return 1;
    default:
        assert(property == KXpropertyscroll && "a property outside the stack's window");
        value.SetInteger(verticalScroll);
        return 1;
    }
}

int KXStack::GetWindowStyleProp(uint32_t property, KXWorkValue &value)
{
    if (property == KXpropertystyle) {
        static const char *const styles[] = {"toplevel", "modeless", "palette", "modal", "sheet"};
        uint32_t style = GetStyle();
        // The array is indexed by the style number, and a number above 4 reads as "toplevel".
        value.SetStaticCString(style <= 4 ? styles[style] : styles[0]);
        return 1;
    }
    if ((flags & KXstackflagdecorations) == 0) {
        value.SetStaticCString("default");
        return 1;
    }
    // Bit 0x8000 marks a word that was given as a number, and it is masked off again: "5" is kept
    // as 0x8005 and reads back as 5, not as a list of words.
    if ((decorations & 0x8000) != 0) {
        value.SetUnsigned(decorations & 0x7FFF);
        return 1;
    }
    value.Clear();
    bool first = true;
    // As an example, 0x1F reads as "title,menu,minimize,maximize,close". A word with none of the
    // listed bits leaves the value empty, which differs from the "default" answered above.
    for (const KXDecorationWord &word : kDecorationWords) {
        if ((decorations & word.read) != 0) {
            value.ConcatCString(word.word, KXdelimitercomma, first);
            first = false;
        }
    }
    return 1;
}

namespace {

// The group that editing the background edits: the first group of the
// current card, else the stack's first background.
KXObject *KXStackEditableGroup(KXStack *stack)
{
    KXCard *card = static_cast<KXCard *>(stack->currentCard);
    KXObject *group = card != nullptr ? card->GetChild(KXchunkfirst, nullptr, KXobjecttypegroup, KXscopenone) : nullptr;
    return group != nullptr ? group : stack->GetBackground(KXchunkfirst, nullptr);
}

// A decorations list: the words named, comma separated, or a number up to
// 0x7FFF (kept with bit 0x8000 so it reads back as the number); false for
// an unknown word.
bool KXDecorationsParse(const KXStringRef &text, uint16_t *decorations)
{
    uint32_t number;
    // The number is tried before the words, and the upper limit of 0x7FFF keeps bit 0x8000 free
    // for the mark.
    if (KXPropertyWholeUnsigned(text, 0x7FFF, &number)) {
        *decorations = uint16_t(number | 0x8000);
        return true;
    }
    uint16_t word = 0;
    std::string list(text.data, text.length);
    size_t start = 0;
    // The test is <= so that an item after a last comma is still looked at: in "title," the second
    // item is empty, matches no word and makes the list fail. After a last item without a comma,
    // start is one past the size and the loop ends.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(start, end - start);
        bool known = false;
        for (const KXDecorationWord &entry : kDecorationWords) {
            if (KXCStringCompareCaseless(item.c_str(), entry.word) == 0) {
                word |= entry.set;
                known = true;
            }
        }
        if (!known)
            return false;
        start = end + 1;
        // Spaces are skipped only after a comma, so "title, menu" is accepted while "title ,menu"
        // fails on "title " with its space.
        while (start < list.size() && list[start] == ' ')
            start++;
    }
    *decorations = word;
    return true;
}

// The stack-file lines that make entries: only lines of a name, a comma
// and a path, each ended by a line feed.
std::string KXStackFileLines(const KXStringRef &text)
{
    std::string lines;
    KXStringRef rest = text;
    while (rest.length != 0) {
        const char *end = static_cast<const char *>(std::memchr(rest.data, '\n', rest.length));
        uint32_t length = end != nullptr ? uint32_t(end - rest.data) : rest.length;
        // Lines without a comma are dropped without an error, and a last line with no line feed
        // gets one: "a,b", "c" and "d,e" on three lines become the two lines "a,b" and "d,e".
        if (std::memchr(rest.data, ',', length) != nullptr)
            lines.append(rest.data, length).push_back('\n');
        rest = end != nullptr ? KXStringRef(end + 1, rest.length - length - 1) : KXStringRef("", 0);
    }
    return lines;
}

}  // namespace

int KXStack::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    if (IsNotStackProperty(property))
        return KXPropertyFailPlain(KXerrorpropertynotsettable) ? 1 : 0;
    // Both table loops return from the method on a match, so the switch sees only properties
    // outside the tables. Properties that can be read but have no case here, such as size, mode
    // and cardIds, end at KXObject::SetProp.
    for (const KXStackFlag &flag : kStackFlags)
        if (flag.property == property)
            return SetFlagProp(property, flag.bits, text);
    for (const KXDecoration &decoration : kDecorations)
        if (decoration.property == property)
            return SetDecorationBitProp(property, decoration.bit, text);
    switch (property) {
    case KXpropertyname:
        return SetNameProp(part, property, value, text);
    case KXpropertyid:
        return SetIdProp(text);
    case KXpropertyexternals:
    case KXpropertyfilename:
    case KXpropertystackfiles:
        return SetFileProp(property, text);
    case KXpropertyeditbackground:
    case KXpropertylockscreen:
    case KXpropertydeferscreenupdates:
    case KXpropertyiconic:
        return SetSwitchProp(property, text);
    case KXpropertyignoremouseevents:
    case KXpropertyeditmenus:
    case KXpropertymodifiedmark:
    case KXpropertyhcstack:
        return SetStateBitProp(property, text);
    case KXpropertycompositortype:
    case KXpropertycompositorcachelimit:
    case KXpropertycompositortilesize:
    case KXpropertyacceleratedrendering:
        return SetCompositorProp(property, text);
    case KXpropertylinkcolor:
    case KXpropertylinkhilitecolor:
    case KXpropertylinkvisitedcolor:
    case KXpropertyunderlinelinks:
        return SetLinkProp(property, text);
    case KXpropertyfullscreen:
    case KXpropertyfullscreenmode:
    case KXpropertyscalefactor:
        return SetFullscreenProp(property, text);
    case KXpropertyminwidth:
    case KXpropertyminheight:
    case KXpropertymaxwidth:
    case KXpropertymaxheight:
        return SetSizeLimitProp(property, text);
    case KXpropertysubstacks:
    case KXpropertymainstack:
    case KXpropertycurrentcard:
        return SetFamilyProp(property, text);
    case KXpropertymenubar:
    case KXpropertywindowshape:
    case KXpropertyicon:
    case KXpropertytitle:
    case KXpropertyunicodetitle:
        return SetWindowProp(property, value, text);
    case KXpropertystyle:
    case KXpropertydecorations:
        return SetWindowStyleProp(property, text);
    case KXpropertyblendlevel: {
        // The window keeps the level it shows until the next redraw step
        // (or an effect that moves it there) applies the new one.
        int status = KXObject::SetProp(part, property, value);
        KXScreenRequestRedraw();
        return status;
    }
    default:
        return KXObject::SetProp(part, property, value);
    }
}

int KXStack::SetFlagProp(uint32_t property, uint32_t bits, const KXStringRef &text)
{
    bool changed;
    // The bits are stored in flags by this call, and changed tells whether the new setting
    // differs, so that writing the same value again costs no new window.
    if (!KXTextToFlag(text, &flags, bits, &changed))
        return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
    // The window system takes a frame that can be resized or not only with
    // a new window.
    if (changed && property == KXpropertyresizable)
        RecreateWindow();
    // Only an open stack has a mode to bring into line; for a closed one the flag is enough. This
    // must follow the store above, because the check reads the new setting and takes it back if it
    // is refused.
    if (changed && property == KXpropertycantmodify && KXstacklist.Contains(this))
        return KXStackCantModifyApply(this) ? 1 : 0;
    return 1;
}

int KXStack::SetDecorationBitProp(uint32_t property, uint16_t bit, const KXStringRef &text)
{
    bool on;
    if (!KXTextToBool(text, &on))
        return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
    // Leaving the default starts from a full set, so turning one decoration off keeps the others:
    // closeBox false on a default stack gives 0x1F without 0x10, which is 0x0F. The test must come
    // before the flag is set on the next line, or the start value would never be used.
    if ((flags & KXstackflagdecorations) == 0)
        decorations = 0x1F;
    flags |= KXstackflagdecorations;
    // The bit stands for no shadow, so the wanted value is turned round: shadow false on a default
    // stack sets 0x80 and gives 0x9F.
    if (property == KXpropertyshadow)
        on = !on;
    if (property != KXpropertydraggable)
        decorations = uint16_t(on ? decorations | bit : decorations & ~bit);
    RecreateWindow();
    return 1;
}

int KXStack::SetNameProp(uint32_t part, uint32_t property, KXWorkValue &value, const KXStringRef &text)
{
    std::string given(text.data, text.length);
    // Commas turn into underscores, so "a,b" is stored as "a_b", and an empty name becomes
    // "Untitled". The cleaned text goes into a work value of its own, which is what KXObject then
    // gets.
    std::replace(given.begin(), given.end(), ',', '_');
    if (given.empty())
        given = "Untitled";
    KXWorkValue renamed(value);
    renamed.CopyText(given.data(), uint32_t(given.size()));
    // Holding a reference keeps the old name alive over the change, so comparing the two pointers
    // afterwards is a sound test for whether the name was replaced.
    KXName *before = KXNameRetain(name);
    int status = KXObject::SetProp(part, property, renamed);
    // Parent scripts are forgotten only after a rename that succeeded and took effect, and only
    // for a stack marked as holding some; the mark is cleared with them.
    if (status != 0 && name != before && (stackState & KXstackholdsparentscripts) != 0) {
        KXParentScriptForgetStack(this);
        stackState &= ~KXstackholdsparentscripts;
    }
    KXNameRelease(before);
    return status;
}

int KXStack::SetIdProp(const KXStringRef &text)
{
    uint32_t newId;
    // An id can stay or grow but not shrink: with an id of 1005, "1004" is refused, "1005"
    // succeeds without a message, and "2000" is stored and announced with both the old and the new
    // id.
    if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &newId) || newId < id)
        return KXPropertyFail(KXerrorstackid, text) ? 1 : 0;
    if (newId != id) {
        uint32_t old = id;
        id = newId;
        SendMessageInt2(KXnameidchanged, int32_t(old), int32_t(newId));
    }
    return 1;
}

int KXStack::SetFileProp(uint32_t property, const KXStringRef &text)
{
    if (property == KXpropertystackfiles) {
        KXStackFileEntry *entries = nullptr;
        uint16_t count = 0;
        // The new list is parsed in full before the old one is freed, so a failure here leaves the
        // stack's files as they were. Afterwards the stack owns the parsed entries.
        if (!KXStackFilesParse(KXStackFileLines(text).c_str(), &entries, &count))
            return 0;
        FreeStackFiles();
        stackFiles = entries;
        stackFileCount = count;
        // The flag follows the count, so text with no usable line clears both the list and the
        // flag.
        flags = count != 0 ? flags | KXstackflagstackfiles : flags & ~KXstackflagstackfiles;
        return 1;
    }
    if (property == KXpropertyfilename && GetMainStack() != this)
        return KXPropertyFailPlain(KXerrorstacknotmain) ? 1 : 0;
    // Empty text clears the externals or the file name.
    char *copy = nullptr;
    // The text is cloned before the old one is freed, so a failed clone changes nothing. Empty
    // text skips the clone and leaves copy null, which is how the value is cleared.
    if (text.length != 0 && !KXCStringCloneSubstring(text.data, text.length, &copy))
        return 0;
    char *&kept = property == KXpropertyfilename ? fileName : externals;
    KXCStringFree(kept);
    kept = copy;
    return 1;
}

int KXStack::SetSwitchProp(uint32_t property, const KXStringRef &text)
{
    bool on;
    if (!KXTextToBool(text, &on))
        return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
    switch (property) {
    case KXpropertyeditbackground:
        if (on)
            StartEditing(KXStackEditableGroup(this));
        else
            StopEditing();
        break;
    case KXpropertylockscreen:
        // Locks nest: after two settings of true, two of false are needed to release the screen. A
        // false with no lock held does nothing, which keeps the count from wrapping below zero.
        if (on)
            KXlockscreen++;
        else if (KXlockscreen != 0)
            KXlockscreen--;
        break;
    case KXpropertydeferscreenupdates:
        deferScreenUpdates = on;
        break;
    default:
        // iconic: the state follows what the window reports; without a
        // window nothing changes.
        break;
    }
    return 1;
}

int KXStack::SetStateBitProp(uint32_t property, const KXStringRef &text)
{
    // Words other than the flag word hold these.
    uint32_t *word = property == KXpropertyeditmenus ? &state : property == KXpropertyhcstack ? &flags : &stackState;
    // The word picked above and the bits picked here must belong together, since the same bits
    // mean something else in another word. hcStack is the fallback in both choices, with its bit
    // in flags.
    uint32_t bits = uint32_t(KXstackflaghcstack);
    if (property == KXpropertyignoremouseevents)
        bits = KXstackignoremouse;
    else if (property == KXpropertyeditmenus)
        bits = KXstackstateeditmenus;
    else if (property == KXpropertymodifiedmark)
        bits = KXstackmodifiedmark;
    bool changed;
    if (!KXTextToFlag(text, word, bits, &changed))
        return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
    // UpdateMenuBar reads this bit when it chooses the group to use, so it has to run after the
    // store.
    if (changed && property == KXpropertyeditmenus)
        UpdateMenuBar();
    return 1;
}

int KXStack::SetLinkProp(uint32_t property, const KXStringRef &text)
{
    // Empty text for any of the four link properties drops all of them, not just the one named:
    // clearing linkColor also loses a visited colour that was set, and the stack is back on the
    // defaults.
    if (text.length == 0) {
        KXLinkAttrsFree(linkAttrs);
        linkAttrs = nullptr;
        flags &= ~KXstackflaglinkattrs;
        return 1;
    }
    bool underline = false;
    if (property == KXpropertyunderlinelinks && !KXTextToBool(text, &underline))
        return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
    KXColor parsed = {0, 0, 0, 0};
    char *parsedName = nullptr;
    // The colour is parsed before the stack gets attributes of its own, so text that names no
    // colour does not leave it with a copy of the defaults.
    if (property != KXpropertyunderlinelinks) {
        if (!KXDisplay::ParseColor(text, parsed, &parsedName))
            return KXPropertyFail(KXerrorpropertycolor, text) ? 1 : 0;
        KXDisplay::ResolveColorPixel(parsed);
        parsed.flags = 7;
    }
    // The first setting copies the whole default set, so after linkColor alone is set, the plain
    // form of the other link properties no longer reads empty. If the copy fails, the parsed name
    // has no owner yet and is freed here.
    if (linkAttrs == nullptr && !KXLinkAttrsCopy(&KXdefaultlinkattrs, &linkAttrs)) {
        KXCStringFree(parsedName);
        return 0;
    }
    flags |= KXstackflaglinkattrs;
    if (property == KXpropertyunderlinelinks) {
        linkAttrs->underline = underline ? 1 : 0;
        return 1;
    }
    char **name;
    KXColor &color = LinkColor(*linkAttrs, property - KXpropertylinkcolor, &name);
    color = parsed;
    // The old name is freed and the slot takes over the parsed one, so it must not be freed again
    // in this method.
    KXCStringFree(*name);
    *name = parsedName;
    return 1;
}

int KXStack::SetFullscreenProp(uint32_t property, const KXStringRef &text)
{
    if (property == KXpropertyscalefactor) {
        double factor;
        // Written as not greater than zero, the test turns away zero and negative factors and also
        // a value that is not a number, for which factor <= 0 would be false.
        if (!KXTextToDouble(text, false, &factor) || !(factor > 0))
            return KXPropertyFail(KXerrorstackscalefactor, text) ? 1 : 0;
        SetScaleFactor(factor);
        return 1;
    }
    if (property == KXpropertyfullscreenmode) {
        for (uint8_t mode = 0; mode < 6; mode++) {
            const char *word = kFullscreenModes[mode];
            if (KXStringRef(word, uint32_t(std::strlen(word))).EqualsNoCase(text)) {
                // SetFullscreenMode and GetFullscreenMode are used here with numbers one above the
                // table index: "letterbox", at index 2, is passed as 3. Naming the mode already in
                // use does nothing and still succeeds.
                if (mode + 1u != GetFullscreenMode())
                    SetFullscreenMode(mode + 1u);
                return 1;
            }
        }
        return KXPropertyFail(KXerrorstackfullscreenmode, text) ? 1 : 0;
    }
    // The word is saved first because KXTextToFlag overwrites the bit that the test below needs.
    uint32_t before = stackState;
    bool changed;
    if (!KXTextToFlag(text, &stackState, KXstackfullscreen, &changed))
        return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
    // The rectangle is kept only on the step from off to on. Setting true a second time must not
    // do it again, or the full screen rectangle would replace the one the stack had before.
    if (changed && (before & KXstackfullscreen) == 0)
        savedRect = rect;
    SetFullscreen((stackState & KXstackfullscreen) != 0);
    return 1;
}

int KXStack::SetSizeLimitProp(uint32_t property, const KXStringRef &text)
{
    uint32_t size;
    if (!KXPropertyWholeUnsigned(text, 65535, &size))
        return KXPropertyFail(KXerrorstacksize, text) ? 1 : 0;
    uint16_t n = uint16_t(size);
    // Each limit pushes its partner when they would cross, so the minimum never ends up above the
    // maximum: with a maxWidth of 400, setting minWidth to 500 raises maxWidth to 500 as well.
    if (property == KXpropertyminwidth) {
        minWidth = n;
        maxWidth = std::max(maxWidth, n);
    } else if (property == KXpropertyminheight) {
        minHeight = n;
        maxHeight = std::max(maxHeight, n);
    } else if (property == KXpropertymaxwidth) {
        maxWidth = n;
        minWidth = std::min(minWidth, n);
    } else {
        maxHeight = n;
        minHeight = std::min(minHeight, n);
    }
    // An open stack that can be sized is kept within its new limits, as
    // the window system keeps it when the user sizes it.
    if (KXdisplay != nullptr && KXdisplay->HasWindowSystem() && KXstacklist.Contains(this)) {
        if ((flags & KXstackflagresizable) != 0) {
            // Width and height travel in one number, the width in the low 16 bits and the height
            // in the high 16: 640 by 480 goes in as 0x01E00280, and the result is taken apart the
            // same way.
            uint32_t size = ConstrainSize(uint32_t(rect.width) | uint32_t(rect.height) << 16);
            rect.width = uint16_t(size & 0xFFFF);
            rect.height = uint16_t(size >> 16);
        }
        // The window is told of the limits even when the stack cannot be resized and its size was
        // left alone.
        UpdateWindowGeometry();
    }
    return 1;
}

int KXStack::SetFamilyProp(uint32_t property, const KXStringRef &text)
{
    if (property == KXpropertymainstack)
        return KXStackMainStackSet(this, text) ? 1 : 0;
    if (property == KXpropertysubstacks) {
        if (GetMainStack() != this)
            return KXPropertyFailPlain(KXerrorstacknotmain) ? 1 : 0;
        return SetSubstacks(text) ? 1 : 0;
    }
    // The current card of a closed stack: the one it opens at.
    std::string card(text.data, text.length);
    // The text may be a card's number or its name. If no card matches, or the stack is open,
    // nothing changes and the call still reports success.
    KXCard *found = GetCard(KXchunknumberorname, card.c_str());
    if (found != nullptr && GetMode() == KXstackmodeclosed)
        currentCard = found;
    return 1;
}

int KXStack::SetWindowProp(uint32_t property, KXWorkValue &value, const KXStringRef &text)
{
    if (property == KXpropertytitle || property == KXpropertyunicodetitle) {
        if (!KXPropertyStoreUtf8(value, property == KXpropertyunicodetitle, &title))
            return 0;
        // The flag follows the stored pointer, so it is set only while there is a title.
        flags = title != nullptr ? flags | KXstackflagtitle : flags & ~KXstackflagtitle;
        state |= KXstackstatetitlechanged;
        UpdateWindowTitle();
        return 1;
    }
    if (property == KXpropertymenubar) {
        KXName *given;
        if (!KXNameCreateWithStringRef(text, &given))
            return 0;
        // The same name again is left alone, which avoids a needless update of the menu bar. The
        // stack keeps one reference of its own, and the one from creating the name is released
        // below in either case.
        if (menubar == nullptr || !KXNameIsEqualTo(menubar, given, false)) {
            if (menubar != nullptr)
                KXNameRelease(menubar);
            menubar = KXNameRetain(given);
            flags = text.length != 0 ? flags | KXstackflagmenubar : flags & ~KXstackflagmenubar;
            UpdateMenuBar();
        }
        KXNameRelease(given);
        return 1;
    }
    uint32_t image;
    if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &image))
        return KXPropertyFail(KXerrorstackimageid, text) ? 1 : 0;
    if (property == KXpropertyicon) {
        // Only an open stack takes a new icon.
        if (GetMode() != KXstackmodeclosed)
            icon = image;
        return 1;
    }
    // A window that has a shape already takes another in place (at the
    // next window update); any other change needs a new window.
    bool shaped = windowShape != 0 && window != nullptr;
    if (image != 0) {
        windowShape = image;
        flags |= KXstackflagdecorations;
        // Of the old decorations only the no-shadow bit survives under a shape: 0x9F becomes 0xA0
        // and 0x1F becomes 0x20.
        decorations = uint16_t(0x20 | (decorations & 0x80));
    } else {
        windowShape = 0;
        decorations &= uint16_t(~0x20);
        // Removing the shape also clears the decorations flag, so the stack then reads "default"
        // and does not return to decorations it had before the shape.
        flags &= ~KXstackflagdecorations;
    }
    if (image == 0 || !shaped)
        RecreateWindow();
    return 1;
}

int KXStack::SetWindowStyleProp(uint32_t property, const KXStringRef &text)
{
    if (property == KXpropertystyle) {
        // Text that matches none of the words below is taken as style 0 without an error, and
        // several words share a number: "dialog" and "movable" are stored just as "modal" is.
        uint32_t style = 0;
        auto is = [&](const char *word) { return KXStringRef(word, uint32_t(std::strlen(word))).EqualsNoCase(text); };
        if (is("sheet") || is("modal") || is("dialog") || is("movable"))
            style = 3;
        else if (is("modeless"))
            style = 1;
        else if (is("palette") || is("shadow") || is("roundrect"))
            style = 2;
        flags = (flags & ~KXstackflagstylemask) | style;
        // An open stack becomes a document, then takes the mode of its new
        // style with a new window; a document that may not be edited stays
        // one that may not.
        if (KXstacklist.Contains(this)) {
            KXstacklist.SetMode(this, KXStackResolveOpenMode(this, KXstackmodetoplevel));
            RecreateWindow();
        }
        return 1;
    }
    if (KXStringRef("default", 7).EqualsNoCase(text)) {
        if ((flags & KXstackflagdecorations) != 0) {
            // Only the flag goes; the word keeps its bits but is not read while the flag is clear,
            // and SetDecorationBitProp starts again from 0x1F.
            flags &= ~KXstackflagdecorations;
            RecreateWindow();
        }
        return 1;
    }
    uint16_t word;
    if (!KXDecorationsParse(text, &word))
        return KXPropertyFail(KXerrorstackdecoration, text) ? 1 : 0;
    // Compared before the new word is stored, so that giving the same decorations again does not
    // build a new window. Coming from the default counts as a change even if the word happens to
    // be equal.
    bool changed = (flags & KXstackflagdecorations) == 0 || decorations != word;
    flags |= KXstackflagdecorations;
    decorations = word;
    if (changed)
        RecreateWindow();
    return 1;
}

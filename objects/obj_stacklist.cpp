// The open-stack list: order, levels, blocking and the top stack.
#include "objects/obj_stacklist.h"

#include "foundation/fnd_memoryfailure.h"
#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <new>

// Keeps the open stacks in an array ordered from front (index 0) to back, each entry with its mode
// and the parent of a sheet. Add, Remove and BringToFront maintain that order in lists that order
// windows, and end in ComputeTop, which derives KXtopstack from it. UpdateWindowLayering reads the
// same order to mark the stacks that a modal stack or a sheet blocks. The mode is held both in the
// entry and in the stack, so changes must go through Add, SetMode or Remove to keep the two equal.
KXStackList KXstacklist;
KXStackList KXclosingstacks;
KXStack *KXtopstack = nullptr;
uint8_t KXraisepalettes = 1;

int32_t KXStackList::IndexOf(const KXStack *stack) const
{
    for (size_t i = 0; i < entries.size(); i++)
        if (entries[i].stack == stack)
            return int32_t(i);
    return -1;
}

// Stores the key in lower case, as FindMnemonic expects: 'S' is kept as 's'. Duplicates are
// accepted, and false means the entry could not be added.
bool KXStackList::AddMnemonic(KXObject *object, char key)
{
    if (!KXMemoryTry([&] { mnemonics.push_back(Mnemonic{char(std::tolower(static_cast<unsigned char>(key))), object}); })) {
        return false;
    }
    return true;
}

// Drops every entry of the object. This must happen before the object is destroyed, because
// FindMnemonic calls through the stored pointer.
void KXStackList::RemoveMnemonic(KXObject *object)
{
    mnemonics.erase(std::remove_if(mnemonics.begin(), mnemonics.end(),
                                   [object](const Mnemonic &entry) { return entry.object == object; }),
                    mnemonics.end());
}

// The outer loop runs over the stacks, so with equal keys the frontmost stack wins, then the entry
// added first. Objects whose stack is not in this list are not found.
KXObject *KXStackList::FindMnemonic(char key) const
{
    char lower = char(std::tolower(static_cast<unsigned char>(key)));
    for (const Entry &entry : entries)
        for (const Mnemonic &mnemonic : mnemonics)
            if (mnemonic.key == lower && mnemonic.object->GetStack() == entry.stack)
                return mnemonic.object;
    return nullptr;
}

bool KXStackList::Contains(const KXStack *stack) const
{
    return stack != nullptr && IndexOf(stack) >= 0;
}

void KXStackList::Add(KXStack *stack, uint32_t mode)
{
    if (stack == nullptr)
        return;
    // The stack's own mode follows its entry: it is what tells whether its
    // window is up.
    stack->mode = mode;
    // A stack already listed only gets the new mode and keeps its sheet parent, so it never has
    // two entries. A new one starts at the back, and BringToFront moves it if this list orders
    // windows.
    int32_t index = IndexOf(stack);
    if (index >= 0)
        entries[size_t(index)].mode = mode;
    else
        entries.push_back(Entry{stack, mode, nullptr});
    if (OrdersWindows())
        BringToFront(stack);
}

void KXStackList::Remove(KXStack *stack)
{
    int32_t index = IndexOf(stack);
    if (index < 0)
        return;
    entries.erase(entries.begin() + index);
    stack->mode = KXstackmodeclosed;
    // A sheet attached to the stack going away belongs to nobody now.
    for (Entry &entry : entries)
        if (entry.parent == stack)
            entry.parent = nullptr;
    changed = true;
    if (!OrdersWindows())
        return;
    // Once out of the list the stack is no longer visited by UpdateWindowLayering, so a blocked
    // bit left here would stick.
    stack->stackState &= ~KXstackblockedbymodal;
    // With null nothing is moved; the call only recomputes KXtopstack, which may still point to
    // the removed stack.
    BringToFront(nullptr);
}

// The stack's own mode comes first; the entry's is used only when the stack says closed, and 0 is
// the answer when it is not listed either.
uint32_t KXStackList::GetMode(const KXStack *stack) const
{
    uint32_t mode = stack->GetMode();
    if (mode != KXstackmodeclosed)
        return mode;
    int32_t index = IndexOf(stack);
    return index < 0 ? 0 : entries[size_t(index)].mode;
}

// Updates both copies of the mode, but neither the order nor KXtopstack, which stay as they are
// until the next BringToFront.
void KXStackList::SetMode(KXStack *stack, uint32_t mode)
{
    int32_t index = IndexOf(stack);
    if (index < 0)
        return;
    entries[size_t(index)].mode = mode;
    stack->mode = mode;
}

void KXStackList::SetSheetParent(KXStack *sheet, KXStack *parent)
{
    int32_t index = IndexOf(sheet);
    // A stack named as its own parent gets none. Longer loops, such as two sheets naming each
    // other, are not prevented here.
    if (index >= 0)
        entries[size_t(index)].parent = parent != sheet ? parent : nullptr;
}

KXStack *KXStackList::GetSheetParent(const KXStack *sheet) const
{
    int32_t index = IndexOf(sheet);
    return index < 0 ? nullptr : entries[size_t(index)].parent;
}

// Menu stacks and the engine's own stacks are left out of what scripts see.
static bool KXStackListHides(const KXStack *stack, uint32_t mode)
{
    if ((stack->kindBits & KXstackkindmenu) != 0 || KXStackModeIsMenu(mode))
        return true;
    return KXdispatcher != nullptr && KXdispatcher->IsHomeStack(stack);
}

KXStack *KXStackList::GetNth(uint32_t n) const
{
    // Numbers start at 1, and 0 also means the first. Hidden stacks keep their number and give
    // null: with A, a menu and B, number 2 is null and 3 is B, so null does not mean the end of
    // the list.
    size_t index = n == 0 ? 0 : size_t(n) - 1;
    if (index >= entries.size())
        return nullptr;
    KXStack *stack = entries[index].stack;
    return KXStackListHides(stack, GetMode(stack)) ? nullptr : stack;
}

bool KXStackList::ListProperty(KXWorkValue &value, uint32_t property) const
{
    value.Clear();
    bool first = true;
    for (const Entry &entry : entries) {
        if (KXStackListHides(entry.stack, GetMode(entry.stack)))
            continue;
        KXWorkValue one;
        // On failure the value keeps the lines gathered so far, so callers must look at the result
        // first.
        if (entry.stack->GetProp(0, property, one, false) != 1)
            return false;
        if (!value.Concat(one.GetText(), KXdelimiterlinefeed, first))
            return false;
        first = false;
    }
    return true;
}

void KXStackList::CloseAll()
{
    // Takes the front entry afresh each time, since closing a stack can change the list. Remove
    // does nothing if Close has already taken the stack out.
    while (!entries.empty()) {
        KXStack *stack = entries.front().stack;
        stack->Close();
        // A stack whose opens outnumber its closes leaves all the same.
        Remove(stack);
    }
}

void KXStackList::DestroyAll()
{
    assert(!OrdersWindows());
    // Messages are locked while the stacks are destroyed, and the earlier setting is put back at
    // the end.
    uint8_t locked = KXlockmessages;
    KXlockmessages = 1;
    while (!entries.empty()) {
        KXStack *stack = entries.front().stack;
        // The entry goes first, so the list never holds a pointer to a destroyed stack.
        entries.erase(entries.begin());
        if (KXdispatcher != nullptr)
            KXdispatcher->DestroyStack(stack, true);
    }
    KXlockmessages = locked;
}

// A sheet directly on a modal stack counts as modal itself, so it ranks with its owner.
uint32_t KXStackList::GetEffectiveMode(const KXStack *stack) const
{
    const KXStack *owner = GetSheetParent(stack);
    if (owner != nullptr && GetMode(owner) == KXstackmodemodal)
        return KXstackmodemodal;
    return GetMode(stack);
}

// The higher mode number is above, except that modal beats sheet whatever their numbers. Equal
// modes give false, which lets a stack move in front of others of its own mode.
bool KXStackList::IsAbove(const KXStack *a, const KXStack *b) const
{
    uint32_t la = GetEffectiveMode(a);
    uint32_t lb = GetEffectiveMode(b);
    if (la == KXstackmodesheet && lb == KXstackmodemodal)
        return false;
    if (la == KXstackmodemodal && lb == KXstackmodesheet)
        return true;
    return la > lb;
}

void KXStackList::ComputeTop()
{
    KXtopstack = nullptr;
    // The lowest mode number wins and position only breaks ties: a mode 1 stack at the back is
    // chosen over a mode 2 stack at the front.
    for (uint32_t mode = 1; mode <= KXstackmodehighest && KXtopstack == nullptr; mode++)
        for (const Entry &entry : entries)
            if (GetMode(entry.stack) == mode) {
                KXtopstack = entry.stack;
                break;
            }
}

void KXStackList::BringToFront(KXStack *stack)
{
    // While locked, KXtopstack is not recomputed either.
    if (locked)
        return;
    // An empty list has no top stack: the last stack to leave must not
    // stay the top stack.
    int32_t own = stack != nullptr ? IndexOf(stack) : -1;
    if (own >= 0) {
        // The keeper is the rearmost stack that must stay above this one, and the stack goes right
        // behind it. With KXraisepalettes off, palettes no longer hold their place, only modes
        // from modal up.
        uint32_t threshold = KXraisepalettes != 0 ? KXstackmodepalette : KXstackmodemodal;
        int32_t keeper = -1;
        for (size_t i = 0; i < entries.size(); i++) {
            const KXStack *other = entries[i].stack;
            if (other != stack && GetMode(other) >= threshold && IsAbove(other, stack))
                keeper = int32_t(i);
        }
        Entry moved = entries[size_t(own)];
        entries.erase(entries.begin() + own);
        // The keeper's index moves up by one when it stood behind the stack.
        size_t place = 0;
        // For [A, B, P] with A moved and P the keeper, own is 0 and keeper 2; erasing A leaves P
        // at 1, so place 2 gives [B, P, A]. For [P, A, B] with B moved, keeper 0 gives place 1 and
        // [P, B, A].
        if (keeper >= 0)
            place = size_t(keeper > own ? keeper : keeper + 1);
        entries.insert(entries.begin() + ptrdiff_t(place), moved);
    }
    ComputeTop();
}

bool KXStackList::IsShownWindow(const KXStack *stack) const
{
    if ((stack->flags & KXobjectflagvisible) == 0)
        return false;
    // A stack opened without a window system stands for its window.
    return stack->GetWindow() != nullptr || stack->window == nullptr;
}

// Moves the shown stacks above modeless to the front, both groups keeping their order, and returns
// the rearmost one raised, or null if there was none. From [A, P1, B, P2], with P1 and P2
// palettes, it makes [P1, P2, A, B] and returns P2.
KXStack *KXStackList::RaisePalettes(KXStack *activated)
{
    if (entries.empty() || KXraisepalettes == 0)
        return nullptr;
    // A null stack counts as mode 1, so the palettes are raised for it too.
    uint32_t mode = activated != nullptr ? GetMode(activated) : 1;
    if (mode > KXstackmodemodeless)
        return nullptr;
    // From the back to the second: each raised one goes to the front, so
    // those raised keep their order when the walk ends.
    KXStack *firstMoved = nullptr;
    std::vector<Entry> raised;
    std::vector<Entry> rest;
    rest.push_back(entries.front());
    for (size_t i = 1; i < entries.size(); i++) {
        const Entry &entry = entries[i];
        if (GetMode(entry.stack) > KXstackmodemodeless && IsShownWindow(entry.stack))
            raised.push_back(entry);
        else
            rest.push_back(entry);
    }
    const Entry &front = entries.front();
    bool frontPalette = GetMode(front.stack) == KXstackmodepalette && IsShownWindow(front.stack);
    if (!raised.empty())
        firstMoved = raised.back().stack;
    if (frontPalette) {
        // The front palette is moved last and so stays in front.
        rest.erase(rest.begin());
        raised.insert(raised.begin(), front);
        if (firstMoved == nullptr)
            return front.stack;
    }
    raised.insert(raised.end(), rest.begin(), rest.end());
    entries.swap(raised);
    ComputeTop();
    return firstMoved;
}

bool KXStackList::ReachesThroughSheets(const KXStack *sheet, const KXStack *stack) const
{
    const KXStack *owner = GetSheetParent(sheet);
    // The step limit ends the walk when sheet parents form a loop.
    for (size_t steps = 0; owner != nullptr && steps <= entries.size(); steps++) {
        if (owner == stack)
            return true;
        owner = GetSheetParent(owner);
    }
    return false;
}

// Recomputes the blocked bit of each shown stack from the shown stacks in front of it; hidden
// stacks keep their old bit. The skipped stack blocks nobody, but its own bit is still set or
// cleared.
void KXStackList::UpdateWindowLayering(const KXStack *skipped, bool skip)
{
    for (size_t s = 0; s < entries.size(); s++) {
        KXStack *stack = entries[s].stack;
        if (!IsShownWindow(stack))
            continue;
        bool blocked = false;
        for (size_t t = s; t-- > 0 && !blocked;) {
            const KXStack *front = entries[t].stack;
            if ((skip && front == skipped) || !IsShownWindow(front))
                continue;
            // A modal stack, or a sheet on one, blocks all shown stacks behind it; another sheet
            // blocks only those it is attached to, directly or through other sheets. In [sheet of
            // B, A, B], B is blocked and A is not.
            const KXStack *owner = GetSheetParent(front);
            uint32_t mode = GetMode(front);
            blocked = (owner != nullptr && GetMode(owner) == KXstackmodemodal) || mode == KXstackmodemodal ||
                      (mode == KXstackmodesheet && ReachesThroughSheets(front, stack));
        }
        if (blocked)
            stack->stackState |= KXstackblockedbymodal;
        else
            stack->stackState &= ~KXstackblockedbymodal;
    }
}

// ---- opening and closing without a window system --------------------------------------------

uint32_t KXStackResolveOpenMode(const KXStack *stack, uint32_t mode)
{
    // A stack that already has a mode keeps it. Otherwise style 0 opens as top level and other
    // styles map to style plus 2, so style 1 gives mode 3.
    if (mode == KXstackmodeownstyle) {
        uint32_t current = KXstacklist.GetMode(stack);
        if (current != KXstackmodeclosed)
            mode = current;
        else
            mode = stack->GetStyle() == 0 ? KXstackmodetoplevel : stack->GetStyle() + 2;
    }
    // Tested after the style is resolved, so it also catches a top-level mode that came from
    // there.
    if (mode == KXstackmodetoplevel && (stack->IsCantModify() || (stack->stackState & KXstacknoteditable) != 0))
        mode = KXstackmodetoplevellocked;
    return mode;
}

void KXStackOpenInMode(KXStack *stack, uint32_t mode)
{
    stack->OpenAs(stack->rect, mode, nullptr, 0, 0);
}

// ---- option menus -------------------------------------------------------------------------

void KXStack::SetMenuHistoryOffset(uint32_t item, int32_t fallback)
{
    // Set first, so that each way out below leaves a usable offset.
    menuHistoryOffset = fallback;
    KXCard *card = static_cast<KXCard *>(currentCard);
    if (card == nullptr || item == 0)
        return;
    // The largest 32-bit number has ten digits, so 16 bytes are enough with the NUL.
    char number[16];
    snprintf(number, sizeof number, "%u", item);
    KXControl *button = card->GetChild(KXchunknumberorname, number, KXobjecttypebutton, KXscopenone);
    // The offset is the button's vertical middle, rounded down: y 40 and height 21 give 50.
    if (button != nullptr)
        menuHistoryOffset = int32_t(button->rect.y) + int32_t(button->rect.height) / 2;
}

/*
 * Builds, copies, loads, saves, visits and destroys stacks, the owners of rings of cards,
 * controls, clips and substacks. Loading runs through LoadStack, which reads the object part, the
 * body and then object records until a tag it does not own; that tag goes back to the caller, and
 * LoadSubstacks continues from it. SaveBody and LoadBody must agree field by field, as the fields
 * carry no tags. The stack's own id doubles as the id counter for its objects, so loading raises
 * it past each id read. Delete unlinks a stack and ends in Discard, which moves the global default
 * stacks elsewhere before the object goes.
 */
#include "objects/obj_stack.h"

#include "graphics/library/gfx_region.h"
#include "graphics/library/gfx_tilecache.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_surface.h"
#include "objects/obj_stacklist.h"

#include "media/med_clip.h"
#include "objects/obj_group.h"
#include "objects/obj_control.h"
#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"

#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "foundation/fnd_unicode.h"
#include "installer/ins_modehooks.h"
#include "objects/obj_deletion.h"
#include "objects/obj_effectplay.h"
#include "objects/obj_stacksurface.h"
#include "script/scr_parentscript.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_record.h"
#include "objects/obj_visitor.h"
#include "objects/obj_keys.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "services/svc_file.h"
#include "script/scr_node.h"
#include "script/scr_workvalue.h"
#include "text/txt_fonttable.h"
#include "services/svc_external.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>
#include <vector>

// The smallest sizes a new stack starts with: the default constructor copies these variables into
// minWidth and minHeight. Changing them later affects only stacks constructed afterwards.
uint16_t KXminstackwidth = 32;
uint16_t KXminstackheight = 32;

namespace {

// Deletes every object of a ring.
void DestroyRing(KXObject **head)
{
    // RemoveFrom unlinks the first object and moves the head on, so the object is out of the ring
    // before its destructor runs and the loop ends when the head turns null.
    while (*head != nullptr) {
        KXObject *object = (*head)->RemoveFrom(head);
        // Deleting an object releases its name, a record long out of the
        // cache after a large stack: the next object's is fetched while
        // this one goes.
        if (*head != nullptr && (*head)->name != nullptr)
            __builtin_prefetch((*head)->name, 1);
        delete object;
    }
}

// Joins the status of two steps along the message path. A pass stays a pass when the next step has
// no handler: pass then not handled gives pass, whereas pass then error gives error, and not
// handled then anything gives the later status.
int StatusAfterPass(int before, int after)
{
    return before == KXstatuspass && after == KXstatusnothandled ? KXstatuspass : after;
}

// The seconds and the number of unnamed copies made within them.
time_t copysecond = 0;
uint32_t copycount = 0;

}  // namespace

// ---- link attributes and stack files ----------------------------------------------

void KXLinkAttrsFree(KXLinkAttrs *attrs)
{
    if (attrs == nullptr)
        return;
    KXCStringFree(attrs->colorName);
    KXCStringFree(attrs->hiliteName);
    KXCStringFree(attrs->visitedName);
    delete attrs;
}

// Makes a deep copy. A null source is a success with a null copy, so false means only that memory
// ran out, and the copy is null then too.
bool KXLinkAttrsCopy(const KXLinkAttrs *source, KXLinkAttrs **copy)
{
    *copy = nullptr;
    if (source == nullptr)
        return true;
    KXLinkAttrs *made = new (std::nothrow) KXLinkAttrs(*source);
    if (made == nullptr)
        return false;
    // The structure copy above brought over the source's name pointers. They are cleared before
    // cloning so that a failure halfway frees only the names made here and not those the source
    // still owns.
    made->colorName = made->hiliteName = made->visitedName = nullptr;
    if (!KXCStringClone(source->colorName, &made->colorName) ||
        !KXCStringClone(source->hiliteName, &made->hiliteName) ||
        !KXCStringClone(source->visitedName, &made->visitedName)) {
        KXLinkAttrsFree(made);
        return false;
    }
    *copy = made;
    return true;
}

// Turns lines of "name,path" into an array the caller owns. Only the first comma divides, so
// "a,b,c" gives the name "a" and the path "b,c"; a line without a comma gets an empty path, and
// empty lines are skipped. Text without entries succeeds with a null array and a count of 0.
bool KXStackFilesParse(const char *text, KXStackFileEntry **entries, uint16_t *count)
{
    *entries = nullptr;
    *count = 0;
    if (text == nullptr || text[0] == '\0')
        return true;
    // Counting newlines gives an upper bound for the array, since empty lines are counted here but
    // skipped below. The bound must fit the 16-bit count: text with 65535 newlines makes 65536
    // lines and is refused, however many are empty.
    uint32_t lines = 1;
    for (const char *p = text; *p != '\0'; p++)
        if (*p == '\n')
            lines++;
    if (lines > 0xFFFF)
        return false;
    KXStackFileEntry *made;
    if (!KXMemoryNewArray(lines, &made))
        return false;
    uint16_t n = 0;
    bool ok = true;
    const char *line = text;
    while (ok && *line != '\0') {
        const char *end = std::strchr(line, '\n');
        size_t length = end != nullptr ? size_t(end - line) : std::strlen(line);
        const char *comma = static_cast<const char *>(std::memchr(line, ',', length));
        if (length != 0) {
            size_t namelength = comma != nullptr ? size_t(comma - line) : length;
            // Both pointers are cleared before cloning, and n is raised even when a clone fails,
            // so the cleanup below covers the half-made entry without reading an unset pointer.
            made[n].name = made[n].path = nullptr;
            ok = KXCStringCloneSubstring(line, namelength, &made[n].name);
            if (ok && comma != nullptr)
                ok = KXCStringCloneSubstring(comma + 1, length - namelength - 1, &made[n].path);
            else if (ok)
                ok = KXCStringClone("", &made[n].path);
            n++;
        }
        // The last line may lack a newline; then the position moves to the terminating zero, which
        // ends the loop.
        line = end != nullptr ? end + 1 : line + length;
    }
    if (!ok) {
        for (uint16_t i = 0; i < n; i++) {
            KXCStringFree(made[i].name);
            KXCStringFree(made[i].path);
        }
        KXMemoryDeleteArray(made);
        return false;
    }
    if (n == 0) {
        KXMemoryDeleteArray(made);
        made = nullptr;
    }
    *entries = made;
    *count = n;
    return true;
}

// Writes the form KXStackFilesParse reads, with a newline between entries and none after the last.
// The comma is written even for an empty path, so the entry "a" without a path becomes "a,". The
// caller frees the text.
bool KXStackFilesFormat(const KXStackFileEntry *entries, uint16_t count, char **text)
{
    std::string joined;
    for (uint16_t i = 0; i < count; i++) {
        if (i != 0)
            joined += '\n';
        joined += entries[i].name != nullptr ? entries[i].name : "";
        joined += ',';
        joined += entries[i].path != nullptr ? entries[i].path : "";
    }
    return KXCStringClone(joined.c_str(), text);
}

// ---- construction ----------------------------------------------------------------------

KXStack::KXStack()
    : window(nullptr), cursor(nullptr), substacks(nullptr), cards(nullptr), currentCard(nullptr), controls(nullptr),
      editingGroup(nullptr), savedCards(nullptr), savedControls(nullptr), audioClips(nullptr), videoClips(nullptr),
      backgroundFilter(0), mode(0), placementHints{0, 0}, mnemonics(nullptr), mnemonicCount(0),
      menuButtons(nullptr), menuButtonCount(0), title(nullptr), windowTitle(nullptr), icon(0), windowShape(0),
      minWidth(KXminstackwidth), minHeight(KXminstackheight), maxWidth(65535), maxHeight(65535),
      decorations(0x21F), menuScroll(0), menuHeight(0), menuScrollState(0), stackFileCount(0), stackFiles(nullptr),
      windowBlendLevel(100), linkAttrs(nullptr), externals(nullptr), fileName(nullptr),
      menubar(KXNameRetain(KXNameEmpty())), stackState(0), parentWindow(nullptr), externalHandlers(nullptr),
      verticalScroll(0), effectSnapshot(nullptr), windowShapeMask(nullptr), deferScreenUpdates(false),
      savedRect{0, 0, 0, 0}, view{}, kindBits(0), cursorNumber(0)
{
    // The stack's id is also the counter NewId raises before use, so the first object of a new
    // stack gets 1002.
    id = 1001;
    flags = KXstackflagsdefault;
    rect = KXRectangle{0, 0, KXstackdefaultsize, KXstackdefaultsize};
    KXIdHashInit(&idHash);
    InitView();
}

// Copies settings and then the objects through CopyObjectsFrom. Window, open state, file name,
// loaded externals and substacks are not taken over. A constructor cannot report failure, so a
// string or attribute set that cannot be cloned is left null and the copy stays usable.
KXStack::KXStack(const KXStack &source)
    : KXObject(source), window(nullptr), cursor(nullptr), substacks(nullptr), cards(nullptr),
      currentCard(nullptr), controls(nullptr), editingGroup(nullptr), savedCards(nullptr), savedControls(nullptr),
      audioClips(nullptr), videoClips(nullptr), backgroundFilter(0), mode(0), placementHints{0, 0},
      mnemonics(nullptr), mnemonicCount(0), menuButtons(nullptr), menuButtonCount(0), title(nullptr),
      windowTitle(nullptr), icon(0), windowShape(source.windowShape), minWidth(source.minWidth),
      minHeight(source.minHeight), maxWidth(source.maxWidth), maxHeight(source.maxHeight),
      decorations(source.decorations), menuScroll(0), menuHeight(0), menuScrollState(0), stackFileCount(0),
      stackFiles(nullptr), windowBlendLevel(source.blendLevel), linkAttrs(nullptr), externals(nullptr),
      fileName(nullptr), menubar(KXNameRetain(source.menubar)), stackState(0), parentWindow(nullptr),
      externalHandlers(nullptr), verticalScroll(0), effectSnapshot(nullptr), windowShapeMask(nullptr),
      deferScreenUpdates(false), savedRect{0, 0, 0, 0}, view{},
      kindBits(uint8_t(source.kindBits & KXstackkindscriptonly)), cursorNumber(0)
{
    // The id counter goes with the copy, so copied objects keep their ids.
    id = source.id;
    // The copy needs a table of its own from the start; it must be ready before CopyObjectsFrom
    // brings objects in.
    KXIdHashInit(&idHash);
    if (KXNameIsEmpty(name)) {
        char *made;
        if (MakeCopyName(&made)) {
            SetName(made);
            KXCStringFree(made);
        }
    }
    // The copy starts with a vertical scroll of 0, so the height the source has scrolled away is
    // given back: a source 380 high with a scroll of 20 makes a copy 400 high. Save does the same
    // for the stored rectangle.
    rect.height = uint16_t(rect.height + source.verticalScroll);
    if (!KXCStringClone(source.title, &title))
        title = nullptr;
    if (!KXCStringClone(source.externals, &externals))
        externals = nullptr;
    if (!KXLinkAttrsCopy(source.linkAttrs, &linkAttrs))
        linkAttrs = nullptr;
    // Formatting the list and parsing it again gives the copy names and paths of its own, so each
    // stack can free its array independently.
    if (source.stackFileCount != 0) {
        char *joined;
        if (KXStackFilesFormat(source.stackFiles, source.stackFileCount, &joined)) {
            if (!KXStackFilesParse(joined, &stackFiles, &stackFileCount)) {
                stackFiles = nullptr;
                stackFileCount = 0;
            }
            KXCStringFree(joined);
        }
    }
    CopyView(source);
    CopyObjectsFrom(source);
}

// Builds a name from the clock for a copy whose source has none. The counter tells copies of one
// second apart: at second 1700000000 the first is "Stack 1700000000", the next "Stack
// 1700000000.2", and a new second starts over. Both variables are shared by all stacks.
bool KXStack::MakeCopyName(char **out)
{
    time_t now = time(nullptr);
    if (now != copysecond) {
        copysecond = now;
        copycount = 0;
    }
    copycount++;
    if (copycount == 1)
        return KXCStringFormat(out, "Stack %ld", long(now));
    return KXCStringFormat(out, "Stack %ld.%u", long(now), copycount);
}

// Takes the stack apart in a fixed order: closing first, then the global lists and other holders
// that point at it, then its objects, and its plain data last. Steps that call other code come
// while the fields that code may read are still in place.
KXStack::~KXStack()
{
    // Both marks change before the closing loop, so code reached from Close finds the stack
    // already marked as being destroyed.
    flags &= ~KXstackflagdestroystack;
    state |= KXstackstatebeingdestroyed;
    // A stack can be open more than once. The loop relies on every Close lowering the count.
    while (openCount > 0)
        Close();
    // A window still shown for the stack (a menu that was up) goes with it.
    if (KXdisplay != nullptr && window != nullptr)
        KXdisplay->NotifyStackClosed(this);
    if (KXactivestack == this)
        KXactivestack = nullptr;
    KXstacklist.Remove(this);
    KXclosingstacks.Remove(this);
    // Groups that ungrouping emptied in this stack go with it.
    KXUngroupedGroupsFree(this);
    // Menu buttons hold this stack as their menu: tell them it goes.
    for (uint16_t i = 0; i < menuButtonCount; i++)
        menuButtons[i]->DropReference(this);
    KXMemoryDeleteArray(menuButtons);
    menuButtons = nullptr;
    menuButtonCount = 0;
    // Each substack is taken out of the ring before it is deleted, so the head is valid for the
    // next round, and a substack's destructor does not run while it is still linked here.
    while (substacks != nullptr) {
        KXStack *substack = substacks->RemoveFrom(&substacks);
        delete substack;
    }
    if (parentWindow != nullptr) {
        parentWindow->Release();
        parentWindow = nullptr;
    }
    KXMemoryDeleteArray(mnemonics);
    mnemonics = nullptr;
    mnemonicCount = 0;
    KXCStringFree(title);
    KXCStringFree(windowTitle);
    title = windowTitle = nullptr;
    KXEffectSnapshotRelease(this);
    KXStackSurfaceDrop(this);
    // The objects leave the id hash as a whole before they go.
    IdHashDestroy();
    // While a group is being edited, cards and controls hold the temporary rings and the real ones
    // wait in savedCards and savedControls. The temporary rings go here; the saved ones are put
    // back so that the ordinary steps below destroy them.
    if (editingGroup != nullptr) {
        // Background editing set the stack's own rings aside.
        currentCard = nullptr;
        DestroyRing(&cards);
        DestroyRing(&controls);
        cards = savedCards;
        controls = savedControls;
        savedCards = savedControls = nullptr;
        editingGroup = nullptr;
    }
    // Cards go first: an open card closes the controls it shows.
    currentCard = nullptr;
    DestroyRing(&cards);
    DestroyRing(&controls);
    DestroyRing(&audioClips);
    DestroyRing(&videoClips);
    UnloadExternals();
    KXCStringFree(externals);
    externals = nullptr;
    // The static default is cleared first because the next test copies it. In the other order a
    // stack that is both defaults would leave KXdefaultstack pointing at itself after its
    // destruction.
    if (KXstaticdefaultstack == this)
        KXstaticdefaultstack = nullptr;
    if (KXdefaultstack == this)
        KXdefaultstack = KXstaticdefaultstack;
    if (KXmousestack == this)
        KXmousestack = nullptr;
    FreeStackFiles();
    KXLinkAttrsFree(linkAttrs);
    linkAttrs = nullptr;
    KXCStringFree(fileName);
    fileName = nullptr;
    KXNameRelease(menubar);
    menubar = nullptr;
    FinalizeView();
}

// Leaves a null array and a count of 0, so the list can be parsed anew, as LoadBody does, or freed
// again without touching old entries.
void KXStack::FreeStackFiles()
{
    for (uint16_t i = 0; i < stackFileCount; i++) {
        KXCStringFree(stackFiles[i].name);
        KXCStringFree(stackFiles[i].path);
    }
    KXMemoryDeleteArray(stackFiles);
    stackFiles = nullptr;
    stackFileCount = 0;
}

void KXStack::InitView()
{
    view = KXStackView{};
    view.scaleFactor = 1.0;
    view.transform = KXGfxTransformMakeIdentity();
    view.pixelScale = 1.0f;
}

// Takes the view settings of the source but none of what it owns.
void KXStack::CopyView(const KXStack &source)
{
    // The assignment also copies the pointers to the region, surface and tile cache. They must be
    // cleared below, or both stacks would destroy the same objects in FinalizeView.
    view = source.view;
    view.fullscreen = false;
    // The copy starts without pixels, tiles or marked areas of its own.
    view.updateRegion = nullptr;
    view.updatePending = false;
    view.reshapePending = false;
    view.surface = nullptr;
    view.tileCache = nullptr;
    view.backgroundLayerId = 0;
}

// Destroys what the view owns and resets it through InitView, so no pointer to a destroyed
// surface, region or cache is left in the stack.
void KXStack::FinalizeView()
{
    KXTileCacheDestroy(view.tileCache);
    KXGfxRegionDestroy(view.updateRegion);
    delete view.surface;
    InitView();
}

// Frees the slots and starts an empty table, so the hash can still be used by objects that are
// destroyed after this call.
void KXStack::IdHashDestroy()
{
    KXIdHashFreeSlots(&idHash);
    KXIdHashInit(&idHash);
}

// ---- identity and rings -------------------------------------------------------------------

uint32_t KXStack::GetType() const
{
    return KXobjecttypestack;
}

const char *KXStack::GetTypeName() const
{
    return "stack";
}

KXStack *KXStack::GetStack()
{
    return this;
}

// Raises the counter before returning it, so the result is above every id the counter has covered.
// That holds for loaded objects only because RaiseIdCounter has been called for them.
uint32_t KXStack::NewId()
{
    return ++id;
}

// A clip gets a new id from this stack whatever id it had before. LoadObjects therefore appends
// clips itself, which keeps the ids stored in the file.
void KXStack::AddAudioClip(KXObject *clip)
{
    clip->AppendTo(&audioClips);
    clip->owner = this;
    clip->id = NewId();
}

void KXStack::AddVideoClip(KXObject *clip)
{
    clip->AppendTo(&videoClips);
    clip->owner = this;
    clip->id = NewId();
}

void KXStack::RemoveAudioClip(KXObject *clip)
{
    clip->RemoveFrom(&audioClips);
}

void KXStack::RemoveVideoClip(KXObject *clip)
{
    clip->RemoveFrom(&videoClips);
}

// Only links the control into the ring. Owner and id are left to the caller; LoadObjects, for one,
// sets the owner before loading.
void KXStack::AddControl(KXObject *control)
{
    control->AppendTo(&controls);
}

void KXStack::RemoveStackControl(KXObject *control)
{
    control->RemoveFrom(&controls);
}

void KXStack::AddSubstack(KXStack *substack)
{
    substack->AppendTo(&substacks);
    substack->owner = this;
}

// Looks at the direct substacks only and compares by identity. The ring has no null end, so the
// walk stops on returning to the head, and an empty ring must be turned away first.
bool KXStack::HasSubstack(const KXStack *stack) const
{
    const KXStack *substack = substacks;
    if (substack == nullptr)
        return false;
    do {
        if (substack == stack)
            return true;
        substack = static_cast<const KXStack *>(substack->Next());
    } while (substack != substacks);
    return false;
}

void KXStack::RemoveSubstack(KXStack *substack)
{
    substack->RemoveFrom(&substacks);
}

// An iconic stack reports the iconic mode in place of the stored one, which stays in the field. A
// closed stack reports 0 without being asked whether it is iconic.
uint32_t KXStack::GetMode() const
{
    if (mode == KXstackmodeclosed)
        return 0;
    return IsIconic() ? KXstackmodeiconic : mode;
}

// Builds the handler list once. After the externals text changes, UnloadExternals must run first,
// or this call keeps the old list.
void KXStack::LoadExternals()
{
    if (externalHandlers == nullptr)
        externalHandlers = KXExternalHandlerListBuild(externals);
}

void KXStack::UnloadExternals()
{
    delete externalHandlers;
    externalHandlers = nullptr;
}

// Gives null for a closed or iconic stack even if the window field is set, so callers that need
// the raw field must read it directly.
void *KXStack::GetWindow() const
{
    return mode != KXstackmodeclosed && !IsIconic() ? window : nullptr;
}

// Makes the stack hold just a script. The text is cloned before the old script is freed, so a
// failed clone leaves the old script in place. If the card cannot be made, the result is false
// although the script and the script-only mark are already set.
bool KXStack::InitScriptOnly(const char *text)
{
    char *copy;
    if (!KXCStringClone(text, &copy))
        return false;
    KXCStringFree(script);
    script = copy;
    if (script != nullptr)
        flags |= KXobjectflagscript;
    else
        flags &= ~KXobjectflagscript;
    kindBits |= KXstackkindscriptonly;
    // A script-only stack still shows one card, as large as the stack.
    if (cards == nullptr) {
        KXCard *card = new (std::nothrow) KXCard;
        if (card == nullptr)
            return false;
        card->owner = this;
        card->rect = GetCardRect();
        card->AppendTo(&cards);
        currentCard = card;
    }
    return true;
}

// ---- behaviour ----------------------------------------------------------------------------

bool KXStack::Visit(uint32_t visitMode, uint32_t part, KXObjectVisitor *visitor)
{
    if (visitMode == KXvisitpreorder && !visitor->OnStack(this))
        return false;
    bool going = true;
    if (cards != nullptr) {
        KXObject *card = cards;
        do {
            // The next card is read from this one after its visit, so a visitor must not delete or
            // unlink the object it is given. The same holds for the controls below.
            going = card->Visit(visitMode, part, visitor);
            card = static_cast<KXObject *>(card->Next());
        } while (going && card != cards);
    }
    if (going && controls != nullptr) {
        KXObject *control = controls;
        do {
            going = control->Visit(visitMode, part, visitor);
            control = static_cast<KXObject *>(control->Next());
        } while (going && control != controls);
    }
    if (going && visitMode == KXvisitpostorder)
        going = visitor->OnStack(this);
    return going;
}

// A stack that is not shown, is closing or has no current card does not take the click; the result
// false tells the caller so.
bool KXStack::MouseDown(uint16_t button)
{
    if (!KXStackIsShown(this) || (state & KXstackstateclosing) != 0 || currentCard == nullptr)
        return false;
    return currentCard->MouseDown(button);
}

void KXStack::Relayout()
{
    if (currentCard != nullptr)
        currentCard->Relayout();
}

// Works from the top down: the stack's own font comes first because the current card and the
// substacks are given it as parent. Parts that are not open are passed over. The result is true if
// a font changed anywhere below, too.
bool KXStack::RecomputeFonts(KXFont *parentFont)
{
    bool changed = KXObject::RecomputeFonts(parentFont);
    if (currentCard != nullptr && currentCard->openCount != 0 && currentCard->RecomputeFonts(font))
        changed = true;
    KXListNodeEach(substacks, [&](KXStack *substack) {
        if (substack->openCount != 0 && substack->RecomputeFonts(font))
            changed = true;
    });
    // The first main stack also refreshes the other open main stacks. Each gets its own owner's
    // font as parent, or null when it has no owner.
    if (KXdispatcher != nullptr && KXdispatcher->GetStacks() == this)
        KXListNodeEach(KXdispatcher->GetStacks(), [&](KXStack *stack) {
            if (stack != this && stack->openCount != 0 &&
                stack->RecomputeFonts(stack->owner != nullptr ? stack->owner->font : nullptr))
                changed = true;
        });
    return changed;
}

void KXStack::ReleaseShape(KXShape &)
{
}

namespace {

// The stacks whose "deleteStack" handlers run now: deleting one of them
// again from there is refused, so the message is not sent without end.
std::vector<const KXStack *> gStacksBeingDeleted;

}  // namespace

// Deletes the stack on request, in the order checks, closing, message, unlinking, Discard. A
// refusal comes before anything is changed. For a stack without an owner, one flagged against
// deletion or one already being deleted an error is added; the home stack gives a plain false.
bool KXStack::Delete()
{
    bool again = std::find(gStacksBeingDeleted.begin(), gStacksBeingDeleted.end(), this) != gStacksBeingDeleted.end();
    if (owner == nullptr || (flags & KXstackflagcantdelete) != 0 || again) {
        KXExecutionErrorAdd(KXerrorstackcantdelete, 0, 0);
        return false;
    }
    // The home stack, the first main stack, is never deleted.
    if (KXdispatcher != nullptr && KXdispatcher->GetStacks() == this)
        return false;
    // Messages are switched on so that the closing below and "deleteStack" can reach the handlers.
    SetMessagesEnabled(true);
    // An open stack closes first, its window going with it.
    if (KXstacklist.Contains(this)) {
        flags |= KXstackflagdestroywindow;
        Close();
    }
    // The message goes to the current card, or to the first card when none is current, and travels
    // up from there. It is sent while the stack still has its owner and place in the ring, so
    // handlers can still use it.
    KXObject *card = currentCard != nullptr ? currentCard : cards;
    if (card != nullptr) {
        // Entries are added and removed in nested order: when a handler deletes another stack,
        // that entry is taken off before this one, so pop_back always removes the stack pushed
        // here.
        gStacksBeingDeleted.push_back(this);
        card->SendMessage(KXnamedeletestack, nullptr, true, false, false);
        gStacksBeingDeleted.pop_back();
    }
    // An owner that is a stack does not yet make this a substack, since a main stack may be owned
    // by the home stack. HasSubstack decides which ring it must leave.
    KXStack *main = owner->GetType() == KXobjecttypestack ? static_cast<KXStack *>(owner) : nullptr;
    if (main != nullptr && main->HasSubstack(this)) {
        main->RemoveSubstack(this);
        if (main->substacks == nullptr)
            main->stackState &= ~KXstackpreparedsubstacks;
    } else if (KXdispatcher != nullptr) {
        KXdispatcher->RemoveMainStack(this);
    }
    // Deleted now, it is no longer the main loop's to destroy.
    KXclosingstacks.Remove(this);
    return Discard();
}

// Finishes a deletion once the stack is out of its ring: the global default places and the parent
// scripts must let go of it before KXObject::Delete.
bool KXStack::Discard()
{
    // The top stack takes the default places (the home stack when no stack
    // is open): without a default stack no later statement could name a
    // stack, not even by its file.
    if (KXstaticdefaultstack == this) {
        KXstaticdefaultstack = KXtopstack != this ? KXtopstack : nullptr;
        if (KXstaticdefaultstack == nullptr && KXdispatcher != nullptr && KXdispatcher->GetStacks() != this)
            KXstaticdefaultstack = KXdispatcher->GetStacks();
    }
    // Runs after the static default has been replaced, so the stack taken over here is the new one
    // and not the stack that goes.
    if (KXdefaultstack == this)
        KXdefaultstack = KXstaticdefaultstack;
    if ((stackState & KXstackholdsparentscripts) != 0)
        KXParentScriptForgetStack(this);
    return KXObject::Delete();
}

// Offers a message to the stack's own handlers, then to its externals, then to the owner. With
// passing null the message stops at this stack and the status is returned; otherwise a pass or not
// handled moves on, and any other status ends the path here.
int KXStack::HandleMessage(uint8_t kind, KXName *message, KXParameter *parameters, KXObject *passing)
{
    int status = KXstatusnothandled;
    bool ownHandlers = true;
    // Applies while a dynamic path is active and its object lies in this stack. A message passing
    // through is handed to that object, and the path is switched off first so that this branch is
    // not entered again on the way back. A message sent directly skips the stack's own handlers
    // and starts at the externals.
    if (KXdynamicpathactive != 0 && KXpathobject != nullptr && KXpathobject->GetStack() == this) {
        if (passing != nullptr) {
            KXdynamicpathactive = 0;
            return KXpathobject->HandleMessage(kind, message, parameters, this);
        }
        ownHandlers = false;
    }
    if (ownHandlers)
        status = HandleOwnMessage(kind, message, parameters);
    // The externals answer what the script left, or passed on along the path.
    if (externalHandlers != nullptr &&
        (status == KXstatusnothandled || (status == KXstatuspass && passing != nullptr)))
        status = StatusAfterPass(status, externalHandlers->Handle(this, kind, message, parameters));
    if (passing != nullptr && (status == KXstatuspass || status == KXstatusnothandled) && owner != nullptr) {
        KXObject *next = owner;
        // A main stack owned by the home stack passes straight to the home
        // stack's owner; the home stack's own substacks pass to it.
        if (owner->GetType() == KXobjecttypestack &&
            (owner->owner == nullptr || owner->owner->GetType() != KXobjecttypestack) &&
            !static_cast<KXStack *>(owner)->HasSubstack(this))
            next = owner->owner;
        if (next != nullptr)
            status = StatusAfterPass(status, next->HandleMessage(kind, message, parameters, this));
        return status;
    }
    // Keeps the first object that reported an error; one further along the path does not overwrite
    // it.
    if (status == KXstatuserror && KXerrorobject == nullptr)
        KXerrorobject = this;
    return status;
}

// ---- the stack record ----------------------------------------------------------------------

int KXStack::SaveExtended(KXObjectOutputStream &stream, uint32_t part)
{
    return SaveNoExtension(stream, part);
}

// Reads past the stack's own section and gives the base class what is left. With a length of 30, a
// header of 5 and a section of 9, KXObject::LoadExtended gets 16. A length of 0 means there is
// nothing to read.
int KXStack::LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length)
{
    if (length == 0)
        return KX_STREAM_DONE;
    uint32_t tag, size, headersize;
    int status = KXRecordSectionOpen(stream, length, &tag, &size, &headersize);
    if (status != KX_STREAM_DONE)
        return status;
    if ((tag & 1) != 0) {
        uint32_t skipped;
        status = stream.ReadUInt32(&skipped);
        if (status != KX_STREAM_DONE)
            return status;
    }
    status = stream.SkipToRecordEnd(size);
    if (status != KX_STREAM_DONE)
        return status;
    return KXObject::LoadExtended(stream, version, length - headersize - size);
}

// Writes the stack record, its objects and then its substacks. For the object part, flags and rect
// are changed to what the file should hold and are put back afterwards, whether writing worked or
// not. The first failing write stops all later ones.
int KXStack::Save(KXStream *stream, uint32_t part, bool)
{
    // The font table names the fonts of this stack's records only.
    if (!KXFontTableBuild(this, part))
        return KX_STREAM_ERROR;
    uint32_t savedFlags = flags;
    KXRectangle savedRectNow = rect;
    // The flag is what tells LoadBody that link attributes follow, so it is taken from the pointer
    // here and not from whatever the flag said before.
    if (linkAttrs != nullptr)
        flags |= KXstackflaglinkattrs;
    else
        flags &= ~KXstackflaglinkattrs;
    flags &= ~KXstackflagunsaved;
    if (KXstackfileversion < 2700)
        flags |= KXstackflagold;
    // A fullscreen stack is stored with the rectangle kept from before it filled the screen.
    if ((stackState & KXstackfullscreen) != 0)
        rect = savedRect;
    // The scrolled-away height is added back, so a stack 380 high with a scroll of 20 is stored as
    // 400.
    rect.height = uint16_t(rect.height + verticalScroll);

    int status = KXStreamWriteUInt8(KXrecordtagstack, stream);
    if (status == KX_STREAM_DONE)
        status = KXObject::Save(stream, part, true);
    // Restored before SaveBody runs. The body therefore tests the live flags, and for the link
    // attributes the pointer, which agrees with the flag just written.
    flags = savedFlags;
    rect = savedRectNow;
    // Two empty strings, read back as one 32-bit zero.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(0, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(0, stream);
    if (status == KX_STREAM_DONE)
        status = SaveBody(stream);
    // The objects: cards in order, the controls, the audio and video clips.
    KXObject *rings[] = {cards, controls, audioClips, videoClips};
    // Empty rings are skipped, and after a failure the remaining rings fall through without
    // writing. LoadObjects goes by each record's tag, but cards and controls must keep their order
    // within their own ring.
    for (KXObject *head : rings) {
        if (status != KX_STREAM_DONE || head == nullptr)
            continue;
        KXObject *object = head;
        do {
            status = object->Save(stream, part, false);
            object = static_cast<KXObject *>(object->Next());
        } while (status == KX_STREAM_DONE && object != head);
    }
    // The font table is shared by all stacks. It is cleared before the substacks are saved, since
    // each of them builds its own.
    KXFontTableClear();
    if (status == KX_STREAM_DONE && substacks != nullptr) {
        KXStack *substack = substacks;
        do {
            status = substack->Save(stream, part, true);
            substack = static_cast<KXStack *>(substack->Next());
        } while (status == KX_STREAM_DONE && substack != substacks);
    }
    return status;
}

// Writes the fields in the order LoadBody reads them. An optional field is present only when its
// flag is set, with nothing in the file to mark a gap, so a field added or moved here must change
// there in the same way.
int KXStack::SaveBody(KXStream *stream)
{
    uint32_t version = KXstackfileversion;
    int status = KXStreamWriteUInt32(icon, stream);
    if (status == KX_STREAM_DONE && (flags & KXstackflagtitle) != 0)
        status = KXRecordTextWrite(title, stream, version);
    if (status == KX_STREAM_DONE && (flags & KXstackflagdecorations) != 0) {
        status = KXStreamWriteUInt16(decorations, stream);
        // The shape id is written only when bit 0x20 is set and bit 0x8000 is clear; LoadBody
        // repeats the test on the value it has just read. The default 0x21F has no 0x20, so
        // nothing is written, whereas 0x23F is followed by the id.
        if (status == KX_STREAM_DONE && (decorations & 0x8000) == 0 && (decorations & 0x20) != 0)
            status = KXStreamWriteUInt32(windowShape, stream);
    }
    if (status == KX_STREAM_DONE && (flags & KXstackflagresizable) != 0) {
        status = KXStreamWriteUInt16(minWidth, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(minHeight, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(maxWidth, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(maxHeight, stream);
    }
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteCString(externals, stream, 2);
    if (status == KX_STREAM_DONE)
        status = KXFontTableWrite(stream);
    if (status == KX_STREAM_DONE && (flags & KXstackflagstackfiles) != 0) {
        char *joined;
        if (!KXStackFilesFormat(stackFiles, stackFileCount, &joined))
            return KX_STREAM_ERROR;
        status = KXStreamWriteCString(joined, stream, 2);
        KXCStringFree(joined);
    }
    if (status == KX_STREAM_DONE && (flags & KXstackflagmenubar) != 0)
        status = KXStreamWriteName(menubar, stream, 2);
    if (status == KX_STREAM_DONE && linkAttrs != nullptr) {
        const KXColor *colours[] = {&linkAttrs->color, &linkAttrs->hiliteColor, &linkAttrs->visitedColor};
        const char *names[] = {linkAttrs->colorName, linkAttrs->hiliteName, linkAttrs->visitedName};
        for (int i = 0; status == KX_STREAM_DONE && i < 3; i++) {
            status = KXStreamWriteColor(*colours[i], stream);
            if (status == KX_STREAM_DONE)
                status = KXStreamWriteCString(names[i], stream, 2);
        }
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt8(linkAttrs->underline, stream);
    }
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    return status;
}

// Reads one stack without its substacks, the stack tag having been read already. The 32-bit value
// between the object part and the body is read only to move past it. On success tag holds the end
// tag or the next stack's tag, which LoadSubstacks needs.
int KXStack::LoadStack(KXStream *stream, const char *version, uint8_t &tag)
{
    int status = Load(stream, version);
    uint32_t zero;
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt32(&zero, stream);
    if (status == KX_STREAM_DONE)
        status = LoadBody(stream, version);
    if (status == KX_STREAM_DONE)
        status = LoadObjects(stream, version, tag);
    return status;
}

// Mirrors SaveBody and also takes in older versions by clearing flags for fields that must not be
// read from them. A failure leaves the fields read so far in the stack, where its destructor frees
// them.
int KXStack::LoadBody(KXStream *stream, const char *version)
{
    if (KXVersionCompare(version, "2.7") < 0)
        flags |= KXstackflagold;
    if (KXreadmacroman != 0)
        state |= KXstackstatemacroman;
    // Clearing the flags keeps the two tests below from reading a title and decorations out of
    // such an old record, which would shift everything after them.
    if (KXVersionCompare(version, "1.0") <= 0)
        flags &= ~(KXstackflagtitle | KXstackflagdecorations);

    int status = KXStreamReadUInt32(&icon, stream);
    if (status == KX_STREAM_DONE && (flags & KXstackflagtitle) != 0) {
        char *text;
        status = KXRecordTextRead(&text, stream, version);
        if (status == KX_STREAM_DONE) {
            KXCStringFree(title);
            title = text;
        }
    }
    if (status == KX_STREAM_DONE && (flags & KXstackflagdecorations) != 0) {
        status = KXStreamReadUInt16(&decorations, stream);
        if (status == KX_STREAM_DONE && (decorations & 0x8000) == 0 && (decorations & 0x20) != 0)
            status = KXStreamReadUInt32(&windowShape, stream);
    }
    if (status != KX_STREAM_DONE)
        return status;
    if (KXVersionCompare(version, "2.3") < 0)
        flags &= ~(KXstackflagformatforprinting | 0x100 | KXstackflagold | KXstackflaglinkattrs);
    if ((flags & KXstackflagresizable) != 0) {
        status = KXStreamReadUInt16(&minWidth, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(&minHeight, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(&maxWidth, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(&maxHeight, stream);
        if (status != KX_STREAM_DONE)
            return status;
        // Both old limits together stood for the largest size, so they become 65535, the value a
        // new stack starts with. If just one of them matches, the stored limits are kept.
        if (maxWidth == KXstackoldmaxwidth && maxHeight == KXstackoldmaxheight)
            maxWidth = maxHeight = 65535;
    }
    char *text;
    status = KXStreamReadCString(&text, stream, 2);
    if (status != KX_STREAM_DONE)
        return status;
    KXCStringFree(externals);
    externals = text;
    if (KXVersionCompare(version, "1.3") > 0) {
        status = KXFontTableRead(stream);
        if (status != KX_STREAM_DONE)
            return status;
        // The font is known only as an index into the table, so it can be set no earlier than
        // here. The flag is cleared because the index has then served its purpose.
        if ((flags & KXstackflagfontindex) != 0) {
            flags &= ~KXstackflagfontindex;
            if (!SetFontFromIndex(KXpendingfontindex))
                return KX_STREAM_ERROR;
        }
    }
    if ((flags & KXstackflagstackfiles) != 0) {
        status = KXStreamReadCString(&text, stream, 2);
        if (status != KX_STREAM_DONE)
            return status;
        // The old list is freed before parsing, since the parser overwrites the pointer and the
        // count. The text itself is released whether or not it parsed.
        FreeStackFiles();
        bool parsed = KXStackFilesParse(text, &stackFiles, &stackFileCount);
        KXMemoryDeallocate(text);
        if (!parsed)
            return KX_STREAM_ERROR;
    }
    if ((flags & KXstackflagmenubar) != 0) {
        // Read into a local first, so that a failed read leaves the current menubar name in place
        // and the destructor can still release it.
        KXName *read;
        status = KXStreamReadName(&read, stream, 2);
        if (status != KX_STREAM_DONE)
            return status;
        KXNameRelease(menubar);
        menubar = read;
    }
    if ((flags & KXstackflaglinkattrs) != 0) {
        KXLinkAttrsFree(linkAttrs);
        // The braces set every member to zero. If reading stops partway, the names not reached are
        // null and KXLinkAttrsFree has no unset pointers to deal with.
        linkAttrs = new (std::nothrow) KXLinkAttrs{};
        if (linkAttrs == nullptr)
            return KX_STREAM_ERROR;
        KXColor *colours[] = {&linkAttrs->color, &linkAttrs->hiliteColor, &linkAttrs->visitedColor};
        char **names[] = {&linkAttrs->colorName, &linkAttrs->hiliteName, &linkAttrs->visitedName};
        for (int i = 0; status == KX_STREAM_DONE && i < 3; i++) {
            status = KXStreamReadColor(colours[i], stream);
            if (status == KX_STREAM_DONE)
                status = KXStreamReadCString(names[i], stream, 2);
        }
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt8(&linkAttrs->underline, stream);
        if (status != KX_STREAM_DONE)
            return status;
    }
    // Named custom property sets, each behind its tag; the first other
    // byte is given back for the object records.
    return LoadCustomPropertySets(stream);
}

namespace {

// The unshared groups among a stack's controls, each with its id.
using KXGroupsById = std::vector<std::pair<uint32_t, KXObject *>>;

// The largest id within a control, nested groups included.
uint32_t LargestId(KXObject *object)
{
    // Groups are searched to any depth: a group 1005 holding a control 1012 gives 1012. Other
    // controls answer with their own id.
    uint32_t largest = object->id;
    if (object->GetType() == KXobjecttypegroup) {
        KXControl *head = static_cast<KXGroup *>(object)->GetChildren();
        KXControl *child = head;
        if (child != nullptr)
            do {
                largest = std::max(largest, LargestId(child));
                child = static_cast<KXControl *>(child->Next());
            } while (child != head);
    }
    return largest;
}

// Notes a top-level control when it is a group not flagged shared.
void NoteUnsharedGroup(KXObject *control, KXGroupsById &groups)
{
    if (control->GetType() == KXobjecttypegroup && (control->flags & KXgroupflagshared) == 0)
        groups.emplace_back(control->id, control);
}

// Appends the id of every reference of the card, in ring order.
void NoteReferencedIds(KXCard *card, std::vector<uint32_t> &ids)
{
    // An id placed twice on the card is noted twice. Repeats must stay, because
    // FlagGroupsByReferences counts them.
    KXObjectRef *head = card->GetRefs();
    KXObjectRef *ref = head;
    if (ref != nullptr)
        do {
            ids.push_back(ref->GetId());
            ref = static_cast<KXObjectRef *>(ref->Next());
        } while (ref != head);
}

// Gives the shared flag to every group whose id is not among the
// referenced ids exactly once.
void FlagGroupsByReferences(KXGroupsById &groups, const std::vector<uint32_t> &referenced)
{
    if (groups.empty())
        return;
    // Groups are usually stored in id order already.
    auto byId = [](const std::pair<uint32_t, KXObject *> &a, const std::pair<uint32_t, KXObject *> &b) {
        return a.first < b.first;
    };
    // Both ways of looking up an id below need the order, and groups with the same id must stand
    // next to each other.
    if (!std::is_sorted(groups.begin(), groups.end(), byId))
        std::sort(groups.begin(), groups.end(), byId);
    // Ids are usually close together: then a table from id to the first
    // group holding it (its position + 1) replaces the search.
    uint32_t lowest = groups.front().first;
    uint32_t highest = groups.back().first;
    std::vector<uint32_t> firstOf;
    // The table is used when the ids span less than four times the number of groups, which bounds
    // its size. Ids 1003, 1005, 1005 and 1010 span 7, below 16, and get a table of 8 places. The
    // 64-bit arithmetic keeps the product from overflowing.
    if (uint64_t(highest) - lowest < uint64_t(groups.size()) * 4) {
        firstOf.assign(size_t(highest - lowest) + 1, 0);
        // Filling from the back lets the first of several equal ids win: for 1003, 1005, 1005,
        // 1010 the place of 1005 is set to 3 and then to 2, which stands for position 1. A 0 means
        // that no group has the id.
        for (size_t i = groups.size(); i-- > 0;)
            firstOf[groups[i].first - lowest] = uint32_t(i + 1);
    }
    auto firstGroup = [&](uint32_t id) -> size_t {
        // An id the table does not hold gives the number of groups, which ends the counting loop
        // at once. The binary search may instead stop at a larger id, which that loop turns away
        // by comparing.
        if (!firstOf.empty())
            return id >= lowest && id <= highest && firstOf[id - lowest] != 0 ? firstOf[id - lowest] - 1
                                                                               : groups.size();
        auto at = std::lower_bound(groups.begin(), groups.end(), id,
                                   [](const std::pair<uint32_t, KXObject *> &g, uint32_t wanted) {
                                       return g.first < wanted;
                                   });
        return size_t(at - groups.begin());
    };
    // Each reference counts for every group with its id. A count of 0, a group on no card, is
    // flagged as well as a count of 2 or more.
    std::vector<uint32_t> counts(groups.size(), 0);
    for (uint32_t id : referenced)
        for (size_t at = firstGroup(id); at < groups.size() && groups[at].first == id; ++at)
            counts[at]++;
    for (size_t i = 0; i < groups.size(); i++)
        if (counts[i] != 1)
            groups[i].second->flags |= KXgroupflagshared;
}

}  // namespace

// Reads the object records up to the tag of the record that follows. The
// reader visits every object once, so it also raises the id counter (a new
// object must never take an id already in use) and, once the records are
// read, flags the groups that are not on exactly one card as shared.
int KXStack::LoadObjects(KXStream *stream, const char *version, uint8_t &tag)
{
    KXGroupsById groups;
    std::vector<uint32_t> referenced;
    for (;;) {
        int status = KXStreamReadUInt8(&tag, stream);
        if (status != KX_STREAM_DONE)
            return status;
        // Either tag ends this stack's objects and is left in the caller's variable, already taken
        // from the stream. Without cards there are no references, and every group would be
        // flagged, so the flagging is left out.
        if (tag == KXrecordtagend || tag == KXrecordtagstack) {
            if (cards != nullptr)
                FlagGroupsByReferences(groups, referenced);
            return KX_STREAM_DONE;
        }
        if (tag == KXrecordtagcard) {
            KXCard *card = new (std::nothrow) KXCard;
            if (card == nullptr)
                return KX_STREAM_ERROR;
            card->owner = this;
            // The card is linked in only after it has loaded, so a failed one can be deleted here
            // without leaving the ring. Objects read before it stay in the rings and go with the
            // stack.
            status = card->Load(stream, version);
            if (status != KX_STREAM_DONE) {
                delete card;
                return status;
            }
            card->AppendTo(&cards);
            // The first card in the file becomes the current one unless the stack already has one.
            if (currentCard == nullptr)
                currentCard = card;
            RaiseIdCounter(card);
            NoteReferencedIds(card, referenced);
            continue;
        }
        if (tag == KXrecordtagaudioclip || tag == KXrecordtagvideoclip) {
            KXObject *clip = KXClipCreateForTag(tag);
            if (clip == nullptr)
                return KX_STREAM_ERROR;
            clip->owner = this;
            status = clip->Load(stream, version);
            if (status != KX_STREAM_DONE) {
                delete clip;
                return status;
            }
            clip->AppendTo(tag == KXrecordtagaudioclip ? &audioClips : &videoClips);
            RaiseIdCounter(clip);
            continue;
        }
        // Controls. Records carry no length, so a tag without a class here
        // cannot be skipped.
        KXControl *control = KXControlCreateForTag(tag);
        if (control == nullptr) {
            fprintf(stderr, "Stack: ERROR object record %u of %s cannot be read\n", tag, KXNameGetCString(name));
            return KX_STREAM_ERROR;
        }
        // The owner is set before Load, so the control can reach its stack while it reads its
        // record.
        control->owner = this;
        status = control->Load(stream, version);
        if (status != KX_STREAM_DONE) {
            delete control;
            return status;
        }
        AddControl(control);
        RaiseIdCounter(control);
        NoteUnsharedGroup(control, groups);
    }
}

// Takes the largest id in the object, nested controls included, and never lowers the counter. With
// the counter at 1001, a group holding 1012 moves it to 1012 and the next new id is 1013.
void KXStack::RaiseIdCounter(KXObject *object)
{
    id = std::max(id, LargestId(object));
}

// Does for objects already in memory what LoadObjects does while reading. It only adds the shared
// flag; a group that has it already is not looked at again. Without cards or controls nothing is
// flagged.
void KXStack::FlagSharedGroups()
{
    if (cards == nullptr || controls == nullptr)
        return;
    KXGroupsById groups;
    KXListNodeEach(controls, [&](KXObject *control) { NoteUnsharedGroup(control, groups); });
    std::vector<uint32_t> referenced;
    KXListNodeEach(cards, [&](KXObject *card) { NoteReferencedIds(static_cast<KXCard *>(card), referenced); });
    FlagGroupsByReferences(groups, referenced);
}

// Goes on from the tag LoadStack left and stops at the first tag that is not a stack's, as each
// substack's loading puts the following tag in its place.
int KXStack::LoadSubstacks(KXStream *stream, const char *version, uint8_t &tag)
{
    while (tag == KXrecordtagstack) {
        KXStack *substack;
        if (!KXModeCreateStack(&substack))
            return KX_STREAM_ERROR;
        // Linked in before it is loaded, so that after a failure the half-read substack belongs to
        // this stack and is destroyed with it.
        AddSubstack(substack);
        int status = substack->LoadStack(stream, version, tag);
        if (status != KX_STREAM_DONE)
            return status;
    }
    return KX_STREAM_DONE;
}

namespace {

// Binds the behavior of every object visited.
class KXBehaviorResolver : public KXObjectVisitor {
public:
    bool OnObject(KXObject *object) override
    {
        // The answer true keeps the walk going, so every object reached is bound.
        object->ResolveParentScript();
        return true;
    }
};

// The name without a leading "./" or ".\\".
const char *WithoutDotFolder(const char *fileName)
{
    // Removes one such prefix: "./a" becomes "a" and "././a" becomes "./a", while "../a" stays as
    // it is. The result points into the given name, so it must not be freed and lasts only as long
    // as that name.
    if (fileName[0] == '.' && (fileName[1] == '/' || fileName[1] == '\\'))
        return fileName + 2;
    return fileName;
}

}  // namespace

// Binds the behaviors of this stack and its direct substacks. The substacks need visits of their
// own because Visit stays within one stack.
void KXStack::ResolveParentScripts()
{
    KXBehaviorResolver resolver;
    Visit(KXvisitpreorder, 0, &resolver);
    if (substacks == nullptr)
        return;
    KXStack *substack = substacks;
    do {
        substack->Visit(KXvisitpreorder, 0, &resolver);
        substack = static_cast<KXStack *>(substack->Next());
    } while (substack != substacks);
}

// Takes over the text, which is kept as the script and freed with it even when the result is
// false. A script that does not parse, or that parses but has no handler of any kind, is reported
// on stderr and refused.
bool KXStack::SetStartupScript(char *text)
{
    KXCStringFree(script);
    script = text;
    flags |= KXobjectflagscript;
    // Old errors are cleared before parsing, so the first position reported below belongs to this
    // script.
    if (KXparseerrors != nullptr)
        KXparseerrors->Clear();
    const char *program = KXcommandname != nullptr ? KXcommandname : "";
    if (!ParseScript(false, true)) {
        uint16_t line = 0, column = 0;
        if (KXparseerrors != nullptr)
            KXparseerrors->GetFirstPosition(&line, &column);
        std::fprintf(stderr, "%s: Script parsing error at line %d, column %d\n", program, int(line), int(column));
        return false;
    }
    uint32_t count = 0;
    // Handler kinds are numbered from 1 up to and including the count. A null handler list leaves
    // the sum at 0 and is refused like an empty script.
    for (int kind = 1; handlers != nullptr && kind <= KXhandlerkindcount; kind++)
        count += handlers->GetHandlerCount(uint8_t(kind));
    if (count == 0) {
        std::fprintf(stderr, "%s: Script has no handlers\n", program);
        return false;
    }
    return true;
}

// Joins the name to the folder of the stack's file, without checking that the result exists. For
// the file "/a/b/main" the name "./img/x" gives "/a/b/img/x". Null means an empty name, no file, a
// file without a slash or no memory; otherwise the caller frees the result.
char *KXStack::ResolveRelativePath(const char *fileName)
{
    if (fileName == nullptr || fileName[0] == '\0')
        return nullptr;
    const char *file = this->fileName;
    // A substack usually has no file of its own, so its main stack's file is used instead.
    if (file == nullptr) {
        KXStack *main = GetMainStack();
        file = main->fileName;
    }
    if (file == nullptr)
        return nullptr;
    const char *slash = std::strrchr(file, '/');
    if (slash == nullptr)
        return nullptr;
    char *joined;
    // The printed length runs up to and including the slash, which is why the format has none
    // between its two parts.
    if (!KXCStringFormat(&joined, "%.*s%s", int(slash - file + 1), file, WithoutDotFolder(fileName)))
        return nullptr;
    return joined;
}

// Prefers a file beside the stack and otherwise returns a copy of the name as given, which may not
// exist. In both cases the caller owns the result; it is null for a null name or when memory runs
// out.
char *KXStack::ResolveFilePath(const char *fileName)
{
    // The installer's file hook answers nothing in this build.
    char *joined = ResolveRelativePath(fileName);
    if (joined != nullptr && KXPathExists(joined, true))
        return joined;
    KXCStringFree(joined);
    char *copy;
    if (fileName == nullptr || !KXCStringClone(fileName, &copy))
        return nullptr;
    return copy;
}

// Like ResolveRelativePath but starting from the current folder, with no look at the disk for the
// result. The slash is added here: "/a/b" and "./x" give "/a/b/x". The caller frees the text.
char *KXStack::JoinCurrentFolder(const char *fileName)
{
    if (fileName == nullptr || fileName[0] == '\0')
        return nullptr;
    std::string folder;
    if (!KXFolderGetCurrent(&folder))
        return nullptr;
    char *joined;
    if (!KXCStringFormat(&joined, "%s/%s", folder.c_str(), WithoutDotFolder(fileName)))
        return nullptr;
    return joined;
}

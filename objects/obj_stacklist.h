// The open stacks in front-to-back order: the order their windows stack
// in, the level each window mode keeps (palettes and modal dialogs stay in
// front of documents), the stacks a modal or sheet window disables, and
// the top stack, the frontmost stack of the lowest open mode.
//
// Stacks shown without a window system have no window: the list keeps the
// mode each was opened in, and a shown stack counts as having a window
// for the layering, so the order, the modes and the blocking hold alike.
#ifndef KX_OBJECTS_STACKLIST_H
#define KX_OBJECTS_STACKLIST_H

#include <cstdint>
#include <vector>

class KXStack;
class KXWorkValue;

// Stack state bit set while a stack's window is disabled behind a modal
// or sheet stack.
enum : uint32_t { KXstackblockedbymodal = 0x100000 };

class KXObject;
class KXStackList;
extern KXStackList KXstacklist;

class KXStackList {
public:
    // Appends the stack (nothing when it is listed already) with the mode
    // it opened in; the open-stack list then brings it to the front.
    void Add(KXStack *stack, uint32_t mode);
    // Takes the stack out, computes the top stack again and marks the
    // list changed.
    void Remove(KXStack *stack);
    bool IsEmpty() const { return entries.empty(); }
    bool Contains(const KXStack *stack) const;
    uint32_t GetCount() const { return uint32_t(entries.size()); }
    // The n-th stack from the front (0 and 1 both the first); null past the
    // end and for menu stacks and engine-owned stacks.
    KXStack *GetNth(uint32_t n) const;
    // The property of every stack but menu and engine-owned stacks, one
    // per line; false when a property cannot be read.
    bool ListProperty(KXWorkValue &value, uint32_t property) const;
    // Closes the first stack until none is left.
    void CloseAll();
    // The closing list: takes out and destroys each stack in turn, with
    // messages locked, taking it out of the main stacks too.
    void DestroyAll();

    // The window mode of a listed stack: that of its window, else the one
    // it opened in without a window system; 0 when not listed.
    uint32_t GetMode(const KXStack *stack) const;
    // A listed stack opened again in another mode keeps its place and
    // takes the new mode.
    void SetMode(KXStack *stack, uint32_t mode);
    // The stack a sheet is attached to (the owner of its window).
    void SetSheetParent(KXStack *sheet, KXStack *parent);
    KXStack *GetSheetParent(const KXStack *sheet) const;
    // The level that decides the order: the mode of the stack owning the
    // window when that owner is modal, else the stack's own mode.
    uint32_t GetEffectiveMode(const KXStack *stack) const;
    // Whether a stays in front of b: a sheet never above a modal, a modal
    // always above a sheet, otherwise the higher level.
    bool IsAbove(const KXStack *a, const KXStack *b) const;

    // Moves the stack behind the last stack that must stay in front of it
    // (palettes while palettes are raised, else modal and higher), else to
    // the front; with none only the top stack is computed again.
    void BringToFront(KXStack *stack);
    // On the activation of a document stack (or none): the shown palettes
    // and higher windows come to the front in their order. Answers the
    // first stack moved, else the front stack when it is a shown palette,
    // else null.
    KXStack *RaisePalettes(KXStack *activated);
    // Disables each shown stack behind a modal stack, or behind a sheet
    // attached to it, and enables the others; the stack given is left out
    // of the blocking stacks when skip is set (it is going away).
    void UpdateWindowLayering(const KXStack *skipped, bool skip);

    // The stacks from the front, for walks that do not change the list.
    KXStack *GetAt(uint32_t index) const { return index < entries.size() ? entries[index].stack : nullptr; }

    // The engine-wide Alt+letter table of buttons that carry menus: an
    // entry keeps the character in lower case. Removing takes every entry
    // of the object. Finding walks the stacks from the front and answers
    // the first object of that character lying in that stack.
    bool AddMnemonic(KXObject *object, char key);
    void RemoveMnemonic(KXObject *object);
    KXObject *FindMnemonic(char key) const;

    bool locked = false;   // while set BringToFront changes nothing
    bool changed = false;  // set when a stack leaves

private:
    // Only the open-stack list orders windows and names the top stack.
    bool OrdersWindows() const { return this == &KXstacklist; }
    struct Entry {
        KXStack *stack;
        uint32_t mode;    // the mode opened in, for a stack without window
        KXStack *parent;  // the stack a sheet belongs to
    };
    int32_t IndexOf(const KXStack *stack) const;
    void ComputeTop();
    // Whether the stack may block or be blocked: shown and visible.
    bool IsShownWindow(const KXStack *stack) const;
    bool ReachesThroughSheets(const KXStack *sheet, const KXStack *stack) const;

    std::vector<Entry> entries;
    struct Mnemonic {
        char key;
        KXObject *object;
    };
    std::vector<Mnemonic> mnemonics;
};

// The open stacks, and the stack scripts address as the top stack.
extern KXStackList KXstacklist;
// Closed main stacks that nothing keeps, which the main loop destroys.
extern KXStackList KXclosingstacks;
extern KXStack *KXtopstack;
// Whether palettes stay in front of documents (initially 1).
extern uint8_t KXraisepalettes;

// Opens a stack in a window mode (16: its own style, or its current mode
// when open) where it stands, with its messages (KXStack::OpenAs).
void KXStackOpenInMode(KXStack *stack, uint32_t mode);
// The window mode a request opens the stack in: 16 becomes the mode of an
// open stack, else the style's; toplevel becomes locked toplevel for a
// stack that may not be changed.
uint32_t KXStackResolveOpenMode(const KXStack *stack, uint32_t mode);

#endif

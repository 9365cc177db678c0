// The engine-wide table of menu accelerators: for each button that has a
// shortcut, its key and modifier keys and the stack whose windows take the
// shortcut. Buttons register when they open and drop their entries when
// they close; the buttons of a menu stack register for each stack that
// uses it as a menu.
#ifndef KX_OBJECTS_ACCELERATORS_H
#define KX_OBJECTS_ACCELERATORS_H

#include <cstdint>
#include <functional>

class KXObject;
class KXStack;

struct KXAccelerator {
    uint16_t key;
    uint16_t modifiers;
    KXObject *button;
    KXStack *stack;
};

class KXAcceleratorTable {
public:
    KXAcceleratorTable() : entries(nullptr), count(0) {}
    ~KXAcceleratorTable();
    KXAcceleratorTable(const KXAcceleratorTable &) = delete;
    KXAcceleratorTable &operator=(const KXAcceleratorTable &) = delete;

    // Appends an entry; false when memory runs out or the table is full.
    bool Add(KXObject *button, KXStack *stack, uint16_t key, uint8_t modifiers);
    // Updates the button's first entry, else appends one for its stack.
    bool Set(KXObject *button, uint16_t key, uint8_t modifiers);
    // Removes the button's entries; with a stack only its first entry for
    // that stack.
    void Remove(KXObject *button, KXStack *stack);
    // The first entry matching a key pressed with the modifiers (1 shift,
    // 2 control, 4 option) that the test accepts, or null. Keys below 256
    // compare in lower case; shift counts only for the letters and for
    // special keys (high byte 0xFF).
    const KXAccelerator *Find(uint16_t key, uint8_t modifiers,
                              const std::function<bool(const KXAccelerator &)> &accept) const;
    // A key pressed with the modifier keys of KXmodifiers: the first entry
    // that matches it and whose stack is open activates its button, with
    // KXmodifiers cut to the bits the match compared. True when an entry
    // was found; false when no open stack's entry matches.
    bool Activate(uint16_t key);
    // The same over the entries the test accepts.
    bool Activate(uint16_t key, const std::function<bool(const KXAccelerator &)> &accept);
    uint16_t GetCount() const { return count; }
    const KXAccelerator &GetEntry(uint16_t n) const { return entries[n]; }
    void Clear();

private:
    KXAccelerator *entries;
    uint16_t count;
};

extern KXAcceleratorTable KXaccelerators;
// The modifier keys held for the event being handled: 1 shift, 2 control,
// 4 alt.
extern uint16_t KXmodifiers;

#endif

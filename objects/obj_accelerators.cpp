/*
 * Keeps an ordered table of keyboard shortcuts and activates the button whose entry fits a pressed
 * key. A lookup folds the key to lower case, picks the modifier bits that matter for it and takes
 * the first fitting entry that the caller's test accepts. Table order thus decides between equal
 * shortcuts, and removal keeps it.
 */
#include "objects/obj_accelerators.h"

#include "controls/ctl_button.h"
#include "foundation/fnd_memory.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "platform/shim/shim_window.h"

#include <cctype>

KXAcceleratorTable KXaccelerators;
uint16_t KXmodifiers = 0;

namespace {

// Modifier bits compared for every key (control and option), and with
// shift too for letters and special keys.
const uint8_t KXacceleratormask = KXkeymodifiercontrol | KXkeymodifieroption;
const uint8_t KXacceleratormaskshift = KXacceleratormask | KXkeymodifiershift;

uint16_t KXAcceleratorKeyFold(uint16_t key)
{
    // Larger codes skip std::tolower, which is defined just for values of an unsigned char and
    // EOF.
    return key < 256 ? uint16_t(std::tolower(key)) : key;
}

// The modifier bits a key's match compares.
uint8_t KXAcceleratorMask(uint16_t key)
{
    key = KXAcceleratorKeyFold(key);
    // Shift counts for 'A', which is folded first, but not for '1': with or without shift that key
    // matches the same entry.
    return (key >= 'a' && key <= 'z') || (key >> 8) == 0xFF ? KXacceleratormaskshift : KXacceleratormask;
}

}  // namespace

KXAcceleratorTable::~KXAcceleratorTable()
{
    Clear();
}

void KXAcceleratorTable::Clear()
{
    KXMemoryDeleteArray(entries);
    entries = nullptr;
    count = 0;
}

bool KXAcceleratorTable::Add(KXObject *button, KXStack *stack, uint16_t key, uint8_t modifiers)
{
    uint32_t size = count;
    // The count has 16 bits and would wrap to 0 past 0xFFFF. Resizing works on a copy of it, so a
    // failure leaves the count as it was.
    if (size == 0xFFFF || !KXMemoryResizeArray(size + 1, &entries, &size))
        return false;
    entries[count] = KXAccelerator{key, modifiers, button, stack};
    count = uint16_t(size);
    return true;
}

bool KXAcceleratorTable::Set(KXObject *button, uint16_t key, uint8_t modifiers)
{
    for (uint16_t i = 0; i < count; i++)
        if (entries[i].button == button) {
            entries[i].key = key;
            entries[i].modifiers = modifiers;
            return true;
        }
    return Add(button, button->GetStack(), key, modifiers);
}

void KXAcceleratorTable::Remove(KXObject *button, KXStack *stack)
{
    uint16_t kept = 0;
    bool removedOne = false;
    for (uint16_t i = 0; i < count; i++) {
        // With entries for stacks S, T and S again, removing for S drops the first alone; without
        // a stack all three go.
        bool drop = entries[i].button == button && (stack == nullptr || (!removedOne && entries[i].stack == stack));
        if (drop)
            removedOne = true;
        else
            entries[kept++] = entries[i];
    }
    count = kept;
}

const KXAccelerator *KXAcceleratorTable::Find(uint16_t key, uint8_t modifiers,
                                              const std::function<bool(const KXAccelerator &)> &accept) const
{
    uint8_t mask = KXAcceleratorMask(key);
    key = KXAcceleratorKeyFold(key);
    for (uint16_t i = 0; i < count; i++) {
        const KXAccelerator &entry = entries[i];
        if (KXAcceleratorKeyFold(entry.key) == key && (entry.modifiers & mask) == (modifiers & mask) &&
            accept(entry))
            return &entry;
    }
    return nullptr;
}

bool KXAcceleratorTable::Activate(uint16_t key)
{
    // Entries are searched in the order they were made; only a stack that
    // is open takes its shortcuts.
    return Activate(key, [](const KXAccelerator &candidate) {
        return candidate.stack != nullptr && KXStackIsShown(candidate.stack);
    });
}

bool KXAcceleratorTable::Activate(uint16_t key, const std::function<bool(const KXAccelerator &)> &accept)
{
    const KXAccelerator *entry = Find(key, uint8_t(KXmodifiers), accept);
    if (entry == nullptr)
        return false;
    KXmodifiers &= KXAcceleratorMask(key);
    // Fetched before the activation, since a change to the table could move the entry.
    KXObject *button = entry->button;
    // Another type of object is not activated, yet the key still counts as taken.
    if (button->GetType() == KXobjecttypebutton)
        static_cast<KXButton *>(button)->Activate(KXAcceleratorKeyFold(key));
    return true;
}

// The screen lock and the scheduling of redraws. Objects never draw on
// demand: a change marks an area of its stack for update and asks for a
// redraw; the main loop redraws what is marked once nothing holds the
// screen.
#ifndef KX_OBJECTS_SCREEN_H
#define KX_OBJECTS_SCREEN_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

// A redraw was asked for since the last one ran.
extern uint8_t KXredrawpending;
// Redraws wait while this is set.
extern uint8_t KXredrawsuspended;

void KXScreenLock();
void KXScreenUnlock();
void KXScreenUnlockAll();
// The lock count, kept aside and set back (setting back 0 schedules).
uint16_t KXScreenSaveLock();
void KXScreenRestoreLock(uint16_t count);
bool KXScreenIsLocked();
void KXScreenRequestRedraw();
bool KXScreenRedrawEnabled();
void KXScreenSuspendRedraws();
void KXScreenResumeRedraws();
bool KXScreenIsRedrawPending();
// Runs the redraw in the next main-loop step when nothing holds it.
void KXScreenScheduleRedraw();
// Marks every open stack whole for update.
void KXStacksRedrawAll();
// The redraw pass of the main loop: every open stack shows what changed.
void KXRedrawPendingStacks();

class KXObject;

// Marks what an object change touches: made before the change, it notes
// where the object shows; at its end the old and the new areas are marked
// for update (a card or stack change marks the whole stack).
// Given the property being set: a control that only moves, or a group
// that only scrolls, keeps its own cached pixels.
class KXObjectChange {
public:
    explicit KXObjectChange(KXObject *object, uint32_t property = 0);
    ~KXObjectChange();
    KXObjectChange(const KXObjectChange &) = delete;
    KXObjectChange &operator=(const KXObjectChange &) = delete;

private:
    KXObject *object;
    KXRectangle before;
    KXRectangle beforeRect;  // the control's own rectangle
    uint32_t property;
};

#endif

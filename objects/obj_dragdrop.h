// Drag and drop between the engine's objects: the state of the drag under
// way (the actions allowed and chosen, the drag image, the source and the
// target, the field that takes dropped text), the routing of the pointer
// while a drag runs, and the completion of a drop ("dragDrop", "dragEnd",
// text moved or copied between fields).
//
// The home object's operations for it are declared with KXDispatch
// (objects/obj_dispatch.h); their bodies are in obj_dragdrop.cpp.
#ifndef KX_OBJECTS_DRAGDROP_H
#define KX_OBJECTS_DRAGDROP_H

#include <cstdint>

class KXField;
class KXObject;

// Drag actions, as bits: the chosen action is one of them (or none), the
// allowed ones any set of them.
enum : uint8_t {
    KXdragactionnone = 0,
    KXdragactionmove = 1,
    KXdragactioncopy = 2,
    KXdragactionlink = 4,
};

// The action chosen by the drop target so far.
extern uint8_t KXdragaction;
// The actions the source allows (copy after every press).
extern uint8_t KXallowabledragactions;
// The id of the image shown while dragging, 0 for none, and its offset
// from the pointer (meaningful while the offset is set).
extern uint32_t KXdragimage;
extern int16_t KXdragimageoffsetx;
extern int16_t KXdragimageoffsety;
extern uint8_t KXdragimageoffsetset;
// The actions a drag from another program allows (copy until one says).
extern uint8_t KXdragincomingactions;
// The object under the pointer during a drag, which gets "dragDrop".
extern KXObject *KXdragtarget;
// The field that takes dropped text and the text offset there.
extern KXField *KXdropfield;
extern uint32_t KXdropindex;
// How far (pixels) the pointer must move from a press before a drag starts.
extern uint16_t KXdragdelta;

// Forgets an object going away wherever the drag state names it.
void KXDragStateForget(KXObject *object);
// The drag state a press starts from: copy allowed, no action, no image,
// nothing offered.
void KXDragStateReset();

// The action a field taking dragged text chooses with these modifier
// keys: a move for the engine's own drag without the control key, or for
// another program's drag with the alt key, when the drag allows moving;
// otherwise a copy.
uint8_t KXDragDefaultAction(uint16_t modifiers);

#endif

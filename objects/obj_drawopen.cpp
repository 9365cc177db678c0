/*
 * Walks the owner links up to the stack, opens closed objects from the outside in, and undoes just
 * that on destruction.
 */
#include "objects/obj_drawopen.h"

#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"

KXOpenedForDrawing::KXOpenedForDrawing(KXObject *object) : object(object)
{
    // Without a current card nothing is lent, and an ownerless object is opened alone.
    if (object->owner == nullptr && object->GetType() != KXobjecttypestack && KXdefaultstack != nullptr &&
        KXdefaultstack->currentCard != nullptr) {
        object->owner = KXdefaultstack->currentCard;
        lent = true;
    }
    std::vector<KXObject *> chain;
    for (KXObject *o = object; o != nullptr && o->GetType() != KXobjecttypestack; o = o->owner)
        chain.push_back(o);
    // Outermost first: a card opens its controls, a group its children.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->openCount == 0) {
            (*it)->Open();
            // For an open card with a closed group and button, this records group, button; the
            // card stays open afterwards.
            opened.push_back(*it);
        }
}

KXOpenedForDrawing::~KXOpenedForDrawing()
{
    // In reverse: the innermost first.
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        (*it)->Close();
    // Cleared after the closing, so that Close still finds the owner set.
    if (lent)
        object->owner = nullptr;
}

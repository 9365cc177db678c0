// Test-side pieces for stacks built in C++: controls made in place (in a
// group, or loose for the stack's list), cards made in a stack's ring and
// references of a card to controls.
#ifndef KX_TESTS_SUPPORT_CARD_STACK_H
#define KX_TESTS_SUPPORT_CARD_STACK_H

#include "controls/ctl_button.h"
#include "foundation/fnd_memory.h"
#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kxtest {

// Gives a new control its id, name, owner and rectangle; inside a group
// owner it becomes the group's top child.
template <typename T> T *PlaceControl(T *control, uint32_t id, const char *name, KXObject *owner, KXRectangle r)
{
    control->id = id;
    control->SetName(name);
    control->owner = owner;
    control->rect = r;
    if (owner->GetType() == KXobjecttypegroup)
        control->AppendTo(&static_cast<KXGroup *>(owner)->children);
    return control;
}

inline KXGroup *MakeGroup(uint32_t id, const char *name, KXObject *owner, KXRectangle r)
{
    return PlaceControl(new KXGroup, id, name, owner, r);
}

inline KXButton *MakeButton(uint32_t id, const char *name, KXObject *owner, KXRectangle r)
{
    return PlaceControl(new KXButton, id, name, owner, r);
}

// A card of the id at the end of the stack's ring, 400 by 300.
inline KXCard *MakeCard(KXStack *stack, uint32_t id)
{
    KXCard *card = new KXCard;
    card->id = id;
    card->owner = stack;
    card->rect = KXRectangle{0, 0, 400, 300};
    card->AppendTo(&stack->cards);
    return card;
}

// A reference of the card to the control, on top, not yet resolved.
inline void ShowOnCard(KXCard *card, KXControl *control)
{
    KXObjectRef *ref = new KXObjectRef;
    ref->SetOwner(card);
    ref->SetId(control->id);
    ref->AppendTo(&card->refs);
}

// Gives the object the script text, as setting its script would.
inline void GiveScript(KXObject *object, const std::string &script)
{
    KXMemoryDeleteArray(object->script);
    object->script = nullptr;
    ASSERT_TRUE(KXCStringClone(script.c_str(), &object->script));
    object->flags |= KXobjectflagscript;
}

}  // namespace kxtest

#endif

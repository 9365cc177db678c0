/*
 * Supplies the default operations of a stack walk, chained from the specific to the general: a
 * field goes to OnField, then OnControl, then OnObject, which answers true, so a visitor that
 * overrides OnControl alone also receives groups, fields and buttons.
 */
#include "objects/obj_visitor.h"

KXObjectVisitor::~KXObjectVisitor() = default;

bool KXObjectVisitor::OnObject(KXObject *)
{
    return true;
}

bool KXObjectVisitor::OnControl(KXObject *control)
{
    return OnObject(control);
}

bool KXObjectVisitor::OnStack(KXObject *stack)
{
    return OnObject(stack);
}

bool KXObjectVisitor::OnExtraObject1(KXObject *object)
{
    return OnObject(object);
}

bool KXObjectVisitor::OnExtraObject2(KXObject *object)
{
    return OnObject(object);
}

bool KXObjectVisitor::OnCard(KXObject *card)
{
    return OnObject(card);
}

bool KXObjectVisitor::OnGroup(KXObject *group)
{
    return OnControl(group);
}

bool KXObjectVisitor::OnField(KXObject *field)
{
    return OnControl(field);
}

bool KXObjectVisitor::OnButton(KXObject *button)
{
    return OnControl(button);
}

bool KXObjectVisitor::OnExtraControl1(KXObject *control)
{
    return OnControl(control);
}

bool KXObjectVisitor::OnExtraControl2(KXObject *control)
{
    return OnControl(control);
}

bool KXObjectVisitor::OnExtraControl3(KXObject *control)
{
    return OnControl(control);
}

// Paragraphs and text runs are passed as types of their own, not as KXObject, so they skip
// OnObject and simply let the walk continue.
bool KXObjectVisitor::OnParagraph(KXParagraph *)
{
    return true;
}

bool KXObjectVisitor::OnTextRun(KXTextRun *)
{
    return true;
}

bool KXObjectVisitor::OnStyledText(KXObject *container)
{
    return OnObject(container);
}

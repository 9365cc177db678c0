// Whole-stack passes (collecting fonts before saving, updating per-card
// contents, moving per-card contents to a card's new id) walk every object
// of a stack, card or group with one visitor. Each class's Visit calls the
// operation for its kind and then visits its contents; every operation
// here falls back to a more general kind, so a visitor overrides only what
// it cares about. Each answers true to go on, false to stop the walk.
#ifndef KX_OBJECTS_VISITOR_H
#define KX_OBJECTS_VISITOR_H

#include <cstdint>

class KXObject;
class KXParagraph;
class KXTextRun;

// Visit modes: contents before or after the object that holds them.
enum : uint32_t {
    KXvisitpostorder = 0,
    KXvisitpreorder = 1,
};

class KXObjectVisitor {
public:
    virtual ~KXObjectVisitor();
    virtual bool OnObject(KXObject *object);
    virtual bool OnControl(KXObject *control);
    virtual bool OnStack(KXObject *stack);
    // Kept in their places; no class calls them.
    virtual bool OnExtraObject1(KXObject *object);
    virtual bool OnExtraObject2(KXObject *object);
    virtual bool OnCard(KXObject *card);
    virtual bool OnGroup(KXObject *group);
    virtual bool OnField(KXObject *field);
    virtual bool OnButton(KXObject *button);
    virtual bool OnExtraControl1(KXObject *control);
    virtual bool OnExtraControl2(KXObject *control);
    virtual bool OnExtraControl3(KXObject *control);
    virtual bool OnParagraph(KXParagraph *paragraph);
    virtual bool OnTextRun(KXTextRun *run);
    // The styled-text container of clipboard and drag-and-drop transfers.
    virtual bool OnStyledText(KXObject *container);
};

#endif

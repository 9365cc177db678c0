// Finding the object an object reference names: the service behind every
// command, function and property that takes an object. A chunk expression
// reads the reference's words, evaluates the expression of each level and
// hands the levels over here; the walk from the starting stack inwards
// (stack, substack, background, card, groups, controls, clips), the
// special object words ("me", "target", the templates, "owner" ...) and
// the execution errors of a failed lookup are this component's.
#ifndef KX_OBJECTS_RESOLVE_H
#define KX_OBJECTS_RESOLVE_H

#include <cstdint>

class KXObject;
class KXStack;

// Execution errors of object references.
enum : uint16_t {
    KXerrorrefbackground = 62,     // a background or group level's expression
    KXerrorrefcard = 63,           // a card level's expression or form
    KXerrorrefnotext = 65,         // a text operation on an object without text
    KXerrorrefcontrol = 69,        // a container or control level
    KXerrorrefstack = 72,          // an outer stack level's form
    KXerrorrefnodelete = 76,
    KXerrorrefnoobject = 77,       // the reference names no object
    KXerrorrefgroupnotfound = 87,  // background or group not found, or levels inside a non-group
    KXerrorrefnocard = 88,
    KXerrorrefnocontrol = 89,      // control or clip not found (with the text)
    KXerrorrefproperty = 90,       // property failure, or text levels where an object is needed
    KXerrorrefnostack = 91,
    KXerrorrefnospecial = 92,      // a special object that does not exist
};

// The special object words a reference may start from.
enum KXObjectSpecial : uint32_t {
    KXspecialnone = 0,
    KXspecialme = 4,
    KXspecialmenubutton = 5,
    KXspecialtarget = 6,
    KXspecialtemplatefirst = 7,    // 7 to 18: the templates
    KXspecialtemplatelast = 18,
    KXspecialselectedobject = 19,
    KXspecialtopstack = 21,
    KXspecialclickstack = 22,
    KXspecialmousestack = 23,
    KXspecialfunction = 24,        // an object given by a function
    KXspecialowner = 25,
    KXspecialthisme = 26,
};

// The chunk kind of a card level naming the most recent card.
const uint32_t KXchunkrecent = 9;

// One evaluated level of a reference. kind is a chunk kind: "this" (10),
// an ordinal (11-25, "recent" 9 for cards), by id (27) or by number or name
// (28); text is the evaluated expression for the last two (null
// otherwise). type is the object type word (a control type 48-58, 47 for
// groups, 42 and 43 for clips, 50 for a menu). qualifier is the scope word
// in front of a control type (44 "background", 45 "card", else 0).
struct KXObjectLevel {
    uint32_t type;
    uint32_t kind;
    const char *text;
    uint32_t qualifier;
};

// A whole reference, outside in, with the special object (when any)
// already found by KXObjectSpecialFind or KXObjectOwnerFind.
struct KXObjectReference {
    uint32_t special = KXspecialnone;
    KXObject *specialObject = nullptr;
    // The stack read from a value holding stack data; null: the default
    // stack.
    KXStack *startStack = nullptr;
    const KXObjectLevel *stacks = nullptr;  // at most two
    uint32_t stackCount = 0;
    const KXObjectLevel *background = nullptr;
    const KXObjectLevel *card = nullptr;
    bool marked = false;                    // the card is among marked cards
    const KXObjectLevel *groups = nullptr;
    uint32_t groupCount = 0;
    const KXObjectLevel *controls = nullptr;
    uint32_t controlCount = 0;
    // The card a control is seen through, when the caller knows one.
    uint32_t partId = 0;
};

// The object of a special word: "me" and "this me" are the objects the
// caller gives (me: the object whose handler runs, else the one that
// parsed the reference; thisMe: the one that parsed it), a function kind
// takes its function code. False with execution error 92 at the position
// when the object does not exist.
bool KXObjectSpecialFind(uint32_t special, uint32_t functionCode, KXObject *me, KXObject *thisMe,
                         KXObject **object, uint16_t line, uint16_t column);
// The owner of an object: false with error 92 for a main stack (or an
// object without owner).
bool KXObjectOwnerFind(KXObject *inner, KXObject **owner, uint16_t line, uint16_t column);

// Walks the reference: 1 with the object and the id of the card through
// which it was reached (0 for none), or 0 after adding the execution
// error of the level that failed. A reference without special object and
// without levels answers 0 and adds nothing (the caller adds its own).
int KXObjectReferenceResolve(const KXObjectReference &reference, KXObject **object, uint32_t *partId,
                             uint16_t line, uint16_t column);

#endif

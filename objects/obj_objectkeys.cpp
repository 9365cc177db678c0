// Key presses turned into the messages scripts answer: "rawKeyDown" first,
// then the message of the key ("returnKey", "arrowKey", "keyDown" ...);
// a key no handler took may be a shortcut. Also the keyboard settings and
// the search of the shortcuts through the menubar and the open stacks.
#include "objects/obj_keys.h"
#include "objects/obj_popupmenu.h"

#include "objects/obj_accelerators.h"
#include "objects/obj_group.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_node.h"

#include <cctype>
#include <cstdio>
#include <cstring>

uint8_t KXemacskeybindings = 0;
uint8_t KXnavigationarrows = 1;
uint8_t KXtextarrows = 1;
uint32_t KXtypingrate = 100;
KXStack *KXactivestack = nullptr;

int KXKeysSend(KXObject *object, KXName *message)
{
    KXStack *oldDefault = KXdefaultstack;
    int status = object->SendMessage(message, nullptr, true, false, false);
    KXdefaultstack = oldDefault;
    return status;
}

namespace {

// Whether a message sent to the object was handled and not passed.
bool KXKeyMessage(KXObject *object, KXName *message)
{
    return KXKeysSend(object, message) == KXstatusdone;
}

bool KXKeyMessageText(KXObject *object, KXName *message, const char *text)
{
    return object->SendMessageText1(message, KXStringRef(text, uint32_t(strlen(text)))) == KXstatusdone;
}

// The key code as decimal text.
bool KXKeyMessageCode(KXObject *object, KXName *message, uint32_t key)
{
    char text[16];
    snprintf(text, sizeof text, "%d", int32_t(key));
    return KXKeyMessageText(object, message, text);
}

// The message of a key of the editing and movement set; null for a key
// without one (Insert alone), and *none set for any other key.
KXName *KXKeySpecialMessage(uint32_t key, const char **parameter, bool *other)
{
    uint16_t modifiers = KXmodifiers;
    *parameter = nullptr;
    *other = false;
    switch (key) {
    case KXkeybackspace:
        return (modifiers & KXkeymodifieroption) != 0 ? KXnameundokey : KXnamebackspacekey;
    case KXkeytab:
        return KXnametabkey;
    case KXkeyreturn:
        return KXnamereturnkey;
    case KXkeyescape:
        return KXnameescapekey;
    case KXkeyenter:
        return KXnameenterkey;
    case KXkeyleft:
        *parameter = "left";
        return KXnamearrowkey;
    case KXkeyup:
        *parameter = "up";
        return KXnamearrowkey;
    case KXkeyright:
        *parameter = "right";
        return KXnamearrowkey;
    case KXkeydown:
        *parameter = "down";
        return KXnamearrowkey;
    case KXkeyinsert:
        if ((modifiers & KXkeymodifiercontrol) != 0)
            return KXnamecopykey;
        return (modifiers & KXkeymodifiershift) != 0 ? KXnamepastekey : nullptr;
    case KXkeydelete:
        return (modifiers & KXkeymodifiershift) != 0 ? KXnamecutkey : KXnamedeletekey;
    default:
        *other = true;
        return nullptr;
    }
}

// The virtual editing keys; null for any other code.
KXName *KXKeyVirtualMessage(uint32_t key)
{
    switch (key) {
    case KXkeycopy:
        return KXnamecopykey;
    case KXkeycut:
        return KXnamecutkey;
    case KXkeypaste:
        return KXnamepastekey;
    case KXkeyundo:
        return KXnameundokey;
    case KXkeyhelp:
        return KXnamehelp;
    default:
        return nullptr;
    }
}

// The character message of a key ("keyDown", "optionKeyDown",
// "commandKeyDown"); false when none was sent or none took it.
bool KXKeyCharacterMessage(KXObject *object, const char *text, uint32_t key)
{
    uint16_t modifiers = KXmodifiers;
    char character[16];
    bool oneByte = key <= 255 || (key >= KXkeykeypadfirst && key <= KXkeykeypadlast);
    if (oneByte) {
        uint8_t first = uint8_t(text[0]);
        character[0] = char(first < 32 || (modifiers & KXkeymodifiercontrol) != 0 ? uint8_t(key) : first);
        character[1] = '\0';
    } else {
        snprintf(character, sizeof character, "%ld", long(key));
    }
    bool wide = key > 255 || text[0] != '\0' || character[0] == ' ';
    if ((modifiers & KXkeymodifiercontrol) != 0)
        return wide && KXKeyMessageText(object, KXnamecommandkeydown, character);
    if ((modifiers & KXkeymodifieroption) != 0)
        return wide && KXKeyMessageText(object, KXnameoptionkeydown, character);
    return text[0] != '\0' && KXKeyMessageText(object, KXnamekeydown, text);
}

// Control with c, v, x or z: the copy, paste, cut or undo message.
KXName *KXKeyControlEditMessage(uint32_t key)
{
    switch (key) {
    case 'c':
    case 'C':
        return KXnamecopykey;
    case 'v':
    case 'V':
        return KXnamepastekey;
    case 'x':
    case 'X':
        return KXnamecutkey;
    case 'z':
    case 'Z':
        return KXnameundokey;
    default:
        return nullptr;
    }
}

// Whether the object lies inside the group, at any depth.
bool KXKeyIsInside(KXObject *object, KXObject *group)
{
    for (KXObject *o = object != nullptr ? object->owner : nullptr; o != nullptr; o = o->owner)
        if (o == group)
            return true;
    return false;
}

}  // namespace

bool KXObject::KeyDown(const char *text, uint32_t key)
{
    if (text == nullptr)
        text = "";
    if (KXKeyMessageCode(this, KXnamerawkeydown, key))
        return true;
    bool characters = true;
    if (key >= KXkeyf1 && key <= KXkeyf35) {
        char number[8];
        snprintf(number, sizeof number, "%d", int(key - KXkeyf1 + 1));
        if (KXKeyMessageText(this, KXnamefunctionkey, number))
            return true;
        if (key == KXkeyf1 && KXKeyMessageText(this, KXnamehelp, text))
            return true;
    } else if (KXName *virtualMessage = KXKeyVirtualMessage(key)) {
        if (KXKeyMessage(this, virtualMessage))
            return true;
        characters = false;
    } else {
        const char *parameter;
        bool other;
        KXName *message = KXKeySpecialMessage(key, &parameter, &other);
        if (!other) {
            characters = false;
            bool taken = message != nullptr &&
                         (parameter != nullptr ? KXKeyMessageText(this, message, parameter) : KXKeyMessage(this, message));
            if (taken)
                return true;
            KXStack *stack = key == KXkeytab ? GetStack() : nullptr;
            if (stack != nullptr) {
                if ((KXmodifiers & KXkeymodifiershift) != 0)
                    stack->FocusPrevious(false);
                else
                    stack->FocusNext(false);
            }
        }
    }
    if (characters && KXKeyCharacterMessage(this, text, key))
        return true;
    uint16_t modifiers = KXmodifiers;
    if ((key > 255 || (modifiers & (KXkeymodifiercontrol | KXkeymodifieroption)) != 0) && KXKeysFindAccelerator(key))
        return true;
    if (KXemacskeybindings == 0 && (modifiers & KXkeymodifiercontrol) != 0) {
        KXName *message = KXKeyControlEditMessage(key);
        if (message != nullptr && KXKeyMessage(this, message))
            return true;
    }
    return KXObjectPopupMenuKey(this, text, key);
}

bool KXObject::KeyUp(const char *text, uint32_t key)
{
    if (text == nullptr)
        text = "";
    if (KXKeyMessageCode(this, KXnamerawkeyup, key))
        return true;
    uint8_t first = uint8_t(text[0]);
    if (first < 32 || first == 127 || KXKeyIsArrow(key))
        return false;
    return KXKeyMessageText(this, KXnamekeyup, text);
}

// ---- shortcuts ----------------------------------------------------------------------------

KXGroup *KXKeysGetMenubar()
{
    KXGroup *menubar = KXMenubarInUse();
    return menubar != nullptr ? menubar : KXdefaultmenubar;
}

KXGroup *KXMenubarInUse()
{
    return KXmenubar;
}

bool KXKeysFindAccelerator(uint32_t key)
{
    if (key > 0xFFFF || KXaccelerators.GetCount() == 0)
        return false;
    uint16_t code = uint16_t(key);
    if (KXGroup *menubar = KXKeysGetMenubar()) {
        auto ofMenubar = [&menubar](const KXAccelerator &entry) { return KXKeyIsInside(entry.button, menubar); };
        if (KXaccelerators.Find(code, uint8_t(KXmodifiers), ofMenubar) != nullptr) {
            // The menubar may build its menus again before one is chosen.
            if (KXlockscreen < UINT16_MAX)
                KXlockscreen++;
            menubar->SendMessageText1(KXnamemousedown, KXStringRef("", 0));
            if (KXlockscreen > 0)
                KXlockscreen--;
            menubar = KXKeysGetMenubar();
            if (menubar != nullptr && KXaccelerators.Activate(code, ofMenubar))
                return true;
        }
    }
    return KXaccelerators.Activate(code);
}

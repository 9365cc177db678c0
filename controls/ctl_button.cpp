/*
 * Keeps a button's data: its texts, icon ids, shortcut, menu settings and a ring of hilite values
 * by card, and writes it to and reads it from a stream. Hilite access goes through the card id,
 * which becomes 0 when the shared-hilite flag is set, so one record then serves all cards. Save
 * sets the flags that say which optional fields follow before the base class writes its part, and
 * Load tests those flags to read the same fields in the same order. The hover icon and icon
 * gravity travel in the extended part instead. A change to either side of a pair, Save and Load or
 * SaveExtended and LoadExtended, needs the matching change in the other.
 */
#include "controls/ctl_button.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "foundation/fnd_unicode.h"
#include "objects/obj_record.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_visitor.h"
#include "text/txt_cardcontent.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Copies a new[] text buffer of n bytes (plus its two NUL bytes).
char *CopyText(const char *text, uint32_t n)
{
    // Null in gives null out, and so does lack of memory; callers that must tell the two apart
    // compare with the source. Exactly n bytes are copied, so NUL bytes inside the text survive.
    if (text == nullptr)
        return nullptr;
    char *copy = new (std::nothrow) char[n + 2];
    if (copy != nullptr) {
        std::memcpy(copy, text, n);
        copy[n] = copy[n + 1] = '\0';
    }
    return copy;
}

// Measures up to the first NUL, so it suits menuName, which has no length field of its own.
char *CopyCString(const char *text)
{
    return text == nullptr ? nullptr : CopyText(text, uint32_t(std::strlen(text)));
}

// The 5-bit signed gravity as the record stores it; outside the table 0.
int8_t GravityFromBits(uint32_t bits)
{
    // The shift left drops all but the low five bits and the signed shift right brings back the
    // sign: 5 becomes 40 and then 5, while 31 becomes 248, read as -8, and then -1, which is
    // outside the table and gives 0.
    int8_t value = int8_t(int8_t(uint8_t(bits << 3)) >> 3);
    return value >= 0 && value < KXbuttongravitycount ? value : 0;
}

}  // namespace

// Starts with no text, icons or hilite records; a null pointer stands for "none" throughout, and
// Save leaves out the label and menu text on that basis. The flags are added to those the base
// class has set.
KXButton::KXButton()
    : hilites(nullptr), icons(nullptr), label(nullptr), labelLength(0), menuTextLength(0), menuName(nullptr), menuText(nullptr),
      entry(nullptr), menuStack(nullptr), acceleratorText(nullptr), acceleratorTextLength(0), menuItems(nullptr),
      menuItemCount(0), menuHistory(1), menuLines(5), acceleratorKey(0), labelWidth(0), family(0), menuSequence(0),
      menuMouseButton(1), menuMode(KXmenumodenone), acceleratorModifiers(0), mnemonic(0), menuItemRole(0),
      iconGravity(0), pickByName(false), mouseOver(0)
{
    flags |= KXbuttonflaghiliteborder | KXbuttonflaghilitefill | KXbuttonflagarmborder | KXbuttonflagshowname |
             KXbuttonflagsharedhilite | KXbuttonflagautohilite | KXbuttonflagtraversal | KXbuttonflagstyleset |
             KXbuttonflagthreed | KXbuttonflagopaque | KXbuttonflagshowborder | KXobjectflagvisible;
}

// Copies the texts so that both buttons can free their own. A text that cannot be copied becomes
// null with length 0, so pointer and length still agree. The menu stack, entry field and list of
// menu items belong to the source alone and start empty.
KXButton::KXButton(const KXButton &source)
    : KXControl(source), hilites(nullptr), icons(nullptr),
      label(CopyText(source.label, source.labelLength)), labelLength(label != nullptr ? source.labelLength : 0),
      menuTextLength(0), menuName(CopyCString(source.menuName)), menuText(CopyText(source.menuText,
                                                                                    source.menuTextLength)),
      entry(nullptr), menuStack(nullptr),
      acceleratorText(CopyText(source.acceleratorText, source.acceleratorTextLength)),
      acceleratorTextLength(acceleratorText != nullptr ? source.acceleratorTextLength : 0), menuItems(nullptr),
      menuItemCount(0), menuHistory(source.menuHistory), menuLines(source.menuLines),
      acceleratorKey(source.acceleratorKey), labelWidth(source.labelWidth), family(source.family), menuSequence(0),
      menuMouseButton(source.menuMouseButton), menuMode(source.menuMode),
      acceleratorModifiers(source.acceleratorModifiers), mnemonic(source.mnemonic),
      menuItemRole(source.menuItemRole), iconGravity(0), pickByName(source.pickByName), mouseOver(0)
{
    // Set in the body, once menuText is certain to be initialised, so that a failed copy leaves
    // the length at 0.
    menuTextLength = menuText != nullptr ? source.menuTextLength : 0;
    // A record that cannot be copied is left out: the hilite falls back
    // to false on that card.
    KXCardContentRingCopy(source.hilites, &hilites);
    if (source.icons != nullptr) {
        // The ids are copied by value, but current is a pointer, and the copy must not share the
        // source's.
        icons = new (std::nothrow) KXButtonIcons(*source.icons);
        if (icons != nullptr)
            icons->current = nullptr;
    }
    // These bits describe the source's live interaction; the copy has no menu open and is not
    // pressed.
    state &= ~(KXbuttonstatemenuopen | KXbuttonstatedrawndefault | KXbuttonstatepressed);
}

KXButton::~KXButton()
{
    // Menus, entry fields and icons exist only while the button is open;
    // closing them is the button's interaction code's job before this.
    // No shortcut may lead to a button that is gone.
    CloseMenu(false, true);
    FreeMenu(true);
    DestroyComboEntry();
    // Made without testing acceleratorKey, unlike RemoveAccelerators, so it does not depend on the
    // key still being set.
    KXaccelerators.Remove(this, nullptr);
    KXstacklist.RemoveMnemonic(this);
    KXCardContentRingDelete(&hilites);
    delete icons;
    delete[] label;
    delete[] menuName;
    delete[] menuText;
    delete[] acceleratorText;
    delete[] menuItems;
}

// All three arguments are ignored. The clone is neither placed nor opened here, and is null when
// memory runs out.
KXControl *KXButton::Clone(bool, uint32_t, bool)
{
    return new (std::nothrow) KXButton(*this);
}

// Replaces a text and its length together. The length is 16 bits wide, so 65535 bytes fit and
// 65536, which would be stored as 0, is refused. Empty text is held as null.
bool KXButton::SetText(char **text, uint16_t *length, const char *bytes, uint32_t n)
{
    if (n > 0xFFFF)
        return false;
    char *copy = n != 0 ? CopyText(bytes, n) : nullptr;
    if (n != 0 && copy == nullptr)
        return false;
    // The old text goes only after the copy is made, so a failure leaves it untouched and bytes
    // may point into it.
    delete[] *text;
    *text = copy;
    *length = uint16_t(n);
    return true;
}

// ---- per-card hilites ---------------------------------------------------------------------

KXCardContent *KXButton::GetCardContent(uint32_t cardId, bool create)
{
    // Each look-up has to make this change of id; a record filed under a real card id would not be
    // found while the hilite is shared.
    if ((flags & KXbuttonflagsharedhilite) != 0)
        cardId = 0;
    KXCardContent *found = KXCardContentFind(hilites, cardId);
    if (found != nullptr || !create)
        return found;
    // Null with create set can only mean that memory ran out.
    found = new (std::nothrow) KXCardContent(cardId);
    if (found != nullptr) {
        found->SetValue(KXhilitefalse);
        found->AppendTo(&hilites);
    }
    return found;
}

// False means the card has no record, and *hilite is then left unset. Reading also reorders the
// ring, which matters to CollapseCardContent, as it keeps the first record.
bool KXButton::FindHilite(uint32_t cardId, uint8_t *hilite)
{
    KXCardContent *found = GetCardContent(cardId, false);
    if (found == nullptr)
        return false;
    found->MoveToFront(&hilites);
    *hilite = found->GetHiliteValue();
    return true;
}

bool KXButton::StoreHilite(uint32_t cardId, uint8_t hilite)
{
    KXCardContent *record = GetCardContent(cardId, true);
    if (record == nullptr)
        return false;
    record->MoveToFront(&hilites);
    // Values beyond KXhilitemixed are stored as true.
    record->SetValue(hilite <= KXhilitemixed ? hilite : uint8_t(KXhilitetrue));
    return true;
}

// Stores the value for any card, but touches the button's visible state only if the button is open
// and the value concerns the card shown. False is returned only when no record could be made.
bool KXButton::SetHilite(uint32_t cardId, uint8_t hilite)
{
    if (!StoreHilite(cardId, hilite))
        return false;
    KXCard *shown = GetCard(0);
    bool onScreen = (flags & KXbuttonflagsharedhilite) != 0 || (shown != nullptr && shown->id == cardId);
    if (openCount == 0 || !onScreen)
        return true;
    // Both bits are compared at once, so setting the value already shown causes no redraw. The
    // icon is updated first, so that the redraw uses the right one.
    uint32_t was = state;
    SetState(KXbuttonstatehilited, hilite == KXhilitetrue);
    SetState(KXbuttonstatemixed, hilite == KXhilitemixed);
    if (state != was) {
        UpdateIcon();
        RedrawForState();
    }
    return true;
}

void KXButton::AddAccelerators(KXStack *stack)
{
    // A key of 0 means that the button has no shortcut.
    if (acceleratorKey != 0)
        KXaccelerators.Add(this, stack, acceleratorKey, acceleratorModifiers);
}

void KXButton::RemoveAccelerators(KXStack *stack)
{
    if (acceleratorKey != 0)
        KXaccelerators.Remove(this, stack);
}

// Hands the caller a record to own. A card without one gets a new false record, a copy leaves the
// ring as it is, and otherwise the record itself leaves the ring. The record under id 0 is always
// copied, since other cards may still depend on it. Null means no memory.
KXCardContent *KXButton::TakeCardContent(uint32_t cardId, bool copy)
{
    if ((flags & KXbuttonflagsharedhilite) != 0)
        cardId = 0;
    KXCardContent *found = KXCardContentFind(hilites, cardId);
    KXCardContent *out = nullptr;
    if (found == nullptr) {
        out = new (std::nothrow) KXCardContent(cardId);
        if (out != nullptr)
            out->SetValue(KXhilitefalse);
    } else if (copy || cardId == 0) {
        out = new (std::nothrow) KXCardContent(*found);
    } else {
        out = found->RemoveFrom(&hilites);
    }
    return out;
}

// Takes over only the first record of the caller's ring, advances *records past it and files it
// under cardId; further records stay with the caller.
void KXButton::PutCardContent(KXCardContent **records, uint32_t cardId)
{
    if (*records == nullptr)
        return;
    if ((flags & KXbuttonflagsharedhilite) != 0)
        cardId = 0;
    KXCardContent *old = KXCardContentFind(hilites, cardId);
    // Any record already there goes first, so that a card never has two.
    if (old != nullptr) {
        old->RemoveFrom(&hilites);
        delete old;
    }
    KXCardContent *record = (*records)->RemoveFrom(records);
    record->SetCardId(cardId);
    record->AppendTo(&hilites);
    // An open button takes on the new value at once, but unlike SetHilite this does not call
    // RedrawForState.
    if (openCount != 0) {
        uint8_t value = record->GetHiliteValue();
        SetState(KXbuttonstatehilited, value == KXhilitetrue);
        SetState(KXbuttonstatemixed, value == KXhilitemixed);
        UpdateIcon();
    }
}

void KXButton::PruneCardContent()
{
    bool shared = (flags & KXbuttonflagsharedhilite) != 0;
    KXStack *stack = GetStack();
    // The test is true for a record whose card still holds this button. It is false for every
    // record when the hilite is shared or the button has no stack.
    KXCardContentRingPrune(&hilites, [&](KXCardContent *record) {
        return !shared && stack != nullptr && stack->IsObjectOnCard(record->GetCardId(), this);
    });
}

// Reduces the ring to its first record. The new id follows the shared flag as it stands at the
// call: 0 when shared or when no card is current, else the current card's id.
void KXButton::CollapseCardContent()
{
    if (hilites == nullptr)
        return;
    // Taken out before the rest is deleted, or it would be freed along with them.
    KXCardContent *first = hilites->RemoveFrom(&hilites);
    KXCardContentRingDelete(&hilites);
    uint32_t cardId = 0;
    if ((flags & KXbuttonflagsharedhilite) == 0) {
        KXStack *stack = GetStack();
        if (stack != nullptr && stack->currentCard != nullptr)
            cardId = stack->currentCard->id;
    }
    first->SetCardId(cardId);
    first->AppendTo(&hilites);
}

void KXButton::BindCardContent(uint32_t cardId)
{
    // A shared record has to keep id 0, since that is where every look-up searches for it.
    if ((flags & KXbuttonflagsharedhilite) != 0)
        return;
    // The record itself (never a copy) takes the card's id.
    KXCardContentRename(hilites, 0, cardId);
}

void KXButton::RenameCardContent(uint32_t oldId, uint32_t newId)
{
    KXCardContentRename(hilites, oldId, newId);
}

bool KXButton::Visit(uint32_t, uint32_t, KXObjectVisitor *visitor)
{
    return visitor->OnButton(this);
}

// Null when memory runs out, so callers check before writing an id.
KXButtonIcons *KXButton::EnsureIcons()
{
    if (icons == nullptr)
        icons = new (std::nothrow) KXButtonIcons{nullptr, 0, 0, 0, 0, 0, 0};
    return icons;
}

// To be used after an id is cleared: Save writes the icon record whenever icons is not null, even
// if all its ids are 0. The current pointer is not considered.
void KXButton::DropIconsIfEmpty()
{
    if (icons != nullptr && icons->armed == 0 && icons->disabled == 0 && icons->hilited == 0 && icons->icon == 0 &&
        icons->visited == 0 && icons->hover == 0) {
        delete icons;
        icons = nullptr;
    }
}

// ---- the record ----------------------------------------------------------------------------

int KXButton::Save(KXStream *stream, uint32_t part, bool extended)
{
    TakeEntryText();
    int status = KXStreamWriteUInt8(KXrecordtagbutton, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // From here on the flags are made to match the data, whatever they held before. They must be
    // right before KXObject::Save, because Load decides by them which of the optional fields to
    // read.
    if (MarginsAreDefault())
        flags |= KXbuttonflagdefaultmargins;
    else
        flags &= ~KXbuttonflagdefaultmargins;
    if (icons != nullptr)
        flags |= KXbuttonflagiconrecord;
    else
        flags &= ~KXbuttonflagiconrecord;
    SetFlag(KXbuttonflaglabel, label != nullptr);
    SetFlag(KXbuttonflagmenutext, menuText != nullptr);
    SetFlag(KXbuttonflaglabelwidth, labelWidth != 0);
    // The hover icon and the gravity have no place in the fields below, so either one forces the
    // extended part even if the caller did not ask for it.
    bool needExtension = (icons != nullptr && icons->hover != 0) || iconGravity != 0;
    status = KXObject::Save(stream, part, extended || needExtension);
    if (status == KX_STREAM_DONE && icons != nullptr) {
        for (uint32_t value : {icons->armed, icons->disabled, icons->hilited, icons->icon, icons->visited})
            if (status == KX_STREAM_DONE)
                status = KXStreamWriteUInt32(value, stream);
    }
    if (status == KX_STREAM_DONE && label != nullptr)
        status = SaveText(stream, label, labelLength);
    if (status == KX_STREAM_DONE && labelWidth != 0)
        status = KXStreamWriteUInt16(labelWidth, stream);
    if (status == KX_STREAM_DONE && (flags & KXbuttonflagdefaultmargins) == 0) {
        for (int16_t margin : {leftMargin, rightMargin, topMargin, bottomMargin})
            if (status == KX_STREAM_DONE)
                status = KXStreamWriteInt16(margin, stream);
    }
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteCString(menuName, stream, 2);
    if (status == KX_STREAM_DONE && menuText != nullptr)
        status = SaveText(stream, menuText, menuTextLength);
    // Two values share a byte: family 3 with mouse button 1 is written as 0x31. Only the low four
    // bits of each survive.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt8(uint8_t(family << 4 | (menuMouseButton & 0x0F)), stream);
    // Modes above 6 are written one lower and Load adds the one back: 7 is written as 6 and read
    // as 7, while 5 stays 5.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt8(menuMode > 6 ? menuMode - 1 : menuMode, stream);
    // Load repeats this condition on what it has read so far. If the two differed, all later
    // fields would be read from the wrong place.
    if (status == KX_STREAM_DONE && (menuMode == KXmenumodeoption || menuMode == KXmenumodetabbed) &&
        (menuName != nullptr || menuText != nullptr))
        status = KXStreamWriteUInt16(menuHistory, stream);
    if (status == KX_STREAM_DONE && (flags & KXbuttonflagmenulines) != 0)
        status = KXStreamWriteUInt16(menuLines, stream);
    if (status == KX_STREAM_DONE)
        status = SaveText(stream, acceleratorText, acceleratorTextLength);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(acceleratorKey, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt8(acceleratorModifiers, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt8(mnemonic, stream);
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    // With a card given only that card's record is written (never the
    // shared one), under card id 0.
    KXListNodeEach(hilites, [&](KXCardContent *record) {
        if (status == KX_STREAM_DONE)
            status = record->Save(stream, KXcardcontenttagbutton, part, this);
    });
    return status;
}

// The hover id is always written, as 0 without icons, because LoadExtended takes the first four
// bytes for it. A tagged section follows, with bit 1 and size 4 for a gravity, or empty, and then
// the base class's part.
int KXButton::SaveExtended(KXObjectOutputStream &stream, uint32_t part)
{
    int status = stream.WriteUInt32(icons != nullptr ? icons->hover : 0);
    if (status == KX_STREAM_DONE)
        status = iconGravity != 0 ? stream.WriteTag(1, 4) : stream.WriteTag(0, 0);
    if (status == KX_STREAM_DONE && iconGravity != 0)
        status = stream.WriteUInt32(uint32_t(int32_t(iconGravity)));
    if (status == KX_STREAM_DONE)
        status = KXObject::SaveExtended(stream, part);
    return status;
}

// Here length counts the bytes still unread. Each part takes its share off, and a record that ends
// early simply leaves the later parts at their present values.
int KXButton::LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length)
{
    if (length >= 4) {
        uint32_t hover;
        int status = stream.ReadUInt32(&hover);
        if (status != KX_STREAM_DONE)
            return status;
        // A hover icon of 0 is what a button without icons writes here.
        if (hover != 0 || icons != nullptr) {
            if (EnsureIcons() == nullptr)
                return KX_STREAM_ERROR;
            icons->hover = hover;
        }
        length -= 4;
    }
    if (length != 0) {
        uint32_t tag, size, headersize;
        int status = KXRecordSectionOpen(stream, length, &tag, &size, &headersize);
        if (status != KX_STREAM_DONE)
            return status;
        if ((tag & 1) != 0) {
            if (size < 4)
                return KX_STREAM_ERROR;
            uint32_t bits;
            status = stream.ReadUInt32(&bits);
            if (status != KX_STREAM_DONE)
                return status;
            iconGravity = GravityFromBits(bits);
        }
        // Passes over whatever else the section holds, so that tag bits not handled here do not
        // shift the base class's data.
        status = stream.SkipToRecordEnd(size);
        if (status != KX_STREAM_DONE)
            return status;
        // With 36 bytes left, a headersize of 4 and a size of 4, the base class is given 28.
        length -= headersize + size;
    }
    return KXObject::LoadExtended(stream, version, length);
}

// Up to version 2.3 one icon id is always present, and the flag says only that a hilited icon
// follows. Later the flag covers the whole record of five ids.
int KXButton::LoadIcons(KXStream *stream, const char *version)
{
    if (KXVersionCompare(version, "2.3") <= 0) {
        uint32_t icon = 0, hilited = 0;
        int status = KXStreamReadUInt32(&icon, stream);
        if (status == KX_STREAM_DONE && (flags & KXbuttonflagiconrecord) != 0)
            status = KXStreamReadUInt32(&hilited, stream);
        if (status != KX_STREAM_DONE)
            return status;
        // With both ids 0 no icons are kept, and the flag is cleared so that it again means what
        // the rest of the class takes it to mean.
        if (icon == 0 && hilited == 0) {
            flags &= ~KXbuttonflagiconrecord;
            return KX_STREAM_DONE;
        }
        flags |= KXbuttonflagiconrecord;
        if (EnsureIcons() == nullptr)
            return KX_STREAM_ERROR;
        icons->icon = icon;
        icons->hilited = hilited;
        return KX_STREAM_DONE;
    }
    if ((flags & KXbuttonflagiconrecord) == 0)
        return KX_STREAM_DONE;
    if (EnsureIcons() == nullptr)
        return KX_STREAM_ERROR;
    icons->current = nullptr;
    int status = KX_STREAM_DONE;
    // The same order as in Save; the ids carry no marks of their own.
    for (uint32_t *value : {&icons->armed, &icons->disabled, &icons->hilited, &icons->icon, &icons->visited})
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt32(value, stream);
    return status;
}

// Files up to the second format kept default buttons, focus borders and
// menus differently.
void KXButton::ApplyOldVersionRules()
{
    // At most one inset is made, and it is decided before the menu rule below can clear the
    // auto-arm flag.
    if ((flags & KXbuttonflagdefault) != 0)
        rect = KXRectangleInset(rect, 4);
    else if ((flags & KXbuttonflagtraversal) != 0 && (flags & KXbuttonflagautoarm) == 0)
        rect = KXRectangleInset(rect, KXfocusborderwidth);
    if (menuName != nullptr) {
        flags = (flags & ~KXbuttonflagstylemask) | KXbuttonstylemenu | KXbuttonflagopaque;
        if (menuMode != KXmenumodecascade)
            flags &= ~KXbuttonflagautoarm;
    }
    // Comes last on purpose: a menu button other than a cascade has just lost the flag and so
    // gains no traversal here.
    if ((flags & KXbuttonflagautoarm) != 0)
        flags |= KXbuttonflagtraversal | KXbuttonflagopaque;
}

// Reads the fields in the order Save writes them. Each step runs only while status is
// KX_STREAM_DONE, so the first failure skips the rest and is returned, leaving the button partly
// filled.
int KXButton::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    if (status != KX_STREAM_DONE)
        return status;
    if ((fontFlags & KXobjectfontunicode) != 0)
        fontFlags |= KXobjectfontunicodemark;
    status = LoadIcons(stream, version);
    if (status == KX_STREAM_DONE && (flags & KXbuttonflaglabel) != 0)
        status = LoadText(stream, &label, &labelLength);
    if (status == KX_STREAM_DONE && (flags & KXbuttonflaglabelwidth) != 0)
        status = KXStreamReadUInt16(&labelWidth, stream);
    if (status == KX_STREAM_DONE && (flags & KXbuttonflagdefaultmargins) == 0) {
        for (int16_t *margin : {&leftMargin, &rightMargin, &topMargin, &bottomMargin})
            if (status == KX_STREAM_DONE)
                status = KXStreamReadInt16(margin, stream);
        // Margins can be written out and still equal the defaults; the flag is then set to agree
        // with them.
        if (status == KX_STREAM_DONE && MarginsAreDefault())
            flags |= KXbuttonflagdefaultmargins;
    }
    if (status == KX_STREAM_DONE) {
        char *read = nullptr;
        status = KXStreamReadCString(&read, stream, 2);
        if (status == KX_STREAM_DONE) {
            delete[] menuName;
            // The stream's buffer is released with KXMemoryDeallocate but menuName with delete[],
            // hence the copy. An empty name becomes null, the form for a button without a menu
            // stack name.
            menuName = read != nullptr && read[0] != '\0' ? CopyCString(read) : nullptr;
            // Tells a copy that failed from a name that was empty, as both leave menuName null.
            bool lost = read != nullptr && read[0] != '\0' && menuName == nullptr;
            KXMemoryDeallocate(read);
            if (lost)
                return KX_STREAM_ERROR;
        }
    }
    if (status == KX_STREAM_DONE && (flags & KXbuttonflagmenutext) != 0)
        status = LoadText(stream, &menuText, &menuTextLength);
    uint8_t byte = 0;
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt8(&byte, stream);
    if (status == KX_STREAM_DONE) {
        menuMouseButton = byte & 0x0F;
        family = byte >> 4;
        status = KXStreamReadUInt8(&byte, stream);
    }
    if (status == KX_STREAM_DONE) {
        menuMode = byte > 5 ? uint8_t(byte + 1) : byte;
        if ((menuMode == KXmenumodeoption || menuMode == KXmenumodetabbed) &&
            (menuName != nullptr || menuText != nullptr))
            status = KXStreamReadUInt16(&menuHistory, stream);
    }
    if (status == KX_STREAM_DONE && (flags & KXbuttonflagmenulines) != 0)
        status = KXStreamReadUInt16(&menuLines, stream);
    if (status == KX_STREAM_DONE)
        status = LoadText(stream, &acceleratorText, &acceleratorTextLength);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt16(&acceleratorKey, stream);
    // A character key is written as the button holds it: only a file kept
    // in Mac Roman holds it in that character set (translated every time,
    // a key would change with each save and load).
    if (status == KX_STREAM_DONE && KXreadmacroman != 0 && acceleratorKey != 0 && acceleratorKey < 256) {
        char key = char(acceleratorKey);
        KXTextMacRomanToNative(&key, 1);
        // The cast through uint8_t matters where char is signed: 0x8A would otherwise widen to
        // 0xFF8A and no longer be a character key.
        acceleratorKey = uint8_t(key);
    }
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt8(&acceleratorModifiers, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt8(&mnemonic, stream);
    // Placed after the menu name and mode have been read, since the rules depend on both.
    if (status == KX_STREAM_DONE && KXVersionCompare(version, "2.0") <= 0)
        ApplyOldVersionRules();
    if (status == KX_STREAM_DONE)
        status = LoadCustomPropertySets(stream);
    while (status == KX_STREAM_DONE) {
        uint8_t tag;
        status = KXStreamReadUInt8(&tag, stream);
        if (status != KX_STREAM_DONE)
            break;
        // A tag of another kind belongs to whatever follows the button, so it is put back for the
        // caller to read.
        if (tag != KXcardcontenttagbutton)
            return KXStreamUngetByte(tag, stream);
        status = KXCardContentLoadInto(stream, this, version, &hilites);
    }
    return status;
}

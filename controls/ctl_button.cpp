#include "controls/ctl_button.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "foundation/fnd_unicode.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Copies a new[] text buffer of n bytes (plus its two NUL bytes).
char *CopyText(const char *text, uint32_t n)
{
    if (text == nullptr)
        return nullptr;
    char *copy = new (std::nothrow) char[n + 2];
    if (copy != nullptr) {
        std::memcpy(copy, text, n);
        copy[n] = copy[n + 1] = '\0';
    }
    return copy;
}

char *CopyCString(const char *text)
{
    return text == nullptr ? nullptr : CopyText(text, uint32_t(std::strlen(text)));
}

// The 5-bit signed gravity as the record stores it; outside the table 0.
int8_t GravityFromBits(uint32_t bits)
{
    int8_t value = int8_t(int8_t(uint8_t(bits << 3)) >> 3);
    return value >= 0 && value < KXbuttongravitycount ? value : 0;
}

}  // namespace

KXButton::KXButton()
    : icons(nullptr), label(nullptr), labelLength(0), menuTextLength(0), menuName(nullptr), menuText(nullptr),
      entry(nullptr), menuStack(nullptr), acceleratorText(nullptr), acceleratorTextLength(0), menuItems(nullptr),
      menuItemCount(0), menuHistory(1), menuLines(5), acceleratorKey(0), labelWidth(0), family(0), menuSequence(0),
      menuMouseButton(1), menuMode(KXmenumodenone), acceleratorModifiers(0), mnemonic(0), menuItemRole(0),
      iconGravity(0), pickByName(false), mouseOver(0)
{
    flags |= KXbuttonflaghiliteborder | KXbuttonflaghilitefill | KXbuttonflagarmborder | KXbuttonflagshowname |
             KXbuttonflagsharedhilite | KXbuttonflagautohilite | KXbuttonflagtraversal | KXbuttonflagstyleset |
             KXbuttonflagthreed | KXbuttonflagopaque | KXbuttonflagshowborder | KXobjectflagvisible;
}

KXButton::KXButton(const KXButton &source)
    : KXControl(source), hilites(source.hilites), icons(nullptr),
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
    menuTextLength = menuText != nullptr ? source.menuTextLength : 0;
    if (source.icons != nullptr) {
        icons = new (std::nothrow) KXButtonIcons(*source.icons);
        if (icons != nullptr)
            icons->current = nullptr;
    }
    state &= ~(KXbuttonstatemenuopen | KXbuttonstatedrawndefault | KXbuttonstatepressed);
}

KXButton::~KXButton()
{
    // Menus, entry fields and icons exist only while the button is open;
    // closing them is the button's interaction code's job before this.
    delete icons;
    delete[] label;
    delete[] menuName;
    delete[] menuText;
    delete[] acceleratorText;
    delete[] menuItems;
}

KXControl *KXButton::Clone(bool, uint32_t, bool)
{
    return new (std::nothrow) KXButton(*this);
}

bool KXButton::SetText(char **text, uint16_t *length, const char *bytes, uint32_t n)
{
    if (n > 0xFFFF)
        return false;
    char *copy = n != 0 ? CopyText(bytes, n) : nullptr;
    if (n != 0 && copy == nullptr)
        return false;
    delete[] *text;
    *text = copy;
    *length = uint16_t(n);
    return true;
}

// ---- per-card hilites ---------------------------------------------------------------------

bool KXButton::FindHilite(uint32_t cardId, uint8_t *hilite)
{
    if ((flags & KXbuttonflagsharedhilite) != 0)
        cardId = 0;
    auto found = std::find_if(hilites.begin(), hilites.end(),
                              [cardId](const KXButtonHilite &h) { return h.cardId == cardId; });
    if (found == hilites.end())
        return false;
    std::rotate(hilites.begin(), found, found + 1);
    *hilite = hilites.front().hilite;
    return true;
}

bool KXButton::SetHilite(uint32_t cardId, uint8_t hilite)
{
    uint8_t old;
    if (FindHilite(cardId, &old)) {
        hilites.front().hilite = hilite;
        return true;
    }
    if ((flags & KXbuttonflagsharedhilite) != 0)
        cardId = 0;
    try {
        hilites.insert(hilites.begin(), KXButtonHilite{cardId, hilite});
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

KXButtonIcons *KXButton::EnsureIcons()
{
    if (icons == nullptr)
        icons = new (std::nothrow) KXButtonIcons{nullptr, 0, 0, 0, 0, 0, 0};
    return icons;
}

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
    int status = KXStreamWriteUInt8(KXrecordtagbutton, stream);
    if (status != 0)
        return status;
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
    bool needExtension = (icons != nullptr && icons->hover != 0) || iconGravity != 0;
    status = KXObject::Save(stream, part, extended || needExtension);
    if (status == 0 && icons != nullptr) {
        for (uint32_t value : {icons->armed, icons->disabled, icons->hilited, icons->icon, icons->visited})
            if (status == 0)
                status = KXStreamWriteUInt32(value, stream);
    }
    if (status == 0 && label != nullptr)
        status = SaveText(stream, label, labelLength);
    if (status == 0 && labelWidth != 0)
        status = KXStreamWriteUInt16(labelWidth, stream);
    if (status == 0 && (flags & KXbuttonflagdefaultmargins) == 0) {
        for (int16_t margin : {leftMargin, rightMargin, topMargin, bottomMargin})
            if (status == 0)
                status = KXStreamWriteInt16(margin, stream);
    }
    if (status == 0)
        status = KXStreamWriteCString(menuName, stream, 2);
    if (status == 0 && menuText != nullptr)
        status = SaveText(stream, menuText, menuTextLength);
    if (status == 0)
        status = KXStreamWriteUInt8(uint8_t(family << 4 | (menuMouseButton & 0x0F)), stream);
    if (status == 0)
        status = KXStreamWriteUInt8(menuMode > 6 ? menuMode - 1 : menuMode, stream);
    if (status == 0 && (menuMode == KXmenumodeoption || menuMode == KXmenumodetabbed) &&
        (menuName != nullptr || menuText != nullptr))
        status = KXStreamWriteUInt16(menuHistory, stream);
    if (status == 0 && (flags & KXbuttonflagmenulines) != 0)
        status = KXStreamWriteUInt16(menuLines, stream);
    if (status == 0)
        status = SaveText(stream, acceleratorText, acceleratorTextLength);
    if (status == 0)
        status = KXStreamWriteUInt16(acceleratorKey, stream);
    if (status == 0)
        status = KXStreamWriteUInt8(acceleratorModifiers, stream);
    if (status == 0)
        status = KXStreamWriteUInt8(mnemonic, stream);
    if (status == 0)
        status = SaveCustomPropertySets(stream);
    for (const KXButtonHilite &h : hilites) {
        if (status != 0)
            break;
        if (part != 0 && (h.cardId == 0 || h.cardId != part))
            continue;
        status = KXStreamWriteUInt8(KXrecordtagcardcontent, stream);
        if (status == 0)
            status = KXStreamWriteUInt32(h.cardId, stream);
        if (status == 0)
            status = KXStreamWriteUInt8(h.hilite, stream);
    }
    return status;
}

int KXButton::SaveExtended(KXObjectOutputStream &stream, uint32_t part)
{
    int status = stream.WriteUInt32(icons != nullptr ? icons->hover : 0);
    if (status == 0)
        status = iconGravity != 0 ? stream.WriteTag(1, 4) : stream.WriteTag(0, 0);
    if (status == 0 && iconGravity != 0)
        status = stream.WriteUInt32(uint32_t(int32_t(iconGravity)));
    if (status == 0)
        status = KXObject::SaveExtended(stream, part);
    return status;
}

int KXButton::LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length)
{
    if (length >= 4) {
        uint32_t hover;
        int status = stream.ReadUInt32(&hover);
        if (status != 0)
            return status;
        if (EnsureIcons() == nullptr)
            return 2;
        icons->hover = hover;
        length -= 4;
    }
    if (length != 0) {
        uint32_t tag, size, headersize;
        int status = KXRecordSectionOpen(stream, length, &tag, &size, &headersize);
        if (status != 0)
            return status;
        if ((tag & 1) != 0) {
            if (size < 4)
                return 2;
            uint32_t bits;
            status = stream.ReadUInt32(&bits);
            if (status != 0)
                return status;
            iconGravity = GravityFromBits(bits);
        }
        status = stream.SkipToRecordEnd(size);
        if (status != 0)
            return status;
        length -= headersize + size;
    }
    return KXObject::LoadExtended(stream, version, length);
}

int KXButton::LoadIcons(KXStream *stream, const char *version)
{
    if (KXVersionCompare(version, "2.3") <= 0) {
        uint32_t icon = 0, hilited = 0;
        int status = KXStreamReadUInt32(&icon, stream);
        if (status == 0 && (flags & KXbuttonflagiconrecord) != 0)
            status = KXStreamReadUInt32(&hilited, stream);
        if (status != 0)
            return status;
        if (icon == 0 && hilited == 0) {
            flags &= ~KXbuttonflagiconrecord;
            return 0;
        }
        flags |= KXbuttonflagiconrecord;
        if (EnsureIcons() == nullptr)
            return 2;
        icons->icon = icon;
        icons->hilited = hilited;
        return 0;
    }
    if ((flags & KXbuttonflagiconrecord) == 0)
        return 0;
    if (EnsureIcons() == nullptr)
        return 2;
    icons->current = nullptr;
    int status = 0;
    for (uint32_t *value : {&icons->armed, &icons->disabled, &icons->hilited, &icons->icon, &icons->visited})
        if (status == 0)
            status = KXStreamReadUInt32(value, stream);
    return status;
}

// Files up to the second format kept default buttons, focus borders and
// menus differently.
void KXButton::ApplyOldVersionRules()
{
    if ((flags & KXbuttonflagdefault) != 0)
        rect = KXRectangleInset(rect, 4);
    else if ((flags & KXbuttonflagtraversal) != 0 && (flags & KXbuttonflagautoarm) == 0)
        rect = KXRectangleInset(rect, KXfocusborderwidth);
    if (menuName != nullptr) {
        flags = (flags & ~KXbuttonflagstylemask) | KXbuttonstylemenu | KXbuttonflagopaque;
        if (menuMode != KXmenumodecascade)
            flags &= ~KXbuttonflagautoarm;
    }
    if ((flags & KXbuttonflagautoarm) != 0)
        flags |= KXbuttonflagtraversal | KXbuttonflagopaque;
}

int KXButton::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    if (status != 0)
        return status;
    if ((fontFlags & KXobjectfontunicode) != 0)
        fontFlags |= KXobjectfontunicodemark;
    status = LoadIcons(stream, version);
    if (status == 0 && (flags & KXbuttonflaglabel) != 0)
        status = LoadText(stream, &label, &labelLength);
    if (status == 0 && (flags & KXbuttonflaglabelwidth) != 0)
        status = KXStreamReadUInt16(&labelWidth, stream);
    if (status == 0 && (flags & KXbuttonflagdefaultmargins) == 0) {
        for (int16_t *margin : {&leftMargin, &rightMargin, &topMargin, &bottomMargin})
            if (status == 0)
                status = KXStreamReadInt16(margin, stream);
        if (status == 0 && MarginsAreDefault())
            flags |= KXbuttonflagdefaultmargins;
    }
    if (status == 0) {
        char *read = nullptr;
        status = KXStreamReadCString(&read, stream, 2);
        if (status == 0) {
            delete[] menuName;
            menuName = read != nullptr && read[0] != '\0' ? CopyCString(read) : nullptr;
            bool lost = read != nullptr && read[0] != '\0' && menuName == nullptr;
            KXMemoryDeallocate(read);
            if (lost)
                return 2;
        }
    }
    if (status == 0 && (flags & KXbuttonflagmenutext) != 0)
        status = LoadText(stream, &menuText, &menuTextLength);
    uint8_t byte = 0;
    if (status == 0)
        status = KXStreamReadUInt8(&byte, stream);
    if (status == 0) {
        menuMouseButton = byte & 0x0F;
        family = byte >> 4;
        status = KXStreamReadUInt8(&byte, stream);
    }
    if (status == 0) {
        menuMode = byte > 5 ? uint8_t(byte + 1) : byte;
        if ((menuMode == KXmenumodeoption || menuMode == KXmenumodetabbed) &&
            (menuName != nullptr || menuText != nullptr))
            status = KXStreamReadUInt16(&menuHistory, stream);
    }
    if (status == 0 && (flags & KXbuttonflagmenulines) != 0)
        status = KXStreamReadUInt16(&menuLines, stream);
    if (status == 0)
        status = LoadText(stream, &acceleratorText, &acceleratorTextLength);
    if (status == 0)
        status = KXStreamReadUInt16(&acceleratorKey, stream);
    if (status == 0 && acceleratorKey != 0 && acceleratorKey < 256) {
        char key = char(acceleratorKey);
        KXTextMacRomanToNative(&key, 1);
        acceleratorKey = uint8_t(key);
    }
    if (status == 0)
        status = KXStreamReadUInt8(&acceleratorModifiers, stream);
    if (status == 0)
        status = KXStreamReadUInt8(&mnemonic, stream);
    if (status == 0 && KXVersionCompare(version, "2.0") <= 0)
        ApplyOldVersionRules();
    if (status == 0)
        status = LoadCustomPropertySets(stream);
    while (status == 0) {
        uint8_t tag;
        status = KXStreamReadUInt8(&tag, stream);
        if (status != 0)
            break;
        if (tag != KXrecordtagcardcontent)
            return KXStreamUngetByte(tag, stream);
        uint32_t cardId;
        uint8_t hilite;
        status = KXStreamReadUInt32(&cardId, stream);
        if (status == 0)
            status = KXStreamReadUInt8(&hilite, stream);
        if (status == 0) {
            try {
                hilites.push_back(KXButtonHilite{cardId, hilite <= KXhilitemixed ? hilite : uint8_t(KXhilitetrue)});
            } catch (const std::bad_alloc &) {
                status = 2;
            }
        }
    }
    return status;
}

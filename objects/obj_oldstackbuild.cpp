// Converts the parse context of a stack of the older card-stack format
// into a new engine stack: cards in page order with their parts, the
// backgrounds as background groups, pictures as images, icons and cursors
// as images in two groups and sampled sounds as audio clips. Every new
// control gets a fresh id; the stored part id becomes its altId.
#include "objects/obj_oldstack.h"

#include "controls/ctl_button.h"
#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_memory.h"
#include "media/med_bitmap.h"
#include "media/med_clip.h"
#include "media/med_image.h"
#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "script/scr_workvalue.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace {

// The converted style that counts as no styling: runs with it set no textStyle, and a part with it
// at size 12 needs no font of its own.
const uint16_t kPlainStyle = 85;
const uint8_t kOutlineBit = 0x08;  // of the high byte of a stored style word

// The state of one conversion.
struct Build {
    // Not read-only here: the conversion attaches contents to parts and marks pictures as visible
    // or taken, so a context serves for one build.
    KXOldStack &context;
    KXStack *stack;
    // Starts just above the highest id the import saw, so a fresh id cannot equal a stored id that
    // a card, background or picture keeps.
    uint32_t nextId;
    uint32_t NewId() { return nextId++; }
};

// Clones the template object, or makes a default one when no template exists. Null means the
// allocation failed.
template <typename T> T *Copy(T *source)
{
    return source != nullptr ? new (std::nothrow) T(*source) : new (std::nothrow) T;
}

// Groups do not go through Copy because their copy constructor is called with a second argument.
KXGroup *CopyGroup()
{
    return KXtemplategroup != nullptr ? new (std::nothrow) KXGroup(*KXtemplategroup, false)
                                      : new (std::nothrow) KXGroup;
}

// Drops whatever script the template copy brought along before storing the new one. The flag is
// cleared together with the pointer and set again only once the clone succeeded, so flag and
// pointer agree even on failure.
bool SetScript(KXObject *object, const std::string &stored)
{
    std::string text = KXOldStackScriptToNative(stored);
    KXMemoryDeleteArray(object->script);
    object->script = nullptr;
    object->flags &= ~KXobjectflagscript;
    if (text.empty())
        return true;
    if (!KXCStringClone(text.c_str(), &object->script))
        return false;
    object->flags |= KXobjectflagscript;
    return true;
}

// Names are stored in the older character set, like the texts.
bool SetOldName(KXObject *object, const std::string &name)
{
    // An empty stored name counts as success and leaves the object's name as the template copy has
    // it.
    return name.empty() || object->SetName(KXOldStackTextToNative(name).c_str());
}

bool SetNameAndScript(KXObject *object, const std::string &name, const std::string &script)
{
    if (!SetOldName(object, name))
        return false;
    return SetScript(object, script);
}

void SetFlag(uint32_t &word, uint32_t bit, bool on)
{
    word = on ? word | bit : word & ~bit;
}

// A property set from text; false when the object refuses it.
bool SetPropText(KXObject *object, uint32_t property, const char *text)
{
    KXWorkValue value;
    value.CopyText(text, uint32_t(strlen(text)));
    return object->SetProp(0, property, value) != 0;
}

const KXOldStackFont *FindFont(const KXOldStack &context, uint16_t id)
{
    for (const KXOldStackFont &font : context.fonts)
        if (font.id == id)
            return &font;
    return nullptr;
}

const KXOldStackStyle *FindStyle(const KXOldStack &context, uint16_t id)
{
    for (const KXOldStackStyle &style : context.styles)
        if (style.id == id)
            return &style;
    return nullptr;
}

// The part's font: the font table's name of its font id, else "helvetica"
// when its size or style is not the default; outline text is white.
bool SetPartFont(const Build &build, KXObject *object, const KXOldStackPart &part)
{
    // The stored style word is converted for SetTextAttrs, but the outline test below needs the
    // raw word, so both are used.
    uint16_t style = KXOldStackStyleToTextStyle(part.textStyle);
    const KXOldStackFont *font = FindFont(build.context, part.fontId);
    if (font != nullptr) {
        if (!object->SetTextAttrs(KXobjectfontownmask, font->name.c_str(), style, part.textSize))
            return false;
    } else if (part.textSize != 12 || style != kPlainStyle) {
        if (!object->SetTextAttrs(KXobjectfontownmask, "helvetica", style, part.textSize))
            return false;
    }
    // 0xFFFF is tested first because it has every bit set and would otherwise read as outline. A
    // word of 0x0800 has the high byte 0x08 and turns the text white.
    if (part.textStyle != 0xFFFF && ((part.textStyle >> 8) & kOutlineBit) != 0)
        return SetPropText(object, KXpropertyforecolor, "255,255,255");
    return true;
}

void SetPartRect(KXObject *object, const KXOldStackPart &part)
{
    // The stored right and bottom edges count as part of the rectangle, hence the added 1: left 10
    // and right 109 give a width of 100.
    object->rect = KXRectangle{part.left, part.top, uint16_t(part.right - part.left + 1),
                               uint16_t(part.bottom - part.top + 1)};
}

// The runs of a text as textFont, textSize and textStyle of its ranges.
bool ApplyRuns(const Build &build, KXField *field, uint32_t cardId, const KXOldStackContents &contents,
               uint32_t length)
{
    // A run reaches to the start of the next one, and the last reaches to the end of the text.
    // Runs at 0 and 5 in a text of 12 cover 0 to 5 and 5 to 12. Text before the first run keeps
    // the field's own font.
    for (size_t i = 0; i < contents.runs.size(); i++) {
        const KXOldStackStyle *style = FindStyle(build.context, contents.runs[i].styleId);
        uint32_t start = contents.runs[i].position;
        uint32_t end = i + 1 < contents.runs.size() ? contents.runs[i + 1].position : length;
        // A run is skipped, not treated as an error, when its style is unknown, when it is empty
        // or runs backwards, or when it would end beyond the text.
        if (style == nullptr || start >= end || end > length)
            continue;
        const KXOldStackFont *font = FindFont(build.context, style->fontId);
        KXWorkValue value;
        if (font != nullptr) {
            value.CopyText(font->name.data(), uint32_t(font->name.size()));
            if (field->SetChunkProp(cardId, KXpropertytextfont, value, nullptr, start, end) == 0)
                return false;
        }
        // A size of 0xFFFF sets nothing, so the range keeps the size it has.
        if (style->textSize != 0xFFFF) {
            value.SetUnsigned(style->textSize);
            if (field->SetChunkProp(cardId, KXpropertytextsize, value, nullptr, start, end) == 0)
                return false;
        }
        if (style->textStyle != kPlainStyle) {
            // The style is first formatted into the value, the form in which SetChunkProp then
            // takes it; a failure of either step fails the field.
            if (!KXTextAttributeFormat(KXtextattributestyle, value, 0, nullptr, 0, 0, style->textStyle) ||
                field->SetChunkProp(cardId, KXpropertytextstyle, value, nullptr, start, end) == 0)
                return false;
        }
    }
    return true;
}

// The field's flag word before the table: the template's, less the bits
// the table decides.
void ClearFieldBits(KXField *field)
{
    // Has to run before ApplyFieldFlags and ApplyFieldStyle, which mostly add bits: clearing later
    // would wipe out what they set, and not clearing would mix the template's settings with the
    // part's.
    field->flags &= ~(uint32_t(0x7) | KXfieldflagshowborder | KXfieldflagopaque | KXfieldflagshadow |
                      KXfieldflagautotab | KXfieldflagdontsearch | KXfieldflagdontwrap | KXfieldflaglocktext |
                      KXfieldflagshowlines | KXfieldflagsharedtext);
}

void ApplyFieldFlags(KXField *field, const KXOldStackPart &part)
{
    // Both flag bytes are joined into one word, flags in the high half: flags 0x01 with flags2
    // 0x20 gives 0x0120, which is locked text with the wide margin of 14.
    uint32_t bits = uint32_t(part.flags) << 8 | part.flags2;
    uint32_t &f = field->flags;
    int16_t margin = (bits & 0x20) != 0 ? 14 : 8;
    field->leftMargin = field->rightMargin = field->topMargin = field->bottomMargin = margin;
    if (bits & 0x10)
        f |= KXfieldflagmultiplehilites;
    if (bits & 0x80)
        f |= KXfieldflaglistbehavior | KXobjectflagtraversal;
    if (bits & 0x40)
        f |= KXfieldflagshowlines;
    // Locked text takes the field out of keyboard traversal, except for a list field, which was
    // given traversal just above and keeps it.
    if (bits & 0x100) {
        f |= KXfieldflaglocktext;
        if ((bits & 0x80) == 0)
            f &= ~KXobjectflagtraversal;
    }
    if (bits & 0x200)
        f |= KXfieldflagautotab;
    if (bits & 0x400)
        f &= ~KXfieldflagfixedlineheight;
    // Shared text is locked as well, even when the part's own lock bit is off.
    if (bits & 0x800)
        f |= KXfieldflagsharedtext | KXfieldflaglocktext;
    if (bits & 0x1000)
        f |= KXfieldflagdontsearch;
    if (bits & 0x2000)
        f |= KXfieldflagdontwrap;
    if (bits & 0x8000)
        f &= ~KXobjectflagvisible;
    // The alignment bits hold one value, so they are emptied before a new one is put in. An
    // alignment other than 1 or 255 leaves them at zero.
    f &= ~uint32_t(KXtextalignmask);
    if (part.textAlign == 1)
        f |= 0x200;
    else if (part.textAlign == 255)
        f |= 0x400;
}

// Adds the border and background bits of the part's style. It fails only when style 7 cannot get
// its scrollbar; an unlisted style adds nothing and still succeeds.
bool ApplyFieldStyle(KXField *field, const KXOldStackPart &part)
{
    uint32_t &f = field->flags;
    switch (part.style) {
    case 0:
    case 1:
    case 2:
        f |= KXfieldflag3d;
        if (part.style != 0)
            f |= KXfieldflagopaque;
        if (part.style == 2)
            f |= KXfieldflagshowborder;
        return true;
    case 4:
        f |= KXfieldflagopaque | KXfieldflagshowborder | KXfieldflagshadow;
        return true;
    case 7:
        f |= KXfieldflag3d | KXfieldflagopaque | KXfieldflagshowborder;
        // This undoes the show-lines bit that ApplyFieldFlags may have set, so the style has to be
        // applied after the flags.
        f &= ~KXfieldflagshowlines;
        // A scrollbar copied from the template is kept; the property is set only when there is
        // none.
        return field->GetVScrollbar() != nullptr || SetPropText(field, KXfieldpropertyvscrollbar, "true");
    default:
        return true;
    }
}

// Builds a field from the template and the part's record. The owner is only noted here: the caller
// has to put the returned field into the stack's or group's list.
KXField *FieldFromPart(Build &build, const KXOldStackPart &part, KXObject *owner)
{
    KXField *field = Copy(KXtemplatefield);
    if (field == nullptr)
        return nullptr;
    // Frees the half-built field on an early return; release at the end hands it to the caller.
    std::unique_ptr<KXField> held(field);
    field->owner = owner;
    field->id = build.NewId();
    field->altId = part.id;
    SetPartRect(field, part);
    field->textHeight = part.textHeight;
    if (!SetNameAndScript(field, part.name, part.script) || !SetPartFont(build, field, part))
        return nullptr;
    ClearFieldBits(field);
    ApplyFieldFlags(field, part);
    if (!ApplyFieldStyle(field, part))
        return nullptr;
    // Each record stores text under its own card id, with 0 for text from the background. The text
    // goes in before its runs, since the runs are ranges of it and are checked against its
    // converted length.
    for (const auto &attached : part.contents) {
        std::string text = KXOldStackTextToNative(attached.second.text);
        if (!field->SetText(attached.first, KXStringRef(text.data(), uint32_t(text.size()))) ||
            !ApplyRuns(build, field, attached.first, attached.second, uint32_t(text.size())))
            return nullptr;
    }
    return held.release();
}

// The button's flag word before the tables.
void ClearButtonBits(KXButton *button)
{
    // The style and the alignment are values spread over several bits, so a template's leftover
    // bits would combine with those of the part into a different value. This runs before any of
    // the part's flags are set.
    button->flags &= ~(KXbuttonflagstylemask | KXbuttonflagshowborder | KXbuttonflagopaque | KXbuttonflagshadow |
                       uint32_t(KXtextalignmask) | KXbuttonflagtraversal | KXbuttonflagautohilite |
                       KXbuttonflagsharedhilite | KXbuttonflagshowicon | KXbuttonflagshowname |
                       KXbuttonflagarmborder | KXbuttonflaghilitefill | KXbuttonflaghiliteborder | 0x10000000u);
}

// The style table; answers whether the part's text align is reset.
bool ApplyButtonStyle(KXButton *button, const KXOldStackPart &part)
{
    // The cases only add bits and rely on ClearButtonBits having emptied the style field. A style
    // that is not listed adds nothing.
    uint32_t &f = button->flags;
    switch (part.style) {
    case 0:
        f |= KXbuttonstylerectangle | KXbuttonflagthreed;
        return false;
    case 1:
        f |= KXbuttonstylerectangle | KXbuttonflagopaque | KXbuttonflagthreed | KXbuttonflaghilitefill;
        return false;
    case 2:
        f |= KXbuttonstylerectangle | KXbuttonflagopaque | KXbuttonflagshowborder | KXbuttonflagthreed |
             KXbuttonflaghilitefill | KXbuttonflaghiliteborder | KXbuttonflagarmborder;
        return false;
    case 3:
        f |= KXbuttonstyleroundrect | KXbuttonflagopaque | KXbuttonflagshowborder | KXbuttonflaghilitefill;
        return false;
    case 4:
        f |= KXbuttonstylerectangle | KXbuttonflagopaque | KXbuttonflagshowborder | KXbuttonflagshadow |
             KXbuttonflaghilitefill | KXbuttonflaghiliteborder;
        return false;
    case 5:
    case 6:
        f |= (part.style == 5 ? KXbuttonstylecheckbox : KXbuttonstyleradio) | KXbuttonflagthreed;
        // For these two styles the caller ignores the part's alignment, so the alignment bits stay
        // cleared.
        return true;
    case 8:
    case 9:
        f |= KXbuttonstylestandard | KXbuttonflagopaque | KXbuttonflagshowborder | KXbuttonflagthreed |
             KXbuttonflaghilitefill | KXbuttonflaghiliteborder | KXbuttonflagarmborder;
        if (part.style == 9)
            f |= KXbuttonflagdefault;
        return false;
    case 10:
        f |= KXbuttonstyleoval | KXbuttonflaghilitefill;
        return false;
    case 11:
        // The 0x200 lies in the alignment bits. It survives because the true returned below makes
        // the caller pass over the part's own alignment.
        f |= KXbuttonstylemenu | KXbuttonflagopaque | KXbuttonflagshowborder | KXbuttonflagthreed | 0x200 |
             KXbuttonflagarmborder | KXbuttonflaglabelwidth;
        button->menuMode = KXmenumodeoption;
        // In this style iconId holds the selected menu item, which is why ButtonFromPart does not
        // look up an icon for it.
        button->menuHistory = part.iconId;
        button->labelWidth = part.titleWidth;
        return true;
    default:
        return false;
    }
}

// Uses the contents records in one of two ways: as the button's menu text, or as its hilite on one
// card. Needs the shared-hilite flag to be settled already.
bool ApplyButtonContents(KXButton *button, const KXOldStackPart &part)
{
    bool shared = (button->flags & KXbuttonflagsharedhilite) != 0;
    for (const auto &attached : part.contents) {
        std::string text = KXOldStackTextToNative(attached.second.text);
        // A record from the background, or any record of a button with shared hilite, is text.
        // Otherwise the first character decides the hilite for that card: "1" turns it on, while
        // "0" or an empty text turns it off.
        if (attached.first == 0 || shared) {
            if (!KXButton::SetText(&button->menuText, &button->menuTextLength, text.data(), uint32_t(text.size())))
                return false;
            button->flags |= KXbuttonflagmenutext;
        } else if (!button->SetHilite(attached.first, !text.empty() && text[0] == '1' ? KXhilitetrue
                                                                                       : KXhilitefalse)) {
            return false;
        }
    }
    // A shared hilite has a single state, kept under card id 0 and taken from the part's flags
    // instead of from a contents record.
    if (shared && !button->SetHilite(0, (part.flags2 & 0x40) != 0 ? KXhilitetrue : KXhilitefalse))
        return false;
    return true;
}

// Builds a button in a fixed order: cleared flags, the part's flag bytes, the style, alignment,
// icon or font, and then the contents, which depend on the flags set before them.
KXButton *ButtonFromPart(Build &build, const KXOldStackPart &part, KXObject *owner)
{
    KXButton *button = Copy(KXtemplatebutton);
    if (button == nullptr)
        return nullptr;
    std::unique_ptr<KXButton> held(button);
    button->owner = owner;
    button->id = build.NewId();
    button->altId = part.id;
    SetPartRect(button, part);
    if (!SetNameAndScript(button, part.name, part.script))
        return nullptr;
    ClearButtonBits(button);
    uint32_t &f = button->flags;
    // The low four bits of flags2 are the family number, 0 to 15. A flags2 of 0xA3 gives family 3
    // with the name shown and auto-hilite on.
    button->family = part.flags2 & 0x0F;
    // The stored bit has the opposite sense: when 0x10 is set, the hilite is not shared.
    SetFlag(f, KXbuttonflagsharedhilite, (part.flags2 & 0x10) == 0);
    SetFlag(f, KXbuttonflagshowname, (part.flags2 & 0x80) != 0);
    // A button in a family hilites by itself even if its own bit is off.
    SetFlag(f, KXbuttonflagautohilite, (part.flags2 & 0x20) != 0 || button->family != 0);
    if (part.flags & 0x80)
        f &= ~KXobjectflagvisible;
    if (part.flags & 0x01)
        f |= KXobjectflagdisabled;
    uint8_t align = ApplyButtonStyle(button, part) ? 0 : part.textAlign;
    // Other alignment values change nothing, so the bits stay as ApplyButtonStyle left them.
    if (align == 1 || align == 255) {
        f &= ~uint32_t(KXtextalignmask);
        f |= align == 1 ? 0x200 : 0x400;
    }
    // Styles 5, 6 and 11 show no icon even when iconId is not zero.
    uint32_t icon = part.style == 5 || part.style == 6 || part.style == 11
                        ? 0
                        : KXOldStackIconMap(build.context, part.iconId);
    if (icon != 0) {
        KXButtonIcons *icons = button->EnsureIcons();
        // A button with an icon ignores the part's font and size and takes a fixed font of size 9
        // with a line height of 12.
        if (icons == nullptr || !button->SetTextAttrs(KXobjectfontownmask, "textfont", kPlainStyle, 9))
            return nullptr;
        icons->icon = icon;
        f |= KXbuttonflagshowicon;
        button->textHeight = 12;
    } else {
        // The line height is four thirds of the text size in whole numbers: 12 gives 16 and 10
        // gives 13.
        button->textHeight = uint16_t(uint32_t(part.textSize) * 4 / 3);
        if (!SetPartFont(build, button, part))
            return nullptr;
    }
    // SetPartFont applies the white outline colour for buttons without an icon; the icon branch
    // does not call it, so the same test is repeated here.
    if (icon != 0 && part.textStyle != 0xFFFF && ((part.textStyle >> 8) & kOutlineBit) != 0 &&
        !SetPropText(button, KXpropertyforecolor, "255,255,255"))
        return nullptr;
    if (!ApplyButtonContents(button, part))
        return nullptr;
    // Has to follow ApplyButtonContents, which stores the menu text, and ApplyButtonStyle, which
    // stores the selected item.
    if (part.style == 11)
        button->UpdateLabelFromMenu();
    return held.release();
}

// A part converted as a control owned by the owner; null when memory runs
// out.
KXControl *ControlFromPart(Build &build, const KXOldStackPart &part, KXObject *owner)
{
    // Type 2 is a field; any other type is converted as a button.
    if (part.type == 2)
        return FieldFromPart(build, part, owner);
    return ButtonFromPart(build, part, owner);
}

// Attaches a contents record to the part of that id, fields first; false
// when no part has it.
bool Attach(KXOldStackLayer &layer, uint16_t partId, uint32_t cardId, const KXOldStackContents &contents)
{
    // A field and a button of one layer may carry the same id. The field gets the record then, and
    // among parts of one type the first in the list does.
    for (uint8_t type : {uint8_t(2), uint8_t(1)})
        for (KXOldStackPart &part : layer.parts)
            if (part.type == type && part.id == partId) {
                // The part receives a copy, so the layer's own contents list stays as it was read.
                part.contents.emplace_back(cardId, contents);
                return true;
            }
    return false;
}

KXOldStackLayer *FindBackground(KXOldStack &context, uint32_t id)
{
    for (KXOldStackLayer &background : context.backgrounds)
        if (background.id == id)
            return &background;
    return nullptr;
}

// Passes over pictures already given to a background, so a picture ends up in one background group
// at most. Null when the id is unknown or the picture is taken.
KXOldStackBitmap *FindBitmap(KXOldStack &context, uint32_t id)
{
    for (KXOldStackBitmap &bitmap : context.bitmaps)
        if (bitmap.id == id && !bitmap.taken)
            return &bitmap;
    return nullptr;
}

// A picture (with its mask, else itself as the mask) as an image.
KXImage *ImageFromBitmap(const KXOldStackBitmap &bitmap, KXObject *owner);

// Places a plane's bits into the union rectangle's bit rows (one byte a
// pixel, 1 for set). A plane with no width (a rectangle whose edges meet)
// has no bits to place.
void PlacePlane(const KXOldStackPlane &plane, int32_t left, int32_t top, uint32_t width, uint32_t height,
                std::vector<uint8_t> &out)
{
    if (plane.width == 0)
        return;
    assert(plane.bits.size() >= size_t(plane.height) * plane.rowBytes && plane.rowBytes * 8 >= plane.width);
    for (uint32_t y = 0; y < plane.height; y++) {
        // Computed in 64 bits so that far-off coordinates cannot overflow. With the plane at top
        // 12 and the union at top 10, plane row 0 lands in output row 2.
        int64_t oy = int64_t(plane.top) + y - top;
        if (oy < 0 || oy >= int64_t(height))
            continue;
        const uint8_t *row = plane.bits.data() + size_t(y) * plane.rowBytes;
        for (uint32_t x = 0; x < plane.width; x++) {
            int64_t ox = int64_t(plane.left) + x - left;
            // Columns outside the union are dropped; this cuts the padding of a picture whose
            // shownWidth is narrower than its plane.
            if (ox < 0 || ox >= int64_t(width))
                continue;
            // The leftmost pixel is the highest bit of a byte: x 10 is read from byte 1 with the
            // mask 0x20.
            if (row[x >> 3] & (0x80 >> (x & 7)))
                out[size_t(oy) * width + size_t(ox)] = 1;
        }
    }
}

KXImage *ImageFromBitmap(const KXOldStackBitmap &bitmap, KXObject *owner)
{
    const KXOldStackPlane &image = bitmap.image;
    int32_t left = image.left, top = image.top;
    int32_t right = left + int32_t(bitmap.shownWidth != 0 ? bitmap.shownWidth : image.width);
    int32_t bottom = top + int32_t(image.height);
    // The result covers both planes. An image from 10 to 74 with a mask from 0 to 96 gives left 0
    // and width 96. An empty mask must not count, as its position would stretch the union for
    // nothing.
    if (bitmap.hasMask && bitmap.mask.width != 0 && bitmap.mask.height != 0) {
        left = std::min(left, bitmap.mask.left);
        top = std::min(top, bitmap.mask.top);
        right = std::max(right, bitmap.mask.left + int32_t(bitmap.shownWidth != 0 ? bitmap.shownWidth
                                                                                  : bitmap.mask.width));
        bottom = std::max(bottom, bitmap.mask.top + int32_t(bitmap.mask.height));
    }
    uint32_t width = uint32_t(right - left), height = uint32_t(bottom - top);
    // Planes far apart would make a picture larger than any card.
    if (width > 0xFFFF || height > 0xFFFF || uint64_t(width) * height > KXoldstackmaxpicture)
        return nullptr;
    // One byte for each pixel of the union, all zero at first: places that a plane does not cover
    // stay unset.
    std::vector<uint8_t> black(size_t(width) * height, 0), mask(size_t(width) * height, 0);
    PlacePlane(image, left, top, width, height, black);
    if (bitmap.hasMask)
        PlacePlane(bitmap.mask, left, top, width, height, mask);
    KXImage *control = Copy(KXtemplateimage);
    if (control == nullptr)
        return nullptr;
    std::unique_ptr<KXImage> held(control);
    control->owner = owner;
    // The stored id is kept, not replaced by a fresh one, because cards refer to pictures by it
    // and buttons refer to imported icons by it.
    control->id = bitmap.id;
    if (!SetOldName(control, bitmap.name))
        return nullptr;
    SetFlag(control->flags, KXobjectflagvisible, bitmap.visible);
    control->flags |= 32 / 8;
    control->hotSpotX = bitmap.hotX;
    control->hotSpotY = bitmap.hotY;
    // A picture without pixels still becomes a control, with an empty rectangle and no bitmap.
    if (width != 0 && height != 0) {
        KXBitmap *pixels = nullptr;
        if (!KXBitmapCreate(width, height, &pixels))
            return nullptr;
        bool transparent = false;
        for (uint32_t y = 0; y < height; y++) {
            uint32_t *row = KXBitmapRow(pixels, y);
            for (uint32_t x = 0; x < width; x++) {
                size_t i = size_t(y) * width + x;
                // Without a mask the black pixels alone are opaque.
                bool opaque = bitmap.hasMask ? (mask[i] | black[i]) != 0 : black[i] != 0;
                // Black wins over the mask: a black pixel is drawn even where the mask is clear. A
                // pixel set only in the mask is opaque white, and one set in neither is
                // transparent.
                row[x] = !opaque ? 0x00000000u : black[i] ? 0xFF000000u : 0xFFFFFFFFu;
                transparent = transparent || !opaque;
            }
        }
        pixels->has_transparency = transparent ? 1 : 0;
        pixels->has_partial_alpha = 0;
        // The result is held back until the local bitmap is destroyed, so that it is released on
        // failure too.
        bool stored = control->SetBitmap(pixels, 1.0f, false);
        KXBitmapDestroy(pixels);
        if (!stored)
            return nullptr;
    }
    control->rect = KXRectangle{int16_t(left), int16_t(top), uint16_t(width), uint16_t(height)};
    return held.release();
}

// Makes the card and the references to what it shows, in the order background, picture, own parts.
// It also prepares shared data: contents for background parts and picture visibility are written
// into the context for the later steps of ConvertAll.
KXCard *CardFromRecord(Build &build, KXOldStackLayer &record, bool marked)
{
    KXCard *card = Copy(KXtemplatecard);
    if (card == nullptr)
        return nullptr;
    std::unique_ptr<KXCard> held(card);
    card->owner = build.stack;
    card->id = record.id;
    if (!SetNameAndScript(card, record.name, record.script))
        return nullptr;
    SetFlag(card->flags, KXcardflagcantdelete, (record.flags & KXoldstackcantdelete) != 0);
    SetFlag(card->flags, KXcardflagdontsearch, (record.flags & KXoldstackdontsearch) != 0);
    SetFlag(card->flags, KXcardflagmark, marked);
    KXOldStackLayer *background = FindBackground(build.context, record.backgroundId);
    // Adds a reference by id alone. Nothing is looked up at this point, so the id may belong to a
    // group or image that is converted only after the cards.
    auto addRef = [&](uint32_t id) {
        KXObjectRef *ref = new (std::nothrow) KXObjectRef;
        if (ref == nullptr)
            return false;
        ref->SetOwner(card);
        ref->SetId(id);
        ref->AppendTo(&card->refs);
        return true;
    };
    // Added even when no background record has this id; such a reference finds no control and is
    // skipped when visited.
    if (!addRef(record.backgroundId))
        return nullptr;
    if (record.bitmapId != 0) {
        KXOldStackBitmap *picture = FindBitmap(build.context, record.bitmapId);
        // The image is built later from this record, so the card's hide flag has to be noted in it
        // now. If several cards use the picture, the last one converted decides.
        if (picture != nullptr)
            picture->visible = (record.flags & KXoldstackhidepicture) == 0;
        if (!addRef(record.bitmapId))
            return nullptr;
    }
    for (const KXOldStackContents &contents : record.contents) {
        // The sign selects the layer and the magnitude is the part id: -5 means part 5 of the
        // card, 5 means part 5 of its background. Widening to 32 bits first lets -32768 become
        // 32768.
        uint16_t partId = uint16_t(contents.partId < 0 ? -int32_t(contents.partId) : contents.partId);
        if (contents.partId < 0)
            Attach(record, partId, record.id, contents);
        else if (background != nullptr)
            Attach(*background, partId, record.id, contents);
    }
    // Runs after the contents were attached, because each control is built with the contents its
    // part holds at that moment.
    for (const KXOldStackPart &part : record.parts) {
        KXControl *control = ControlFromPart(build, part, build.stack);
        if (control == nullptr)
            return nullptr;
        // The control joins the stack's own list and the card holds only its id, since KXObjectRef
        // refuses a control that lies inside a group.
        build.stack->AddControl(control);
        if (!addRef(control->id))
            return nullptr;
    }
    return held.release();
}

// Turns a background into a group holding its picture and parts. The cards must be converted
// first, as they add their texts for these parts to the record.
KXGroup *GroupFromBackground(Build &build, KXOldStackLayer &record)
{
    KXGroup *group = CopyGroup();
    if (group == nullptr)
        return nullptr;
    std::unique_ptr<KXGroup> held(group);
    group->owner = build.stack;
    group->id = record.id;
    group->flags &= ~KXgroupflagnotbackground;
    if (!SetNameAndScript(group, record.name, record.script))
        return nullptr;
    // The group spans the whole card, whatever its children cover.
    group->rect = KXRectangle{0, 0, build.context.cardWidth, build.context.cardHeight};
    SetFlag(group->flags, KXgroupflagcantdelete, (record.flags & KXoldstackcantdelete) != 0);
    SetFlag(group->flags, KXgroupflagdontsearch, (record.flags & KXoldstackdontsearch) != 0);
    KXOldStackBitmap *picture = record.bitmapId != 0 ? FindBitmap(build.context, record.bitmapId) : nullptr;
    if (picture != nullptr) {
        // Keeps ConvertAll from making a second image of this picture at the top level of the
        // stack.
        picture->taken = true;
        picture->visible = (record.flags & KXoldstackhidepicture) == 0;
        KXImage *image = ImageFromBitmap(*picture, group);
        if (image == nullptr)
            return nullptr;
        // The picture goes in before the parts, so it is the first child of the group.
        image->AppendTo(&group->children);
    }
    for (const KXOldStackContents &contents : record.contents) {
        // In a background's own record both signs name a part of the background itself. Card id 0
        // marks the contents as not belonging to a single card.
        uint16_t partId = uint16_t(contents.partId < 0 ? -int32_t(contents.partId) : contents.partId);
        Attach(record, partId, 0, contents);
    }
    for (const KXOldStackPart &part : record.parts) {
        KXControl *control = ControlFromPart(build, part, group);
        if (control == nullptr)
            return nullptr;
        control->AppendTo(&group->children);
    }
    return held.release();
}

// The card ids the pages give, in order, with their flag bytes.
std::vector<std::pair<uint32_t, uint8_t>> PageOrder(const KXOldStack &context)
{
    std::vector<std::pair<uint32_t, uint8_t>> order;
    size_t step = context.pageEntrySize;
    // An entry holds a four-byte card id followed by a flag byte, so five bytes are the least that
    // can be read.
    assert(context.pages.empty() || step >= 5);
    for (const std::vector<uint8_t> &page : context.pages)
        for (size_t at = 24; at + step <= page.size(); at += step) {
            uint32_t id = KXReadBE32(&page[at]);
            // A zero id ends this page only; the next page is still read.
            if (id == 0)
                break;
            order.emplace_back(id, page[at + 4]);
        }
    return order;
}

bool ConvertCards(Build &build)
{
    // Should two records share an id, emplace keeps the first one.
    std::map<uint32_t, KXOldStackLayer *> byId;
    for (KXOldStackLayer &card : build.context.cards)
        byId.emplace(card.id, &card);
    std::vector<std::pair<KXOldStackLayer *, bool>> chosen;
    // Without pages the cards follow the order of their records and none is marked. With pages, a
    // card that no page lists is left out, and a listed id without a record is ignored.
    if (build.context.pages.empty()) {
        for (KXOldStackLayer &card : build.context.cards)
            chosen.emplace_back(&card, false);
    } else {
        for (const auto &entry : PageOrder(build.context)) {
            auto found = byId.find(entry.first);
            if (found != byId.end() && found->second != nullptr) {
                // Bit 0x10 of the entry's flag byte marks the card.
                chosen.emplace_back(found->second, (entry.second & 0x10) != 0);
                found->second = nullptr;  // a card converts once
            }
        }
    }
    for (const auto &entry : chosen) {
        KXCard *card = CardFromRecord(build, *entry.first, entry.second);
        if (card == nullptr)
            return false;
        card->AppendTo(&build.stack->cards);
    }
    return true;
}

// Icons or cursors in a group of their own.
bool ConvertResourceImages(Build &build, const std::vector<KXOldStackBitmap> &images, const char *name)
{
    // No images means no group, and that is a success.
    if (images.empty())
        return true;
    KXGroup *group = CopyGroup();
    if (group == nullptr)
        return false;
    std::unique_ptr<KXGroup> held(group);
    group->owner = build.stack;
    // Only the group gets a fresh id; the images in it keep their stored ones.
    group->id = build.NewId();
    group->flags &= ~KXgroupflagnotbackground;
    if (!group->SetName(name))
        return false;
    for (const KXOldStackBitmap &bitmap : images) {
        KXImage *image = ImageFromBitmap(bitmap, group);
        if (image == nullptr)
            return false;
        image->AppendTo(&group->children);
    }
    // Called once the children are in, as the bounds depend on them.
    group->ComputeBounds();
    build.stack->AddControl(held.release());
    return true;
}

bool ConvertSounds(Build &build)
{
    for (const KXOldStackSound &sound : build.context.sounds) {
        KXAudioClip *clip = new (std::nothrow) KXAudioClip;
        if (clip == nullptr)
            return false;
        std::unique_ptr<KXAudioClip> held(clip);
        clip->owner = build.stack;
        // The stored sound id is not carried over; the name is what remains of the resource's
        // identity.
        clip->id = build.NewId();
        if (!SetOldName(clip, sound.name))
            return false;
        if (!sound.samples.empty()) {
            clip->data.bytes = new (std::nothrow) uint8_t[sound.samples.size()];
            if (clip->data.bytes == nullptr)
                return false;
            // The signed samples are copied byte for byte, matching the single channel and the
            // sample size of one byte set below.
            memcpy(clip->data.bytes, sound.samples.data(), sound.samples.size());
        }
        clip->data.size = uint32_t(sound.samples.size());
        clip->data.format = KXaudioformatlinear;
        clip->data.channels = 1;
        clip->data.sampleSize = 1;
        // The clip's rate has 16 bits, so a higher one is capped instead of wrapping: 70000
        // becomes 65535.
        clip->data.rate = uint16_t(std::min<uint32_t>(sound.rate, 0xFFFF));
        build.stack->AddAudioClip(held.release());
    }
    return true;
}

// The order matters. Cards add contents to background parts and set picture visibility,
// backgrounds then take their pictures, and what is left becomes top-level images. The first
// failure stops the conversion.
bool ConvertAll(Build &build)
{
    if (!ConvertCards(build))
        return false;
    for (KXOldStackLayer &record : build.context.backgrounds) {
        KXGroup *group = GroupFromBackground(build, record);
        if (group == nullptr)
            return false;
        build.stack->AddControl(group);
    }
    for (KXOldStackBitmap &bitmap : build.context.bitmaps) {
        if (bitmap.taken)
            continue;
        KXImage *image = ImageFromBitmap(bitmap, build.stack);
        if (image == nullptr)
            return false;
        build.stack->AddControl(image);
    }
    return ConvertResourceImages(build, build.context.icons, "Imported icons") &&
           ConvertResourceImages(build, build.context.cursors, "Imported cursors") && ConvertSounds(build);
}

// The stack's name: the text after the last "/".
std::string BaseName(const std::string &path)
{
    // "disk/stacks/Home" gives "Home". A path that ends in "/" gives an empty name, which
    // KXOldStackBuild replaces.
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

uint32_t KXOldStackIconMap(const KXOldStack &context, uint16_t iconId)
{
    struct Entry {
        uint16_t icon;
        uint16_t stored;
    };
    static const Entry kTable[] = {
#include "objects/obj_oldstackicons.inc"
    };
    if (iconId == 0)
        return 0;
    // An icon from the file itself comes before the table. Its id is returned unchanged because
    // the image made from it keeps that id.
    for (const KXOldStackBitmap &icon : context.icons)
        if (icon.id == iconId)
            return iconId;
    for (const Entry &entry : kTable)
        if (entry.stored == iconId)
            return entry.icon;
    // A nonzero id found in neither place still gets an icon, this fixed one.
    return 330;
}

int KXOldStackBuild(KXOldStack &context, KXStack **out)
{
    *out = nullptr;
    KXStack *stack = Copy(KXtemplatestack);
    if (stack == nullptr)
        return KXoldstackfailed;
    // Owns the stack until the end, so a failure on the way deletes it and *out stays null.
    std::unique_ptr<KXStack> held(stack);
    stack->flags |= KXstackflaghcaddressing | KXstackflaghcstack | KXstackflagdynamicpaths;
    std::string name = BaseName(context.name);
    if (!stack->SetName(name.empty() ? "Untitled" : name.c_str()) || !SetScript(stack, context.script) ||
        !stack->SetTextAttrs(KXobjectfontownmask, "helvetica", kPlainStyle, 12))
        return KXoldstackfailed;
    stack->textHeight = 16;
    stack->rect = KXRectangle{0, 0, context.cardWidth, context.cardHeight};
    // The file must have been read by now, because that sets the highest id: if it is 5000, the
    // first new control gets 5001.
    Build build{context, stack, KXoldstackhighestid + 1};
    if (!ConvertAll(build))
        return KXoldstackfailed;
    // The first converted card becomes the current one; with no cards this is null.
    stack->currentCard = stack->cards;
    // The stack's id is its counter: the last id handed out.
    stack->id = std::max(stack->id, build.nextId - 1);
    // Comes after ConvertAll, when both the groups and the cards' references to them exist.
    stack->FlagSharedGroups();
    *out = held.release();
    return KXoldstackdone;
}

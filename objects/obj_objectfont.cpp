// The font an object draws its text with: opened from its own text
// attributes, or shared with its owner's, and made again when attributes
// along the owner chain change.
#include "objects/obj_object.h"

#include "graphics/library/gfx_foundation.h"
#include "objects/obj_stack.h"
#include "objects/obj_textextent.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_font.h"

#include <algorithm>

namespace {

bool AsksPrinterLayout(const KXObject *object)
{
    return object->GetType() == KXobjecttypestack && (object->flags & KXstackflagformatforprinting) != 0;
}

bool NeedsOwnFont(const KXObject *object)
{
    return (object->fontFlags & KXobjectfontownmask) != 0 || AsksPrinterLayout(object);
}

// The font of the object's effective attributes, from the font cache; false
// when no object along the chain names a font or memory runs out.
bool CreateOwnFont(KXObject *object, KXFont *parentFont, KXFont **out)
{
    KXName *name;
    uint16_t size, style;
    object->GetFontAttrs(&name, &size, &style);
    if (name == nullptr)
        return false;
    bool printerLayout = KXFontGetLayoutFlag(parentFont) || AsksPrinterLayout(object);
    return KXFontCreateForStyle(name, style, size, out, printerLayout);
}

}  // namespace

void KXObject::OpenFont()
{
    if (GetType() == KXobjecttypeimage)
        return;
    bool borrowed = owner != nullptr && owner->font == nullptr;
    if (borrowed)
        owner->OpenFont();
    KXFont *parent = owner != nullptr ? owner->font : nullptr;
    KXFont *made = nullptr;
    if (!NeedsOwnFont(this) || !CreateOwnFont(this, parent, &made))
        made = KXFontRetain(parent);
    KXFontRelease(font);
    font = made;
    if (borrowed)
        owner->ReleaseFont();
}

void KXObject::ReleaseFont()
{
    KXFontRelease(font);
    font = nullptr;
}

bool KXObject::RecomputeFonts(KXFont *parentFont)
{
    if (NeedsOwnFont(this)) {
        KXFont *made = nullptr;
        if (CreateOwnFont(this, parentFont, &made)) {
            bool changed = made != font;
            KXFontRelease(font);
            font = made;
            return changed;
        }
    }
    if (font == parentFont)
        return false;
    KXFontRelease(font);
    font = KXFontRetain(parentFont);
    return true;
}

KXTextExtent KXObjectMeasureTextExtent(KXObject *object, const KXStringRef &text, bool unicode)
{
    bool opened = object->font == nullptr;
    if (opened)
        object->OpenFont();
    KXStack *stack = object->GetStack();
    KXGfxTransform transform = stack != nullptr ? stack->GetDeviceTransform() : KXGfxTransformMakeIdentity();
    KXTextExtent extent;
    extent.ascent = KXFontGetAscent(object->font);
    extent.descent = KXFontGetDescent(object->font);
    extent.width =
        object->font != nullptr ? KXFontMeasureText(object->font, text.data, text.length, unicode, transform) : 0;
    if (opened)
        object->ReleaseFont();
    return extent;
}

// The rectangle keeps its 16-bit fields: a wider text is capped there, and
// whoever needs the true width asks KXObjectMeasureTextExtent.
KXRectangle KXObject::MeasureText(const KXStringRef &text, bool unicode)
{
    KXTextExtent extent = KXObjectMeasureTextExtent(this, text, unicode);
    int32_t width = std::min<int32_t>(std::max<int32_t>(extent.width, 0), UINT16_MAX);
    return KXRectangle{0, int16_t(-extent.ascent), uint16_t(width), uint16_t(extent.ascent + extent.descent)};
}

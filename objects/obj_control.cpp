#include "objects/obj_control.h"

#include "foundation/fnd_objectnames.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "text/txt_field.h"

#include <cstdio>

int16_t KXdefaultmargin = 4;
uint16_t KXminimumsize = 8;
uint16_t KXfocusborderwidth = 2;
uint16_t KXlookandfeel = 5;
KXControl *KXmousecontrol = nullptr;

KXControl::KXControl()
    : pointerX(0), pointerY(0), leftMargin(KXdefaultmargin), rightMargin(KXdefaultmargin),
      topMargin(KXdefaultmargin), bottomMargin(KXdefaultmargin), effects(nullptr), layerId(0), layerChange(0),
      layerMode(KXlayermodestatic), layerCache(0)
{
    rect = KXRectangle{-1, -1, uint16_t(16 * KXminimumsize), uint16_t(4 * KXminimumsize)};
    ResetLayerCache();
}

KXControl::KXControl(const KXControl &source)
    : KXObject(source), pointerX(0), pointerY(0), leftMargin(source.leftMargin), rightMargin(source.rightMargin),
      topMargin(source.topMargin), bottomMargin(source.bottomMargin), effects(nullptr), layerId(0), layerChange(0),
      layerMode(source.layerMode & KXlayermodemask), layerCache(0)
{
    // Copying effects belongs to the image component's effects record,
    // which no control can hold before it exists.
    state &= ~KXobjectstatefocused;
    ResetLayerCache();
}

KXControl::~KXControl()
{
    if (KXmousecontrol == this)
        KXmousecontrol = nullptr;
}

void KXControl::ResetLayerCache()
{
    layerMode &= KXlayermodemask;
    layerCache = 0;
    layerChange |= KXlayerchanged;
    layerId = 0;
}

void KXControl::SetRecordLayerMode(uint8_t mode)
{
    layerMode = (layerMode & ~uint32_t(KXlayermodemask)) | (mode & KXlayermodemask);
    layerChange |= KXlayerchanged;
}

bool KXControl::IsOfType(uint32_t type) const
{
    uint32_t own = GetType();
    return type == own || (type == KXobjecttypecontrol && own > KXobjecttypecard);
}

KXControl *KXControl::Clone(bool, uint32_t, bool)
{
    fprintf(stderr, "Control: ERROR %s cannot be copied\n", GetTypeName());
    return nullptr;
}

KXControl *KXControl::FindByNumber(uint32_t type, uint16_t &count)
{
    if (!IsOfType(type))
        return nullptr;
    if (count == 0)
        return this;
    count--;
    return nullptr;
}

KXControl *KXControl::FindByName(uint32_t type, const char *text)
{
    if (IsOfType(type) && KXObjectNameMatches(text, GetType(), KXNameGetCString(name)))
        return this;
    return nullptr;
}

KXControl *KXControl::FindById(uint32_t type, uint32_t wanted, bool alt)
{
    if (IsOfType(type) && (id == wanted || (alt && altId != 0 && altId == wanted)))
        return this;
    return nullptr;
}

bool KXControl::CountUpTo(uint32_t type, const KXObject *stop, uint16_t &count)
{
    if (IsOfType(type) && count < 0xFFFF)
        count++;
    return stop == this;
}

KXControl *KXControlCreateForTag(uint8_t tag)
{
    switch (tag) {
    case KXrecordtaggroup:
        return new (std::nothrow) KXGroup;
    case KXrecordtagfield:
        return new (std::nothrow) KXField;
    default:
        // Buttons, fields, images, scrollbars, graphics, players and the
        // rest join here with their classes; their records carry no
        // length, so until then they cannot be read or skipped.
        return nullptr;
    }
}

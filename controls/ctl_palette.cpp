#include "controls/ctl_palette.h"

#include "foundation/fnd_stream.h"
#include "objects/obj_stack.h"

#include <new>

KXMagnifier *KXmagnifiercontrol = nullptr;

KXControl *KXColorPalette::Clone(bool, uint32_t, bool)
{
    return new (std::nothrow) KXColorPalette(*this);
}

int KXColorPalette::Save(KXStream *stream, uint32_t part, bool extended)
{
    int status = KXStreamWriteUInt8(KXrecordtagcolorpalette, stream);
    if (status == 0)
        status = KXObject::Save(stream, part, extended);
    if (status == 0)
        status = SaveCustomPropertySets(stream);
    return status;
}

int KXColorPalette::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    if (status == 0)
        status = LoadCustomPropertySets(stream);
    return status;
}

KXMagnifier::~KXMagnifier()
{
    if (KXmagnifiercontrol == this)
        KXmagnifiercontrol = nullptr;
}

KXControl *KXMagnifier::Clone(bool, uint32_t, bool)
{
    return new (std::nothrow) KXMagnifier(*this);
}

int KXMagnifier::Save(KXStream *stream, uint32_t part, bool extended)
{
    int status = KXStreamWriteUInt8(KXrecordtagmagnifier, stream);
    if (status == 0)
        status = KXObject::Save(stream, part, extended);
    return status;
}

int KXMagnifier::Load(KXStream *stream, const char *version)
{
    return KXObject::Load(stream, version);
}

void KXMagnifier::Open()
{
    KXControl::Open();
    KXmagnifiercontrol = this;
    cursorSet = 0;
}

void KXMagnifier::Close()
{
    KXControl::Close();
    // Ending the magnification of the image comes with the image's
    // magnify mode.
    if (KXmagnifiercontrol == this)
        KXmagnifiercontrol = nullptr;
}

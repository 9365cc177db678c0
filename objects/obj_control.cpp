/*
 * Holds what controls share: default geometry, copying, layer bookkeeping, the search and count
 * steps, and text records. A search visits one control at a time, and each answers for itself
 * through IsOfType; the number or count being worked out lives in the caller's variable and passes
 * from call to call. Changes to the layer mode only mark the layer as changed, leaving the
 * recomputation for later. SaveText and LoadText choose between native bytes and UTF-16 by the
 * control's font flags, so those flags must be right before either runs.
 */
#include "objects/obj_control.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_objectnames.h"
#include "foundation/fnd_stream.h"
#include "controls/ctl_button.h"
#include "controls/ctl_eps.h"
#include "controls/ctl_graphic.h"
#include "controls/ctl_palette.h"
#include "controls/ctl_scrollbar.h"
#include "media/med_effects.h"
#include "media/med_image.h"
#include "media/med_player.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "text/txt_field.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

int16_t KXdefaultmargin = 4;
uint16_t KXminimumsize = 8;
uint16_t KXfocusborderwidth = 2;
uint16_t KXlookandfeel = KXlookandfeelwindows95;
KXControl *KXmousecontrol = nullptr;

KXControl::KXControl()
    : pointerX(0), pointerY(0), leftMargin(KXdefaultmargin), rightMargin(KXdefaultmargin),
      topMargin(KXdefaultmargin), bottomMargin(KXdefaultmargin), effects(nullptr), layerId(0), layerChange(0),
      layerMode(KXlayermodestatic), layerCache(0), marksLayerId(0)
{
    // With the minimum size of 8 this gives a rectangle 128 wide and 32 high.
    rect = KXRectangle{-1, -1, uint16_t(16 * KXminimumsize), uint16_t(4 * KXminimumsize)};
    ResetLayerCache();
}

// The copy takes over the margins and the requested layer mode, but no layer ids or pointer
// position, because those belong to the source alone.
KXControl::KXControl(const KXControl &source)
    : KXObject(source), pointerX(0), pointerY(0), leftMargin(source.leftMargin), rightMargin(source.rightMargin),
      topMargin(source.topMargin), bottomMargin(source.bottomMargin), effects(nullptr), layerId(0), layerChange(0),
      layerMode(source.layerMode & KXlayermodemask), layerCache(0), marksLayerId(0)
{
    // Without memory for them the copy has no effects.
    if (!KXBitmapEffectsAssign(&effects, source.effects))
        effects = nullptr;
    // The focus stays with the source, so the copy must not claim it.
    state &= ~KXobjectstatefocused;
    ResetLayerCache();
}

KXControl::~KXControl()
{
    KXBitmapEffectsClear(&effects);
    // The global would otherwise point to a destroyed control.
    if (KXmousecontrol == this)
        KXmousecontrol = nullptr;
}

void KXControl::ResetLayerCache()
{
    // Only the requested mode in bits 0-2 survives; the computed bits above it go together with
    // the cached flags and ids they describe.
    layerMode &= KXlayermodemask;
    layerCache = 0;
    layerChange |= KXlayerchanged;
    layerId = 0;
    marksLayerId = 0;
}

void KXControl::SetRecordLayerMode(uint8_t mode)
{
    // Replaces bits 0-2 and keeps the rest: a word of 0x12 given mode 0x09 becomes 0x11.
    layerMode = (layerMode & ~uint32_t(KXlayermodemask)) | (mode & KXlayermodemask);
    layerChange |= KXlayerchanged;
}

bool KXControl::IsOfType(uint32_t type) const
{
    uint32_t own = GetType();
    // Relies on the numeric order of the type constants: every type above the card type counts as
    // a control, so a new type's value decides whether it matches.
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
    // Only controls of the type use up the count. With count 2, the first two matches lower it to
    // 1 and 0, and the third is returned.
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
    // An alternate id of 0 means none, so a search for 0 never matches through it.
    if (IsOfType(type) && (id == wanted || (alt && altId != 0 && altId == wanted)))
        return this;
    return nullptr;
}

bool KXControl::CountUpTo(uint32_t type, const KXObject *stop, uint16_t &count)
{
    if (IsOfType(type) && count < 0xFFFF)
        count++;
    // The stop object ends the count even when it is not of the type, in which case it adds
    // nothing.
    return stop == this;
}

bool KXControl::MarginsAreDefault() const
{
    // Compares with the current global, so changing that changes the answer for controls that
    // already exist.
    return leftMargin == KXdefaultmargin && rightMargin == KXdefaultmargin && topMargin == KXdefaultmargin &&
           bottomMargin == KXdefaultmargin;
}

int KXControl::SaveText(KXStream *stream, const char *text, uint16_t length)
{
    // The reader takes the text as UTF-16 whenever the character-set byte
    // says unicode, inherited or own: write it in that form.
    bool unicode = (fontFlags & (KXobjectfontunicodemark | KXobjectfontunicode)) != 0;
    bool stored = (fontFlags & KXobjectfontunicodemark) != 0;
    // When the two are equal the text is already in the form to be written. Otherwise it is held
    // as native bytes under an inherited unicode font, and each byte is widened below.
    if (unicode == stored)
        return KXStreamWriteUnicodeString(text, length, stream, unicode, 2);
    std::vector<uint16_t> units(length);
    for (uint16_t i = 0; i < length; i++)
        units[i] = KXNativeByteToUnicode(uint8_t(text[i]));
    uint64_t bytes = uint64_t(units.size()) * 2;
    // Widening doubles the length: 32767 characters make 65534 bytes and fit, 32768 make 65536 and
    // fail before anything is written.
    if (bytes > 0xFFFE)
        return KX_STREAM_ERROR;
    return KXStreamWriteUnicodeString(reinterpret_cast<const char *>(units.data()), uint32_t(bytes), stream, true,
                                      2);
}

int KXControl::LoadText(KXStream *stream, char **text, uint16_t *length)
{
    bool unicode = (fontFlags & KXobjectfontunicodemark) != 0;
    char *read;
    uint32_t n;
    int status = KXStreamReadUnicodeString(&read, &n, stream, unicode, 2);
    if (status != KX_STREAM_DONE)
        return status;
    // UTF-16 needs an even byte count, so 5 bytes are refused, and the length must fit the 16-bit
    // result.
    if ((unicode && n % 2 != 0) || n > 0xFFFF) {
        KXMemoryDeallocate(read);
        return KX_STREAM_ERROR;
    }
    char *copy = nullptr;
    if (read != nullptr && n != 0) {
        // The two extra bytes end the text in either form, as one UTF-16 unit or as a native NUL.
        copy = new (std::nothrow) char[n + 2];
        if (copy == nullptr) {
            KXMemoryDeallocate(read);
            return KX_STREAM_ERROR;
        }
        std::memcpy(copy, read, n);
        copy[n] = copy[n + 1] = '\0';
    }
    KXMemoryDeallocate(read);
    // Reached only after everything that can fail, so on an error the caller keeps its old text
    // and length. The old buffer must come from new[] or be null.
    delete[] *text;
    *text = copy;
    *length = copy != nullptr ? uint16_t(n) : 0;
    return KX_STREAM_DONE;
}

KXControl *KXControlCreateForTag(uint8_t tag)
{
    // The caller owns the new control. Null can also mean that memory ran out, not just an unknown
    // tag.
    switch (tag) {
    case KXrecordtaggroup:
        return new (std::nothrow) KXGroup;
    case KXrecordtagfield:
        return new (std::nothrow) KXField;
    case KXrecordtagbutton:
        return new (std::nothrow) KXButton;
    case KXrecordtagscrollbar:
        return new (std::nothrow) KXScrollbar;
    case KXrecordtaggraphic:
        return new (std::nothrow) KXGraphic;
    case KXrecordtageps:
        return new (std::nothrow) KXEPS;
    case KXrecordtagcolorpalette:
        return new (std::nothrow) KXColorPalette;
    case KXrecordtagmagnifier:
        return new (std::nothrow) KXMagnifier;
    case KXrecordtagplayer:
        return new (std::nothrow) KXPlayer;
    case KXrecordtagimage:
        return new (std::nothrow) KXImage;
    default:
        // Not a control tag: records carry no length, so an unknown one
        // cannot be skipped.
        return nullptr;
    }
}

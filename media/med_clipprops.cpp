// The properties audio and video clips answer themselves: an audio clip's
// loudness, where it plays and its size; a video clip's size, refresh
// switch, frame rate, scale and movie bytes. Every other property is the
// object base's.
#include "media/med_clip.h"

#include "foundation/fnd_number.h"
#include "objects/obj_properties.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace {

enum : uint32_t {
    KXpropertydontrefresh = 405,
    KXpropertyframerate = 406,
    KXpropertyscale = 442,
};

// The loudness a text gives, held to 0..100; false when it is not a whole
// signed 16-bit number.
bool KXClipLoudnessParse(const KXStringRef &text, uint16_t *loudness)
{
    int32_t whole = 0;
    // The range is tested before the clamp: 200 is a valid 16-bit number and becomes 100, -5
    // becomes 0, but 40000 fails and *loudness is left alone.
    if (!KXTextToInt32(text, &whole) || whole < INT16_MIN || whole > INT16_MAX)
        return false;
    *loudness = uint16_t(whole > 100 ? 100 : whole <= 0 ? 0 : whole);
    return true;
}

}  // namespace

// Returns 1 when value holds the answer and 0 when the text could not be copied.
int KXAudioClip::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    switch (property) {
    case KXpropertyplayloudness:
        value.SetUnsigned(playLoudness);
        return 1;
    case KXpropertyplaydestination: {
        // The destination is kept as a flag bit, not as text, so one of these two words is the
        // answer.
        const char *where = (flags & KXaudioflagexternal) != 0 ? "external" : "internal";
        return value.CopyText(where, uint32_t(strlen(where))) ? 1 : 0;
    }
    case KXpropertysize:
        value.SetUnsigned(data.size);
        return 1;
    default:
        return KXObject::GetProp(part, property, value, effective);
    }
}

// The size can be read but has no case here, so an attempt to set it goes to the object base.
int KXAudioClip::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    if (property != KXpropertyplayloudness && property != KXpropertyplaydestination)
        return KXObject::SetProp(part, property, value);
    value.EnsureText();
    KXStringRef text = value.GetText();
    if (property == KXpropertyplaydestination) {
        // Letter case does not matter. Any text other than "external" clears the flag and so means
        // internal, without an error. The length is compared first, so strncasecmp stays within
        // the text.
        SetFlag(KXaudioflagexternal, text.length == 8 && strncasecmp(text.data, "external", 8) == 0);
        return 1;
    }
    uint16_t loudness = 0;
    // A bad loudness is reported before anything is stored, so both playLoudness and its flag keep
    // their old state.
    if (!KXClipLoudnessParse(text, &loudness))
        return KXPropertyFail(KXerroraudioloudness, text) ? 1 : 0;
    playLoudness = loudness;
    // Only a loudness other than full is kept in the record.
    SetFlag(KXaudioflagloudness, loudness != 100);
    return 1;
}

int KXVideoClip::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    switch (property) {
    case KXpropertysize:
        value.SetUnsigned(size);
        return 1;
    case KXpropertydontrefresh:
        value.SetBoolean((flags & KXvideoflagdontrefresh) != 0);
        return 1;
    case KXpropertyframerate:
        // frameRate counts only while its flag is set; without the flag the answer is empty, which
        // differs from a rate of 0.
        if ((flags & KXvideoflagframerate) != 0)
            value.SetUnsigned(frameRate);
        else
            value.Clear();
        return 1;
    case KXpropertyscale:
        value.SetNumber(scale);
        return 1;
    case KXpropertytext:
        // bytes can be null while size is not 0 (see IsComplete), so the length is taken as 0
        // then.
        return value.CopyText(reinterpret_cast<const char *>(bytes), bytes != nullptr ? size : 0) ? 1 : 0;
    default:
        return KXObject::GetProp(part, property, value, effective);
    }
}

int KXVideoClip::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    if (property != KXpropertydontrefresh && property != KXpropertyframerate && property != KXpropertyscale &&
        property != KXpropertytext)
        return KXObject::SetProp(part, property, value);
    value.EnsureText();
    KXStringRef text = value.GetText();
    switch (property) {
    case KXpropertydontrefresh: {
        bool on = false;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        SetFlag(KXvideoflagdontrefresh, on);
        return 1;
    }
    case KXpropertyframerate: {
        // Empty text takes the frame rate away by clearing the flag. The old number stays in
        // frameRate, but GetProp no longer reports it.
        if (text.length == 0) {
            SetFlag(KXvideoflagframerate, false);
            return 1;
        }
        uint32_t rate = 0;
        // The limit is the largest value the 16-bit frameRate can hold, so the cast below loses
        // nothing.
        if (!KXPropertyWholeUnsigned(text, 0xFFFF, &rate))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        frameRate = uint16_t(rate);
        SetFlag(KXvideoflagframerate, true);
        return 1;
    }
    case KXpropertyscale: {
        double real = 0.0;
        if (!KXTextToDouble(text, false, &real))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        scale = real;
        SetFlag(KXvideoflagscale, true);
        return 1;
    }
    default: {
        // The movie bytes are replaced by a copy of the value's.
        uint8_t *copy = nullptr;
        // Empty text leaves copy null and size 0, a clip without a movie that still counts as
        // complete.
        if (text.length != 0) {
            copy = new (std::nothrow) uint8_t[text.length];
            if (copy == nullptr)
                return 0;
            memcpy(copy, text.data, text.length);
        }
        // The old bytes go only after the new copy exists, so a failed allocation leaves the clip
        // with its former movie.
        delete[] bytes;
        bytes = copy;
        size = text.length;
        return 1;
    }
    }
}

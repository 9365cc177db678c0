// The properties an audio clip answers itself: its loudness, where its
// sound goes and the size of its samples.
#include "media/med_clip.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "objects/obj_properties.h"
#include "script/scr_workvalue.h"

#include <algorithm>

int KXAudioClip::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    switch (property) {
    case KXpropertyplayloudness:
        value.SetUnsigned(playLoudness);
        return 1;
    case KXpropertyplaydestination:
        value.SetStaticCString((flags & KXaudioflagexternal) != 0 ? "external" : "internal");
        return 1;
    case KXpropertysize:
        value.SetUnsigned(data.size);
        return 1;
    default:
        return KXObject::GetProp(part, property, value, effective);
    }
}

int KXAudioClip::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    switch (property) {
    case KXpropertyplayloudness: {
        int32_t loudness;
        if (!KXTextToInt32(text, &loudness) || loudness < -32768 || loudness > 32767)
            return KXPropertyFail(KXerroraudioloudness, text) ? 1 : 0;
        playLoudness = uint16_t(std::clamp<int32_t>(loudness, 0, 100));
        // Only a loudness other than the full one is saved with the clip.
        SetFlag(KXaudioflagloudness, playLoudness != 100);
        return 1;
    }
    case KXpropertyplaydestination:
        SetFlag(KXaudioflagexternal, text.EqualsNoCase(KXStringRef("external", 8)));
        return 1;
    default:
        return KXObject::SetProp(part, property, value);
    }
}

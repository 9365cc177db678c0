// The media library's visual effects are the engine's own transitions:
// each has a name and a four-character type, and a coded description is
// the container type "qtfx" followed by the effect's type. Descriptions
// are text without NUL bytes, so that they pass through variables and the
// visual statement unchanged.
#include "media/med_qteffect.h"

#include "commands/cmd_soundprops.h"
#include "graphics/gfx_visualeffect.h"
#include "graphics/library/gfx_image.h"
#include "platform/shim/shim_media.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <cassert>
#include <cstring>

namespace {

struct KXQuickTimeEffectEntry {
    const char *name;
    const char *type;  // four characters
    uint32_t code;     // the engine's effect
};

// Sorted byte-wise by name.
const KXQuickTimeEffectEntry kEffects[] = {
    {"barn door", "bndr", KXeffectbarndoor},
    {"checkerboard", "chkb", KXeffectcheckerboard},
    {"dissolve", "dslv", KXeffectdissolve},
    {"iris", "iris", KXeffectiris},
    {"plain", "plan", KXeffectplain},
    {"push", "push", KXeffectpush},
    {"reveal", "rvel", KXeffectreveal},
    {"scroll", "scrl", KXeffectscroll},
    {"shrink", "shrk", KXeffectshrink},
    {"stretch", "strc", KXeffectstretch},
    {"venetian blinds", "vbld", KXeffectvenetianblinds},
    {"wipe", "wipe", KXeffectwipe},
    {"zoom", "zoom", KXeffectzoom},
};

const char kContainerType[] = "qtfx";
const size_t kTypeLength = 4;

// The prepared effect: the engine's effect, its direction and the two
// pictures (held).
struct KXQuickTimeEffectRun {
    uint32_t code = KXeffectnone;
    uint32_t direction = 0;
    KXGfxImage *start = nullptr;
    KXGfxImage *target = nullptr;
};
KXQuickTimeEffectRun gRun;

// Whether the media library may be used, initialising it on first use.
bool MediaReady()
{
    return KXdontuseqt == 0 && KXMediaInitialize();
}

const KXQuickTimeEffectEntry *FindByName(const std::string &name)
{
    for (const KXQuickTimeEffectEntry &entry : kEffects)
        if (strcasecmp(entry.name, name.c_str()) == 0 && name.size() == strlen(entry.name))
            return &entry;
    return nullptr;
}

// The effect of a coded description, or else of a name of the list.
const KXQuickTimeEffectEntry *FindByDescription(const std::string &text)
{
    const size_t prefix = sizeof kContainerType - 1;
    if (text.size() == prefix + kTypeLength && text.compare(0, prefix, kContainerType) == 0) {
        for (const KXQuickTimeEffectEntry &entry : kEffects)
            if (text.compare(prefix, kTypeLength, entry.type) == 0)
                return &entry;
        return nullptr;
    }
    return FindByName(text);
}

}  // namespace

std::string KXQuickTimeListEffects()
{
    if (!MediaReady())
        return std::string();
    std::string text;
    for (const KXQuickTimeEffectEntry &entry : kEffects)
        text += (text.empty() ? "" : "\n") + std::string(entry.name);
    return text;
}

std::string KXQuickTimeEffectDescribe(const std::string &name)
{
    const KXQuickTimeEffectEntry *entry = FindByName(name);
    return entry != nullptr ? std::string(kContainerType) + entry->type : std::string();
}

void KXQuickTimeEffectDialog(KXWorkValue &value, const KXEffectChooser &choose)
{
    value.Clear();
    if (!MediaReady()) {
        KXServicesResultSet("could not initialize quicktime");
        return;
    }
    std::string names = KXQuickTimeListEffects();
    if (names.empty()) {
        KXServicesResultSet("can't get effect list");
        return;
    }
    std::string picked;
    bool shown = choose(names, &picked);
    // The chooser may have used the value on its way.
    value.Clear();
    if (!shown) {
        KXServicesResultSet("can't open dialog");
        return;
    }
    // Anything but a name of the list counts as no choice.
    std::string description = KXQuickTimeEffectDescribe(picked);
    if (description.empty()) {
        KXServicesResultSet("Cancel");
        return;
    }
    if (!value.CopyText(description.data(), uint32_t(description.size())))
        KXServicesResultSet("can't open dialog");
}

bool KXQuickTimeRunEffect(const std::string &description, uint32_t direction, KXGfxImage *start,
                          KXGfxImage *target, const KXRectangle &rect)
{
    KXQuickTimeEndEffect();
    const KXQuickTimeEffectEntry *entry = FindByDescription(description);
    // The effects are the engine's own: the media library is not started
    // for them, only its switch is honoured.
    if (entry == nullptr || KXdontuseqt != 0 || start == nullptr || target == nullptr)
        return false;
    auto fits = [&](KXGfxImage *image) {
        return uint32_t(KXGfxImageGetWidth(image)) == rect.width && uint32_t(KXGfxImageGetHeight(image)) == rect.height;
    };
    if (!fits(start) || !fits(target))
        return false;
    gRun.code = entry->code;
    gRun.direction = direction;
    gRun.start = KXGfxImageRetain(start);
    gRun.target = KXGfxImageRetain(target);
    return true;
}

bool KXQuickTimeEffectStep(const KXRectangle &rect, KXGfxContext *surface, uint32_t e, uint32_t d)
{
    if (gRun.start == nullptr || d == 0 || e > d)
        return false;
    KXEffectStep step{gRun.start, gRun.target, gRun.code, gRun.direction, rect, e, d};
    return KXEffectRenderStep(surface, step);
}

void KXQuickTimeEndEffect()
{
    KXGfxImageRelease(gRun.start);
    KXGfxImageRelease(gRun.target);
    gRun = KXQuickTimeEffectRun();
}

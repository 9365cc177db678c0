// The description of a control that the native theme draws from: which
// widget, its state, the part asked for and the control it stands for.
// Controls fill it (KXControl::GetThemeWidgetInfo and the overrides of
// their classes); without a theme it only tells a control's state.
#ifndef KX_PLATFORM_WINDOWS_WIDGETINFO_H
#define KX_PLATFORM_WINDOWS_WIDGETINFO_H

#include <cstdint>

class KXControl;

// State bits of a widget.
enum : uint32_t {
    KXwidgetstatedisabled = 0x1,
    KXwidgetstatepressed = 0x2,
    KXwidgetstatehilited = 0x4,
    KXwidgetstatedefault = 0x8,
    KXwidgetstatemouseover = 0x10,
    KXwidgetstatefocused = 0x20,
};

struct KXWidgetInfo {
    uint32_t type;
    uint32_t state;
    uint32_t flags;
    uint32_t part;
    uint32_t extraKind;
    void *extraData;
    KXControl *control;
};

#endif

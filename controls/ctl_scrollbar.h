// The scrollbar control in its three styles (scrollbar, scale, progress):
// its value range, thumb and number format, construction, copying and its
// stack-file record. Fields and groups own embedded scrollbars of this
// class.
#ifndef KX_CONTROLS_SCROLLBAR_H
#define KX_CONTROLS_SCROLLBAR_H

#include "objects/obj_control.h"

#include <cstdint>

// Scrollbar bits of the object flags word.
enum : uint32_t {
    KXscrollbarflagorientation = 0x7,
    KXscrollbarflagvaluesset = 0x4000,
    KXscrollbarflagscale = 0x8000,
    KXscrollbarflagcustomrange = 0x10000,
    KXscrollbarflagshowvalue = 0x20000,
    KXscrollbarflagprogress = 0x40000,
};

class KXScrollbar : public KXControl {
public:
    KXScrollbar();
    KXScrollbar(const KXScrollbar &source);
    ~KXScrollbar() override;

    uint32_t GetType() const override { return KXobjecttypescrollbar; }
    const char *GetTypeName() const override { return "scrollbar"; }
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override { return SaveNoExtension(stream, part); }
    int Load(KXStream *stream, const char *version) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override
    {
        return LoadNoExtension(stream, version, length);
    }
    KXControl *Clone(bool attach, uint32_t mode, bool hidden) override;

    // The control whose content the scrollbar scrolls, or none.
    void SetOwnerControl(KXControl *control) { ownerControl = control; }
    // Marks the scrollbar as part of a field or group, drawn through it.
    void SetEmbedded() { embedded = true; }
    bool IsEmbedded() const { return embedded; }

    // ---- fields, in their fixed order
    double thumbPosition;
    double thumbSize;
    double lineIncrement;
    double pageIncrement;
    uint16_t labelThickness;
    uint16_t formatWidth;
    uint16_t formatMaxDecimals;
    uint16_t formatMinDecimals;
    char *startText;
    char *endText;
    double startValue;
    double endValue;
    uint8_t hoverPart;
    bool embedded;
    KXControl *ownerControl;

private:
    int LoadRangeText(KXStream *stream, char **text, double *value);
};

#endif

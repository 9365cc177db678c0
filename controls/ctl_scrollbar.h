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
    KXscrollbarflagshowborder = 0x20,
};

// State bit of a scrollbar: the thumb is being dragged (or the middle
// button's jump is under way).
enum : uint32_t { KXscrollbarstatearmed = 0x2000 };

// What the press under way does.
enum : uint16_t {
    KXscrollmodenone = 0,
    KXscrollmodebeginning = 1,
    KXscrollmodeend = 2,
    KXscrollmodelinedec = 3,
    KXscrollmodelineinc = 4,
    KXscrollmodepagedec = 5,
    KXscrollmodepageinc = 6,
};

// The press under way (one scrollbar at a time) and the value under it.
extern uint16_t KXscrollmode;
extern double KXscrolldragstart;
// Thumbs sized by the share of the range they show.
extern uint8_t KXproportionalthumbs;
// Milliseconds before the first repeat and between repeats of a held
// arrow or track press.
extern uint16_t KXrepeatdelay;
extern uint16_t KXrepeatrate;
// The colour ramp of the Macintosh look: seven greys and blues from
// entry 0 (a dark grey) through the light blues 1 to 5 to a light grey 6.
extern const KXColor KXmacintoshcolors[7];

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

    // ---- values and geometry (controls/ctl_scrollbarmouse.cpp)
    // The value clamped into the range; stores it, then (when it changed,
    // or a held arrow keeps reporting) sends the message with the value,
    // "scrollbarDrag" as well when the first was passed or not handled,
    // and lets the owner scroll.
    void MoveThumb(double value, KXName *message);
    // For an owner laying out an embedded scrollbar: the thumb size and
    // the page increment both become size, the start 0; no message.
    void SetValues(double position, double size, double line, double end);
    // Start 0, end 65535, no custom range, no range texts.
    void ResetRange();
    // Stores a new position and shows it; no message.
    void SetThumbPosition(double value);
    // A new border width that keeps the bar's inner thickness: the
    // rectangle grows or shrinks across its thin side by the difference
    // on each side.
    void SetBorderWidth(uint16_t width);
    // Marks the scrollbar for drawing: through the field or group it
    // belongs to when embedded.
    void Redraw();
    // Horizontal exactly when lower than wide.
    bool IsHorizontal() const { return rect.height < rect.width; }
    bool IsScale() const { return (flags & KXscrollbarflagscale) != 0; }
    bool IsProgress() const { return (flags & KXscrollbarflagprogress) != 0; }
    // Disabled, or a scrollbar whose thumb covers the whole range.
    bool IsInactive() const;
    // The bar: the rectangle less the value label's side, when it has one.
    KXRectangle GetBarRect() const;
    // Where the thumb stands for a value (height or width 0: no thumb).
    KXRectangle GetThumbRect(double value) const;

    // The bar's thickness across its length beside the value label of a
    // scale that shows its value (the whole thickness otherwise).
    void UpdateLabelWidth();
    // Opening and every new rectangle measure the value label again.
    void Open() override;
    void SetRect(const KXRectangle &rectangle) override;

    // ---- drawing (controls/ctl_scrollbardraw.cpp)
    // The scrollbar in its style and the current look: track, arrows,
    // thumb, progress fill, scale ticks or value label, border.
    void Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite) override;
    // The theme's widget type: progress bar, slider, small or full bar.
    uint16_t GetThemeWidgetType() const;
    // The scrollbar as the theme's widget of the type the caller set; its
    // values point to a record shared by every scrollbar.
    void GetThemeWidgetInfo(KXWidgetInfo &info) override;

    // ---- keys (controls/ctl_scrollbarkeys.cpp)
    // After the key messages: Home, End, the arrows and the page keys
    // move the thumb (with their value message, then "mouseUp" "1"); other
    // keys answer false.
    bool KeyDown(const char *text, uint32_t key) override;

    // ---- the pointer and the repeat timer
    // Unless its thumb is dragged, the part a theme shows under the
    // pointer follows it (the hover part); leaving clears it.
    bool MouseMove(int16_t x, int16_t y) override;
    void MouseLeave() override;
    bool MouseDown(uint16_t button) override;
    bool MouseUp(uint16_t button) override;
    bool DoubleDown(uint16_t button) override;
    bool DoubleUp(uint16_t button) override;
    // "internal" (first step) and "internal2" (repeats) of a held press;
    // "internal3" is accepted; the rest goes to the control base.
    void HandleTimer(KXName *message, KXParameter *parameters) override;

    // ---- properties (controls/ctl_scrollbarprops.cpp)
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;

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
    // The parts of the drawing. The progress fill's rectangle is the bar
    // inside its border; fillEnd is where the value puts the fill's end,
    // filled how far along the bar the fill reaches.
    void DrawValueLabel(KXDrawContext *context, const KXRectangle &thumb);
    void DrawScaleTicks(KXDrawContext *context, KXRectangle thumb);
    void DrawMacintoshScale(KXDrawContext *context, const KXRectangle &inner, const KXRectangle &thumb);
    void DrawWindowsScale(KXDrawContext *context, const KXRectangle &inner, const KXRectangle &thumb);
    void DrawMacintoshProgress(KXDrawContext *context, KXRectangle progress, int32_t fillEnd);
    void DrawProgressBlocks(KXDrawContext *context, KXRectangle progress, int64_t filled);
    void DrawMacintoshThumbGrip(KXDrawContext *context, const KXRectangle &thumb);
    void DrawTrack(KXDrawContext *context, const KXRectangle &inner, bool active);
    void DrawArrows(KXDrawContext *context, const KXRectangle &inner, bool active);
    void DrawThumb(KXDrawContext *context, KXRectangle thumb);
    void DrawFrame(KXDrawContext *context, const KXRectangle &bar, bool active);
    // The owner of the field a scrollbar is embedded in, whose back colour
    // the thumb takes; none for other scrollbars.
    KXObject *InFieldOwner() const;
    // One step of a held arrow or track press.
    void RepeatStep(KXName *message);
    // Whether a theme draws the scrollbar and follows the pointer over
    // its parts.
    bool ThemeTracksHover() const;
    // Sets the start or end value from a property's text.
    int SetRangeProp(bool start, const KXStringRef &text);
    int LoadRangeText(KXStream *stream, char **text, double *value);
};

#endif

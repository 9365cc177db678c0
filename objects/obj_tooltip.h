// The tooltip window: the one engine-owned stack that shows the tooltip
// text of the control under the pointer. Controls hand it their text as
// the pointer enters them and cards tell it where the pointer rests; it
// shows itself once the pointer has rested on the control for
// toolTipDelay milliseconds, and hides again after toolTipTime, when the
// pointer leaves, or on a press or a key.
//
// Without a window system the tip has no window: being shown is the
// engine's state (the shown flag, the text and the rectangle measured and
// placed below the pointer).
#ifndef KX_OBJECTS_TOOLTIP_H
#define KX_OBJECTS_TOOLTIP_H

#include "objects/obj_stack.h"

#include <cstdint>

class KXControl;
class KXDrawContext;
class KXFont;

// The state bit of the tooltip stack while a tip is shown.
enum : uint32_t { KXtooltipstateshown = 0x8000 };

class KXTooltip : public KXStack {
public:
    KXTooltip();
    ~KXTooltip() override;
    KXTooltip(const KXTooltip &) = delete;
    KXTooltip &operator=(const KXTooltip &) = delete;

    // Hides the tip.
    void Close() override;
    // "internal" shows the tip; any other message hides it.
    void HandleTimer(KXName *message, KXParameter *parameters) override;

    // The text to show (UTF-8, copied), or none. A tip on screen shows a
    // new text at once; otherwise the tip is due after the delay.
    void SetText(const char *text);
    // The pointer rests at the point (stack coordinates) over the control.
    void SetTarget(int16_t x, int16_t y, KXControl *control);
    // The control goes away: it is no longer the target.
    void ForgetTarget(KXObject *object);
    // Hides the tip and forgets what was due, keeping the text.
    void Cancel();
    // Shows the tip when the pointer still rests on the target of a stack
    // that is a palette or the active stack.
    void Show();
    // Draws the shown tip at (0, 0): the tooltip colour, each line in black
    // four pixels in from the left, and a border.
    void Render(KXDrawContext *context, const KXRectangle &dirty);

    bool IsShown() const { return (state & KXtooltipstateshown) != 0; }
    const char *GetText() const { return text; }
    KXControl *GetTarget() const { return target; }

    // ---- fields, in their fixed order
    char *text;
    int16_t pointerX;
    int16_t pointerY;
    KXControl *target;
    KXFont *tipFont;

private:
    // Whether the tip is up (headless: shown).
    bool IsOpen() const { return IsShown(); }
    // Measures the text's lines into the rectangle's width and height.
    void Measure();
};

// The tooltip window, made at start-up and deleted at shutdown (null
// outside).
extern KXTooltip *KXtooltip;
// Settings: the delay before a tip shows (ms, 0: never), how long it stays
// (ms), and its font and size (the system's tooltip font).
extern uint32_t KXtooltipdelay;
extern uint32_t KXtooltiptime;
extern const char *KXtooltipfont;
extern uint16_t KXtooltipfontsize;
// The tip's background colour.
extern KXColor KXtooltipcolor;

// Makes the tooltip window and gives it to the home object; false when
// memory runs out.
bool KXTooltipCreate();
// Takes it from the home object and deletes it.
void KXTooltipDestroy();

#endif

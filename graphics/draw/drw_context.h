// The drawing context: the one interface through which every object draws
// (stacks, cards, groups, controls, the tooltip, theme parts, images and
// text). It has no data of its own.
//
// The kinds (GetType):
// - KXGfxDrawContext (the screen): every call goes at once to a context of
//   the graphics library, whose pixels are a window's backing store, a
//   tile or an offscreen bitmap (a subclass of it draws printed marks onto
//   the page of a document, win_pagedevice.cpp).
// - KXGfxSnapshotDrawContext: the screen context in every respect but
//   GetType, so that objects drawn into a snapshot know it.
// - KXRecordingContext (printing): every drawing call becomes a mark that
//   keeps its geometry, the clip in force and its stroke and fill; layers
//   become group marks. Once the card has drawn itself the printer device
//   renders the marks onto the page (through a screen context over the
//   page, or rasterised where the page cannot take a mark as it is).
// Callers ask GetType to draw differently for print (the card's border,
// the image representation drawn, the anchors of links).
//
// Coordinates: every operation takes user space, in 16-bit integers
// (KXRectangle: x and y signed, width and height unsigned; KXPoint). The
// owner hands the context over with user space set to card coordinates
// (the card's top left at 0, 0, one unit a pixel of the stack at scale
// 1): a window's context carries the stack's view transform to device
// pixels (pixel scale, full-screen scaling), a snapshot's the snapshot's
// scale and offset, a sprite's layer its own origin (SetOrigin). The
// recording context has no transform: it records card coordinates, and the
// device maps them onto the page when it renders. Integer coordinates name
// pixel corners; where a stroke is laid through pixel centres the
// operation says so.
//
// State: the clip, the transform (origin), the ink, the opacity, the
// quality, the paint (a colour, a tiled pattern, a stipple or a gradient,
// shared by fills, strokes and text), the background colour, the line
// attributes, dashes and miter limit apply to everything drawn until they
// change. Save pushes them and Restore pops them: on the screen the whole
// drawing state, on the recording context the clip alone. The getters
// answer what was last set on the context, never what a Restore or the
// opening or closing of a layer brought in. Save and Restore must balance: a Restore without
// its Save disables a screen context for good (nothing it draws after
// shows), while the recording context ignores it.
//
// Ink and opacity: the ink (0..49, kKXInkSrcCopy the ordinary one; see
// graphics/pixels/pix_inkcombine.h) says how drawn pixels combine with the
// destination, the opacity (0..255) how much of them shows. The screen
// applies both to every drawing call; the recording context keeps them only
// in layers (a group mark holds the ink and opacity in force when it opens)
// and around images (DrawImage makes its own layer), so a caller that
// wants an ink or an opacity in print opens a layer, as every object does
// around itself.
//
// Layers: BeginLayer or BeginLayerWithEffects opens a layer that collects
// what is drawn until the matching EndLayer, which composites it onto what
// lies beneath with the ink, opacity (and effects) in force when it
// opened. Inside it drawing starts at srcCopy and full opacity. Layers
// nest, and every opening (BeginLayer, or BeginLayerWithEffects that
// answered true) takes exactly one EndLayer. A context may only count a
// layer that needs no pixels of its own (not forced, full opacity, an ink
// that draws as plain source-over); the count keeps the nesting right all
// the same.
//
// Failures are not reported: a screen context whose library context failed
// (memory, an unbalanced Restore) draws nothing from then on and keeps
// answering its getters; a mark that cannot be recorded is left out. A
// drawing step of a caller's that runs out of memory tells the context so
// (MarkFailed), which then fails in the same way.
//
// What a subclass keeps: the getters answer what was set; the nesting of
// layers and of Save and Restore; the clip and paint in force at each
// drawing call; GetType answers its kind. Contexts live for one drawing
// pass, on the main thread, and are deleted by their owner.
#ifndef KX_GRAPHICS_DRAW_CONTEXT_H
#define KX_GRAPHICS_DRAW_CONTEXT_H

#include "foundation/fnd_color.h"
#include "foundation/fnd_geometry.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"
#include "media/med_effects.h"

#include <cstdint>

struct KXGfxContext;
struct KXGfxRegion;
struct KXPattern;
struct KXGradientFill;
struct KXVectorPath;
struct KXWidgetInfo;
struct KXThemeElement;
class KXFont;

// The kinds of context (GetType).
enum : uint32_t {
    kKXDrawContextScreen = 0,
    kKXDrawContextSnapshot = 1,
    kKXDrawContextRecording = 2,
};

// Fill styles.
enum : uint16_t {
    kKXFillSolid = 0,
    kKXFillTiled = 1,
    kKXFillStippled = 2,
    kKXFillOpaqueStippled = 3,
};

// What DrawImage draws: flags bit 0 the transform applies, bit 1 the centre
// rectangle (a nine-part image) applies. Callers clear the whole record and
// fill in what they need.
struct KXImageDescription {
    uint8_t flags;
    KXGfxTransform transform;  // about the image's top-left corner
    KXGfxRect centre;          // the image's stretching part, in user units
    uint32_t filter_quality;   // resampling quality, 0 the lowest
    float x_scale, y_scale;  // image pixels per user unit; 0 means 1
    KXGfxImage *image;
    // The compressed source behind the image, for a printer that could
    // embed it; no context reads them (images print from their pixels).
    uint32_t compressed_kind;
    uint32_t compressed_data;
    uint32_t compressed_length;
};

class KXDrawContext {
public:
    virtual ~KXDrawContext() {}

    // A step of the drawing could not be done for lack of memory: a screen
    // context draws nothing more, as when its own drawing fails (a snapshot
    // then has no picture rather than one that lacks the step).
    virtual void MarkFailed() {}

    // ---- layers
    // Opens a layer (see the top of the file). The screen gives it pixels of
    // its own, as large as the clip, when forced, when the opacity is below
    // 255 or when the ink is not one drawn as plain source-over (srcCopy,
    // srcBic, notSrcBic, blendSrcOver), and only counts it otherwise (or
    // when the clip is empty). The recording context opens a
    // group mark holding the clip, ink and opacity when forced, when the
    // opacity is below 255, the ink is neither srcCopy nor blendSrcOver, or
    // the enclosing group has effects, and only counts it otherwise.
    virtual void BeginLayer(bool force) = 0;
    // Opens a layer whose content is drawn with the object's bitmap effects
    // (shadows, glows, colour overlay) when it ends; `rect` is the object's
    // rectangle, and the effects may reach past it. The screen always
    // answers true. The recording context answers false, opening nothing,
    // when the rectangle the effects need lies wholly outside the clip, and
    // otherwise narrows its clip to that rectangle (the clip stays so after
    // EndLayer, until a Restore or SetClip). A caller given false draws
    // nothing of the object and calls no EndLayer.
    virtual bool BeginLayerWithEffects(const KXBitmapEffects &effects, const KXRectangle &rect) = 0;
    // Closes the innermost layer and composites it. On the screen, closing a
    // layer that had pixels of its own also brings back the whole drawing
    // state of its opening (Saves left open inside it are dropped); closing
    // a counted one changes nothing. The recording context's outermost
    // group (the card) never closes.
    virtual void EndLayer() = 0;
    // kKXDrawContextScreen, kKXDrawContextSnapshot or kKXDrawContextRecording.
    virtual uint32_t GetType() = 0;
    // Says whether what follows is drawn over an opaque background of its
    // own (fields, buttons and groups with their opaque flag set it, and put
    // the answer back afterwards); answers the previous setting. Both kinds
    // ignore it: the screen answers true, the recording context false.
    virtual bool ChangeOpaque(bool opaque) = 0;
    // Called once on a fresh context before recorded marks are replayed
    // into it; nothing to do for every kind there is.
    virtual void Prepare() = 0;

    // ---- state, clip and transform
    // Pushes the drawing state (the screen: clip, transform, ink, opacity,
    // quality, paint and line attributes; the recording context: the clip).
    virtual void Save() = 0;
    // Pops what the matching Save pushed. On the screen a Restore with no
    // Save disables the context; the recording context ignores it.
    virtual void Restore() = 0;
    // Intersects the clip with the rectangle (user space). The screen clips
    // to its exact device edges, the recording context to the integer
    // rectangle.
    virtual void ClipToRect(const KXRectangle &rect) = 0;
    // Replaces the whole clip, the one the owner set included, by the
    // rectangle; the screen widens it to whole device pixels. Callers keep
    // within the area they were asked to draw.
    virtual void SetClip(const KXRectangle &rect) = 0;
    // The bounds of the clip in user space: on the screen widened to whole
    // units (x and y rounded down, far edges up), on the recording context
    // the rectangle it keeps.
    virtual KXRectangle GetClip() = 0;
    // The recording context takes back the clip in force when the innermost
    // group opened (for the card, its bounds); the screen does nothing (it
    // takes clips back with Restore).
    virtual void ClearClip() = 0;
    // Moves the origin so that user point (x, y) becomes (0, 0): later
    // coordinates are offset by (-x, -y), on top of the owner's transform;
    // Save keeps it. The recording context ignores it (printed cards are
    // drawn in card coordinates throughout).
    virtual void SetOrigin(int16_t x, int16_t y) = 0;
    // The screen resets the transform to the identity, the owner's
    // included, so that user space becomes the pixels drawn into; the
    // recording context ignores it.
    virtual void ClearOrigin() = 0;
    // 1 asks for antialiased drawing, anything else for aliased drawing.
    // A screen context made over a transform that is not whole (a
    // fractional scale) always antialiases. The recording context ignores
    // it: printed marks are antialiased where their fill is a gradient, and
    // the page's own mapping decides for the rest.
    virtual void SetQuality(uint8_t quality) = 0;

    // ---- ink, opacity, paint and line attributes
    // The ink of what follows (0..49; numbers outside draw as srcCopy).
    virtual void SetFunction(uint8_t ink) = 0;
    // The ink last set.
    virtual uint8_t GetFunction() = 0;
    // The opacity of what follows: 0 transparent .. 255 opaque.
    virtual void SetOpacity(uint8_t opacity) = 0;
    // The opacity last set.
    virtual uint8_t GetOpacity() = 0;
    // The paint: on the screen the last of SetForeground, SetFillStyle and
    // SetGradientFill decides it. The recording context keeps colour, fill
    // style and gradient together in one fill record, made fresh (solid
    // black, no pattern, no gradient) by the first change after a mark used
    // it; a change before that keeps the rest of the record, and in print
    // its gradient wins over its pattern and its pattern over its colour.
    // Paints fills, strokes and text in the colour, opaque (the high byte of
    // each 16-bit channel counts); on the screen it drops any pattern or
    // gradient.
    virtual void SetForeground(const KXColor &color) = 0;
    // The colour DrawText fills behind text when asked; nothing else uses
    // it (stipples paint only the foreground's pixels).
    virtual void SetBackground(const KXColor &color) = 0;
    // The dash list, `count` lengths in user units alternately on and off,
    // starting `offset` units into it; in force while the line style is
    // not solid. A length of 0 is a very short dash (0.01), not none; a
    // count of 0 means no dashes. The recording context copies the lengths.
    virtual void SetDashes(uint16_t offset, const uint8_t *lengths, uint16_t count) = 0;
    // The paint of fills and strokes: kKXFillSolid the foreground colour;
    // kKXFillTiled the pattern, its top left at (x, y) in user space (the
    // context holds a reference until the style changes; without a pattern
    // it is solid); kKXFillStippled and kKXFillOpaqueStippled the
    // foreground on every other device pixel (a checkerboard). On the
    // screen it drops a gradient.
    virtual void SetFillStyle(uint16_t style, KXPattern *pattern, int16_t x, int16_t y) = 0;
    // What SetFillStyle stored. The screen answers it even after
    // SetForeground or SetGradientFill changed the paint; the recording
    // context answers its current fill record.
    virtual void GetFillStyle(uint16_t *style, KXPattern **pattern, int16_t *x, int16_t *y) = 0;
    // Width in user units (0: a hairline, one device pixel wide whatever
    // the transform); style 0 solid, 1 dashed with the dash list, anything
    // else keeps the dashes in force; cap 1 butt, 2 round, 3 square (bits
    // 4 and 8 are the caller's own and ignored); join 0 round, 1 miter,
    // 2 bevel. Caps and joins outside those keep the ones in force.
    virtual void SetLineAttributes(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) = 0;
    // The values last set (the screen keeps the cap without its bits 4 and
    // 8).
    virtual void GetLineAttributes(uint16_t *width, uint16_t *style, uint16_t *cap, uint16_t *join) = 0;
    // The miter limit of mitered joins. The recording context keeps it but
    // does not print it.
    virtual void SetMiterLimit(double limit) = 0;
    // The limit last set: 0 on a fresh screen context, 10 once the
    // recording context has a stroke record.
    virtual double GetMiterLimit() = 0;
    // Makes the gradient the paint of fills and strokes, placed in user
    // space by its own origin and points. On the screen a missing gradient,
    // one of kind 0 or one without stops changes nothing; the recording
    // context keeps the pointer as it is (a null one drops the gradient),
    // so the gradient must live until the context is rendered.
    virtual void SetGradientFill(const KXGradientFill *gradient) = 0;

    // ---- lines, text and shapes, drawn with the paint, ink and opacity in
    // force and within the clip
    // Strokes the line between the two points, each taken at the centre of
    // its pixel (x + 0.5, y + 0.5).
    virtual void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) = 0;
    // Strokes the polyline through the points (pixel centres), back to the
    // first one when closed. One point draws a dot on its pixel (butt cap,
    // miter join, the caller's attributes left as they were).
    virtual void DrawLines(const KXPoint *points, uint16_t count, bool closed) = 0;
    // Strokes `count` separate segments, each x1, y1, x2, y2, in one stroke.
    // The screen lays them through the points themselves (pixel corners);
    // the recording context records each as a DrawLine, printed through
    // pixel centres.
    virtual void DrawSegments(const int16_t *segments, uint16_t count) = 0;
    // Draws `length` bytes of text (the native character set, or UTF-16
    // units when unicode, two bytes each) in the font, its baseline from
    // (x, y); x keeps its fraction (justified and centred runs start
    // between units). With fill_background the text's box is filled first
    // in the background colour: from x rounded toward zero and y minus the
    // font's ascent, the measured width rounded up wide and ascent plus
    // descent high. The recording context fills no box before a background
    // colour was ever set; the screen then uses black.
    virtual void DrawText(float x, int16_t y, const char *text, uint16_t length, KXFont *font, bool fill_background,
                          bool unicode) = 0;
    // The rectangle operations take `inside`: the shape is inset so that
    // its outline keeps within the rectangle. A stroke is inset by half the
    // line width when inside is set, by 0.5 for a hairline (either way) and
    // not at all otherwise; a fill is inset by half the line width (0.5 for
    // a hairline) when inside is set, else not at all. The recording
    // context keeps only whether a non-zero inset applied, and its fills
    // are inset on replay by the line width then in force.
    // Strokes the rectangle's outline.
    virtual void DrawRect(const KXRectangle &rect, bool inside) = 0;
    // Fills the rectangle.
    virtual void FillRect(const KXRectangle &rect, bool inside) = 0;
    // Fills the rectangles, not inset: one shape on the screen, one mark
    // each on the recording context.
    virtual void FillRects(const KXRectangle *rects, uint16_t count) = 0;
    // Fills the closed polygon through the points (non-zero rule), each
    // point moved a quarter unit right and down from its pixel corner.
    virtual void FillPolygon(const KXPoint *points, uint16_t count) = 0;
    // Whether fills are aliased at one device pixel to a user unit with the
    // origin on a pixel corner, so that a shape's pixels follow from its
    // outline and other outlines covering the same pixels draw the same.
    virtual bool FillsWholePixels() { return false; }
    // Strokes the rectangle with rounded corners: the radius is half the
    // corner size, at most half the width and half the height.
    virtual void DrawRoundRect(const KXRectangle &rect, uint16_t corner, bool inside) = 0;
    // Fills it.
    virtual void FillRoundRect(const KXRectangle &rect, uint16_t corner, bool inside) = 0;
    // Strokes the arc of the ellipse inscribed in the rectangle from `start`
    // through `sweep` degrees, counter-clockwise from the positive x axis
    // as seen on the screen; a sweep of 0 draws nothing, one over 360 draws
    // 360, and a full sweep is closed.
    virtual void DrawArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside) = 0;
    // Strokes the pie segment: the arc, the line to the centre, closed.
    virtual void DrawSegment(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside) = 0;
    // Fills the pie segment.
    virtual void FillArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside) = 0;
    // Strokes the path (coordinates in 256ths of a user unit). The
    // recording context copies it.
    virtual void DrawPath(const KXVectorPath *path) = 0;
    // Fills the path, with the even-odd rule or else the non-zero one.
    virtual void FillPath(const KXVectorPath *path, bool even_odd) = 0;

    // ---- pictures and images
    // Draws the stored vector picture (metafile bytes) stretched over
    // `placement` and seen only within `bounds`. The recording context
    // keeps the bytes (a copy when `copy`, else the caller's, which must
    // then live until the context is rendered) and prints them as pixels.
    virtual void DrawPicture(const void *data, uint32_t length, bool copy, const KXRectangle &placement,
                             const KXRectangle &bounds) = 0;
    // Never called; does nothing.
    virtual void Reserved46(const uint32_t words[21]) = 0;
    // Draws the width by height part of the image that starts at (sx, sy)
    // so that it lands at (dx, dy): the whole image is placed with its top
    // left at (dx - sx, dy - sy), divided by the description's scales,
    // transformed about that corner (flags bit 0) and shown only within the
    // destination rectangle when (sx, sy) is not (0, 0). With flags bit 1
    // and no rotation it is a nine-part image: corners keep their size,
    // edges and centre stretch. The caller keeps its reference to the
    // image; the recording context takes one of its own, and makes a layer
    // around an image that is not opaque or is drawn with another ink or
    // below full opacity.
    virtual void DrawImage(const KXImageDescription &description, int16_t sx, int16_t sy, uint16_t width,
                           uint16_t height, int16_t dx, int16_t dy) = 0;
    // A named point for the printer (the anchor of a link in printed text);
    // the recording context records it, the screen does nothing.
    virtual void MarkNamedPoint(const char *name, KXPoint point) = 0;
    // Never called; every kind ignores it.
    virtual void ApplyWindowShape(const void *shape, uint32_t width, uint32_t height) = 0;
    // Draws a desktop theme element (win_theme.h) and answers whether it
    // did; on false the caller draws its own look. The screen draws it when
    // the toolkit module is loaded; the recording context always declines.
    virtual bool DrawTheme(uint32_t kind, const KXThemeElement *element) = 0;
    // Saves the state and hands out a graphics-library context on which the
    // caller draws directly in the current user space and clip; nothing is
    // drawn through this interface until UnlockGraphics. The screen hands
    // out its own library context (with the owner's transform) and answers
    // true; the recording context hands out a new raster of the clip's size
    // in card units, and answers false when the clip is empty or no raster
    // can be had.
    virtual bool LockGraphics(KXGfxContext **out) = 0;
    // Ends LockGraphics with the context it handed out: restores the state;
    // the recording context records what was drawn as an image at the clip.
    virtual void UnlockGraphics(KXGfxContext *context) = 0;
    // No kind keeps a clip region: none, and setting one does nothing.
    virtual KXGfxRegion *GetClipRegion() = 0;
    virtual void SetClipRegion(KXGfxRegion *region) = 0;

    // ---- the display's colours
    // Colour depth in bits: 32 for every kind.
    virtual uint32_t GetDepth() = 0;
    // The display's black, white, grey and default background colour
    // records (living as long as the display), or built-in ones (0x000000,
    // 0xFFFFFF, 0x808080, 0xC0C0C0) when there is no display.
    virtual const KXColor &GetBlack() = 0;
    virtual const KXColor &GetWhite() = 0;
    virtual const KXColor &GetGray() = 0;
    virtual const KXColor &GetBackgroundColor() = 0;
};

#endif

// The image control: a picture from a file, from image data stored in the
// stack, or painted. This file holds its data model, construction, copying,
// destruction, its stack-file record with its extended block, its
// representation (made from the stored data record, which the image keeps
// for saving, or from its file name), its current frame, the fill pattern
// and cursors made from it, and the objects that show it.
#ifndef KX_MEDIA_IMAGE_H
#define KX_MEDIA_IMAGE_H

#include "media/med_imagedata.h"
#include "objects/obj_control.h"

#include <cstdint>

class KXImageRep;
class KXMutableImageRep;
class KXObjectHandle;
class KXResampledImageRep;
struct KXCursor;
struct KXImageFrame;
struct KXGfxImage;
struct KXPattern;
struct KXSharedBytes;
class KXStream;

// One object that shows an image (a button icon, an image in a field),
// most recently added first.
struct KXImageDependent {
    KXObjectHandle *handle;  // one reference
    KXImageDependent *previous;
    KXImageDependent *next;
};

// Image bits of the flags word.
enum : uint32_t {
    KXimageflagdontdither = 0x4000,
    KXimageflagnocolortable = 0x8000,
    KXimageflagfile = 0x10000,
    KXimageflagkindmask = 0x460000,
    KXimageflaglegacypalette = 0x80000,
    KXimageflagrepeat = 0x100000,
    KXimageflagpalindrome = 0x200000,
    KXimageflagnaturalsize = 0x800000,
    KXimageflagalwaysbuffer = 0x1000000,
    KXimageflagconstantmask = 0x2000000,
    KXimageflagangle = 0x4000000,
};

// The properties the image answers itself (media/med_imageprops.cpp).
enum : uint32_t {
    KXimagepropertypaintcompression = 164,
    KXimagepropertysize = 351,
    KXimagepropertyangle = 438,
    KXimagepropertymagnify = 498,
    KXimagepropertyhotspot = 499,
    KXimagepropertyxhot = 500,
    KXimagepropertyyhot = 501,
    KXimagepropertyimagepixmapid = 502,
    KXimagepropertymaskpixmapid = 503,
    KXimagepropertyalphadata = 504,
    KXimagepropertyimagedata = 505,
    KXimagepropertymaskdata = 506,
    KXimagepropertydontdither = 507,
    KXimagepropertycurrentframe = 508,
    KXimagepropertyframecount = 509,
    KXimagepropertyrepeatcount = 510,
    KXimagepropertypalindromeframes = 511,
    KXimagepropertyconstantmask = 512,
    KXimagepropertyresizequality = 514,
    KXimagepropertycenterrect = 638,
};

// Execution errors of setting them.
enum : uint16_t {
    KXerrorimageangle = 233,
    KXerrorimagehotspot = 255,
    KXerrorimagexhot = 259,
    KXerrorimageyhot = 260,
};

// Parts of the image's extended block.
enum : uint32_t { KXimageextcolors = 4, KXimageextcentre = 8 };

// The six numbers of a display transform.
struct KXImageTransform {
    float a, b, c, d, tx, ty;
};

// Colours and patterns held aside from the control record: written in the
// extended block and taken back by the object once the record is read.
struct KXImageColorSwap {
    bool active;
    uint16_t colorMask;
    uint16_t colorCount;
    uint16_t patternCount;
    KXColor *colors;
    char **colorNames;
    KXObjectPattern *patterns;
};

class KXImage : public KXControl {
public:
    KXImage();
    KXImage(const KXImage &source);
    ~KXImage() override;

    uint32_t GetType() const override { return KXobjecttypeimage; }
    const char *GetTypeName() const override { return "image"; }
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override;
    int Load(KXStream *stream, const char *version) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override;
    KXControl *Clone(bool attach, uint32_t mode, bool hidden) override;
    // The first open buffers the picture when alwaysBuffer is set; the last
    // close lets the representation go.
    void Open() override;
    void Close() override;
    // The picture's file name and its pixels (media/med_imageprops.cpp);
    // every other property goes to the control base.
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // Images draw no text: no font to make again.
    bool RecomputeFonts(KXFont *) override { return false; }
    // "internal" steps an animation; the rest goes to the control base.
    void HandleTimer(KXName *message, KXParameter *parameters) override;
    bool IsComplete() const { return complete; }

    // ---- the pointer (media/med_imagemouse.cpp): without painting a
    // press and its release send the mouse messages.
    bool MouseMove(int16_t x, int16_t y) override;
    bool MouseDown(uint16_t button) override;
    bool MouseUp(uint16_t button) override;

    // Takes the stored data record (which the image then owns) and sets the
    // compression-kind bits from it; false for a kind it does not know
    // (the record is then destroyed and the image has no picture).
    bool SetCompressedData(KXCompressedImage *record);
    // A file name references a picture, resolved to a representation
    // (found reports whether one was); none removes the picture. False only
    // when memory runs out.
    bool SetFileName(const char *text, bool *found = nullptr);
    // An encoded-bytes representation over a copy of the bytes.
    bool SetEncodedData(const uint8_t *bytes, uint32_t size);
    // GIF bytes as the picture (none: no picture); the image is flagged as
    // GIF data either way.
    bool SetGifData(const uint8_t *bytes, uint32_t size);
    // Makes the representation the image's own (retained); the old one is
    // released, the resampled one dropped, the current frame re-applied and
    // the dependents told.
    void SetRep(KXImageRep *representation);
    KXImageRep *GetRep() const { return rep; }
    // Nested opening of the representation for the duration of a use. The
    // first open with a representation gives the control the picture's
    // natural size (kept centred, unless lockLoc is set), recomputes the
    // transform, buffers frame 0 when alwaysBuffer is set and asks for an
    // animated picture to start once it is drawn.
    void OpenRep();
    // The last close cancels the animation's timer.
    void CloseRep();
    // The representation's natural size; false without one.
    bool GetRepGeometry(uint32_t *width, uint32_t *height) const;
    // The size the hot spot is held within: the size saved at the start of
    // a crop drag while one runs, else the natural size, else the
    // control's size.
    void GetSourceSize(uint32_t *width, uint32_t *height) const;
    // After the picture changed: the control takes the natural size (kept
    // centred) unless lockLoc is set, an animated picture asks to start
    // once drawn, and the image is drawn again.
    void Refresh();
    // Posts the next animation step after the current frame's duration
    // (the frame locked at the stack's density); false when the frame
    // cannot be had or there is no display.
    bool PostFrameStep();
    // Pixels per point the image is shown at.
    float GetDensity();
    // Locks and unlocks frame 0 so that it is decoded ahead of drawing.
    void PrefetchFirstFrame();

    // ---- display transform
    // Rotation when an angle is set, else scaling when the control's size
    // differs from the natural size, else flipping; none otherwise. Drops
    // a resampled copy the new transform cannot use.
    void RecomputeTransform();
    // The representation to draw (borrowed: the image keeps it) and the
    // transform to draw it with: at best quality a scaled or flipped image
    // is drawn from a resampled copy without a transform. False without a
    // representation.
    bool ChooseDrawRep(KXImageRep **drawn, bool *drawnTransformed, KXImageTransform *drawnTransform);
    void ComputeRotationTransform(uint16_t degrees);
    void ComputeScaleTransform();
    void ComputeFlipTransform();
    // Once a frame of an animated picture has been drawn: posts the first
    // step after that frame's duration, when a start was asked for and no
    // step is pending.
    void StartPendingAnimation(uint32_t duration);
    // Asks for the area of the card to be drawn again.
    void Redraw(const KXRectangle &area);

    // ---- drawing (media/med_imagedraw.cpp)
    // Sets the image's ink and opacity unless isolated or a sprite, opens a
    // layer where the look needs one, and draws the current frame over the
    // part of the dirty area the control covers.
    void Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite) override;
    // Draws the source rectangle (relative to the control's top-left) of
    // the current frame into the destination rectangle, at the density the
    // context shows it at; the missing-image box when the frame cannot be
    // had.
    void DrawFrame(KXDrawContext *context, int16_t sx, int16_t sy, uint16_t sw, uint16_t sh, int16_t dx,
                   int16_t dy, uint16_t dw, uint16_t dh);
    // A single point hits only where the picture is not transparent (as it
    // is shown: scaled, turned, flipped); areas, a selected image and one
    // without a picture are hit anywhere in the rectangle.
    bool HitTestRect(const KXRectangle &r) override;
    // The box shown for a picture that cannot be read.
    void DrawMissing(KXDrawContext *context, const KXRectangle &area);
    // Whether the image has the keyboard focus and shows its focus frame.
    bool DrawsFocusBorder() const;
    // The outline of the magnified area: eight nested outlines, dark and
    // light by the outline's phase.
    void DrawMarchingAnts(KXDrawContext *context);
    // The current frame at the control's size centred on the point, as a
    // picture inside something else (a button's icon, an image in text):
    // without border, focus frame, handles or magnified outline, in the
    // image's own ink and blend level; the context's ink and opacity are
    // kept. The icon flag says it is drawn as a button's icon.
    void DrawCentered(KXDrawContext *context, int16_t x, int16_t y, bool icon);
    // The same placed in the rectangle (origin, size) by an icon gravity
    // (KXicongravity...): aligned, centred or stretched on each axis; codes
    // outside 1 to 12 draw nothing.
    void DrawIcon(KXDrawContext *context, KXPoint origin, KXPoint size, uint8_t gravity);

    // ---- shape (media/med_imageshape.cpp)
    // A picture with transparency lends its current frame as a mask shape
    // at the position; an opaque one fills the rectangle. False without a
    // frame to lend.
    bool DescribeShape(int16_t x, int16_t y, uint16_t width, uint16_t height, KXShape &shape);
    // Takes back a frame lent by DescribeShape.
    void UnlockBitmap(KXShape &shape);
    bool GetShape(KXShape &shape) override;
    void ReleaseShape(KXShape &shape) override;

    // ---- frames
    // Clamps to the representation's frames; a change tells the dependents.
    void SetCurrentFrame(int32_t frame);
    // The next frame of an animation by its repeat and palindrome rules.
    void AdvanceFrame();

    // ---- property work (media/med_imageprops.cpp)
    // Turns the display to the degrees brought into 0 to 359; the control
    // takes the turned bounds unless lockLoc is set.
    void SetAngle(int16_t degrees);
    // Repeats of the animation (negative: without end); an open animated
    // image steps to its next frame at once.
    void SetRepeatCount(int16_t count);

    // ---- the magnifier (media/med_imagemagnify.cpp)
    // Shows the area around the point (in the image) enlarged in the
    // "Magnify" palette; false without that stack.
    bool BeginMagnify(int16_t x, int16_t y);
    // Ends magnification, closing the palette when asked.
    void EndMagnify(bool close);
    bool IsMagnified() const;
    // The magnified area of the card enlarged into the magnifier's
    // context over the dirty rectangle (media/med_imagemagnifydraw.cpp);
    // without a magnifier, magnification ends.
    void DrawMagnified(KXDrawContext *context, const KXRectangle &dirty);
    // Asks for the part of the view that shows the area of the card to be
    // drawn again (media/med_imagemagnifymouse.cpp).
    void RedrawMagnified(const KXRectangle &area);
    // The magnifier's pointer, in the view's coordinates: moves and presses
    // at the matching point of the image.
    bool MagnifierMouseMove(int16_t x, int16_t y);
    bool MagnifierMouseDown(uint16_t button);
    bool MagnifierMouseUp(uint16_t button);
    bool MagnifierDoubleDown(uint16_t button);
    bool MagnifierDoubleUp(uint16_t button);
    // A press within 8 pixels outside the magnified area starts dragging
    // the area; the drag follows the pointer, held inside the shown part
    // of the image. False when no area drag starts or runs.
    bool BeginAreaDrag();
    bool ContinueAreaDrag(int16_t x, int16_t y);
    // The outline's timer: moves the outline on, or ends magnification
    // under a tool that does not paint.
    void StepMagnifyOutline();

    // ---- cursors and patterns
    // A cursor made from the current frame by the display's cursor limits;
    // none without a picture.
    KXCursor CreateCursor();
    // Makes the image the cursor (or the default cursor), freeing the one
    // made before for that slot.
    KXCursor SetAsCursor(bool defaultCursor);
    // The fill pattern of the image: over its representation with its
    // transform, else a transparent tile of its size.
    bool CreatePattern(KXPattern **out);

    // The image is the shape of the brush, eraser or spray (by the shape
    // setting's property code): that tool's cursor is made from it.
    void UseAsToolShape(uint32_t property);

    // ---- dependents
    void AddDependent(KXObject *object);
    void NotifyDependents(bool goingAway);
    uint32_t GetDependentCount() const;
    // ---- pixels in and out (media/med_imagebitmap.cpp)
    // Reads a picture file (and an optional netpbm mask): GIF, PNG, JPEG and
    // vector pictures are kept as stored, other formats are decoded and
    // kept by the paint-compression setting. The image is named after the
    // path's last part and takes the picture's size. False when the stream
    // holds no picture this engine reads.
    bool Import(const char *path, KXStream *stream, KXStream *mask);
    // The current frame's pixels in straight alpha, held until
    // UnlockBitmap; false without a picture or while one is locked.
    bool LockBitmap(KXBitmap **bitmap);
    void UnlockBitmap(KXBitmap *bitmap);

    // The compression kind of the held data; 0 without data or while the
    // image is being painted.
    uint32_t GetCompression() const { return stored != nullptr && !HasMutableRep() ? stored->kind : 0; }

    // ---- painting (media/med_imagepaint.cpp)
    // Whether the image is being painted, and its painting representation.
    bool HasMutableRep() const;
    KXMutableImageRep *GetMutableRep() const;
    // Puts the image into painting mode: its current frame as shown (or a
    // transparent bitmap of the control's size) becomes the working bitmap.
    // False for an image that shows a file, or when memory runs out.
    bool ConvertToMutable();
    // Ends painting: the running action ends, the floating pixels drop in
    // and the working bitmap is stored by the paint-compression setting.
    void Recompress();
    // Recompress while the image is being painted; the crop drag ends.
    void CommitPainting();
    // Painting mode, then the press at the last pointer position.
    bool BeginPaint(uint16_t button);
    // Finishes the running paint action; drops the floating pixels in.
    void EndToolAction();
    void CommitSelection();
    // The selection commands of painting: all of the image, clearing it,
    // and floating another image's pixels in.
    bool SelectAll();
    void DeleteSelection();
    bool PasteImage(KXImage *other);
    // The selected pixels (or the whole picture) as a straight-alpha copy
    // the caller owns.
    bool CopySelectionBitmap(KXBitmap **copy);
    // The picture for the clipboard (the caller's reference): painting is
    // committed; pixels of the run-length form (or being painted) as a PNG
    // file of the current frame, a picture kept as its file's bytes (GIF,
    // PNG, JPEG, vector) as a copy of them; none for a referenced file or
    // without a picture.
    KXSharedBytes *GetClipboardData();
    // The selected pixels (or the picture) onto the clipboard as PNG data;
    // the cut clears them afterwards. False when nothing was stored.
    bool CopySelection();
    bool CutSelection();
    // The clipboard's picture floats in the image's selection; false when
    // the clipboard holds none.
    bool PasteFromClipboard();
    bool DoubleDown(uint16_t button) override;
    bool DoubleUp(uint16_t button) override;
    void Undo(KXUndoRecord *record) override;
    void FreeUndo(KXUndoRecord *record) override;

    // ---- editing the pixels (media/med_imageedit.cpp)
    // Whether the image shows a referenced file, whose pixels are never
    // edited.
    bool ShowsFile() const { return (flags & KXimageflagfile) != 0; }
    // A straight-alpha copy of the current frame as shown: at the control's
    // size, mirrored by the display flips and turned by the angle. False
    // without a picture or without a size.
    bool CopyBitmap(KXBitmap **copy);
    // Hands the current frame as shown (as CopyBitmap makes it) to the
    // reader: the frame itself when it is shown at its own size, unflipped
    // and unturned, else a copy. False when there is nothing to read.
    bool ReadBitmap(void (*reader)(const KXBitmap *bitmap, void *context), void *context);
    // Stores the bitmap as the image's data by the paint-compression
    // setting; the angle and the display flips go back to none (the pixels
    // hold what was shown). With takeSize and lockLoc clear the control
    // takes the bitmap's size divided by its scale (pixels per point),
    // kept centred.
    bool SetBitmap(const KXBitmap *bitmap, float scale, bool takeSize);
    // Mirrors how a referenced file is shown (its pixels stay as they are).
    void ToggleFlip(bool horizontal);
    // Mirrors the pixels left to right or top to bottom.
    void Flip(bool horizontal);
    // Turns the pixels counter-clockwise by the degrees (0 to 359) and
    // trims the transparent margins; the control takes the visible size,
    // kept centred, unless lockLoc keeps its rectangle.
    void Rotate(uint32_t degrees);
    // Keeps the pixels under the rectangle (card coordinates) where they
    // are on the card; what the image does not cover becomes transparent.
    // The control takes the rectangle, at least 1 by 1.
    void Crop(const KXRectangle &rectangle);
    // Without a rectangle: the control keeps its size and the pixels it
    // showed unscaled during a crop drag are kept where they were shown.
    void Crop();
    // A handle drag with Control held crops: the size at the press is kept
    // as the source size and the picture is shown unscaled until the
    // release, which crops to the new size.
    void BeginCropDrag();
    // Crops when the size changed, then ends the crop drag.
    void EndCropDrag();
    bool IsCropDragging() const { return cropDragging; }
    // During a crop drag: the part of the control (card coordinates) that
    // the unscaled picture covers, anchored at the side opposite the
    // dragged edge, and where in the picture as it was shown it starts.
    void GetUnscaledSourceRect(KXRectangle *area, int16_t *sourceX, int16_t *sourceY) const;
    // Gives the control a new size, moving each side by half the
    // difference so that it stays centred.
    void TakeSizeCentred(uint32_t width, uint32_t height);

    // ---- fields, in their fixed order
    KXImageRep *rep;
    KXResampledImageRep *resampled;
    KXImageRep *lockedRep;
    KXImageFrame *lockedFrame;
    KXGfxImage *lockedImage;
    KXBitmap *lockedBitmap;
    uint32_t repOpenCount;
    uint8_t transformed;
    KXImageTransform transform;
    KXRectangle centreRect;
    uint8_t flipFlags;
    KXImageDependent *dependents;
    uint16_t savedSourceWidth;
    uint16_t savedSourceHeight;
    int16_t hotSpotX;
    int16_t hotSpotY;
    uint16_t angle;
    int16_t currentFrame;
    int16_t repeatValue;
    int16_t repeatCounter;
    uint8_t resizeQuality;
    char *fileName;
    uint8_t timerArmed;
    // The stored data the representation is made from (none for a file
    // reference or without a picture).
    KXCompressedImage *stored;

private:
    // Draws the current frame into (x, y, width, height) in the image's
    // own ink and blend level, restoring the context's.
    void DrawPlain(KXDrawContext *context, int16_t x, int16_t y, uint16_t width, uint16_t height);
    // CopyBitmap of a turned image: the frame rendered through the display
    // transform into the control's rectangle.
    bool CopyTurnedBitmap(KXBitmap **copy);
    // After visible changed: a hidden image lets its representation go
    // unless it buffers; a shown animated one posts its next step.
    void ShownChanged(bool visible);
    // The copy constructor's part for a source being painted: its working
    // pixels as this image's own data, shown as painted (no angle, no
    // flips).
    void CopyPaintedPixels(const KXImage &source);
    bool SwapColorsOut();
    void SwapColorsBack();
    int LoadData(KXStream *stream, const char *version);
    int SaveData(KXStream *stream);
    void AdoptHeldColors();
    // Drops one dependent node and its handle.
    void RemoveDependent(KXImageDependent *node);
    KXImageColorSwap swap;
    bool complete;
    bool backwards;  // a palindrome animation is running towards frame 0
    bool animationPending;  // start the animation after the next draw
    bool cropDragging;      // a handle drag that crops (saved source size set)
};

// How an icon sits in the rectangle it is drawn in.
enum : uint8_t {
    KXicongravityleft = 1,
    KXicongravitytop = 2,
    KXicongravityright = 3,
    KXicongravitybottom = 4,
    KXicongravitytopleft = 5,
    KXicongravitytopright = 6,
    KXicongravitybottomleft = 7,
    KXicongravitybottomright = 8,
    KXicongravitycenter = 9,
    KXicongravityresize = 10,
    KXicongravityresizeaspect = 11,
    KXicongravityresizeaspectfill = 12,
};

// The magnified image (at most one), the area it shows (in the image's
// coordinates), the magnification and the outline's phase (0 to 7).
extern KXImage *KXmagnifiedimage;
extern KXRectangle KXmagnifyarea;
extern uint16_t KXmagnifyfactor;
extern uint8_t KXmagnifyphase;
// Set while the magnified area's outline is dragged on the image.
extern bool KXmagnifyareadrag;

// The bounds of a width x height rectangle turned by the angle in degrees.
void KXRotatedSize(uint32_t width, uint32_t height, double degrees, uint32_t *rotatedWidth,
                   uint32_t *rotatedHeight);

// The filter quality of a resize quality: good (1) gives 2, best (2) 3,
// anything else 0.
uint32_t KXImageQualityToFilter(uint32_t resizeQuality);

// The image the pattern cache resolves ids to and the pattern it makes.
void KXImageInstallPatternHooks();

// Cursor limits, set by the display when it opens.
extern uint32_t KXcursormaxsize;      // largest side of a cursor, 32 until then
extern bool KXcursorsalpha;           // cursors may carry alpha
extern bool KXcursorscolor;           // colour cursors exist
extern bool KXcursorsblackwhite;      // two-colour cursors are black and white

#endif

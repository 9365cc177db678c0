// The image control: a picture from a file, from image data stored in the
// stack, or painted. This file holds its data model, construction, copying,
// destruction and its stack-file record with its extended block. Until the
// representations that decode and draw images exist, the image holds its
// stored data record, which is what a run-length, encoded or vector
// representation is made from.
#ifndef KX_MEDIA_IMAGE_H
#define KX_MEDIA_IMAGE_H

#include "media/med_imagedata.h"
#include "objects/obj_control.h"

#include <cstdint>

class KXImageRep;
class KXResampledImageRep;
struct KXBitmapFrame;
struct KXGfxImage;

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
    bool IsComplete() const { return complete; }

    // Takes the stored data record (which the image then owns) and sets the
    // compression-kind bits from it; false for a kind it does not know
    // (the record is then destroyed and the image has no picture).
    bool SetCompressedData(KXCompressedImage *record);
    // A file name references a picture; none removes the picture.
    bool SetFileName(const char *text);
    // The compression kind of the held data; 0 without data.
    uint32_t GetCompression() const { return stored != nullptr ? stored->kind : 0; }

    // ---- fields, in their fixed order
    KXImageRep *rep;
    KXResampledImageRep *resampled;
    KXImageRep *lockedRep;
    KXBitmapFrame *lockedFrame;
    KXGfxImage *lockedImage;
    KXBitmap *lockedBitmap;
    uint32_t repOpenCount;
    uint8_t transformed;
    KXImageTransform transform;
    KXRectangle centreRect;
    uint8_t flipFlags;
    KXObject **dependents;
    uint32_t dependentCount;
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
    bool SwapColorsOut();
    void SwapColorsBack();
    int LoadData(KXStream *stream, const char *version);
    int SaveData(KXStream *stream);
    void AdoptHeldColors();
    KXImageColorSwap swap;
    bool complete;
};

#endif

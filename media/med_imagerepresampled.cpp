/*
 * Makes scaled and flipped copies of another representation's frames. KXImageRepCreateResampled
 * builds the object, which holds a reference to its source until destroyed, and passes it to the
 * shared cache. The target size is known at once, but the pixels are made in LoadFrames, which
 * locks each source frame in turn, scales it into its own array and unlocks it again.
 */
#include "media/med_imagerepresampled.h"

#include "foundation/fnd_memory.h"
#include "media/med_scale.h"

#include <new>

KXResampledImageRep::KXResampledImageRep(uint32_t width, uint32_t height, bool flipHorizontal, bool flipVertical,
                                         KXImageRep *source)
    : targetWidth(width), targetHeight(height), flipHorizontal(flipHorizontal), flipVertical(flipVertical),
      source(KXImageRep::Retain(source))
{
}

KXResampledImageRep::~KXResampledImageRep()
{
    KXImageRep::Release(source);
}

bool KXResampledImageRep::LoadGeometry(uint32_t *width, uint32_t *height)
{
    *width = targetWidth;
    *height = targetHeight;
    return true;
}

bool KXResampledImageRep::LoadFrames(KXImageFrame **outFrames, uint32_t *outCount, bool *premultiplied)
{
    uint32_t sourceWidth = 0, sourceHeight = 0;
    // The sizes divide below, so an unknown or empty source size fails here.
    if (!source->GetGeometry(&sourceWidth, &sourceHeight) || sourceWidth == 0 || sourceHeight == 0)
        return false;
    uint32_t count = source->GetFrameCount();
    KXImageFrame *frames = nullptr;
    if (!KXMemoryNewArray(count, &frames))
        return false;
    // The source is asked for the density the larger stretch needs.
    float density = float(targetWidth) / float(sourceWidth);
    // A 100 by 50 source shown at 200 by 150 needs 2.0 across and 3.0 down, so 3.0 is asked for.
    float vertical = float(targetHeight) / float(sourceHeight);
    if (vertical > density)
        density = vertical;
    for (uint32_t i = 0; i < count; i++) {
        KXImageFrame *frame = nullptr;
        if (!source->LockBitmapFrame(i, density, &frame)) {
            KXImageFramesDestroy(frames, count);
            return false;
        }
        frames[i].duration = frame->duration;
        bool scaled = KXBitmapScale(frame->bitmap, targetWidth, targetHeight, 2, &frames[i]);
        // Unlocked before the result is checked, so a failed scale gives the source frame back
        // too; nothing may be read from frame after this.
        source->UnlockBitmapFrame(i, frame);
        if (!scaled) {
            KXImageFramesDestroy(frames, count);
            return false;
        }
        KXBitmapFlip(frames[i].bitmap, flipHorizontal, flipVertical);
        // The frames are made at the size they are shown at.
        frames[i].x_density = 1.0f;
        frames[i].y_density = 1.0f;
    }
    *outFrames = frames;
    *outCount = count;
    *premultiplied = false;
    return true;
}

// Comparing addresses is enough because the reference held on source keeps its address from being
// reused while this object lives.
bool KXResampledImageRep::Matches(uint32_t width, uint32_t height, bool horizontal, bool vertical,
                                  const KXImageRep *from) const
{
    return width == targetWidth && height == targetHeight && horizontal == flipHorizontal &&
           vertical == flipVertical && from == source;
}

bool KXImageRepCreateResampled(uint32_t width, uint32_t height, bool flipHorizontal, bool flipVertical,
                               KXImageRep *source, KXImageRep **rep)
{
    if (source == nullptr)
        return false;
    KXResampledImageRep *made = new (std::nothrow) KXResampledImageRep(width, height, flipHorizontal, flipVertical,
                                                                       source);
    if (made == nullptr)
        return false;
    return KXImageRepCacheHandOut(made, rep);
}

// The resampled representation: every frame of another representation
// scaled to the size an image is shown at and flipped by its flip flags,
// decoded, cached and flushed like the frames of any loadable
// representation.
#ifndef KX_MEDIA_IMAGEREPRESAMPLED_H
#define KX_MEDIA_IMAGEREPRESAMPLED_H

#include "media/med_imagerep.h"

#include <cstdint>

class KXResampledImageRep : public KXLoadableImageRep {
public:
    // Retains the source for its own lifetime.
    KXResampledImageRep(uint32_t width, uint32_t height, bool flipHorizontal, bool flipVertical, KXImageRep *source);
    ~KXResampledImageRep() override;

    uint32_t GetType() override { return KXimagerepresampled; }
    uint32_t GetCompression() override { return source->GetCompression(); }
    uint32_t GetFrameCount() override { return source->GetFrameCount(); }
    bool LoadGeometry(uint32_t *width, uint32_t *height) override;
    bool LoadFrames(KXImageFrame **frames, uint32_t *count, bool *premultiplied) override;

    // Whether it was made for these values (the source compared by identity).
    bool Matches(uint32_t width, uint32_t height, bool flipHorizontal, bool flipVertical,
                 const KXImageRep *source) const;

private:
    uint32_t targetWidth;
    uint32_t targetHeight;
    bool flipHorizontal;
    bool flipVertical;
    KXImageRep *source;
};

#endif

// The ink vocabulary and the rectangle combiners: a destination rectangle,
// a source rectangle of the same size and an opacity, combined pixel by
// pixel with the arithmetic of an ink.
//
// Two banks of 50 combiners indexed by ink: bank 1 (entries 0..49) for any
// destination, bank 2 (entries 50..99) for destinations whose pixels are
// all opaque. At opacity 255 a bank-1 combiner stores exactly what the
// per-pixel function of its ink returns; below 255 it stores, on all four
// channels, R(op * X + (255 - op) * D) with one rounding for the sum.
//
// Strides are byte counts between row starts; their two low bits are
// ignored. Width 0, height 0 or opacity 0 touch nothing; only the low 8 bits
// of the opacity count. Nothing is checked: the ink must be 0..49 and both
// rectangles must lie inside their buffers.
#ifndef KX_GRAPHICS_PIXELS_INKCOMBINE_H
#define KX_GRAPHICS_PIXELS_INKCOMBINE_H

#include <cstdint>

enum {
    kKXInkCount = 50,
    kKXInkSrcCopy = 3,
    kKXInkBlendSrcOver = 29,
};

// The values of the ink property, by ink number.
extern const char *const KXInkNames[kKXInkCount];

typedef void (*KXInkCombiner)(void *destination, int32_t destination_stride, const void *source,
                              int32_t source_stride, uint32_t width, uint32_t height, uint32_t opacity);

// [ink] bank 1, [50 + ink] bank 2 (opaque destinations).
extern const KXInkCombiner KXInkCombiners[2 * kKXInkCount];

// The most pixels the combiners' vector loops take at once: 8 where the
// processor has 256-bit integer vectors, else 4, or 1 (the per-pixel loops
// alone). Every width stores the same pixels; tests set a smaller one to
// compare the loops with the per-pixel forms. A width the processor lacks
// becomes the widest it has. Answers the width in use before the call.
uint32_t KXInkSetVectorWidth(uint32_t pixels);
// Whether the eight-pixel loops take the thirty-two vector registers of
// processors with the 512-bit extensions, and their 512-bit registers for
// translucent sources over opaque destinations (the same pixels either
// way; on by default where the processor has them). Asking for them where
// it has not turns them off. Answers the setting before the call.
bool KXInkUseExtendedRegisters(bool use);

// Whether the ink leaves an opaque destination pixel as it was under a
// transparent source pixel: false for the inks that clear it or take the
// source's alpha there ("blendClear", "blendSrc", "blendSrcIn",
// "blendDstIn", "blendSrcOut", "blendDstAtop"). A compositor may skip a
// transparent tile only under an ink that keeps.
bool KXInkKeepsUnderTransparent(uint32_t ink);

#define KX_INK_COMBINER(name)                                                                               \
    void name(void *destination, int32_t destination_stride, const void *source, int32_t source_stride,     \
              uint32_t width, uint32_t height, uint32_t opacity)

// Source over, both banks: a zero source word is skipped; below opacity 255
// the source is scaled by the opacity first.
KX_INK_COMBINER(KXCombineSrcOver);
// Source over with a straight-alpha source onto premultiplied pixels.
KX_INK_COMBINER(KXCombineSrcOverUnpremultiplied);
// Copies the source with its alpha forced to 255.
KX_INK_COMBINER(KXCombineCopyOpaque);

// Bank 1.
KX_INK_COMBINER(KXCombineClear);
KX_INK_COMBINER(KXCombineSrcAnd);
KX_INK_COMBINER(KXCombineSrcAndReverse);
KX_INK_COMBINER(KXCombineNotSrcAnd);
KX_INK_COMBINER(KXCombineNoop);
KX_INK_COMBINER(KXCombineSrcXor);
KX_INK_COMBINER(KXCombineSrcOr);
KX_INK_COMBINER(KXCombineNotSrcAndReverse);
KX_INK_COMBINER(KXCombineNotSrcXor);
KX_INK_COMBINER(KXCombineReverse);
KX_INK_COMBINER(KXCombineSrcOrReverse);
KX_INK_COMBINER(KXCombineNotSrcCopy);
KX_INK_COMBINER(KXCombineNotSrcOr);
KX_INK_COMBINER(KXCombineNotSrcOrReverse);
KX_INK_COMBINER(KXCombineSet);
KX_INK_COMBINER(KXCombineBlend);
KX_INK_COMBINER(KXCombineAddPin);
KX_INK_COMBINER(KXCombineAddOver);
KX_INK_COMBINER(KXCombineSubPin);
KX_INK_COMBINER(KXCombineTransparent);
KX_INK_COMBINER(KXCombineAddMax);
KX_INK_COMBINER(KXCombineSubOver);
KX_INK_COMBINER(KXCombineAddMin);
KX_INK_COMBINER(KXCombineBlendClear);
KX_INK_COMBINER(KXCombineBlendSrc);
KX_INK_COMBINER(KXCombineBlendDst);
KX_INK_COMBINER(KXCombineBlendDstOver);
KX_INK_COMBINER(KXCombineBlendSrcIn);
KX_INK_COMBINER(KXCombineBlendDstIn);
KX_INK_COMBINER(KXCombineBlendSrcOut);
KX_INK_COMBINER(KXCombineBlendDstOut);
KX_INK_COMBINER(KXCombineBlendSrcAtop);
KX_INK_COMBINER(KXCombineBlendDstAtop);
KX_INK_COMBINER(KXCombineBlendXor);
KX_INK_COMBINER(KXCombineBlendPlus);
KX_INK_COMBINER(KXCombineBlendMultiply);
KX_INK_COMBINER(KXCombineBlendScreen);
KX_INK_COMBINER(KXCombineBlendOverlay);
KX_INK_COMBINER(KXCombineBlendDarken);
KX_INK_COMBINER(KXCombineBlendLighten);
KX_INK_COMBINER(KXCombineBlendDodge);
KX_INK_COMBINER(KXCombineBlendBurn);
KX_INK_COMBINER(KXCombineBlendHardLight);
KX_INK_COMBINER(KXCombineBlendSoftLight);
KX_INK_COMBINER(KXCombineBlendDifference);
KX_INK_COMBINER(KXCombineBlendExclusion);

// Bank 2: the destination's alpha is taken as 255.
KX_INK_COMBINER(KXCombineClearOpaqueDst);
KX_INK_COMBINER(KXCombineSrcAndOpaqueDst);
KX_INK_COMBINER(KXCombineSrcAndReverseOpaqueDst);
KX_INK_COMBINER(KXCombineNotSrcAndOpaqueDst);
KX_INK_COMBINER(KXCombineNoopOpaqueDst);
KX_INK_COMBINER(KXCombineSrcXorOpaqueDst);
KX_INK_COMBINER(KXCombineSrcOrOpaqueDst);
KX_INK_COMBINER(KXCombineNotSrcAndReverseOpaqueDst);
KX_INK_COMBINER(KXCombineNotSrcXorOpaqueDst);
KX_INK_COMBINER(KXCombineReverseOpaqueDst);
KX_INK_COMBINER(KXCombineSrcOrReverseOpaqueDst);
KX_INK_COMBINER(KXCombineNotSrcCopyOpaqueDst);
KX_INK_COMBINER(KXCombineNotSrcOrOpaqueDst);
KX_INK_COMBINER(KXCombineNotSrcOrReverseOpaqueDst);
KX_INK_COMBINER(KXCombineSetOpaqueDst);
KX_INK_COMBINER(KXCombineBlendOpaqueDst);
KX_INK_COMBINER(KXCombineAddPinOpaqueDst);
KX_INK_COMBINER(KXCombineAddOverOpaqueDst);
KX_INK_COMBINER(KXCombineSubPinOpaqueDst);
KX_INK_COMBINER(KXCombineTransparentOpaqueDst);
KX_INK_COMBINER(KXCombineAddMaxOpaqueDst);
KX_INK_COMBINER(KXCombineSubOverOpaqueDst);
KX_INK_COMBINER(KXCombineAddMinOpaqueDst);
KX_INK_COMBINER(KXCombineBlendSrcAtopOpaqueDst);
KX_INK_COMBINER(KXCombineBlendMultiplyOpaqueDst);
KX_INK_COMBINER(KXCombineBlendScreenOpaqueDst);
KX_INK_COMBINER(KXCombineBlendOverlayOpaqueDst);
KX_INK_COMBINER(KXCombineBlendDarkenOpaqueDst);
KX_INK_COMBINER(KXCombineBlendLightenOpaqueDst);
KX_INK_COMBINER(KXCombineBlendDodgeOpaqueDst);
KX_INK_COMBINER(KXCombineBlendBurnOpaqueDst);
KX_INK_COMBINER(KXCombineBlendHardLightOpaqueDst);
KX_INK_COMBINER(KXCombineBlendSoftLightOpaqueDst);
KX_INK_COMBINER(KXCombineBlendDifferenceOpaqueDst);
KX_INK_COMBINER(KXCombineBlendExclusionOpaqueDst);

#endif

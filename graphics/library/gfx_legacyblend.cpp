#include "graphics/library/gfx_legacyblend.h"

#include "graphics/pixels/pix_inkpixel.h"

#include <new>

KXGfxLegacyBlendMode::KXGfxLegacyBlendMode(int32_t number) : m_index(KXGfxLegacyBlendModeIndex(number)) {}

bool KXGfxLegacyBlendMode::LibraryOperator(int *) const
{
    return false;
}

uint32_t KXGfxLegacyBlendMode::Xfer(uint32_t source, uint32_t destination) const
{
    return KXInkPixelFunctions[m_index](destination, source);
}

KXGfxLegacyBlendMode *KXGfxLegacyBlendModeCreate(int32_t number)
{
    return new (std::nothrow) KXGfxLegacyBlendMode(number);
}

uint32_t KXGfxLegacyBlendModeIndex(int32_t number)
{
    // 28..43 are inks 0..15, 44..51 inks 18..25, 52 and 53 "blendSrc" and
    // "blendDst"; the numbers of the 2D library's own modes select the ink
    // of the same definition; everything else is source over.
    if (number >= 28 && number <= 51)
        return uint32_t(number - 28);
    switch (number) {
    case 52: return 25;
    case 53: return 26;
    case 0: return 24;
    case 3: return 29;
    case 4: return 31;
    case 5: return 33;
    case 6: return 28;
    case 7: return 30;
    case 8: return 32;
    case 9: return 34;
    case 10: return 35;
    case 12: return 36;
    case 13: return 37;
    case 14: return 38;
    case 15: return 39;
    case 16: return 40;
    case 17: return 41;
    case 18: return 42;
    case 19: return 43;
    case 20: return 45;
    case 21: return 44;
    case 22: return 46;
    case 23: return 47;
    default: return 27;
    }
}

// A colour: the device pixel (0xAARRGGBB), 16-bit red, green and blue
// channels (an 8-bit channel c is kept as c * 257) and flags: 7 once the
// channels hold a colour that was given, 0 for an entry left unset.
#ifndef KX_FOUNDATION_COLOR_H
#define KX_FOUNDATION_COLOR_H

#include <cstdint>

struct KXColor {
    uint32_t pixel;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint16_t flags = 0;
};

// The top 8 bits of each channel as 0x00RRGGBB.
inline uint32_t KXColorRgb(const KXColor &color)
{
    return uint32_t(color.red >> 8) << 16 | uint32_t(color.green >> 8) << 8 | uint32_t(color.blue >> 8);
}

// The opaque device pixel of the channels (0xFFRRGGBB).
inline uint32_t KXColorPixel(const KXColor &color) { return 0xFF000000u | KXColorRgb(color); }

// The channels read from a pixel (0x..RRGGBB), each byte kept as byte *
// 257; the colour's pixel and flags stay as they are.
inline void KXColorSetChannels(KXColor &color, uint32_t pixel)
{
    color.red = uint16_t((pixel >> 16 & 0xFF) * 257);
    color.green = uint16_t((pixel >> 8 & 0xFF) * 257);
    color.blue = uint16_t((pixel & 0xFF) * 257);
}

// The colour of a pixel: the pixel as it is and its channels (flags 0).
inline KXColor KXColorFromPixel(uint32_t pixel)
{
    KXColor color;
    color.pixel = pixel;
    KXColorSetChannels(color, pixel);
    return color;
}

#endif

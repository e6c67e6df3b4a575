// The host's three pixel formats: sizes, names and the channels of one pixel.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

#include "AE_SDK.h"

namespace vhost {

size_t bytesPerPixel(PF_PixelFormat format);  // 0 for an unknown format
const char* formatName(PF_PixelFormat format);

// The format whose pixels are of type P.
template <class P>
constexpr PF_PixelFormat pixelFormatOf = PF_PixelFormat_INVALID;
template <>
inline constexpr PF_PixelFormat pixelFormatOf<PF_Pixel> = PF_PixelFormat_ARGB32;
template <>
inline constexpr PF_PixelFormat pixelFormatOf<PF_Pixel16> = PF_PixelFormat_ARGB64;
template <>
inline constexpr PF_PixelFormat pixelFormatOf<PF_PixelFloat> = PF_PixelFormat_ARGB128;

// Channels (alpha, red, green, blue) of the pixel at p in the format's own
// units; any format other than 8 and 16 bits is read as float.
inline void pixelChannels(const unsigned char* p, PF_PixelFormat f, double c[4]) {
    switch (f) {
    case PF_PixelFormat_ARGB32: {
        const PF_Pixel* q = reinterpret_cast<const PF_Pixel*>(p);
        c[0] = q->alpha, c[1] = q->red, c[2] = q->green, c[3] = q->blue;
        break;
    }
    case PF_PixelFormat_ARGB64: {
        const PF_Pixel16* q = reinterpret_cast<const PF_Pixel16*>(p);
        c[0] = q->alpha, c[1] = q->red, c[2] = q->green, c[3] = q->blue;
        break;
    }
    default: {
        PF_PixelFloat q;
        std::memcpy(&q, p, sizeof q);
        c[0] = q.alpha, c[1] = q.red, c[2] = q.green, c[3] = q.blue;
        break;
    }
    }
}

// raw channels of one pixel in the world's own units; non-finite floats count as 0
inline void rawChannels(const unsigned char* p, PF_PixelFormat f, double c[4]) {
    pixelChannels(p, f, c);
    if (f != PF_PixelFormat_ARGB32 && f != PF_PixelFormat_ARGB64)
        for (int k = 0; k < 4; ++k)
            if (!std::isfinite(c[k])) c[k] = 0.0;
}

}  // namespace vhost

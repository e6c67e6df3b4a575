// "PF iterate16 Suite" 1 and "PF iterateFloat Suite" 1: a pixel function run
// over a 16-bit or float world, row by row on the calling thread.
#include "core/CallArgs.h"
#include "worlds/PixelFormat.h"
#include "worlds/Worlds.h"

namespace vhost {
namespace {

template <class P>
PF_Err iterateWorld(const PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                    PF_Err (*fn)(void*, A_long, A_long, P*, P*), PF_EffectWorld* dst) {
    Worlds& t = worlds();
    // Both worlds must have exactly the pixel format of P; any other combination is refused.
    if (!src || !dst || !fn || t.format(*src) != pixelFormatOf<P> || t.format(*dst) != pixelFormatOf<P>) return PF_Err_BAD_CALLBACK_PARAM;
    // Without an area the whole source is used. Right and bottom are exclusive, so {0, 0, 4, 2}
    // visits 8 pixels.
    const PF_Rect r = area ? *area : PF_Rect{0, 0, src->width, src->height};
    // The area must be ordered and lie inside both worlds; an empty area passes and visits
    // nothing.
    if (r.left < 0 || r.top < 0 || r.left > r.right || r.top > r.bottom || r.right > src->width ||
        r.bottom > src->height || r.right > dst->width || r.bottom > dst->height)
        return PF_Err_BAD_CALLBACK_PARAM;
    // The destination is marked as changed before any pixel is written, so it stays marked even if
    // fn stops early.
    t.changed(*dst);
    for (A_long y = r.top; y < r.bottom; ++y)
        for (A_long x = r.left; x < r.right; ++x) {
            // the input is a copy, so src may be dst
            P in = pixelAt<P>(*src, x, y);
            // The first nonzero result from fn ends the whole run. Rows already visited keep what
            // fn wrote.
            if (PF_Err e = fn(refcon, x, y, &in, &pixelAt<P>(*dst, x, y))) return e;
        }
    return 0;
}

PF_Err iterate16(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                 const PF_Rect* area, void* refcon, PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst) {
    VHOST_ENTER("iterate16", in_data, progress_base, progress_final, src, area, refcon, dst);
    // in_data and the progress values are only logged; no progress is reported.
    return iterateWorld<PF_Pixel16>(src, area, refcon, pix_fn, dst);
}

PF_Err iterateFloat(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                    const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst) {
    VHOST_ENTER("iterateFloat", in_data, progress_base, progress_final, src, area, refcon, dst);
    return iterateWorld<PF_PixelFloat>(src, area, refcon, pix_fn, dst);
}

}  // namespace
}  // namespace vhost

void vhostRegister_PF_IterateSuites(vhost::Host& h) {
    // Each suite is static so the suite list can keep its address; only the iterate entry is
    // filled.
    static PF_Iterate16Suite1 s16{};
    s16.iterate = vhost::iterate16;
    h.suites.add("PF iterate16 Suite", 1, &s16);
    static PF_IterateFloatSuite1 sf{};
    sf.iterate = vhost::iterateFloat;
    h.suites.add("PF iterateFloat Suite", 1, &sf);
}

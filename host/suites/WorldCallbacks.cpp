// The world callbacks of the input record (new_world, dispose_world, copy),
// over the host's world table.
#include <cstring>
#include <string>
#include <vector>

#include "worlds/PixelFormat.h"
#include "worlds/Worlds.h"

namespace vhost {

namespace {
// Formats the call's three numbers as "w, h, extra" for the entry record that Host::enter is
// given.
std::string sizeArgs(A_long w, A_long h, A_long extra) {
    return std::to_string(w) + ", " + std::to_string(h) + ", " + std::to_string(extra);
}

// When the host refuses the call, a non-null world is zeroed so the plug-in finds no stale data
// pointer. Otherwise DEEP_PIXELS chooses 16-bit ARGB64 over 8-bit ARGB32, and CLEAR_PIXELS decides
// whether create clears the pixels.
PF_Err newWorld(PF_ProgPtr, A_long width, A_long height, A_long flags, PF_EffectWorld* world) {
    if (A_Err e = Host::current().enter("new_world", sizeArgs(width, height, flags))) {
        if (world) std::memset(world, 0, sizeof *world);
        return e;
    }
    const PF_PixelFormat f = (flags & PF_NewWorldFlag_DEEP_PIXELS) ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
    return worlds().create(width, height, f, (flags & PF_NewWorldFlag_CLEAR_PIXELS) != 0, world);
}

// Any error from Host::enter is returned before the world table is touched.
PF_Err disposeWorld(PF_ProgPtr, PF_EffectWorld* world) {
    if (A_Err e = Host::current().enter("dispose_world")) return e;
    return worlds().dispose(world);
}

// A rectangle must lie inside a w by h world with left <= right and top <= bottom; an empty
// rectangle such as left == right still passes.
bool validRect(const PF_Rect& r, A_long w, A_long h) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= w && r.bottom <= h;
}

// Rectangles of different sizes: each destination pixel is the mean of the
// source pixels it covers (a box filter), or the nearest one when enlarging.
PF_Err scaledCopy(const Worlds::Entry& se, const PF_Rect& sr, const PF_EffectWorld& dst, PF_PixelFormat df,
                  const PF_Rect& dr) {
    const A_long sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const A_long dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    // An empty source or destination copies nothing and still reports success.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
    const size_t bpp = bytesPerPixel(se.format);
    // Dividing by this scale turns the summed raw channels into the 0..1 float range that
    // storePixel expects; float worlds are already in that range.
    const double full = se.format == PF_PixelFormat_ARGB32 ? 255.0 : se.format == PF_PixelFormat_ARGB64 ? 32768.0 : 1.0;
    // Maps destination index i onto source range [from + i*n/d, from + (i+1)*n/d). Shrinking 4 to
    // 2 gives [0,2) and [2,4). Enlarging 2 to 4 with i = 0 gives [0,0), which is widened to [0,1).
    // The int64 product keeps i*n from overflowing.
    auto span = [](A_long from, A_long n, A_long d, A_long i, A_long* a, A_long* b) {
        *a = from + static_cast<A_long>(static_cast<int64_t>(i) * n / d);
        *b = from + static_cast<A_long>(static_cast<int64_t>(i + 1) * n / d);
        if (*b <= *a) *b = *a + 1;
    };
    // through a buffer: source and destination may be the same world
    std::vector<PF_PixelFloat> buf(static_cast<size_t>(dw) * static_cast<size_t>(dh));
    for (A_long y = 0; y < dh; ++y) {
        A_long y0, y1;
        span(sr.top, sh, dh, y, &y0, &y1);
        for (A_long x = 0; x < dw; ++x) {
            A_long x0, x1;
            span(sr.left, sw, dw, x, &x0, &x1);
            double acc[4] = {0, 0, 0, 0}, c[4];
            for (A_long v = y0; v < y1; ++v)
                for (A_long u = x0; u < x1; ++u) {
                    rawChannels(se.memory.get() + static_cast<size_t>(v) * se.rowbytes + static_cast<size_t>(u) * bpp, se.format, c);
                    for (int k = 0; k < 4; ++k) acc[k] += c[k];
                }
            // The pixel count times the scale, so each channel becomes a mean already normalised
            // to 0..1.
            const double n = static_cast<double>(y1 - y0) * static_cast<double>(x1 - x0) * full;
            buf[static_cast<size_t>(y) * dw + x] = PF_PixelFloat{static_cast<float>(acc[0] / n), static_cast<float>(acc[1] / n),
                                                                 static_cast<float>(acc[2] / n), static_cast<float>(acc[3] / n)};
        }
    }
    // All source pixels are read before any destination pixel is written, so a copy within the
    // same world reads no pixel that was already overwritten.
    for (A_long y = 0; y < dh; ++y)
        for (A_long x = 0; x < dw; ++x) storePixel(dst, df, dr.left + x, dr.top + y, buf[static_cast<size_t>(y) * dw + x]);
    return 0;
}

// Copies a rectangle of src into dst, converting between formats; scales when
// the rectangles differ in size.
PF_Err copyWorld(PF_ProgPtr, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r, PF_Rect* dst_r) {
    if (A_Err e = Host::current().enter("copy")) return e;
    Worlds& t = worlds();
    // Worlds are looked up by their data pointer; a world the table does not know is rejected.
    auto se = src ? t.find(src->data) : nullptr;
    auto de = dst ? t.find(dst->data) : nullptr;
    if (!se || !de) return PF_Err_BAD_CALLBACK_PARAM;  // also a destination without pixels
    // A null rectangle stands for the whole world.
    const PF_Rect sr = src_r ? *src_r : PF_Rect{0, 0, se->width, se->height};
    const PF_Rect dr = dst_r ? *dst_r : PF_Rect{0, 0, de->width, de->height};
    if (!validRect(sr, se->width, se->height) || !validRect(dr, de->width, de->height))
        return PF_Err_BAD_CALLBACK_PARAM;
    // Drops any summed table cached for the destination before its pixels change, so later samples
    // cannot read stale sums.
    t.changed(*dst);
    // A size mismatch on either axis goes to the filtering path, with conversion to the
    // destination format.
    if (sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top)
        return scaledCopy(*se, sr, *dst, de->format, dr);
    const A_long w = sr.right - sr.left, h = sr.bottom - sr.top;
    PF_EffectWorld s{}, d{};
    s.data = se->memory.get(), s.rowbytes = se->rowbytes;
    d.data = de->memory.get(), d.rowbytes = de->rowbytes;
    // With equal formats the rows are copied as raw bytes, with no rounding.
    if (se->format == de->format) {
        const size_t bpp = bytesPerPixel(se->format);
        // through a buffer: source and destination may be the same world
        std::vector<unsigned char> buf(static_cast<size_t>(w) * bpp * static_cast<size_t>(h));
        for (A_long y = 0; y < h; ++y)
            std::memcpy(&buf[static_cast<size_t>(y) * w * bpp],
                        static_cast<char*>(s.data) + static_cast<std::ptrdiff_t>(sr.top + y) * s.rowbytes + sr.left * bpp,
                        static_cast<size_t>(w) * bpp);
        for (A_long y = 0; y < h; ++y)
            std::memcpy(static_cast<char*>(d.data) + static_cast<std::ptrdiff_t>(dr.top + y) * d.rowbytes + dr.left * bpp,
                        &buf[static_cast<size_t>(y) * w * bpp], static_cast<size_t>(w) * bpp);
        return 0;
    }
    // With different formats, readPixel normalises each source pixel to float and storePixel
    // quantises it to the destination format.
    std::vector<PF_PixelFloat> buf(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (A_long y = 0; y < h; ++y)
        for (A_long x = 0; x < w; ++x) buf[static_cast<size_t>(y) * w + x] = readPixel(*src, sr.left + x, sr.top + y);
    for (A_long y = 0; y < h; ++y)
        for (A_long x = 0; x < w; ++x) storePixel(*dst, de->format, dr.left + x, dr.top + y, buf[static_cast<size_t>(y) * w + x]);
    return 0;
}
}  // namespace

}  // namespace vhost

// Attaches the world table before the utils entries that use it are set.
void vhostRegister_WorldCallbacks(vhost::Host& h) {
    vhost::attachWorlds(h);
    h.utils.new_world = vhost::newWorld;
    h.utils.dispose_world = vhost::disposeWorld;
    h.utils.copy = vhost::copyWorld;
}

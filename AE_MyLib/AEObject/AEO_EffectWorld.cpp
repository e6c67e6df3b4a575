/*
 * Works with host pixel worlds. `EffectWorld` views a world record, and `NewEffectWorld` also owns
 * a world it allocated and disposes of. `checkFormat` asks the host for the pixel format and fixes
 * `bytesPerPixel` and the `from`/`setTo` converters. Per-pixel code then converts through function
 * pointers between the stored channels and a float pixel, without testing the format again. Every
 * world-suite call goes through `keep`, so `_err` holds the object's first failure. Allocation,
 * copying and disposal all call `checkFormat` or reset the record, which keeps the format fields
 * consistent with `world`.
 */
#include "AEO_EffectWorld.h"

#include <cstring>

namespace AEO {

namespace {
// Example: 0.5 gives 127.5, truncated to 127; 1.2 gives 306, clamped to 255. NaN fails the `>=`
// test and gives 0.
A_u_char toU8(float c) {
    float v = c * 255.0f;
    if (v > 255.0f) return 255;
    if (!(v >= 0.0f)) return 0;  // negative or not a number
    return static_cast<A_u_char>(v);
}
// 16-bit full scale is 32768, not 65535: 1.0 maps to 32768 and 0.25 maps to 8192.
A_u_short toU16(float c) {
    float v = c * 32768.0f;
    if (v > 32768.0f) return 32768;
    if (!(v >= 0.0f)) return 0;
    return static_cast<A_u_short>(v);
}
}  // namespace

// ---- EffectWorld -----------------------------------------------------------

EffectWorld::EffectWorld(InData& ctx) : in(&ctx), world(), worldSuite(ctx.in_data ? ctx.in_data->pica_basicP : nullptr) {}

// A view of a record the caller supplies; the format is read at once, so the converters are ready
// before any pixel access.
EffectWorld::EffectWorld(InData& ctx, const PF_LayerDef& w) : EffectWorld(ctx) {
    world = w;
    checkFormat();
}

EffectWorld::~EffectWorld() = default;  // worldSuite releases itself

// Records `e` only when no error is held yet, and returns the error that stands.
PF_Err EffectWorld::keep(PF_Err e) const {
    if (_err == PF_Err_NONE) _err = e;
    return _err;
}

PF_ProgPtr EffectWorld::effectRef() const { return in && in->in_data ? in->in_data->effect_ref : nullptr; }

PF_Err EffectWorld::checkFormat() {
    PF_PixelFormat f = PixelFormat::INVALID;
    const PF_WorldSuite2* ws = worldSuite.acquire();
    PF_Err e = worldSuite.err;
    // Success from the suite does not guarantee the function pointer is set, so a missing entry
    // counts as a failure.
    if (ws) e = ws->PF_GetPixelFormat ? ws->PF_GetPixelFormat(&world, &f) : PF_Err_BAD_CALLBACK_PARAM;
    else if (!e) e = PF_Err_BAD_CALLBACK_PARAM;
    keep(e);
    // On failure `f` stays `INVALID`, so the default case sets `bytesPerPixel` to 0 and leaves
    // both converters null.
    format = f;
    switch (f) {
    case PixelFormat::ARGB128:
        bytesPerPixel = 16;
        from = FromF32;
        setTo = setToF32;
        break;
    case PixelFormat::ARGB64:
        bytesPerPixel = 8;
        from = FromU16;
        setTo = setToU16;
        break;
    case PixelFormat::ARGB32:
        bytesPerPixel = 4;
        from = FromU8;
        setTo = setToU8;
        break;
    default:
        bytesPerPixel = 0;
        from = nullptr;
        setTo = nullptr;
        break;
    }
    return _err;
}

Pixel::f32 EffectWorld::FromU8(const void* p) {
    const PF_Pixel* s = static_cast<const PF_Pixel*>(p);
    return Pixel::f32{static_cast<float>(s->alpha) / 255.0f, static_cast<float>(s->red) / 255.0f,
                      static_cast<float>(s->green) / 255.0f, static_cast<float>(s->blue) / 255.0f};
}

Pixel::f32 EffectWorld::FromU16(const void* p) {
    const PF_Pixel16* s = static_cast<const PF_Pixel16*>(p);
    // 1/32768 is exact in float, so 32768 becomes exactly 1.0, and values above it pass through
    // unclamped.
    const float k = 1.0f / 32768.0f;  // exact power of two
    return Pixel::f32{s->alpha * k, s->red * k, s->green * k, s->blue * k};
}

Pixel::f32 EffectWorld::FromF32(const void* p) {
    Pixel::f32 r;
    // Copies the stored bytes as they are, with no scaling or clamping.
    std::memcpy(&r, p, sizeof r);
    return r;
}

void EffectWorld::setToU8(const Pixel::f32& v, void* p) {
    PF_Pixel* d = static_cast<PF_Pixel*>(p);
    d->alpha = toU8(v.alpha);
    d->red = toU8(v.red);
    d->green = toU8(v.green);
    d->blue = toU8(v.blue);
}

void EffectWorld::setToU16(const Pixel::f32& v, void* p) {
    PF_Pixel16* d = static_cast<PF_Pixel16*>(p);
    d->alpha = toU16(v.alpha);
    d->red = toU16(v.red);
    d->green = toU16(v.green);
    d->blue = toU16(v.blue);
}

void EffectWorld::setToF32(const Pixel::f32& v, void* p) { std::memcpy(p, &v, sizeof v); }

// ---- NewEffectWorld --------------------------------------------------------

NewEffectWorld::NewEffectWorld(InData& ctx) : EffectWorld(ctx) {}

NewEffectWorld::NewEffectWorld(InData& ctx, int width, int height, PixelFormat::e f) : EffectWorld(ctx) {
    allocate(width, height, f);
}

NewEffectWorld::~NewEffectWorld() { dispose(); }

PF_Err NewEffectWorld::allocate(int width, int height, PixelFormat::e f) {
    // Gives back any world already held before the record is overwritten, so it is not lost.
    dispose();
    // Zeroing first means a failed allocation leaves `world.data` null, so `dispose` and `copy`
    // see no world.
    std::memset(&world, 0, sizeof world);
    const PF_WorldSuite2* ws = worldSuite.acquire();
    PF_Err e = worldSuite.err;
    // `false` asks the host not to clear the new pixels.
    if (ws) e = ws->PF_NewWorld ? ws->PF_NewWorld(effectRef(), width, height, false, f, &world)
                                : PF_Err_BAD_CALLBACK_PARAM;
    else if (!e) e = PF_Err_BAD_CALLBACK_PARAM;
    keep(e);
    // Rereads the format, so the converters match the new world, or are null if allocation failed.
    checkFormat();
    return _err;
}

PF_Err NewEffectWorld::dispose() {
    // A world with no data is not disposed again; the existing error is returned.
    if (!world.data) return _err;
    const PF_WorldSuite2* ws = worldSuite.acquire();
    PF_Err e = worldSuite.err;
    if (ws) e = ws->PF_DisposeWorld ? ws->PF_DisposeWorld(effectRef(), &world) : PF_Err_BAD_CALLBACK_PARAM;
    else if (!e) e = PF_Err_BAD_CALLBACK_PARAM;
    keep(e);
    // The record is zeroed even if disposal failed, so a later `dispose` or the destructor does
    // nothing.
    std::memset(&world, 0, sizeof world);
    return _err;
}

PF_Err NewEffectWorld::copy(const EffectWorld& source) {
    // Takes width, height and format from the source and allocates a matching world.
    allocate(source.world.width, source.world.height, static_cast<PixelFormat::e>(source.format));
    // without a destination there is nothing to copy into: keep the allocation's error
    if (!world.data) return keep(PF_Err_OUT_OF_MEMORY);
    // The host's copy callback is looked up on every call; if it is missing, the call fails with
    // `PF_Err_BAD_CALLBACK_PARAM`.
    PF_UtilCallbacks* u = in && in->in_data ? in->in_data->utils : nullptr;
    PF_Err e = u && u->copy ? u->copy(effectRef(), const_cast<PF_EffectWorld*>(&source.world), &world, nullptr, nullptr)
                            : PF_Err_BAD_CALLBACK_PARAM;
    keep(e);
    return _err;
}

}  // namespace AEO

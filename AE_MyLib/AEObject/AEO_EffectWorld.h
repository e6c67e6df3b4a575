// Host worlds: a view of a world record (EffectWorld) and a world the object
// owns (NewEffectWorld), with the pixel format's size and converters fixed
// once so that per-pixel code needs no format test.
//
// First-error rule: every operation makes its host calls whatever _err holds;
// _err keeps the first failure of the object's life and is what they return.
#pragma once

#include <cstddef>

#include "AEO_Base.h"
#include "AEO_Pixel.h"
#include "AEO_Rect.h"
#include "AEO_Sampling.h"

namespace AEO {

namespace PixelFormat {
enum e : PF_PixelFormat {
    ARGB32 = PF_PixelFormat_ARGB32,
    ARGB64 = PF_PixelFormat_ARGB64,
    ARGB128 = PF_PixelFormat_ARGB128,
    INVALID = PF_PixelFormat_INVALID,
};
}  // namespace PixelFormat

class EffectWorld : public ObjectBase {
public:
    typedef Pixel::f32 (*FromFunc)(const void* pixel);
    typedef void (*SetToFunc)(const Pixel::f32& value, void* pixel);

    explicit EffectWorld(InData& in);
    EffectWorld(InData& in, const PF_LayerDef& w);
    ~EffectWorld() override;  // never disposes of the host world

    // Reads the format from the host and sets format, bytesPerPixel, from, setTo.
    PF_Err checkFormat();

    // Converters; channel order alpha, red, green, blue.
    static Pixel::f32 FromU8(const void* p);   // v / 255
    static Pixel::f32 FromU16(const void* p);  // v / 32768, not clamped
    static Pixel::f32 FromF32(const void* p);
    static void setToU8(const Pixel::f32& v, void* p);   // x255, clamped, truncated; NaN 0
    static void setToU16(const Pixel::f32& v, void* p);  // x32768, clamped, truncated; NaN 0
    static void setToF32(const Pixel::f32& v, void* p);

    // Address of pixel (x, y); the world must hold pixels of a known format.
    void* pixelAddress(A_long x, A_long y) const {
        return static_cast<char*>(world.data) + static_cast<std::ptrdiff_t>(y) * world.rowbytes +
               static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(bytesPerPixel);
    }

    // ---- sampling through the host (first error kept in _err) ----
    PF_Pixel nn_sample8(double x, double y) const;
    PF_Pixel16 nn_sample16(double x, double y) const;
    PF_PixelFloat nn_sample_float(double x, double y) const;
    PF_Pixel subpixel_sample8(double x, double y) const;
    PF_Pixel16 subpixel_sample16(double x, double y) const;
    PF_PixelFloat subpixel_sample_float(double x, double y) const;
    PF_Pixel area_sample8(double x, double y, double rx, double ry) const;
    PF_Pixel16 area_sample16(double x, double y, double rx, double ry) const;
    PF_PixelFloat area_sample_float(double x, double y, double rx, double ry) const;

    // by the world's format; an unknown format is an error and gives (0, 0, 0, 0)
    Pixel::f32 nn_sample(double x, double y) const;
    Pixel::f32 subpixel_sample(double x, double y) const;
    Pixel::f32 area_sample(double x, double y, double rx, double ry) const;

    // ---- edge modes: what lies outside the world ----
    // _bg: the given background; _edge: the border pixels extended;
    // _repeat: the world tiled; _flipflop: tiled, every second tile mirrored.
    // An empty world, an unknown format or a position that is not finite gives
    // the background (_bg) or (0, 0, 0, 0).
    Pixel::f32 nn_sample_bg(double x, double y, const Pixel::f32& background) const;
    Pixel::f32 nn_sample_edge(double x, double y) const;
    Pixel::f32 nn_sample_repeat(double x, double y) const;
    Pixel::f32 nn_sample_flipflop(double x, double y) const;

    Pixel::f32 subpixel_sample_bg(double x, double y, const Pixel::f32& background) const;
    Pixel::f32 subpixel_sample_edge(double x, double y) const;
    Pixel::f32 subpixel_sample_repeat(double x, double y) const;
    Pixel::f32 subpixel_sample_flipflop(double x, double y) const;

    Pixel::f32 area_sample_bg(double x, double y, double rx, double ry, const Pixel::f32& background) const;
    Pixel::f32 area_sample_edge(double x, double y, double rx, double ry) const;
    Pixel::f32 area_sample_repeat(double x, double y, double rx, double ry) const;
    Pixel::f32 area_sample_flipflop(double x, double y, double rx, double ry) const;

    InData* in;
    PF_LayerDef world;
    Suite<PF_WorldSuite2> worldSuite;
    PF_PixelFormat format = PixelFormat::INVALID;
    size_t bytesPerPixel = 0;
    FromFunc from = nullptr;
    SetToFunc setTo = nullptr;

protected:
    // first-error rule; callable from the const samplers
    PF_Err keep(PF_Err e) const;
    PF_ProgPtr effectRef() const;

private:
    enum class Edge { Background, Clamp, Repeat, Mirror };
    Pixel::f32 subpixelEdge(double x, double y, Edge mode, const Pixel::f32* background) const;
    Pixel::f32 areaTiled(double x, double y, double rx, double ry, bool mirror) const;
    Pixel::f32 samplePiece(const FixedRect& piece) const;
    bool readable() const;
};

class NewEffectWorld : public EffectWorld {
public:
    explicit NewEffectWorld(InData& in);
    NewEffectWorld(InData& in, int width, int height, PixelFormat::e format);
    ~NewEffectWorld() override;

    // Gives back a held world, then asks the host for a new one (not cleared).
    PF_Err allocate(int width, int height, PixelFormat::e format);
    PF_Err dispose();
    // A new world of the source's size and format holding its pixels.
    PF_Err copy(const EffectWorld& source);
};

}  // namespace AEO

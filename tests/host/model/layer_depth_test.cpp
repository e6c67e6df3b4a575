// Layers kept in their own depth (8 or 16 bits from a file, float, one
// colour) give, in every world depth and at every downsample, exactly the
// pixels of the conversion through float with lround per channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "core/HostCore.h"
#include "model/ParamStore.h"
#include "ParamsTable.h"
#include "worlds/FillWorld.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"

namespace {

using vhost::Raster;
using vhost::Rounding;

// Fills only the storage the kind uses: one colour for Uniform, n 8-bit pixels, 4n 16-bit channel
// values, or n float pixels. All calls share one generator, so each case's pixels depend on the
// cases drawn before it.
std::shared_ptr<Raster> randomRaster(Raster::Kind kind, int w, int h, std::mt19937& rng) {
    auto r = std::make_shared<Raster>();
    r->kind = kind;
    r->width = w;
    r->height = h;
    const size_t n = static_cast<size_t>(w) * h;
    std::uniform_real_distribution<float> f(-0.1f, 1.1f);  // out-of-range floats clamp
    switch (kind) {
    case Raster::Kind::Uniform: r->colour = PF_PixelFloat{0.3f, 0.5f, 0.70001f, 1.0f}; break;
    case Raster::Kind::Bits8:
        for (size_t i = 0; i < n; ++i)
            r->p8.push_back(PF_Pixel{static_cast<A_u_char>(rng()), static_cast<A_u_char>(rng()),
                                     static_cast<A_u_char>(rng()), static_cast<A_u_char>(rng())});
        break;
    case Raster::Kind::Bits16:
        for (size_t i = 0; i < n * 4; ++i) r->p16.push_back(static_cast<uint16_t>(rng()));
        break;
    case Raster::Kind::Float:
        for (size_t i = 0; i < n; ++i) r->pf.push_back(PF_PixelFloat{f(rng), f(rng), f(rng), f(rng)});
        break;
    }
    return r;
}

// The conversion as it was: float pixel, clamp, lround of the product.
PF_PixelFloat expected(const PF_PixelFloat& p, PF_PixelFormat format, Rounding r) {
    // Float worlds take the pixel unclamped.
    if (format == PF_PixelFormat_ARGB128) return p;
    // Full scale is 32768 in 16 bits and 255 in 8 bits. For example, 0.5 in 8 bits gives
    // lround(127.5) = 128.
    const double full = format == PF_PixelFormat_ARGB64 ? 32768.0 : 255.0;
    auto q = [&](float v) -> float {
        // The two roundings differ only in the precision of the product handed to lround. Both are
        // checked in every test.
        if (r == Rounding::FloatProduct)
            return static_cast<float>(std::lround(std::clamp(v, 0.0f, 1.0f) * static_cast<float>(full)));
        return static_cast<float>(std::lround(std::clamp(static_cast<double>(v), 0.0, 1.0) * full));
    };
    // PF_PixelFloat's own channel order.
    return PF_PixelFloat{q(p.alpha), q(p.red), q(p.green), q(p.blue)};
}

// Returns the integer channel values as floats, not scaled back to 0..1. This lets memcmp compare
// them with expected's quantised numbers.
PF_PixelFloat stored(const PF_EffectWorld& w, PF_PixelFormat format, A_long x, A_long y) {
    if (format == PF_PixelFormat_ARGB128) return vhost::pixelAt<PF_PixelFloat>(w, x, y);
    if (format == PF_PixelFormat_ARGB64) {
        const PF_Pixel16 p = vhost::pixelAt<PF_Pixel16>(w, x, y);
        return PF_PixelFloat{float(p.alpha), float(p.red), float(p.green), float(p.blue)};
    }
    const PF_Pixel p = vhost::pixelAt<PF_Pixel>(w, x, y);
    return PF_PixelFloat{float(p.alpha), float(p.red), float(p.green), float(p.blue)};
}

class LayerDepth : public ::testing::Test {
protected:
    vhost::Host host{vhost::installSuites};
};

TEST_F(LayerDepth, EveryDepthConvertsAsThroughFloat) {
    std::mt19937 rng(7);
    struct Case {
        Raster::Kind kind;
        int w, h;      // source
        A_long ww, wh;  // world
        A_long left, top;
    } const cases[] = {
        {Raster::Kind::Bits8, 40, 30, 40, 30, 0, 0},   {Raster::Kind::Bits8, 41, 33, 21, 17, 0, 0},
        {Raster::Kind::Bits8, 40, 30, 13, 9, 5, 7},    {Raster::Kind::Bits16, 37, 29, 37, 29, 0, 0},
        {Raster::Kind::Bits16, 37, 29, 13, 10, 2, 3},  {Raster::Kind::Float, 30, 20, 30, 20, 0, 0},
        {Raster::Kind::Float, 31, 21, 11, 7, 1, 1},    {Raster::Kind::Uniform, 25, 25, 9, 9, 0, 0},
        {Raster::Kind::Bits8, 300, 250, 300, 250, 0, 0},  // large: rows on the iteration threads
        {Raster::Kind::Bits16, 512, 300, 256, 150, 0, 0},
    };
    for (const Case& c : cases)
        for (PF_PixelFormat format : {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128})
            for (Rounding rounding : {Rounding::FloatProduct, Rounding::DoubleProduct}) {
                SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " " << c.w << "x" << c.h << " -> "
                                                  << c.ww << "x" << c.wh << " format " << format << " rounding "
                                                  << int(rounding));
                const auto r = randomRaster(c.kind, c.w, c.h, rng);
                vhost::World w(c.ww, c.wh, format);
                // Source pixels per world pixel. A nonzero offset treats the world as a window
                // into one twice as large. For 40x30 into 13x9 at (5, 7), fx = 40 / 26 and fy = 30
                // / 18.
                const double fx = double(c.w) / (c.left ? c.ww * 2 : c.ww), fy = double(c.h) / (c.top ? c.wh * 2 : c.wh);
                // The first fill reads the raster in its own depth. The second, with no raster,
                // reads the same pixels as floats.
                vhost::fillFromLayer(w.rec(), format, r.get(), nullptr, c.w, c.h, c.left, c.top, fx, fy, rounding);
                // the same source as float pixels takes the float path
                std::vector<PF_PixelFloat> floats;
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x) floats.push_back(r->at(x, y));
                vhost::World f(c.ww, c.wh, format);
                vhost::fillFromLayer(f.rec(), format, nullptr, &floats, c.w, c.h, c.left, c.top, fx, fy, rounding);
                int bad = 0;
                for (A_long y = 0; y < c.wh; ++y)
                    for (A_long x = 0; x < c.ww; ++x) {
                        // Nearest sampling at each pixel centre. The min keeps the index inside
                        // the source when the product reaches the edge.
                        const A_long sx = std::min<A_long>(c.w - 1, A_long((x + c.left + 0.5) * fx));
                        const A_long sy = std::min<A_long>(c.h - 1, A_long((y + c.top + 0.5) * fy));
                        const PF_PixelFloat e = expected(r->at(sx, sy), format, rounding);
                        for (const vhost::World* world : {&w, &f}) {
                            const PF_PixelFloat g = stored(world->rec(), format, x, y);
                            // Compares bits, so a difference of one unit in any channel counts.
                            bad += std::memcmp(&g, &e, sizeof g) != 0;
                        }
                    }
                EXPECT_EQ(bad, 0);
            }
}

// Every 8- and 16-bit channel value of a file, through the table.
TEST_F(LayerDepth, EveryChannelValueOfAFile) {
    for (Raster::Kind kind : {Raster::Kind::Bits8, Raster::Kind::Bits16}) {
        const int n = kind == Raster::Kind::Bits8 ? 256 : 65536;
        auto r = std::make_shared<Raster>();
        r->kind = kind;
        r->width = n;
        r->height = 1;
        for (int v = 0; v < n; ++v) {
            // PF_Pixel is alpha, red, green, blue. Pixel v has alpha and red v, green 255 - v, and
            // blue 0.
            if (kind == Raster::Kind::Bits8) r->p8.push_back(PF_Pixel{A_u_char(v), A_u_char(v), A_u_char(255 - v), 0});
            else for (int k = 0; k < 4; ++k) r->p16.push_back(static_cast<uint16_t>(k == 2 ? 65535 - v : v));
        }
        for (PF_PixelFormat format : {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128})
            for (Rounding rounding : {Rounding::FloatProduct, Rounding::DoubleProduct}) {
                vhost::World w(n, 1, format);
                // Scale 1 with no offset, so world pixel x reads source pixel x.
                vhost::fillFromLayer(w.rec(), format, r.get(), nullptr, n, 1, 0, 0, 1.0, 1.0, rounding);
                int bad = 0;
                for (int x = 0; x < n; ++x) {
                    const PF_PixelFloat g = stored(w.rec(), format, x, 0), e = expected(r->at(x, 0), format, rounding);
                    bad += std::memcmp(&g, &e, sizeof g) != 0;
                }
                EXPECT_EQ(bad, 0) << int(kind) << " " << format << " " << int(rounding);
            }
    }
}

// Through the parameter check-out: a file layer in its own depth gives the
// same world as its float pixels did.
TEST_F(LayerDepth, CheckOutOfAFileLayerMatchesItsFloatPixels) {
    // Only this test needs the plugin's parameters, so the session is set up here.
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::Session session{host, plugin};
    ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
    vhost::initParamsFromDeclarations(host);
    std::mt19937 rng(3);
    for (Raster::Kind kind : {Raster::Kind::Bits8, Raster::Kind::Bits16})
        for (PF_PixelFormat format : {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128})
            for (A_u_long ds : {1u, 3u}) {
                SCOPED_TRACE(::testing::Message() << int(kind) << " " << format << " 1/" << ds);
                const auto r = randomRaster(kind, 50, 40, rng);
                // Two layers of the same pixels, one holding the raster and one holding them as
                // float pixels.
                vhost::LayerImage native, floats;
                native.width = floats.width = 50;
                native.height = floats.height = 40;
                native.raster = r;
                for (int y = 0; y < 40; ++y)
                    for (int x = 0; x < 50; ++x) floats.pixels.push_back(r->at(x, y));
                host.in.downsample_x = host.in.downsample_y = A_Ratio{1, ds};
                // Sets the depth of the worlds that layer check-outs give.
                host.ext<vhost::ParamStore>().layerFormat = format;
                const PF_InData in = host.inData();
                std::vector<unsigned char> got[2];
                int i = 0;
                for (vhost::LayerImage* img : {&native, &floats}) {
                    vhost::setLayer(host, PARAM_TEXTURE, *img);
                    PF_ParamDef d{};
                    ASSERT_EQ(in.inter.checkout_param(in.effect_ref, PARAM_TEXTURE, 0, in.time_step, in.time_scale, &d),
                              PF_Err_NONE);
                    // Only the pixel bytes of each row are copied, so row padding cannot make the
                    // two results differ.
                    const size_t row = d.u.ld.width * vhost::bytesPerPixel(format);
                    for (A_long y = 0; y < d.u.ld.height; ++y) {
                        const auto* p = static_cast<unsigned char*>(d.u.ld.data) + y * d.u.ld.rowbytes;
                        got[i].insert(got[i].end(), p, p + row);
                    }
                    EXPECT_EQ(in.inter.checkin_param(in.effect_ref, &d), PF_Err_NONE);
                    ++i;
                }
                EXPECT_FALSE(got[0].empty());
                EXPECT_TRUE(got[0] == got[1]);
            }
    // Every world was checked back in, so nothing remains out.
    EXPECT_EQ(host.leaks(), "");
}

}  // namespace

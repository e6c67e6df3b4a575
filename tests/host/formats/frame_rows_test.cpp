// A rendered frame's three readers must agree: the PNG rows written straight
// from the world, the frame read back as floats and turned into PNG samples,
// and the premultiplied rows of OpenEXR output. Worlds with padded rows and
// channels at and past every edge (16-bit values over 32768, float NaN,
// infinities, negatives, values over 1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "formats/FrameRows.h"

namespace {

struct Frame {
    std::vector<unsigned char> bytes;
    PF_EffectWorld world{};
};

// w x h pixels of type P with 24 bytes of padding a row, pixel i of the frame
// given by at(i).
template <class P, class At>
Frame makeFrame(int w, int h, At at) {
    Frame f;
    f.world.width = w;
    f.world.height = h;
    f.world.rowbytes = static_cast<A_long>(w * sizeof(P) + 24);
    f.bytes.assign(static_cast<size_t>(f.world.rowbytes) * h, 0xCD);
    f.world.data = f.bytes.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const P p = at(y * w + x);
            std::memcpy(f.bytes.data() + static_cast<size_t>(y) * f.world.rowbytes + x * sizeof(P), &p, sizeof p);
        }
    return f;
}

// lround(clamp(v, 0, 1) * full), NaN as 0
uint16_t expectedSample(float v, double full) {
    if (std::isnan(v)) return 0;
    return static_cast<uint16_t>(std::lround(std::fmin(std::fmax(static_cast<double>(v), 0.0), 1.0) * full));
}

void expectReadersAgree(const PF_EffectWorld& world, int bitDepth) {
    SCOPED_TRACE(bitDepth);
    const vhost::RenderedFrame frame = vhost::readFrame(world, bitDepth);
    ASSERT_EQ(frame.pixels.size(), static_cast<size_t>(world.width) * world.height);
    const vhost::Image image = vhost::toPngImage(frame);
    const int pngBits = bitDepth == 8 ? 8 : 16;
    ASSERT_EQ(image.bitDepth, pngBits);
    const double full = pngBits == 8 ? 255.0 : 65535.0;
    const vhost::PngRow rows = vhost::pngRows(world, bitDepth);
    const auto premultiplied = vhost::premultipliedRows(world, bitDepth);
    const int bytes = pngBits / 8;
    std::vector<uint8_t> row(static_cast<size_t>(world.width) * 4 * bytes);
    std::vector<PF_PixelFloat> floats(world.width);
    for (int y = 0; y < world.height; ++y) {
        rows(y, row.data());
        premultiplied(y, floats.data());
        for (int x = 0; x < world.width; ++x) {
            const PF_PixelFloat& p = frame.at(x, y);
            const float rgba[4] = {p.red, p.green, p.blue, p.alpha};
            for (int c = 0; c < 4; ++c) {
                const size_t i = (static_cast<size_t>(y) * world.width + x) * 4 + c;
                const uint8_t* o = &row[(static_cast<size_t>(x) * 4 + c) * bytes];
                const unsigned written = bytes == 1 ? o[0] : static_cast<unsigned>(o[0] << 8 | o[1]);
                ASSERT_EQ(image.rgba[i], expectedSample(rgba[c], full)) << x << "," << y << " channel " << c;
                ASSERT_EQ(written, image.rgba[i]) << x << "," << y << " channel " << c;
            }
            const PF_PixelFloat& q = floats[x];
            const float want[4] = {p.alpha, p.red * p.alpha, p.green * p.alpha, p.blue * p.alpha};
            const float got[4] = {q.alpha, q.red, q.green, q.blue};
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(std::memcmp(&got[c], &want[c], sizeof(float)), 0) << x << "," << y << " channel " << c;
        }
    }
}

TEST(FrameRows, EightBitReadersAgree) {
    const Frame f = makeFrame<PF_Pixel>(37, 7, [](int i) {
        return PF_Pixel{static_cast<A_u_char>(255 - i % 256), static_cast<A_u_char>(i % 256),
                        static_cast<A_u_char>(i * 7 % 256), static_cast<A_u_char>(i * 13 % 256)};
    });
    expectReadersAgree(f.world, 8);
}

TEST(FrameRows, SixteenBitReadersAgreeOverTheWholeRange) {
    // every 16-bit value, past 32768 (which reads as full) too
    const Frame f = makeFrame<PF_Pixel16>(256, 64, [](int i) {
        const auto v = static_cast<A_u_short>(i);
        return PF_Pixel16{static_cast<A_u_short>(65535 - v), v, static_cast<A_u_short>(v ^ 0x5555),
                          static_cast<A_u_short>(v * 3)};
    });
    expectReadersAgree(f.world, 16);
}

TEST(FrameRows, FloatReadersAgreeAtTheEdges) {
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f, -0.0f, 1.0f, 0.5f, -0.25f, 1.5f, inf, -inf,
                           std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                           0.5f / 65535.0f, 1.5f / 65535.0f, 32767.5f / 65535.0f, std::nextafter(1.0f, 0.0f)};
    constexpr int n = sizeof edges / sizeof edges[0];
    const Frame f = makeFrame<PF_PixelFloat>(n, n, [&](int i) {
        return PF_PixelFloat{edges[i / n], edges[i % n], edges[(i + 3) % n], edges[(i * 5) % n]};
    });
    expectReadersAgree(f.world, 32);
}

}  // namespace

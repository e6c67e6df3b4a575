// AEO::EffectWorld and AEO::NewEffectWorld through the headless host.
#include <cmath>
#include <cstring>

#include "WorldsFixture.h"

namespace {

using AEO::EffectWorld;
using AEO::NewEffectWorld;
namespace PixelFormat = AEO::PixelFormat;
using worldstest::HostFixture;

TEST(ConverterTest, ReadConverters) {
    // PF_Pixel is laid out as alpha, red, green, blue. Each channel is divided by 255, so 128
    // becomes 128/255.
    const PF_Pixel p8{255, 0, 128, 255};
    AEO::Pixel::f32 f = EffectWorld::FromU8(&p8);
    EXPECT_EQ(f.alpha, 1.0f);
    EXPECT_EQ(f.red, 0.0f);
    EXPECT_EQ(f.green, 128.0f / 255.0f);
    EXPECT_EQ(f.blue, 1.0f);

    // 16-bit channels are divided by 32768 and not clamped: 65535 gives about 2.0, and 16384 gives
    // 0.5.
    const PF_Pixel16 p16{32768, 65535, 0, 16384};
    f = EffectWorld::FromU16(&p16);
    EXPECT_EQ(f.alpha, 1.0f);
    EXPECT_EQ(f.red, 65535.0f / 32768.0f);  // no clamp
    EXPECT_EQ(f.green, 0.0f);
    EXPECT_EQ(f.blue, 0.5f);

    const PF_PixelFloat pf{-0.5f, 3.0f, NAN, 1e30f};
    f = EffectWorld::FromF32(&pf);
    // Float pixels pass through bit for bit, including NaN. memcmp is used because NaN never
    // compares equal to itself.
    EXPECT_EQ(std::memcmp(&f, &pf, sizeof f), 0);
}

TEST(ConverterTest, WriteConvertersClampTruncateAndZeroNaN) {
    struct Case {
        float in;
        A_u_char u8;
        A_u_short u16;
    } cases[] = {
        {1.0f, 255, 32768}, {0.5f, 127, 16384}, {-0.1f, 0, 0},      {1.2f, 255, 32768},
        {NAN, 0, 0},        {0.0f, 0, 0},       {0.999f, 254, 32735}, {-INFINITY, 0, 0},
    };
    for (const Case& c : cases) {
        const AEO::Pixel::f32 v{c.in, c.in, c.in, c.in};
        PF_Pixel p8;
        EffectWorld::setToU8(v, &p8);
        EXPECT_EQ(p8.alpha, c.u8) << c.in;
        EXPECT_EQ(p8.blue, c.u8) << c.in;
        PF_Pixel16 p16;
        EffectWorld::setToU16(v, &p16);
        EXPECT_EQ(p16.red, c.u16) << c.in;
        EXPECT_EQ(p16.green, c.u16) << c.in;
    }
    // channel order alpha, red, green, blue
    PF_Pixel p8;
    EffectWorld::setToU8(AEO::Pixel::f32{1.0f, 0.5f, -0.1f, 1.2f}, &p8);
    EXPECT_EQ(p8.alpha, 255);
    EXPECT_EQ(p8.red, 127);
    EXPECT_EQ(p8.green, 0);
    EXPECT_EQ(p8.blue, 255);

    PF_PixelFloat pf;
    const AEO::Pixel::f32 wild{-3.0f, 7.0f, 0.25f, NAN};
    EffectWorld::setToF32(wild, &pf);
    // setToF32 copies the channels unchanged, without clamping or zeroing NaN.
    EXPECT_EQ(std::memcmp(&wild, &pf, sizeof pf), 0);
}

class EffectWorldTest : public HostFixture {};

TEST_F(EffectWorldTest, ViewPicksSizeAndConvertersByFormat) {
    struct Case {
        PF_PixelFormat format;
        size_t bpp;
        EffectWorld::FromFunc from;
        EffectWorld::SetToFunc setTo;
    } cases[] = {
        {PF_PixelFormat_ARGB32, 4, EffectWorld::FromU8, EffectWorld::setToU8},
        {PF_PixelFormat_ARGB64, 8, EffectWorld::FromU16, EffectWorld::setToU16},
        {PF_PixelFormat_ARGB128, 16, EffectWorld::FromF32, EffectWorld::setToF32},
    };
    for (const Case& c : cases) {
        vhost::World w(5, 3, c.format);
        // A view takes its format from the host and picks the bytes per pixel (4, 8 or 16) and the
        // matching converter pair. It points at the caller's pixels and does not copy them.
        EffectWorld view(in(), w.rec());
        EXPECT_EQ(view._err, 0);
        EXPECT_EQ(view.format, c.format);
        EXPECT_EQ(view.bytesPerPixel, c.bpp);
        EXPECT_EQ(view.from, c.from);
        EXPECT_EQ(view.setTo, c.setTo);
        EXPECT_EQ(view.world.data, w.rec().data);
    }
    EXPECT_EQ(host.log.count("PF_DisposeWorld"), 0u);  // a view never disposes
}

TEST_F(EffectWorldTest, EmptyViewAsksNothing) {
    // A default view never queries the host and keeps format INVALID, a size of 0 and null
    // converters.
    EffectWorld view(in());
    EXPECT_EQ(view.format, PF_PixelFormat_INVALID);
    EXPECT_EQ(view.bytesPerPixel, 0u);
    EXPECT_EQ(view.from, nullptr);
    EXPECT_EQ(view.world.data, nullptr);
    EXPECT_EQ(host.log.count("PF_GetPixelFormat"), 0u);
}

// A World suite that answers an unknown format code for every world.
PF_Err oddFormat(const PF_EffectWorld*, PF_PixelFormat* f) {
    *f = 0x12345678;
    return 0;
}

TEST_F(EffectWorldTest, UnknownFormatCodeGivesNoConverters) {
    // Only the pixel-format entry is filled in. Registering this table makes the view's format
    // query answer an unrecognised code.
    PF_WorldSuite2 odd{nullptr, nullptr, oddFormat};
    host.suites.add("PF World Suite", 2, &odd);
    vhost::World w(2, 2, PF_PixelFormat_ARGB32);
    EffectWorld view(in(), w.rec());
    // An unrecognised code is not an error. It leaves a size of 0 and null converters, so from and
    // setTo must be checked for null before they are called.
    EXPECT_EQ(view._err, 0);
    EXPECT_EQ(view.format, 0x12345678);
    EXPECT_EQ(view.bytesPerPixel, 0u);
    EXPECT_EQ(view.from, nullptr);
    EXPECT_EQ(view.setTo, nullptr);
}

TEST_F(EffectWorldTest, MissingWorldSuiteIsTheFirstError) {
    host.suites.setMode("PF World Suite", 2, vhost::SuiteRegistry::Mode::Missing);
    vhost::World w(2, 2, PF_PixelFormat_ARGB32);
    EffectWorld view(in(), w.rec());
    // The failure to obtain the World Suite becomes _err, and the format stays INVALID.
    EXPECT_EQ(view._err, vhost::SuiteRegistry::kNotFound);
    EXPECT_EQ(view.format, PF_PixelFormat_INVALID);
    EXPECT_EQ(view.from, nullptr);
}

TEST_F(EffectWorldTest, NewWorldAddressesPixelsThroughRowbytes) {
    NewEffectWorld w(in(), 100, 50, PixelFormat::ARGB128);
    ASSERT_EQ(w._err, 0);
    EXPECT_EQ(w.world.width, 100);
    EXPECT_EQ(w.world.height, 50);
    EXPECT_EQ(w.bytesPerPixel, 16u);
    // Rows are padded, so pixel (3, 2) lies 2 * rowbytes + 3 * 16 = 2 * rowbytes + 48 bytes in.
    // Using width * 16 in place of rowbytes would address the wrong row.
    EXPECT_GT(w.world.rowbytes, 100 * 16);  // the host pads rows
    EXPECT_EQ(w.pixelAddress(3, 2), static_cast<char*>(w.world.data) + 2 * w.world.rowbytes + 48);
    EXPECT_EQ(vhost::worlds().format(w.world), PF_PixelFormat_ARGB128);
    EXPECT_EQ(host.log.count("PF_NewWorld"), 1u);
    // The arguments of this entry are the width, the height, a clear flag of 0 and the format.
    EXPECT_EQ(host.log.entries()[host.log.entries().size() - 2], "PF_NewWorld(100, 50, 0, ARGB128)");
}

TEST_F(EffectWorldTest, WritesThroughConvertersLandInTheHostWorld) {
    for (PixelFormat::e f : {PixelFormat::ARGB32, PixelFormat::ARGB64, PixelFormat::ARGB128}) {
        NewEffectWorld w(in(), 7, 5, f);
        ASSERT_EQ(w._err, 0);
        for (A_long y = 0; y < 5; ++y)
            for (A_long x = 0; x < 7; ++x)
                w.setTo(AEO::Pixel::f32{1.0f, x / 8.0f, y / 8.0f, 0.5f}, w.pixelAddress(x, y));
        const PF_PixelFloat p = vhost::readPixel(w.world, 6, 4);
        EXPECT_EQ(p.alpha, 1.0f);
        // The tolerance of 1/255 covers the 8-bit truncation. For example, 0.75 written as 191
        // reads back as 191/255, about 0.749.
        EXPECT_NEAR(p.red, 6 / 8.0f, 1 / 255.0f);
        EXPECT_NEAR(p.green, 4 / 8.0f, 1 / 255.0f);
        const AEO::Pixel::f32 back = w.from(w.pixelAddress(6, 4));
        EXPECT_NEAR(back.red, 0.75f, 1 / 255.0f);
    }
    // A paddingDamage of 0 means no write spilled past a row's pixels into its padding.
    EXPECT_EQ(vhost::worlds().paddingDamage(), 0);
}

TEST_F(EffectWorldTest, AllocateDisposesTheHeldWorldFirstAndDisposeIsIdempotent) {
    {
        NewEffectWorld w(in(), 4, 4, PixelFormat::ARGB32);
        const void* first = w.world.data;
        host.log.clear();
        // allocate first disposes of the world it holds, then makes a new one, so only one world
        // is live afterwards.
        ASSERT_EQ(w.allocate(8, 2, PixelFormat::ARGB64), 0);
        std::vector<std::string> log = host.log.entries();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "PF_DisposeWorld()");
        EXPECT_EQ(log[1].rfind("PF_NewWorld(", 0), 0u);
        EXPECT_FALSE(vhost::worlds().find(first));
        EXPECT_EQ(vhost::worlds().liveCount(), 1u);
        EXPECT_EQ(w.bytesPerPixel, 8u);

        EXPECT_EQ(w.dispose(), 0);
        EXPECT_EQ(w.world.data, nullptr);
        EXPECT_EQ(w.bytesPerPixel, 8u);  // format and converters stay
        EXPECT_EQ(w.dispose(), 0);
        // The log was cleared before allocate. One dispose came from allocate and one from the
        // first dispose(), so the second dispose() made no host call.
        EXPECT_EQ(host.log.count("PF_DisposeWorld"), 2u);
        EXPECT_EQ(vhost::worlds().liveCount(), 0u);
        ASSERT_EQ(w.allocate(3, 3, PixelFormat::ARGB32), 0);
    }
    // The destructor gives back the world from the last allocate.
    EXPECT_EQ(vhost::worlds().liveCount(), 0u);  // the destructor gave it back
}

TEST_F(EffectWorldTest, RefusedAllocationKeepsTheFirstError) {
    // The next allocation is refused with PF_Err_OUT_OF_MEMORY.
    vhost::worlds().refuse(1);
    NewEffectWorld w(in(), 10, 10, PixelFormat::ARGB64);
    EXPECT_EQ(w._err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(w.world.data, nullptr);
    EXPECT_EQ(host.log.count("PF_GetPixelFormat"), 1u);  // checkFormat still runs
    // With no world held, dispose returns the held error without calling the host.
    EXPECT_EQ(w.dispose(), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.log.count("PF_DisposeWorld"), 0u);

    // a later success does not clear the first error
    EXPECT_EQ(w.allocate(2, 2, PixelFormat::ARGB32), PF_Err_OUT_OF_MEMORY);
    EXPECT_NE(w.world.data, nullptr);
    EXPECT_EQ(w.bytesPerPixel, 4u);
}

TEST_F(EffectWorldTest, InjectedNewWorldFailureLeavesNoWorld) {
    host.faults.set("PF_NewWorld", PF_Err_INTERNAL_STRUCT_DAMAGED);
    {
        NewEffectWorld w(in(), 10, 10, PixelFormat::ARGB128);
        EXPECT_EQ(w._err, PF_Err_INTERNAL_STRUCT_DAMAGED);
        EXPECT_EQ(w.world.data, nullptr);
    }
    // The failed allocation left no world, so the destructor has nothing to dispose of.
    EXPECT_EQ(host.log.count("PF_DisposeWorld"), 0u);
}

TEST_F(EffectWorldTest, CopyMakesAWorldOfTheSameSizeFormatAndPixels) {
    vhost::World src(100, 50, PF_PixelFormat_ARGB64, false);
    // The largest channel values, 99 * 300 = 29700 and 49 * 600 = 29400, stay within the 16-bit
    // range of 0..32768.
    for (A_long y = 0; y < 50; ++y)
        for (A_long x = 0; x < 100; ++x)
            src.at<PF_Pixel16>(x, y) = PF_Pixel16{32768, static_cast<A_u_short>(x * 300), static_cast<A_u_short>(y * 600),
                                                  static_cast<A_u_short>(x + y)};
    EffectWorld view(in(), src.rec());
    NewEffectWorld dst(in());
    // copy allocates a world of the view's size and format, then copies the pixels with a single
    // host copy call into a separate buffer.
    ASSERT_EQ(dst.copy(view), 0);
    EXPECT_EQ(dst.world.width, 100);
    EXPECT_EQ(dst.world.height, 50);
    EXPECT_EQ(dst.format, PF_PixelFormat_ARGB64);
    EXPECT_NE(dst.world.data, src.rec().data);
    for (A_long y = 0; y < 50; ++y)
        for (A_long x = 0; x < 100; ++x)
            ASSERT_EQ(std::memcmp(&vhost::pixelAt<PF_Pixel16>(dst.world, x, y), &src.at<PF_Pixel16>(x, y), 8), 0);
    EXPECT_EQ(host.log.count("copy"), 1u);
}

// A copy after a refused allocation would write through a null destination:
// it is skipped and the allocation's error is the one returned.
TEST_F(EffectWorldTest, CopyAfterFailedAllocationIsSkipped) {
    vhost::World src(4, 4, PF_PixelFormat_ARGB32);
    EffectWorld view(in(), src.rec());
    host.faults.set("PF_NewWorld", PF_Err_OUT_OF_MEMORY);
    NewEffectWorld dst(in());
    // The allocation error is returned, and the copy call never runs.
    EXPECT_EQ(dst.copy(view), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.log.count("copy"), 0u);
    EXPECT_EQ(dst.world.data, nullptr);
}

TEST_F(EffectWorldTest, CopyOfAnEmptyViewFailsWithoutTouchingMemory) {
    EffectWorld empty(in());  // unknown format: the host refuses the new world
    NewEffectWorld dst(in());
    // An empty view has format INVALID, so the new world is refused and copy returns a nonzero
    // error while the destination stays null.
    EXPECT_NE(dst.copy(empty), 0);
    EXPECT_EQ(dst.world.data, nullptr);
}

}  // namespace

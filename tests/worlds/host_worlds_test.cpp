// The host's world table and the world callbacks of the input record.
#include <cstring>

#include "WorldsFixture.h"

namespace {

using worldstest::HostFixture;

class HostWorldsTest : public HostFixture {
protected:
    // Bound when the fixture is constructed. The HostFixture base is built first, so inData.utils
    // is already set.
    PF_UtilCallbacks& u = *inData.utils;
};

// For every format and for odd and even widths, rowbytes is strictly more than width times the
// pixel size, so every row ends in padding. The format can also be recovered from the record
// alone.
TEST_F(HostWorldsTest, RowbytesArePaddedInEveryFormat) {
    for (PF_PixelFormat f : {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128}) {
        for (A_long width : {1, 16, 33, 64}) {
            vhost::World w(width, 3, f);
            ASSERT_EQ(w.err(), 0);
            const A_long packed = width * static_cast<A_long>(vhost::bytesPerPixel(f));
            EXPECT_GT(w.rec().rowbytes, packed) << vhost::formatName(f) << " " << width;
            EXPECT_EQ(vhost::worlds().format(w.rec()), f);
        }
    }
}

// CLEAR_PIXELS gives an 8-bit world with zeroed pixels. DEEP_PIXELS gives a 16-bit world that is
// not cleared, and its pixels still hold the value 0xCDCD.
TEST_F(HostWorldsTest, UtilityWorldsFollowTheFlagsAndClear) {
    PF_EffectWorld w8{}, w16{};
    ASSERT_EQ(u.new_world(inData.effect_ref, 5, 4, PF_NewWorldFlag_CLEAR_PIXELS, &w8), 0);
    ASSERT_EQ(u.new_world(inData.effect_ref, 5, 4, PF_NewWorldFlag_DEEP_PIXELS, &w16), 0);
    EXPECT_EQ(vhost::worlds().format(w8), PF_PixelFormat_ARGB32);
    EXPECT_EQ(vhost::worlds().format(w16), PF_PixelFormat_ARGB64);
    EXPECT_EQ(vhost::pixelAt<PF_Pixel>(w8, 4, 3).alpha, 0);
    EXPECT_EQ(vhost::pixelAt<PF_Pixel16>(w16, 4, 3).alpha, 0xCDCD);  // not cleared
    EXPECT_EQ(vhost::worlds().liveCount(), 2u);
    // leaks() is non-empty while the two worlds are live.
    EXPECT_NE(host.leaks(), "");
    EXPECT_EQ(u.dispose_world(inData.effect_ref, &w8), 0);
    EXPECT_EQ(u.dispose_world(inData.effect_ref, &w16), 0);
    // Disposing nulls data, so disposing the same record again is rejected. The log counts that
    // rejected call too, which makes three dispose_world entries.
    EXPECT_EQ(w8.data, nullptr);
    EXPECT_EQ(u.dispose_world(inData.effect_ref, &w8), PF_Err_BAD_CALLBACK_PARAM);  // not a world any more
    EXPECT_EQ(host.log.count("new_world"), 2u);
    EXPECT_EQ(host.log.count("dispose_world"), 3u);
}

TEST_F(HostWorldsTest, RefusalOnDemandAndByInjection) {
    vhost::worlds().refuse(1, 1);  // the second world is refused
    PF_EffectWorld a{}, b{}, c{};
    EXPECT_EQ(u.new_world(inData.effect_ref, 2, 2, 0, &a), 0);
    EXPECT_EQ(u.new_world(inData.effect_ref, 2, 2, 0, &b), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(u.new_world(inData.effect_ref, 2, 2, 0, &c), 0);
    // An injected fault makes new_world return the injected error, and data is left null as with a
    // refusal.
    host.faults.set("new_world", PF_Err_INTERNAL_STRUCT_DAMAGED, 0, 1);
    EXPECT_EQ(u.new_world(inData.effect_ref, 2, 2, 0, &b), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(b.data, nullptr);
    // A negative width is rejected as a bad parameter and not as out of memory.
    EXPECT_EQ(u.new_world(inData.effect_ref, -1, 2, 0, &b), PF_Err_BAD_CALLBACK_PARAM);
    u.dispose_world(inData.effect_ref, &a);
    u.dispose_world(inData.effect_ref, &c);
}

TEST_F(HostWorldsTest, PaddingWritesAreReported) {
    PF_EffectWorld w{};
    ASSERT_EQ(u.new_world(inData.effect_ref, 3, 2, 0, &w), 0);
    // The world is 3 pixels wide, so x = 3 is the first pixel-sized slot in the row's padding. The
    // damage is found at dispose.
    vhost::pixelAt<PF_Pixel>(w, 3, 1) = PF_Pixel{1, 2, 3, 4};  // one past the row
    u.dispose_world(inData.effect_ref, &w);
    EXPECT_NE(host.leaks().find("padding"), std::string::npos);
    // takePaddingDamage returns the count and clears it, after which leaks() reports nothing.
    EXPECT_EQ(vhost::worlds().takePaddingDamage(), 1);
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(HostWorldsTest, CopyWholeWorldsAndRectanglesAcrossFormats) {
    vhost::World src(6, 4, PF_PixelFormat_ARGB32);
    for (A_long y = 0; y < 4; ++y)
        for (A_long x = 0; x < 6; ++x)
            src.at<PF_Pixel>(x, y) = PF_Pixel{255, static_cast<A_u_char>(10 * x), static_cast<A_u_char>(10 * y), 51};
    vhost::World same(6, 4, PF_PixelFormat_ARGB32, false);
    // With null rectangles the whole world is copied, and for the same size and format the pixels
    // match byte for byte.
    ASSERT_EQ(u.copy(inData.effect_ref, src.ptr(), same.ptr(), nullptr, nullptr), 0);
    for (A_long y = 0; y < 4; ++y)
        for (A_long x = 0; x < 6; ++x)
            ASSERT_EQ(std::memcmp(&same.at<PF_Pixel>(x, y), &src.at<PF_Pixel>(x, y), 4), 0);

    vhost::World deep(6, 4, PF_PixelFormat_ARGB128);
    // The fields are left, top, right, bottom, with right and bottom exclusive. sr covers x 1..2,
    // y 1..2 and dr covers x 4..5, y 2..3. So deep(4,2) gets src(1,1) with red 10/255, and
    // deep(5,3) gets src(2,2) with green 20/255 and blue 51/255 = 0.2.
    PF_Rect sr{1, 1, 3, 3}, dr{4, 2, 6, 4};
    ASSERT_EQ(u.copy(inData.effect_ref, src.ptr(), deep.ptr(), &sr, &dr), 0);
    EXPECT_FLOAT_EQ(deep.get(4, 2).red, 10 / 255.0f);
    EXPECT_FLOAT_EQ(deep.get(5, 3).green, 20 / 255.0f);
    EXPECT_FLOAT_EQ(deep.get(5, 3).blue, 0.2f);
    EXPECT_EQ(deep.get(3, 2).alpha, 0.0f);  // outside the rectangle

    // right = 7 is past the source width of 6, so the copy is rejected.
    PF_Rect bad{0, 0, 7, 4};
    EXPECT_EQ(u.copy(inData.effect_ref, src.ptr(), same.ptr(), &bad, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    // a smaller destination gets the whole source scaled down (box filter)
    vhost::World small(2, 2, PF_PixelFormat_ARGB32);
    ASSERT_EQ(u.copy(inData.effect_ref, src.ptr(), small.ptr(), nullptr, nullptr), 0);
    // Going from 6x4 to 2x2, each destination pixel averages a 3x2 block. (0,0) gets red 0,10,20 →
    // 10 and green 0,10 → 5. (1,1) gets red 30,40,50 → 40 and green 20,30 → 25.
    EXPECT_EQ(small.at<PF_Pixel>(0, 0).red, 10);  // mean of 0, 10, 20
    EXPECT_EQ(small.at<PF_Pixel>(0, 0).green, 5);
    EXPECT_EQ(small.at<PF_Pixel>(1, 1).red, 40);
    EXPECT_EQ(small.at<PF_Pixel>(1, 1).green, 25);
    EXPECT_EQ(small.at<PF_Pixel>(1, 0).alpha, 255);
    PF_EffectWorld none{};
    // A zeroed record and a null destination are both rejected.
    EXPECT_EQ(u.copy(inData.effect_ref, src.ptr(), &none, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(u.copy(inData.effect_ref, src.ptr(), nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    host.faults.set("copy", PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(u.copy(inData.effect_ref, src.ptr(), same.ptr(), nullptr, nullptr), PF_Err_OUT_OF_MEMORY);
}

TEST_F(HostWorldsTest, WorldSuiteAnswersFormatsOnlyForLiveWorlds) {
    const PF_WorldSuite2* ws = nullptr;
    // The suite is acquired by name and version 2, and released under the same pair at the end.
    ASSERT_EQ(inData.pica_basicP->AcquireSuite("PF World Suite", 2, reinterpret_cast<const void**>(&ws)), 0);
    PF_EffectWorld w{};
    ASSERT_EQ(ws->PF_NewWorld(inData.effect_ref, 3, 3, true, PF_PixelFormat_ARGB128, &w), 0);
    PF_PixelFormat f = 0;
    EXPECT_EQ(ws->PF_GetPixelFormat(&w, &f), 0);
    EXPECT_EQ(f, PF_PixelFormat_ARGB128);
    EXPECT_EQ(vhost::pixelAt<PF_PixelFloat>(w, 2, 2).alpha, 0.0f);
    // A copy of a live record whose data points elsewhere is not recognised. The failed query also
    // sets f to PF_PixelFormat_INVALID.
    PF_EffectWorld stranger = w;
    stranger.data = &f;
    EXPECT_EQ(ws->PF_GetPixelFormat(&stranger, &f), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(f, PF_PixelFormat_INVALID);
    EXPECT_EQ(ws->PF_NewWorld(inData.effect_ref, 3, 3, true, PF_PixelFormat_INVALID, &stranger),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(ws->PF_DisposeWorld(inData.effect_ref, &w), 0);
    inData.pica_basicP->ReleaseSuite("PF World Suite", 2);
}

TEST_F(HostWorldsTest, EmptyWorldsHavePixelAddresses) {
    // A world with zero width still gets a non-null data pointer and is counted as live.
    vhost::World w(0, 5, PF_PixelFormat_ARGB32);
    ASSERT_EQ(w.err(), 0);
    EXPECT_NE(w.rec().data, nullptr);
    EXPECT_TRUE(vhost::worlds().live(w.rec()));
}

}  // namespace

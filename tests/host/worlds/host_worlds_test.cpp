// The host's world table and the world callbacks of the input record.
#include <algorithm>
#include <cstring>

#include "WorldsFixture.h"

namespace {

using worldstest::HostFixture;

class HostWorldsTest : public HostFixture {
protected:
    PF_UtilCallbacks& u = *inData.utils;
};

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

TEST_F(HostWorldsTest, UtilityWorldsFollowTheFlagsAndClear) {
    PF_EffectWorld w8{}, w16{};
    ASSERT_EQ(u.new_world(inData.effect_ref, 5, 4, PF_NewWorldFlag_CLEAR_PIXELS, &w8), 0);
    ASSERT_EQ(u.new_world(inData.effect_ref, 5, 4, PF_NewWorldFlag_DEEP_PIXELS, &w16), 0);
    EXPECT_EQ(vhost::worlds().format(w8), PF_PixelFormat_ARGB32);
    EXPECT_EQ(vhost::worlds().format(w16), PF_PixelFormat_ARGB64);
    EXPECT_EQ(vhost::pixelAt<PF_Pixel>(w8, 4, 3).alpha, 0);
    EXPECT_EQ(vhost::pixelAt<PF_Pixel16>(w16, 4, 3).alpha, 0xCDCD);  // not cleared
    EXPECT_EQ(vhost::worlds().liveCount(), 2u);
    EXPECT_NE(host.leaks(), "");
    EXPECT_EQ(u.dispose_world(inData.effect_ref, &w8), 0);
    EXPECT_EQ(u.dispose_world(inData.effect_ref, &w16), 0);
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
    host.faults.set("new_world", PF_Err_INTERNAL_STRUCT_DAMAGED, 0, 1);
    EXPECT_EQ(u.new_world(inData.effect_ref, 2, 2, 0, &b), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(u.new_world(inData.effect_ref, -1, 2, 0, &b), PF_Err_BAD_CALLBACK_PARAM);
    u.dispose_world(inData.effect_ref, &a);
    u.dispose_world(inData.effect_ref, &c);
}

TEST_F(HostWorldsTest, PaddingWritesAreReported) {
    PF_EffectWorld w{};
    ASSERT_EQ(u.new_world(inData.effect_ref, 3, 2, 0, &w), 0);
    vhost::pixelAt<PF_Pixel>(w, 3, 1) = PF_Pixel{1, 2, 3, 4};  // one past the row
    u.dispose_world(inData.effect_ref, &w);
    EXPECT_NE(host.leaks().find("padding"), std::string::npos);
    EXPECT_EQ(vhost::worlds().takePaddingDamage(), 1);
    EXPECT_EQ(host.leaks(), "");
    // also in a large cleared world, whose new mapping is left untouched
    ASSERT_EQ(vhost::worlds().create(1500, 1000, PF_PixelFormat_ARGB32, vhost::Worlds::Init::Clear, &w), 0);
    vhost::pixelAt<PF_Pixel>(w, 1500, 999) = PF_Pixel{0, 0, 0, 1};
    ASSERT_EQ(vhost::worlds().dispose(&w), 0);
    EXPECT_EQ(vhost::worlds().takePaddingDamage(), 1);
}

TEST_F(HostWorldsTest, CopyWholeWorldsAndRectanglesAcrossFormats) {
    vhost::World src(6, 4, PF_PixelFormat_ARGB32);
    for (A_long y = 0; y < 4; ++y)
        for (A_long x = 0; x < 6; ++x)
            src.at<PF_Pixel>(x, y) = PF_Pixel{255, static_cast<A_u_char>(10 * x), static_cast<A_u_char>(10 * y), 51};
    vhost::World same(6, 4, PF_PixelFormat_ARGB32, false);
    ASSERT_EQ(u.copy(inData.effect_ref, src.ptr(), same.ptr(), nullptr, nullptr), 0);
    for (A_long y = 0; y < 4; ++y)
        for (A_long x = 0; x < 6; ++x)
            ASSERT_EQ(std::memcmp(&same.at<PF_Pixel>(x, y), &src.at<PF_Pixel>(x, y), 4), 0);

    vhost::World deep(6, 4, PF_PixelFormat_ARGB128);
    PF_Rect sr{1, 1, 3, 3}, dr{4, 2, 6, 4};
    ASSERT_EQ(u.copy(inData.effect_ref, src.ptr(), deep.ptr(), &sr, &dr), 0);
    EXPECT_FLOAT_EQ(deep.get(4, 2).red, 10 / 255.0f);
    EXPECT_FLOAT_EQ(deep.get(5, 3).green, 20 / 255.0f);
    EXPECT_FLOAT_EQ(deep.get(5, 3).blue, 0.2f);
    EXPECT_EQ(deep.get(3, 2).alpha, 0.0f);  // outside the rectangle

    PF_Rect bad{0, 0, 7, 4};
    EXPECT_EQ(u.copy(inData.effect_ref, src.ptr(), same.ptr(), &bad, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    // a smaller destination gets the whole source scaled down (box filter)
    vhost::World small(2, 2, PF_PixelFormat_ARGB32);
    ASSERT_EQ(u.copy(inData.effect_ref, src.ptr(), small.ptr(), nullptr, nullptr), 0);
    EXPECT_EQ(small.at<PF_Pixel>(0, 0).red, 10);  // mean of 0, 10, 20
    EXPECT_EQ(small.at<PF_Pixel>(0, 0).green, 5);
    EXPECT_EQ(small.at<PF_Pixel>(1, 1).red, 40);
    EXPECT_EQ(small.at<PF_Pixel>(1, 1).green, 25);
    EXPECT_EQ(small.at<PF_Pixel>(1, 0).alpha, 255);
    PF_EffectWorld none{};
    EXPECT_EQ(u.copy(inData.effect_ref, src.ptr(), &none, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(u.copy(inData.effect_ref, src.ptr(), nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    host.faults.set("copy", PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(u.copy(inData.effect_ref, src.ptr(), same.ptr(), nullptr, nullptr), PF_Err_OUT_OF_MEMORY);
}

TEST_F(HostWorldsTest, WorldSuiteAnswersFormatsOnlyForLiveWorlds) {
    const PF_WorldSuite2* ws = nullptr;
    ASSERT_EQ(inData.pica_basicP->AcquireSuite("PF World Suite", 2, reinterpret_cast<const void**>(&ws)), 0);
    PF_EffectWorld w{};
    ASSERT_EQ(ws->PF_NewWorld(inData.effect_ref, 3, 3, true, PF_PixelFormat_ARGB128, &w), 0);
    PF_PixelFormat f = 0;
    EXPECT_EQ(ws->PF_GetPixelFormat(&w, &f), 0);
    EXPECT_EQ(f, PF_PixelFormat_ARGB128);
    EXPECT_EQ(vhost::pixelAt<PF_PixelFloat>(w, 2, 2).alpha, 0.0f);
    PF_EffectWorld stranger = w;
    stranger.data = &f;
    EXPECT_EQ(ws->PF_GetPixelFormat(&stranger, &f), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(f, PF_PixelFormat_INVALID);
    EXPECT_EQ(ws->PF_NewWorld(inData.effect_ref, 3, 3, true, PF_PixelFormat_INVALID, &stranger),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(ws->PF_DisposeWorld(inData.effect_ref, &w), 0);
    inData.pica_basicP->ReleaseSuite("PF World Suite", 2);
}

// Every byte of a new world as its initialisation promises, from the heap
// (small) or from mapped blocks (large), fresh or given back by a disposed
// world that was scribbled over.
TEST_F(HostWorldsTest, NewWorldsHoldWhatTheirInitialisationPromises) {
    using Init = vhost::Worlds::Init;
    struct Case {
        A_long width, height;
        PF_PixelFormat format;
        Init init;
    } const cases[] = {
        {7, 5, PF_PixelFormat_ARGB32, Init::Pattern},        {7, 5, PF_PixelFormat_ARGB64, Init::Clear},
        {7, 5, PF_PixelFormat_ARGB128, Init::PaddingOnly},   {0, 3, PF_PixelFormat_ARGB32, Init::Clear},
        {1000, 700, PF_PixelFormat_ARGB32, Init::Pattern},   {1000, 700, PF_PixelFormat_ARGB32, Init::Clear},
        {1000, 700, PF_PixelFormat_ARGB32, Init::PaddingOnly}, {600, 500, PF_PixelFormat_ARGB128, Init::Clear},
        {3000, 1, PF_PixelFormat_ARGB128, Init::Pattern},    {7, 5, PF_PixelFormat_ARGB32, Init::ClearRead},
        {1000, 700, PF_PixelFormat_ARGB32, Init::ClearRead},
    };
    int untouched = 0;
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {  // the second reuses the first one's memory when large
            SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << vhost::formatName(c.format)
                                              << " init " << static_cast<int>(c.init) << " round " << round);
            PF_EffectWorld w{};
            ASSERT_EQ(vhost::worlds().create(c.width, c.height, c.format, c.init, &w), 0);
            const size_t packed = static_cast<size_t>(c.width) * vhost::bytesPerPixel(c.format);
            const auto* bytes = static_cast<const unsigned char*>(w.data);
            // the padding is patterned, but a cleared world on a new mapping is all zeros, left untouched
            const unsigned char padding = vhost::worlds().find(w.data)->padding;
            const bool cleared = c.init == Init::Clear || c.init == Init::ClearRead;
            if (cleared) EXPECT_TRUE(padding == 0 || padding == 0xCD);
            else EXPECT_EQ(padding, 0xCD);
            untouched += padding == 0;
            size_t badPixels = 0, badPadding = 0;
            for (A_long y = 0; y < c.height; ++y) {
                const unsigned char* row = bytes + static_cast<size_t>(y) * w.rowbytes;
                for (size_t i = 0; i < packed && c.init != Init::PaddingOnly; ++i)
                    badPixels += row[i] != (cleared ? 0 : 0xCD);
                for (size_t i = packed; i < static_cast<size_t>(w.rowbytes); ++i) badPadding += row[i] != padding;
            }
            EXPECT_EQ(badPixels, 0u);
            EXPECT_EQ(badPadding, 0u);
            std::memset(w.data, 0x5A, packed * std::max<A_long>(c.height, 1) / 2);  // leftovers for the next
            for (A_long y = 0; y < c.height; ++y)
                std::memset(static_cast<unsigned char*>(w.data) + static_cast<size_t>(y) * w.rowbytes + packed, padding,
                            static_cast<size_t>(w.rowbytes) - packed);
            ASSERT_EQ(vhost::worlds().dispose(&w), 0);
        }
    }
    EXPECT_GT(vhost::worlds().cachedBlocks(), 0u);  // large ones are kept for reuse
    EXPECT_EQ(vhost::worlds().takePaddingDamage(), 0);
#ifndef _WIN32
    EXPECT_GT(untouched, 0);  // 600 x 500 float fits no kept block
#endif
}

#ifndef _WIN32
// A cleared world on memory nobody has written keeps it untouched (its pages
// cost nothing until used), also when the memory comes back from a world
// that was never written; memory that was written is cleared, or for a
// world to be read, not taken.
TEST_F(HostWorldsTest, ClearedWorldsTouchOnlyWrittenMemory) {
    using Init = vhost::Worlds::Init;
    auto make = [](PF_EffectWorld& w) {
        ASSERT_EQ(vhost::worlds().create(1000, 700, PF_PixelFormat_ARGB32, Init::Clear, &w), 0);
    };
    auto zeros = [](const PF_EffectWorld& w) {
        for (A_long y = 0; y < 700; ++y) {
            const auto* row = static_cast<const unsigned char*>(w.data) + static_cast<size_t>(y) * w.rowbytes;
            if (!std::all_of(row, row + 4000, [](unsigned char c) { return c == 0; })) return false;
        }
        return true;
    };
    PF_EffectWorld w{};
    make(w);
    EXPECT_EQ(vhost::worlds().find(w.data)->padding, 0);
    ASSERT_EQ(vhost::worlds().dispose(&w), 0);  // untouched
    make(w);
    EXPECT_EQ(vhost::worlds().find(w.data)->padding, 0);  // the same memory, still untouched
    vhost::pixelAt<PF_Pixel>(w, 999, 699) = PF_Pixel{1, 2, 3, 4};
    ASSERT_EQ(vhost::worlds().dispose(&w), 0);
    make(w);
    EXPECT_EQ(vhost::worlds().find(w.data)->padding, 0xCD);  // written memory: cleared
    EXPECT_TRUE(zeros(w));
    vhost::pixelAt<PF_Pixel>(w, 5, 5) = PF_Pixel{1, 2, 3, 4};
    ASSERT_EQ(vhost::worlds().dispose(&w), 0);
    // a world to be read takes a new mapping rather than written memory
    ASSERT_EQ(vhost::worlds().create(1000, 700, PF_PixelFormat_ARGB32, Init::ClearRead, &w), 0);
    EXPECT_EQ(vhost::worlds().find(w.data)->padding, 0);
    EXPECT_TRUE(zeros(w));
    ASSERT_EQ(vhost::worlds().dispose(&w), 0);
    EXPECT_EQ(vhost::worlds().takePaddingDamage(), 0);
}
#endif

#ifndef _WIN32
// Whether a world was written is seen from its resident pages, and a written
// page that was swapped out is not resident: memory given back as untouched
// still comes back as zeros.
TEST_F(HostWorldsTest, MemoryGivenBackAsUntouchedReadsAsZeros) {
    vhost::WorldBlocks& blocks = vhost::worlds().blocks();
    const size_t bytes = size_t{4} << 20;
    size_t mapped = 0;
    bool zero = false;
    unsigned char* p = blocks.allocate(bytes, &mapped, &zero, true);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, bytes);
    blocks.release(p, bytes, mapped, true);
    unsigned char* q = blocks.allocate(bytes, &mapped, &zero, true);
    ASSERT_EQ(q, p);  // the kept block
    EXPECT_TRUE(zero);
    EXPECT_TRUE(std::all_of(q, q + bytes, [](unsigned char c) { return c == 0; }));
    blocks.release(q, bytes, mapped, zero);
}
#endif

TEST_F(HostWorldsTest, EmptyWorldsHavePixelAddresses) {
    vhost::World w(0, 5, PF_PixelFormat_ARGB32);
    ASSERT_EQ(w.err(), 0);
    EXPECT_NE(w.rec().data, nullptr);
    EXPECT_TRUE(vhost::worlds().live(w.rec()));
}

}  // namespace

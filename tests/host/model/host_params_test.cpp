// The headless host's parameter store: check-out accounting, layer worlds and
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/HostCore.h"
#include "model/ParamStore.h"
#include "ParamsTable.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"

namespace {

// Each test gets its own host with the suites installed, the default plugin in a session on it,
// and in data copied once set-up has run. The members are declared in this order because they are
// built in that order, and the session is built from the host and the plugin.
class Store : public ::testing::Test {
protected:
    // The plugin's parameter setup must succeed before the host's values are filled from the
    // declarations. The in data is copied only after both, so out and back call into a host that
    // is fully set up.
    void SetUp() override {
        ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
        vhost::initParamsFromDeclarations(host);
        in = host.inData();
    }
    // Checks out parameter index at time t, using the time step and scale from the copied in data.
    // It returns PF_Err_NONE on success.
    PF_Err out(int index, PF_ParamDef* d, A_long t = 0) {
        return in.inter.checkout_param(in.effect_ref, index, t, in.time_step, in.time_scale, d);
    }
    PF_Err back(PF_ParamDef* d) { return in.inter.checkin_param(in.effect_ref, d); }
    // Holds the counters and the layer world format that the tests read and set.
    vhost::ParamStore& store() { return host.ext<vhost::ParamStore>(); }

    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::Session session{host, plugin};
    PF_InData in{};
};

// Both records carry the same value but different unused fields. The host reports a leak while
// either is still out. Checking them in in reverse order clears the report.
TEST_F(Store, SameParameterMayBeOutSeveralTimes) {
    PF_ParamDef a{}, b{};
    ASSERT_EQ(out(PARAM_EMIT, &a), PF_Err_NONE);
    ASSERT_EQ(out(PARAM_EMIT, &b), PF_Err_NONE);
    EXPECT_EQ(a.u.fd.value, b.u.fd.value);
    EXPECT_NE(a.unused, b.unused);
    EXPECT_NE(host.leaks(), "");
    EXPECT_EQ(back(&b), PF_Err_NONE);
    EXPECT_EQ(back(&a), PF_Err_NONE);
    EXPECT_EQ(host.leaks(), "");
}

// The copy looks just like the record already returned. Its check-in is refused, counted once in
// badCheckins, and reported by leaks().
TEST_F(Store, SecondCheckInOfTheSameRecordIsRefusedAndReported) {
    PF_ParamDef a{};
    ASSERT_EQ(out(PARAM_EMIT, &a), PF_Err_NONE);
    PF_ParamDef copy = a;
    EXPECT_EQ(back(&a), PF_Err_NONE);
    EXPECT_EQ(back(&copy), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(store().badCheckins, 1);
    EXPECT_EQ(host.leaks(), "1 check-in(s) of parameters not checked out\n");
}

// Indices -1 and 57 fall outside the range, and a time scale of 0 is refused. The record is first
// filled with 0xab, so the test sees that a refusal overwrites param_type and unused. Checking in
// such an empty record still succeeds and leaves nothing out.
TEST_F(Store, RefusedCheckOutsLeaveAnEmptyRecord) {
    struct {
        int index;
        A_u_long scale;
        PF_Err err;
    } const cases[] = {{-1, 30, PF_Err_INVALID_INDEX}, {57, 30, PF_Err_INVALID_INDEX}, {5, 0, PF_Err_BAD_CALLBACK_PARAM}};
    for (const auto& c : cases) {
        PF_ParamDef d;
        std::memset(&d, 0xab, sizeof d);
        EXPECT_EQ(in.inter.checkout_param(in.effect_ref, c.index, 0, 1, c.scale, &d), c.err) << c.index;
        EXPECT_EQ(d.param_type, PF_Param_RESERVED);
        EXPECT_EQ(d.unused, 0);
        EXPECT_EQ(back(&d), PF_Err_NONE);
    }
    EXPECT_EQ(store().failedCheckouts, 3);
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(Store, LayerWorldIsTheLayerAtTheCurrentDownsample) {
    vhost::LayerImage img;
    img.handle = reinterpret_cast<void*>(0x1234);
    img.width = 4;
    img.height = 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) img.pixels.push_back(PF_PixelFloat{1.0f, x / 3.0f, y / 3.0f, 0.5f});
    vhost::setLayer(host, PARAM_REFLECTION_MAP, img);
    // At 1/2 downsample the 4x4 layer gives a 2x2 world.
    host.in.downsample_x = host.in.downsample_y = A_Ratio{1, 2};
    struct {
        PF_PixelFormat format;
        size_t bpp;
    } const formats[] = {{PF_PixelFormat_ARGB32, 4}, {PF_PixelFormat_ARGB64, 8}, {PF_PixelFormat_ARGB128, 16}};
    for (const auto& f : formats) {
        store().layerFormat = f.format;
        PF_ParamDef d{};
        ASSERT_EQ(out(PARAM_REFLECTION_MAP, &d), PF_Err_NONE);
        const PF_LayerDef& w = d.u.ld;
        EXPECT_EQ(w.layer_handle, img.handle);
        EXPECT_EQ(w.width, 2);
        EXPECT_EQ(w.height, 2);
        // Rows may be padded, so only a lower bound holds.
        EXPECT_GE(static_cast<size_t>(w.rowbytes), 2 * f.bpp);
        // The world's data is known to the host only while it is checked out. After check-in the
        // same pointer gives PF_PixelFormat_INVALID.
        EXPECT_EQ(vhost::paramWorldFormat(host, w.data), f.format);
        // pixel (1, 1) of the half-size world is pixel (3, 3) of the layer
        const char* p = static_cast<const char*>(w.data) + w.rowbytes + f.bpp;
        if (f.format == PF_PixelFormat_ARGB32) {
            const PF_Pixel* px = reinterpret_cast<const PF_Pixel*>(p);
            EXPECT_EQ(px->red, 255);
            EXPECT_EQ(px->green, 255);
            EXPECT_EQ(px->blue, 128);
        } else if (f.format == PF_PixelFormat_ARGB64) {
            const PF_Pixel16* px = reinterpret_cast<const PF_Pixel16*>(p);
            EXPECT_EQ(px->alpha, 32768);
            EXPECT_EQ(px->blue, 16384);
            EXPECT_NE(w.world_flags & PF_WorldFlag_DEEP, 0);
        } else {
            const PF_PixelFloat* px = reinterpret_cast<const PF_PixelFloat*>(p);
            EXPECT_EQ(px->red, 1.0f);
            EXPECT_EQ(px->blue, 0.5f);
        }
        const void* data = w.data;
        EXPECT_EQ(back(&d), PF_Err_NONE);
        EXPECT_EQ(vhost::paramWorldFormat(host, data), PF_PixelFormat_INVALID);
    }
    // With no layer set, the check-out still succeeds, but it gives a null handle and null data.
    vhost::clearLayer(host, PARAM_REFLECTION_MAP);
    PF_ParamDef d{};
    ASSERT_EQ(out(PARAM_REFLECTION_MAP, &d), PF_Err_NONE);
    EXPECT_EQ(d.u.ld.layer_handle, nullptr);
    EXPECT_EQ(d.u.ld.data, nullptr);
    EXPECT_EQ(back(&d), PF_Err_NONE);
}

TEST_F(Store, RefusedLayerWorldRefusesTheCheckOut) {
    vhost::LayerImage img;
    img.width = img.height = 8;
    vhost::setLayer(host, "Texture", img);
    // One world allocation is refused. The first check-out fails with an empty record, and the
    // retry gets a live world, which check-in frees.
    vhost::worlds().refuse(1);
    PF_ParamDef d{};
    EXPECT_EQ(out(PARAM_TEXTURE, &d), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(d.param_type, PF_Param_RESERVED);
    EXPECT_EQ(back(&d), PF_Err_NONE);
    ASSERT_EQ(out(PARAM_TEXTURE, &d), PF_Err_NONE);
    EXPECT_TRUE(vhost::worlds().live(d.u.ld));
    EXPECT_EQ(back(&d), PF_Err_NONE);
    EXPECT_EQ(vhost::worlds().liveCount(), 0u);
    EXPECT_EQ(host.leaks(), "");
}

// Each value lands in the member of its parameter's type. A point parameter, an unknown name, or a
// layer image for a non-layer parameter throws.
TEST_F(Store, ValuesAreSetByNameAndTypeIsChecked) {
    vhost::setParam(host, "Extensions", 7);
    vhost::setParam(host, "Falloff", 3);
    vhost::setParam(host, "Self Shadow", 1);
    EXPECT_EQ(host.params[PARAM_EXTENSIONS].u.sd.value, 7);
    EXPECT_EQ(host.params[PARAM_FALLOFF].u.pd.value, 3);
    EXPECT_EQ(host.params[PARAM_SELF_SHADOW].u.bd.value, 1);
    EXPECT_THROW(vhost::setParam(host, "Position XY", 1), std::invalid_argument);
    EXPECT_THROW(vhost::setParam(host, "No Such Thing", 1), std::invalid_argument);
    EXPECT_THROW(vhost::setLayer(host, "Emit", vhost::LayerImage{}), std::invalid_argument);
}

TEST_F(Store, CheckOutsFromSeveralThreadsBalance) {
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                PF_ParamDef a{}, b{};
                // Indices 1 to 56 plus index 0. Eight threads times 200 rounds times two
                // check-outs gives 3200, and the counters must not lose any update between
                // threads.
                if (out(1 + (t + i) % 56, &a) || out(0, &b)) ++errors;
                if (back(&a) || back(&b)) ++errors;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(store().checkouts, 3200);
    EXPECT_EQ(store().checkins, 3200);
    EXPECT_EQ(host.leaks(), "");
}

}  // namespace

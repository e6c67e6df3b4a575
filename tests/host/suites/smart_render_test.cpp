// The smart-render callbacks' protocol (suites/SmartRender.h), called as the
// plug-in calls them.
#include <gtest/gtest.h>

#include "core/HostCore.h"
#include "suites/SmartRender.h"
#include "suites/Suites.h"
#include "worlds/Worlds.h"

namespace {

class SmartRenderTest : public ::testing::Test {
protected:
    SmartRenderTest() {
        host.in.width = 64;
        host.in.height = 32;
        host.params.resize(1);
        host.params[0].param_type = PF_Param_LAYER;  // the effect's own layer, no image chosen
    }
    PF_Err checkout(PF_ParamIndex index, A_long id, PF_CheckoutResult* result) {
        PF_RenderRequest req{};
        req.rect = PF_LRect{-10, 5, 40, 100};
        return vhost::preRenderCallbacks()->checkout_layer(ref, index, id, &req, 0, 1, 30, result);
    }
    vhost::Host host{vhost::installSuites};
    PF_ProgPtr ref = host.in.effect_ref;
    PF_SmartRenderCallbacks& render = *vhost::smartRenderCallbacks();
};

// The pre-render clips the request to the layer; only its ids are handed out
// in the render, and each phase's callbacks only in that phase.
TEST_F(SmartRenderTest, OnlyWhatThePreRenderDeclaredIsHandedOut) {
    PF_CheckoutResult result{};
    EXPECT_EQ(checkout(0, 1, &result), PF_Err_INVALID_CALLBACK);  // no pre-render running
    vhost::beginPreRender(host);
    ASSERT_EQ(checkout(0, 1, &result), PF_Err_NONE);
    EXPECT_EQ(result.result_rect.left, 0);
    EXPECT_EQ(result.result_rect.top, 5);
    EXPECT_EQ(result.result_rect.right, 40);
    EXPECT_EQ(result.result_rect.bottom, 32);
    EXPECT_EQ(result.max_result_rect.right, 64);
    EXPECT_EQ(result.max_result_rect.bottom, 32);
    EXPECT_EQ(checkout(1, 2, &result), PF_Err_INVALID_INDEX);  // not a layer parameter
    vhost::endPreRender(host);

    PF_EffectWorld* pixels = nullptr;
    EXPECT_EQ(render.checkout_layer_pixels(ref, 1, &pixels), PF_Err_INVALID_CALLBACK);  // no render running
    vhost::beginSmartRender(host, PF_PixelFormat_ARGB32, result.result_rect);
    EXPECT_EQ(render.checkout_layer_pixels(ref, 2, &pixels), PF_Err_BAD_CALLBACK_PARAM);  // never declared
    ASSERT_EQ(render.checkout_layer_pixels(ref, 1, &pixels), PF_Err_NONE);
    EXPECT_EQ(pixels, nullptr);  // no image chosen
    PF_EffectWorld out = vhost::endSmartRender(host);
    EXPECT_EQ(out.data, nullptr);  // no output checked out
    EXPECT_EQ(host.leaks(), "");
}

// The output is the pre-render's result rectangle, the same world however
// often it is asked for, and goes to the caller when the render ends.
TEST_F(SmartRenderTest, TheOutputIsOneWorldGivenToTheCaller) {
    vhost::beginSmartRender(host, PF_PixelFormat_ARGB64, PF_LRect{3, 5, 43, 32});
    PF_EffectWorld *first = nullptr, *again = nullptr;
    ASSERT_EQ(render.checkout_output(ref, &first), PF_Err_NONE);
    ASSERT_EQ(render.checkout_output(ref, &again), PF_Err_NONE);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->width, 40);
    EXPECT_EQ(first->height, 27);
    EXPECT_EQ(first->origin_x, 3);
    EXPECT_EQ(first->origin_y, 5);
    EXPECT_EQ(vhost::worlds().format(*first), PF_PixelFormat_ARGB64);
    EXPECT_NE(host.leaks(), "");  // still out
    PF_EffectWorld out = vhost::endSmartRender(host);
    EXPECT_TRUE(vhost::worlds().live(out));
    ASSERT_EQ(vhost::worlds().dispose(&out), PF_Err_NONE);
    EXPECT_EQ(host.leaks(), "");
}

}  // namespace

// Repeated layer check-outs: the host converts a layer once and copies it, so
// every check-out must still see the layer as it is now chosen, at the
// current downsample and format, in a world of its own.
#include <gtest/gtest.h>

#include <vector>

#include "core/HostCore.h"
#include "model/ParamStore.h"
#include "ParamsTable.h"
#include "worlds/Worlds.h"
#include "suites/Suites.h"

namespace {

class LayerReuse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
        vhost::initParamsFromDeclarations(host);
        in = host.inData();
    }
    PF_Err out(PF_ParamDef* d) {
        return in.inter.checkout_param(in.effect_ref, PARAM_TEXTURE, 0, in.time_step, in.time_scale, d);
    }
    PF_Err back(PF_ParamDef* d) { return in.inter.checkin_param(in.effect_ref, d); }

    // 4x4 layer whose red is `red` and green grows with x.
    static vhost::LayerImage layer(float red) {
        vhost::LayerImage img;
        img.width = img.height = 4;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) img.pixels.push_back(PF_PixelFloat{1.0f, red, x / 3.0f, 0.0f});
        return img;
    }

    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::Session session{host, plugin};
    PF_InData in{};
};

TEST_F(LayerReuse, EveryCheckOutSeesTheLayerAsNowChosen) {
    struct Step {
        float red;        // < 0: keep the chosen layer
        A_u_long ds;      // downsample denominator
        PF_PixelFormat format;
        A_long size;      // expected world side
    } const steps[] = {
        {0.0f, 1, PF_PixelFormat_ARGB32, 4},  // blank red channel, full size
        {-1, 1, PF_PixelFormat_ARGB32, 4},    // the same again
        {1.0f, 1, PF_PixelFormat_ARGB32, 4},  // chosen anew: new pixels
        {-1, 2, PF_PixelFormat_ARGB32, 2},    // other downsample
        {-1, 2, PF_PixelFormat_ARGB128, 2},   // other format
        {0.5f, 1, PF_PixelFormat_ARGB64, 4},
    };
    for (const Step& s : steps) {
        if (s.red >= 0) vhost::setLayer(host, PARAM_TEXTURE, layer(s.red));
        const float red = s.red >= 0 ? s.red : host.ext<vhost::ParamStore>().layers.at(PARAM_TEXTURE).pixels[0].red;
        host.in.downsample_x = host.in.downsample_y = A_Ratio{1, s.ds};
        host.ext<vhost::ParamStore>().layerFormat = s.format;
        PF_ParamDef a{}, b{};
        ASSERT_EQ(out(&a), PF_Err_NONE);
        ASSERT_EQ(out(&b), PF_Err_NONE);
        EXPECT_NE(a.u.ld.data, b.u.ld.data);  // each its own world
        for (const PF_ParamDef* d : {&a, &b}) {
            ASSERT_EQ(d->u.ld.width, s.size);
            ASSERT_EQ(d->u.ld.height, s.size);
            EXPECT_EQ(vhost::paramWorldFormat(host, d->u.ld.data), s.format);
            const PF_PixelFloat first = vhost::readPixel(d->u.ld, 0, 0), last = vhost::readPixel(d->u.ld, s.size - 1, 0);
            EXPECT_NEAR(first.red, red, 1e-3) << s.red << " " << s.ds;
            // nearest sample at the pixel centre: column 1 of the layer at half size
            EXPECT_NEAR(first.green, s.ds == 2 ? 1.0f / 3.0f : 0.0f, 1e-3);
            EXPECT_NEAR(last.green, 1.0f, 1e-3);
            EXPECT_EQ(first.alpha, 1.0f);
        }
        // a writer to one world does not reach the next check-out
        vhost::fillWorld(a.u.ld, PF_PixelFloat{0.25f, 0.25f, 0.25f, 0.25f});
        EXPECT_EQ(back(&a), PF_Err_NONE);
        PF_ParamDef c{};
        ASSERT_EQ(out(&c), PF_Err_NONE);
        EXPECT_EQ(vhost::readPixel(c.u.ld, 0, 0).alpha, 1.0f);
        EXPECT_EQ(back(&c), PF_Err_NONE);
        EXPECT_EQ(back(&b), PF_Err_NONE);
    }
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(LayerReuse, TransparentLayerGivesAClearedWorld) {
    vhost::LayerImage img;
    img.width = img.height = 3;
    img.pixels.assign(9, PF_PixelFloat{0, 0, 0, 0});
    vhost::setLayer(host, PARAM_TEXTURE, img);
    for (int i = 0; i < 2; ++i) {
        PF_ParamDef d{};
        ASSERT_EQ(out(&d), PF_Err_NONE);
        for (A_long y = 0; y < 3; ++y)
            for (A_long x = 0; x < 3; ++x) EXPECT_EQ(vhost::pixelAt<PF_Pixel>(d.u.ld, x, y).alpha, 0);
        EXPECT_EQ(back(&d), PF_Err_NONE);
    }
    EXPECT_EQ(host.leaks(), "");
}

}  // namespace

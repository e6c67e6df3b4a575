// The wrappers built without run-time precondition checks: a light or text
// wrapper made on a layer of another kind asks nothing and holds no error.
#include "AEO_Layer.h"
#include "HostObjFixture.h"

static_assert(AEO_CHECK_PRECONDITIONS == 0, "this program tests the unchecked form");

namespace {
using hostobj::HostObj;
using UncheckedTest = HostObj;

TEST_F(UncheckedTest, KindIsNotAskedAtConstruction) {
    AEO::LightLayer light(*ctx, handle("Camera 1"));
    AEO::TextLayer text(*ctx, handle("Spot"));
    EXPECT_EQ(0, light._err);
    EXPECT_EQ(0, text._err);
    EXPECT_TRUE(host.log.entries().empty());
    // the host refuses what does not fit the layer, and that error sticks
    EXPECT_EQ(-1, light.GetLightType());
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, light._err);
}

TEST_F(UncheckedTest, FailingTypeQueryDoesNotTouchConstruction) {
    host.faults.set("AEGP_GetLayerObjectType", 99);
    AEO::LightLayer light(*ctx, handle("Spot"));
    EXPECT_EQ(0, light._err);
    EXPECT_EQ(AEGP_LightType_SPOT, light.GetLightType());
}

}  // namespace

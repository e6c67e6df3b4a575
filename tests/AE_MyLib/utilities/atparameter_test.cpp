// ATParameter, MakePopup and ModifyAspectedCoordinate against the headless
// host, in process, with the plug-in's own declarations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ATParameter.h"
#include "core/HostCore.h"
#include "model/ParamStore.h"
#include "suites/Suites.h"
#include "ParamsTable.h"

namespace {

using Calls = std::vector<std::string>;

class ParamFixture : public ::testing::Test {
protected:
    // Runs the plug-in's parameter setup in process and seeds the host's values from its
    // declarations. It then clears the log, so only the test's own check-outs and check-ins are
    // seen.
    void SetUp() override {
        ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
        vhost::initParamsFromDeclarations(host);
        host.log.clear();
        in = host.inData();
    }
    // the parameter calls of the log
    Calls paramCalls() const {
        Calls r;
        for (const std::string& e : host.log.entries())
            if (e.rfind("checkout_param(", 0) == 0 || e.rfind("checkin_param(", 0) == 0) r.push_back(e);
        return r;
    }
    vhost::ParamStore& store() { return host.ext<vhost::ParamStore>(); }

    // Declared in this order because members initialise in declaration order, and session takes
    // both host and plugin.
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::Session session{host, plugin};
    PF_InData in{};
};

// The constructor checks out parameter 0 at the current time 0. param(0) and param() are then
// answered from the held record, and the destructor gives it back.
TEST_F(ParamFixture, ConstructionChecksOutTheInputAndTheCacheAnswersIt) {
    {
        ATParameter p(&in);
        EXPECT_EQ(p.err(), PF_Err_NONE);
        p.param(0);
        p.param();
        EXPECT_EQ(paramCalls(), Calls{"checkout_param(0, 0)"});
    }
    EXPECT_EQ(paramCalls(), (Calls{"checkout_param(0, 0)", "checkin_param(0)"}));
    EXPECT_EQ(host.leaks(), "");
}

struct SequenceCase {
    const char* what;
    std::function<void(ATParameter&, PF_InData&)> run;
    Calls calls;  // after the constructor's check-out, before the destructor's check-in
    // The check-in the destructor makes for whichever record is held at the end.
    const char* last;
};

class Sequences : public ParamFixture, public ::testing::WithParamInterface<SequenceCase> {};

// Expected log: the constructor's check-out, then the case's calls, then the final check-in.
TEST_P(Sequences, CheckInBeforeEachSwitchAndOnceAtTheEnd) {
    const SequenceCase& c = GetParam();
    {
        ATParameter p(&in);
        c.run(p, in);
    }
    Calls want{"checkout_param(0, 0)"};
    want.insert(want.end(), c.calls.begin(), c.calls.end());
    want.push_back(c.last);
    EXPECT_EQ(paramCalls(), want);
    EXPECT_EQ(host.leaks(), "");
    // Every check-out the store saw was matched by a check-in.
    EXPECT_EQ(store().checkouts, store().checkins);
}

// One record is held at a time. Asking for another index or time checks the held one in first,
// while the same index at the same time hits it, including an explicit time equal to
// in.current_time. The time is compared with in.current_time as it stands at each call, so moving
// it forces a new check-out.
INSTANTIATE_TEST_SUITE_P(
    ATParameter, Sequences,
    ::testing::Values(
        SequenceCase{"same index twice", [](ATParameter& p, PF_InData&) { p.param(5); p.param(5); },
                     {"checkin_param(0)", "checkout_param(5, 0)"}, "checkin_param(5)"},
        SequenceCase{"alternating", [](ATParameter& p, PF_InData&) { p.param(3); p.param(5); p.param(3); },
                     {"checkin_param(0)", "checkout_param(3, 0)", "checkin_param(3)", "checkout_param(5, 0)",
                      "checkin_param(5)", "checkout_param(3, 0)"},
                     "checkin_param(3)"},
        SequenceCase{"other time, then now",
                     [](ATParameter& p, PF_InData&) { p.param(7, 10); p.param(7, 10); p.param(7); },
                     {"checkin_param(0)", "checkout_param(7, 10)", "checkin_param(7)", "checkout_param(7, 0)"},
                     "checkin_param(7)"},
        SequenceCase{"explicit current time hits",
                     [](ATParameter& p, PF_InData&) { p.param(7, 0); p.param(7); },
                     {"checkin_param(0)", "checkout_param(7, 0)"}, "checkin_param(7)"},
        SequenceCase{"current time moved",
                     [](ATParameter& p, PF_InData& in) { p.param(5); in.current_time = 3; p.param(5); },
                     {"checkin_param(0)", "checkout_param(5, 0)", "checkin_param(5)", "checkout_param(5, 3)"},
                     "checkin_param(5)"},
        SequenceCase{"value readers switch like param",
                     [](ATParameter& p, PF_InData&) {
                         // Each reader checks out like param: EMIT is index 33, ROTATION_X is 11,
                         // and FOG_COLOR is 53 at time 4. The X and Y readers both use
                         // POSITION_XY, index 9, and share one check-out.
                         p.valueFromFixed(PARAM_EMIT);
                         p.angleInRadian(PARAM_ROTATION_X);
                         p.valueFromPointX(PARAM_POSITION_XY);
                         p.valueFromPointY(PARAM_POSITION_XY);
                         p.valueColor(PARAM_FOG_COLOR, 4);
                     },
                     {"checkin_param(0)", "checkout_param(33, 0)", "checkin_param(33)", "checkout_param(11, 0)",
                      "checkin_param(11)", "checkout_param(9, 0)", "checkin_param(9)", "checkout_param(53, 4)"},
                     "checkin_param(53)"}),
    [](const ::testing::TestParamInfo<SequenceCase>& i) { return "case" + std::to_string(i.index); });

// A refused check-out of 4 leaves err at 1234 and a RESERVED record. Switching to 6 finds nothing
// to give back (checkin_param(none), counted as an empty check-in), and err then follows 6's
// successful check-out.
TEST_F(ParamFixture, ErrFollowsTheCheckOutThatProducedTheHeldRecord) {
    host.faults.set("checkout_param[4]", 1234);
    {
        ATParameter p(&in);
        p.param(4);
        EXPECT_EQ(p.err(), 1234);
        EXPECT_EQ(p.param().param_type, PF_Param_RESERVED);  // the host's record of a refused check-out
        p.param(6);
        EXPECT_EQ(p.err(), PF_Err_NONE);
    }
    EXPECT_EQ(paramCalls(), (Calls{"checkout_param(0, 0)", "checkin_param(0)", "checkout_param(4, 0)",
                                   "checkin_param(none)", "checkout_param(6, 0)", "checkin_param(6)"}));
    EXPECT_EQ(host.leaks(), "");
    EXPECT_EQ(store().emptyCheckins, 1);
    EXPECT_EQ(store().badCheckins, 0);
}

// firstErr keeps the first refused record handed out; the construction's own
// counts only once its record is asked for.
TEST_F(ParamFixture, FirstErrKeepsTheFirstRefusedRecordHandedOut) {
    // A fault takes a code, the number of calls to let pass and the number to fail, so here only
    // the first check-out, the constructor's, fails with 7. Its record is not asked for in the
    // first block, so firstErr stays clear until 4's refusal (1234). 6's later refusal and 5's
    // success leave it at 1234, while err clears.
    host.faults.set("checkout_param", 7, 0, 1);  // parameter 0, at construction
    host.faults.set("checkout_param[4]", 1234);
    host.faults.set("checkout_param[6]", 5678);
    {
        ATParameter p(&in);
        EXPECT_EQ(p.firstErr(), PF_Err_NONE);
        p.param(5);
        EXPECT_EQ(p.firstErr(), PF_Err_NONE);
        p.param(4);
        p.param(6);
        p.param(5);
        EXPECT_EQ(p.err(), PF_Err_NONE);
        EXPECT_EQ(p.firstErr(), 1234);
    }
    {
        // The construction fault was used up, so this construction succeeds and parameter 0 comes
        // from the cache with no error.
        ATParameter p(&in);
        p.param(0);  // the construction's record, from the cache
        EXPECT_EQ(p.firstErr(), PF_Err_NONE);
    }
    // The fault is armed again. This time the refused construction record is asked for, so
    // firstErr becomes 7 and a later check-out does not replace it.
    host.faults.set("checkout_param", 7, 0, 1);
    {
        ATParameter p(&in);
        p.param(0);
        p.param(5);
        EXPECT_EQ(p.firstErr(), 7);
    }
    EXPECT_EQ(host.leaks(), "");
}

// The destructor still gives the refused record back once, as checkin_param(none).
TEST_F(ParamFixture, RefusedFirstCheckOutIsStillCheckedInOnce) {
    host.faults.set("checkout_param", 99, 0, 1);
    {
        ATParameter p(&in);
        EXPECT_EQ(p.err(), 99);
    }
    EXPECT_EQ(paramCalls(), (Calls{"checkout_param(0, 0)", "checkin_param(none)"}));
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(ParamFixture, RefusedCheckInIsNotReportedAndTheRecordStaysOut) {
    // The first check-in, which gives parameter 0 back when EMIT is asked for, is refused. err
    // stays clear, both check-ins are still logged, and the leak report names parameter 0 at time
    // 0 as still out.
    host.faults.set("checkin_param", 5, 0, 1);
    {
        ATParameter p(&in);
        p.param(PARAM_EMIT);
        EXPECT_EQ(p.err(), PF_Err_NONE);
    }
    EXPECT_EQ(host.log.count("checkin_param"), 2u);
    EXPECT_NE(host.leaks().find("1 parameter check-out(s) not checked in: #0@0"), std::string::npos)
        << host.leaks();
}

TEST_F(ParamFixture, ReadersConvertFixedAnglesAndColours) {
    vhost::setParam(host, "Rotation Y", 180);
    vhost::setParam(host, "Position Z", -12.25);
    vhost::setColor(host, "Fog Color", PF_Pixel{10, 20, 30, 40});
    ATParameter p(&in);
    // valueFromFixed divides the raw 16.16 value by 65536 without rounding: 0.0099945068359375 is
    // 655 / 65536.
    EXPECT_EQ(p.valueFromFixed(PARAM_ROUGHNESS), 0.0099945068359375);
    EXPECT_EQ(p.valueFromFixed(PARAM_POSITION_Z), -12.25);
    // Angles come back in radians, so 180 degrees reads as pi.
    EXPECT_EQ(p.angleInRadian(PARAM_ROTATION_Y), 3.141592653589793);
    EXPECT_DOUBLE_EQ(p.angleInRadian(PARAM_ROTATION_X), -3.141592653589793 / 2);
    // Colours come back channel for channel as stored.
    PF_Pixel c = p.valueColor(PARAM_FOG_COLOR);
    EXPECT_EQ(c.alpha, 10);
    EXPECT_EQ(c.red, 20);
    EXPECT_EQ(c.green, 30);
    EXPECT_EQ(c.blue, 40);
}

// The host reports points in downsampled pixels: 20 px at 1/4 is 5 px, which is 327680 in 16.16.
// The readers scale back up, so 20 and 300 come back at every factor.
TEST_F(ParamFixture, PointsComeBackAtFullResolutionAtEveryDownsample) {
    vhost::setPoint(host, "Position XY", 20, 300);
    for (A_Ratio ds : {A_Ratio{1, 1}, A_Ratio{1, 2}, A_Ratio{1, 4}, A_Ratio{1, 8}}) {
        host.in.downsample_x = host.in.downsample_y = ds;
        in = host.inData();
        ATParameter p(&in);
        PF_ParamDef d = p.param(PARAM_POSITION_XY);
        EXPECT_EQ(d.u.td.x_value, static_cast<PF_Fixed>(20 * 65536 / ds.den));  // host reports downsampled pixels
        EXPECT_EQ(p.valueFromPointX(PARAM_POSITION_XY), 20.0) << ds.den;
        EXPECT_EQ(p.valueFromPointY(PARAM_POSITION_XY), 300.0) << ds.den;
    }
}

TEST_F(ParamFixture, DefaultPositionIsTheLayerCentre) {
    host.in.downsample_x = host.in.downsample_y = A_Ratio{1, 2};
    in = host.inData();
    ATParameter p(&in);
    // Even at half resolution the default reads in full-resolution pixels.
    EXPECT_EQ(p.valueFromPointX(PARAM_POSITION_XY), 960.0);
    EXPECT_EQ(p.valueFromPointY(PARAM_POSITION_XY), 540.0);
}

TEST_F(ParamFixture, ZeroDownsampleSidesReadAsFullResolution) {
    vhost::setPoint(host, "Position XY", 10, 20);
    // A zero numerator or denominator is read as 1:1, so the point comes back unscaled.
    in.downsample_x = A_Ratio{0, 1};
    in.downsample_y = A_Ratio{1, 0};
    ATParameter p(&in);
    EXPECT_EQ(p.valueFromPointX(PARAM_POSITION_XY), 10.0);
    EXPECT_EQ(p.valueFromPointY(PARAM_POSITION_XY), 20.0);
}

TEST_F(ParamFixture, ExplicitTimesSeeHoldKeys) {
    vhost::setParamAt(host, "Emit", 0, 30, 100);
    vhost::setParamAt(host, "Emit", 30, 30, 40);
    ATParameter p(&in);
    // The keys at times 0 (100) and 30 (40) hold rather than interpolate: 15 still reads 100,
    // while 30 and later read 40. Without a time, the current time 0 is used.
    EXPECT_EQ(p.valueFromFixed(PARAM_EMIT, 15), 100.0);
    EXPECT_EQ(p.valueFromFixed(PARAM_EMIT, 30), 40.0);
    EXPECT_EQ(p.valueFromFixed(PARAM_EMIT, 45), 40.0);
    EXPECT_EQ(p.valueFromFixed(PARAM_EMIT), 100.0);  // now: time 0
}

TEST_F(ParamFixture, TextureAndReflectionMapStayCheckedOutTogether) {
    vhost::LayerImage img;
    img.width = 4;
    img.height = 2;
    for (int i = 0; i < 8; ++i) img.pixels.push_back(PF_PixelFloat{1.0f, i / 7.0f, 0.0f, 1.0f});
    vhost::setLayer(host, "Texture", img);
    {
        // Two ATParameter objects keep their records out side by side, and both are counted in
        // store().out. The texture is a 4x2 8-bit world. Row 1 starts rowbytes past data, and its
        // pixel 3 is the eighth one written, with red 7 / 7 = 1.0, which reads as 255.
        ATParameter texture(&in), reflection(&in);
        PF_LayerDef t = texture.param(PARAM_TEXTURE).u.ld;
        PF_LayerDef r = reflection.param(PARAM_REFLECTION_MAP).u.ld;
        EXPECT_EQ(r.layer_handle, nullptr);  // none chosen
        EXPECT_EQ(r.data, nullptr);
        ASSERT_NE(t.layer_handle, nullptr);
        ASSERT_NE(t.data, nullptr);
        EXPECT_EQ(t.width, 4);
        EXPECT_EQ(t.height, 2);
        const PF_Pixel* row1 = reinterpret_cast<const PF_Pixel*>(static_cast<const char*>(t.data) + t.rowbytes);
        EXPECT_EQ(row1[3].red, 255);
        EXPECT_EQ(vhost::paramWorldFormat(host, t.data), PF_PixelFormat_ARGB32);
        EXPECT_EQ(store().out.size(), 2u);
    }
    EXPECT_EQ(host.leaks(), "");
}

// ---- options button ---------------------------------------------------------

TEST_F(ParamFixture, MakePopupSetsTheLabelAndGivesTheSuiteBack) {
    // MakePopup acquires the Effect UI suite, sets the options button label and releases the suite
    // once.
    EXPECT_EQ(MakePopup(&in, "Options..."), PF_Err_NONE);
    EXPECT_EQ(host.ext<vhost::EffectUIState>().optionsButtonName, "Options...");
    EXPECT_EQ(host.suites.acquired("PF Effect UI Suite", 1), 1);
    EXPECT_EQ(host.suites.released("PF Effect UI Suite", 1), 1);
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(ParamFixture, MakePopupWithoutTheSuiteReturnsTheAcquisitionError) {
    // When acquisition fails, its error is returned; with nothing acquired, nothing is called or
    // released.
    host.suites.setMode("PF Effect UI Suite", 1, vhost::SuiteRegistry::Mode::Missing);
    EXPECT_EQ(MakePopup(&in, "Options..."), vhost::SuiteRegistry::kNotFound);
    EXPECT_EQ(host.log.count("PF_SetOptionsButtonName"), 0u);
    EXPECT_EQ(host.log.count("ReleaseSuite"), 0u);
}

TEST_F(ParamFixture, MakePopupWithANullTableCallsNothing) {
    // A suite that comes back without a table is refused with BAD_CALLBACK_PARAM before any call
    // is made, and nothing is left out.
    host.suites.setMode("PF Effect UI Suite", 1, vhost::SuiteRegistry::Mode::NullTable);
    EXPECT_EQ(MakePopup(&in, "Options..."), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.log.count("PF_SetOptionsButtonName"), 0u);
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(ParamFixture, MakePopupReportsARefusedLabel) {
    // The label call's own error is returned.
    host.faults.set("PF_SetOptionsButtonName", 55);
    EXPECT_EQ(MakePopup(&in, "Options..."), 55);
    EXPECT_EQ(host.leaks(), "");  // released all the same
}

// ---- pixel aspect -------------------------------------------------------------

A_Matrix4 sample() {
    // Values 1 to 16 row by row, so every entry differs, with the x translation m[3][0] set to 60.
    A_Matrix4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.mat[r][c] = r * 4 + c + 1;
    m.mat[3][0] = 60;
    return m;
}

// par is the pixel aspect ratio; width is the width whose centre line stays put.
struct AspectCase {
    A_Ratio par;
    int width;
    double f;      // expected factor on column 0 of rows 0-2
    double tx;     // expected m[3][0]
};

class Aspect : public ::testing::TestWithParam<AspectCase> {};

// Column 0 of rows 0-2 is multiplied by par num/den, and the x translation is scaled about width /
// 2. With par 2/1 and width 100, (60 - 50) * 2 + 50 = 70; with 1/2, (60 - 50) * 0.5 + 50 = 55.
// Every other entry must be untouched.
TEST_P(Aspect, ScalesAboutTheVerticalCentreLine) {
    const AspectCase& c = GetParam();
    A_Matrix4 m = sample();
    const A_Matrix4 before = m;
    ModifyAspectedCoordinate(c.par, c.width, &m);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) {
            double want = before.mat[r][col];
            if (col == 0 && r < 3) want *= c.f;
            if (col == 0 && r == 3) want = c.tx;
            EXPECT_EQ(m.mat[r][col], want) << r << "," << col;
        }
}

INSTANTIATE_TEST_SUITE_P(ModifyAspectedCoordinate, Aspect,
                         ::testing::Values(AspectCase{{1, 1}, 100, 1, 60},  // unchanged
                                           AspectCase{{2, 1}, 100, 2, 70},
                                           AspectCase{{1, 2}, 100, 0.5, 55},
                                           AspectCase{{0, 1}, 100, 1, 60},  // zero sides: no correction
                                           AspectCase{{3, 0}, 100, 1, 60}));

}  // namespace

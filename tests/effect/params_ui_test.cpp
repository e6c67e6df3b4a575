// Greying out the controls and hiding the slider's stream, through the built
// plug-in by PF_Cmd_UPDATE_PARAMS_UI.
#include <utility>
#include <vector>

#include "StreamsFixture.h"

namespace {
using streams::kInjected;
using ParamsUI = streams::PluginHost;
using Calls = std::vector<std::pair<int, bool>>;  // index, greyed

// The eight parameter indices that are greyed while a control layer is chosen, in the order the
// update sends them. Comparisons against this list check order as well as flags.
const int kTransform[] = {5, 7, 8, 9, 10, 11, 12, 13};

// Keeps each recorded UI call as its index and whether PF_PUI_DISABLED was set, in call order.
Calls recorded(const vhost::ParamUI& ui) {
    Calls c;
    for (const auto& k : ui.calls) c.push_back({k.index, (k.flags & PF_PUI_DISABLED) != 0});
    return c;
}

Calls transformCalls(bool greyed) {
    Calls c;
    for (int i : kTransform) c.push_back({i, greyed});
    return c;
}

TEST_F(ParamsUI, ControlLayerGreysTheTransformThenFalloffPairFollows) {
    chooseControl(layer("Null 1"));
    vhost::setParam(host, "Falloff", 2);
    EXPECT_EQ(PF_Err_NONE, updateUI());
    Calls want = transformCalls(true);
    // The falloff pair follows the transform calls with both entries enabled, as Falloff 2 greys
    // neither of them in the falloff test below.
    want.push_back({29, false});
    want.push_back({30, false});
    EXPECT_EQ(want, recorded(ui()));
    // the host's own records carry the flags
    for (int i : kTransform) EXPECT_TRUE(host.params[i].ui_flags & PF_PUI_DISABLED) << i;
    // A parameter outside the list keeps its flag, so the greying reaches only the transform
    // indices.
    EXPECT_FALSE(host.params[PARAM_HYPERBOLOID].ui_flags & PF_PUI_DISABLED);
}

TEST_F(ParamsUI, WithoutControlLayerTheTransformIsEnabledAgain) {
    chooseControl(layer("Null 1"));
    ASSERT_EQ(PF_Err_NONE, updateUI());
    clearControl();
    // Clearing the call log makes the check see only the second update's calls.
    ui().calls.clear();
    EXPECT_EQ(PF_Err_NONE, updateUI());
    Calls got = recorded(ui());
    ASSERT_GE(got.size(), 8u);
    // Only the first eight calls are compared; the calls after them are the falloff pair.
    EXPECT_EQ(transformCalls(false), Calls(got.begin(), got.begin() + 8));
    for (int i : kTransform) EXPECT_FALSE(ui().greyed(i)) << i;
}

TEST_F(ParamsUI, FalloffGreysWhatItLeavesUnused) {
    struct Case {
        int falloff;
        size_t calls;
        // Each value sends ten calls: eight for the transform plus the pair. Value 1 greys both, 2
        // greys neither and 3 greys only the distance.
        bool radius, distance;  // greyed
    } cases[] = {
        {1, 10, true, true},
        {2, 10, false, false},
        {3, 10, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.falloff);
        vhost::setParam(host, "Falloff", k.falloff);
        ui().calls.clear();
        EXPECT_EQ(PF_Err_NONE, updateUI());
        EXPECT_EQ(k.calls, ui().calls.size());
        EXPECT_EQ(k.radius, ui().greyed(PARAM_FALLOFF_RADIUS));
        EXPECT_EQ(k.distance, ui().greyed(PARAM_FALLOFF_DISTANCE));
        EXPECT_EQ(k.radius, (host.params[PARAM_FALLOFF_RADIUS].ui_flags & PF_PUI_DISABLED) != 0);
    }
}

TEST_F(ParamsUI, AnUnknownFalloffValueLeavesThePairAlone) {
    host.params[PARAM_FALLOFF].u.pd.value = 9;
    PF_ParamUIFlags radius = host.params[PARAM_FALLOFF_RADIUS].ui_flags;
    EXPECT_EQ(PF_Err_NONE, updateUI());
    // Value 9 matches no falloff case, so only the eight transform calls go out and the radius
    // flags stay as they were.
    EXPECT_EQ(8u, ui().calls.size());
    EXPECT_EQ(radius, host.params[PARAM_FALLOFF_RADIUS].ui_flags);
}

TEST_F(ParamsUI, TheFirstFailureEndsTheUpdate) {
    chooseControl(layer("Null 1"));
    // The rule skips two calls and refuses the third; the update stops there, so exactly three
    // calls are made. The second rule skips nine, so the tenth call (the last of eight plus two)
    // fails.
    host.faults.set("PF_UpdateParamUI", kInjected, 2, 1);
    EXPECT_EQ(kInjected, updateUI());
    EXPECT_EQ(3u, calls("PF_UpdateParamUI"));
    // a failing falloff call is reported too
    host.faults.clearAll();
    host.faults.set("PF_UpdateParamUI", kInjected, 9, 1);
    host.log.clear();
    EXPECT_EQ(kInjected, updateUI());
    EXPECT_EQ(10u, calls("PF_UpdateParamUI"));
}

TEST_F(ParamsUI, MissingSuiteIsTheMissingSuiteError) {
    // With the suite absent at version 3, the update fails before it sends any UI call.
    host.suites.setMode("PF Param Utils Suite", 3, vhost::SuiteRegistry::Mode::Missing);
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, updateUI());
    EXPECT_EQ(0u, calls("PF_UpdateParamUI"));
}

TEST_F(ParamsUI, OlderInterfacesHideTheSlidersStreamFirst) {
    struct Case {
        A_long major, minor;
        bool hides;
    } cases[] = {{13, 1, true}, {12, 99, true}, {13, 2, false}, {13, 27, false}, {14, 0, false}};
    // Hosts up to 13.1 hide the stream, while 13.2 and later do not. The flags and the log are
    // reset in each case so that an earlier hide cannot carry over.
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.major) + "." + std::to_string(k.minor));
        host.in.version_major = k.major;
        host.in.version_minor = k.minor;
        dammy().flags = 0;
        host.log.clear();
        EXPECT_EQ(PF_Err_NONE, updateUI());
        EXPECT_EQ(k.hides, (dammy().flags & AEGP_DynStreamFlag_HIDDEN) != 0);
        if (k.hides) {
            ASSERT_EQ(1u, calls("AEGP_SetDynamicStreamFlag"));
            std::string entry = host.log.entries()[static_cast<size_t>(at("AEGP_SetDynamicStreamFlag"))];
            EXPECT_NE(std::string::npos, entry.find(", 2, 0, 1)")) << entry;
            // The hide must come before the first UI call.
            EXPECT_LT(at("AEGP_SetDynamicStreamFlag"), at("PF_UpdateParamUI"));
        } else {
            EXPECT_EQ(0u, calls("AEGP_SetDynamicStreamFlag"));
            // On newer hosts no effect reference is taken at all.
            EXPECT_EQ(0u, calls("AEGP_GetNewEffectForEffect"));
        }
    }
}

TEST_F(ParamsUI, AFailedHideIsNotReported) {
    host.in.version_major = 13;
    host.in.version_minor = 1;
    // A refused hide does not fail the update: the result is no error, and all ten UI calls still
    // go out.
    host.faults.set("AEGP_SetDynamicStreamFlag", kInjected);
    EXPECT_EQ(PF_Err_NONE, updateUI());
    EXPECT_EQ(10u, ui().calls.size());
}

}  // namespace

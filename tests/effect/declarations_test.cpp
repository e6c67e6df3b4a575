// The 56 parameter declarations the plug-in makes at params setup, compared
// with the stored project format row by row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/HostCore.h"
#include "model/ParamStore.h"
#include "suites/Suites.h"
#include "ParamsTable.h"

namespace {

// One-letter aliases for the flag constants keep each golden row on a single line; 0 in those
// columns means no flag.
constexpr PF_ParamFlags C = PF_ParamFlag_COLLAPSE_TWIRLY;
constexpr PF_ParamFlags S = PF_ParamFlag_SUPERVISE;
constexpr PF_ParamUIFlags D = PF_PUI_DISABLED;
constexpr PF_ParamUIFlags I = PF_PUI_INVISIBLE;
// For example, R(655) is about 0.00999. fx(R(655)) multiplies back by 65536 and rounds, so it
// returns exactly 655 and the row is compared bit for bit.
constexpr double R(int raw) { return raw / 65536.0; }  // a 16.16 number given by its raw integer

// Numbers in the units a user sees: fixed sliders as numbers, angles in
// degrees, points in percent of the layer, popups from 1.
struct Golden {
    // Position of the declaration, counted from 1. The tests read host.declared[index - 1] for it.
    int index;
    // Expected uu.id. It does not have to be unique: 13 and 32 each appear twice in the table, and
    // RepeatedIdsAreKeptByIndexAndNoted checks that case.
    A_long id;
    PF_ParamType type;
    const char* name;
    PF_ParamFlags flags;
    PF_ParamUIFlags ui;
    // Default value. value2 is read only for POINT, as the y default. Popup values count from 1
    // and checkboxes use 0 or 1.
    double value, value2;
    // Valid and slider ranges. They go through fx for FIX rows and are compared as whole numbers
    // for SLIDER rows; other types ignore them.
    double vmin, vmax, smin, smax;
    // Read only for FIX rows.
    int precision;
    // Popup choice text joined by '|'. It is null for every other type and is compared with strcmp
    // against the declared names.
    const char* choices;
};

// Short names with PF_ParamType as the underlying type. They can serve as case labels in
// expectMatches and compare with d.param_type without conversion.
enum : PF_ParamType {
    LAYER = PF_Param_LAYER, SLIDER = PF_Param_SLIDER, FIX = PF_Param_FIX_SLIDER, ANGLE = PF_Param_ANGLE,
    CHECK = PF_Param_CHECKBOX, COLOR = PF_Param_COLOR, POINT = PF_Param_POINT, POPUP = PF_Param_POPUP,
    START = PF_Param_GROUP_START, END = PF_Param_GROUP_END,
};

// Rows follow declaration order. Each START is closed by a later END with an empty name, and
// groups can nest: "Depth Composite" ends at row 54, inside "Rendering", which ends at row 55.
const Golden kGolden[] = {
    {1, 1, LAYER, "Texture", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {2, 2, START, "Transform", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {3, 43, ANGLE, "Slide Texture", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {4, 3, LAYER, "Control Layer", S, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {5, 5, FIX, "Ellipse X/Y", C, 0, 0, 0, R(-65470), R(65470), R(-65470), R(65470), 2, nullptr},
    {6, 59, FIX, "Hyperboloid", C, 0, 0, 0, 0, R(64880), 0, R(64880), 2, nullptr},
    {7, 44, FIX, "Radius Scale", C, 0, 100, 0, 0, 32767, 0, 255, 1, nullptr},
    {8, 45, FIX, "Height Scale", C, 0, 100, 0, -32767, 32767, -255, 255, 1, nullptr},
    {9, 7, POINT, "Position XY", 0, 0, 50, 50, 0, 0, 0, 0, 0, nullptr},
    {10, 8, FIX, "Position Z", C, 0, 0, 0, -32767, 32767, -1000, 1000, 1, nullptr},
    {11, 9, ANGLE, "Rotation X", 0, 0, -90, 0, 0, 0, 0, 0, 0, nullptr},
    {12, 10, ANGLE, "Rotation Y", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {13, 11, ANGLE, "Rotation Z", 0, 0, -90, 0, 0, 0, 0, 0, 0, nullptr},
    {14, 12, END, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {15, 13, START, "Open Cylinder", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {16, 14, CHECK, "Show Pivot", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {17, 15, FIX, "Fixed Point U", C, 0, 0.5, 0, 0, 1, 0, 1, 2, nullptr},
    {18, 17, FIX, "Open Parameter", 0, 0, 0, 0, 0, 2, 0, 2, 2, nullptr},
    {19, 13, END, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {20, 46, START, "Extend Cylinder", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {21, 47, POPUP, "Extension Side", 0, 0, 3, 0, 0, 0, 0, 0, 0, "Head Side|Tail Side|Both Sides"},
    {22, 48, SLIDER, "Extensions", 0, 0, 0, 0, 0, 32767, 0, 254, 0, nullptr},
    {23, 49, CHECK, "Flip Vertical", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {24, 50, ANGLE, "Screw", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {25, 51, FIX, "Interval", 0, 0, 0, 0, 0, 32767, 0, 1000, 1, nullptr},
    {26, 52, END, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {27, 19, START, "Shading", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {28, 20, POPUP, "Falloff", S, 0, 1, 0, 0, 0, 0, 0, 0, "None|Smooth|Inverse Square Clamped"},
    {29, 21, FIX, "Falloff Radius", C, D, 200, 0, 1, 32767, 1, 1000, 1, nullptr},
    {30, 22, FIX, "Falloff Distance", C, D, 200, 0, 1, 32767, 1, 1000, 1, nullptr},
    {31, 23, CHECK, "Self Shadow", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {32, 24, FIX, "Light Transmission", 0, 0, 0, 0, 0, 100, 0, 100, 1, nullptr},
    {33, 25, FIX, "Emit", 0, 0, 100, 0, 0, 100, 0, 100, 1, nullptr},
    {34, 26, FIX, "Ambient", 0, 0, 100, 0, 0, 100, 0, 100, 1, nullptr},
    {35, 27, FIX, "Diffuse", 0, 0, 50, 0, 0, 100, 0, 100, 1, nullptr},
    {36, 28, FIX, "Specular", 0, 0, 50, 0, 0, 100, 0, 100, 1, nullptr},
    {37, 29, FIX, "Roughness", 0, 0, R(655), 0, 0, R(65470), 0, R(65470), 3, nullptr},
    {38, 30, FIX, "Metal", 0, 0, 0, 0, 0, 100, 0, 100, 1, nullptr},
    {39, 31, LAYER, "Reflection Map", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {40, 32, FIX, "Reflection Intensity", 0, 0, 100, 0, 0, 100, 0, 100, 1, nullptr},
    {41, 32, FIX, "Reflection Rolloff", 0, 0, 10, 0, 0, 100, 0, 100, 1, nullptr},
    {42, 34, END, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {43, 35, START, "Rendering", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {44, 36, POPUP, "Render Side", 0, 0, 1, 0, 0, 0, 0, 0, 0, "Full|Inside|Outside"},
    {45, 37, CHECK, "Use Composition Camera", 0, 0, 1, 0, 0, 0, 0, 0, 0, nullptr},
    {46, 38, POPUP, "Depth Of Field", 0, 0, 1, 0, 0, 0, 0, 0, 0, "Off|Camera Settings|On"},
    {47, 39, FIX, "Boost DOF Blur", 0, 0, 100, 0, 0, 2000, 0, 1000, 1, nullptr},
    {48, 40, FIX, "Sharpness", 0, 0, 0.5, 0, 0, 1, 0, 1, 2, nullptr},
    {49, 53, START, "Depth Composite", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {50, 54, POPUP, "Mode", 0, 0, 1, 0, 0, 0, 0, 0, 0, "Off|Fog|Fade Out"},
    {51, 55, FIX, "Start depth", 0, 0, 0, 0, 0, 32767, 0, 1000, 1, nullptr},
    {52, 56, FIX, "End depth", 0, 0, 1000, 0, 0, 32767, 0, 1000, 1, nullptr},
    {53, 57, COLOR, "Fog Color", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},  // opaque white
    {54, 58, END, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {55, 41, END, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {56, 42, FIX, "dammy", 0, I, 0, 0, -32767, 32767, -32767, 32767, 1, nullptr},
};
// Pins the table to the 56 declarations that the tests below count in host.declared and in the
// log.
static_assert(sizeof kGolden / sizeof kGolden[0] == 56, "one golden row per parameter");

// Rounds to the nearest 16.16 value instead of truncating, so fractional defaults land exactly.
// For example, 0.5 gives 32768 and 100 gives 6553600.
PF_Fixed fx(double v) { return static_cast<PF_Fixed>(std::lround(v * 65536.0)); }

// Byte-wise check used for unions and text buffers that must be left empty. A zero length counts
// as all zero.
bool allZero(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// Uses EXPECT so every mismatch in a row is reported. The trace line names the parameter by index
// and name. The ASSERT_NE checks below return only from this helper, so a null pointer skips the
// string comparison and the next row is still checked.
void expectMatches(const Golden& g, const PF_ParamDef& d) {
    SCOPED_TRACE("parameter " + std::to_string(g.index) + " \"" + g.name + "\"");
    EXPECT_EQ(d.param_type, g.type);
    EXPECT_STREQ(d.name, g.name);
    EXPECT_EQ(d.uu.id, g.id);
    EXPECT_EQ(d.flags, g.flags);
    EXPECT_EQ(d.ui_flags, g.ui);
    // No row asks for a custom UI size, so width, height and the unused field must all stay zero.
    EXPECT_EQ(d.ui_width, 0);
    EXPECT_EQ(d.ui_height, 0);
    EXPECT_EQ(d.unused, 0);
    const PF_ParamDefUnion& u = d.u;
    switch (g.type) {
    case LAYER:
        EXPECT_EQ(u.ld.dephault, PF_LayerDefault_NONE);
        EXPECT_EQ(u.ld.dephault, 0);
        // Only the bytes before dephault are checked, so no layer or world data may be filled in
        // at declaration time.
        EXPECT_TRUE(allZero(&u.ld, offsetof(PF_LayerDef, dephault)));  // no layer, no world
        break;
    case START:
    case END:
        // Group markers carry no payload, so the whole union must be zero bytes.
        EXPECT_TRUE(allZero(&u, sizeof u));
        break;
    case FIX:
        EXPECT_EQ(u.fd.value, fx(g.value));
        EXPECT_EQ(u.fd.dephault, fx(g.value));
        EXPECT_EQ(u.fd.valid_min, fx(g.vmin));
        EXPECT_EQ(u.fd.valid_max, fx(g.vmax));
        EXPECT_EQ(u.fd.slider_min, fx(g.smin));
        EXPECT_EQ(u.fd.slider_max, fx(g.smax));
        EXPECT_EQ(u.fd.precision, g.precision);
        EXPECT_EQ(u.fd.display_flags, 0);
        // Displayed-value text is left to the host, so both buffers must be empty.
        EXPECT_TRUE(allZero(u.fd.value_str, sizeof u.fd.value_str));
        EXPECT_TRUE(allZero(u.fd.value_desc, sizeof u.fd.value_desc));
        break;
    case SLIDER:
        // Integer slider fields are compared straight with the table's doubles. This is exact for
        // values such as 32767 and 254.
        EXPECT_EQ(u.sd.value, g.value);
        EXPECT_EQ(u.sd.dephault, g.value);
        EXPECT_EQ(u.sd.valid_min, g.vmin);
        EXPECT_EQ(u.sd.valid_max, g.vmax);
        EXPECT_EQ(u.sd.slider_min, g.smin);
        EXPECT_EQ(u.sd.slider_max, g.smax);
        EXPECT_TRUE(allZero(u.sd.value_str, sizeof u.sd.value_str));
        EXPECT_TRUE(allZero(u.sd.value_desc, sizeof u.sd.value_desc));
        break;
    case ANGLE:
        EXPECT_EQ(u.ad.value, fx(g.value));
        EXPECT_EQ(u.ad.dephault, fx(g.value));
        // No angle row gives a range, so both limits must be zero.
        EXPECT_EQ(u.ad.valid_min, 0);
        EXPECT_EQ(u.ad.valid_max, 0);
        break;
    case CHECK:
        EXPECT_EQ(u.bd.value, g.value);
        EXPECT_EQ(u.bd.dephault, g.value);
        ASSERT_NE(u.bd.name, nullptr);
        EXPECT_STREQ(u.bd.name, "");
        break;
    case COLOR:
        // The table has no columns for colors, so value and default are both checked against
        // literal 255 in every channel.
        for (const PF_Pixel& p : {u.cd.value, u.cd.dephault}) {
            EXPECT_EQ(p.alpha, 255);
            EXPECT_EQ(p.red, 255);
            EXPECT_EQ(p.green, 255);
            EXPECT_EQ(p.blue, 255);
        }
        break;
    case POINT:
        // The point default is declared in percent as 16.16: 50 becomes 3276800. Conversion to
        // pixels happens later, in initParamsFromDeclarations.
        EXPECT_EQ(u.td.x_value, fx(g.value));
        EXPECT_EQ(u.td.x_dephault, fx(g.value));
        EXPECT_EQ(u.td.y_value, fx(g.value2));
        EXPECT_EQ(u.td.y_dephault, fx(g.value2));
        EXPECT_EQ(u.td.restrict_bounds, 0);
        break;
    case POPUP:
        EXPECT_EQ(u.pd.value, g.value);
        EXPECT_EQ(u.pd.dephault, g.value);
        // Every popup in the table has exactly three choices, so the count is fixed rather than
        // derived from choices.
        EXPECT_EQ(u.pd.num_choices, 3);
        ASSERT_NE(u.pd.names, nullptr);
        EXPECT_STREQ(u.pd.names, g.choices);
        break;
    default:
        // Any type outside the cases above fails the row instead of passing silently.
        ADD_FAILURE() << "unexpected type " << g.type;
    }
}

// Members are built in the order written, so the session gets an existing host and plugin. They
// are destroyed in reverse, so the session goes first.
class Declarations : public ::testing::Test {
protected:
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::Session session{host, plugin};
};

TEST_F(Declarations, MatchTheStoredFormatRowByRow) {
    ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
    // Expects 57 where 56 are declared; slot 0 holds the input layer, as
    // HostValuesStartAtTheDefaults shows for host.params.
    EXPECT_EQ(session.out().num_params, 57);
    ASSERT_EQ(host.declared.size(), 56u);
    for (const Golden& g : kGolden) expectMatches(g, host.declared[g.index - 1]);
    // An empty string from leaks() means the host reports no outstanding allocations after setup.
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(Declarations, AreAppendedOneByOneWithIndexMinusOne) {
    ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
    std::vector<std::string> adds;
    // rfind with position 0 is a prefix test, so only the add_param entries are kept, in call
    // order.
    for (const std::string& e : host.log.entries())
        if (e.rfind("add_param(", 0) == 0) adds.push_back(e);
    ASSERT_EQ(adds.size(), 56u);
    for (const Golden& g : kGolden)
        EXPECT_EQ(adds[g.index - 1], std::string("add_param(-1, \"") + g.name + "\")");
}

TEST_F(Declarations, RepeatedIdsAreKeptByIndexAndNoted) {
    ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
    // The declared vector is 0-based, so entries 14 and 18 are parameters 15 and 19.
    EXPECT_EQ(host.declared[14].uu.id, 13);  // "Open Cylinder"
    EXPECT_EQ(host.declared[18].uu.id, 13);  // its group end
    EXPECT_EQ(host.declared[39].uu.id, 32);  // "Reflection Intensity"
    EXPECT_EQ(host.declared[40].uu.id, 32);  // "Reflection Rolloff"
    const auto& s = host.ext<vhost::ParamStore>();
    // Warnings use 1-based indices. The later declaration is reported as repeating the earlier
    // one, and both are kept.
    EXPECT_EQ(s.warnings, (std::vector<std::string>{"id 13 of parameter 19 repeats parameter 15",
                                                    "id 32 of parameter 41 repeats parameter 40"}));
}

TEST_F(Declarations, FirstRefusedDeclarationEndsSetupWithItsError) {
    host.faults.set("add_param", 777, 2, 1);  // the third call fails
    // The host's error code is passed back unchanged from paramsSetup.
    EXPECT_EQ(session.paramsSetup(), 777);
    // Exactly three calls shows that setup stops at the refusal and makes no further declarations.
    EXPECT_EQ(host.log.count("add_param"), 3u);
    EXPECT_EQ(host.declared.size(), 2u);      // the two before it stay declared
    EXPECT_EQ(session.out().num_params, 0);   // not written
}

// The plugin and session live in an inner block while the host outlives them. Strings read after
// the block must therefore point into memory the host owns.
TEST(DeclarationTexts, OutliveThePlugin) {
    vhost::Host host{vhost::installSuites};
    {
        vhost::Plugin plugin{vhost::Plugin::defaultPath()};
        vhost::Session s{host, plugin};
        ASSERT_EQ(s.paramsSetup(), PF_Err_NONE);
    }  // unloaded
    // the host keeps its own copies of popup texts and checkbox labels
    EXPECT_STREQ(host.declared[PARAM_DEPTH_MODE - 1].u.pd.names, "Off|Fog|Fade Out");
    EXPECT_STREQ(host.declared[PARAM_SHOW_PIVOT - 1].u.bd.name, "");
}

TEST_F(Declarations, IndexNamesFollowTheDeclarations) {
    ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
    struct {
        int index;
        const char* name;
    } const cases[] = {
        {PARAM_TEXTURE, "Texture"},           {PARAM_CONTROL_LAYER, "Control Layer"},
        {PARAM_POSITION_XY, "Position XY"},   {PARAM_ROTATION_Z, "Rotation Z"},
        {PARAM_OPEN_PARAMETER, "Open Parameter"}, {PARAM_EXTENSIONS, "Extensions"},
        {PARAM_FALLOFF, "Falloff"},           {PARAM_ROUGHNESS, "Roughness"},
        {PARAM_REFLECTION_MAP, "Reflection Map"}, {PARAM_REFLECTION_ROLLOFF, "Reflection Rolloff"},
        {PARAM_USE_COMPOSITION_CAMERA, "Use Composition Camera"}, {PARAM_DEPTH_MODE, "Mode"},
        {PARAM_FOG_COLOR, "Fog Color"},       {PARAM_DAMMY, "dammy"},
    };
    // PARAM_* constants count from 1, hence the - 1. Streaming the index identifies the failing
    // case.
    for (const auto& c : cases) EXPECT_STREQ(host.declared[c.index - 1].name, c.name) << c.index;
}

TEST_F(Declarations, HostValuesStartAtTheDefaults) {
    ASSERT_EQ(session.paramsSetup(), PF_Err_NONE);
    // The host array has the input layer in slot 0, so PARAM_* constants index it directly without
    // - 1.
    vhost::initParamsFromDeclarations(host);
    ASSERT_EQ(host.params.size(), 57u);
    EXPECT_EQ(host.params[0].param_type, PF_Param_LAYER);
    EXPECT_EQ(host.params[0].u.ld.layer_handle, nullptr);
    EXPECT_EQ(host.params[PARAM_TEXTURE].u.ld.layer_handle, nullptr);
    // A 100 default stored as 16.16 is 100 * 65536 = 6553600.
    EXPECT_EQ(host.params[PARAM_EMIT].u.fd.value, 100 * 65536);
    // a point default is a percentage of the 1920 x 1080 layer, stored in pixels
    EXPECT_EQ(host.params[PARAM_POSITION_XY].u.td.x_value, 960 * 65536);
    EXPECT_EQ(host.params[PARAM_POSITION_XY].u.td.y_value, 540 * 65536);
    // Looking a parameter up by name gives the same index as the constant.
    EXPECT_EQ(vhost::paramIndex(host, "Reflection Rolloff"), PARAM_REFLECTION_ROLLOFF);
}

}  // namespace

// The effect's parameter declarations.
//
// Types, ids and order are the stored project format. Two ids repeat (13 for
// "Open Cylinder" and its group end, 32 for "Reflection Intensity" and
// "Reflection Rolloff"): projects were saved with them, so they stay.
#include <cstring>

#include "ParamsTable.h"
#include "Vantorel.h"

namespace {

// Converts whole units to 16.16 fixed point: FX(100) is 6553600 and FX(1) is 65536. Raw values in
// the table read as fractions, so 32768 is 0.5, 655 is about 0.01 and 65470 is just under 1.0.
constexpr PF_Fixed FX(int n) { return static_cast<PF_Fixed>(n * 65536); }

// One-letter aliases keep each table row on one line; C starts a slider with its twirly collapsed.
constexpr PF_ParamFlags C = PF_ParamFlag_COLLAPSE_TWIRLY;
// S is set only on Control Layer and Falloff, the two parameters that HandleChangedParam and
// UpdataParamsUI react to, so the host reports the user's changes to them.
constexpr PF_ParamFlags S = PF_ParamFlag_SUPERVISE;
// D starts Falloff Radius and Falloff Distance disabled. This matches Falloff's default of 1,
// which UpdataParamsUI treats as None and greys both out.
constexpr PF_ParamUIFlags D = PF_PUI_DISABLED;
constexpr PF_ParamUIFlags I = PF_PUI_INVISIBLE;

// One declaration. Which value fields count depends on the type: fixed
// sliders, angles and points hold 16.16 numbers, the integer slider plain
// integers; `value` is the point's x and `value2` its y.
struct ParamRow {
    PF_ParamType type;
    A_long id;
    const char* name;
    PF_ParamFlags flags;
    PF_ParamUIFlags ui_flags;
    A_long value;
    A_long value2;
    A_long valid_min, valid_max;
    A_long slider_min, slider_max;
    // Decimal places shown for a fixed slider; other types ignore it.
    A_short precision;
    // Choices separated by '|', read only for popups.
    const char* choices;
    PF_Pixel color;
};

// Every layer row starts with no layer chosen, because fill sets PF_LayerDefault_NONE.
constexpr ParamRow Layer(A_long id, const char* name, PF_ParamFlags flags = 0) {
    return {PF_Param_LAYER, id, name, flags, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, {}};
}
constexpr ParamRow GroupStart(A_long id, const char* name) {
    return {PF_Param_GROUP_START, id, name, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, {}};
}
constexpr ParamRow GroupEnd(A_long id) {
    return {PF_Param_GROUP_END, id, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, {}};
}
// Whole degrees become 16.16, so Rotation X's -90 is stored as -5898240.
constexpr ParamRow Angle(A_long id, const char* name, int degrees) {
    return {PF_Param_ANGLE, id, name, 0, 0, FX(degrees), 0, 0, 0, 0, 0, 0, nullptr, {}};
}
constexpr ParamRow Checkbox(A_long id, const char* name, A_long on) {
    return {PF_Param_CHECKBOX, id, name, 0, 0, on, 0, 0, 0, 0, 0, 0, nullptr, {}};
}
// Popup values count from 1, so Extension Side's 3 selects "Both Sides".
constexpr ParamRow Popup(A_long id, const char* name, PF_ParamFlags flags, A_long value, const char* choices) {
    return {PF_Param_POPUP, id, name, flags, 0, value, 0, 0, 0, 0, 0, 0, choices, {}};
}
// Both coordinates pass through FX, so the 50, 50 of Position XY is stored as 3276800 on each
// axis.
constexpr ParamRow Point(A_long id, const char* name, int x_percent, int y_percent) {
    return {PF_Param_POINT, id, name, 0, 0, FX(x_percent), FX(y_percent), 0, 0, 0, 0, 0, nullptr, {}};
}
constexpr ParamRow Color(A_long id, const char* name, PF_Pixel argb) {
    return {PF_Param_COLOR, id, name, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, argb};
}
// Integer slider: every number is used as given, with no 16.16 conversion. Extensions, for
// example, accepts 0 to 32767 while its slider runs only 0 to 254.
constexpr ParamRow Slider(A_long id, const char* name, A_long value, A_long vmin, A_long vmax, A_long smin,
                          A_long smax) {
    return {PF_Param_SLIDER, id, name, 0, 0, value, 0, vmin, vmax, smin, smax, 0, nullptr, {}};
}
// all numbers in 16.16
constexpr ParamRow Fixed(A_long id, const char* name, PF_ParamFlags flags, PF_ParamUIFlags ui, PF_Fixed value,
                         PF_Fixed vmin, PF_Fixed vmax, PF_Fixed smin, PF_Fixed smax, A_short precision) {
    return {PF_Param_FIX_SLIDER, id, name, flags, ui, value, 0, vmin, vmax, smin, smax, precision, nullptr, {}};
}

// Row n becomes parameter index n + 1, because index 0 is the input layer, which is not declared
// here. The order must follow ParamIndex in ParamsTable.h.
constexpr ParamRow kParams[] = {
    Layer(1, "Texture"),
    GroupStart(2, "Transform"),
    Angle(43, "Slide Texture", 0),
    Layer(3, "Control Layer", S),
    Fixed(5, "Ellipse X/Y", C, 0, 0, -65470, 65470, -65470, 65470, 2),
    Fixed(59, "Hyperboloid", C, 0, 0, 0, 64880, 0, 64880, 2),
    Fixed(44, "Radius Scale", C, 0, FX(100), 0, FX(32767), 0, FX(255), 1),
    Fixed(45, "Height Scale", C, 0, FX(100), FX(-32767), FX(32767), FX(-255), FX(255), 1),
    Point(7, "Position XY", 50, 50),
    Fixed(8, "Position Z", C, 0, 0, FX(-32767), FX(32767), FX(-1000), FX(1000), 1),
    Angle(9, "Rotation X", -90),
    Angle(10, "Rotation Y", 0),
    Angle(11, "Rotation Z", -90),
    GroupEnd(12),
    GroupStart(13, "Open Cylinder"),
    Checkbox(14, "Show Pivot", 0),
    Fixed(15, "Fixed Point U", C, 0, 32768, 0, FX(1), 0, FX(1), 2),
    Fixed(17, "Open Parameter", 0, 0, 0, 0, FX(2), 0, FX(2), 2),
    GroupEnd(13),
    GroupStart(46, "Extend Cylinder"),
    Popup(47, "Extension Side", 0, 3, "Head Side|Tail Side|Both Sides"),
    Slider(48, "Extensions", 0, 0, 32767, 0, 254),
    Checkbox(49, "Flip Vertical", 0),
    Angle(50, "Screw", 0),
    Fixed(51, "Interval", 0, 0, 0, 0, FX(32767), 0, FX(1000), 1),
    GroupEnd(52),
    GroupStart(19, "Shading"),
    Popup(20, "Falloff", S, 1, "None|Smooth|Inverse Square Clamped"),
    Fixed(21, "Falloff Radius", C, D, FX(200), FX(1), FX(32767), FX(1), FX(1000), 1),
    Fixed(22, "Falloff Distance", C, D, FX(200), FX(1), FX(32767), FX(1), FX(1000), 1),
    Checkbox(23, "Self Shadow", 0),
    Fixed(24, "Light Transmission", 0, 0, 0, 0, FX(100), 0, FX(100), 1),
    Fixed(25, "Emit", 0, 0, FX(100), 0, FX(100), 0, FX(100), 1),
    Fixed(26, "Ambient", 0, 0, FX(100), 0, FX(100), 0, FX(100), 1),
    Fixed(27, "Diffuse", 0, 0, FX(50), 0, FX(100), 0, FX(100), 1),
    Fixed(28, "Specular", 0, 0, FX(50), 0, FX(100), 0, FX(100), 1),
    Fixed(29, "Roughness", 0, 0, 655, 0, 65470, 0, 65470, 3),
    Fixed(30, "Metal", 0, 0, 0, 0, FX(100), 0, FX(100), 1),
    Layer(31, "Reflection Map"),
    Fixed(32, "Reflection Intensity", 0, 0, FX(100), 0, FX(100), 0, FX(100), 1),
    Fixed(32, "Reflection Rolloff", 0, 0, FX(10), 0, FX(100), 0, FX(100), 1),
    GroupEnd(34),
    GroupStart(35, "Rendering"),
    Popup(36, "Render Side", 0, 1, "Full|Inside|Outside"),
    Checkbox(37, "Use Composition Camera", 1),
    Popup(38, "Depth Of Field", 0, 1, "Off|Camera Settings|On"),
    Fixed(39, "Boost DOF Blur", 0, 0, FX(100), 0, FX(2000), 0, FX(1000), 1),
    Fixed(40, "Sharpness", 0, 0, 32768, 0, FX(1), 0, FX(1), 2),
    GroupStart(53, "Depth Composite"),
    Popup(54, "Mode", 0, 1, "Off|Fog|Fade Out"),
    Fixed(55, "Start depth", 0, 0, 0, 0, FX(32767), 0, FX(1000), 1),
    Fixed(56, "End depth", 0, 0, FX(1000), 0, FX(32767), 0, FX(1000), 1),
    Color(57, "Fog Color", PF_Pixel{255, 255, 255, 255}),
    GroupEnd(58),  // closes "Depth Composite"
    GroupEnd(41),  // closes "Rendering"
    Fixed(42, "dammy", 0, I, 0, FX(-32767), FX(32767), FX(-32767), FX(32767), 1),
};

// The 56 rows plus the input layer make PARAM_NUM_PARAMS, 57. Adding or dropping a row without
// changing the enum fails the build.
static_assert(sizeof kParams / sizeof kParams[0] == PARAM_NUM_PARAMS - 1, "one row per parameter");

// Counts characters by hand so that the check can run at compile time through the static_assert
// below.
constexpr bool namesFit() {
    for (const ParamRow& r : kParams) {
        size_t n = 0;
        while (r.name[n]) ++n;
        if (n > PF_MAX_EFFECT_PARAM_NAME_LEN) return false;
    }
    return true;
}
static_assert(namesFit(), "parameter names hold at most 31 characters");

// Writes only the union member for the row's type; every other field keeps the zero that
// ParamsSetup's memset gave it.
void fill(const ParamRow& r, PF_ParamDef& def) {
    switch (r.type) {
    case PF_Param_LAYER:
        def.u.ld.dephault = PF_LayerDefault_NONE;
        break;
    case PF_Param_SLIDER:
        // Value and default are set equal, so a newly applied effect starts at the declared
        // default.
        def.u.sd.value = def.u.sd.dephault = r.value;
        def.u.sd.valid_min = r.valid_min;
        def.u.sd.valid_max = r.valid_max;
        def.u.sd.slider_min = r.slider_min;
        def.u.sd.slider_max = r.slider_max;
        break;
    case PF_Param_FIX_SLIDER:
        def.u.fd.value = def.u.fd.dephault = r.value;
        def.u.fd.valid_min = r.valid_min;
        def.u.fd.valid_max = r.valid_max;
        def.u.fd.slider_min = r.slider_min;
        def.u.fd.slider_max = r.slider_max;
        def.u.fd.precision = r.precision;
        def.u.fd.display_flags = 0;
        break;
    case PF_Param_ANGLE:
        def.u.ad.value = def.u.ad.dephault = r.value;
        def.u.ad.valid_min = def.u.ad.valid_max = 0;
        break;
    case PF_Param_CHECKBOX:
        def.u.bd.value = r.value;
        // The default is an A_Boolean while the value stays an A_long; the table passes only 0 and
        // 1.
        def.u.bd.dephault = static_cast<A_Boolean>(r.value);
        // No label is shown beside the box, so the parameter name is its only text.
        def.u.bd.name = "";
        break;
    case PF_Param_COLOR:
        def.u.cd.value = def.u.cd.dephault = r.color;
        break;
    case PF_Param_POINT:
        def.u.td.x_value = def.u.td.x_dephault = r.value;
        def.u.td.y_value = def.u.td.y_dephault = r.value2;
        // 0 leaves the point free to move outside the layer's bounds.
        def.u.td.restrict_bounds = 0;
        break;
    case PF_Param_POPUP:
        def.u.pd.value = r.value;
        def.u.pd.dephault = static_cast<A_short>(r.value);
        // Every popup in kParams lists exactly three choices, so the count is fixed here. A popup
        // with a different number of choices needs its own count.
        def.u.pd.num_choices = 3;
        def.u.pd.names = r.choices;
        break;
    default:  // group start and end carry no values
        break;
    }
}

}  // namespace

// Works through the rows in order, building a zeroed definition for each and appending it. The
// first refused add returns its error and leaves the later rows undeclared.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    for (const ParamRow& r : kParams) {
        PF_ParamDef def;
        std::memset(&def, 0, sizeof def);
        def.param_type = r.type;
        // The name fits because of namesFit's static_assert.
        in_data->utils->ansi.strcpy(def.name, r.name);
        def.flags = r.flags;
        def.ui_flags = r.ui_flags;
        fill(r, def);
        def.uu.id = r.id;
        // Index -1 appends after the parameters already added, so the host receives them in the
        // table's order.
        if (PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return err;
    }
    // Counts the input layer, so this is 57 against the 56 rows added.
    out_data->num_params = PARAM_NUM_PARAMS;
    return PF_Err_NONE;
}

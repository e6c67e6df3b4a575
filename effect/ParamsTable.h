// Indices of the effect's parameters, in declaration order. Index 0 is the
// layer the effect is applied to. The order (and the ids in ParamsSetup.cpp)
// are stored in projects: never reorder, insert or remove.
#pragma once

enum ParamIndex {
    PARAM_INPUT = 0,
    PARAM_TEXTURE,                  // 1  layer
    PARAM_TRANSFORM_START,          // 2  group "Transform"
    PARAM_SLIDE_TEXTURE,            // 3  angle
    PARAM_CONTROL_LAYER,            // 4  layer, supervised
    PARAM_ELLIPSE_XY,               // 5
    PARAM_HYPERBOLOID,              // 6
    PARAM_RADIUS_SCALE,             // 7
    PARAM_HEIGHT_SCALE,             // 8
    PARAM_POSITION_XY,              // 9  point
    PARAM_POSITION_Z,               // 10
    PARAM_ROTATION_X,               // 11 angle
    PARAM_ROTATION_Y,               // 12 angle
    PARAM_ROTATION_Z,               // 13 angle
    PARAM_TRANSFORM_END,            // 14
    PARAM_OPEN_CYLINDER_START,      // 15 group "Open Cylinder"
    PARAM_SHOW_PIVOT,               // 16 checkbox
    PARAM_FIXED_POINT_U,            // 17
    PARAM_OPEN_PARAMETER,           // 18
    PARAM_OPEN_CYLINDER_END,        // 19
    PARAM_EXTEND_CYLINDER_START,    // 20 group "Extend Cylinder"
    PARAM_EXTENSION_SIDE,           // 21 popup
    PARAM_EXTENSIONS,               // 22 integer slider
    PARAM_FLIP_VERTICAL,            // 23 checkbox
    PARAM_SCREW,                    // 24 angle
    PARAM_INTERVAL,                 // 25
    PARAM_EXTEND_CYLINDER_END,      // 26
    PARAM_SHADING_START,            // 27 group "Shading"
    PARAM_FALLOFF,                  // 28 popup, supervised
    PARAM_FALLOFF_RADIUS,           // 29
    PARAM_FALLOFF_DISTANCE,         // 30
    PARAM_SELF_SHADOW,              // 31 checkbox
    PARAM_LIGHT_TRANSMISSION,       // 32
    PARAM_EMIT,                     // 33
    PARAM_AMBIENT,                  // 34
    PARAM_DIFFUSE,                  // 35
    PARAM_SPECULAR,                 // 36
    PARAM_ROUGHNESS,                // 37
    PARAM_METAL,                    // 38
    PARAM_REFLECTION_MAP,           // 39 layer
    PARAM_REFLECTION_INTENSITY,     // 40
    PARAM_REFLECTION_ROLLOFF,       // 41
    PARAM_SHADING_END,              // 42
    PARAM_RENDERING_START,          // 43 group "Rendering"
    PARAM_RENDER_SIDE,              // 44 popup
    PARAM_USE_COMPOSITION_CAMERA,   // 45 checkbox
    PARAM_DEPTH_OF_FIELD,           // 46 popup
    PARAM_BOOST_DOF_BLUR,           // 47
    PARAM_SHARPNESS,                // 48
    PARAM_DEPTH_COMPOSITE_START,    // 49 group "Depth Composite"
    PARAM_DEPTH_MODE,               // 50 popup "Mode"
    PARAM_START_DEPTH,              // 51
    PARAM_END_DEPTH,                // 52
    PARAM_FOG_COLOR,                // 53 colour
    PARAM_DEPTH_COMPOSITE_END,      // 54
    PARAM_RENDERING_END,            // 55
    PARAM_DAMMY,                    // 56 hidden slider carrying the control-layer expression
    PARAM_NUM_PARAMS                // 57: the parameters plus the input layer
};

static_assert(PARAM_OPEN_PARAMETER == 18 && PARAM_REFLECTION_MAP == 39 && PARAM_DAMMY == 56 &&
                  PARAM_NUM_PARAMS == 57,
              "parameter indices are stored in projects");

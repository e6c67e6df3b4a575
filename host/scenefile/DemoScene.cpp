// The built-in demo scene (the same as scenes/demo.scene): what the renderer
// draws when no scene file is given.
#include "scenefile/SceneFile.h"

namespace vhost {

namespace {
// Camera sits 2666.7 pixels in front of the frame's centre and looks at it, with zoom equal to
// that distance. Checker and Sky are disabled, so they are drawn only through the effect's Texture
// and Reflection Map, which name them. Surface is a fully transparent solid that carries the
// effect.
const char kDemoScene[] = R"({
  "composition": { "width": 1920, "height": 1080, "pixel_aspect": 1.0, "frame_rate": 30, "duration": 10,
                   "bit_depth": 8 },
  "time": 0.0,
  "downsample": 1,
  "layers": [
    { "name": "Camera", "type": "camera",
      "camera": { "projection": "perspective", "zoom": 2666.7, "depth_of_field": false,
                  "focus_distance": 2666.7, "aperture": 25, "blur_level": 100 },
      "transform": { "position": [960, 540, -2666.7], "point_of_interest": [960, 540, 0] } },
    { "name": "Key Light", "type": "light",
      "light": { "kind": "spot", "color": [1.0, 0.96, 0.88], "intensity": 120, "cone_angle": 100,
                 "cone_feather": 60, "casts_shadows": true, "shadow_darkness": 85, "shadow_diffusion": 0 },
      "transform": { "position": [1700, -300, -500], "point_of_interest": [960, 540, 0] } },
    { "name": "Fill Light", "type": "light",
      "light": { "kind": "point", "color": [0.55, 0.7, 1.0], "intensity": 45, "casts_shadows": true,
                 "shadow_darkness": 60 },
      "transform": { "position": [1750, 950, -700] } },
    { "name": "Checker", "type": "image", "enabled": false,
      "source": { "pattern": "checker", "width": 1200, "height": 600, "cells": 12 } },
    { "name": "Sky", "type": "image", "enabled": false,
      "source": { "pattern": "uv", "width": 512, "height": 256 } },
    { "name": "Surface", "type": "solid", "color": [0, 0, 0, 0], "width": 1920, "height": 1080,
      "effect": { "Texture": "Checker", "Reflection Map": "Sky",
                  "Radius Scale": 150, "Height Scale": 120,
                  "Rotation X": -60, "Rotation Y": 35, "Rotation Z": -90,
                  "Self Shadow": true, "Emit": 0, "Ambient": 25, "Diffuse": 85, "Specular": 60,
                  "Roughness": 0.15, "Reflection Intensity": 10 } }
  ]
}
)";
}  // namespace

const std::string& demoSceneText() {
    // Built from the raw text on the first call only; a function-local static is initialised once,
    // even if threads race, and the returned reference stays valid until exit.
    static const std::string text(kDemoScene);
    return text;
}

}  // namespace vhost

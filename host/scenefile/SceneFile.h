// Scene files (scenefile/): a JSON description (UTF-8, without a byte-order
// mark) of one composition that the headless host loads into its Scene and
// into the effect's parameter values.
//
//   { "composition": { "width": 1920, "height": 1080, "pixel_aspect": 1.0,
//                      "frame_rate": 30, "duration": 10, "bit_depth": 8 },
//     "time": 0.0, "downsample": 1,
//     "layers": [ ...top to bottom (the first is layer index 1)... ] }
//
// A layer:
//   "name": text (required, unique), "type": "image" | "solid" | "camera" |
//   "light" | "text" | "null",
//   "three_d": false, "enabled": true, "in": 0, "duration": <composition's>,
//   "parent": name of another layer,
//   "transform": { "anchor": [x, y, z], "position": [x, y, z],
//                  "scale": [100, 100, 100], "orientation": [0, 0, 0],
//                  "rotation": [x, y, z] (degrees), "opacity": 100,
//                  "point_of_interest": [x, y, z] (cameras and lights) }
//   image:  "source": { "file": "a.png" } (relative to the scene file's
//           folder; a PNG of 8 or 16 bits, with or without alpha, from 1 to
//           16384 pixels a side) | { "pattern": "checker" | "uv",
//           "width": w, "height": h, "cells": 8 } | { "color": [r, g, b, a]
//           (0-255), "width": w, "height": h }
//   solid:  "color": [r, g, b, a] (0-255), "width": w, "height": h
//   camera: "camera": { "projection": "perspective" | "orthographic",
//           "zoom", "depth_of_field": bool, "focus_distance", "aperture",
//           "blur_level" }
//   light:  "light": { "kind": "parallel" | "spot" | "point" | "ambient",
//           "color": [r, g, b] (0-1), "intensity", "cone_angle",
//           "cone_feather", "casts_shadows": bool, "shadow_darkness",
//           "shadow_diffusion", "falloff": "none" | "smooth" |
//           "inverse_square_clamped", "falloff_radius", "falloff_distance" }
//           The effect reads the light's kind, colour, intensity, cone and
//           shadow darkness; "shadow_diffusion", "falloff", "falloff_radius"
//           and "falloff_distance" are checked and held by the host but change
//           nothing in the frame (the effect's own "Falloff" parameters do).
//   "effect": { "<parameter name>": value, ... } on the one layer the effect is
//           applied to. Values as the parameter shows them: numbers in its
//           units (percent, degrees, pixels), popups by item text or 1-based
//           index, checkboxes true/false, colours [r, g, b] 0-255, points
//           [x, y] in layer pixels, layer parameters by layer name or null.
//           A fixed slider takes a number from the ends that --params lists.
//
// The frame rendered is the effect's output on that layer: the size of the
// layer's source (a solid's or an image's width and height; the
// composition's for a layer without one), divided by "downsample". It shows
// that layer alone, which the surface replaces: the other layers are not
// composited into it; they are seen only as the texture, the reflection
// map, the control layer, the camera and the lights. The surface's
// circumference is the texture layer's width times "Radius Scale" / 100 (the
// effect layer's size stands for the texture's without one; "Ellipse X/Y"
// makes it an ellipse of the same geometric-mean radius) and its height the
// texture's height times "Height Scale" / 100; with a control layer, its
// scale takes the place of both (the geometric mean of x and y for the
// circumference, z for the height).
//
// Layer names (a layer's own, "parent", layer parameters) are UTF-8. Neither
// they nor image file names hold U+0000, which would end the name the plug-in
// or the system reads.
// Times ("time", "duration", "in") are held by the host as 32-bit counts of
// ticks of the frame rate (frames at whole rates, thousandths of frames at
// others): about 2^31 / frame rate seconds either way from 0. The frame's
// "time" rounds to a tick from 0 to before the composition's end, where its
// layers end; the composition's "duration" holds at least one tick. Files
// (the scene, its images) are regular files, each opened once and read
// through that descriptor alone: an image file stays open from its count to
// its decode, once however many layers name it, and is counted and decoded
// once, its layers showing the same pixels.
//
// Missing keys take the host's or the parameter's default. Unknown keys, wrong
// types (a fraction or an exponent where a whole number goes too), numbers a
// double cannot hold, unknown parameter or layer names, names that are not UTF-8 or hold
// U+0000, times the host cannot hold, a time outside the composition,
// unreadable images, files that are not regular files, image files beyond
// 16384 pixels a side, other sizes (composition, solids, patterns, colour
// sources) below 1 or above 30000, and images (files, each once, patterns,
// colour sources) of more pixels in all than the loader's budget are refused with one message
// naming the file, line and key (the user's text in it quoted, and cut after
// 80 characters); nothing is changed then. Image files are counted from their
// headers as the layers are read, patterns from their sizes, and made once
// all are: a scene over its budget is refused before any pixel is made.
// Solids, null layers and the composition hold no pixels while loaded: the
// renderer checks the memory of a frame and of the scene's images before it
// makes them. Parameters can only be set after parameter setup (they are
// found by name among host.declared).
#pragma once

#include <string>

#include <cstdint>

#include "core/Files.h"
#include "core/HostCore.h"

namespace vhost {

// The pixels a file's images may hold in all, counted before any is made: a
// 16384 x 16384 image, the largest image file read.
constexpr int64_t kSceneImagePixels = int64_t{1} << 28;

// When a load makes its images' pixels (files decoded, patterns drawn): at
// once, before the scene replaces the host's, so that a file that cannot be
// read leaves the host as it was; or Later, by makeSceneImages, once the
// memory they take has been checked. The scene's layers hold their images'
// sizes and kinds either way; until the pixels are made (Raster::made) every
// read of them is refused (kImageNotMade).
enum class ImagePixels { AtLoad, Later };

// Replaces the host's scene (and the effect's parameter values) with the
// file's. Returns false with the message in `error` when the file is refused.
// `memory`, when not 0, is the memory available: a scene file larger than that
// is refused by its size, before it is read.
bool loadSceneFile(Host& host, const std::string& path, std::string* error,
                   ImagePixels pixels = ImagePixels::AtLoad, uint64_t memory = 0);
// The same from text; `name` is used in messages, `baseDir` for image files.
bool loadSceneText(Host& host, const std::string& text, const std::string& name, const std::string& baseDir,
                   std::string* error, int64_t maxImagePixels = kSceneImagePixels,
                   ImagePixels pixels = ImagePixels::AtLoad);

// What the loaded scene's images take, known from their headers and sizes
// before any pixel is made: `held` by their rasters from the load on, and
// beside those at most `reading` while the files are read, as many at once as
// the host has threads (core/ThreadPool.h: iterateThreads), the largest at worst.
struct ImageBytes {
    uint64_t held = 0;
    uint64_t reading = 0;
};
ImageBytes sceneImageBytes(Host& host);

// The scene file the last load read, whatever its path names since (unknown
// for a scene from text); each image file's is its item's fileId.
FileId sceneFileId(Host& host);

// Makes the pixels a load left for later on the host's threads, one file
// per thread at a time, the patterns drawn in bands of rows. False with the
// message the load would have given (file, line and key) for the first image
// in the scene's order that cannot be read or has no memory; none of the images
// is made then, and none can be read.
bool makeSceneImages(Host& host, std::string* error);

// A fixed slider's number as a scene file gives it: in its control's
// precision (decimals), or in as many more, up to 6, as the figure needs to
// be stored as that very 16.16 value; `value` is the figure as a scene's
// number reads. A range's ends are rounded inward, so that every figure
// listed is taken and the check refuses what lies beyond the figures.
enum class FigureRounding { Nearest, Up, Down };
std::string fixedFigure(PF_Fixed v, int precision, FigureRounding rounding, double* value = nullptr);
struct FixedRange {
    std::string low, high;  // as listed and named in refusals
    double lo = 0, hi = 0;  // the ends the scene check holds
};
FixedRange fixedSliderRange(const PF_ParamDef& d);

// The built-in demo: a checker-textured surface in a 1920x1080 composition
// with a camera, a spot and a point light casting self shadow, and a
// reflection map.
const std::string& demoSceneText();

}  // namespace vhost

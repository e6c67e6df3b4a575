// The shape renderer: ray-traces the textured quadric surface for every
// output pixel. The effect fills a render description, has the frame's
// shortcuts found, then hands the pixel callbacks to the host's iteration.
// This is all its callers use; the rest stays inside renderer/.
//
// From the top down: RenderBound (the frame's shortcuts), RenderDOF and
// RenderRayTrace (the pixel callbacks), RenderCamera (camera rays),
// RenderShading (a hit's colour), RenderReflection, RenderLights,
// RenderTexture, PixelMath, RenderInfo (the description, with SurfaceBound),
// Cylinder (the geometry), Quadric (a ray's quadratic against it), ArcTangent.
#pragma once

#include "RenderInfo.h"  // the render description

// Sets the per-frame shortcuts of a complete description (RenderBound.cpp).
// Call on the command's thread before the iteration, after every field is set.
void prepareFastPaths(RenderInfo& info) noexcept;

// The pixel callbacks for iterate_generic, for T = PF_Pixel, PF_Pixel16 and
// PF_PixelFloat; refcon is the description, one index per output pixel.

// The one-pass render (RenderRayTrace.cpp). Returns the first error of the
// pixel's samples.
template <class T>
PF_Err RayTrace_PixelCallback(void* refcon, A_long thread_index, A_long i, A_long iterations);

// Depth of field in two passes (RenderDOF.cpp), over the description's four
// temporary worlds. Pass 1: colours of both faces (alpha times coverage) and
// their depths (ray distance; -1 for no layer). Returns the first error of the
// pixel's samples.
template <class T>
PF_Err RayTrace_PixelDepthCallback(void* refcon, A_long thread_index, A_long i, A_long iterations);

// Pass 2: near over far, each blurred by its distance from the focus. Returns
// the error of the first refused area sample (0 when none was refused).
template <class T>
PF_Err DofCompositeCallback(void* refcon, A_long thread_index, A_long i, A_long iterations);

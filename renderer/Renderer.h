// The shape renderer: ray-traces the textured quadric surface for every
// output pixel. The effect fills a render description, has the frame's
// shortcuts found, then hands the pixel callbacks to the host's iteration.
//
// From the top down: RenderBound (the frame's shortcuts), RenderDOF and
// RenderRayTrace (the pixel callbacks), RenderCamera (camera rays),
// RenderShading (a hit's colour), RenderReflection, RenderLights,
// RenderTexture, PixelMath, RenderInfo (the description, with SurfaceBound),
// Cylinder (the geometry), Quadric (a ray's quadratic against it), ArcTangent.
#pragma once

#include "RenderBound.h"     // prepareFastPaths
#include "RenderDOF.h"       // the two depth-of-field passes
#include "RenderInfo.h"      // the render description
#include "RenderRayTrace.h"  // the one-pass render

// Filling the render description of one frame from the parameters and the
// composition (surface placement, camera, lights, shading values).
#pragma once

#include "AE_SDK.h"
#include "RenderInfo.h"

// Every step runs whatever failed before it; returns the first error of the
// parameter check-outs, host objects and light records it used (read once
// their steps are done), which the frame then must not be drawn from. A
// placement that cannot be drawn (zero semi-axes, zero height, a control
// layer whose transform cannot be read) leaves the description without a
// surface (hasSurface() false), so the frame is transparent.
PF_Err ConstructRenderInfo(const PF_InData* in_data, RenderInfoTemplate<Cylinder>& info);

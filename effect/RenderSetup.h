// Filling the render description of one frame from the parameters and the
// composition (surface placement, camera, lights, shading values).
#pragma once

#include "AE_SDK.h"
#include "RenderInfo.h"

// Always returns 0: failed host calls leave their fields at the wrappers'
// defaults. A placement that cannot be drawn (zero semi-axes, zero height, a
// control layer whose transform cannot be read) leaves the description
// without a surface (hasSurface() false), so the frame is transparent.
PF_Err ConstructRenderInfo(const PF_InData* in_data, RenderInfoTemplate<Cylinder>& info);

// The frame's shortcuts (SurfaceBound.h), found once per frame on the
// command's thread before the iteration: the screen bound of the surface,
// the corner rows, the camera grid, the blur window, the far blocks of the
// depth pass and the shading's per-frame values.
#pragma once

#include "RenderInfo.h"

// The bound of the description as it stands (inactive when its fastPaths is
// off or no safe bound exists: camera planes through the surface, degenerate
// transforms, non-finite values).
SurfaceBound computeSurfaceBound(const RenderInfo& info);

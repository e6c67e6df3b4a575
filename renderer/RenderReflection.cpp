#include "RenderReflection.h"

#include "ArcTangent.h"

using namespace Vectormath::Aos;

void reflectionMapCoordinates(const Vector3& W, double& column, double& vv) noexcept {
    // a unit vector normalised in single precision can overshoot 1 by an ulp
    float wy = W.getY();
    if (wy > 1.0f) wy = 1.0f;
    if (wy < -1.0f) wy = -1.0f;
    vv = static_cast<double>(std::acos(wy)) / (-M_PI) + 1.0;
    if (!(vv >= 0.0 && vv <= 1.0)) vv = 0.0;  // NaN direction

    double uu = 0.0;
    if (W.getZ() != 0.0f || W.getX() != 0.0f) uu = static_cast<double>(arcTangent2(W.getZ(), W.getX())) / (2.0 * M_PI) - 0.25;
    column = uu - std::floor(uu);
    // a tiny negative uu rounds up to 1; NaN reads column 0
    if (!(column >= 0.0 && column < 1.0)) column = 0.0;
}

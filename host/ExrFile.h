// OpenEXR output of the command-line renderer: RGBA in 32-bit float channels,
// the colour premultiplied by alpha as OpenEXR expects (the effect's own
// pixels are straight).
#pragma once

#include <string>
#include <vector>

#include "AE_SDK.h"

namespace vhost {

// True when the host was built with OpenEXR.
bool exrAvailable();
// Writes the pixels (row after row); on failure returns false with a
// one-line reason in `error`.
bool writeExr(const std::string& path, int width, int height, const std::vector<PF_PixelFloat>& pixels,
              std::string* error);

}  // namespace vhost

// OpenEXR output of the command-line renderer: RGBA in 32-bit float channels,
// the colour premultiplied by alpha as OpenEXR expects (the effect's own
// pixels are straight).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "AE_SDK.h"
#include "core/Files.h"

namespace vhost {

// True when the host was built with OpenEXR.
bool exrAvailable();
// Writes the pixels (row after row) through the output's descriptor alone;
// on failure returns false with a one-line reason in `error`, naming the file
// as `shown` with the system's reason.
bool writeExr(const OpenOutput& file, int width, int height, const std::vector<PF_PixelFloat>& pixels,
              std::string* error);

// One row of premultiplied float channels; called in increasing y.
using ExrRow = std::function<void(int y, PF_PixelFloat* out)>;
// Writes the rows in strips (no whole copy of the image), compressed
// losslessly on `threads` threads (0: one per core).
bool writeExrRows(const OpenOutput& file, int width, int height, const ExrRow& row, int threads, std::string* error);

}  // namespace vhost

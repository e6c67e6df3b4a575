// The frame rendered by both the Linux and the Windows host for comparison:
// the demo scene, small and in float pixels.
#pragma once

#include "driver/RenderDriver.h"

inline vhost::RenderOptions windowsComparisonOptions() {
    vhost::RenderOptions o;
    o.bitDepth = 32;
    o.downsample = 8;  // 240 x 135
    o.threads = 1;
    o.log = false;
    return o;
}

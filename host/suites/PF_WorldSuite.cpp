// "PF World Suite" 2: worlds in the three formats, and the format of a world.
#include <cstring>

#include "worlds/Worlds.h"

namespace {
using vhost::Host;

PF_Err newWorld(PF_ProgPtr, A_long width, A_long height, PF_Boolean clear, PF_PixelFormat format,
                PF_EffectWorld* world) {
    if (A_Err e = Host::current().enter("PF_NewWorld", std::to_string(width) + ", " + std::to_string(height) + ", " +
                                                           std::to_string(clear) + ", " + vhost::formatName(format))) {
        if (world) std::memset(world, 0, sizeof *world);
        return e;
    }
    return vhost::worlds().create(width, height, format, clear != 0, world);
}

PF_Err disposeWorld(PF_ProgPtr, PF_EffectWorld* world) {
    if (A_Err e = Host::current().enter("PF_DisposeWorld")) return e;
    return vhost::worlds().dispose(world);
}

// A record that is not one of the host's live worlds has no format.
PF_Err getPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    if (A_Err e = Host::current().enter("PF_GetPixelFormat")) return e;
    if (!format) return PF_Err_BAD_CALLBACK_PARAM;
    *format = world ? vhost::worlds().format(*world) : PF_PixelFormat_INVALID;
    return *format == PF_PixelFormat_INVALID ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE;
}

PF_WorldSuite2 g_suite = {newWorld, disposeWorld, getPixelFormat};
}  // namespace

void vhostRegister_PF_WorldSuite(vhost::Host& h) { h.suites.add("PF World Suite", 2, &g_suite); }

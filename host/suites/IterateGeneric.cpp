// iterate_generic of the input record's utility callbacks, on the host's
// thread pool (core/ThreadPool.h), as one pass over the worlds.
#include "core/HostCore.h"
#include "core/ThreadPool.h"
#include "worlds/Worlds.h"

namespace vhost {
namespace {
PF_Err iterateGeneric(A_long count, void* refcon, PF_IterateGenericFunc fn) {
    if (A_Err e = Host::current().enter("iterate_generic", std::to_string(count))) return e;
    if (!fn) return PF_Err_BAD_CALLBACK_PARAM;
    if (count <= 0) return 0;
    Worlds::Pass pass(worlds());  // area-sampling tables live for this iteration only
    return runIteration(count, refcon, fn);
}
}  // namespace
}  // namespace vhost

void vhostRegister_IterateGeneric(vhost::Host& h) { h.utils.iterate_generic = vhost::iterateGeneric; }

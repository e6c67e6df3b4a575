// iterate_generic of the input record's utility callbacks, on the host's
// thread pool (worlds/Iterate.h).
#include "core/HostCore.h"
#include "worlds/Iterate.h"

namespace vhost {
namespace {
PF_Err iterateGeneric(A_long count, void* refcon, PF_IterateGenericFunc fn) {
    if (A_Err e = Host::current().enter("iterate_generic", std::to_string(count))) return e;
    if (!fn) return PF_Err_BAD_CALLBACK_PARAM;
    return runIteration(count, refcon, fn);
}
}  // namespace
}  // namespace vhost

void vhostRegister_IterateGeneric(vhost::Host& h) {
    vhost::attachPool(h);
    h.utils.iterate_generic = vhost::iterateGeneric;
}

// The first failure of a run of host calls, kept as the host gave it: error
// codes are never combined (an out-of-memory must stay one).
#pragma once

#include "AEO_Base.h"

namespace AEO {

struct FirstError {
    PF_Err err = PF_Err_NONE;

    void take(PF_Err e) noexcept {
        if (!err) err = e;
    }
    // a wrapper's first error
    void take(const ObjectBase& o) noexcept { take(o._err); }
    // a container's (AEO_Vector.h)
    void take(const FirstError& o) noexcept { take(o.err); }
};

}  // namespace AEO

// Shared steps of the host-object wrappers: the sticky-error convention and
// the build switch for run-time precondition checks.
#pragma once

#include <type_traits>

#include "AEO_Base.h"

// Preconditions (object and stream types) are checked at run time where this
// is 1; a failed check puts the wrapper in error and never ends the process.
#ifndef AEO_CHECK_PRECONDITIONS
#if defined(_WIN32)
#define AEO_CHECK_PRECONDITIONS 0
#else
#define AEO_CHECK_PRECONDITIONS 1
#endif
#endif

namespace AEO {
namespace detail {

// Getters are const but keep the call's result as the wrapper's error.
inline PF_Err& err(const ObjectBase& o) { return o._err; }

// A wrapper calls the host in three steps: ready() for the table, the call
// through it, keep() for its result.
//
// The table to call through, or null when the wrapper holds an error or the
// suite cannot be had (its acquisition error is then kept).
template <class T>
const T* ready(const ObjectBase& o, Suite<T>& slot) {
    if (o._err) return nullptr;
    if (!slot.acquire()) {
        err(o) = slot.err ? slot.err : PF_Err_BAD_CALLBACK_PARAM;
        return nullptr;
    }
    return slot.suite;
}

// Keeps the call's result as the wrapper's error; true when it succeeded.
inline bool keep(const ObjectBase& o, A_Err e) {
    err(o) = e;
    return e == PF_Err_NONE;
}

// Keeps e unless the wrapper already holds an error.
inline void keepFirst(const ObjectBase& o, A_Err e) {
    if (!o._err) err(o) = e;
}

// A new host reference is asked for only once `slot` holds the suite that
// gives it back, and the slot keeps it until the reference is given back: the
// give-back can then never fail for want of the suite. Without the suite (or
// while `o` holds an error) nothing is asked for and the result is empty.
template <class T, class Take>
auto takeHeld(const ObjectBase& o, Suite<T>& slot, Take& take) -> decltype(take()) {
    if (!ready(o, slot)) return {};
    return take();
}

// Whether Take is a call that hands out a new H (a wrapper's taking constructor).
template <class Take, class H>
using IfTakes = std::enable_if_t<std::is_invocable_r_v<H, Take&>>;

// A failed precondition: the caller's error, kept like a failed call.
constexpr PF_Err kPreconditionFailed = PF_Err_BAD_CALLBACK_PARAM;

}  // namespace detail
}  // namespace AEO

// The host's thread pool, one per host: iterate_generic's workers, which the
// host's own loops (clearing, copying and scanning worlds, compressing the
// strips of a PNG file) share.
#pragma once

#include <cstdint>

#include "core/HostCore.h"

namespace vhost {

// fn for every index 0..count-1 on the pool; the error of the lowest failing
// index. Called from inside a callback: on that thread alone.
PF_Err runIteration(A_long count, void* refcon, PF_IterateGenericFunc fn);

// fn(refcon, i) for i in 0..count-1 on the pool; on the calling thread alone
// when called from a pool thread or when there is no host.
void parallelFor(A_long count, void (*fn)(void* refcon, A_long i), void* refcon);
// The same, fn also told which of the iterateThreads() threads runs it.
void parallelForWorkers(A_long count, void (*fn)(void* refcon, int worker, A_long i), void* refcon);

// Threads of iterate_generic: 0 = one per core (the default, or the value of
// the environment variable VANTOREL_THREADS when set), 1 = the calling thread only.
// The worker threads start at once, not in the next iteration; when the
// system cannot start them all, none are kept and std::runtime_error says how
// many were asked for (an iteration then runs on the calling thread alone).
void setIterateThreads(int n);
constexpr int kMostThreads = 1024;  // the most a user may ask for
int iterateThreads();  // the count in effect (1 when there is no host)

// The frame's iterations (runIteration, not the host's row loops) count
// their indices done as the Rendering phase of the host's WorkProgress.

// One more thread for work that would otherwise wait on the calling one (a
// PNG stream's check beside its inflate): granted only while fewer than
// iterateThreads() threads are at work (the pool's in an iteration, or the
// calling thread outside one, and those granted before), so that the process
// keeps no more cores busy than the user chose; without a host, where no
// count was chosen, always. The caller starts the thread and gives it back
// once joined.
bool takeSpareThread();
void giveBackSpareThread();

}  // namespace vhost

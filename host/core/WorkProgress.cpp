/*
 * Keeps one frame's progress: the running phase with its done and work counters, a phase queued by
 * follow, and the phases ended since restart. begin, follow, end and the readers take the mutex.
 * add, called from worker threads, first compares phase_ without the lock and locks only when the
 * phase differs; it then drops the units or starts the queued phase. endLocked records each ending
 * phase with its share.
 */
#include "core/WorkProgress.h"

#include <algorithm>

namespace vhost {

const char* phaseName(Phase phase) {
    switch (phase) {
    case Phase::None: return "";
    case Phase::ReadingScene: return "reading scene";
    case Phase::MakingImages: return "making images";
    case Phase::PreparingLayers: return "preparing layers";
    case Phase::Rendering: return "rendering";
    case Phase::Writing: return "writing";
    }
    return "";
}

namespace {
double share(int64_t done, int64_t work) {
    // a phase with nothing to count is done as soon as it runs
    return work > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(work)) : 1.0;
}
}  // namespace

void WorkProgress::restart() {
    std::lock_guard<std::mutex> g(mu_);
    phase_.store(Phase::None);
    next_ = Phase::None;
    ended_.clear();
}

void WorkProgress::endLocked() {
    const Phase p = phase_.load();
    if (p != Phase::None) ended_.push_back({p, share(done_.load(), work_.load()), work_.load() > 0});
    phase_.store(Phase::None);
}

void WorkProgress::begin(Phase phase, int64_t work) {
    std::lock_guard<std::mutex> g(mu_);
    endLocked();
    next_ = Phase::None;
    done_.store(0);
    work_.store(work);
    phase_.store(phase);
}

void WorkProgress::follow(Phase phase, int64_t work) {
    std::lock_guard<std::mutex> g(mu_);
    next_ = phase;
    nextWork_ = work;
}

void WorkProgress::add(Phase phase, int64_t units) {
    if (phase_.load(std::memory_order_acquire) != phase) {
        std::lock_guard<std::mutex> g(mu_);
        // This is checked again under the lock because another thread may have started the
        // followed phase meanwhile, and this call must then only count.
        if (phase_.load() != phase) {
            // None never starts, so units of a phase that is neither running nor queued are
            // dropped.
            if (phase != next_ || phase == Phase::None) return;
            endLocked();
            next_ = Phase::None;
            done_.store(0);
            work_.store(nextWork_);
            phase_.store(phase);
        }
    }
    done_.fetch_add(units, std::memory_order_relaxed);
}

void WorkProgress::end() {
    std::lock_guard<std::mutex> g(mu_);
    endLocked();
    next_ = Phase::None;
}

PhaseShare WorkProgress::now() const {
    std::lock_guard<std::mutex> g(mu_);
    const Phase p = phase_.load();
    if (p == Phase::None) return {};
    return {p, share(done_.load(), work_.load()), work_.load() > 0};
}

std::vector<PhaseShare> WorkProgress::ended() const {
    std::lock_guard<std::mutex> g(mu_);
    return ended_;
}

}  // namespace vhost

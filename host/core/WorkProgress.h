// How far the host is with a frame, phase by phase, for progress reports: one
// record per host (Host::ext<WorkProgress>()), written by the code doing each
// phase's work and read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/HostCore.h"

namespace vhost {

// The phases of a frame, in the order they run.
enum class Phase : int {
    None,             // no work under way
    ReadingScene,     // the scene file's bytes parsed, then its layers made
    MakingImages,     // the images' pixels decoded or drawn
    PreparingLayers,  // chosen layers converted to the render's depth
    Rendering,        // the effect's iterations over the output's pixels
    Writing,          // the output file's rows
};

// "reading scene", "making images", ...; "" for None.
const char* phaseName(Phase phase);

struct PhaseShare {
    Phase phase = Phase::None;
    double done = 0;       // 0..1 (1 for a phase with nothing to count)
    bool counted = false;  // the phase has work that is counted
};

class WorkProgress : public Extension {
public:
    // Forgets the phases run so far (at the start of a frame).
    void restart();
    // `phase` now runs, with `work` units to do; the one running ends.
    void begin(Phase phase, int64_t work);
    // Once `phase` has done its first unit (add), it follows the one running:
    // for a phase that starts where the host cannot see, inside the effect.
    void follow(Phase phase, int64_t work);
    // Units of `phase` done, from any thread; none when it is not running
    // (nor the one to follow, which then starts).
    void add(Phase phase, int64_t units);
    // The running phase ends.
    void end();

    PhaseShare now() const;
    // The phases that ended since restart, each with the share it had reached.
    std::vector<PhaseShare> ended() const;

private:
    void endLocked();

    mutable std::mutex mu_;  // for begin, follow, end and reading; not for add
    std::atomic<Phase> phase_{Phase::None};
    std::atomic<int64_t> done_{0}, work_{0};
    Phase next_ = Phase::None;
    int64_t nextWork_ = 0;
    std::vector<PhaseShare> ended_;
};

// A phase that runs as long as a scope: begun with its work, ended however
// the scope is left (a refusal thrown included).
class PhaseScope {
public:
    PhaseScope(WorkProgress& progress, Phase phase, int64_t work) : progress_(progress) { progress_.begin(phase, work); }
    ~PhaseScope() { progress_.end(); }
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

private:
    WorkProgress& progress_;
};

}  // namespace vhost

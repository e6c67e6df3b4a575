/*
 * A thread, started only when `on` is true, wakes every 250 ms and, after the first two seconds,
 * redraws one stderr line from the shared WorkProgress record. The destructor sets quit_ under the
 * mutex, wakes the thread and joins it, then clears the line if one was drawn.
 */
#include "cli/Progress.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace vhost {

Progress::Progress(const WorkProgress& record, bool on) : record_(record) {
    if (on) thread_ = std::thread([this] { loop(); });
}

Progress::~Progress() {
    {
        std::lock_guard<std::mutex> g(mu_);
        quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    // shown_ is read only after the join, so the thread's last write to it is seen here.
    if (shown_) std::fprintf(stderr, "\r\033[K");
}

std::string Progress::line(const PhaseShare& now) {
    if (now.phase == Phase::None) return "";
    if (!now.counted) return phaseName(now.phase);
    // whole percents, rounded down: 100% once the phase's work is all done
    return std::string(phaseName(now.phase)) + ": " + std::to_string(static_cast<int>(std::floor(now.done * 100.0))) +
           "%";
}

void Progress::loop() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> g(mu_);
    std::string last;
    while (!cv_.wait_for(g, std::chrono::milliseconds(250), [this] { return quit_; })) {
        // Nothing is drawn in the first two seconds, so a quick frame leaves stderr untouched.
        if (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) continue;
        // between phases the line keeps the last one's
        const std::string now = line(record_.now());
        if (now.empty() || now == last) continue;
        last = now;
        // The carriage return goes back to the line's start and the escape sequence erases the
        // rest of it, so a shorter text leaves nothing of the longer one behind.
        std::fprintf(stderr, "\r\033[Kvantorel-render: %s", now.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
}

}  // namespace vhost

#include "cli/Progress.h"

#include <chrono>
#include <cstdio>

#include "core/ThreadPool.h"

namespace vhost {

Progress::Progress(bool on) {
    if (on) thread_ = std::thread([this] { loop(); });
}

Progress::~Progress() {
    {
        std::lock_guard<std::mutex> g(mu_);
        quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (shown_) std::fprintf(stderr, "\r\033[K");
}

void Progress::loop() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> g(mu_);
    while (!cv_.wait_for(g, std::chrono::milliseconds(250), [this] { return quit_; })) {
        if (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) continue;
        char line[128];
        if (writing_)
            std::snprintf(line, sizeof line, "writing the %dx%d frame", width_.load(), height_.load());
        else if (makingImages())
            std::snprintf(line, sizeof line, "making images: %.0f%%", imageProgress() * 100.0);
        else
            std::snprintf(line, sizeof line, "rendering: %.0f%%", frameProgress() * 100.0);
        std::fprintf(stderr, "\r\033[Kvantorel-render: %s", line);
        std::fflush(stderr);
        shown_ = true;
    }
}

}  // namespace vhost

// The command-line renderer's progress line: on a terminal, a frame that
// takes more than a couple of seconds shows what it is doing on stderr, on
// one line that is cleared at the end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vhost {

class Progress {
public:
    explicit Progress(bool on);
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void frame(int width, int height) { width_ = width, height_ = height; }
    void writing() { writing_ = true; }

private:
    void loop();
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool quit_ = false;
    bool shown_ = false;
    std::atomic<bool> writing_{false};
    std::atomic<int> width_{0}, height_{0};
};

}  // namespace vhost

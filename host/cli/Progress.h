// The command-line renderer's progress line: on a terminal, a frame that
// takes more than a couple of seconds shows on stderr the phase under way and
// how far it is (core/WorkProgress.h), on one line that is cleared at the end.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/WorkProgress.h"

namespace vhost {

class Progress {
public:
    Progress(const WorkProgress& record, bool on);
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // "rendering: 42%"; the phase alone when it has nothing counted; "" when
    // no phase runs.
    static std::string line(const PhaseShare& now);

private:
    void loop();
    const WorkProgress& record_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool quit_ = false;
    bool shown_ = false;
};

}  // namespace vhost

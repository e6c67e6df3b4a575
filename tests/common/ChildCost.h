// Runs a piece of work in a child process and measures it there: the
// processor time it took (the machine's other work does not count) and the
// most memory it added to what the child started with.
#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hostobj {

// Sanitized builds run several times slower: time bounds are that much wider.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlowdown = 5;
#else
constexpr double kSlowdown = 1;
#endif

struct Cost {
    bool ok = false;  // the work returned true
    double seconds = 0;  // user and system
    long addedKb = 0;
};

// `warm` runs in the child first, outside the measure: a child faults in
// again the code it runs (a megabyte or so), which a small piece of the same
// work pays for beforehand.
template <class Work, class Warm>
Cost costInChild(Work work, Warm warm) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
#ifdef __GLIBC__
    // the parent's free heap given back first: the child's work would reuse it unseen
    ::malloc_trim(0);
#endif
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        warm();
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        Cost c;
        c.ok = work();
        ::getrusage(RUSAGE_SELF, &after);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        c.seconds = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                    seconds(before.ru_stime);
        c.addedKb = after.ru_maxrss - before.ru_maxrss;
        const bool sent = ::write(fds[1], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
        ::_exit(sent ? 0 : 1);  // no destructors of the parent's objects here
    }
    ::close(fds[1]);
    Cost c;
    if (pid < 0 || ::read(fds[0], &c, sizeof c) != static_cast<ssize_t>(sizeof c)) c = Cost{};
    ::close(fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return c;
}

template <class Work>
Cost costInChild(Work work) {
    return costInChild(work, [] {});
}

}  // namespace hostobj

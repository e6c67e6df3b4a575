// Runs a piece of work in a child process and measures it there: the bytes
// it read from files and the most memory it added to what the child started
// with. Both are the work's own and do not depend on the machine's load.
#pragma once

#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hostobj {

// Bytes read by this process through read-like calls so far, from the page
// cache or the disk alike; -1 where the system does not count them. The
// count shown leaves out the read that shows it: `own` gets its size.
inline long long bytesReadSoFar(long long* own = nullptr) {
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = 0;
    const char* at = std::strstr(text, "rchar: ");
    if (own) *own = n;
    return at ? std::strtoll(at + 7, nullptr, 10) : -1;
}

struct Cost {
    bool ok = false;  // the work returned true
    long long readBytes = -1;  // -1: not counted here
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
        long long readOfCount = 0;
        const long long readBefore = bytesReadSoFar(&readOfCount);
        Cost c;
        c.ok = work();
        const long long readAfter = bytesReadSoFar();
        ::getrusage(RUSAGE_SELF, &after);
        if (readBefore >= 0 && readAfter >= 0) c.readBytes = readAfter - readBefore - readOfCount;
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

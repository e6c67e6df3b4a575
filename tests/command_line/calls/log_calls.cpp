// Preloaded into vantorel-render by the command-line tests: each fsync and
// rename the renderer makes is appended to the file named in
// VANTOREL_TEST_CALLS, one line each ("fsync <what it names>", "rename"), so a
// test can tell the order in which its output reached the disk.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void log(const char* line) {
    const char* path = std::getenv("VANTOREL_TEST_CALLS");
    if (!path) return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)::write(fd, line, std::strlen(line));
    ::close(fd);
}

}  // namespace

extern "C" {

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    struct stat st {};
    log(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? "fsync file\n" : "fsync folder\n");
    return real(fd);
}

int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    log("rename\n");
    return real(from, to);
}

}  // extern "C"

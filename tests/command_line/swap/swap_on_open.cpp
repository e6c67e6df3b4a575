// Preloaded into vantorel-render by the command-line tests: right after the
// file named in VANTOREL_TEST_SWAP is first opened, "<that name>.swap" (a
// FIFO, another image) is renamed over it, as a sync tool or a re-export
// through a pipe would replace a texture while the scene is read.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/types.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> done{false};

void swapIfItIs(const char* opened, bool ok) {
    const char* path = std::getenv("VANTOREL_TEST_SWAP");
    if (!ok || !path || !opened || std::strcmp(opened, path) != 0 || done.exchange(true)) return;
    (void)::rename((std::string(path) + ".swap").c_str(), path);
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    const int fd = real(path, flags, mode);
    swapIfItIs(path, fd >= 0);
    return fd;
}

int open64(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    const int fd = real(path, flags, mode);
    swapIfItIs(path, fd >= 0);
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    const int fd = real(dir, path, flags, mode);
    swapIfItIs(path, fd >= 0);
    return fd;
}

FILE* fopen(const char* path, const char* how) {
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    FILE* f = real(path, how);
    swapIfItIs(path, f != nullptr);
    return f;
}

FILE* fopen64(const char* path, const char* how) {
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    FILE* f = real(path, how);
    swapIfItIs(path, f != nullptr);
    return f;
}

}  // extern "C"

// Preloaded into vantorel-render by the command-line tests: right after the
// file named in VANTOREL_TEST_SWAP is first opened, "<that name>.swap" (a
// FIFO, another image) is renamed over it, as a sync tool or a re-export
// through a pipe would replace a texture while the scene is read.
// VANTOREL_TEST_SWAP ending in '*' names every file whose name starts with
// what is before it (a name the renderer draws); VANTOREL_TEST_SWAP_IN then
// names what is renamed over it, and with VANTOREL_TEST_SWAP_BEFORE set it is
// renamed there just before the open, as if planted at that name.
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

bool named(const char* opened) {
    const char* path = std::getenv("VANTOREL_TEST_SWAP");
    if (!path || !opened) return false;
    const size_t n = std::strlen(path);
    return n > 0 && path[n - 1] == '*' ? std::strncmp(opened, path, n - 1) == 0 : std::strcmp(opened, path) == 0;
}

void swapAt(const char* opened) {
    const char* in = std::getenv("VANTOREL_TEST_SWAP_IN");
    (void)::rename(in ? in : (std::string(opened) + ".swap").c_str(), opened);
}

bool before() { return std::getenv("VANTOREL_TEST_SWAP_BEFORE") != nullptr; }

void swapIfItIs(const char* opened, bool ok) {
    if (!ok || before() || !named(opened) || done.exchange(true)) return;
    swapAt(opened);
}

void plantIfItIs(const char* opening) {
    if (!before() || !named(opening) || done.exchange(true)) return;
    swapAt(opening);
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
    plantIfItIs(path);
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
    plantIfItIs(path);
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
    plantIfItIs(path);
    const int fd = real(dir, path, flags, mode);
    swapIfItIs(path, fd >= 0);
    return fd;
}

FILE* fopen(const char* path, const char* how) {
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    plantIfItIs(path);
    FILE* f = real(path, how);
    swapIfItIs(path, f != nullptr);
    return f;
}

FILE* fopen64(const char* path, const char* how) {
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    plantIfItIs(path);
    FILE* f = real(path, how);
    swapIfItIs(path, f != nullptr);
    return f;
}

}  // extern "C"

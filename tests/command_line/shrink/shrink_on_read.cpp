// Preloaded into vantorel-render by the command-line tests: the file named in
// VANTOREL_TEST_SHRINK is cut to 1000 bytes the first time a megabyte or more
// of it is read at once, or a read past its first megabyte ends within it (a
// stream's, not a look at the head of its last chunk), just before the read;
// or when a megabyte or more of it is mapped (just after), as a texture
// re-exported during a render would be. The cut then falls inside the read,
// every time.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> done{false};

constexpr off_t kMegabyte = off_t{1} << 20;

void shrinkIfItIs(int fd, size_t bytes, off_t at = 0) {
    const char* path = std::getenv("VANTOREL_TEST_SHRINK");
    if (!path || (bytes < size_t{kMegabyte} && at < kMegabyte) || done) return;
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::stat(path, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) return;
    if (bytes < size_t{kMegabyte} && at + static_cast<off_t>(bytes) > a.st_size) return;
    if (!done.exchange(true)) (void)::truncate(path, 1000);
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    shrinkIfItIs(fd, n, at);
    return real(fd, buf, n, at);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t at) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    shrinkIfItIs(fd, n, at);
    return real(fd, buf, n, at);
}

void* mmap(void* addr, size_t n, int prot, int flags, int fd, off_t at) {
    static const auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    void* p = real(addr, n, prot, flags, fd, at);
    if (p != MAP_FAILED && fd >= 0) shrinkIfItIs(fd, n);
    return p;
}

void* mmap64(void* addr, size_t n, int prot, int flags, int fd, off_t at) {
    static const auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap64");
    void* p = real(addr, n, prot, flags, fd, at);
    if (p != MAP_FAILED && fd >= 0) shrinkIfItIs(fd, n);
    return p;
}

}  // extern "C"

#include "core/Files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include <fstream>
#include <sstream>
#endif

namespace vhost {

namespace {

std::string typeProblem(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    return {};
}

std::string cannotOpen() { return std::string("cannot open the file: ") + std::strerror(errno); }

// The system reads a path up to its first NUL: such a path would name another file.
const char kNulInName[] = "its name holds U+0000";
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

std::string fileTypeProblem(const std::string& path) {
    if (holdsNul(path)) return kNulInName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return typeProblem(st);
}

#ifndef _WIN32
bool readRegularFile(const std::string& path, std::string* text, std::string* why) {
    if (holdsNul(path)) {
        *why = kNulInName;
        return false;
    }
    // a FIFO opened without O_NONBLOCK waits for a writer before fstat can say what it is
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = cannotOpen();
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *why = cannotOpen();
        ::close(fd);
        return false;
    }
    if (!(*why = typeProblem(st)).empty()) {
        ::close(fd);
        return false;
    }
    text->clear();
    text->reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            *why = std::string("cannot read the file: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        text->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}
#else
bool readRegularFile(const std::string& path, std::string* text, std::string* why) {
    if (holdsNul(path)) {
        *why = kNulInName;
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *why = cannotOpen();
        return false;
    }
    if (!(*why = typeProblem(st)).empty()) return false;
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *why = cannotOpen();
        return false;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    *text = ss.str();
    return true;
}
#endif

}  // namespace vhost

/*
 * Opens, checks and reads regular files for the host, and writes output bytes by position. Small
 * helpers wrap stat, open and close for POSIX and Windows, and the rest of the file is built on
 * them. InputFile::open checks the path first and then the descriptor it opened, keeping the
 * descriptor, identity and size; readAt and readAll read by offset. readRegularFile chains open, a
 * size check against available memory, and readAll. OutputBytes::put writes through writeAt and
 * keeps the first errno, so every later put fails at once and cannotWrite can name the reason.
 */
#include "core/Files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#endif

namespace vhost {

namespace {

#ifndef _WIN32
using Stat = struct stat;
int statOf(int fd, Stat* st) { return ::fstat(fd, st); }
int statPath(const std::string& path, Stat* st) { return ::stat(path.c_str(), st); }
// a FIFO opened without O_NONBLOCK waits for a writer before fstat can say what it is
int openForReading(const std::string& path) {
    // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY stops a terminal device
    // from becoming the controlling terminal.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}
void closeFd(int fd) { ::close(fd); }
FileId idOf(const Stat& st) {
    // Device and inode together name one file, so this id is marked known.
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}
#else
using Stat = struct _stat64;
int statOf(int fd, Stat* st) { return ::_fstat64(fd, st); }
int statPath(const std::string& path, Stat* st) { return ::_stat64(path.c_str(), st); }
// opening a file never waits here; a pipe's name is no regular file either
int openForReading(const std::string& path) { return ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
void closeFd(int fd) { ::_close(fd); }
FileId idOf(const Stat&) { return {}; }  // no inode numbers
#endif

// An empty answer means a regular file. The directory test comes first so a directory gets its own
// message.
std::string typeProblem(const Stat& st) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    return {};
}

// Reads errno, so it must run straight after the failing call and before anything else, such as
// closeFd, can change errno.
std::string cannotOpen() { return std::string("cannot open the file: ") + std::strerror(errno); }

// The system reads a path up to its first NUL: such a path would name another file.
const char kNulInName[] = "its name holds U+0000";
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

FileId fileIdOf(const std::string& path) {
    Stat st {};
    // A NUL in the path or a failed stat gives an unknown id, which FileId::same never matches.
    if (holdsNul(path) || statPath(path, &st) != 0) return {};
    return idOf(st);
}

// The moved-from object is left with descriptor -1, so its destructor closes nothing.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), id_(other.id_), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // Without this check, a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        id_ = other.id_;
        size_ = other.size_;
    }
    return *this;
}

void InputFile::close() {
    if (fd_ >= 0) closeFd(fd_);
    fd_ = -1;
}

bool InputFile::open(const std::string& path, std::string* why) {
    close();
    // The path is stored before any check, so messages can name it even when opening fails.
    path_ = path;
    if (holdsNul(path)) {
        *why = kNulInName;
        return false;
    }
    // what the path names already is not opened when it is no regular file
    // (opening a device may act on it); what is opened is checked again below
    Stat named {};
    // A failed stat is not treated as an error here; the open below reports it instead.
    if (statPath(path, &named) == 0 && !(*why = typeProblem(named)).empty()) return false;
    const int fd = openForReading(path);
    if (fd < 0) {
        *why = cannotOpen();
        return false;
    }
    Stat st {};
    // fstat on the opened descriptor checks the file actually opened, even if the path was
    // replaced after the stat above.
    if (statOf(fd, &st) != 0) {
        *why = cannotOpen();
        closeFd(fd);
        return false;
    }
    if (!(*why = typeProblem(st)).empty()) {
        closeFd(fd);
        return false;
    }
    fd_ = fd;
    id_ = idOf(st);
    // This is the size at open time. readAll reads up to end of file whatever the size is now.
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

int64_t InputFile::readAt(uint64_t offset, void* out, size_t n) const {
#ifndef _WIN32
    ssize_t got;
    // pread leaves the descriptor's position untouched and is retried when a signal interrupts it.
    do got = ::pread(fd_, out, n, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
#else
    // Windows seeks and then reads, so it moves the shared position. The request is capped at 1
    // GiB so it fits the unsigned count: asking for 3 GiB returns at most 1 GiB, and the caller
    // loops.
    if (::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
    return ::_read(fd_, out, static_cast<unsigned>(n < (1u << 30) ? n : (1u << 30)));
#endif
}

bool writeAt(int fd, uint64_t offset, const void* bytes, size_t n) {
    const char* p = static_cast<const char*>(bytes);
    // Writes may be short, so this loops until all n bytes are written, moving the pointer and the
    // offset together.
    while (n > 0) {
#ifndef _WIN32
        const ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        // An interrupted pwrite is retried with nothing advanced.
        if (put < 0 && errno == EINTR) continue;
#else
        if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
        const int put = ::_write(fd, p, static_cast<unsigned>(n < (1u << 30) ? n : (1u << 30)));
#endif
        if (put < 0) return false;
        if (put == 0) {  // never for a regular file: taken as a full disk
            errno = ENOSPC;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
    return true;
}

bool InputFile::readAll(std::string* text, std::string* why) const {
    text->clear();
    // The reservation is only a hint, since the file may have changed size since it was opened.
    text->reserve(static_cast<size_t>(size_));
    char buf[65536];
    for (uint64_t at = 0;;) {
        const int64_t n = readAt(at, buf, sizeof buf);
        // A count of 0 means end of file.
        if (n == 0) return true;
        if (n < 0) {
            *why = std::string("cannot read the file: ") + std::strerror(errno);
            return false;
        }
        text->append(buf, static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
}

bool OutputBytes::put(uint64_t offset, const void* bytes, size_t n) {
    if (failure) return false;
    if (writeAt(descriptor, offset, bytes, n)) return true;
    // Falls back to EIO when errno is 0, so the failure flag is always nonzero once set.
    failure = errno ? errno : EIO;
    return false;
}

std::string cannotWrite(const OpenOutput& file, const OutputBytes& bytes, const std::string& otherwise) {
    return "cannot write " + file.shown + ": " + (bytes.failure ? std::strerror(bytes.failure) : otherwise);
}

std::string shownBytes(uint64_t bytes) {
    char s[48];
    // For example, 3221225472 bytes shows as "3.0 GB", while 12582912 plus 500 bytes shifts down
    // to "12 MB" with the remainder dropped.
    if (bytes >= uint64_t{1} << 30) std::snprintf(s, sizeof s, "%.1f GB", static_cast<double>(bytes) / (1 << 30));
    else if (bytes >= uint64_t{1} << 20) std::snprintf(s, sizeof s, "%llu MB", static_cast<unsigned long long>(bytes >> 20));
    else if (bytes >= uint64_t{1} << 10) std::snprintf(s, sizeof s, "%llu KB", static_cast<unsigned long long>(bytes >> 10));
    else std::snprintf(s, sizeof s, "%llu bytes", static_cast<unsigned long long>(bytes));
    return s;
}

bool readRegularFile(const std::string& path, std::string* text, std::string* why, FileId* id, uint64_t memory) {
    InputFile file;
    if (!file.open(path, why)) return false;
    // A memory of 0 means no limit.
    if (memory && file.size() > memory) {
        // sizes that round alike are shown whole
        std::string size = shownBytes(file.size()), available = shownBytes(memory);
        // For example, a file of 2254857831 bytes against 2254857830 available would show "2.1 GB"
        // both times, so exact byte counts are shown instead.
        if (size == available) size = std::to_string(file.size()) + " bytes", available = std::to_string(memory) + " bytes";
        *why = "is " + size + ", more than the " + available + " of memory available";
        return false;
    }
    if (!file.readAll(text, why)) return false;
    // The id is written only after the whole file was read.
    if (id) *id = file.id();
    return true;
}

}  // namespace vhost

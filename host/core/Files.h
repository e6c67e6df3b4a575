// Files the host reads as scenes and images: regular files only. A FIFO or a
// device would block the read or never end it, and a directory holds no text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vhost {

// Which file a descriptor reads, whatever its path names since: equal ids
// are the same file. Unknown where the system gives none (Windows).
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool known = false;
    bool same(const FileId& other) const { return known && other.known && device == other.device && inode == other.inode; }
};

// The identity of what `path` names now; unknown when it names nothing.
FileId fileIdOf(const std::string& path);

// An input file opened once, without waiting on it, and checked through its
// descriptor to be a regular file: whatever the path names later, what is
// read is the file checked. Its path is kept for messages.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() { close(); }
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with the reason in `why`: "cannot open the file: <the system's
    // reason>", "is a directory", "is not a regular file", "its name holds
    // U+0000". Closes what was open before.
    bool open(const std::string& path, std::string* why);
    void close();

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    const std::string& path() const { return path_; }
    FileId id() const { return id_; }
    uint64_t size() const { return size_; }  // when it was opened

    // Up to `n` bytes from `offset` (fewer at the end): the count, or -1 with
    // errno. The descriptor's own position is not used: several threads may
    // read one file at once (on Windows one thread at a time).
    int64_t readAt(uint64_t offset, void* out, size_t n) const;
    // The whole file as it is now: false with the reason in `why`.
    bool readAll(std::string* text, std::string* why) const;

private:
    int fd_ = -1;
    std::string path_;
    FileId id_;
    uint64_t size_ = 0;
};

// An output file open for writing, written from its start by position
// through the descriptor that made it; `shown` names it in messages.
struct OpenOutput {
    int descriptor = -1;
    std::string shown;
};

// All `n` bytes at `offset` of the file open at `fd`, whatever its own
// position: false with errno.
bool writeAt(int fd, uint64_t offset, const void* bytes, size_t n);

// An output's bytes put by position through its descriptor. The first
// failure's errno is kept for the message (a library writing through it may
// not report it) and every later put is refused.
struct OutputBytes {
    explicit OutputBytes(int fd) : descriptor(fd) {}
    int descriptor;
    int failure = 0;
    bool put(uint64_t offset, const void* bytes, size_t n);
};

// "cannot write <shown>: " and the system's reason of the failure kept, or
// `otherwise` when no write failed.
std::string cannotWrite(const OpenOutput& file, const OutputBytes& bytes, const std::string& otherwise);

// The whole of a regular file, which is never waited on: false with the reason
// in `why` (as InputFile::open, or "cannot read the file: <the system's reason>").
// `id`, when given, learns which file was read. `memory`, when not 0, is the
// memory available to hold it: a larger file is refused by its size before
// any of it is read ("is 3.0 GB, more than the 2.1 GB of memory available").
bool readRegularFile(const std::string& path, std::string* text, std::string* why, FileId* id = nullptr,
                     uint64_t memory = 0);

// A size for messages: "3.0 GB", "12 MB", "5 KB", "100 bytes".
std::string shownBytes(uint64_t bytes);

}  // namespace vhost

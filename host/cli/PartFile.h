// The command-line renderer's output file while the frame is written.
#pragma once

#include <string>

#include "core/Files.h"

namespace vhost {

// The frame's file until it is whole: made new beside the output, under a
// name no one can foresee, and written only through the descriptor that made
// it. Renamed over the output only while its name still names it, after its
// bytes are on the disk. Whatever is found at a temporary name is left as it
// is; only the file made here is ever removed, by the program or by a signal
// that ends it.
class PartFile {
public:
    explicit PartFile(std::string target) : target_(std::move(target)) {}
    ~PartFile() { discard(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // False with the system's reason. Before the file exists, the signals that
    // would end the program are caught to remove it (those ignored stay so).
    bool create(std::string* why);
    // The file open for writing; `shown` is the output as the user wrote it.
    OpenOutput output() const;
    // Removes the file made, if its name still names it, and closes it.
    void discard();
    // Flushed to the disk, checked and renamed over the output; false with
    // the reason (the output then as it was).
    bool commit(std::string* why);

private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
};

// What keeps the finished frame from being renamed over the output, known
// before anything is rendered: "" nothing. A link to a file, or to a folder,
// is replaced, not followed; what is no regular file and would be replaced by
// one (a folder, a FIFO, a device, a socket, or a link to one of the last
// three) is refused.
std::string unreplaceable(const std::string& out);

}  // namespace vhost

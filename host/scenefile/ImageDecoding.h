// Scene images decoded each on a thread of its own, with the outcome a read
// on the caller's thread would have had: all are started, then each is taken.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "formats/Png.h"
#include "formats/Raster.h"

namespace vhost {

struct Decoding {
    std::thread thread;
    PngSize size;          // counted from the header
    bool ok = false;
    bool skipped = false;  // not read (out of memory): the caller reads it
    std::string why;
    std::shared_ptr<Raster> raster;
};

// Starts decoding the file, counted as `size`, unless it is already started;
// a thread per core at most (the caller reads the rest itself).
void startDecoding(const std::string& path, const PngSize& size);
// The file's outcome once its thread ends, and only once; null when it was
// not started.
std::unique_ptr<Decoding> takeDecoded(const std::string& path);

}  // namespace vhost

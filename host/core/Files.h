// Files the host reads as scenes and images: regular files only. A FIFO or a
// device would block the read or never end it, and a directory holds no text.
#pragma once

#include <string>

namespace vhost {

// Why `path` is not a regular file ("is a directory", "is not a regular
// file", "its name holds U+0000"); empty when it is one, or when it cannot be
// looked at (its reader says why). Looks without opening it.
std::string fileTypeProblem(const std::string& path);

// The whole of a regular file, which is never waited on: false with the reason
// in `why` ("cannot open the file: <the system's reason>" or as above).
bool readRegularFile(const std::string& path, std::string* text, std::string* why);

}  // namespace vhost

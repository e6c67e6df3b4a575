// Mappings of the host's own for large buffers (worlds, whole files read), in
// 2 MB pages where the system gives them: a first touch of a 4 KB page costs
// about as much as copying 40 KB. Not on Windows, whose host uses the heap.
#pragma once

#include <cstddef>

namespace vhost {

constexpr size_t kLargePage = size_t{2} << 20;

// `bytes` of untouched zeros from a large-page boundary; null when the system
// refuses. Given back with unmapPages(p, bytes).
unsigned char* mapLargePages(size_t bytes);
void unmapPages(unsigned char* p, size_t bytes);

}  // namespace vhost

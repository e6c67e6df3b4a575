// Memory this process can still take before the system refuses it or ends
// the process: what the renderer checks a frame against.
#pragma once

#include <cstdint>
#include <string>

namespace vhost {

// The smallest of the system's available memory, the address-space limit and
// the room left by the process's control groups. Files are read under `root`
// ("" for the system itself; tests give a tree of their own). UINT64_MAX when
// nothing limits it.
uint64_t availableMemory(const std::string& root = {});

// The room left by the memory limits of the process's control group and the
// groups above it, in cgroup v2 (memory.max less memory.current) and in the
// memory controller of cgroup v1 (memory.limit_in_bytes less
// memory.usage_in_bytes): the least of them. The groups are found from
// /proc/self/cgroup and /proc/self/mountinfo. UINT64_MAX when no limit is set
// or none can be read.
uint64_t cgroupMemoryLeft(const std::string& root = {});

}  // namespace vhost

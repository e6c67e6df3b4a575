#include "cli/MemoryLeft.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace vhost {

namespace {

// The first number of the file, or of its line that starts with `key`.
bool readNumber(const std::string& path, const char* key, uint64_t* out) {
    std::ifstream f(path);
    if (!key) return static_cast<bool>(f >> *out);
    std::string k;
    uint64_t v;
    while (f >> k >> v) {
        if (k == key) {
            *out = v;
            return true;
        }
        f.ignore(256, '\n');
    }
    return false;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::istringstream in(s);
    for (std::string p; std::getline(in, p, sep);) parts.push_back(p);
    return parts;
}

// mountinfo writes blanks and backslashes in paths as \ and three octal digits
std::string unescape(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            r += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            r += s[i];
        }
    }
    return r;
}

// One cgroup hierarchy the process is in: where it is mounted and the
// process's group within the mount.
struct Hierarchy {
    std::string mount;  // empty: not found
    std::string group;  // below the mount, "" or starting with '/'
};

// The hierarchy of cgroup v2 (v1 false) or of v1's memory controller.
Hierarchy findHierarchy(const std::string& root, bool v1) {
    Hierarchy h;
    std::string path;
    bool member = false;
    std::ifstream groups(root + "/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // id:controllers:path
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::vector<std::string> controllers = split(line.substr(a + 1, b - a - 1), ',');
        const bool memory = std::find(controllers.begin(), controllers.end(), "memory") != controllers.end();
        if (v1 ? memory : line.compare(0, b + 1, "0::") == 0) {
            path = line.substr(b + 1);
            member = true;
            break;
        }
    }
    if (!member) return h;
    std::ifstream mounts(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // id parent dev root mount-point options [optional...] - type source super-options
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;) f.push_back(w);
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || f.end() - dash < 4) continue;
        const std::string& type = dash[1];
        const std::vector<std::string> options = split(dash[3], ',');
        if (v1 ? type != "cgroup" || std::find(options.begin(), options.end(), "memory") == options.end()
               : type != "cgroup2")
            continue;
        const std::string mountRoot = unescape(f[3]);
        h.mount = unescape(f[4]);
        // the mount shows the hierarchy from mountRoot down
        if (mountRoot == "/") h.group = path == "/" ? "" : path;
        else if (path.compare(0, mountRoot.size(), mountRoot) == 0) h.group = path.substr(mountRoot.size());
        if (!h.group.empty() && h.group[0] != '/') h.group.clear();
        return h;
    }
    return h;
}

// Room under the limits of the group and the groups above it, up to the mount.
uint64_t leftIn(const std::string& root, const Hierarchy& h, const char* limitFile, const char* usageFile) {
    uint64_t left = UINT64_MAX;
    if (h.mount.empty()) return left;
    for (std::string group = h.group;;) {
        const std::string dir = root + h.mount + group + "/";
        uint64_t limit = 0, usage = 0;
        // v2 writes "max" for no limit (no number is read); v1 a number near 2^63
        if (readNumber(dir + limitFile, nullptr, &limit) && limit < (uint64_t{1} << 62)) {
            readNumber(dir + usageFile, nullptr, &usage);
            left = std::min(left, limit > usage ? limit - usage : 0);
        }
        if (group.empty()) break;
        group.erase(group.rfind('/'));
    }
    return left;
}

}  // namespace

uint64_t cgroupMemoryLeft(const std::string& root) {
    return std::min(leftIn(root, findHierarchy(root, false), "memory.max", "memory.current"),
                    leftIn(root, findHierarchy(root, true), "memory.limit_in_bytes", "memory.usage_in_bytes"));
}

uint64_t availableMemory(const std::string& root) {
    uint64_t avail = cgroupMemoryLeft(root);
    uint64_t kb;
    if (readNumber(root + "/proc/meminfo", "MemAvailable:", &kb)) avail = std::min(avail, kb * 1024);
#ifndef _WIN32
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        uint64_t pages = 0;
        readNumber(root + "/proc/self/statm", nullptr, &pages);
        const uint64_t used = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
        avail = std::min<uint64_t>(avail, rl.rlim_cur > used ? rl.rlim_cur - used : 0);
    }
#endif
    return avail;
}

}  // namespace vhost

// The memory a frame is checked against, read from fake /proc and cgroup trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/MemoryLeft.h"

namespace {

// Builds a fake /proc and cgroup tree under a fresh temporary root for each case, then checks the
// bytes left that vhost::cgroupMemoryLeft and vhost::availableMemory compute when reading from
// that root. SetUp writes every file the case lists, each test makes one call with root, and
// TearDown deletes the tree. The cases cover cgroup v1 and v2, nested groups, a controller shared
// with cpu, and a mount whose root is the group's own subtree. They also cover a group with no
// limit and a tree with missing files.
const std::string kV1Mount =
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
const std::string kV2Mount = "41 22 0:38 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n";
const std::string kV1 = "/sys/fs/cgroup/memory";
const std::string kV2 = "/sys/fs/cgroup";
const std::string kV1None = "9223372036854771712";  // what v1 reports without a limit

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path under the root, text
    // Expected bytes left. UINT64_MAX is expected whenever no limit applies or none can be read,
    // as in the last two cases.
    uint64_t left;
};

class MemoryLeft : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantorel-memory-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place, so each run gets its own root.
        root = mkdtemp(tmpl);
        for (const auto& f : GetParam().files) {
            const std::string path = root + f.first;
            // Creates the parent directories first, because the case paths name nested cgroup
            // directories that do not exist yet.
            std::filesystem::create_directories(path.substr(0, path.rfind('/')));
            // The ofstream is a temporary, so the file is closed and flushed at the end of this
            // statement, before the test reads it.
            std::ofstream(path) << f.second;
        }
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::string root;
};

// Case 0 worked through: /a/b has 1000-300=700 left, /a has 800-700=100, and the root has no
// limit, so the least is 100.
TEST_P(MemoryLeft, IsTheLeastRoomOfTheGroupAndTheGroupsAboveIt) {
    EXPECT_EQ(vhost::cgroupMemoryLeft(root), GetParam().left);
}

// In the subtree case the mount root is /docker/c1, so the group's files sit at the mount point
// itself: 4096-96=4000. In "used beyond the limit", 6000 used against 5000 gives 0 rather than a
// wrapped-around value.
const Case kCases[] = {
    {"v1, nested, the parent the tighter",
     {{"/proc/self/cgroup", "5:devices:/\n4:memory:/a/b\n1:cpu:/\n0::/\n"},
      {"/proc/self/mountinfo", kV1Mount},
      {kV1 + "/a/b/memory.limit_in_bytes", "1000\n"},
      {kV1 + "/a/b/memory.usage_in_bytes", "300\n"},
      {kV1 + "/a/memory.limit_in_bytes", "800\n"},
      {kV1 + "/a/memory.usage_in_bytes", "700\n"},
      {kV1 + "/memory.limit_in_bytes", kV1None + "\n"},
      {kV1 + "/memory.usage_in_bytes", "5000\n"}},
     100},
    {"v1, the controller shared with another",
     {{"/proc/self/cgroup", "4:cpu,memory:/a\n"},
      {"/proc/self/mountinfo", "35 31 0:32 / /cg rw - cgroup cgroup rw,cpu,memory\n"},
      {"/cg/a/memory.limit_in_bytes", "1000\n"},
      {"/cg/a/memory.usage_in_bytes", "1\n"}},
     999},
    {"v1, the mount showing the group's own subtree",
     {{"/proc/self/cgroup", "4:memory:/docker/c1\n"},
      {"/proc/self/mountinfo", "35 31 0:32 /docker/c1 /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
      {kV1 + "/memory.limit_in_bytes", "4096\n"},
      {kV1 + "/memory.usage_in_bytes", "96\n"}},
     4000},
    {"v1, no limit",
     {{"/proc/self/cgroup", "4:memory:/a\n"},
      {"/proc/self/mountinfo", kV1Mount},
      {kV1 + "/a/memory.limit_in_bytes", kV1None + "\n"},
      {kV1 + "/a/memory.usage_in_bytes", "300\n"}},
     UINT64_MAX},
    {"v2, nested, the group the tighter",
     {{"/proc/self/cgroup", "0::/x/y\n"},
      {"/proc/self/mountinfo", kV2Mount},
      {kV2 + "/x/y/memory.max", "5000\n"},
      {kV2 + "/x/y/memory.current", "1000\n"},
      {kV2 + "/x/memory.max", "max\n"},
      {kV2 + "/x/memory.current", "2000\n"}},
     4000},
    {"v2, nested, the parent the tighter",
     {{"/proc/self/cgroup", "0::/x/y\n"},
      {"/proc/self/mountinfo", kV2Mount},
      {kV2 + "/x/y/memory.max", "5000\n"},
      {kV2 + "/x/y/memory.current", "1000\n"},
      {kV2 + "/x/memory.max", "3000\n"},
      {kV2 + "/x/memory.current", "2500\n"}},
     500},
    {"v2, used beyond the limit",
     {{"/proc/self/cgroup", "0::/x\n"},
      {"/proc/self/mountinfo", kV2Mount},
      {kV2 + "/x/memory.max", "5000\n"},
      {kV2 + "/x/memory.current", "6000\n"}},
     0},
    {"v2, no limit",
     {{"/proc/self/cgroup", "0::/x\n"},
      {"/proc/self/mountinfo", kV2Mount},
      {kV2 + "/x/memory.max", "max\n"},
      {kV2 + "/x/memory.current", "6000\n"}},
     UINT64_MAX},
    {"both versions, the v1 memory controller limiting",
     {{"/proc/self/cgroup", "4:memory:/a\n0::/\n"},
      {"/proc/self/mountinfo", kV1Mount + "41 31 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
      {kV1 + "/a/memory.limit_in_bytes", "2000\n"},
      {kV1 + "/a/memory.usage_in_bytes", "500\n"}},
     1500},
    {"the limit files missing",
     {{"/proc/self/cgroup", "4:memory:/a\n0::/x\n"}, {"/proc/self/mountinfo", kV1Mount + kV2Mount}},
     UINT64_MAX},
    {"no cgroup files at all", {}, UINT64_MAX},
};

// Cases are named by index because gtest names may hold only letters, digits and underscores,
// which the descriptive strings do not.
INSTANTIATE_TEST_SUITE_P(Trees, MemoryLeft, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

// Reuses MemoryLeft's SetUp and TearDown, so kSystem trees are built the same way.
class AvailableMemory : public MemoryLeft {};

TEST_P(AvailableMemory, IsTheLeastOfTheSystemsAndTheGroupsRoom) {
    EXPECT_EQ(vhost::availableMemory(root), GetParam().left);
}

// MemAvailable is read in kB of 1024 bytes: 1000 kB gives 1024000. In the first case the group's
// 3000000-1000000=2000000 is below 4000 kB (4096000 bytes).
const Case kSystem[] = {
    {"the group's limit the tighter",
     {{"/proc/meminfo", "MemTotal: 8000 kB\nMemFree: 3000 kB\nMemAvailable: 4000 kB\n"},
      {"/proc/self/cgroup", "0::/x\n"},
      {"/proc/self/mountinfo", kV2Mount},
      {kV2 + "/x/memory.max", "3000000\n"},
      {kV2 + "/x/memory.current", "1000000\n"}},
     2000000},
    {"the system's memory the tighter",
     {{"/proc/meminfo", "MemTotal: 8000 kB\nMemAvailable: 1000 kB\n"},
      {"/proc/self/cgroup", "0::/x\n"},
      {"/proc/self/mountinfo", kV2Mount},
      {kV2 + "/x/memory.max", "max\n"}},
     1024000},
};

INSTANTIATE_TEST_SUITE_P(Trees, AvailableMemory, ::testing::ValuesIn(kSystem),
                         [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

}  // namespace

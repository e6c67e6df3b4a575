// The PNG reader's fuzz inputs replayed: every file it once failed on, and
// the seeds it starts from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PngFuzz.h"
#include "SourceFiles.h"
#include "suites/Suites.h"

namespace {
namespace fs = std::filesystem;

using testfiles::filesIn;

class PngFuzzCases : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ("", host.leaks()); }
    vhost::Host host{vhost::installSuites};
};

TEST_F(PngFuzzCases, EveryFileThatOnceFailedIsReadAsLibpngReadsItOrRefusedInOneLine) {
    std::vector<fs::path> cases = filesIn("fuzz/png_regressions");
    ASSERT_FALSE(cases.empty());
    for (const fs::path& p : cases) {
        SCOPED_TRACE(p.filename().string());
        EXPECT_EQ("", pngfuzz::fault(host, p.string()));
    }
}

// Every colour type and depth, plain and interlaced: read, and read the same
// by every way.
TEST_F(PngFuzzCases, TheSeedsAreRead) {
    const std::vector<fs::path> seeds = filesIn("fuzz/png_seeds");
    ASSERT_GE(seeds.size(), 30u);
    for (const fs::path& p : seeds) {
        SCOPED_TRACE(p.filename().string());
        EXPECT_EQ("", pngfuzz::fault(host, p.string()));
        std::string err;
        vhost::PngSize size;
        EXPECT_TRUE(vhost::readPngSize(p.string(), &size, &err)) << err;
        EXPECT_TRUE(pngfuzz::decode(pngfuzz::Way::Reader, p.string()).ok);
    }
}

}  // namespace

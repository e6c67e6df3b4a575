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

// Every colour type and depth, plain and interlaced, and the odd zlib headers
// and tails: read, or refused (those named refused-*), by every way alike and
// as libpng alone judges them.
TEST_F(PngFuzzCases, TheSeedsAreReadOrRefusedAsLibpngAloneDoes) {
    const std::vector<fs::path> seeds = filesIn("fuzz/png_seeds");
    ASSERT_GE(seeds.size(), 60u);
    for (const fs::path& p : seeds) {
        SCOPED_TRACE(p.filename().string());
        const bool refused = p.filename().string().rfind("refused-", 0) == 0;
        EXPECT_EQ("", pngfuzz::fault(host, p.string()));
        std::string err;
        vhost::PngSize size;
        EXPECT_TRUE(refused || vhost::readPngSize(p.string(), &size, &err)) << err;
        for (pngfuzz::Way way : {pngfuzz::Way::LibpngAlone, pngfuzz::Way::Libpng, pngfuzz::Way::Reader,
                                 pngfuzz::Way::InPlace})
            EXPECT_EQ(!refused, pngfuzz::decode(way, p.string()).ok) << static_cast<int>(way);
    }
}

}  // namespace

// The scene reader's fuzz inputs replayed: every input it once failed on, and
// the scenes it starts from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SceneFuzz.h"
#include "suites/Suites.h"
#include "SourceFiles.h"

namespace {
namespace fs = std::filesystem;

using testfiles::filesIn;

std::string contents(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class SceneFuzzCases : public ::testing::Test {
protected:
    void SetUp() override { scenefuzz::declareParameters(host); }
    void TearDown() override { EXPECT_EQ("", host.leaks()); }
    vhost::Host host{vhost::installSuites};
};

TEST_F(SceneFuzzCases, EveryInputThatOnceFailedIsLoadedOrRefusedInOneLine) {
    std::vector<fs::path> cases = filesIn("fuzz/regressions");
    ASSERT_FALSE(cases.empty());
    for (const fs::path& p : cases) {
        SCOPED_TRACE(p.filename().string());
        EXPECT_EQ("", scenefuzz::fault(host, contents(p)));
    }
}

// The seeds load, and keep the fuzz target's rule: the renderer's way too,
// where a frame beyond the memory leaves its images unmade and unread.
TEST_F(SceneFuzzCases, TheSeedScenesLoad) {
    std::vector<fs::path> seeds = filesIn("fuzz/seeds"), project = filesIn("scenes");
    seeds.insert(seeds.end(), project.begin(), project.end());
    for (const fs::path& p : seeds) {
        SCOPED_TRACE(p.filename().string());
        std::string err;
        EXPECT_TRUE(vhost::loadSceneText(host, contents(p), p.string(), "", &err)) << err;
        EXPECT_EQ("", scenefuzz::fault(host, contents(p)));
    }
}

}  // namespace

// Resource files in the maker's folder, with the headless host answering the
// folder script with a temporary directory.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "suites/AppState.h"
#include "core/HostCore.h"
#include "suites/Suites.h"
#include "TempDir.h"
#include "_JST_Resource.h"

namespace {

// The fake host keys its answers by the exact script text, so the answer set in SetUp is only seen
// if the code under test runs this string byte for byte; FolderPathComesFromTheScript pins both
// the text and its 52-byte length.
const char kScript[] = "Folder(Folder.userData.fsName+\"/DRAVENHOLT\").fsName;";

// Each test starts with the host answering the folder script with dir/DRAVENHOLT, a path that does
// not exist yet: a save must make it, and a remove that empties it takes it away again.
class JstResource : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        maker = at("DRAVENHOLT");
        answer().result = maker;
    }
    void TearDown() override {
        // Checked after every test, error paths included, so a handle taken from the host and
        // never given back fails the test that leaked it.
        EXPECT_EQ(host.leaks(), "");
        TempDirTest::TearDown();
    }

    // operator[] makes the map entry on first use, so a test can change result, err or giveResult
    // between calls and the next script run sees the change.
    vhost::AppState::ScriptAnswer& answer() { return host.ext<vhost::AppState>().answers[kScript]; }
    size_t scriptsRun() { return host.ext<vhost::AppState>().scripts.size(); }

    // Passing data() and size() lets embedded NULs reach SaveResource, and an empty string arrives
    // as size 0 with a non-null pointer.
    A_Err save(const char* sub, const char* file, const std::string& bytes) {
        AEO::InData in(&inData);
        return SaveResource(in, sub, file, bytes.data(), bytes.size());
    }
    A_Err remove(const char* sub, const char* file) {
        AEO::InData in(&inData);
        return RemoveResource(in, sub, file);
    }

    // host must stay declared before inData: members are initialised in declaration order, and
    // inData is taken from host.inData().
    vhost::Host host{vhost::installSuites};
    PF_InData inData = host.inData();
    std::string maker;
};

TEST_F(JstResource, FolderPathComesFromTheScript) {
    AEO::InData in(&inData);
    AEO::String<char> out(in);
    EXPECT_EQ(GetResourceFolderPath(in, out), 0);
    EXPECT_EQ(std::string(out.c_str()), maker);
    ASSERT_EQ(scriptsRun(), 1u);
    EXPECT_EQ(host.ext<vhost::AppState>().scripts[0], kScript);
    EXPECT_EQ(std::string(kScript).size(), 52u);

    // A failed script with no result: its error, 7, comes back unchanged and the output string
    // keeps its old text.
    answer().err = 7;
    answer().giveResult = false;
    AEO::String<char> kept(in, "before");
    EXPECT_EQ(GetResourceFolderPath(in, kept), 7);
    EXPECT_STREQ(kept.c_str(), "before");
}

TEST_F(JstResource, SaveWritesOnceAndNeverReplaces) {
    EXPECT_EQ(save("presets", "a.bin", std::string("\x01\0\x02", 3)), 0);
    EXPECT_EQ(get(maker + "/presets/a.bin"), std::string("\x01\0\x02", 3));
    // Returns 0 although nothing is written: an existing file counts as saved.
    EXPECT_EQ(save("presets", "a.bin", "other bytes"), 0);
    EXPECT_EQ(get(maker + "/presets/a.bin"), std::string("\x01\0\x02", 3));
    // An empty resource still makes a zero-length regular file.
    EXPECT_EQ(save("presets", "empty", ""), 0);
    EXPECT_TRUE(fs::is_regular_file(maker + "/presets/empty"));
    EXPECT_EQ(fs::file_size(maker + "/presets/empty"), 0u);
    AEO::InData in(&inData);
    EXPECT_EQ(SaveResource(in, "presets", "null-empty", nullptr, 0), 0);
    // nothing but the resources themselves is left in the folders
    EXPECT_EQ(tree(dir), (std::set<std::string>{"DRAVENHOLT/", "DRAVENHOLT/presets/",
                                                std::string("DRAVENHOLT/presets/a.bin=\x01\0\x02", 28),
                                                "DRAVENHOLT/presets/empty=", "DRAVENHOLT/presets/null-empty="}));
}

TEST_F(JstResource, RemoveTakesEmptyFoldersWithIt) {
    ASSERT_EQ(save("s1", "a", "A"), 0);
    ASSERT_EQ(save("s1", "b", "B"), 0);
    ASSERT_EQ(save("s2", "c", "C"), 0);
    EXPECT_EQ(remove("s1", "a"), 0);  // b is left in s1
    EXPECT_EQ(tree(dir), (std::set<std::string>{"DRAVENHOLT/", "DRAVENHOLT/s1/", "DRAVENHOLT/s1/b=B",
                                                "DRAVENHOLT/s2/", "DRAVENHOLT/s2/c=C"}));
    EXPECT_EQ(remove("s1", "b"), 0);  // s2 is left in the maker's folder
    EXPECT_EQ(tree(dir), (std::set<std::string>{"DRAVENHOLT/", "DRAVENHOLT/s2/", "DRAVENHOLT/s2/c=C"}));
    EXPECT_EQ(remove("s2", "c"), 0);
    // Removing the last file takes s2 and then the maker's folder itself, leaving dir empty.
    EXPECT_TRUE(tree(dir).empty());
    // a file that is not there: the empty folders still go
    fs::create_directories(maker + "/s3");
    EXPECT_EQ(remove("s3", "missing"), 0);
    EXPECT_TRUE(tree(dir).empty());
}

TEST_F(JstResource, NoFolderFromTheHostTouchesNothing) {
    fs::create_directories(maker + "/s");
    put(maker + "/s/f", "keep");
    const auto before = tree(dir);
    struct Case {
        const char* what;
        std::string result;
        bool give;
        A_Err err;
    } cases[] = {
        {"no handle", "", false, 0},
        {"empty text", "", true, 0},
        {"failed script", "", false, 5},
        {"failed script with text", maker, true, 5},
    };
    for (const Case& c : cases) {
        answer().result = c.result;
        answer().giveResult = c.give;
        answer().err = c.err;
        // Every case returns 1 whatever the script's own error was, 0 or 5, unlike
        // GetResourceFolderPath, which passes 7 through; a nonzero err wins even over a valid
        // path.
        EXPECT_EQ(save("s", "g", "x"), 1) << c.what;
        EXPECT_EQ(save("new", "g", "x"), 1) << c.what;
        EXPECT_EQ(remove("s", "f"), 1) << c.what;
        EXPECT_EQ(tree(dir), before) << c.what;
    }
}

TEST_F(JstResource, MakerFolderThatCannotBeMadeIsAnError) {
    // The answered folder's parent does not exist; the save returns 1 rather than making the
    // missing parents, and dir stays empty.
    answer().result = at("missing/DRAVENHOLT");
    EXPECT_EQ(save("s", "f", "x"), 1);
    EXPECT_TRUE(tree(dir).empty());
}

TEST_F(JstResource, NamesThatLeaveTheFolderAreRefused) {
    fs::create_directories(maker + "/sub");
    put(at("victim"), "v");
    put(maker + "/sub/victim", "w");
    const auto before = tree(dir);
    // Null, empty, the dot names, traversal with either slash, an absolute path and a trailing
    // slash; each is tried as subfolder and as file name, for save and for remove.
    const char* bad[] = {nullptr, "", ".", "..", "../victim", "/abs", "a/b", "a\\b", "..\\victim", "sub/"};
    for (const char* name : bad) {
        const std::string label = name ? name : "(null)";
        EXPECT_EQ(save(name, "victim", "x"), PF_Err_BAD_CALLBACK_PARAM) << label;
        EXPECT_EQ(save("sub", name, "x"), PF_Err_BAD_CALLBACK_PARAM) << label;
        EXPECT_EQ(remove(name, "victim"), PF_Err_BAD_CALLBACK_PARAM) << label;
        EXPECT_EQ(remove("sub", name), PF_Err_BAD_CALLBACK_PARAM) << label;
    }
    AEO::InData in(&inData);
    // A null pointer is refused when the size is nonzero, while the null-and-zero save in
    // SaveWritesOnceAndNeverReplaces succeeds.
    EXPECT_EQ(SaveResource(in, "sub", "f", nullptr, 4), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(tree(dir), before);
    EXPECT_EQ(scriptsRun(), 0u);  // refused before the host is asked
    // names that merely contain dots are plain names
    EXPECT_EQ(save("..sub", "a..b", "ok"), 0);
    EXPECT_EQ(get(maker + "/..sub/a..b"), "ok");
}

TEST_F(JstResource, WriteFailingPartWayLeavesNoFile) {
    // A file-size limit plays a full disk: the write stops after 1 KiB.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, passing the limit makes write() fail with EFBIG instead of ending the
    // test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    A_Err err = save("s", "big", std::string(8192, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Checked only once the limit and handler are back, so a failing check cannot leave them set;
    // the half-written file is gone, but the s folder made for it stays.
    EXPECT_EQ(err, 1);
    EXPECT_EQ(tree(dir), (std::set<std::string>{"DRAVENHOLT/", "DRAVENHOLT/s/"}));
    // and a later save of the same file works
    EXPECT_EQ(save("s", "big", "small"), 0);
    EXPECT_EQ(get(maker + "/s/big"), "small");
}

TEST_F(JstResource, ReadOnlyFolderIsAnError) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fs::create_directories(maker + "/ro");
    fs::permissions(maker + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(save("ro", "f", "x"), 1);
    // Write permission comes back before the tree is read, so the fixture can delete the folder
    // afterwards.
    fs::permissions(maker + "/ro", fs::perms::owner_all);
    EXPECT_EQ(tree(dir), (std::set<std::string>{"DRAVENHOLT/", "DRAVENHOLT/ro/"}));
}

TEST_F(JstResource, SubfolderThatCannotBeMadeIsAnError) {
    fs::create_directories(maker);
    // A plain file where the subfolder goes: the save fails with 1 and the file keeps its text.
    put(maker + "/s", "a file where the subfolder should be");
    EXPECT_EQ(save("s", "f", "x"), 1);
    EXPECT_EQ(get(maker + "/s"), "a file where the subfolder should be");
}

}  // namespace

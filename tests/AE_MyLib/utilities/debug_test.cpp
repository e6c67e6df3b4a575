// Debug output to standard output and the Info panel, and the small string
// and file helpers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "suites/AppState.h"
#include "Debug.h"
#include "core/HostCore.h"
#include "suites/Suites.h"

namespace {

// Flushing before GetCapturedStdout makes sure output still held in the stdio buffer is in the
// captured text, not left to appear after capture ends.
std::string printed(void (*print)()) {
    testing::internal::CaptureStdout();
    print();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The two limits are different. A format string of 1024 characters or more is refused with an
// error line. A shorter format whose expansion is long is cut: 2000 'z' through "%s" yields the
// first 1023.
TEST(Printf, PrintsUpTo1023CharactersAndRefusesLongFormats) {
    // Static storage lets the lambdas below use these strings without captures, so each lambda
    // still converts to the plain function pointer that printed takes.
    static const std::string f1023(1023, 'x'), f1024(1024, 'y'), s2000(2000, 'z');
    EXPECT_EQ(f1023, printed([] { _printf(f1023.c_str()); }));
    EXPECT_EQ("_printf error ;Message too large\n", printed([] { _printf(f1024.c_str()); }));
    EXPECT_EQ(s2000.substr(0, 1023), printed([] { _printf("%s", s2000.c_str()); }));
    EXPECT_EQ("7-ab\n", printed([] { _printf("%d-%s\n", 7, "ab"); }));
}

// What the Info panel received, as the call log shows it (null lines as null).
class Dprintf : public ::testing::Test {
protected:
    // Every test on this fixture must leave no outstanding host allocations; host.leaks() lists
    // them as text.
    void TearDown() override { EXPECT_EQ("", host.leaks()); }
    // Keeps only info-panel draw calls and strips the 17-character "PF_InfoDrawText3(" prefix and
    // the closing parenthesis. What is left is the three logged arguments.
    std::vector<std::string> drawn() const {
        std::vector<std::string> r;
        for (const auto& e : host.log.entries())
            if (e.rfind("PF_InfoDrawText3(", 0) == 0) r.push_back(e.substr(17, e.size() - 18));
        return r;
    }
    // The host is built with the suites installed, so host.basic is ready before each test body
    // runs.
    vhost::Host host{vhost::installSuites};
};

// The message is split at its first two newlines only. Any further newlines stay inside the third
// line, as "c\nd" shows. Slots the text never reaches are passed as null, while a trailing newline
// yields an empty line. A message too long to format is replaced by the error text plus a newline,
// giving "msg", "", null.
TEST_F(Dprintf, SplitsTheMessageIntoThreeLines) {
    struct Case {
        std::string text;
        const char* shown;
    };
    const std::string tooLong(1024, 'q');
    const Case cases[] = {
        {"a\nb\nc\nd", R"("a", "b", "c
d")"},
        {"abc\n", R"("abc", "", null)"},
        {"", R"("", null, null)"},
        {"one line", R"("one line", null, null)"},
        {"x\n\ny", R"("x", "", "y")"},
        {tooLong, R"("dprintf error ;Message too large", "", null)"},
    };
    for (const Case& c : cases) {
        host.log.clear();
        EXPECT_EQ(PF_Err_NONE, dprintf(host.basic, c.text.c_str())) << c.text;
        EXPECT_EQ(std::vector<std::string>{c.shown}, drawn()) << c.text;
    }
    // Each dprintf call in the loop adds exactly one record to the app state's info list,
    // including the error case.
    EXPECT_EQ(static_cast<size_t>(std::size(cases)), host.ext<vhost::AppState>().info.size());
}

// The stored record appears to join the three lines with newlines, with null slots contributing
// nothing. One line gives text+"\n\n"; two lines give "a\nb\n". The formatted text is capped at
// 1023 characters before splitting.
TEST_F(Dprintf, FormatsBoundedAndReachesTheInfoPanel) {
    const std::string s2000(2000, 'w');
    dprintf(host.basic, "%s", s2000.c_str());
    dprintf(host.basic, "frame %d\nof %s", 12, "clip");
    const auto& info = host.ext<vhost::AppState>().info;
    ASSERT_EQ(2u, info.size());
    EXPECT_EQ(s2000.substr(0, 1023) + "\n\n", info[0]);
    EXPECT_EQ("frame 12\nof clip\n", info[1]);
}

// A failure code from the draw call is passed back unchanged. When the app suite cannot be
// acquired, dprintf fails before drawing: the log still holds one draw call, and nothing reaches
// the info list.
TEST_F(Dprintf, HandsBackTheInfoPanelError) {
    host.faults.set("PF_InfoDrawText3", 777);
    EXPECT_EQ(777, dprintf(host.basic, "hello"));
    host.faults.clearAll();
    host.suites.setMode("PF AE Adv App Suite", 1, vhost::SuiteRegistry::Mode::Missing);
    EXPECT_NE(PF_Err_NONE, dprintf(host.basic, "hello"));
    EXPECT_EQ(1u, host.log.count("PF_InfoDrawText3"));  // the injected failure only
    EXPECT_TRUE(host.ext<vhost::AppState>().info.empty());
}

// A no-op drawer whose address the test can compare against.
void drawerA(char const*) {}

// The calls after the default is restored carry no checks; the test only requires that they
// return.
TEST(DebugDrawer, NullRestoresTheDefault) {
    EXPECT_EQ(___messageDrawer, &___defaultMessageDrawer);
    setDebugDrawer(drawerA);
    EXPECT_EQ(___messageDrawer, &drawerA);
    setDebugDrawer(nullptr);
    EXPECT_EQ(___messageDrawer, &___defaultMessageDrawer);
    ___messageDrawer("nothing happens");
    _exportMessage("a", "b", 1);
    aeWriteLog log;
    log.log("%d", 1);
    log.logNchars(3, "abc");
}

// Negative starts clamp to 0 and ends past the length clamp to it, so {-5,2} gives "he" and {3,99}
// gives "lo". A start after the end, or one at or past the length ({7,9}, {-3,-1}), gives null.
// Equal bounds give an empty block. The caller frees the block with free.
TEST(Substring, ClampsAndCopies) {
    struct Case {
        int start, end;
        const char* want;  // null: no block
    };
    const Case cases[] = {{1, 3, "el"}, {-5, 2, "he"}, {3, 99, "lo"}, {2, 2, ""},
                          {4, 2, nullptr}, {0, 5, "hello"}, {7, 9, nullptr}, {-3, -1, nullptr}};
    for (const Case& c : cases) {
        char* s = substring("hello", c.start, c.end);
        if (!c.want) {
            EXPECT_EQ(nullptr, s) << c.start << ".." << c.end;
        } else {
            ASSERT_NE(nullptr, s) << c.start << ".." << c.end;
            EXPECT_STREQ(c.want, s);
        }
        std::free(s);
    }
}

// True when every byte in [from, to) still equals c; the tests use it to prove bytes were left
// untouched.
bool restIs(const char* b, unsigned from, unsigned to, char c) {
    for (unsigned i = from; i < to; ++i)
        if (b[i] != c) return false;
    return true;
}

// The size counts the terminator, so at most size-1 characters are copied: size 4 gives "hel".
// Nothing after the written NUL is touched, and size 0 writes no byte at all.
TEST(BoundedStrings, CopyCuts) {
    struct Case {
        unsigned size;
        const char* want;
    };
    for (const Case& c : {Case{4, "hel"}, Case{6, "hello"}, Case{1, ""}, Case{16, "hello"}}) {
        char b[16];
        std::memset(b, '#', sizeof b);
        MP_strcpy(b, c.size, "hello");
        EXPECT_STREQ(c.want, b) << c.size;
        EXPECT_TRUE(restIs(b, std::strlen(c.want) + 1, 16, '#')) << c.size;
    }
    char b[4] = {'#', '#', '#', '#'};
    MP_strcpy(b, 0, "hello");  // nothing at all
    EXPECT_TRUE(restIs(b, 0, 4, '#'));
}

// The size is the whole buffer, existing text included. "abc" with size 6 has room for two more
// characters plus NUL, giving "abcde". Size 4 leaves "abc" as it was.
TEST(BoundedStrings, AppendCutsAndTerminates) {
    struct Case {
        const char* dst;
        unsigned size;
        const char* want;
    };
    const Case cases[] = {{"abc", 10, "abcdef"}, {"abc", 7, "abcdef"}, {"abc", 6, "abcde"},
                          {"abc", 4, "abc"},     {"", 3, "de"},        {"abc", 1, ""}};
    for (const Case& c : cases) {
        char b[16];
        std::memset(b, '#', sizeof b);
        std::memcpy(b, c.dst, std::strlen(c.dst) + 1);
        MP_strcat(b, c.size, "def");
        EXPECT_STREQ(c.want, b) << c.dst << " " << c.size;
        // Bytes at or beyond the larger of the size and the original text's extent must keep their
        // '#'.
        const unsigned set = std::max<unsigned>(c.size, static_cast<unsigned>(std::strlen(c.dst) + 1));
        EXPECT_TRUE(restIs(b, set, 16, '#')) << c.dst << " " << c.size;
    }
    // a buffer with no NUL inside its size ends at its last byte
    char b[8] = {'a', 'b', 'c', '#', '#', '#', '#', '#'};
    // No NUL lies within 3 bytes, so the terminator goes into b[2], which cuts "abc" to "ab"
    // without appending anything.
    MP_strcat(b, 3, "def");
    EXPECT_STREQ("ab", b);
    EXPECT_TRUE(restIs(b, 3, 8, '#'));
    char z[2] = {'#', '#'};
    MP_strcat(z, 0, "def");
    EXPECT_TRUE(restIs(z, 0, 2, '#'));
}

// Size 9 fits "hello-42" (8 characters plus NUL) exactly; size 6 cuts it to "hello". Bytes past
// the size are never written, and size 0 writes nothing.
TEST(BoundedStrings, FormatCutsAndTerminates) {
    struct Case {
        unsigned size;
        const char* want;
    };
    for (const Case& c : {Case{16, "hello-42"}, Case{9, "hello-42"}, Case{6, "hello"}, Case{1, ""}}) {
        char b[16];
        std::memset(b, '#', sizeof b);
        MP_sprintf(b, c.size, "%s-%d", "hello", 42);
        EXPECT_STREQ(c.want, b) << c.size;
        EXPECT_TRUE(restIs(b, c.size, 16, '#')) << c.size;
    }
    char z[2] = {'#', '#'};
    MP_sprintf(z, 0, "%d", 1);
    EXPECT_TRUE(restIs(z, 0, 2, '#'));
}

// Each test gets a fresh directory from mkdtemp. Every path handed out by path() is recorded so
// TearDown can unlink it before removing the directory.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vt-util2-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override {
        for (const auto& p : made) unlink(p.c_str());
        rmdir(dir.c_str());
    }
    std::string path(const char* name) {
        made.push_back(dir + "/" + name);
        return made.back();
    }
    std::string write(const char* name, const std::string& bytes) {
        std::string p = path(name);
        FILE* f = nullptr;
        // MP_fopen returns the stream and also stores it through its first argument.
        EXPECT_NE(nullptr, MP_fopen(&f, p.c_str(), "wb"));
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p;
    }
    // a file of `size` bytes that takes no room on disk
    std::string sparse(const char* name, off_t size) {
        std::string p = path(name);
        int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(0, ftruncate(fd, size));
        close(fd);
        return p;
    }
    std::string dir;
    std::vector<std::string> made;
};

// A missing file gives null, and an empty file gives a one-byte block holding just NUL. Embedded
// NUL bytes are kept, and the terminator is added after the file's length, here at index 5.
TEST_F(Files, LoadsWholeFilesWithATerminatingNul) {
    EXPECT_EQ(nullptr, loadFromFile(path("missing").c_str(), "rb"));

    char* empty = loadFromFile(write("empty", "").c_str(), "rb");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ('\0', empty[0]);
    std::free(empty);

    const std::string bytes("ab\0cd", 5);
    char* block = loadFromFile(write("nul", bytes).c_str(), "rb");
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(bytes, std::string(block, 5));
    EXPECT_EQ('\0', block[5]);
    std::free(block);
}

TEST_F(Files, RefusesFilesBeyondThe32BitCount) {
    // size + 1 would wrap to 0; larger files would be cut
    EXPECT_EQ(nullptr, loadFromFile(sparse("max", static_cast<off_t>(UINT32_MAX)).c_str(), "rb"));
    EXPECT_EQ(nullptr, loadFromFile(sparse("big", static_cast<off_t>(UINT32_MAX) + 10).c_str(), "rb"));
}

TEST_F(Files, OpenAndFormatToAFile) {
    // A non-null value placed beforehand shows that a failed open writes null through the pointer
    // rather than leaving it alone.
    FILE* f = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(nullptr, MP_fopen(&f, (dir + "/no/such/dir").c_str(), "w"));
    EXPECT_EQ(nullptr, f);

    std::string p = path("out.txt");
    ASSERT_NE(nullptr, MP_fopen(&f, p.c_str(), "w"));
    MP_fprintf(f, "%s=%d\n", "n", 5);
    std::fclose(f);
    // Reading the file back checks that MP_fprintf expanded the format into the stream.
    char* text = loadFromFile(p.c_str(), "r");
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("n=5\n", text);
    std::free(text);
}

}  // namespace

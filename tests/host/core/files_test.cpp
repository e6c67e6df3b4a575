// Files read as scenes and images: regular files only, read whole, never
// waited on; every refusal says why.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Files.h"

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantorel-files-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            std::fclose(f);
        }
        return path;
    }
    std::string dir;
};

// Every byte, NULs and bytes past the reader's buffer included; what the text
// held before is replaced.
TEST_F(FilesTest, ReadsARegularFileWhole) {
    std::string bytes;
    for (size_t i = 0; i < 200003; ++i) bytes += static_cast<char>(i * 31 % 256);
    for (const std::string& want : {bytes, std::string()}) {
        const std::string path = write("f", want);
        EXPECT_EQ(vhost::fileTypeProblem(path), "");
        std::string text = "left over", why;
        ASSERT_TRUE(vhost::readRegularFile(path, &text, &why)) << why;
        EXPECT_TRUE(text == want) << text.size() << " bytes";
    }
}

// Neither a FIFO without a writer nor a device is waited on.
TEST_F(FilesTest, RefusesWhatIsNotARegularFile) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, problem;
    } const cases[] = {{dir, "is a directory"}, {fifo, "is not a regular file"}, {"/dev/null", "is not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vhost::fileTypeProblem(c.path), c.problem);
        std::string text, why;
        EXPECT_FALSE(vhost::readRegularFile(c.path, &text, &why));
        EXPECT_EQ(why, c.problem);
    }
}

// A file that cannot be opened is its reader's to report, with the system's
// reason.
TEST_F(FilesTest, AFileThatCannotBeOpenedSaysWhy) {
    const std::string file = write("f", "x");
    struct Case {
        std::string path, why;
    } const cases[] = {{dir + "/missing", "cannot open the file: No such file or directory"},
                       {file + "/x", "cannot open the file: Not a directory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vhost::fileTypeProblem(c.path), "");
        std::string text, why;
        EXPECT_FALSE(vhost::readRegularFile(c.path, &text, &why));
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace

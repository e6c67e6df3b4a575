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
        std::string text = "left over", why;
        ASSERT_TRUE(vhost::readRegularFile(path, &text, &why)) << why;
        EXPECT_TRUE(text == want) << text.size() << " bytes";
        vhost::InputFile file;
        ASSERT_TRUE(file.open(path, &why)) << why;
        EXPECT_EQ(file.size(), want.size());
        text = "left over";
        ASSERT_TRUE(file.readAll(&text, &why)) << why;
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
        vhost::InputFile file;
        std::string text, why;
        EXPECT_FALSE(file.open(c.path, &why));
        EXPECT_EQ(why, c.problem);
        EXPECT_FALSE(file.isOpen());
        why.clear();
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
        vhost::InputFile file;
        std::string text, why;
        EXPECT_FALSE(file.open(c.path, &why));
        EXPECT_EQ(why, c.why);
        why.clear();
        EXPECT_FALSE(vhost::readRegularFile(c.path, &text, &why));
        EXPECT_EQ(why, c.why);
    }
}

// An open file reads the file it checked, whatever its path names since:
// another file renamed over it, a FIFO, nothing. Moved, it stays open once.
TEST_F(FilesTest, AnOpenFileReadsTheFileItChecked) {
    const std::string path = write("f", "checked"), other = write("g", "other"), fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string why;
    vhost::InputFile first;
    ASSERT_TRUE(first.open(path, &why)) << why;
    const vhost::FileId id = first.id();
    EXPECT_TRUE(id.same(vhost::fileIdOf(path)));
    EXPECT_FALSE(id.same(vhost::fileIdOf(other)));
    for (const std::string& replacement : {other, fifo, std::string()}) {
        SCOPED_TRACE(replacement);
        if (replacement.empty()) ASSERT_EQ(::unlink(path.c_str()), 0);
        else ASSERT_EQ(::rename(replacement.c_str(), path.c_str()), 0);
        vhost::InputFile file(std::move(first));
        EXPECT_FALSE(first.isOpen());
        std::string text;
        ASSERT_TRUE(file.readAll(&text, &why)) << why;
        EXPECT_EQ(text, "checked");
        char part[3];
        EXPECT_EQ(file.readAt(4, part, 3), 3);
        EXPECT_EQ(std::string(part, 3), "ked");
        EXPECT_TRUE(file.id().same(id));
        EXPECT_EQ(file.path(), path);
        first = std::move(file);
    }
}

}  // namespace

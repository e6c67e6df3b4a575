// Script-style files, folders and console on a temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TempDir.h"
#include "_JST.h"

using Str = _JST::String<>;
using File = _JST::File<>;
using Folder = _JST::Folder<>;

namespace {
// Copies by size, so bytes after an embedded NUL are kept.
std::string s(const Str& x) { return std::string(x.str.data(), x.str.size()); }
// Sorting makes the comparison independent of listing order.
std::vector<std::string> sorted(const _JST::Array<>& a) {
    std::vector<std::string> v;
    for (size_t i = 0; i < a.length(); ++i) v.push_back(s(a[i]));
    std::sort(v.begin(), v.end());
    return v;
}
}  // namespace

using JstFile = TempDirTest;

// Names split on either '/' or '\'. A trailing separator leaves an empty name, a bare name has an
// empty parent, and fullName returns the path exactly as given.
TEST(JstPath, NameAndParent) {
    struct Case {
        const char* path;
        const char* name;
        const char* parent;
    } cases[] = {
        {"/a/b", "b", "/a"},
        {"/a", "a", ""},
        {"a", "a", ""},
        {"/a/b/", "", "/a/b"},
        {"C:\\x\\y.txt", "y.txt", "C:\\x"},
        {"a/b\\c", "c", "a/b"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        File f(c.path);
        EXPECT_EQ(s(f.name()), c.name) << c.path;
        EXPECT_EQ(s(f.fullName()), c.path);
        EXPECT_EQ(s(f.parent().fullName()), c.parent) << c.path;
        EXPECT_EQ(f.parent().getType(), 5);
    }
}

TEST_F(JstFile, Exists) {
    EXPECT_FALSE(File("").exists());
    EXPECT_TRUE(Folder(dir.c_str()).exists());
    EXPECT_FALSE(File(at("nothing").c_str()).exists());
}

// Modes are numbered 1 for 'r', 2 for 'w' and 4 for 'a', and a failed open leaves mode 0 and no
// stream. Reopening closes the previous stream first, writes fail in read mode, and closing an
// already closed file still returns true.
TEST_F(JstFile, OpenModes) {
    File f(at("f").c_str());
    EXPECT_FALSE(f.open('r'));  // missing
    EXPECT_EQ(f.mode, 0);
    EXPECT_FALSE(f.open('e'));  // edit needs an existing file
    EXPECT_FALSE(f.open('x'));
    EXPECT_EQ(f.mode, 0);
    EXPECT_EQ(f.fp, nullptr);
    ASSERT_TRUE(f.open('w'));
    EXPECT_EQ(f.mode, 2);
    EXPECT_TRUE(f.write("hello"));
    ASSERT_TRUE(f.open('a'));  // closes (and flushes) the first stream
    EXPECT_EQ(f.mode, 4);
    EXPECT_TRUE(f.write("!"));
    ASSERT_TRUE(f.open('r'));
    EXPECT_EQ(f.mode, 1);
    EXPECT_FALSE(f.write("no"));
    EXPECT_EQ(s(f.read(0)), "hello!");
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(f.close());
    EXPECT_EQ(f.mode, 0);
    EXPECT_FALSE(File("").open('w'));
}

// Writing an empty string returns false even on an open file, and so does writing to a file never
// opened.
TEST_F(JstFile, WriteEmptyIsFalse) {
    File f(at("f").c_str());
    ASSERT_TRUE(f.open('w'));
    EXPECT_FALSE(f.write(""));
    EXPECT_FALSE(File(at("g").c_str()).write("closed"));
}

// read(0) reads to the end. A count larger than what is left returns only the rest and sets eof,
// and a count near SIZE_MAX also works when read from the start.
TEST_F(JstFile, Read) {
    put(at("f"), "abcde");
    File f(at("f").c_str());
    EXPECT_EQ(s(f.read(3)), "");  // closed
    ASSERT_TRUE(f.open('r'));
    EXPECT_EQ(s(f.read(0)), "abcde");
    EXPECT_EQ(f.tell(), 5);
    EXPECT_EQ(s(f.read(0)), "");
    ASSERT_TRUE(f.seek(1, File::SEEK_FROM_START));
    EXPECT_EQ(s(f.read(2)), "bc");
    EXPECT_FALSE(f.eof());
    // a count far beyond the file reads what is there and never more
    EXPECT_EQ(s(f.read(SIZE_MAX)), "de");
    EXPECT_TRUE(f.eof());
    ASSERT_TRUE(f.seek(0, File::SEEK_FROM_START));
    EXPECT_EQ(s(f.read(SIZE_MAX - 1)), "abcde");
}

// The returned text ends at the first NUL, but the read still consumes the whole file.
TEST_F(JstFile, ReadStopsAtNul) {
    put(at("f"), std::string("ab\0cd", 5));
    File f(at("f").c_str());
    ASSERT_TRUE(f.open('r'));
    EXPECT_EQ(s(f.read(0)), "ab");
    EXPECT_EQ(f.tell(), 5);  // the bytes after the NUL were consumed
}

// Only '\n' ends a line. A '\r' just after it is skipped and one just before it stays in the line;
// NULs are dropped and other control bytes kept. A final '\n' adds no empty line because the loop
// stops at the end of the file.
TEST_F(JstFile, Readln) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"AB\n\rC", {"AB", "C"}},
        {"A\r\nB", {"A\r", "B"}},
        {"A\n\nB\n", {"A", "", "B"}},
        {std::string("A\0B\x01\n", 5), {"AB\x01"}},
    };
    for (const Case& c : cases) {
        put(at("f"), c.bytes);
        File f(at("f").c_str());
        ASSERT_TRUE(f.open('r'));
        std::vector<std::string> got;
        while (f.tell() < static_cast<long>(c.bytes.size())) got.push_back(s(f.readln()));
        EXPECT_EQ(got, c.lines);
    }
    EXPECT_EQ(s(File(at("f").c_str()).readln()), "");  // closed
}

// A file not opened reports tell -1 and eof true, and refuses seek. SEEK_FROM_END counts back from
// the end: 10 - 2 = 8, then 8 - 3 = 5. An unknown mode, a target before the start (10 - 11) and
// LONG_MIN are refused.
TEST_F(JstFile, SeekTellEof) {
    put(at("f"), "0123456789");
    File f(at("f").c_str());
    EXPECT_EQ(f.tell(), -1);
    EXPECT_TRUE(f.eof());
    EXPECT_FALSE(f.seek(0, File::SEEK_FROM_START));
    ASSERT_TRUE(f.open('r'));
    EXPECT_TRUE(f.seek(2, File::SEEK_FROM_END));
    EXPECT_EQ(f.tell(), 8);
    EXPECT_TRUE(f.seek(-3, File::SEEK_FROM_CURRENT));
    EXPECT_EQ(f.tell(), 5);
    EXPECT_FALSE(f.seek(0, static_cast<File::SEEK_MODE>(3)));
    EXPECT_FALSE(f.seek(11, File::SEEK_FROM_END));  // before the start
    EXPECT_FALSE(f.seek(LONG_MIN, File::SEEK_FROM_END));
}

// The end is found even with the written bytes still buffered, so 10 - 2 = 8 and "xy" overwrites
// the last two bytes.
TEST_F(JstFile, SeekFromEndSeesBufferedData) {
    File f(at("f").c_str());
    ASSERT_TRUE(f.open('w'));
    ASSERT_TRUE(f.write("0123456789"));  // still in the stream's buffer
    ASSERT_TRUE(f.seek(2, File::SEEK_FROM_END));
    EXPECT_EQ(f.tell(), 8);
    ASSERT_TRUE(f.write("xy"));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(get(at("f")), "01234567xy");
}

// In edit mode, a write straight after a read lands at the current position, replacing "line2",
// and the following read sees the remaining "\n".
TEST_F(JstFile, EditReadsThenWritesInPlace) {
    put(at("f"), "line1\nline2\n");
    File f(at("f").c_str());
    ASSERT_TRUE(f.open('e'));
    EXPECT_EQ(s(f.readln()), "line1");
    ASSERT_TRUE(f.write("LINE2"));
    EXPECT_EQ(s(f.read(0)), "\n");
    ASSERT_TRUE(f.close());
    EXPECT_EQ(get(at("f")), "line1\nLINE2\n");
}

// Removing an open file fails and leaves the file in place. Once closed it is removed, and a
// second remove fails.
TEST_F(JstFile, Remove) {
    put(at("f"), "x");
    File f(at("f").c_str());
    ASSERT_TRUE(f.open('r'));
    EXPECT_FALSE(f.remove());
    EXPECT_TRUE(fs::exists(at("f")));
    f.close();
    EXPECT_TRUE(f.remove());
    EXPECT_FALSE(fs::exists(at("f")));
    EXPECT_FALSE(f.remove());
    EXPECT_FALSE(File("").remove());
}

// Creation fails for an empty path, a missing parent or an existing folder, and a new folder gets
// 0777 less the umask. Remove fails while the folder still holds a file.
TEST_F(JstFile, FolderCreateRemove) {
    EXPECT_FALSE(Folder("").create());
    EXPECT_FALSE(Folder(at("missing/child").c_str()).create());
    Folder d(at("d").c_str());
    EXPECT_TRUE(d.create());
    EXPECT_FALSE(d.create());  // already there
    // umask can only be read by setting it, so it is set to 0 and put straight back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(at("d")).permissions() & fs::perms::all, static_cast<fs::perms>(0777 & ~mask));
    put(at("d/x"), "x");
    EXPECT_FALSE(d.remove());
    fs::remove(at("d/x"));
    EXPECT_TRUE(d.remove());
    EXPECT_FALSE(d.exists());
    EXPECT_FALSE(Folder("").remove());
}

// getFiles and getFolders split entries by kind and return full paths; a missing folder gives
// empty lists.
TEST_F(JstFile, FolderListing) {
    put(at("a.txt"), "a");
    put(at("b"), "b");
    fs::create_directory(at("sub"));
    fs::create_directory(at("sub2"));
    Folder d(dir.c_str());
    EXPECT_EQ(sorted(d.getFiles()), (std::vector<std::string>{at("a.txt"), at("b")}));
    EXPECT_EQ(sorted(d.getFolders()), (std::vector<std::string>{at("sub"), at("sub2")}));
    EXPECT_EQ(Folder(at("sub").c_str()).getFiles().length(), 0u);
    EXPECT_EQ(Folder(at("missing").c_str()).getFiles().length(), 0u);
    EXPECT_EQ(Folder(at("missing").c_str()).getFolders().length(), 0u);
}

// Text goes out as is, with '%' sequences not read as formats, and Writeln("") gives a bare
// newline.
TEST(JstDollar, WritesTextAsIs) {
    testing::internal::CaptureStdout();
    _JST::Dollar<>::Write("100% %s %n");
    _JST::Dollar<>::Writeln("");
    _JST::Dollar<>::Writeln("end");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100% %s %n\nend\n");
}

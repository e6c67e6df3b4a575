// The image writers that take an open output: every byte goes through its
// descriptor (never a file opened again by name), and a failed write names
// the file as the caller shows it with the system's reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "formats/ExrFile.h"
#include "formats/Png.h"

namespace {

struct Writer {
    const char* what;
    std::function<bool(const vhost::OpenOutput&, std::string*)> write;
};

std::vector<Writer> writers() {
    std::vector<Writer> w = {
        {"PNG rows",
         [](const vhost::OpenOutput& f, std::string* e) {
             return vhost::writePngRows(f, 64, 32, 8, [](int y, uint8_t* o) { std::fill(o, o + 256, uint8_t(y)); }, e);
         }},
        {"PNG image",
         [](const vhost::OpenOutput& f, std::string* e) {
             vhost::Image image;
             image.width = 64;
             image.height = 32;
             image.bitDepth = 16;
             image.rgba.assign(64 * 32 * 4, 40000);
             return vhost::writePng(f, image, e);
         }},
    };
    if (vhost::exrAvailable())
        w.push_back({"OpenEXR", [](const vhost::OpenOutput& f, std::string* e) {
                         return vhost::writeExr(f, 64, 32, std::vector<PF_PixelFloat>(64 * 32, PF_PixelFloat{1, 0.5f, 0.25f, 0}), e);
                     }});
    return w;
}

// The file is renamed once open: what is written lands in it, under its new
// name, and nothing appears at the old one.
TEST(OutputWriters, WriteThroughTheDescriptorAlone) {
    char dir[] = "/tmp/vantorel-writers-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string named = std::string(dir) + "/out", moved = std::string(dir) + "/moved";
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.what);
        const int fd = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::rename(named.c_str(), moved.c_str()), 0);
        std::string err;
        EXPECT_TRUE(w.write(vhost::OpenOutput{fd, "\"out\""}, &err)) << err;
        ::close(fd);
        struct stat st {};
        EXPECT_NE(::stat(named.c_str(), &st), 0);
        ASSERT_EQ(::stat(moved.c_str(), &st), 0);
        EXPECT_GT(st.st_size, 100);
        ::unlink(moved.c_str());
    }
    ::rmdir(dir);
}

// A full disk, as /dev/full gives it.
TEST(OutputWriters, AFailedWriteNamesTheFileAndTheSystemsReason) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.what);
        std::string err;
        EXPECT_FALSE(w.write(vhost::OpenOutput{fd, "\"full/out.png\""}, &err));
        EXPECT_EQ(err, "cannot write \"full/out.png\": No space left on device");
    }
    ::close(fd);
}

}  // namespace

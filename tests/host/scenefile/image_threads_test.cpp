// The scene's images are made on the host's threads alone, as many as the
// user chose, all of them at work at once: no thread of their own, a failing
// file named as in scene order whatever thread read it, nothing half made and
// nothing left running.
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ThreadPool.h"
#include "formats/Png.h"
#include "formats/Raster.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"
#include "suites/Suites.h"

namespace {

// Threads started in this program since the count was reset, and those of
// them still running.
std::atomic<int> g_started{0}, g_alive{0};

struct Start {
    void* (*fn)(void*);
    void* arg;
};

void* counted(void* p) {
    const Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    void* result = start.fn(start.arg);
    --g_alive;
    return result;
}

}  // namespace

// Every thread the program starts goes through here: std::thread and the
// PNG reader's own alike.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    Start* start = new Start{fn, arg};
    ++g_alive;  // from here: the thread may end before this returns
    const int e = real(thread, attr, counted, start);
    if (e != 0) {
        delete start;
        --g_alive;
    } else {
        ++g_started;
    }
    return e;
}

namespace {

// Threads reading the watched files at the same moment: a thread is at work
// on a file from its first read of it to its first read of another (each
// reads one file at a time). On entering, it waits, 5 seconds at most in all,
// until `g_want` are at work, so that every thread that could read beside it
// does.
std::atomic<bool> g_watch{false};
std::atomic<unsigned> g_round{0};  // a new round forgets each thread's file
std::atomic<int> g_atWork{0}, g_mostAtWork{0}, g_want{1};
std::set<std::pair<dev_t, ino_t>> g_watched;  // set before the watch starts
thread_local unsigned t_round = 0;
thread_local int t_file = -1;

void reading(int fd) {
    struct stat st {};
    if (!g_watch.load() || ::fstat(fd, &st) != 0 || !g_watched.count({st.st_dev, st.st_ino})) return;
    if (t_round != g_round.load()) {
        t_round = g_round.load();
        t_file = -1;
    }
    if (fd == t_file) return;
    if (t_file >= 0) --g_atWork;
    t_file = fd;
    const int now = ++g_atWork;
    for (int most = g_mostAtWork.load(); now > most && !g_mostAtWork.compare_exchange_weak(most, now);) {
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_atWork.load() < g_want.load())
        if (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else g_want = 0;  // never reached: no one waits again
}

}  // namespace

// Every read of a file at an offset goes through here: the image files are
// read so.
extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
    using Read = ssize_t (*)(int, void*, size_t, off_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "pread"));
    reading(fd);
    return real(fd, buf, n, offset);
}
extern "C" ssize_t pread64(int fd, void* buf, size_t n, off64_t offset) {
    using Read = ssize_t (*)(int, void*, size_t, off64_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "pread64"));
    reading(fd);
    return real(fd, buf, n, offset);
}

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int threadsRunning() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

class ImageThreads : public ::testing::Test {
protected:
    static constexpr int kFiles = 8, kW = 1024, kH = 512;

    void SetUp() override {
        char tmpl[] = "/tmp/vantorel_images_XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(tmpl));
        dir = tmpl;
        // noise: each file's image data is over the size whose deflate check may take a thread
        for (int f = 0; f < kFiles; ++f) {
            vhost::Image image;
            image.width = kW;
            image.height = kH;
            image.rgba.resize(size_t{kW} * kH * 4);
            uint32_t x = 2463534242u + static_cast<uint32_t>(f);
            for (uint16_t& v : image.rgba) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                v = static_cast<uint16_t>(x >> 24);
            }
            std::string why;
            ASSERT_TRUE(vhost::writePng(file(f), image, &why)) << why;
            ASSERT_GT(contents(file(f)).size(), vhost::kPngCheckBeside);
            struct stat st {};
            ASSERT_EQ(::stat(file(f).c_str(), &st), 0);
            g_watched.insert({st.st_dev, st.st_ino});
        }
    }
    void TearDown() override {
        g_watched.clear();
        for (int f = 0; f < kFiles; ++f) std::remove(file(f).c_str());
        ::rmdir(dir.c_str());
    }

    std::string file(int f) const { return dir + "/f" + std::to_string(f) + ".png"; }

    // The first `files` files, one layer each on lines 2, 3, ..., then a pattern.
    std::string scene(int files) const {
        std::string text = "{ \"layers\": [";
        for (int f = 0; f < files; ++f)
            text += "\n{ \"name\": \"F" + std::to_string(f) + "\", \"type\": \"image\", \"source\": { \"file\": \"" +
                    file(f) + "\" } },";
        text += R"(
{ "name": "P", "type": "image", "source": { "pattern": "checker", "width": 640, "height": 480, "cells": 7 } } ] })";
        return text;
    }

    const vhost::Raster& raster(const std::string& name) {
        vhost::Scene& sc = host.ext<vhost::Scene>();
        return *sc.itemById(sc.layerByName(name.c_str())->sourceId)->image.raster;
    }

    vhost::Host host{vhost::installSuites};
    std::string dir;
};

// At one thread no thread is started, not even for a large stream's deflate
// check; at three, none to read the files beside the pool's (a check may
// take one where one of the three would sit idle), and the three read files
// at the same moment: as many at work as the user chose, never more. The
// pixels are the files' and the pattern's.
TEST_F(ImageThreads, ImagesAreMadeOnTheUsersThreadsAlone) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        vhost::setIterateThreads(threads);
        std::string err;
        ASSERT_TRUE(vhost::loadSceneText(host, scene(kFiles), "s.json", "", &err, vhost::kSceneImagePixels,
                                         vhost::ImagePixels::Later))
            << err;
        g_started = 0;
        const int running = threadsRunning();  // the pool's, and a sanitizer's own
        ++g_round;
        g_atWork = 0;
        g_mostAtWork = 0;
        g_want = threads;
        g_watch = true;
        const bool made = vhost::makeSceneImages(host, &err);
        g_watch = false;
        ASSERT_TRUE(made) << err;
        EXPECT_EQ(g_mostAtWork.load(), threads);
        EXPECT_LE(g_started.load(), threads == 1 ? 0 : kFiles);
        EXPECT_EQ(g_alive.load(), threads - 1);
        EXPECT_EQ(threadsRunning(), running);
        for (int f = 0; f < kFiles; ++f) {
            vhost::Image want;
            ASSERT_TRUE(vhost::readPng(file(f), &want, &err)) << err;
            const vhost::Raster& r = raster("F" + std::to_string(f));
            ASSERT_EQ(r.kind, vhost::Raster::Kind::Bits8);
            ASSERT_EQ(r.p8.size(), size_t{kW} * kH);
            for (size_t i = 0; i < r.p8.size(); ++i) {
                const PF_Pixel& p = r.p8[i];
                const uint16_t* q = &want.rgba[4 * i];
                ASSERT_TRUE(p.red == q[0] && p.green == q[1] && p.blue == q[2] && p.alpha == q[3]) << "file " << f;
            }
        }
        const vhost::SourceImage checker = vhost::checkerImage(640, 480, 7);
        ASSERT_EQ(raster("P").pf.size(), size_t{640} * 480);
        EXPECT_EQ(0, std::memcmp(raster("P").pf.data(), checker.raster->pf.data(), 640 * 480 * sizeof(PF_PixelFloat)));
    }
}

// A lone large file at two threads: its check runs beside its inflate on the
// thread left idle, at one after it; the same pixels either way. A file read
// through libpng's stream is checked as it is inflated, on no thread of its own.
TEST_F(ImageThreads, ALargeStreamsCheckTakesAThreadOnlyWhereOneIsIdle) {
    for (int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        vhost::setIterateThreads(threads);
        vhost::PngSize size;
        std::string err;
        ASSERT_TRUE(vhost::readPngSize(file(0), &size, &err)) << err;
        g_started = 0;
        vhost::Raster r;
        ASSERT_TRUE(vhost::readPngRaster(file(0), size, r, &err)) << err;
        EXPECT_EQ(g_started.load(), size.read == vhost::PngRead::Whole ? threads - 1 : 0);
        vhost::Image want;
        ASSERT_TRUE(vhost::readPng(file(0), &want, &err)) << err;
        ASSERT_EQ(r.p8.size(), size_t{kW} * kH);
        EXPECT_EQ(r.p8[kW * kH - 1].red, want.rgba[4 * (kW * kH - 1)]);
    }
}

// Eight files on two threads, one or two of them damaged after the load has
// counted them: the refusal names the first damaged in scene order, every
// image shows nothing (none is left half made), and no thread but the pool's
// is left.
TEST_F(ImageThreads, TheFirstFailingFileInSceneOrderIsNamedWhateverThreadReadIt) {
    const struct Case {
        std::vector<int> damaged;
        int named;
    } cases[] = {{{4}, 4}, {{1, 4}, 1}, {{6, 2}, 2}, {{7}, 7}, {{0}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("file " + std::to_string(c.named));
        vhost::setIterateThreads(2);
        std::string err;
        ASSERT_TRUE(vhost::loadSceneText(host, scene(kFiles), "s.json", "", &err, vhost::kSceneImagePixels,
                                         vhost::ImagePixels::Later))
            << err;
        std::vector<std::string> kept;
        for (int f : c.damaged) {
            // a byte of image data flipped: its chunk's checksum is wrong
            kept.push_back(contents(file(f)));
            std::string bytes = kept.back();
            bytes[bytes.find("IDAT") + 100] ^= 0x5A;
            std::ofstream(file(f), std::ios::binary | std::ios::trunc) << bytes;
        }
        g_started = 0;
        const int running = threadsRunning();
        EXPECT_FALSE(vhost::makeSceneImages(host, &err));
        const std::string named = "s.json:" + std::to_string(c.named + 2) + ": layers[" + std::to_string(c.named) +
                                  "].source.file: cannot read \"" + file(c.named) + "\": ";
        EXPECT_EQ(err.substr(0, named.size()), named);
        EXPECT_LE(g_started.load(), kFiles);  // no thread to read a file: a check's at most, each
        EXPECT_EQ(g_alive.load(), 1);                // the pool's second
        EXPECT_EQ(threadsRunning(), running);
        for (const std::string name : {"F0", "F3", "F5", "F7", "P"}) {
            const vhost::Raster& r = raster(name);
            EXPECT_FALSE(r.made()) << name;
            EXPECT_TRUE(r.p8.empty() && r.p16.empty() && r.pf.empty()) << name;
        }
        for (size_t i = 0; i < c.damaged.size(); ++i)
            std::ofstream(file(c.damaged[i]), std::ios::binary | std::ios::trunc) << kept[i];
    }
}

}  // namespace

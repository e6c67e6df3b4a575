// vantorel-render as a user runs it: options, messages, exit codes, files.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>
#include <regex>
#include <sstream>

#include "formats/ExrFile.h"
#include "formats/Png.h"
#include "formats/Raster.h"
#include "scenefile/SceneFile.h"
#include "suites/Suites.h"
#include "SmartFixture.h"

namespace smart {
namespace {

struct Outcome {
    int code;
    std::string output;  // stdout and stderr
};

// args starting with -c: a shell command line instead of the renderer's arguments
Outcome run(const std::string& args) {
    const std::string cmd =
        (args.rfind("-c ", 0) == 0 ? "sh " + args : std::string(VANTOREL_RENDER_EXE) + " " + args) + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    Outcome r{-1, {}};
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A scratch directory of this test, removed with its files at the end.
struct Dir {
    std::string path;
    Dir() {
        char tmpl[] = "/tmp/vantorel-cli-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Dir() { std::system(("rm -rf " + path).c_str()); }
    std::string file(const std::string& name, const std::string& text = {}) const {
        const std::string p = path + "/" + name;
        if (!text.empty()) std::ofstream(p) << text;
        return p;
    }
    int entries() const {
        int n = 0;
        if (FILE* p = popen(("ls -A " + path + " | wc -l").c_str(), "r")) {
            if (fscanf(p, "%d", &n) != 1) n = -1;
            pclose(p);
        }
        return n;
    }
};

// The names in the directory that start with `prefix`.
std::vector<std::string> namesStarting(const Dir& d, const std::string& prefix) {
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(d.path.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) found.push_back(d.path + "/" + e->d_name);
        ::closedir(dir);
    }
    return found;
}

mode_t typeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// The renderer's command line with a test library preloaded, its variables
// before it, for run().
std::string preloaded(const std::string& library, const std::string& variables, const std::string& args) {
    return "-c 'LD_PRELOAD=" + library + " " + variables + " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 " +
           VANTOREL_RENDER_EXE + " " + args + "'";
}

std::string contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

size_t lines(const std::string& output) { return static_cast<size_t>(std::count(output.begin(), output.end(), '\n')); }

// A scene's texture read from an image file instead of the UV pattern.
std::string withTextureFile(std::string text, const std::string& file) {
    const std::string pattern = "\"pattern\": \"uv\", \"width\": 150, \"height\": 75";
    text.replace(text.find(pattern), pattern.size(), "\"file\": \"" + file + "\"");
    return text;
}

SceneText small() {
    SceneText s;
    s.W = 160;
    s.H = 90;
    s.TW = 150;
    s.TH = 75;
    return s;
}

TEST(SmartCli, RendersAScenePngInTheDepthOfTheRender) {
    Dir d;
    const std::string scene = d.file("s.scene", small().str());
    struct Case {
        const char* args;
        int fileBits;
    };
    for (const Case& c : {Case{"", 8}, Case{"--bit-depth 16", 16}, Case{"--bit-depth 32", 16}}) {
        SCOPED_TRACE(c.args);
        const std::string out = d.file("out.png");
        Outcome r = run(scene + " -o " + out + " " + c.args);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(out + ": 160x90"), std::string::npos) << r.output;
        // the whole time, from the start to the file written, and the render's own, each named
        const std::regex times(", [0-9]+\\.[0-9]{2} s in all, [0-9]+\\.[0-9]{2} s rendering\n");
        EXPECT_TRUE(std::regex_search(r.output, times)) << r.output;
        vhost::Image img;
        std::string err;
        ASSERT_TRUE(vhost::readPng(out, &img, &err)) << err;
        EXPECT_EQ(img.width, 160);
        EXPECT_EQ(img.height, 90);
        EXPECT_EQ(img.bitDepth, c.fileBits);
        // the front centre of the surface: opaque, texture (0.5, 0.5)
        const size_t i = (static_cast<size_t>(45) * 160 + 80) * 4;
        const double full = c.fileBits == 8 ? 255.0 : 65535.0;
        EXPECT_NEAR(img.rgba[i + 3] / full, 1.0, 1e-9);
        EXPECT_NEAR(img.rgba[i + 0] / full, 0.5, 0.03);
        EXPECT_NEAR(img.rgba[i + 1] / full, 0.5, 0.03);
    }
    EXPECT_EQ(d.entries(), 2);  // the scene and the picture: no temporary left
}

// The file holds exactly the samples of the frame the host rendered, in every
// depth, straight from the output world.
TEST(SmartCli, PngSamplesAreTheRenderedFrame) {
    Dir d;
    SceneText s = small();
    s.effect = "\"Self Shadow\": true";
    const std::string scene = d.file("s.scene", s.str());
    for (int bits : {8, 16, 32}) {
        SCOPED_TRACE(bits);
        const std::string out = d.file("out.png");
        Outcome r = run(scene + " -o " + out + " --bit-depth " + std::to_string(bits));
        ASSERT_EQ(r.code, 0) << r.output;
        vhost::Image file;
        std::string err;
        ASSERT_TRUE(vhost::readPng(out, &file, &err)) << err;
        vhost::RenderOptions o;
        o.bitDepth = bits;
        const auto in = render(s.str(), o);
        ASSERT_TRUE(in->report.ok()) << in->report.describe();
        const vhost::Image want = vhost::toPngImage(in->frame());
        EXPECT_EQ(file.bitDepth, want.bitDepth);
        EXPECT_TRUE(file.rgba == want.rgba);
    }
}

// Scene images are decoded on threads of their own: the file holds the frame
// the host renders from the same images, and a damaged image is refused in
// the same words.
TEST(SmartCli, SceneImagesDecodedOnThreadsGiveTheSameFrameAndRefusals) {
    Dir d;
    struct Case {
        int bits;
        bool damaged;
    } const cases[] = {{8, false}, {16, false}, {8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits" << (c.damaged ? ", damaged" : ""));
        const std::string tex = d.path + "/tex.png";
        const int tw = 150, th = 75;
        std::string err;
        ASSERT_TRUE(vhost::writePngRows(
            tex, tw, th, c.bits,
            [&](int y, uint8_t* o) {
                for (int i = 0; i < tw * 4 * c.bits / 8; ++i)
                    o[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 13 + y * 7 + (i * y) % 11));
            },
            &err))
            << err;
        if (c.damaged) {
            ASSERT_EQ(::truncate(tex.c_str(), 300), 0);
        }
        SceneText s = small();
        s.effect = "\"Self Shadow\": true";
        std::string text = s.str();
        const std::string pattern = "\"pattern\": \"uv\", \"width\": 150, \"height\": 75";
        ASSERT_NE(text.find(pattern), std::string::npos);
        text.replace(text.find(pattern), pattern.size(), "\"file\": \"tex.png\"");
        const std::string scene = d.file("s.scene", text);
        const std::string out = d.path + "/out.png";
        const Outcome r = run(scene + " -o " + out);
        vhost::RenderReport in;
        {
            vhost::Host host{vhost::installSuites};
            vhost::RenderOptions o;
            o.threads = 4;
            in = vhost::renderFrame(host, plugin(), vhost::sceneFromFile(scene), o);
        }
        if (c.damaged) {
            ASSERT_FALSE(in.sceneError.empty());
            EXPECT_EQ(r.code, 1);
            // after libpng's own line, once
            const size_t at = r.output.find("vantorel-render: ");
            ASSERT_NE(at, std::string::npos) << r.output;
            EXPECT_EQ(r.output.substr(at), "vantorel-render: " + in.sceneError + "\n");
            EXPECT_LE(std::count(r.output.begin(), r.output.end(), '\n'), 2) << r.output;
            EXPECT_FALSE(exists(out));
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.output;
        ASSERT_TRUE(in.ok()) << in.describe();
        vhost::Image file;
        ASSERT_TRUE(vhost::readPng(out, &file, &err)) << err;
        EXPECT_TRUE(file.rgba == vhost::toPngImage(in.frame).rgba);
        std::remove(out.c_str());
    }
}

// A frame larger than the memory left: one message naming the frame and what
// it needs, a failing exit, no file.
TEST(SmartCli, AFrameBeyondTheMemoryLeftIsRefusedInOneMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    Dir d;
    SceneText s;
    s.W = s.H = 6000;  // 2 x 144 MB of worlds, more than the 400 MB limit leaves
    const std::string scene = d.file("big.scene", s.str());
    const std::string out = d.path + "/big.png";
    const Outcome r = run("-c 'ulimit -v 400000; exec " + std::string(VANTOREL_RENDER_EXE) + " " + scene + " -o " + out + "'");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("not enough memory for the 6000x6000 frame: it needs about "), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("nothing written"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(d.entries(), 1);
}

// A PNG file of the colour type, 8 bits, whose image data (a zlib stream) is
// one chunk.
void writePngOf(const std::string& path, int width, int height, int type, const std::vector<uint8_t>& z) {
    std::ofstream f(path, std::ios::binary);
    auto put32 = [&](uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        f.write(b, 4);
    };
    auto chunk = [&](const char* t, const uint8_t* data, size_t n) {
        put32(static_cast<uint32_t>(n));
        f.write(t, 4);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        put32(static_cast<uint32_t>(crc32(crc32(0, reinterpret_cast<const Bytef*>(t), 4), data, static_cast<uInt>(n))));
    };
    f.write("\x89PNG\r\n\x1a\n", 8);
    const uint8_t ihdr[13] = {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                              uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height),
                              8, uint8_t(type), 0, 0, 0};
    chunk("IHDR", ihdr, 13);
    chunk("IDAT", z.data(), z.size());
    chunk("IEND", ihdr, 0);
}

// A blank PNG file of the colour type (2 RGB, 6 RGBA), 8 bits.
void writeBlankPng(const std::string& path, int width, int height, int type) {
    const size_t row = static_cast<size_t>(width) * (type == 6 ? 4 : 3) + 1;
    std::vector<uint8_t> zeros(row, 0), z(compressBound(static_cast<uLong>(row)) * height / 64 + (1 << 16));
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_RLE), Z_OK);
    zs.next_out = z.data();
    zs.avail_out = static_cast<uInt>(z.size());
    for (int y = 0; y < height; ++y) {
        zs.next_in = zeros.data();
        zs.avail_in = static_cast<uInt>(row);
        ASSERT_NE(deflate(&zs, y + 1 == height ? Z_FINISH : Z_NO_FLUSH), Z_STREAM_ERROR);
        ASSERT_GT(zs.avail_out, 0u);
    }
    z.resize(zs.total_out);
    deflateEnd(&zs);
    writePngOf(path, width, height, type, z);
}

// A scene whose images do not fit beside its frame, under a limit its frame
// alone fits in: refused before any image is made (the file is damaged past
// its header, which reading it would tell), in one message whose figures add
// up to more than is available; no bad_alloc, nothing written. Reading a file
// that is not RGBA takes memory of its own, before the frame takes any: the
// larger of the two counts, for as many files at once as there are threads.
// On one thread, one file is read at a time: the same scene, undamaged, fits.
TEST(SmartCli, AScenesImagesAreCountedWithItsFrameBeforeAnyIsMade) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    Dir d;
    std::string err;
    const std::string rgb = d.path + "/rgb.png";
    writeBlankPng(rgb, 4096, 4096, 2);
    vhost::PngSize size;
    ASSERT_TRUE(vhost::readPngSize(rgb, &size, &err)) << err;
    const vhost::PngRasterBytes rgbBytes = vhost::pngRasterBytes(size);
    const std::string undamaged = contents(rgb);
    std::string damaged = undamaged;
    {
        // a data byte flipped: its checksum is wrong
        const size_t idat = damaged.find("IDAT");
        ASSERT_NE(idat, std::string::npos);
        damaged[idat + 6] = static_cast<char>(damaged[idat + 6] ^ 0x5A);
    }
    // eight files of their own (one file under several names is read once)
    auto copies = [&](const std::string& bytes) {
        for (int i = 0; i < 8; ++i)
            std::ofstream(d.path + "/rgb" + std::to_string(i) + ".png", std::ios::binary | std::ios::trunc) << bytes;
    };
    copies(damaged);
    std::remove(rgb.c_str());

    SceneText frame;  // fits, with its 64 x 64 float pattern
    frame.W = frame.H = 64;
    frame.TW = frame.TH = 64;
    SceneText pattern = frame;
    pattern.TW = pattern.TH = 8192;  // the texture: a 1 GB float pattern
    SceneText files = frame;
    // eight files, each counted, read at once on eight threads
    for (int i = 0; i < 8; ++i) {
        const std::string name = "rgb" + std::to_string(i) + ".png";
        files.layers.push_back("{ \"name\": \"" + name +
                               "\", \"type\": \"image\", \"enabled\": false, \"source\": { \"file\": \"" + name + "\" } }");
    }
    files.effect = "\"Reflection Map\": \"rgb0.png\"";
    const uint64_t mb = 1 << 20;
    const struct Case {
        const char* what;
        std::string scene;
        uint64_t images, reading;  // reading: 0 when the frame takes more
    } cases[] = {
        {"a pattern", pattern.str(), uint64_t{8192} * 8192 * sizeof(PF_PixelFloat), 0},
        // read through libpng's stream, a file takes a few rows beside the frame
        {"image files", files.str(), 8 * rgbBytes.kept + 64 * 64 * sizeof(PF_PixelFloat),
         size.read == vhost::PngRead::Whole ? 8 * rgbBytes.reading : 0},
    };
    const std::string limit = "-c 'ulimit -v 1000000; exec " + std::string(VANTOREL_RENDER_EXE) + " ";
    const std::string out = d.path + "/s.png";
    const Outcome fits = run(limit + d.file("s.scene", frame.str()) + " -o " + out + "'");
    ASSERT_EQ(fits.code, 0) << fits.output;
    std::remove(out.c_str());
    const std::regex message(
        "vantorel-render: not enough memory for the 64x64 frame: it needs about ([0-9]+) MB \\(([0-9]+) MB for the "
        "scene's images, ([0-9]+) MB (for the frame|to read the images' files), ([0-9]+) MB for the program\\), "
        "([0-9]+) MB available; nothing written\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(limit + d.file("s.scene", c.scene) + " -o " + out + " --threads 8'");
        EXPECT_EQ(r.code, 1) << r.output;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.output, m, message)) << r.output;
        auto n = [&](int i) { return std::stoull(m[i].str()); };
        EXPECT_EQ(n(2), (c.images + mb - 1) / mb);
        EXPECT_EQ(m[4].str(), c.reading ? "to read the images' files" : "for the frame");
        if (c.reading) {
            EXPECT_EQ(n(3), (c.reading + mb - 1) / mb);
        }
        EXPECT_EQ(n(1), n(2) + n(3) + n(5));
        EXPECT_GT(n(1), n(6));
        EXPECT_EQ(d.entries(), 9);  // the scene and the image files
    }
    copies(undamaged);
    const Outcome one = run(limit + d.file("s.scene", files.str()) + " -o " + out + " --threads 1'");
    EXPECT_EQ(one.code, 0) << one.output;
}

// A scene file larger than the memory left for it is refused by its size,
// before any of it is read (a sparse file: it takes no disk, and reading it
// would take longer than any user waits): one line naming it, exit 1, nothing
// written.
TEST(SmartCli, ASceneFileLargerThanTheMemoryIsRefusedByItsSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    Dir d;
    const std::string scene = d.path + "/huge.scene";
    const int fd = ::open(scene.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{100} << 30), 0);
    ::close(fd);
    const std::string out = d.path + "/s.png";
    const Outcome r = run("-c 'ulimit -v 1000000; exec " + std::string(VANTOREL_RENDER_EXE) + " " + scene + " -o " +
                          out + "'");
    EXPECT_EQ(r.code, 1) << r.output;
    const std::regex message("vantorel-render: " + scene +
                             ": is 100\\.0 GB, more than the [0-9]+ MB of memory available\n");
    EXPECT_TRUE(std::regex_match(r.output, message)) << r.output;
    EXPECT_EQ(d.entries(), 1);
}

// Threads the system cannot start (their stacks do not fit the address space
// left): one message naming the count, a failing exit, no file.
TEST(SmartCli, ThreadsThatCannotStartAreNamedInOneMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    Dir d;
    const std::string scene = d.file("s.scene", small().str());
    const std::string out = d.path + "/s.png";
    const Outcome r = run("-c 'ulimit -v 400000; ulimit -s 8192; exec " + std::string(VANTOREL_RENDER_EXE) + " " +
                          scene + " --threads 300 -o " + out + "'");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("vantorel-render: cannot start 300 iteration threads (only "), std::string::npos)
        << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(d.entries(), 1);
}

TEST(SmartCli, WritesOpenExrForFloatRenders) {
    if (!vhost::exrAvailable()) GTEST_SKIP() << "built without OpenEXR";
    Dir d;
    const std::string out = d.file("out.exr");
    Outcome r = run(d.file("s.scene", small().str()) + " --bit-depth 32 -o " + out);
    ASSERT_EQ(r.code, 0) << r.output;
    std::ifstream f(out, std::ios::binary);
    char magic[4] = {};
    f.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), std::string("\x76\x2f\x31\x01", 4));
}

TEST(SmartCli, BadInputGetsOneMessageAndNoFile) {
    Dir d;
    const std::string good = d.file("good.scene", small().str());
    SceneText badParam = small();
    badParam.effect = "\"Radius Scael\": 50";
    const std::string bad = d.file("bad.scene", badParam.str());
    const std::string bom = d.file("bom.scene", "\xEF\xBB\xBF" + small().str());
    // a texture one pixel wider than the sides read
    std::string err;
    ASSERT_TRUE(vhost::writePngRows(
        d.path + "/wide.png", 16385, 1, 8, [](int, uint8_t* o) { std::fill(o, o + 4 * 16385, 9); }, &err))
        << err;
    const std::string wide = d.file("wide.scene", withTextureFile(small().str(), "wide.png"));
    d.file("up.scene", withTextureFile(small().str(), "../tex/grad.png"));
    const std::string cd = "-c 'cd " + d.path + " && " + VANTOREL_RENDER_EXE + " ";
    const std::string missing = ": cannot open the file: No such file or directory\n";
    const std::string tex = ":1: layers[0].source.file: cannot read \"";
    const std::string out = d.path + "/out.png";
    struct Case {
        std::string args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {good + " --bit-depth 12 -o " + out, 2, "--bit-depth expects 8, 16 or 32"},
        {good + " --downsample 0 -o " + out, 2, "--downsample expects a whole number from 1"},
        {good + " --threads x -o " + out, 2, "--threads expects a whole number"},
        {good + " --time -1 -o " + out, 2, "--time expects seconds"},
        {good + " --frobnicate -o " + out, 2, "unknown option --frobnicate"},
        {good + " -o", 2, "-o needs a value"},
        {good + " " + good + " -o " + out, 2, "more than one scene"},
        {good + " -o " + d.path + "/out.jpg", 2, "must end in .png or .exr"},
        {d.path + "/missing.scene -o " + out, 1, "missing.scene: cannot open the file"},
        {bad + " -o " + out, 1, "Radius Scael"},
        {good + " -o " + d.path + "/no/such/dir/out.png", 1, "out.png"},
        // only a missing scene is the demo: an empty name is a file that cannot be opened
        {"'' -o " + out, 1, "vantorel-render: \"\"" + missing},
        {"--params extra", 2, "vantorel-render: --params takes nothing else, not \"extra\"\n"},
        {"extra --params", 2, "vantorel-render: --params takes nothing else, not \"extra\"\n"},
        {bom + " -o " + out, 1,
         "vantorel-render: " + bom +
             ": not readable as JSON: line 1, column 1: the text starts with a UTF-8 byte-order mark: save it as "
             "UTF-8 without one\n"},
        {wide + " -o " + out, 1,
         "vantorel-render: " + wide + tex + d.path + "/wide.png\": " + d.path +
             "/wide.png is 16385x1 pixels: image files are read from 1 to 16384 pixels a side\n"},
        // a path as the command line and the scene write it
        {cd + "up.scene -o " + out + "'", 1, "vantorel-render: up.scene" + tex + "../tex/grad.png\"" + missing},
        {cd + "./up.scene -o " + out + "'", 1, "vantorel-render: ./up.scene" + tex + "./../tex/grad.png\"" + missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(lines(r.output), 1u) << r.output;  // no usage after it
        EXPECT_FALSE(exists(out));
    }
    EXPECT_EQ(d.entries(), 6);  // the scenes and the texture only
}

// The usage is what -h and --help show; a call without arguments renders the
// demo, and without -o a frame goes to vantorel.png in the current folder.
TEST(SmartCli, TheUsageIsShownOnRequest) {
    for (const char* help : {"-h", "--help"}) {
        const Outcome r = run(help);
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(r.output.rfind("usage: vantorel-render [SCENE.json]", 0), 0u) << r.output;
        EXPECT_NE(r.output.find("without -o, vantorel.png in the current folder"), std::string::npos) << r.output;
    }
    Dir d;
    d.file("s.scene", small().str());
    for (const char* args : {"", " --downsample 8", " s.scene"}) {
        SCOPED_TRACE(args);
        const Outcome r = run("-c 'cd " + d.path + " && " + VANTOREL_RENDER_EXE + args + "'");
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(r.output.rfind("vantorel.png: ", 0), 0u) << r.output;
        EXPECT_TRUE(exists(d.path + "/vantorel.png"));
        ::unlink((d.path + "/vantorel.png").c_str());
    }
}

TEST(SmartCli, ListsTheParametersByTheirExactNames) {
    Outcome r = run("--params");
    ASSERT_EQ(r.code, 0) << r.output;
    std::istringstream lines(r.output);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) ++n;
    EXPECT_EQ(n, 57);  // a heading and one line per parameter
    for (const char* row : {"1\tTexture\tlayer\tnone", "18\tOpen Parameter\tfixed slider\t0\t0 .. 2",
                            "44\tRender Side\tpopup\t1\t1 .. 3\tFull|Inside|Outside", "39\tReflection Map\tlayer",
                            "9\tPosition XY\tpoint", "53\tFog Color\tcolor\t[255, 255, 255]"})
        EXPECT_NE(r.output.find(row), std::string::npos) << row << "\n" << r.output;
    // the slider that carries the control layer's expression is not shown to the user, and only it
    const std::string hidden = "\n56\tdammy\tfixed slider, hidden\t0\t-32767 .. 32767\t\n";
    EXPECT_NE(r.output.find(hidden), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("hidden"), r.output.rfind("hidden")) << r.output;
}

TEST(SmartCli, TheDemoSceneFileIsTheBuiltInDemo) {
    std::ifstream f(std::string(VANTOREL_SOURCE_DIR) + "/scenes/demo.scene");
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(ss.str(), vhost::demoSceneText());
    vhost::RenderOptions o;
    o.downsample = 4;
    auto r = render(vhost::demoSceneText(), o);
    ASSERT_TRUE(r->report.ok()) << r->report.describe();
    EXPECT_EQ(r->frame().width, 480);
    double covered = 0;
    for (const PF_PixelFloat& p : r->frame().pixels) covered += p.alpha;
    EXPECT_GT(covered, 0.1 * 480 * 270);  // the surface fills a good part of the frame
}

// The scene of a layer whose name is not UTF-8 once crashed the renderer:
// every such name is refused where the file gives it.
TEST(SmartCli, LayerNamesThatAreNotUtf8AreRefusedInOneLine) {
    Dir d;
    const std::string out = d.path + "/out.png";
    for (const std::string name : {"T\xffx", "T\xc0\x80x", "T\xed\xa0\x80x"}) {
        SCOPED_TRACE(::testing::PrintToString(name));
        const std::string scene = d.file(
            "bad.json", R"({"composition":{"width":64,"height":64},"layers":[{"name":")" + name +
                            R"(","type":"image","enabled":false,"source":{"pattern":"uv","width":8,"height":8}},)"
                            R"({"name":"S","type":"solid","width":64,"height":64,"effect":{"Texture":")" +
                            name + R"("}}]})");
        const Outcome r = run(scene + " -o " + out);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_EQ(r.output.rfind("vantorel-render: " + scene + ":1: layers[0].name: a layer name must be UTF-8, not \"T\\x", 0), 0u)
            << r.output;
        EXPECT_EQ(lines(r.output), 1u) << r.output;
        EXPECT_FALSE(exists(out));
    }
}

// The host's times are 32-bit ticks: a later time would wrap around to another.
TEST(SmartCli, ATimeBeyondTheHostsTicksIsRefused) {
    Dir d;
    const std::string scene = d.file("s.scene", small().str());
    const std::string out = d.path + "/out.png";
    const Outcome r = run(scene + " --time 143165577 -o " + out);
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_EQ(r.output, "vantorel-render: --time expects seconds within 71582788.2333 seconds at 30 frames per second, "
                        "not \"143165577\"\n");
    EXPECT_EQ(d.entries(), 1);
}

// The demo's layers end with it at 10 seconds: a later frame showed a bare
// surface and reported success. A time is a plain decimal number that rounds
// (as the host holds it, to the frame) to a frame of the composition.
TEST(SmartCli, TimesOutsideTheCompositionAndNumbersNotPlainDecimalAreRefused) {
    Dir d;
    std::string at24 = small().str();
    const std::string bits = "\"bit_depth\": 8 }";
    at24.replace(at24.find(bits), bits.size(), "\"bit_depth\": 8, \"frame_rate\": 24, \"duration\": 5 }");
    const std::string scene24 = d.file("s24.scene", at24);
    std::string withTime = small().str();
    withTime.insert(1, "\n\"time\": 10,\n");
    const std::string timed = d.file("timed.scene", withTime);
    std::string at25 = small().str();
    at25.replace(at25.find(bits), bits.size(), "\"bit_depth\": 8, \"frame_rate\": 25, \"duration\": 3.3333 }");
    const std::string scene25 = d.file("s25.scene", at25);
    const std::string end25 = "from 0 to before the composition's end (3.32 seconds at 25 frames per second; the "
                              "duration 3.3333 rounds to 3.32";
    const std::string out = d.path + "/out.png";
    const std::string demoEnd = "from 0 to before the composition's end (10 seconds at 30 frames per second";
    const struct Case {
        std::string args;
        std::string message;  // the whole output; "": rendered
    } cases[] = {
        {"--time 10", "--time expects seconds " + demoEnd + "), not \"10\""},
        {"--time 25", "--time expects seconds " + demoEnd + "), not \"25\""},
        {"--time 9.99", "--time expects seconds " + demoEnd + "; 9.99 rounds to 10), not \"9.99\""},
        {scene24 + " --time 4.98",
         "--time expects seconds from 0 to before the composition's end (5 seconds at 24 frames per second; 4.98 rounds "
         "to 5), not \"4.98\""},
        {timed, timed + ":2: time: must be " + demoEnd + ")"},
        {"--time -1", "--time expects seconds (a number from 0 up), not \"-1\""},
        {"--time 0x10", "--time expects seconds (a number from 0 up), not \"0x10\""},
        {"--time ' 5'", "--time expects seconds (a number from 0 up), not \" 5\""},
        {"--time '5 '", "--time expects seconds (a number from 0 up), not \"5 \""},
        {"--time inf", "--time expects seconds (a number from 0 up), not \"inf\""},
        {"--time nan", "--time expects seconds (a number from 0 up), not \"nan\""},
        {"--threads ' 4'", "--threads expects a whole number from 1 to 1024, not \" 4\""},
        {"--downsample 0x2", "--downsample expects a whole number from 1 to 64, not \"0x2\""},
        {"--bit-depth ' 8'", "--bit-depth expects 8, 16 or 32, not \" 8\""},
        // the end as the host holds it: 83 frames
        {scene25 + " --time 3.32", "--time expects seconds " + end25 + "), not \"3.32\""},
        {scene25 + " --time 3.31", "--time expects seconds " + end25 + "; 3.31 rounds to 3.32), not \"3.31\""},
        // numbers as JSON writes them, whole ones in digits alone, and held by a double
        {"--bit-depth 3.2e1", "--bit-depth expects 8, 16 or 32, not \"3.2e1\""},
        {"--bit-depth 16.0", "--bit-depth expects 8, 16 or 32, not \"16.0\""},
        {"--threads .4e1", "--threads expects a whole number from 1 to 1024, not \".4e1\""},
        {"--threads 4.0", "--threads expects a whole number from 1 to 1024, not \"4.0\""},
        {"--threads +4", "--threads expects a whole number from 1 to 1024, not \"+4\""},
        {"--threads 04", "--threads expects a whole number from 1 to 1024, not \"04\""},
        {"--downsample 2e0", "--downsample expects a whole number from 1 to 64, not \"2e0\""},
        {"--time .5", "--time expects seconds (a number from 0 up), not \".5\""},
        {"--time 5.", "--time expects seconds (a number from 0 up), not \"5.\""},
        {"--time +1", "--time expects seconds (a number from 0 up), not \"+1\""},
        {"--time 1e-400", "--time expects seconds (a number from 0 up), not \"1e-400\", which is not 0 but rounds to 0 "
                          "as a double"},
        {"--time 1e400",
         "--time expects seconds (a number from 0 up), not \"1e400\", which is beyond the largest double"},
        {"--time 0", ""},
        {"--time 9.95", ""},
        {scene24 + " --time 4.97", ""},
        {scene25 + " --time 3.28", ""},
        {"--time 5e-1 --threads 4 --bit-depth 16", ""},
        {"--time 1e-310", ""},  // small, but a double holds it
        {"--time 0e-999", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(c.args + " --downsample 16 -o " + out);
        if (c.message.empty()) {
            EXPECT_EQ(r.code, 0) << r.output;
            EXPECT_TRUE(exists(out));
            std::remove(out.c_str());
            continue;
        }
        EXPECT_EQ(r.code, c.args == timed ? 1 : 2) << r.output;
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "vantorel-render: " + c.message);
        EXPECT_FALSE(exists(out));
    }
    EXPECT_EQ(d.entries(), 3);
}

// The environment's thread count follows the option's rule, and the option
// comes first.
TEST(SmartCli, TheThreadsVariableIsReadAsTheOptionIs) {
    Dir d;
    const std::string out = d.path + "/out.png";
    const struct Case {
        std::string env, args;
        std::string message;  // "": rendered
    } cases[] = {
        {"4.0", "", "VANTOREL_THREADS expects a whole number from 1 to 1024, not \"4.0\""},
        {"4x", "", "VANTOREL_THREADS expects a whole number from 1 to 1024, not \"4x\""},
        {"0", "", "VANTOREL_THREADS expects a whole number from 1 to 1024, not \"0\""},
        {"4.0", "--threads 2", ""},
        {"3", "", ""},
        {"", "", ""},  // set but empty: not set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        const Outcome r = run("-c 'VANTOREL_THREADS=" + c.env + " " + VANTOREL_RENDER_EXE + " " + c.args +
                              " --downsample 16 -o " + out + "'");
        if (c.message.empty()) {
            EXPECT_EQ(r.code, 0) << r.output;
            EXPECT_TRUE(exists(out));
            std::remove(out.c_str());
            continue;
        }
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "vantorel-render: " + c.message);
        EXPECT_FALSE(exists(out));
    }
}

// Rendering over the scene or one of its images would destroy what the frame
// is made from, whatever the path is called.
TEST(SmartCli, AnOutputThatIsOneOfTheScenesFilesIsRefused) {
    Dir d;
    std::string err;
    ASSERT_TRUE(vhost::writePngRows(d.path + "/tex.png", 150, 75, 8, [](int, uint8_t* o) { std::fill(o, o + 600, 200); },
                                    &err))
        << err;
    const std::string scene = d.file("s.png", withTextureFile(small().str(), "tex.png"));  // a scene in a .png
    const std::string sceneBefore = contents(scene), texBefore = contents(d.path + "/tex.png");
    const struct Case {
        std::string out;
        const char* what;
    } cases[] = {{d.path + "/./s.png", "the scene file"}, {d.path + "/./tex.png", "the image of layer \"Tex\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const Outcome r = run(scene + " -o " + c.out);
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_EQ(r.output, "vantorel-render: -o \"" + c.out + "\" would overwrite " + c.what + "\n");
    }
    EXPECT_EQ(contents(scene), sceneBefore);
    EXPECT_EQ(contents(d.path + "/tex.png"), texBefore);
    EXPECT_EQ(d.entries(), 2);
}

// A FIFO would block the read until some writer came; a directory is no scene.
TEST(SmartCli, ScenesAndImagesThatAreNotRegularFilesAreRefusedAtOnce) {
    Dir d;
    const std::string fifo = d.path + "/fifo.scene", dir = d.path + "/dir.scene", texFifo = d.path + "/tex.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(texFifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string withFifo = d.file("s.scene", withTextureFile(small().str(), "tex.png"));
    const std::string out = d.path + "/out.png";
    const struct Case {
        std::string scene, message;
    } cases[] = {
        {fifo, fifo + ": is not a regular file"},
        {dir, dir + ": is a directory"},
        {withFifo, withFifo + ":1: layers[0].source.file: cannot read \"" + texFifo + "\": is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        const Outcome r = run("-c 'timeout 60 " + std::string(VANTOREL_RENDER_EXE) + " " + c.scene + " -o " + out + "'");
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_EQ(r.output, "vantorel-render: " + c.message + "\n");
    }
    EXPECT_EQ(d.entries(), 4);
}

// A name of megabytes is shown by its first characters and its length.
TEST(SmartCli, LongNamesInMessagesAreShortened) {
    Dir d;
    const std::string big(size_t{5} << 20, 'k');
    const std::string shown = "\"" + std::string(80, 'k') + "\xE2\x80\xA6\" (5242880 bytes)";
    SceneText ref = small();
    ref.effect = "\"Control Layer\": \"" + big + "\"";
    std::string unknownKey = small().str();
    unknownKey.insert(1, "\"" + big + "\": 1, ");
    const struct Case {
        std::string text, message;
    } cases[] = {
        {unknownKey, ":1: " + shown + ": unknown key"},
        {ref.str(), ":1: layers[1].effect.Control Layer: no layer named " + shown},
    };
    const std::string out = d.path + "/out.png";
    for (const Case& c : cases) {
        const std::string scene = d.file("s.scene", c.text);
        const Outcome r = run(scene + " -o " + out);
        EXPECT_EQ(r.code, 1) << r.output.substr(0, 300);
        EXPECT_TRUE(r.output == "vantorel-render: " + scene + c.message + "\n") << r.output.substr(0, 300);
    }
    EXPECT_EQ(d.entries(), 1);
}

// A folder that cannot take the output is named with the system's reason, at
// once, not by the temporary file's name after the render.
TEST(SmartCli, AnOutputFolderThatCannotTakeTheFileIsReportedWithTheReason) {
    Dir d;
    const std::string scene = d.file("s.scene", small().str());
    const std::string readOnly = d.path + "/ro";
    ASSERT_EQ(::mkdir(readOnly.c_str(), 0500), 0);
    struct Case {
        std::string out;
        const char* reason;
    };
    std::vector<Case> cases = {{d.path + "/missing/out.png", "No such file or directory"},
                               {scene + "/out.png", "Not a directory"}};
    if (::geteuid() != 0) cases.push_back({readOnly + "/out.png", "Permission denied"});  // the superuser writes anyway
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const Outcome r = run(scene + " -o " + c.out);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_EQ(r.output, "vantorel-render: cannot write \"" + c.out + "\": " + c.reason + "\n");
    }
    EXPECT_EQ(d.entries(), 2);
}

// A folder in the output's place could not be renamed over once the frame is
// done: it is refused before anything is read or rendered. A link there is
// replaced as any file is, the folder it names left alone.
TEST(SmartCli, AnOutputThatIsAFolderIsRefusedAtOnce) {
    Dir d;
    const std::string scene = d.file("s.scene", small().str());
    const std::string folder = d.path + "/adir.png", link = d.path + "/link.png";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    for (const std::string& args : {scene + " -o " + folder, d.path + "/missing.scene -o " + folder}) {
        SCOPED_TRACE(args);
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_EQ(r.output, "vantorel-render: -o \"" + folder + "\" is a directory\n");
    }
    EXPECT_EQ(d.entries(), 3);
    const Outcome r = run(scene + " -o " + link);
    EXPECT_EQ(r.code, 0) << r.output;
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(::rmdir(folder.c_str()), 0);  // still there, still empty
}

// An output that exists and is no file the frame could replace (a FIFO, a
// device, or a link to one) would be replaced by a regular file: it is refused
// at once, as a folder is, and left as it was. A link to a file is replaced,
// the file it names left alone.
TEST(SmartCli, AnOutputThatIsAFifoOrADeviceIsRefusedAtOnce) {
    Dir d;
    const std::string scene = d.file("s.scene", small().str());
    const std::string fifo = d.path + "/f.png", null = d.path + "/n.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", null.c_str()), 0);
    const struct Case {
        std::string out, why;
        mode_t type;
    } cases[] = {{fifo, "is a FIFO", S_IFIFO}, {null, "is a link to a device", S_IFLNK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const Outcome r = run(scene + " -o " + c.out);
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_EQ(r.output, "vantorel-render: -o \"" + c.out + "\" " + c.why + "\n");
        EXPECT_EQ(typeOf(c.out), c.type);
    }
    EXPECT_EQ(d.entries(), 3);
    const std::string file = d.file("keep.png", "keep"), link = d.path + "/link.png";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const Outcome r = run(scene + " -o " + link);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(typeOf(link), S_IFREG);
    EXPECT_EQ(contents(file), "keep");
}

// A link planted at the name the temporary file once had (OUT.part-PID, which
// a shell that execs the renderer foresees) is neither written through nor
// removed: the file it names keeps its bytes, and the output is a file of its
// own.
TEST(SmartCli, LinksAtAForeseenTemporaryNameAreLeftAsTheyAre) {
    Dir d;
    std::string err;
    const std::string tex = d.path + "/t.png";
    ASSERT_TRUE(vhost::writePngRows(tex, 150, 75, 8, [](int, uint8_t* o) { std::fill(o, o + 600, 200); }, &err))
        << err;
    const std::string precious = d.file("precious.txt", "keep");
    d.file("s.json", withTextureFile(small().str(), "t.png"));
    const std::string out = d.path + "/out.png";
    const struct Case {
        const char* what;
        std::string plant, victim;
        mode_t type;
    } cases[] = {{"a symbolic link", "ln -s \"$PWD/precious.txt\"", precious, S_IFLNK},
                 {"a hard link", "ln t.png", tex, S_IFREG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = contents(c.victim);
        const Outcome r = run("-c 'cd " + d.path + " && " + c.plant + " out.png.part-$$ && exec " +
                              VANTOREL_RENDER_EXE + " s.json -o out.png'");
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_TRUE(contents(c.victim) == before) << "written through";
        const std::vector<std::string> planted = namesStarting(d, "out.png.part-");
        EXPECT_EQ(planted.size(), 1u) << "removed";
        for (const std::string& p : planted) {
            EXPECT_EQ(typeOf(p), c.type);
            ::unlink(p.c_str());
        }
        EXPECT_EQ(typeOf(out), S_IFREG);
        vhost::Image frame;
        EXPECT_TRUE(vhost::readPng(out, &frame, &err)) << err;
        ::unlink(out.c_str());
    }
}

// A link put at the temporary file's name, drawn (planted before the file is
// made there) or in its place once made (swapped while the frame renders), is
// never written through nor renamed over the output: in the first case
// another name is drawn; in the second the render ends in one line, exit 1,
// the output as it was. The link stays where it was put. A preloaded library
// puts it there.
TEST(SmartCli, ALinkAtTheTemporaryNameIsNeverRenamedOverTheOutput) {
    Dir d;
    const std::string scene = d.file("s.scene", small().str());
    const std::string victim = d.file("victim.txt", "keep");
    const std::string out = d.file("out.png", "the old frame");
    const std::string link = d.path + "/planted";
    for (const bool planted : {true, false}) {
        SCOPED_TRACE(planted ? "planted at the name drawn" : "swapped in once the file is made");
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        const Outcome r = run(preloaded(VANTOREL_SWAP_ON_OPEN,
                                        "VANTOREL_TEST_SWAP=" + out + ".part-* VANTOREL_TEST_SWAP_IN=" + link +
                                            (planted ? " VANTOREL_TEST_SWAP_BEFORE=1" : ""),
                                        scene + " -o " + out));
        EXPECT_EQ(typeOf(link), mode_t{0}) << "not swapped";
        EXPECT_EQ(contents(victim), "keep");
        const std::vector<std::string> parts = namesStarting(d, "out.png.part-");
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(typeOf(parts[0]), S_IFLNK);
        if (planted) {
            EXPECT_EQ(r.code, 0) << r.output;
            EXPECT_EQ(typeOf(out), S_IFREG);
            vhost::Image frame;
            std::string err;
            EXPECT_TRUE(vhost::readPng(out, &frame, &err)) << err;
            std::ofstream(out, std::ios::trunc) << "the old frame";
        } else {
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_EQ(r.output, "vantorel-render: cannot write \"" + out + "\": its temporary file \"" + parts[0] +
                                    "\" was moved or replaced while the frame was written\n");
            EXPECT_EQ(contents(out), "the old frame");
        }
        ::unlink(parts[0].c_str());
        EXPECT_EQ(d.entries(), 3);  // the scene, the victim, the output
    }
}

// The frame's bytes reach the disk before it is renamed over the output, and
// the rename after it where the system allows: a machine that stops at any
// moment keeps the old frame or the new one. A preloaded library logs the
// calls.
TEST(SmartCli, TheFrameIsOnTheDiskBeforeItIsRenamedOverTheOutput) {
    Dir d;
    const std::string scene = d.file("s.scene", small().str());
    const std::string log = d.path + "/calls.log";
    const Outcome r = run(preloaded(VANTOREL_LOG_CALLS, "VANTOREL_TEST_CALLS=" + log, scene + " -o " + d.path + "/o.png"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(contents(log), "fsync file\nrename\nfsync folder\n");
}

// A write that fails (the disk full, the file size limit reached) names the
// output as the user wrote it and the system's reason, in one line; nothing is
// left. Where the limit's signal is not ignored, it ends the renderer, and
// the temporary file goes with it.
TEST(SmartCli, AWriteThatFailsNamesTheOutputAndTheSystemsReason) {
    Dir d;
    const std::string scene = d.file("s.scene", small().str());
    std::vector<std::string> outputs = {"out.png"};
    if (vhost::exrAvailable()) outputs.push_back("out.exr");
    for (const std::string& name : outputs) {
        SCOPED_TRACE(name);
        const std::string limited = "ulimit -f 1; exec " + std::string(VANTOREL_RENDER_EXE) + " " + scene +
                                    " --bit-depth 32 -o " + d.path + "/" + name;
        const Outcome r = run("-c 'trap \"\" XFSZ; " + limited + "'");
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_EQ(r.output, "vantorel-render: cannot write \"" + d.path + "/" + name + "\": File too large\n");
        EXPECT_EQ(d.entries(), 1);
        const Outcome ended = run("-c '" + limited + "'");
        EXPECT_TRUE(ended.code == -1 || ended.code == 128 + SIGXFSZ) << ended.code << ended.output;  // by the signal
        EXPECT_EQ(d.entries(), 1);
    }
}

// A texture cut short while the renderer reads it (re-exported during the
// render): one line, a failing exit, no file, no temporary file; never a
// fault. The cut is made from inside the read by a preloaded library.
TEST(SmartCli, ATextureCutWhileItIsReadEndsInOneLine) {
    Dir d;
    const std::string tex = d.path + "/tex.png";
    const int tw = 1024, th = 512;
    // stored, in one chunk: its reader, whole or stream, reads past its first
    // megabyte only while it decodes it
    std::vector<uint8_t> rows;
    for (int y = 0; y < th; ++y) {
        rows.push_back(0);
        for (int i = 0; i < tw * 4; ++i) rows.push_back(static_cast<uint8_t>(i * 7 + y));
    }
    std::vector<uint8_t> z(compressBound(static_cast<uLong>(rows.size())));
    uLongf zn = static_cast<uLongf>(z.size());
    ASSERT_EQ(compress2(z.data(), &zn, rows.data(), static_cast<uLong>(rows.size()), 0), Z_OK);
    z.resize(zn);
    writePngOf(tex, tw, th, 6, z);
    std::string text = small().str();
    const std::string pattern = "\"pattern\": \"uv\", \"width\": 150, \"height\": 75";
    ASSERT_NE(text.find(pattern), std::string::npos);
    text.replace(text.find(pattern), pattern.size(), "\"file\": \"tex.png\"");
    const std::string scene = d.file("s.scene", text);
    const std::string out = d.path + "/out.png";
    const Outcome r = run("-c 'LD_PRELOAD=" + std::string(VANTOREL_SHRINK_ON_READ) + " VANTOREL_TEST_SHRINK=" + tex +
                          " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 " + VANTOREL_RENDER_EXE + " " + scene +
                          " -o " + out + "'");
    // cut while it is decoded, or before the scene counts it
    const std::string changed = tex + " changed while it was read\n", cut = tex + " is damaged: it ends before its image data\n";
    const std::string line = "vantorel-render: " + scene + ":1: layers[0].source.file: cannot read \"" + tex + "\": ";
    EXPECT_TRUE(r.output == line + changed || r.output == line + cut) << r.output;
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_EQ(d.entries(), 2);  // the scene and its texture, no more
}

// A texture replaced right after the renderer first opens it (by a FIFO, as
// a re-export through a pipe would, or by another image, as a sync tool
// would): the frame is made from the file the scene was checked with, the
// same frame as without the swap, and nothing waits on the FIFO. The swap is
// made from inside the open by a preloaded library.
TEST(SmartCli, ATextureSwappedDuringTheRenderIsReadAsChecked) {
    Dir d;
    const std::string tex = d.path + "/tex.png", swap = tex + ".swap";
    auto writeTexture = [&](const std::string& path, int seed) {
        std::string err;
        EXPECT_TRUE(vhost::writePngRows(
            path, 150, 75, 8,
            [&](int y, uint8_t* o) {
                for (int i = 0; i < 600; ++i) o[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * seed + y * 3);
            },
            &err))
            << err;
    };
    writeTexture(tex, 1);
    const std::string scene = d.file("s.scene", withTextureFile(small().str(), "tex.png"));
    const std::string ref = d.path + "/ref.png", out = d.path + "/out.png";
    const Outcome plain = run(scene + " -o " + ref);
    ASSERT_EQ(plain.code, 0) << plain.output;
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "another image");
        if (fifo) ASSERT_EQ(::mkfifo(swap.c_str(), 0600), 0);
        else writeTexture(swap, 5);
        const Outcome r = run("-c 'LD_PRELOAD=" + std::string(VANTOREL_SWAP_ON_OPEN) + " VANTOREL_TEST_SWAP=" + tex +
                              " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 timeout 20 " + VANTOREL_RENDER_EXE +
                              " " + scene + " -o " + out + "'");
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_FALSE(exists(swap)) << "not swapped";
        EXPECT_TRUE(contents(out) == contents(ref)) << "not the frame of the texture checked";
        EXPECT_EQ(d.entries(), 4);  // the scene, the texture's place, two frames: no temporary file
        ::unlink(tex.c_str());
        ::unlink(out.c_str());
        writeTexture(tex, 1);
    }
    // the file read is the one the output must not overwrite, by whatever name
    const std::string keep = d.path + "/keep.png";
    ASSERT_EQ(::link(tex.c_str(), keep.c_str()), 0);
    writeTexture(swap, 5);
    const std::string before = contents(keep);
    const Outcome r = run("-c 'LD_PRELOAD=" + std::string(VANTOREL_SWAP_ON_OPEN) + " VANTOREL_TEST_SWAP=" + tex +
                          " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 timeout 20 " + VANTOREL_RENDER_EXE + " " +
                          scene + " -o " + keep + "'");
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_EQ(r.output, "vantorel-render: -o \"" + keep + "\" would overwrite the image of layer \"Tex\"\n");
    EXPECT_TRUE(contents(keep) == before);
}

// Every texture stays open from the load to its decode: a scene of more
// files than the soft limit on descriptors renders. Beyond the hard limit the
// first file that cannot be opened is named in one line, and nothing is
// written.
TEST(SmartCli, TextureFilesBeyondTheSoftLimitOnDescriptorsRender) {
    Dir d;
    constexpr int kFiles = 200;
    SceneText s = small();
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "t" + std::to_string(i) + ".png";
        std::string err;
        ASSERT_TRUE(vhost::writePngRows(d.path + "/" + name, 2, 2, 8, [&](int, uint8_t* o) { std::fill(o, o + 8, i); },
                                        &err))
            << err;
        s.layers.push_back("{ \"name\": \"F" + std::to_string(i) + "\", \"type\": \"image\", \"enabled\": false, " +
                           "\"source\": { \"file\": \"" + name + "\" } }");
    }
    const std::string scene = d.file("s.scene", s.str());
    const std::string out = d.path + "/out.png";
    const Outcome fits = run("-c 'ulimit -S -n 64 && exec " + std::string(VANTOREL_RENDER_EXE) + " " + scene + " -o " +
                             out + "'");
    EXPECT_EQ(fits.code, 0) << fits.output;
    EXPECT_TRUE(exists(out));
    ::unlink(out.c_str());
    const Outcome beyond = run("-c 'ulimit -n 64 && exec " + std::string(VANTOREL_RENDER_EXE) + " " + scene + " -o " +
                               out + "'");
    EXPECT_EQ(beyond.code, 1) << beyond.output;
    const std::regex line("vantorel-render: " + scene + ":1: layers\\[[0-9]+\\]\\.source\\.file: cannot read \"" +
                          d.path + "/t[0-9]+\\.png\": cannot open the file: Too many open files\n");
    EXPECT_TRUE(std::regex_match(beyond.output, line)) << beyond.output;
    EXPECT_EQ(d.entries(), kFiles + 1);  // the textures and the scene: no frame, no temporary file
}

// The environment of this process with a test library preloaded and its
// variables set, for posix_spawn.
struct PreloadedEnvironment {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    PreloadedEnvironment(const std::string& library, const std::vector<std::string>& variables) {
        std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("ASAN_OPTIONS=", 0) == 0) {
                asan = v + ":verify_asan_link_order=0";
            } else if (v.rfind("LD_PRELOAD=", 0) != 0) {
                strings.push_back(v);
            }
        }
        strings.push_back(asan);
        strings.push_back("LD_PRELOAD=" + library);
        strings.insert(strings.end(), variables.begin(), variables.end());
        for (std::string& v : strings) pointers.push_back(&v[0]);
        pointers.push_back(nullptr);
    }
};

// Interrupted, or ended by any signal that ends it by default (a terminal
// closed, a pipe gone, a timer), the renderer takes its temporary file with it
// and ends by the signal, as a shell expects; a link put in that file's place
// meanwhile (by a preloaded library) is left as it is. A signal it was started
// ignoring stays ignored.
TEST(SmartCli, AnInterruptedRenderLeavesNoTemporaryFile) {
    Dir d;
    SceneText s;
    s.W = s.H = 3000;
    // a surface over the whole frame, in two passes: a second or more on one
    // thread, so the signal comes while it renders even on a busy machine
    s.effect = "\"Self Shadow\": true, \"Radius Scale\": 1500, \"Extensions\": 4, \"Depth Of Field\": 3, "
               "\"Boost DOF Blur\": 400";
    const std::string scene = d.file("big.scene", s.str());
    const std::string out = d.path + "/big.png";
    const std::string victim = d.file("victim.txt", "keep"), planted = d.path + "/planted";
    const PreloadedEnvironment swapping(VANTOREL_SWAP_ON_OPEN, {"VANTOREL_TEST_SWAP=" + out + ".part-*",
                                                                "VANTOREL_TEST_SWAP_IN=" + planted});
    const struct Case {
        int sig;
        int ignored;  // sent first, ignored from the start: 0 none
        bool swapped;
    } cases[] = {{SIGINT, 0, false},  {SIGTERM, 0, false}, {SIGHUP, 0, false},       {SIGQUIT, 0, false},
                 {SIGPIPE, 0, false}, {SIGALRM, 0, false}, {SIGUSR1, 0, false},      {SIGXCPU, 0, false},
                 {SIGTERM, SIGHUP, false},                 {SIGTERM, 0, true}};
    for (const Case& c : cases) {
        const int sig = c.sig;
        SCOPED_TRACE(::testing::Message() << strsignal(sig) << (c.ignored ? " after an ignored " : "")
                                          << (c.ignored ? strsignal(c.ignored) : "")
                                          << (c.swapped ? ", a link swapped in" : ""));
        if (c.swapped) {
            ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        sigemptyset(&none);
        for (const Case& other : cases) sigaddset(&defaults, other.sig);
        if (c.ignored) sigdelset(&defaults, c.ignored);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // ignored in the child as a shell's background job or nohup leaves it; no core file
        struct sigaction ignore {}, kept {};
        ignore.sa_handler = SIG_IGN;
        if (c.ignored) ::sigaction(c.ignored, &ignore, &kept);
        struct rlimit core {}, noCore {};
        ::getrlimit(RLIMIT_CORE, &core);
        noCore.rlim_max = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &noCore);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        std::string exe = VANTOREL_RENDER_EXE, o = "-o", threads = "--threads", one = "1";
        std::string sceneArg = scene, outArg = out;
        char* argv[] = {&exe[0], &sceneArg[0], &o[0], &outArg[0], &threads[0], &one[0], nullptr};
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, exe.c_str(), &files, &attr, argv, c.swapped ? swapping.pointers.data() : environ);
        ::setrlimit(RLIMIT_CORE, &core);
        if (c.ignored) ::sigaction(c.ignored, &kept, nullptr);
        ASSERT_EQ(spawned, 0);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
        // the temporary file appears (or the link in its place), then the signal
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (namesStarting(d, "big.png.part-").empty() && std::chrono::steady_clock::now() < until) ::usleep(1000);
        EXPECT_EQ(namesStarting(d, "big.png.part-").size(), 1u);
        if (c.ignored) {
            ::kill(pid, c.ignored);
            ::usleep(20000);
            EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "ended by an ignored signal";
        }
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        const std::vector<std::string> left = namesStarting(d, "big.png.part-");
        EXPECT_EQ(left.size(), c.swapped ? 1u : 0u);
        for (const std::string& p : left) {
            EXPECT_EQ(typeOf(p), S_IFLNK);
            ::unlink(p.c_str());
        }
        EXPECT_EQ(contents(victim), "keep");
        EXPECT_EQ(d.entries(), 2);  // the scene and the victim
    }
}

// Without the effect on some layer there is nothing to render; the built-in
// demo has it.
TEST(SmartCli, ASceneWhereNoLayerAppliesTheEffectIsRefused) {
    Dir d;
    const std::string out = d.path + "/out.png";
    for (const std::string text : {"{}", R"({ "layers": [ { "name": "A", "type": "solid" } ] })"}) {
        SCOPED_TRACE(text);
        const std::string scene = d.file("e.json", text);
        const Outcome r = run(scene + " -o " + out);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_EQ(r.output, "vantorel-render: " + scene + ": no layer applies the effect\n");
        EXPECT_FALSE(exists(out));
    }
    const Outcome demo = run("--downsample 8 -o " + out);
    EXPECT_EQ(demo.code, 0) << demo.output;
    EXPECT_NE(demo.output.find(out + ": 240x135"), std::string::npos) << demo.output;
}

// The script in a copy of the source tree at d/root, run from d/work with
// its build steps stood in for by commands that do nothing (cmake writes its
// arguments to d/cmake.log), the renderer by this build's.
Outcome runScript(const Dir& d, const std::string& args) {
    const std::string root = d.path + "/root", bin = d.path + "/bin", work = d.path + "/work";
    for (const std::string& dir : {root, root + "/scripts", root + "/build", root + "/build/host", bin, work})
        if (::mkdir(dir.c_str(), 0700) != 0) return {-1, "cannot make " + dir};
    d.file("root/scripts/vantorel.sh", contents(std::string(VANTOREL_SOURCE_DIR) + "/scripts/vantorel.sh"));
    if (::symlink(VANTOREL_RENDER_EXE, (root + "/build/host/vantorel-render").c_str()) != 0) return {-1, "no link"};
    d.file("bin/dpkg", "#!/bin/sh\nexit 0\n");
    d.file("bin/cmake", "#!/bin/sh\necho \"$*\" >>" + d.path + "/cmake.log\n");
    d.file("work/s.scene", small().str());
    for (const char* stub : {"/root/scripts/vantorel.sh", "/bin/dpkg", "/bin/cmake"})
        if (::chmod((d.path + stub).c_str(), 0700) != 0) return {-1, std::string("cannot run ") + stub};
    return run("-c 'cd " + work + " && PATH=" + bin + ":$PATH ../root/scripts/vantorel.sh " + args + "'");
}

// The script's render verb takes the user's paths from where it is run, as
// every command does.
TEST(SmartCli, TheScriptTakesRelativePathsFromTheCallersFolder) {
    Dir d;
    const Outcome r = runScript(d, "render s.scene out.png");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(exists(d.path + "/work/out.png")) << r.output;
    EXPECT_FALSE(exists(d.path + "/root/out.png"));
}

// Without OUT the frame goes to demo.png where the script is called from, with
// or without a scene; an empty scene is refused as the renderer refuses it.
TEST(SmartCli, TheScriptsDefaultOutputIsInTheCallersFolder) {
    for (const char* args : {"render", "render s.scene"}) {
        SCOPED_TRACE(args);
        Dir d;
        const Outcome r = runScript(d, args);
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_TRUE(exists(d.path + "/work/demo.png")) << r.output;
        EXPECT_FALSE(exists(d.path + "/root/demo.png"));
    }
    Dir d;
    const Outcome r = runScript(d, "render \"\" out.png");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_EQ(r.output, "vantorel-render: \"\": cannot open the file: No such file or directory\n");
    EXPECT_FALSE(exists(d.path + "/work/out.png"));
}

// Before the first image the render verb builds the plug-in and the renderer,
// not the benchmarks or any other program.
TEST(SmartCli, TheScriptsRenderVerbBuildsOnlyWhatRenderingNeeds) {
    Dir d;
    const Outcome r = runScript(d, "render s.scene out.png");
    EXPECT_EQ(r.code, 0) << r.output;
    std::istringstream log(contents(d.path + "/cmake.log"));
    std::vector<std::string> builds;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("--build ", 0) == 0) builds.push_back(line);
    ASSERT_EQ(builds.size(), 1u) << contents(d.path + "/cmake.log");
    const std::string& b = builds[0];
    EXPECT_EQ(b.rfind("--build " + d.path + "/root/build -j "), 0u) << b;
    ASSERT_NE(b.find(" --target"), std::string::npos) << b;
    EXPECT_EQ(b.substr(b.find(" --target")), " --target effect vantorel-render") << b;
}

// Fixed sliders are listed at the precision their controls show, or with the
// decimals an end needs to be the value it stands for, the ends of a range
// inward: each number listed is one a scene may give, and a number beyond
// is refused naming the ends listed.
TEST(SmartCli, ListsFixedSlidersAtTheirControlsPrecision) {
    const Outcome r = run("--params");
    ASSERT_EQ(r.code, 0) << r.output;
    for (const char* row : {"\n5\tEllipse X/Y\tfixed slider\t0\t-0.99899 .. 0.99899\t\n",
                            "\n6\tHyperboloid\tfixed slider\t0\t0 .. 0.98999\t\n",
                            "\n37\tRoughness\tfixed slider\t0.01\t0 .. 0.99899\t\n",
                            "\n7\tRadius Scale\tfixed slider\t100\t0 .. 32767\t\n"})
        EXPECT_NE(r.output.find(row), std::string::npos) << row << "\n" << r.output;
    // every end listed is taken, and a ten-millionth beyond it refused in the words of the listing
    struct Beyond {
        std::string effect, message;
    };
    std::vector<Beyond> beyond;
    auto past = [](const std::string& end, double by) {
        char text[64];
        std::snprintf(text, sizeof text, "%.8f", std::stod(end) + by);
        return std::string(text);
    };
    std::string lows, highs;
    std::istringstream rows(r.output);
    std::string line;
    while (std::getline(rows, line)) {
        std::vector<std::string> f;
        std::istringstream cols(line);
        for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
        if (f.size() < 5 || f[2].rfind("fixed slider", 0) != 0) continue;  // hidden ones too
        const size_t dots = f[4].find(" .. ");
        const std::string lo = f[4].substr(0, dots), hi = f[4].substr(dots + 4);
        lows += ", \"" + f[1] + "\": " + lo;
        highs += ", \"" + f[1] + "\": " + hi;
        for (const std::string& value : {past(lo, -1e-7), past(hi, 1e-7)})
            beyond.push_back({"\"" + f[1] + "\": " + value, f[1] + ": must be from " + lo + " to " + hi + "\n"});
    }
    Dir d;
    for (const std::string& values : {lows, highs}) {
        SceneText s = small();
        s.flat = false;
        s.effect = values.substr(2);
        const Outcome taken = run(d.file("s.scene", s.str()) + " --downsample 4 -o " + d.path + "/out.png");
        EXPECT_EQ(taken.code, 0) << values << "\n" << taken.output;
    }
    ASSERT_EQ(beyond.size(), 48u);  // both ends of the 24 fixed sliders, the hidden one too
    for (const Beyond& b : beyond) {
        SCOPED_TRACE(b.effect);
        SceneText s = small();
        s.flat = false;
        s.effect = b.effect;
        const Outcome refused = run(d.file("s.scene", s.str()) + " --downsample 4 -o " + d.path + "/beyond.png");
        EXPECT_EQ(refused.code, 1) << refused.output;
        const std::string& m = refused.output;
        const bool ends = m.size() >= b.message.size() && m.compare(m.size() - b.message.size(), std::string::npos, b.message) == 0;
        EXPECT_TRUE(ends) << m;
    }
    EXPECT_FALSE(exists(d.path + "/beyond.png"));
}

}  // namespace
}  // namespace smart

// vantorel-render as a user runs it: options, messages, exit codes, files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "formats/ExrFile.h"
#include "formats/Png.h"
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
        EXPECT_NE(r.output.find(" ms"), std::string::npos) << r.output;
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

// Scene images are decoded ahead, on threads of their own: the file holds the
// frame the host renders from the same images, and a damaged image is
// refused in the same words.
TEST(SmartCli, SceneImagesReadAheadGiveTheSameFrameAndRefusals) {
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
            1, &err))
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
    const std::string out = d.path + "/out.png";
    struct Case {
        std::string args;
        int code;
        const char* message;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out));
    }
    EXPECT_EQ(d.entries(), 2);  // the two scenes only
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

// Rendering over the scene or one of its images would destroy what the frame
// is made from, whatever the path is called.
TEST(SmartCli, AnOutputThatIsOneOfTheScenesFilesIsRefused) {
    Dir d;
    std::string err;
    ASSERT_TRUE(vhost::writePngRows(d.path + "/tex.png", 150, 75, 8, [](int, uint8_t* o) { std::fill(o, o + 600, 200); },
                                    1, &err))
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

// A texture cut short while the renderer reads it (re-exported during the
// render): one line, a failing exit, no file, no temporary file; never a
// fault. The cut is made from inside the read by a preloaded library.
TEST(SmartCli, ATextureCutWhileItIsReadEndsInOneLine) {
    Dir d;
    const std::string tex = d.path + "/tex.png";
    const int tw = 1024, th = 512;
    std::string err;
    ASSERT_TRUE(vhost::writePngRows(
        tex, tw, th, 8,
        [&](int y, uint8_t* o) {
            for (int i = 0; i < tw * 4; ++i) o[i] = static_cast<uint8_t>(i * 7 + y);
        },
        1, &err, vhost::PngCompression{0, 0, false}))
        << err;
    std::string text = small().str();
    const std::string pattern = "\"pattern\": \"uv\", \"width\": 150, \"height\": 75";
    ASSERT_NE(text.find(pattern), std::string::npos);
    text.replace(text.find(pattern), pattern.size(), "\"file\": \"tex.png\"");
    const std::string scene = d.file("s.scene", text);
    const std::string out = d.path + "/out.png";
    const Outcome r = run("-c 'LD_PRELOAD=" + std::string(VANTOREL_SHRINK_ON_READ) + " VANTOREL_TEST_SHRINK=" + tex +
                          " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 " + VANTOREL_RENDER_EXE + " " + scene +
                          " -o " + out + "'");
    // cut while it is read ahead, or before the scene counts it
    const std::string changed = tex + " changed while it was read\n", cut = tex + " is damaged: it ends before its image data\n";
    const std::string line = "vantorel-render: " + scene + ":1: layers[0].source.file: cannot read \"" + tex + "\": ";
    EXPECT_TRUE(r.output == line + changed || r.output == line + cut) << r.output;
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_EQ(d.entries(), 2);  // the scene and its texture, no more
}

// Interrupted, the renderer takes its temporary file with it and ends by the
// signal, as a shell expects.
TEST(SmartCli, AnInterruptedRenderLeavesNoTemporaryFile) {
    Dir d;
    SceneText s;
    s.W = s.H = 3000;
    s.effect = "\"Self Shadow\": true";
    const std::string scene = d.file("big.scene", s.str());
    const std::string out = d.path + "/big.png";
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        std::string exe = VANTOREL_RENDER_EXE, o = "-o", threads = "--threads", one = "1";
        std::string sceneArg = scene, outArg = out;
        char* argv[] = {&exe[0], &sceneArg[0], &o[0], &outArg[0], &threads[0], &one[0], nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &files, &attr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
        // the temporary file appears, then the signal
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (d.entries() < 2 && std::chrono::steady_clock::now() < until) ::usleep(1000);
        EXPECT_EQ(d.entries(), 2);
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(d.entries(), 1);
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

// The script's render verb takes the user's paths from where it is run, as
// every command does. Its build steps are stood in for by commands that do
// nothing, the renderer by this build's.
TEST(SmartCli, TheScriptTakesRelativePathsFromTheCallersFolder) {
    Dir d;
    const std::string root = d.path + "/root", bin = d.path + "/bin", work = d.path + "/work";
    for (const std::string& dir : {root, root + "/scripts", root + "/build", root + "/build/host", bin, work})
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    d.file("root/scripts/vantorel.sh", contents(std::string(VANTOREL_SOURCE_DIR) + "/scripts/vantorel.sh"));
    ASSERT_EQ(::symlink(VANTOREL_RENDER_EXE, (root + "/build/host/vantorel-render").c_str()), 0);
    d.file("bin/dpkg", "#!/bin/sh\nexit 0\n");
    d.file("bin/cmake", "#!/bin/sh\nexit 0\n");
    d.file("work/s.scene", small().str());
    for (const char* stub : {"/root/scripts/vantorel.sh", "/bin/dpkg", "/bin/cmake"})
        ASSERT_EQ(::chmod((d.path + stub).c_str(), 0700), 0);
    const Outcome r = run("-c 'cd " + work + " && PATH=" + bin + ":$PATH ../root/scripts/vantorel.sh render s.scene out.png'");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(exists(work + "/out.png")) << r.output;
    EXPECT_FALSE(exists(root + "/out.png"));
}

// Fixed sliders are listed at the precision their controls show, the ends of a
// range inward, so that each number listed is one a scene may give.
TEST(SmartCli, ListsFixedSlidersAtTheirControlsPrecision) {
    const Outcome r = run("--params");
    ASSERT_EQ(r.code, 0) << r.output;
    for (const char* row : {"\n5\tEllipse X/Y\tfixed slider\t0\t-0.99 .. 0.99\t\n", "\n6\tHyperboloid\tfixed slider\t0\t0 .. 0.98\t\n",
                            "\n37\tRoughness\tfixed slider\t0.01\t0 .. 0.998\t\n", "\n7\tRadius Scale\tfixed slider\t100\t0 .. 32767\t\n"})
        EXPECT_NE(r.output.find(row), std::string::npos) << row << "\n" << r.output;
    // every end listed is taken
    std::string lows, highs;
    std::istringstream rows(r.output);
    std::string line;
    while (std::getline(rows, line)) {
        std::vector<std::string> f;
        std::istringstream cols(line);
        for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
        if (f.size() < 5 || f[2] != "fixed slider") continue;
        const size_t dots = f[4].find(" .. ");
        lows += ", \"" + f[1] + "\": " + f[4].substr(0, dots);
        highs += ", \"" + f[1] + "\": " + f[4].substr(dots + 4);
    }
    Dir d;
    for (const std::string& values : {lows, highs}) {
        SceneText s = small();
        s.flat = false;
        s.effect = values.substr(2);
        const Outcome taken = run(d.file("s.scene", s.str()) + " --downsample 4 -o " + d.path + "/out.png");
        EXPECT_EQ(taken.code, 0) << values << "\n" << taken.output;
    }
}

}  // namespace
}  // namespace smart

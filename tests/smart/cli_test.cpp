// vantorel-render as a user runs it: options, messages, exit codes, files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ExrFile.h"
#include "Png.h"
#include "SmartFixture.h"

namespace smart {
namespace {

struct Outcome {
    int code;
    std::string output;  // stdout and stderr
};

// args starting with -c: a shell command line instead of the renderer's arguments
Outcome run(const std::string& args) {
    // An argument string that begins with "-c " runs as "sh -c ..." so a test can set shell limits
    // before exec'ing the renderer; any other string goes to the renderer. The appended 2>&1
    // merges stderr into the captured text, so message checks see both streams.
    const std::string cmd =
        (args.rfind("-c ", 0) == 0 ? "sh " + args : std::string(VANTOREL_RENDER_EXE) + " " + args) + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    Outcome r{-1, {}};
    // If popen fails, the result keeps code -1 and empty output, so every exit-code assertion
    // fails instead of passing by accident.
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // pclose waits for the child and returns its raw wait status, which must be decoded before it
    // is read as an exit code.
    const int status = pclose(p);
    // A child killed by a signal reports -1, which matches no expected exit code such as 0, 1 or
    // 2.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool exists(const std::string& path) {
    struct stat st;
    // Any stat failure, not only a missing file, counts as absent.
    return stat(path.c_str(), &st) == 0;
}

// A scratch directory of this test, removed with its files at the end.
struct Dir {
    // The directory made by mkdtemp, which replaces the XXXXXX suffix with a unique name.
    std::string path;
    Dir() {
        char tmpl[] = "/tmp/vantorel-cli-XXXXXX";
        path = mkdtemp(tmpl);
    }
    // Deletes the directory and everything in it, so each test leaves nothing behind even when an
    // assertion returns early.
    ~Dir() { std::system(("rm -rf " + path).c_str()); }
    // Only writes the file when text is non-empty; with no text it just builds the path. The
    // renderer can then create the output file itself, and an exists check on that path means
    // something.
    std::string file(const std::string& name, const std::string& text = {}) const {
        const std::string p = path + "/" + name;
        if (!text.empty()) std::ofstream(p) << text;
        return p;
    }
    // Counts the directory's entries, hidden ones included, through ls -A piped into wc -l. It
    // gives -1 when the count cannot be parsed and 0 when popen fails.
    int entries() const {
        int n = 0;
        if (FILE* p = popen(("ls -A " + path + " | wc -l").c_str(), "r")) {
            if (fscanf(p, "%d", &n) != 1) n = -1;
            pclose(p);
        }
        return n;
    }
};

// A small scene; the tests below expect a 160x90 frame from it.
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
    // A 32-bit render written to .png is expected to come back as 16-bit samples, so fileBits is
    // 16 in both the 16 and the 32 case.
    for (const Case& c : {Case{"", 8}, Case{"--bit-depth 16", 16}, Case{"--bit-depth 32", 16}}) {
        SCOPED_TRACE(c.args);
        // The same path is reused by each case, so every render overwrites the previous picture,
        // and entries() still counts 2 at the end.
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
        // Divides by the largest sample value so that 8- and 16-bit files are checked on the same
        // 0..1 scale.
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
        // Renders the same scene text in-process with the same depth, so the file can be compared
        // sample for sample with the frame the host produced.
        const auto in = render(s.str(), o);
        ASSERT_TRUE(in->report.ok()) << in->report.describe();
        const vhost::Image want = vhost::toPngImage(in->frame());
        EXPECT_EQ(file.bitDepth, want.bitDepth);
        // The sample vectors must be identical, not merely close.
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
                // A row holds tw*4 samples of bits/8 bytes each: 150*4*1 = 600 bytes at 8 bits and
                // 1200 at 16.
                for (int i = 0; i < tw * 4 * c.bits / 8; ++i)
                    o[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 13 + y * 7 + (i * y) % 11));
            },
            1, &err))
            << err;
        if (c.damaged) {
            // Cutting the file to 300 bytes leaves a valid start but incomplete image data, so
            // decoding fails partway through.
            ASSERT_EQ(::truncate(tex.c_str(), 300), 0);
        }
        SceneText s = small();
        s.effect = "\"Self Shadow\": true";
        std::string text = s.str();
        const std::string pattern = "\"pattern\": \"uv\", \"width\": 150, \"height\": 75";
        // The replace below needs this substring; without the check, find would return npos and
        // replace would throw or edit the wrong text.
        ASSERT_NE(text.find(pattern), std::string::npos);
        // Replaces the scene's generated pattern with a reference to the PNG just written,
        // relative to the scene's directory.
        text.replace(text.find(pattern), pattern.size(), "\"file\": \"tex.png\"");
        const std::string scene = d.file("s.scene", text);
        const std::string out = d.path + "/out.png";
        const Outcome r = run(scene + " -o " + out);
        vhost::RenderReport in;
        {
            // The host lives only inside this block, so it is destroyed before the results are
            // compared.
            vhost::Host host;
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
            // At most two lines in all: whatever libpng printed, and the renderer's one message.
            EXPECT_LE(std::count(r.output.begin(), r.output.end(), '\n'), 2) << r.output;
            EXPECT_FALSE(exists(out));
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.output;
        ASSERT_TRUE(in.ok()) << in.describe();
        vhost::Image file;
        ASSERT_TRUE(vhost::readPng(out, &file, &err)) << err;
        EXPECT_TRUE(file.rgba == vhost::toPngImage(in.frame).rgba);
        // Removing the output means that the damaged case's check for no file cannot be satisfied
        // by a picture left from an earlier case.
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
    // ulimit -v takes kilobytes, so the renderer runs with about 400 MB of address space. exec
    // replaces the shell so that its exit code is the renderer's.
    const Outcome r = run("-c 'ulimit -v 400000; exec " + std::string(VANTOREL_RENDER_EXE) + " " + scene + " -o " + out + "'");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("not enough memory for the 6000x6000 frame: it needs about "), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("nothing written"), std::string::npos) << r.output;
    // Exactly one line of output: the whole refusal is a single message.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    // Only the scene file is left in the directory.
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
    // With an 8192 KB stack each, 300 threads would need about 2400 MB, far beyond the 400 MB of
    // address space, so some thread creations must fail.
    const Outcome r = run("-c 'ulimit -v 400000; ulimit -s 8192; exec " + std::string(VANTOREL_RENDER_EXE) + " " +
                          scene + " --threads 300 -o " + out + "'");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("vantorel-render: cannot start 300 iteration threads (only "), std::string::npos)
        << r.output;
    // The count of threads that did start is part of this single line, not printed separately.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    // No output file and no temporary file is left behind.
    EXPECT_EQ(d.entries(), 1);
}

TEST(SmartCli, WritesOpenExrForFloatRenders) {
    if (!vhost::exrAvailable()) GTEST_SKIP() << "built without OpenEXR";
    Dir d;
    const std::string out = d.file("out.exr");
    Outcome r = run(d.file("s.scene", small().str()) + " --bit-depth 32 -o " + out);
    ASSERT_EQ(r.code, 0) << r.output;
    std::ifstream f(out, std::ios::binary);
    // The buffer is zeroed, so a file shorter than four bytes still fails the comparison and reads
    // no garbage.
    char magic[4] = {};
    f.read(magic, 4);
    // The file's first four bytes must match a fixed four-byte signature.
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
    // Exit code 2 marks a bad command line and 1 marks a scene, image or output path that fails.
    // The message is matched as a substring.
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
        // The output path is shared by all cases, so this proves that no case created it.
        EXPECT_FALSE(exists(out));
    }
    // Exactly the two scene files remain: no output and no partial file from any case.
    EXPECT_EQ(d.entries(), 2);  // the two scenes only
}

TEST(SmartCli, ListsTheParametersByTheirExactNames) {
    Outcome r = run("--params");
    ASSERT_EQ(r.code, 0) << r.output;
    std::istringstream lines(r.output);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) ++n;
    // 57 lines are one heading and 56 parameters.
    EXPECT_EQ(n, 57);  // a heading and one line per parameter
    // Rows are tab-separated fields: index, name, kind, then a default, a range and choices where
    // the kind has them.
    for (const char* row : {"1\tTexture\tlayer\tnone", "18\tOpen Parameter\tfixed slider\t0\t0 .. 2",
                            "44\tRender Side\tpopup\t1\t1 .. 3\tFull|Inside|Outside", "39\tReflection Map\tlayer",
                            "9\tPosition XY\tpoint", "53\tFog Color\tcolor\t[255, 255, 255]"})
        EXPECT_NE(r.output.find(row), std::string::npos) << row << "\n" << r.output;
}

TEST(SmartCli, TheDemoSceneFileIsTheBuiltInDemo) {
    std::ifstream f(std::string(VANTOREL_SOURCE_DIR) + "/scenes/demo.scene");
    std::stringstream ss;
    ss << f.rdbuf();
    // The file on disk must match the built-in text byte for byte.
    EXPECT_EQ(ss.str(), vhost::demoSceneText());
    vhost::RenderOptions o;
    o.downsample = 4;
    auto r = render(vhost::demoSceneText(), o);
    ASSERT_TRUE(r->report.ok()) << r->report.describe();
    EXPECT_EQ(r->frame().width, 480);
    double covered = 0;
    for (const PF_PixelFloat& p : r->frame().pixels) covered += p.alpha;
    // Summed alpha is the covered area in pixels; more than 10% of 480*270 = 129600 means over
    // 12960 pixels.
    EXPECT_GT(covered, 0.1 * 480 * 270);  // the surface fills a good part of the frame
}

}  // namespace
}  // namespace smart

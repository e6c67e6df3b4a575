// Scene files: what they set in the host, and every kind of refusal.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>
#include <zlib.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <utility>

#include "ChildCost.h"
#include "HostObjFixture.h"
#include "model/ParamStore.h"
#include "model/Scene.h"
#include "scenefile/SceneFile.h"
#include "formats/Png.h"
#include "core/Text.h"
#include "core/Files.h"
#include "formats/Raster.h"
#include "suites/SmartRender.h"
#include "worlds/Worlds.h"

namespace {
using hostobj::HostObj;

// Converts a value to 16.16 fixed point by scaling by 65536 and truncating toward zero in the
// cast. For example, fx(250.5) is 16384000 + 32768 = 16416768 and fx(-45) is -2949120. The tests
// compare these directly with the stored parameter values, so a value with no exact 16.16 form
// would be truncated here.
PF_Fixed fx(double v) { return static_cast<PF_Fixed>(v * 65536.0); }

// A parameter set like the effect's, declared by hand.
class SceneFileTest : public HostObj {
protected:
    // Ten parameters are added to host.declared before HostObj::SetUp runs. Loads look parameters
    // up by name, and a load refuses effect settings once this list is cleared (see
    // ParametersNeedTheirDeclarations).
    void SetUp() override {
        // With no layer as the default, "Texture": null in a scene leaves the handle null (see
        // MissingKeysTakeDefaults).
        declare("Texture", PF_Param_LAYER, [](PF_ParamDef& d) { d.u.ld.dephault = PF_LayerDefault_NONE; });
        // The range 0 to 1000 and the default of 100 are given in 16.16. A scene that leaves this
        // key out reads back fx(100).
        declare("Radius Scale", PF_Param_FIX_SLIDER, [](PF_ParamDef& d) {
            d.u.fd.valid_min = 0;
            d.u.fd.valid_max = fx(1000);
            d.u.fd.dephault = fx(100);
        });
        // The names are separated by '|' and the stored value is 1-based. "Inside", the second
        // name, loads as 2, and a bare number must lie from 1 to num_choices.
        declare("Render Side", PF_Param_POPUP, [](PF_ParamDef& d) {
            d.u.pd.names = "Full|Inside|Outside";
            d.u.pd.num_choices = 3;
            d.u.pd.dephault = 1;
        });
        // A checkbox keeps its zeroed default. A scene must give it true or false, and a number
        // such as 1 is refused.
        declare("Self Shadow", PF_Param_CHECKBOX, [](PF_ParamDef&) {});
        // A colour default that the tests leave alone. Scenes give colours as [r, g, b], each a
        // whole number from 0 to 255.
        declare("Fog Color", PF_Param_COLOR, [](PF_ParamDef& d) { d.u.cd.dephault = PF_Pixel{255, 1, 2, 3}; });
        // The defaults of 50 act as a percentage of the effect layer's size when a scene omits the
        // key: 50 % of the 40-pixel-wide Surface gives an x of fx(20).
        declare("Position XY", PF_Param_POINT, [](PF_ParamDef& d) {
            d.u.td.x_dephault = fx(50);
            d.u.td.y_dephault = fx(50);
        });
        // Whole numbers from 0 to 10 with a default of 2. A scene value of 11, 2.5 or even 7.0 is
        // refused with "expected a whole number from 0 to 10".
        declare("Extensions", PF_Param_SLIDER, [](PF_ParamDef& d) {
            d.u.sd.valid_min = 0;
            d.u.sd.valid_max = 10;
            d.u.sd.dephault = 2;
        });
        // No range is set, so any double that survives conversion loads, including -45. A value
        // such as 1e-400 that underflows to zero is still refused.
        declare("Rotation X", PF_Param_ANGLE, [](PF_ParamDef&) {});
        // MYSELF as the default makes a scene that leaves this key out point it at the layer that
        // carries the effect.
        declare("Control Layer", PF_Param_LAYER, [](PF_ParamDef& d) { d.u.ld.dephault = PF_LayerDefault_MYSELF; });
        // A group start holds no value. Giving it one in a scene is refused with "this parameter
        // takes no value".
        declare("Shading", PF_Param_GROUP_START, [](PF_ParamDef&) {});
        HostObj::SetUp();
    }

    // Zeroes the definition, sets its type and name, and lets `fill` set only the fields of that
    // type's union member before appending it. Because d starts zeroed and strncpy copies at most
    // sizeof name - 1 bytes, the last byte stays NUL, so a long name is cut off but still
    // terminated.
    template <class F>
    void declare(const char* name, PF_ParamType type, F fill) {
        PF_ParamDef d{};
        d.param_type = type;
        std::strncpy(d.name, name, sizeof d.name - 1);
        fill(d);
        host.declared.push_back(d);
    }
    // Reads the current value from host.params at the index the host gives for the name, so the
    // result reflects the most recent successful load.
    const PF_ParamDef& param(const char* name) { return host.params[vhost::paramIndex(host, name)]; }

    // the text of a scene with one layer of effect settings (JSON object text)
    static std::string withEffect(const std::string& effect) {
        return R"({ "layers": [ { "name": "Checker", "type": "image", "source": { "pattern": "uv", "width": 4, "height": 2 } },
                               { "name": "Surface", "type": "solid", "width": 40, "height": 20, "effect": )" +
               effect + " } ] }";
    }
    // Expects the load to fail and returns its message. The file name is always "bad.json", and
    // baseDir is the directory that relative image paths are resolved against.
    std::string refused(const std::string& text, const std::string& baseDir = "") {
        std::string err;
        EXPECT_FALSE(vhost::loadSceneText(host, text, "bad.json", baseDir, &err));
        return err;
    }
};

TEST_F(SceneFileTest, SetsCompositionTimeAndEffectParameters) {
    // At 25 frames per second a time of 1.2 s is 30 ticks. The effect sits on the 400x300 Surface,
    // not on the 800x600 composition.
    load(R"({ "composition": { "width": 800, "height": 600, "frame_rate": 25, "duration": 4, "bit_depth": 16 },
              "time": 1.2, "downsample": 2,
              "layers": [
                { "name": "Checker", "type": "image", "source": { "pattern": "checker", "width": 8, "height": 4, "cells": 2 } },
                { "name": "Surface", "type": "solid", "color": [255, 0, 0, 255], "width": 400, "height": 300,
                  "effect": { "Texture": "Checker", "Radius Scale": 250.5, "Render Side": "Inside", "Self Shadow": true,
                              "Fog Color": [10, 20, 30], "Position XY": [12, 34], "Extensions": 7, "Rotation X": -45 } } ] })");
    EXPECT_EQ(800, scene().comp.width);
    EXPECT_EQ(16, scene().comp.bitDepth);
    // The time scale is the frame rate, so current_time counts frames: 1.2 × 25 = 30.
    EXPECT_EQ(25u, host.in.time_scale);
    EXPECT_EQ(30, host.in.current_time);
    EXPECT_EQ(2u, host.in.downsample_x.den);
    // The input size is that of the layer carrying the effect, not of the composition.
    EXPECT_EQ(400, host.in.width);
    EXPECT_EQ(300, host.in.height);

    // Parameter 0 is the effect's own input layer, so it holds the handle of the layer whose
    // "effect" key was read.
    EXPECT_EQ(scene().handle(layer("Surface")), host.params[0].u.ld.layer_handle);
    EXPECT_EQ(scene().handle(layer("Checker")), param("Texture").u.ld.layer_handle);
    EXPECT_EQ(fx(250.5), param("Radius Scale").u.fd.value);
    // "Inside" is item 2 of "Full|Inside|Outside" in 1-based terms.
    EXPECT_EQ(2, param("Render Side").u.pd.value);
    EXPECT_EQ(1, param("Self Shadow").u.bd.value);
    PF_Pixel c = param("Fog Color").u.cd.value;
    EXPECT_EQ(10, c.red);
    EXPECT_EQ(30, c.blue);
    // A point given in the file is taken as pixels, unlike the percentage default: 12 becomes
    // fx(12).
    EXPECT_EQ(fx(12), param("Position XY").u.td.x_value);
    EXPECT_EQ(7, param("Extensions").u.sd.value);
    EXPECT_EQ(fx(-45), param("Rotation X").u.ad.value);
    // a layer parameter left out takes its default: here the effect's own layer
    EXPECT_EQ(scene().handle(layer("Surface")), param("Control Layer").u.ld.layer_handle);
    // The scene keeps, for each layer parameter index, the id of the layer it names, next to the
    // handle stored in the parameter.
    EXPECT_EQ(layer("Surface").id, scene().layerParams[vhost::paramIndex(host, "Control Layer")]);
}

TEST_F(SceneFileTest, MissingKeysTakeDefaults) {
    // A number picks a popup item by its 1-based index (3 is "Outside"), and null clears a layer
    // parameter to no layer.
    load(withEffect(R"({ "Render Side": 3, "Texture": null })"));
    EXPECT_EQ(3, param("Render Side").u.pd.value);
    EXPECT_EQ(nullptr, param("Texture").u.ld.layer_handle);
    EXPECT_EQ(fx(100), param("Radius Scale").u.fd.value);
    EXPECT_EQ(2, param("Extensions").u.sd.value);
    EXPECT_EQ(fx(20), param("Position XY").u.td.x_value);  // 50 % of the 40-pixel layer
    // A scene with no "composition" key falls back to a 1920-pixel width and a time of 0.
    EXPECT_EQ(1920, scene().comp.width);
    EXPECT_DOUBLE_EQ(0.0, scene().time);
    // a camera with defaults sits at the default distance looking at the centre
    load(R"({ "layers": [ { "name": "Cam", "type": "camera" } ] })");
    // The camera's world matrix at time 0 has a z translation of minus the default distance, and
    // its z axis lies along the world's z axis.
    A_Matrix4 m = scene().toWorld(layer("Cam"), 0);
    EXPECT_NEAR(-scene().defaultCameraDistance(), m.mat[3][2], 1e-9);
    EXPECT_NEAR(1.0, m.mat[2][2], 1e-12);
    // The camera's zoom stream equals the same default distance.
    EXPECT_NEAR(scene().defaultCameraDistance(), scene().stream(layer("Cam"), AEGP_LayerStream_ZOOM).one_d, 1e-9);
}

TEST_F(SceneFileTest, BadInputIsRefusedWithOneMessageAndNothingChanges) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"unreadable JSON", "{ \"layers\": [ }", "bad.json: not readable as JSON: line 1, column 15"},
        {"wrong type", R"({ "composition": { "width": "big" } })", "bad.json:1: composition.width: expected a whole number"},
        {"wrong type of a layer setting", R"({ "layers": [ { "name": "A", "type": "solid", "three_d": 1 } ] })",
         "bad.json:1: layers[0].three_d: expected true or false"},
        {"unknown key", "{\n \"compositon\": {} }", "bad.json:2: compositon: unknown key"},
        {"unknown key in a layer", R"({ "layers": [ { "name": "A", "type": "solid", "colour": [0, 0, 0, 0] } ] })",
         "layers[0].colour: unknown key"},
        {"empty key", R"({ "": [] })", "bad.json:1: \"\": unknown key"},
        {"empty key in a layer", R"({ "layers": [ { "name": "A", "type": "null", "": 1 } ] })",
         "layers[0].\"\": unknown key"},
        {"unknown layer type", R"({ "layers": [ { "name": "A", "type": "shape" } ] })",
         "layers[0].type: expected one of \"image\""},
        {"unknown parameter", withEffect(R"({ "Radius Scal": 3 })"),
         "layers[1].effect.Radius Scal: no parameter of that name"},
        {"layer that does not exist", withEffect(R"({ "Texture": "Nope" })"),
         "layers[1].effect.Texture: no layer named \"Nope\""},
        {"parent that does not exist", R"({ "layers": [ { "name": "A", "type": "null", "parent": "B" } ] })",
         "layers[0].parent: no layer named \"B\""},
        {"missing image file",
         R"({ "layers": [ { "name": "A", "type": "image", "source": { "file": "/nonexistent/missing.png" } } ] })",
         "layers[0].source.file: cannot read \"/nonexistent/missing.png\""},
        {"negative size",
         R"({ "layers": [ { "name": "A", "type": "image", "source": { "pattern": "checker", "width": -5, "height": 4 } } ] })",
         "layers[0].source.width: expected a whole number from 1 to 30000"},
        {"negative composition size", R"({ "composition": { "height": -1 } })",
         "composition.height: expected a whole number from 1 to 30000"},
        {"value out of range", withEffect(R"({ "Extensions": 11 })"),
         "layers[1].effect.Extensions: expected a whole number from 0 to 10"},
        {"popup item that does not exist", withEffect(R"({ "Render Side": "Sideways" })"),
         "layers[1].effect.Render Side: no item \"Sideways\""},
        {"checkbox given a number", withEffect(R"({ "Self Shadow": 1 })"), "layers[1].effect.Self Shadow: expected true or false"},
        {"parameter that takes no value", withEffect(R"({ "Shading": 1 })"), "layers[1].effect.Shading: this parameter takes no value"},
        {"two layers of one name", R"({ "layers": [ { "name": "A", "type": "null" }, { "name": "A", "type": "null" } ] })",
         "layers[1].name: a layer named \"A\" is already listed"},
        {"parents in a loop",
         R"({ "layers": [ { "name": "A", "type": "null", "parent": "B" }, { "name": "B", "type": "null", "parent": "A" } ] })",
         "layers[0].parent: parents form a loop"},
        {"a chain of parents that runs into a loop",
         R"({ "layers": [ { "name": "C", "type": "null" }, { "name": "D", "type": "null", "parent": "A" },
                          { "name": "A", "type": "null", "parent": "B" }, { "name": "B", "type": "null", "parent": "A" } ] })",
         "layers[1].parent: parents form a loop"},
        {"a document that is not an object", "[]", "bad.json:1: the document: expected an object"},
        {"a NUL byte", std::string("{ \"time\": \0 }", 13), "bad.json: not readable as JSON: line 1, column 11: unexpected byte 0x00"},
        {"a byte-order mark", "\xEF\xBB\xBF{}",
         "bad.json: not readable as JSON: line 1, column 1: the text starts with a UTF-8 byte-order mark"},
        {"control characters quoted from the file", R"({ "layers": [ { "name": "A", "type": "null", "parent": "x\ny\u0001" } ] })",
         "layers[0].parent: no layer named \"x\\ny\\u0001\""},
        {"an unknown key with a line break", "{ \"a\\nb\": 1 }", "bad.json:1: a\\nb: unknown key"},
        {"a time beyond the host's 32-bit ticks", R"({ "time": 143165577 })",
         "bad.json:1: time: must be within 71582788.2333 seconds at 30 frames per second"},
        {"a duration beyond them", R"({ "composition": { "frame_rate": 29.97, "duration": 72000 } })",
         "composition.duration: must be within 71654.442676 seconds at 29.97 frames per second"},
        {"a layer's in point beyond them", R"({ "layers": [ { "name": "A", "type": "null", "in": -71582789 } ] })",
         "layers[0].in: must be within 71582788.2333 seconds"},
        {"a layer's duration beyond them", R"({ "layers": [ { "name": "A", "type": "null", "duration": 1e300 } ] })",
         "layers[0].duration: must be within 71582788.2333 seconds"},
        {"an image too large",
         R"({ "layers": [ { "name": "A", "type": "image", "source": { "pattern": "uv", "width": 30000, "height": 30000 } } ] })",
         "layers[0].source.height: the images would exceed 268435456 pixels in all"},
    };
    // Every refusal must leave the scene and parameters as the fixture set them: five layers and
    // the same Radius Scale. A refused load therefore commits nothing, even when its error is
    // found late, such as a parent loop.
    PF_Fixed before = param("Radius Scale").u.fd.value;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err = refused(c.text);
        // The check uses find, so an expected message may leave out the "bad.json:N: " prefix.
        // Each message must also stay on one line, even when the file's text holds line breaks or
        // control bytes.
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        EXPECT_EQ(std::string::npos, err.find('\n')) << err;
        EXPECT_EQ(5, scene().numLayers());
        EXPECT_EQ(before, param("Radius Scale").u.fd.value);
    }
}

// Numbers mean what the command line takes them to mean: whole-number keys
// take digits alone, as --threads does, and a number a double cannot hold is
// refused, as --time refuses it, instead of loading as 0.
TEST_F(SceneFileTest, NumbersAreWrittenAsTheCommandLineTakesThem) {
    // The limits in these messages come from the code under test. A value that is not zero but
    // underflows to zero as a double is refused, with the text shown as the file wrote it, rather
    // than loading as 0.
    const std::string whole = "a whole number from ", toZero = " is not 0 but rounds to 0 as a double";
    const std::string at1 = "bad.json:1: ", effect = "bad.json:2: layers[1].effect.";
    const std::string pattern = R"({ "layers": [ { "name": "A", "type": "image", "source": { "pattern": "checker", )";
    // The value is 1 × 10^-401 written with no exponent. It is below the smallest subnormal
    // double, so it converts to 0 and must be refused like 1e-400.
    const std::string tiny = "0." + std::string(400, '0') + "1";  // no exponent, yet too small
    const struct Case {
        std::string text;
        // An empty message means the load must succeed and leave err empty. A non-empty message
        // must match exactly, prefix included.
        std::string message;  // "": loaded
    } cases[] = {
        {R"({ "downsample": 2.0 })", at1 + "downsample: expected " + whole + "1 to 64"},
        {R"({ "downsample": 2e0 })", at1 + "downsample: expected " + whole + "1 to 64"},
        {R"({ "composition": { "width": 64.0 } })", at1 + "composition.width: expected " + whole + "1 to 30000"},
        {R"({ "composition": { "bit_depth": 1.6e1 } })", at1 + "composition.bit_depth: expected 8, 16 or 32"},
        {R"({ "composition": { "bit_depth": 12 } })", at1 + "composition.bit_depth: expected 8, 16 or 32"},
        {R"({ "layers": [ { "name": "A", "type": "solid", "height": 1E1 } ] })",
         at1 + "layers[0].height: expected " + whole + "1 to 30000"},
        {pattern + R"("width": 8, "height": 4, "cells": 2.0 } } ] })",
         at1 + "layers[0].source.cells: expected " + whole + "1 to 100000"},
        {pattern + R"("width": 8e0, "height": 4 } } ] })", at1 + "layers[0].source.width: expected " + whole + "1 to 30000"},
        {withEffect(R"({ "Extensions": 2.5 })"), effect + "Extensions: expected " + whole + "0 to 10"},
        {withEffect(R"({ "Extensions": 7.0 })"), effect + "Extensions: expected " + whole + "0 to 10"},
        {withEffect(R"({ "Render Side": 2.0 })"), effect + "Render Side: expected an item's text or " + whole + "1 to 3"},
        {withEffect(R"({ "Fog Color": [10, 2e1, 30] })"), effect + "Fog Color: expected [r, g, b], each " + whole + "0 to 255"},
        {withEffect(R"({ "Fog Color": [255.0, 0, 0] })"), effect + "Fog Color: expected [r, g, b], each " + whole + "0 to 255"},
        {R"({ "time": 1e-400 })", at1 + "time: 1e-400" + toZero},
        {R"({ "time": )" + tiny + " }", at1 + "time: " + vhost::quoted(tiny) + toZero},
        {R"({ "time": 1e400 })", at1 + "time: 1e400 is beyond the largest double"},
        {R"({ "layers": [ { "name": "A", "type": "null", "in": -1E-999 } ] })", at1 + "layers[0].in: -1E-999" + toZero},
        {R"({ "layers": [ { "name": "A", "type": "null", "transform": { "position": [0, 1e-400, 0] } } ] })",
         at1 + "layers[0].transform.position: 1e-400" + toZero},
        {withEffect(R"({ "Rotation X": 1e-400 })"), effect + "Rotation X: 1e-400" + toZero},
        {withEffect(R"({ "Radius Scale": 1e-400 })"), effect + "Radius Scale: 1e-400" + toZero},
        {withEffect(R"({ "Position XY": [1e-400, 0] })"), effect + "Position XY: 1e-400" + toZero},
        {R"({ "downsample": 02 })", "bad.json: not readable as JSON: line 1, column 17: bad number"},
        {R"({ "downsample": -0 })", at1 + "downsample: expected " + whole + "1 to 64"},
        {R"({ "downsample": 65 })", at1 + "downsample: expected " + whole + "1 to 64"},
        {R"({ "downsample": 1)" + std::string(400, '0') + " }", at1 + "downsample: \"1" + std::string(79, '0') +
                                                                  "\xE2\x80\xA6\" (401 bytes) is beyond the largest double"},
        {R"({ "downsample": 2 })", ""},
        {R"({ "composition": { "width": 64, "frame_rate": 2.5e1, "duration": 4E+0 }, "time": 5e-1 })", ""},
        {R"({ "time": 1e-310 })", ""},  // small, but a double holds it
        {R"({ "time": 0e-999 })", ""},
        {withEffect(R"({ "Extensions": 7, "Render Side": 2, "Fog Color": [10, 20, 30], "Rotation X": 1e-300 })"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string err;
        const bool loaded = vhost::loadSceneText(host, c.text, "bad.json", "", &err);
        // Both directions are checked: a refusal when a message is expected, and success with no
        // message when none is.
        EXPECT_EQ(loaded, c.message.empty());
        EXPECT_EQ(c.message, err);
    }
}

// A name is looked up by the host in UTF-16: a name that is not UTF-8 would
// not find its own layer, so it is refused wherever the file gives one.
TEST_F(SceneFileTest, LayerNamesThatAreNotUtf8AreRefusedWhereverGiven) {
    // Each name is invalid UTF-8 in a different way. Together they cover stray bytes, truncated
    // sequences, overlong forms, surrogates and code points above U+10FFFF.
    const std::string names[] = {
        "T\xffx",          // not a UTF-8 byte
        "T\x80x",          // a continuation byte alone
        "T\xc3",           // a sequence cut short
        "T\xc0\x80x",      // an overlong NUL
        "T\xe0\x80\xafx",  // an overlong '/'
        "T\xed\xa0\x80x",  // a surrogate
        "T\xf4\x90\x80\x80x",  // beyond U+10FFFF
    };
    // Each bad name is tried in three places that name a layer: its own name, a parent reference
    // and a layer parameter's value. The line number in `where` follows the line breaks of each
    // text.
    for (const std::string& name : names) {
        const std::string layer = R"({ "name": ")" + name + R"(", "type": "null" })";
        const struct Place {
            const char* where;
            std::string text;
        } places[] = {
            {"1: layers[0].name", R"({ "layers": [ )" + layer + " ] }"},
            {"1: layers[1].parent", R"({ "layers": [ { "name": "A", "type": "null" }, { "name": "B", "type": "null", "parent": ")" +
                                     name + R"(" } ] })"},
            {"2: layers[1].effect.Texture", withEffect(R"({ "Texture": ")" + name + R"(" })")},
        };
        for (const Place& p : places) {
            SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(name) << " at " << p.where);
            const std::string err = refused(p.text);
            // find returning 0 means the message begins with the file, line and key path. The bad
            // bytes are then shown as \x escapes, so only the prefix up to the first escape is
            // compared.
            EXPECT_EQ(0u, err.find(std::string("bad.json:") + p.where + ": a layer name must be UTF-8, not \"T\\x")) << err;
            EXPECT_EQ(5, scene().numLayers());
        }
    }
    // other scripts are names like any other
    const std::string name = "Textur \xc3\xa9 \xe2\x9c\x93 \xf0\x9d\x84\x9e";
    load(R"({ "layers": [ { "name": ")" + name + R"(", "type": "image", "source": { "pattern": "uv", "width": 4, "height": 2 } },
                          { "name": "Surface", "type": "solid", "width": 40, "height": 20, "parent": ")" + name + R"(",
                            "effect": { "Texture": ")" + name + R"(" } } ] })");
    EXPECT_EQ(scene().handle(layer(name.c_str())), param("Texture").u.ld.layer_handle);
    EXPECT_EQ(layer(name.c_str()).id, layer("Surface").parentId);
}

// The plug-in reads a name up to its first U+0000: "Ctl\u0000x" would be the
// layer "Ctl" to it. Such a name is refused wherever the file gives one, and a
// file name so cut would open another file.
TEST_F(SceneFileTest, NamesHoldingUPlus0000AreRefusedWhereverGiven) {
    for (const std::string name : {"\\u0000abc", "Ctl\\u0000x", "Ctl\\u0000"}) {
        const struct Place {
            const char* where;
            std::string text;
        } places[] = {
            {"1: layers[0].name", R"({ "layers": [ { "name": ")" + name + R"(", "type": "null" } ] })"},
            {"1: layers[1].parent", R"({ "layers": [ { "name": "A", "type": "null" }, { "name": "B", "type": "null", "parent": ")" +
                                     name + R"(" } ] })"},
            {"2: layers[1].effect.Texture", withEffect(R"({ "Texture": ")" + name + R"(" })")},
            {"2: layers[1].effect.Control Layer", withEffect(R"({ "Control Layer": ")" + name + R"(" })")},
        };
        for (const Place& p : places) {
            SCOPED_TRACE(name + " at " + p.where);
            const std::string err = refused(p.text);
            // The whole message is compared, not just a substring. The position, the key path and
            // the escaped name must all match.
            EXPECT_EQ(std::string("bad.json:") + p.where + ": a layer name cannot hold U+0000, as \"" + name + "\" does", err);
            EXPECT_EQ(5, scene().numLayers());
        }
    }

    // A real a.png is written so that the name cut at its NUL would open an existing file. The
    // load must still refuse the full name instead of reading a.png.
    char tmpl[] = "/tmp/hostobj_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl;
    vhost::Image image;
    image.width = image.height = 1;
    image.rgba = {1, 2, 3, 4};
    std::string why;
    ASSERT_TRUE(vhost::writePng(dir + "/a.png", image, &why)) << why;
    const std::string err = refused(R"({ "layers": [ { "name": "A", "type": "image",
                                          "source": { "file": "a.png\u0000.png" } } ] })",
                                    dir);
    EXPECT_EQ("bad.json:2: layers[0].source.file: cannot read \"" + dir + "/a.png\\u0000.png\": its name holds U+0000",
              err);
    EXPECT_EQ(5, scene().numLayers());
    std::remove((dir + "/a.png").c_str());
    ::rmdir(dir.c_str());
}

// A frame at the composition's end or later would show none of its layers,
// which end there: its "time" rounds, as the host holds it, to a frame from 0
// to before the end.
TEST_F(SceneFileTest, ATimeOutsideTheCompositionIsRefused) {
    // Times are checked after rounding to a whole frame. A time passes only if its frame lies from
    // 0 to before the last frame of the duration, itself rounded to frames.
    const std::string at30 = R"("composition": { "frame_rate": 30, "duration": 10 })";
    const std::string at24 = R"("composition": { "frame_rate": 24, "duration": 5 })";
    const struct Case {
        std::string text;
        const char* message;  // "": loaded
    } cases[] = {
        {"{ " + at30 + R"(, "time": 10 })", "time: must be from 0 to before the composition's end (10 seconds at 30 frames per second)"},
        {"{ " + at30 + R"(, "time": 25 })", "time: must be from 0 to before the composition's end (10 seconds at 30 frames per second)"},
        {"{ " + at30 + R"(, "time": 9.99 })",
         "time: must be from 0 to before the composition's end (10 seconds at 30 frames per second; 9.99 rounds to 10)"},
        {"{ " + at24 + R"(, "time": 4.98 })",
         "time: must be from 0 to before the composition's end (5 seconds at 24 frames per second; 4.98 rounds to 5)"},
        {"{ " + at30 + R"(, "time": -0.01 })", "time: must be 0 or more"},
        {R"({ "composition": { "duration": 0 } })", "composition.duration: holds no frame: it rounds to 0 at 30 frames per second"},
        {R"({ "composition": { "frame_rate": 24, "duration": 0.02 } })",
         "composition.duration: holds no frame: it rounds to 0 at 24 frames per second"},
        {"{ " + at30 + R"(, "time": 0 })", ""},
        {"{ " + at30 + R"(, "time": 9.95 })", ""},
        {"{ " + at24 + R"(, "time": 4.97 })", ""},
        {R"({ "composition": { "frame_rate": 24, "duration": 0.03 } })", ""},
        // the end as the host holds it: 83 frames at 25 frames per second
        {R"({ "composition": { "frame_rate": 25, "duration": 3.3333 }, "time": 3.32 })",
         "time: must be from 0 to before the composition's end (3.32 seconds at 25 frames per second; the duration "
         "3.3333 rounds to 3.32)"},
        {R"({ "composition": { "frame_rate": 25, "duration": 3.3333 }, "time": 3.31 })",
         "time: must be from 0 to before the composition's end (3.32 seconds at 25 frames per second; the duration "
         "3.3333 rounds to 3.32; 3.31 rounds to 3.32)"},
        {R"({ "composition": { "frame_rate": 25, "duration": 3.3333 }, "time": 3.28 })", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string err;
        const bool loaded = vhost::loadSceneText(host, c.text, "bad.json", "", &err);
        // An empty message marks a case that must load. Otherwise err must equal the message with
        // the "bad.json:1: " prefix added.
        EXPECT_EQ(loaded, !*c.message);
        EXPECT_EQ(*c.message ? std::string("bad.json:1: ") + c.message : "", err);
    }
}

// The host's times hold up to 2^31 - 1 ticks of the frame rate.
TEST_F(SceneFileTest, TimesUpToTheLastTickLoad) {
    // At the default 30 fps, 71582788 s is 2147483640 ticks, just under 2^31 - 1 = 2147483647. A
    // duration of 71582788.2 s is 2147483646 ticks, still within range.
    load(R"({ "composition": { "duration": 71582788.2 }, "time": 71582788,
              "layers": [ { "name": "A", "type": "null", "in": -71582788, "duration": 71582788 } ] })");
    EXPECT_EQ(2147483640, host.in.current_time);
    // A negative in point converts to the same tick count with the opposite sign.
    EXPECT_EQ(-2147483640, scene().toTime(layer("A").inPoint).value);
}

// User text in messages: on one line, shown as the file writes it, and cut
// after 80 characters (not bytes) with its length.
TEST(QuotedText, IsOneLineAndShortened) {
    // Each é is two bytes, so `many` holds 100 characters in 200 bytes. The cut after 80
    // characters must keep 160 bytes, not 80.
    const std::string e = "\xc3\xa9";  // one character of two bytes
    std::string many;
    for (int i = 0; i < 100; ++i) many += e;
    std::string first80;
    for (int i = 0; i < 80; ++i) first80 += e;
    const struct Case {
        std::string text, shown;
    } cases[] = {
        {"", "\"\""},
        {"plain \xe2\x9c\x93", "\"plain \xe2\x9c\x93\""},
        {"a\nb\tc\x01\x7f", "\"a\\nb\\tc\\u0001\\u007F\""},
        {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
        {"T\xff\xc0\x80", "\"T\\xFF\\xC0\\x80\""},
        {std::string(80, 'k'), "\"" + std::string(80, 'k') + "\""},
        {std::string(81, 'k'), "\"" + std::string(80, 'k') + "\xe2\x80\xa6\" (81 bytes)"},
        {many, "\"" + first80 + "\xe2\x80\xa6\" (200 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, vhost::quoted(c.text));
}

// Images are counted against the budget together, before each is made; solids,
// null layers and the composition hold no pixels, so the largest composition
// loads with a solid of its own size.
TEST_F(SceneFileTest, ImagesShareOneBudgetThatSolidsAndTheCompositionDoNotTake) {
    std::string err;
    EXPECT_FALSE(vhost::loadSceneText(host, R"({ "layers": [
        { "name": "A", "type": "image", "source": { "pattern": "uv", "width": 30, "height": 20 } },
        { "name": "B", "type": "image", "source": { "color": [1, 2, 3, 4], "width": 30, "height": 20 } } ] })",
                                      "bad.json", "", &err, 1000));
    EXPECT_NE(std::string::npos, err.find("bad.json:3: layers[1].source.height: the images would exceed 1000 pixels in all"))
        << err;
    EXPECT_EQ(5, scene().numLayers());

    err.clear();
    // A 30000x30000 composition with a solid and a null layer counts none of their area. Only A's
    // 600 pixels count, so a budget of 1000 is enough.
    EXPECT_TRUE(vhost::loadSceneText(host, R"({ "composition": { "width": 30000, "height": 30000 },
        "layers": [ { "name": "S", "type": "solid" }, { "name": "N", "type": "null" },
                    { "name": "A", "type": "image", "source": { "pattern": "uv", "width": 30, "height": 20 } } ] })",
                                     "big.json", "", &err, 1000))
        << err;
    EXPECT_EQ(30000, scene().comp.width);
    EXPECT_EQ(3, scene().numLayers());
}

// Long files are read in about the time their length takes: a chain of
// thousands of parents, an object of many keys.
TEST_F(SceneFileTest, ManyLayersAndKeysAreReadWithoutDelay) {
    // Each layer after the first names the one before it as parent, so parent checks must follow a
    // chain up to 4000 long.
    const int n = 4000;
    std::string text = R"({ "composition": { "width": 64, "height": 64 }, "layers": [)";
    for (int i = 0; i < n; ++i)
        text += (i ? ", " : "") + std::string(R"({ "name": "L)") + std::to_string(i) + R"(", "type": "text")" +
                (i ? R"(, "parent": "L)" + std::to_string(i - 1) + "\"" : std::string()) + " }";
    text += "] }";
    load(text);
    EXPECT_EQ(n, scene().numLayers());
    EXPECT_EQ(layer("L0").id, layer("L1").parentId);

    std::string keys = "{ \"layers\": [], \"many\": {";
    // An object of 200000 distinct keys is followed by a second "k7". The duplicate must be
    // reported even when the key first appears early in a very large object.
    for (int i = 0; i < 200000; ++i) keys += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": 0";
    std::string err = refused(keys + ", \"k7\": 1 } }");
    EXPECT_NE(std::string::npos, err.find("key \"k7\" given twice")) << err;
}

// Every image is counted from its header before any is decoded: a scene of
// eight 8192 x 8192 files, twice its budget, is refused at the cost of its
// headers.
TEST_F(SceneFileTest, AScenesImagesAreCountedBeforeAnyIsDecoded) {
    // Each file is 8192 × 8192 = 67108864 pixels, so eight make 536870912, which is twice
    // 268435456. Four files exactly reach that total, so the fifth, layers[4], is the one refused.
    char tmpl[] = "/tmp/hostobj_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl;
    // blank RGBA rows, deflated: a file of a quarter megabyte
    const uint32_t side = 8192;
    std::vector<uint8_t> z;
    {
        z_stream zs{};
        // Level 1 with the Z_RLE strategy turns runs of zero bytes into a very small stream. That
        // keeps each file about a quarter megabyte while its header claims 8192x8192.
        ASSERT_EQ(Z_OK, deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_RLE));
        // A row is one filter byte (0) plus 4 bytes per RGBA pixel. `out` is a 64 KiB window that
        // is drained after each deflate call.
        std::vector<uint8_t> row(side * 4 + 1, 0), out(1 << 16);
        for (uint32_t y = 0; y < side; ++y) {
            zs.next_in = row.data();
            zs.avail_in = static_cast<uInt>(row.size());
            int rc;
            do {
                zs.next_out = out.data();
                zs.avail_out = static_cast<uInt>(out.size());
                // Only the last row asks for Z_FINISH. The loop repeats while the output window
                // fills up, and on the last row until deflate returns Z_STREAM_END, so the stream
                // is complete.
                rc = deflate(&zs, y + 1 == side ? Z_FINISH : Z_NO_FLUSH);
                z.insert(z.end(), out.data(), out.data() + (out.size() - zs.avail_out));
            } while (zs.avail_out == 0 || (y + 1 == side && rc != Z_STREAM_END));
        }
        deflateEnd(&zs);
    }
    // eight files of their own (one file under several names is counted once)
    auto name = [&](int i) { return dir + "/blank" + std::to_string(i) + ".png"; };
    for (int i = 0; i < 8; ++i) {
        std::FILE* f = std::fopen(name(i).c_str(), "wb");
        ASSERT_NE(nullptr, f);
        // Writes a PNG chunk: a big-endian length, the four-byte type, the data, and a CRC-32 over
        // the type followed by the data.
        auto chunk = [f](const char* type, const uint8_t* data, uint32_t n) {
            const uint8_t head[8] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n),
                                     uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
            // The CRC starts from the type's four bytes in head and then continues over the data,
            // leaving out the length.
            const uLong crc = crc32(crc32(0, head + 4, 4), data, n);
            const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
            std::fwrite(head, 1, 8, f);
            std::fwrite(data, 1, n, f);
            std::fwrite(tail, 1, 4, f);
        };
        const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // Width and height are big-endian 32-bit values. side >> 8 is 32 in the third byte, which
        // makes 32 × 256 = 8192. Bit depth 8 and colour type 6 (RGBA) follow, with default
        // compression, filter and no interlace.
        const uint8_t ihdr[13] = {0, 0, side >> 8, 0, 0, 0, side >> 8, 0, 8, 6, 0, 0, 0};
        std::fwrite(signature, 1, 8, f);
        chunk("IHDR", ihdr, 13);
        chunk("IDAT", z.data(), static_cast<uint32_t>(z.size()));
        // IEND has no data. The pointer is passed only to fill the argument, and with n = 0 the
        // CRC covers just the type.
        chunk("IEND", ihdr, 0);
        std::fclose(f);
    }
    std::string text = R"({ "composition": { "width": 64, "height": 64 }, "layers": [)";
    for (int i = 0; i < 8; ++i)
        text += std::string(i ? "," : "") + "\n{ \"name\": \"L" + std::to_string(i) +
                R"(", "type": "image", "source": { "file": "blank)" + std::to_string(i) + ".png\" } }";
    text += " ] }";
    std::FILE* f = std::fopen((dir + "/scene.json").c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs(text.c_str(), f);
    std::fclose(f);

    // The expected refusal is only the header count's. A read that stayed under 8 × 64 KiB = 512
    // KiB, below the eight files' combined size, shows that no file was read through.
    const hostobj::Cost cost = hostobj::costInChild([&] {
        std::string err;
        return !vhost::loadSceneFile(host, dir + "/scene.json", &err) &&
               err == dir + "/scene.json:6: layers[4].source: the images would exceed 268435456 pixels in all";
    });
    EXPECT_TRUE(cost.ok);
    // a buffer's worth of each file at most, where a decode reads it all
    EXPECT_GE(cost.readBytes, 0);
    EXPECT_LT(cost.readBytes, 8 * (64 << 10));
    // The limit of 20 << 10 KB is 20 MiB. One 8192x8192 image of PF_PixelFloat would take 1 GiB.
    EXPECT_LT(cost.addedKb, 20 << 10);
    for (int i = 0; i < 8; ++i) std::remove(name(i).c_str());
    std::remove((dir + "/scene.json").c_str());
    ::rmdir(dir.c_str());
}

// Images a load leaves for later are made only when asked: the scene holds
// their sizes until then. Without memory for one, the message names its
// layer's source and size (no bad_alloc), and neither image is made.
TEST_F(SceneFileTest, ImagesLeftForLaterAreMadeWhenAskedOrRefusedInOurWords) {
    const std::string text = R"({ "layers": [
        { "name": "Small", "type": "image", "source": { "pattern": "checker", "width": 40, "height": 20, "cells": 4 } },
        { "name": "Large", "type": "image", "source": { "pattern": "uv", "width": 8192, "height": 8192 } } ] })";
    // Returns the raster of the item behind the named layer. With ImagePixels::Later it holds no
    // pixels until makeSceneImages.
    auto raster = [&](const char* name) { return scene().itemById(layer(name).sourceId)->image.raster; };
    std::string err;
    ASSERT_TRUE(vhost::loadSceneText(host, text, "big.json", "", &err, vhost::kSceneImagePixels, vhost::ImagePixels::Later))
        << err;
    // After the load, the item already knows its size from the source, though neither raster is
    // made yet.
    EXPECT_EQ(8192, scene().itemById(layer("Large").sourceId)->image.width);
    EXPECT_TRUE(raster("Large")->pf.empty());
    EXPECT_FALSE(raster("Large")->made());
    // The scene counts the bytes it will hold as PF_PixelFloat: (40 × 20 + 8192 × 8192) pixels ×
    // sizeof(PF_PixelFloat).
    EXPECT_EQ(vhost::sceneImageBytes(host).held, (uint64_t{40} * 20 + uint64_t{8192} * 8192) * sizeof(PF_PixelFloat));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under AddressSanitizer or ThreadSanitizer this check is skipped. Those tools reserve large
    // ranges of address space, which an RLIMIT_AS cap would break.
    const hostobj::Cost cost = hostobj::costInChild([&] {
        // room for the program and the small image, not for the large one
        struct rlimit rl {};
        ::getrlimit(RLIMIT_AS, &rl);
        // The first field of /proc/self/statm is the program's total size in pages. The cap
        // becomes that size plus 256 MiB: room for the 40x20 image but not for the 1 GiB one.
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rl.rlim_cur = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t{256} << 20);
        ::setrlimit(RLIMIT_AS, &rl);
        std::string why;
        const bool made = vhost::makeSceneImages(host, &why);
        const vhost::Raster& large = *raster("Large");
        // The refusal must name the layer's source and size, and neither image may be left made,
        // not even the small one that fit.
        return !made && why == "big.json:3: layers[1].source: not enough memory for its 8192x8192 image" &&
               !large.made() && large.pf.empty() && !raster("Small")->made() && raster("Small")->pf.empty();
    });
    EXPECT_TRUE(cost.ok);
#endif
    // with the memory, the same pixels as a load that makes them at once
    ASSERT_TRUE(vhost::loadSceneText(host, R"({ "layers": [
        { "name": "Small", "type": "image", "source": { "pattern": "checker", "width": 40, "height": 20, "cells": 4 } } ] })",
                                     "small.json", "", &err, vhost::kSceneImagePixels, vhost::ImagePixels::Later))
        << err;
    ASSERT_TRUE(vhost::makeSceneImages(host, &err)) << err;
    const vhost::SourceImage want = vhost::checkerImage(40, 20, 4);
    EXPECT_EQ(0, std::memcmp(raster("Small")->pf.data(), want.raster->pf.data(), 40 * 20 * sizeof(PF_PixelFloat)));
}

// An image a load declared but did not make (its memory refused before it
// was made, or a file that failed when it was) is read by no one: the layer's
// check-out, the smart render's and the item's render are refused with
// kImageNotMade, never handed memory that holds no pixels, until it is made.
TEST_F(SceneFileTest, ImagesNotMadeAreReadByNoOne) {
    char tmpl[] = "/tmp/hostobj_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl;
    vhost::Image image;
    image.width = 3;
    image.height = 2;
    image.rgba.assign(3 * 2 * 4, 200);
    std::string why;
    ASSERT_TRUE(vhost::writePng(dir + "/good.png", image, &why)) << why;
    // the same file with a byte of its image data changed: its header reads, its pixels do not
    std::string bytes;
    ASSERT_TRUE(vhost::readRegularFile(dir + "/good.png", &bytes, &why)) << why;
    // "IDAT" marks the chunk type, so its data starts 4 bytes later. Flipping bit 0x40 of the
    // third data byte breaks the chunk's CRC. The header still reads, so the load succeeds and
    // only making the image fails.
    const size_t data = bytes.find("IDAT");
    ASSERT_NE(std::string::npos, data);
    bytes[data + 6] = static_cast<char>(bytes[data + 6] ^ 0x40);
    std::FILE* f = std::fopen((dir + "/bad.png").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    const PF_ParamIndex texture = vhost::paramIndex(host, "Texture");
    auto sceneOf = [](const std::string& source) {
        return R"({ "layers": [ { "name": "Image", "type": "image", "source": )" + source + R"( },
            { "name": "Surface", "type": "solid", "width": 40, "height": 20, "effect": { "Texture": "Image" } } ] })";
    };
    // every way a reader takes the layer's pixels
    const struct Reader {
        // Each reader returns its error, and flags a success that handed out no pixels.
        const char* name;
        std::function<A_Err()> read;
    } readers[] = {
        {"the parameter's check-out",
         [&] {
             PF_ParamDef d{};
             // This is the interaction callback path: a check-out and check-in of the Texture
             // parameter at the current time.
             const A_Err e = in.inter.checkout_param(in.effect_ref, texture, 0, in.time_step, in.time_scale, &d);
             if (!e && !d.u.ld.data) ADD_FAILURE() << "a check-out without pixels";
             in.inter.checkin_param(in.effect_ref, &d);
             return e;
         }},
        {"the smart render's check-out",
         [&] {
             // The request covers the whole 3x2 image. The pre-render check-out and the
             // smart-render pixel check-out share the id 1, so a refused first step skips the
             // second.
             PF_RenderRequest req{};
             req.rect = PF_LRect{0, 0, 3, 2};
             PF_CheckoutResult result{};
             vhost::beginPreRender(host);
             A_Err e = vhost::preRenderCallbacks()->checkout_layer(in.effect_ref, texture, 1, &req, 0, 1, 30, &result);
             vhost::endPreRender(host);
             PF_SmartRenderCallbacks& render = *vhost::smartRenderCallbacks();
             PF_EffectWorld* pixels = nullptr;
             vhost::beginSmartRender(host, PF_PixelFormat_ARGB32, result.result_rect);
             if (!e) e = render.checkout_layer_pixels(in.effect_ref, 1, &pixels);
             if (!e && !pixels) ADD_FAILURE() << "a check-out without pixels";
             // Checked in only when pixels were given, so a refused check-out never leaves a world
             // behind.
             if (pixels) render.checkin_layer_pixels(in.effect_ref, 1);
             vhost::endSmartRender(host);
             return e;
         }},
        {"the item's render",
         [&] {
             // The item's render goes through the render options and render suites, acquired by
             // name and version and released in reverse order.
             const void* t = nullptr;
             host.suites.acquire("AEGP Render Options Suite", 3, &t);
             const auto& options = *static_cast<const AEGP_RenderOptionsSuite3*>(t);
             host.suites.acquire("AEGP Render Suite", 2, &t);
             const auto& render = *static_cast<const AEGP_RenderSuite2*>(t);
             AEGP_RenderOptionsH o = nullptr;
             A_Err e = options.AEGP_NewFromItem(0, scene().handle(*scene().itemById(layer("Image").sourceId)), &o);
             AEGP_FrameReceiptH receipt = nullptr;
             if (!e) e = render.AEGP_RenderAndCheckoutFrame(o, nullptr, nullptr, &receipt);
             if (receipt) render.AEGP_CheckinFrame(receipt);
             if (o) options.AEGP_Dispose(o);
             host.suites.release("AEGP Render Suite", 2);
             host.suites.release("AEGP Render Options Suite", 3);
             return e;
         }},
    };
    // Every reader must return `want`, and afterwards no world may still be live, whether the
    // reader was refused or served.
    auto readAll = [&](A_Err want) {
        for (const Reader& r : readers) EXPECT_EQ(want, r.read()) << r.name;
        EXPECT_EQ(0u, vhost::worlds().liveCount());
    };
    const struct Case {
        const char* how;
        std::string source;
        // A case where the file fails is made, and refused, before reading. The other two are read
        // first while unmade, then made and read again.
        bool make;            // makeSceneImages is asked (and refuses)
        const char* refusal;  // its message
    } cases[] = {
        {"a file that fails", R"({ "file": "bad.png" })", true, R"(:1: layers[0].source.file: cannot read ")"},
        {"a pattern never made", R"({ "pattern": "uv", "width": 3, "height": 2 })", false, ""},
        {"a file never made", R"({ "file": "good.png" })", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::string err;
        ASSERT_TRUE(vhost::loadSceneText(host, sceneOf(c.source), "later.json", dir, &err, vhost::kSceneImagePixels,
                                         vhost::ImagePixels::Later))
            << err;
        in = host.inData();
        if (c.make) {
            EXPECT_FALSE(vhost::makeSceneImages(host, &err));
            // rfind(..., 0) == 0 holds only when err starts with the scene's name and the expected
            // refusal.
            EXPECT_EQ(0u, err.rfind(std::string("later.json") + c.refusal, 0)) << err;
        }
        // Before any successful make, every reader must be refused with kImageNotMade rather than
        // handed an empty world.
        readAll(vhost::kImageNotMade);
        if (!c.make) {
            // once made, the same layer reads
            ASSERT_TRUE(vhost::makeSceneImages(host, &err)) << err;
            readAll(PF_Err_NONE);
        }
    }
    for (const char* name : {"good.png", "bad.png"}) std::remove((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
}

// A fixed slider's figures, as listed and as checked, are stored as the very
// 16.16 values they stand for: the control's precision where that holds, more
// decimals where not, the ends of a range rounded inward.
TEST(FixedFigures, AreStoredAsTheValuesTheyStandFor) {
    using R = vhost::FigureRounding;
    // Each value is a raw 16.16 integer. The figure must convert back to exactly that value, and
    // for Down or Up it must lie at or below, or at or above, the true value.
    const struct Case {
        PF_Fixed value;
        int precision;
        R rounding;
        const char* figure;
    } cases[] = {
        {64880, 2, R::Down, "0.98999"},  // 0.989990234375: 0.98 would be another value
        {65470, 3, R::Down, "0.99899"},  // 0.998992919921875: neither 0.998 nor 0.998993
        {-65470, 2, R::Up, "-0.99899"},
        {655, 3, R::Nearest, "0.01"},
        {32768, 2, R::Nearest, "0.5"},
        {100 << 16, 1, R::Down, "100"},
        {-(32767 << 16), 1, R::Up, "-32767"},
        {15, 0, R::Down, "0.000228"},  // five decimals fall short by more than half a step
        {0, 2, R::Up, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.figure);
        double read = 0;
        EXPECT_EQ(vhost::fixedFigure(c.value, c.precision, c.rounding, &read), c.figure);
        // The figure's value read back must round to the same fixed value, so listing a figure and
        // loading it again never shifts the value.
        EXPECT_EQ(vhost::toFixed(read), c.value);
        if (c.rounding == R::Down) {
            EXPECT_LE(read, c.value / 65536.0);
        } else if (c.rounding == R::Up) {
            EXPECT_GE(read, c.value / 65536.0);
        }
    }
}

TEST_F(SceneFileTest, ParametersNeedTheirDeclarations) {
    // With no declarations, any effect key is refused, since no parameter name can be matched.
    host.declared.clear();
    std::string err = refused(withEffect(R"({ "Extensions": 1 })"));
    EXPECT_NE(std::string::npos, err.find("parameters are not declared")) << err;
}

TEST_F(SceneFileTest, ReadsPngImagesOfBothDepths) {
    char tmpl[] = "/tmp/hostobj_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    std::string dir = tmpl;
    vhost::Image deep;
    deep.width = 2;
    deep.height = 1;
    deep.bitDepth = 16;
    // In 16-bit samples, pixel 0 is opaque red and pixel 1 is half green with alpha 0.
    deep.rgba = {65535, 0, 0, 65535, 0, 32768, 0, 0};
    std::string why;
    ASSERT_TRUE(vhost::writePng(dir + "/deep.png", deep, &why)) << why;
    vhost::Image flat = deep;
    flat.bitDepth = 8;
    // 51 / 255 = 0.2 and 102 / 255 = 0.4, the values checked below.
    flat.rgba = {255, 0, 0, 255, 0, 51, 0, 102};
    ASSERT_TRUE(vhost::writePng(dir + "/flat.png", flat, &why)) << why;
    std::FILE* f = std::fopen((dir + "/scene.json").c_str(), "w");
    ASSERT_NE(nullptr, f);
    const char* text = R"({ "layers": [ { "name": "Deep", "type": "image", "source": { "file": "deep.png" } },
                                         { "name": "Flat", "type": "image", "source": { "file": "flat.png" } } ] })";
    std::fputs(text, f);
    std::fclose(f);
    std::string err;
    // each counted once: a budget of their pixels is enough
    EXPECT_TRUE(vhost::loadSceneText(host, text, "scene.json", dir, &err, 4)) << err;
    ASSERT_TRUE(vhost::loadSceneFile(host, dir + "/scene.json", &err)) << err;
    const vhost::SourceImage& d = scene().itemById(layer("Deep").sourceId)->image;
    ASSERT_EQ(2, d.width);
    EXPECT_EQ(16, d.depth);
    EXPECT_FLOAT_EQ(1.f, d.at(0, 0).red);
    EXPECT_FLOAT_EQ(1.f, d.at(0, 0).alpha);
    // 16-bit samples are scaled by 65535, so 32768 reads as 32768 / 65535.
    EXPECT_FLOAT_EQ(32768.f / 65535.f, d.at(1, 0).green);
    EXPECT_FLOAT_EQ(0.f, d.at(1, 0).alpha);  // straight colour: kept under zero alpha
    const vhost::SourceImage& s = scene().itemById(layer("Flat").sourceId)->image;
    EXPECT_EQ(8, s.depth);
    EXPECT_FLOAT_EQ(0.2f, s.at(1, 0).green);
    EXPECT_FLOAT_EQ(0.4f, s.at(1, 0).alpha);
    std::remove((dir + "/deep.png").c_str());
    std::remove((dir + "/flat.png").c_str());
    std::remove((dir + "/scene.json").c_str());
    ::rmdir(dir.c_str());

    err.clear();
    // Once the files are removed, the same path fails at the first step, opening the scene file.
    EXPECT_FALSE(vhost::loadSceneFile(host, dir + "/scene.json", &err));
    EXPECT_NE(std::string::npos, err.find("scene.json: cannot open the file")) << err;
}

// A 64x32 8-bit RGBA image whose samples depend on `seed`: interlaced it is
// written by libpng and left to libpng by the fast reader; not, by our writer,
// in the common layout the fast reader takes.
std::vector<uint8_t> texturePixels(int seed) {
    // Rows are 64 × 4 = 256 bytes and the buffer is 8192. The formula wraps to 8 bits, and
    // different seeds give different pixels, so the two files can be told apart.
    std::vector<uint8_t> px(64 * 32 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + (i / 256) * 13 + seed * 91);
    return px;
}
// Writes the pixels as an Adam7-interlaced 8-bit RGBA PNG through libpng. Returns false when the
// structs cannot be created or libpng jumps back after an error.
bool writeInterlaced(std::FILE* f, const std::vector<uint8_t>& px) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows(32);
    for (int y = 0; y < 32; ++y) rows[y] = const_cast<png_bytep>(&px[y * 256]);
    // setjmp is set after `rows` is filled and before any libpng write, so a jump returns here and
    // both structs are destroyed.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, 64, 32, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // png_set_interlace_handling makes png_write_image write all seven passes from the full rows.
    png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
// Non-interlaced files go through vhost::writePngRows, which copies row y from px. Interlaced
// files go through libpng. The result also requires fclose to succeed, so a failed flush counts as
// a failed write.
bool writeTexture(const std::string& path, int seed, bool interlaced) {
    const std::vector<uint8_t> px = texturePixels(seed);
    std::string why;
    if (!interlaced)
        return vhost::writePngRows(path, 64, 32, 8, [&](int y, uint8_t* o) { std::memcpy(o, &px[y * 256], 256); },
                                   &why);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = writeInterlaced(f, px);
    return std::fclose(f) == 0 && ok;
}

// The process's descriptors open on `path`.
int descriptorsOn(const std::string& path) {
    int n = 0;
    // Counts the entries in /proc/self/fd whose link target is `path`. The directory's own
    // descriptor links elsewhere and is not counted.
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d)) {
            char target[4096];
            const ssize_t k = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target);
            // readlinkat does not NUL-terminate, so exactly k bytes are compared.
            n += k > 0 && std::string(target, static_cast<size_t>(k)) == path;
        }
        ::closedir(d);
    }
    return n;
}

// A texture's path that names something else once the scene is loaded (a
// FIFO or another image put in its place, or nothing): its layers' images are
// made from the file the load checked, by the fast reader or by libpng where
// it declines the file, and nothing waits on the FIFO. The file, named by two
// spellings, is open once.
TEST_F(SceneFileTest, ImagesAreMadeFromTheFilesTheLoadChecked) {
    char tmpl[] = "/tmp/hostobj_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    const std::string dir = tmpl, tex = dir + "/tex.png", other = dir + "/other.png", fifo = dir + "/fifo";
    {
        std::FILE* f = std::fopen((dir + "/scene.json").c_str(), "w");
        ASSERT_NE(nullptr, f);
        // A and B name one file by two spellings, "tex.png" and "./tex.png".
        std::fputs(R"({ "layers": [ { "name": "A", "type": "image", "source": { "file": "tex.png" } },
                                    { "name": "B", "type": "image", "source": { "file": "./tex.png" } } ] })",
                   f);
        std::fclose(f);
    }
    enum class Swap { Fifo, OtherImage, Removed };
    const std::vector<uint8_t> want = texturePixels(1);
    for (const bool interlaced : {false, true}) {
        for (const Swap swap : {Swap::Fifo, Swap::OtherImage, Swap::Removed}) {
            SCOPED_TRACE(std::string(interlaced ? "interlaced, " : "plain, ") +
                         (swap == Swap::Fifo ? "a FIFO" : swap == Swap::OtherImage ? "another image" : "removed"));
            ASSERT_TRUE(writeTexture(tex, 1, interlaced));
            ASSERT_TRUE(writeTexture(other, 2, interlaced));
            std::string err;
            ASSERT_TRUE(vhost::loadSceneFile(host, dir + "/scene.json", &err, vhost::ImagePixels::Later)) << err;
            // After the load, the file is held open once for both names.
            EXPECT_EQ(1, descriptorsOn(tex));
            switch (swap) {
            // rename replaces tex.png with the FIFO, so opening the path would now find a FIFO.
            case Swap::Fifo: ASSERT_TRUE(::mkfifo(fifo.c_str(), 0600) == 0 && ::rename(fifo.c_str(), tex.c_str()) == 0); break;
            case Swap::OtherImage: ASSERT_EQ(0, ::rename(other.c_str(), tex.c_str())); break;
            case Swap::Removed: ASSERT_EQ(0, ::unlink(tex.c_str())); break;
            }
            // Runs on its own thread so that blocking on a FIFO shows up as a timeout instead of a
            // hung test.
            auto made = std::async(std::launch::async, [&] {
                std::string why;
                const bool ok = vhost::makeSceneImages(host, &why);
                return std::make_pair(ok, why);
            });
            if (made.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
                // waiting for a writer: one comes and goes, and the test goes on
                const int writer = ::open(tex.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
                ADD_FAILURE() << "the images waited on the FIFO in the texture's place";
            }
            const auto [ok, why] = made.get();
            EXPECT_TRUE(ok) << why;
            for (const char* name : {"A", "B"}) {
                const vhost::Raster& r = *scene().itemById(layer(name).sourceId)->image.raster;
                // Both layers must hold the pixels of seed 1, the file the load checked, never
                // those of the image renamed into its place.
                bool same = r.kind == vhost::Raster::Kind::Bits8 && r.p8.size() == size_t{64 * 32};
                for (size_t i = 0; same && i < r.p8.size(); ++i) {
                    const PF_Pixel& p = r.p8[i];
                    const uint8_t* q = &want[i * 4];
                    same = same && p.red == q[0] && p.green == q[1] && p.blue == q[2] && p.alpha == q[3];
                }
                EXPECT_TRUE(same) << name << ": not the pixels of the file checked";
            }
            // Once the images are made, nothing is open on the path any more.
            EXPECT_EQ(0, descriptorsOn(tex));
            std::remove(tex.c_str());
            std::remove(other.c_str());
        }
    }
    std::remove((dir + "/scene.json").c_str());
    ::rmdir(dir.c_str());
}

}  // namespace

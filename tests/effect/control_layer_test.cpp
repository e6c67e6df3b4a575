// Following a control layer: the hidden slider's expression, set through the
// built plug-in by PF_Cmd_USER_CHANGED_PARAM.
#include <unistd.h>

#include <cstdio>

#include "JsLiteral.h"
#include "ProjectState.h"
#include "StreamsFixture.h"

namespace {
using streams::kInjected;
using ControlLayer = streams::PluginHost;

const std::string kHead = "try{length(thisComp.layer(";
const std::string kTail = ").toWorld([1,1,1]));}catch(e){value;}\n";

// A literal of our own making for the name node must find.
std::string asciiLiteral(const std::u16string& s) {
    std::string out = "\"";
    char buf[8];
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out + "\"";
}

TEST_F(ControlLayer, ChoosingNull1WritesTheExpressionOnTheSlider) {
    chooseControl(layer("Null 1"));
    EXPECT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
    EXPECT_EQ("try{length(thisComp.layer(\"Null 1\").toWorld([1,1,1]));}catch(e){value;}\n", dammy().expression);
    EXPECT_EQ(1u, calls("AEGP_SetExpression"));
    // the name is the layer's own: nothing is renamed
    EXPECT_EQ(0u, calls("AEGP_SetLayerName"));
}

TEST_F(ControlLayer, ClearingItRemovesTheExpression) {
    chooseControl(layer("Null 1"));
    ASSERT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
    ASSERT_FALSE(dammy().expression.empty());
    clearControl();
    host.log.clear();
    EXPECT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
    EXPECT_EQ("", dammy().expression);
    EXPECT_EQ(1u, calls("AEGP_SetExpression"));
    EXPECT_EQ(0u, calls("AEGP_GetLayerName"));
}

TEST_F(ControlLayer, QuoteAndBackslashAreEscapedAsBefore) {
    vhost::Layer& l = scene().addNullLayer("a\"b\\c");
    chooseControl(l);
    ASSERT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
    EXPECT_EQ(kHead + "\"a\\\"b\\\\c\"" + kTail, dammy().expression);
}

TEST_F(ControlLayer, OddNamesStayInsideOneLiteralAndNameTheirLayer) {
    const char* names[] = {
        "a\"b\\c",
        "line\nbreak",
        "carriage\rreturn\r\n",
        "tab\tand\x01\x1f\x7f",
        "Gr\xc3\xbc\xc3\x9f" "e \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe6\x97\xa5\xe6\x9c\xac",  // Grüße Ωμέγα 日本
        "sep\xe2\x80\xa8line\xe2\x80\xa9para",                                                      // U+2028, U+2029
        "c1\xc2\x85next",                                                                           // U+0085
        "\"); evil(); (\"",
        "\\\"); evil(); //",
        "emoji \xf0\x9f\x98\x80",
    };
    bool node = streams::haveNode();
    int n = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        vhost::Layer& l = scene().addNullLayer(name);
        chooseControl(l);
        ASSERT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
        const std::string& e = dammy().expression;
        auto literal = streams::literalBetween(e, kHead, kTail);
        ASSERT_TRUE(literal.has_value()) << e;
        EXPECT_EQ(vhost::utf16(name), *literal);
        EXPECT_EQ(&l, scene().layerByName(vhost::utf8(*literal)));
        if (node) {
            std::string file = "/tmp/vantorel_streams_" + std::to_string(getpid()) + "_" + std::to_string(n++) + ".js";
            EXPECT_TRUE(streams::nodeRunsExpression(e, asciiLiteral(*literal), file)) << e;
        }
    }
}

TEST_F(ControlLayer, AnUnnamedLayerTakesItsSourcesNameFirst) {
    vhost::Layer& solid = scene().addSolidLayer("Dark Gray Solid 1", 10, 10, PF_PixelFloat{1, 0.2f, 0.2f, 0.2f});
    ASSERT_TRUE(solid.name.empty());
    chooseControl(solid);
    ASSERT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
    EXPECT_EQ(u"Dark Gray Solid 1", solid.name);
    EXPECT_EQ(kHead + "\"Dark Gray Solid 1\"" + kTail, dammy().expression);
    EXPECT_LT(at("AEGP_SetLayerName"), at("AEGP_SetExpression"));
}

TEST_F(ControlLayer, OtherParametersChangeNothing) {
    chooseControl(layer("Null 1"));
    for (int index : {int(PARAM_TEXTURE), int(PARAM_SLIDE_TEXTURE), int(PARAM_FALLOFF), int(PARAM_DAMMY), 0}) {
        SCOPED_TRACE(index);
        host.log.clear();
        EXPECT_EQ(PF_Err_NONE, changed(index));
        EXPECT_EQ(0u, hostCalls());
    }
    EXPECT_EQ("", dammy().expression);
}

TEST_F(ControlLayer, FailuresAreReportedAndSetNothing) {
    chooseControl(layer("Null 1"));
    for (const char* fn : {"AEGP_GetNewEffectForEffect", "AEGP_GetNewEffectStreamByIndex", "AEGP_SetExpression",
                           "AEGP_GetLayerName"}) {
        SCOPED_TRACE(fn);
        host.faults.set(fn, kInjected);
        EXPECT_EQ(kInjected, changed(PARAM_CONTROL_LAYER));
        EXPECT_EQ("", dammy().expression);
        host.faults.clearAll();
    }
}

// A name that cannot be read links to no layer: the slider keeps the
// expression it had, and the handler says why.
TEST_F(ControlLayer, UnreadableNameLeavesTheExpressionAsItWas) {
    chooseControl(layer("Null 1"));
    ASSERT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
    std::string before = dammy().expression;
    vhost::Layer& other = scene().addNullLayer("Other");
    chooseControl(other);
    host.faults.set("AEGP_GetLayerName", kInjected);
    host.log.clear();
    EXPECT_EQ(kInjected, changed(PARAM_CONTROL_LAYER));
    EXPECT_EQ(before, dammy().expression);
    EXPECT_EQ(0u, calls("AEGP_SetExpression"));
    EXPECT_EQ(0u, calls("AEGP_SetLayerName"));
}

// Memory refused while the handler reads the control layer's names: the
// handler reports it and leaves the project as it was, where a name read as
// empty would rename the layer after its source and link the slider to it.
TEST_F(ControlLayer, RefusedMemoryWhileReadingNamesChangesNothing) {
    vhost::Layer& image = scene().addImageLayer("ctl.png", vhost::uvImage(8, 8));
    image.name = u"Ctl";
    vhost::Layer& unnamed = scene().addSolidLayer("Dark Gray Solid 1", 10, 10, PF_PixelFloat{1, 0.2f, 0.2f, 0.2f});
    struct Case {
        vhost::Layer* layer;
        size_t nameLocks;   // AEGP_LockMemHandle: each UTF-16 name read
        size_t hostBlocks;  // host_new_handle and host_lock_handle: each name copied
    };
    // and the names the layers above show: "Null 1", "Title", "Surface",
    // then these in turn
    const Case cases[] = {
        {&scene().addNullLayer("Ctl 2"), 1 + 6, 2 + 6},  // its name, 16 and 8 bits
        {&image, 1 + 3, 2 + 3},
        {&unnamed, 2 + 4, 3 + 4},  // also its source's name, which it takes
    };
    for (const Case& c : cases) {
        const std::u16string name = c.layer->name;
        chooseControl(*c.layer);
        auto fresh = [&] {
            c.layer->name = name;
            dammy().expression.clear();
        };
        fresh();
        host.log.clear();
        ASSERT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
        ASSERT_EQ(c.nameLocks, calls("AEGP_LockMemHandle"));
        ASSERT_EQ(c.hostBlocks, calls("host_new_handle"));
        ASSERT_EQ(c.hostBlocks, calls("host_lock_handle"));
        struct Refusal {
            const char* fn;
            size_t calls;
            A_Err err;
        };
        for (const Refusal& r : {Refusal{"AEGP_LockMemHandle", c.nameLocks, kInjected},
                                 Refusal{"host_new_handle", c.hostBlocks, PF_Err_OUT_OF_MEMORY},
                                 Refusal{"host_lock_handle", c.hostBlocks, PF_Err_OUT_OF_MEMORY}}) {
            for (size_t call = 0; call < r.calls; ++call) {
                SCOPED_TRACE(vhost::utf8(name.empty() ? scene().sourceName(*c.layer) : name) + ": " + r.fn + " #" + std::to_string(call) + " refused");
                fresh();
                const std::string before = project::state(host);
                host.faults.set(r.fn, kInjected, static_cast<int>(call), 1);
                EXPECT_EQ(r.err, changed(PARAM_CONTROL_LAYER));
                host.faults.clearAll();
                EXPECT_EQ(before, project::state(host));
            }
        }
    }
}

// A refused expression after an unnamed layer took its source's name: the
// layer is unnamed again, as before the command. When giving the name back
// is refused too, the expression's refusal is still the one reported.
TEST_F(ControlLayer, ARefusedExpressionGivesTheNameBack) {
    for (bool undoRefused : {false, true}) {
        SCOPED_TRACE(undoRefused ? "giving the name back refused too" : "expression refused");
        // a source of its own: the expression finds the topmost layer of a name
        const std::string source = undoRefused ? "Dark Gray Solid 2" : "Dark Gray Solid 1";
        vhost::Layer& solid = scene().addSolidLayer(source, 10, 10, PF_PixelFloat{1, 0.2f, 0.2f, 0.2f});
        chooseControl(solid);
        const std::string before = project::state(host);
        host.log.clear();
        host.faults.set("AEGP_SetExpression", kInjected);
        if (undoRefused) host.faults.set("AEGP_SetLayerName", kInjected + 1, 1);
        EXPECT_EQ(kInjected, changed(PARAM_CONTROL_LAYER));
        host.faults.clearAll();
        EXPECT_EQ(2u, calls("AEGP_SetLayerName"));  // the name taken, then given back
        if (!undoRefused) {
            EXPECT_EQ(u"", solid.name);
            EXPECT_EQ(before, project::state(host));
            EXPECT_EQ(&solid, scene().layerByName(source));  // shown by its source's name again
        }
        EXPECT_EQ("", dammy().expression);
    }
}

// The 8-bit name the expression is built from fills at most
// AEGP_MAX_LAYER_NAME_SIZE - 1 bytes, and a longer one comes cut. A name that
// fits is written whole; one that does not is refused with the project as it
// was, where the cut name would link the slider to no layer or another one.
TEST_F(ControlLayer, ANameTheExpressionCannotHoldWholeIsRefused) {
    const std::string x251(251, 'x');
    const std::string e = "\xc3\xa9", omega = "\xce\xa9", emoji = "\xf0\x9f\x98\x80";
    std::string omegas;
    for (int i = 0; i < 150; ++i) omegas += omega;
    struct Case {
        std::string name;
        bool unnamed;  // the name is the source's, taken on success
        bool whole;
    };
    const Case cases[] = {
        {std::string(255, 'n'), false, true},
        {std::string(300, 'n'), false, false},
        {x251 + "ab" + e, false, true},       // 255 bytes
        {x251 + "abc" + e, false, false},     // 256: cut before the last letter
        {x251 + emoji, false, true},          // 255
        {x251 + "a" + emoji, false, false},   // 256
        {omegas, false, false},               // 150 letters in 300 bytes
        {std::string(255, 's'), true, true},
        {std::string(300, 's'), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes" + (c.unnamed ? ", unnamed" : ""));
        chooseControl(layer("Null 1"));
        ASSERT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
        vhost::Layer& l = c.unnamed ? scene().addSolidLayer(c.name, 10, 10, PF_PixelFloat{1, 0.2f, 0.2f, 0.2f})
                                    : scene().addNullLayer(c.name);
        chooseControl(l);
        const std::string before = project::state(host);
        host.log.clear();
        if (c.whole) {
            EXPECT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
            EXPECT_EQ(kHead + "\"" + c.name + "\"" + kTail, dammy().expression);
            EXPECT_EQ(vhost::utf16(c.name), l.name);
        } else {
            EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, changed(PARAM_CONTROL_LAYER));
            EXPECT_EQ(before, project::state(host));
            EXPECT_EQ(0u, calls("AEGP_SetLayerName"));
            EXPECT_EQ(0u, calls("AEGP_SetExpression"));
        }
    }
}

// The expression takes the topmost layer of the name it holds, a layer with no
// name of its own going by its source's, and a name that UTF-8 cannot carry
// comes with U+FFFD: wherever it would find another layer or none, the choice
// is refused with the project as it was. The topmost of a name is followed.
TEST_F(ControlLayer, ANameThatWouldFindAnotherLayerIsRefused) {
    const PF_PixelFloat grey{1, 0.2f, 0.2f, 0.2f};
    struct Case {
        const char* what;
        vhost::Layer* chosen;
        bool found;
        std::u16string named;  // the chosen layer's name after a success
    };
    vhost::Scene& sc = scene();
    Case cases[] = {
        {"two nulls of one name, the lower chosen", nullptr, false, u""},
        {"an unnamed solid below a null of its source's name", nullptr, false, u""},
        {"a lone high surrogate", nullptr, false, u""},
        {"a lone low surrogate", nullptr, false, u""},
        {"two nulls of one name, the upper chosen", nullptr, true, u"Twin3"},
        {"an unnamed solid above a null of its source's name", nullptr, true, u"Twin4"},
    };
    sc.addNullLayer("Twin");
    cases[0].chosen = &sc.addNullLayer("Twin");
    sc.addNullLayer("Twin2");
    cases[1].chosen = &sc.addSolidLayer("Twin2", 10, 10, grey);
    cases[2].chosen = &sc.addNullLayer("Lone");
    cases[2].chosen->name = u"Lone \xd800 high";
    sc.addNullLayer("Lone \xef\xbf\xbd high");  // the name the expression would hold
    cases[3].chosen = &sc.addNullLayer("Lone");
    cases[3].chosen->name = u"\xdc00 low";
    cases[4].chosen = &sc.addNullLayer("Twin3");
    sc.addNullLayer("Twin3");
    cases[5].chosen = &sc.addSolidLayer("Twin4", 10, 10, grey);
    sc.addNullLayer("Twin4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // an expression the slider already has, to be kept
        chooseControl(layer("Null 1"));
        ASSERT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
        const std::string earlier = dammy().expression;
        const std::u16string name = c.chosen->name;
        chooseControl(*c.chosen);
        const std::string before = project::state(host);
        host.log.clear();
        if (c.found) {
            EXPECT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
            EXPECT_EQ(kHead + "\"" + vhost::utf8(c.named) + "\"" + kTail, dammy().expression);
            EXPECT_EQ(c.named, c.chosen->name);
            EXPECT_EQ(c.chosen, scene().layerByName(vhost::utf8(c.named)));
        } else {
            EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, changed(PARAM_CONTROL_LAYER));
            EXPECT_EQ(before, project::state(host));
            EXPECT_EQ(earlier, dammy().expression);
            EXPECT_EQ(name, c.chosen->name);
            EXPECT_EQ(0u, calls("AEGP_SetLayerName"));
            EXPECT_EQ(0u, calls("AEGP_SetExpression"));
        }
    }
}

// A refused read of a layer above, or of the composition's layers, ends the
// choice with that error and the project as it was.
TEST_F(ControlLayer, RefusedReadsOfTheLayersAboveChangeNothing) {
    vhost::Layer& chosen = scene().addSolidLayer("Below", 10, 10, PF_PixelFloat{1, 0.2f, 0.2f, 0.2f});
    chooseControl(layer("Null 1"));
    ASSERT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
    chooseControl(chosen);
    struct Refusal {
        const char* fn;
        int skip;  // calls of it let through first
    };
    for (const Refusal& r : {Refusal{"AEGP_GetLayerParentComp", 0}, Refusal{"AEGP_GetCompNumLayers", 0},
                             Refusal{"AEGP_GetCompLayerByIndex", 2}, Refusal{"AEGP_GetLayerName", 4}}) {
        SCOPED_TRACE(r.fn);
        const std::string before = project::state(host);
        host.log.clear();
        host.faults.set(r.fn, kInjected, r.skip, 1);
        EXPECT_EQ(kInjected, changed(PARAM_CONTROL_LAYER));
        host.faults.clearAll();
        EXPECT_EQ(before, project::state(host));
        EXPECT_EQ(u"", chosen.name);
        EXPECT_EQ(0u, calls("AEGP_SetLayerName"));
        EXPECT_EQ(0u, calls("AEGP_SetExpression"));
    }
    EXPECT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
    EXPECT_EQ(u"Below", chosen.name);
}

// Clearing the control layer reports a refused expression too.
TEST_F(ControlLayer, ARefusedClearingIsReported) {
    chooseControl(layer("Null 1"));
    ASSERT_EQ(PF_Err_NONE, changed(PARAM_CONTROL_LAYER));
    clearControl();
    host.faults.set("AEGP_SetExpression", kInjected);
    EXPECT_EQ(kInjected, changed(PARAM_CONTROL_LAYER));
}

}  // namespace

namespace {
// The check above has teeth: what would break a literal is refused.
TEST(JsLiteralCheck, RefusesWhatEndsOrBreaksALiteral) {
    const char* bad[] = {
        "\"raw\nline\"", "\"raw\rreturn\"", "\"sep\xe2\x80\xa8\"", "\"unterminated", "\"bad \\u12G4\"", "no quote",
    };
    for (const char* text : bad) {
        size_t pos = 0;
        EXPECT_FALSE(streams::readJsString(text, pos).has_value()) << text;
    }
    EXPECT_FALSE(streams::literalBetween("a\"x\"); evil()", "a", ")").has_value());
    if (streams::haveNode()) {
        std::string file = "/tmp/vantorel_streams_bad_" + std::to_string(getpid()) + ".js";
        EXPECT_FALSE(streams::nodeRunsExpression("try{length(thisComp.layer(\"a\nb\").toWorld([1,1,1]));}catch(e){value;}\n",
                                                 "\"a\\nb\"", file));
        EXPECT_TRUE(streams::nodeRunsExpression("try{length(thisComp.layer(\"a\\nb\").toWorld([1,1,1]));}catch(e){value;}\n",
                                                "\"a\\nb\"", file));
    }
}
}  // namespace

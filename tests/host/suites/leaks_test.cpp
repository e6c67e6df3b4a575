// What the host reports as still held at the end of a run.
#include <string>

#include "HostObjFixture.h"
#include "suites/AEGPMemory.h"
#include "suites/AppState.h"

namespace {
using LeakTest = hostobj::HostObj;

// The leak check after each test sees every kind of object the host hands out.
TEST_F(LeakTest, ReportNamesEachKindStillHeld) {
    AEGP_MemHandle mem = host.ext<vhost::MemState>().text8("x", "left over");
    vhost::StreamRef r;
    AEGP_StreamRefH stream = scene().newStreamRef(r);
    AEGP_EffectRefH effect = scene().newEffectRef(vhost::EffectRef{});
    AEGP_MaskRefH mask = scene().newMaskRef(1, 1);
    AEGP_TextOutlinesH outlines = scene().newTextOutlines(1);
    host.ext<vhost::AppState>().undoDepth = 1;
    std::string report = host.leaks();
    for (const char* kind : {"AEGP memory handle", "\"left over\"", "stream reference", "effect reference",
                             "mask reference", "text outline", "undo group"})
        EXPECT_NE(std::string::npos, report.find(kind)) << kind << " in:\n" << report;
    host.ext<vhost::MemState>().free(mem);
    scene().disposeStreamRef(stream);
    scene().disposeEffectRef(effect);
    scene().disposeMaskRef(mask);
    scene().disposeTextOutlines(outlines);
    host.ext<vhost::AppState>().undoDepth = 0;
}
}  // namespace

// Light and memory buffer objects over the headless host's composition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "BufferObjects.h"
#include "core/HostCore.h"
#include "model/Scene.h"
#include "suites/Suites.h"

namespace {

// Error code that host faults inject, so it can be recognised in err().
constexpr A_Err kInjected = 777;

// Each test starts with a 100x80 composition at pixel aspect 1, whose solid carries the effect, at
// time 1 s. It ends by checking that the host has nothing left out.
class Buffers : public ::testing::Test {
protected:
    vhost::Host host{vhost::installSuites};
    vhost::Scene& sc = host.ext<vhost::Scene>();
    PF_ProgPtr ref = reinterpret_cast<PF_ProgPtr>(static_cast<uintptr_t>(0x5eed));
    PF_InData in{};

    void SetUp() override { useComp(100, 80, 1.0); }
    void TearDown() override { EXPECT_EQ("", host.leaks()); }

    // Removes every layer first, so calling it again mid-test gives a fresh composition holding
    // only the solid.
    void useComp(int w, int h, double par) {
        sc.removeAll();
        sc.setComposition(w, h, par, 30, 10);
        vhost::Layer& fx = sc.addSolidLayer("Surface", w, h, PF_PixelFloat{1, 1, 1, 1});
        sc.bindEffect(fx, ref);
        in = host.inData();
        in.effect_ref = ref;
        at(1.0);
    }
    // Time scale 100, so seconds map to hundredths and 3.5 becomes 350. lround is used rather than
    // a cast, so a product just under a whole hundredth is not cut down.
    void at(double seconds) {
        in.time_scale = 100;
        in.current_time = static_cast<A_long>(std::lround(seconds * 100));
    }
    // Point light at (x, 10, -50) without a point of interest, so its to-world translation m[3][0]
    // is x; the tests tell lights apart by it.
    vhost::Layer& light(const char* name, double x) {
        vhost::Layer& l = sc.addLight(name, AEGP_LightType_POINT);
        l.pointOfInterest = false;  // identity axes
        sc.setStream(l, AEGP_LayerStream_POSITION, x, 10, -50);
        return l;
    }
    AEGP_LayerH h(vhost::Layer& l) { return sc.handle(l); }
};

// ---- IsLayerLightAndActive --------------------------------------------------

TEST_F(Buffers, LightIsActiveWithinItsTimeSpanBothEndsIncluded) {
    vhost::Layer& l = light("Light 1", 0);
    // With in point 2 s and duration 3 s, the light is active from 2 through 5 s, both ends
    // included; 1.9 and 5.1 fall outside.
    l.inPoint = 2;
    l.duration = 3;
    const std::pair<double, unsigned char> cases[] = {{2, 1}, {3.5, 1}, {5, 1}, {1.9, 0}, {5.1, 0}};
    for (auto [t, want] : cases) {
        at(t);
        EXPECT_EQ(want, IsLayerLightAndActive(&in, h(l))) << t;
    }
    at(3.5);
    // Clearing the video switch turns off a light that is within its span.
    l.flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    EXPECT_EQ(0, IsLayerLightAndActive(&in, h(l)));
}

// Cameras and footage never count as lights. If either layer query fails, the answer is 0, and the
// layer suite is released as often as it is acquired.
TEST_F(Buffers, OtherLayersAndFailedCallsAreNoLights) {
    vhost::Layer& cam = sc.addCamera("Camera 1");
    vhost::Layer& footage = *sc.layerAt(0);
    vhost::Layer& l = light("Light 1", 0);
    for (double t : {0.0, 1.0, 9.0}) {
        at(t);
        EXPECT_EQ(0, IsLayerLightAndActive(&in, h(cam)));
        EXPECT_EQ(0, IsLayerLightAndActive(&in, h(footage)));
        EXPECT_EQ(1, IsLayerLightAndActive(&in, h(l)));
    }
    for (const char* fn : {"AEGP_GetLayerObjectType", "AEGP_GetLayerFlags"}) {
        host.faults.set(fn, kInjected);
        EXPECT_EQ(0, IsLayerLightAndActive(&in, h(l))) << fn;
        host.faults.clearAll();
    }
    EXPECT_EQ(host.suites.acquired("AEGP Layer Suite", 11), host.suites.released("AEGP Layer Suite", 11));
}

// ---- LayerMatchNameBegin ----------------------------------------------------

TEST_F(Buffers, NameBeginsWithPrefix) {
    struct Case {
        const char* name;
        const char* prefix;
        unsigned char want;
    };
    // Matching is case-sensitive, needs the whole prefix, and looks only at the start of the name;
    // an empty prefix matches every name.
    const Case cases[] = {{"Light 1", "Light", 1}, {"light 1", "Light", 0}, {"Lig", "Light", 0},
                          {"Light", "Light", 1},   {"Lig", "", 1},          {"Key Light", "Light", 0}};
    for (const Case& c : cases) {
        vhost::Layer& l = light(c.name, 0);
        EXPECT_EQ(c.want, LayerMatchNameBegin(&in, h(l), c.prefix)) << c.name << " / " << c.prefix;
    }
    // a failed name read leaves an empty name
    vhost::Layer& l = light("Light 9", 0);
    // With the name read refused, only the empty prefix still matches.
    host.faults.set("AEGP_GetLayerName", kInjected);
    EXPECT_EQ(0, LayerMatchNameBegin(&in, h(l), "Light"));
    EXPECT_EQ(1, LayerMatchNameBegin(&in, h(l), ""));
}

// ---- LightBufferObject2 -----------------------------------------------------

std::map<AEGP_LayerH, int> g_asked;
// Filter that counts how often each layer is asked, then defers to IsLayerLightAndActive.
unsigned char countingLights(PF_InData* in_data, AEGP_LayerH layer) {
    ++g_asked[layer];
    return IsLayerLightAndActive(in_data, layer);
}
// Filter that takes no layer.
unsigned char takesNothing(PF_InData*, AEGP_LayerH) { return 0; }
unsigned char namedKey(PF_InData* in_data, AEGP_LayerH layer) { return LayerMatchNameBegin(in_data, layer, "Key"); }

// Gathering runs two passes, counting and then filling, and asks the filter about every layer in
// each, so each of the 5 layers is asked twice. Light B is switched off, which leaves A then C in
// layer order; their intensity of 100 is the host's default.
TEST_F(Buffers, GathersTheActiveLightsInLayerOrder) {
    light("Light A", 11);
    light("Light B", 22).flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    light("Light C", 33);
    sc.moveLayer(sc.addNullLayer("After the lights"), 1000);  // the bottom layer, asked in both passes too
    g_asked.clear();
    {
        LightBufferObject2 lights(&in, nullptr, countingLights);
        EXPECT_EQ(PF_Err_NONE, lights.err());
        ASSERT_EQ(2, lights.count);
        ASSERT_NE(nullptr, lights.handle);
        EXPECT_EQ(11.0, lights.data()[0].to_world.mat[3][0]);
        EXPECT_EQ(33.0, lights.data()[1].to_world.mat[3][0]);
        EXPECT_EQ(100.0, lights.data()[0].intensity);
        ASSERT_EQ(5u, g_asked.size());  // every layer, the effect's own included
        for (auto& kv : g_asked) EXPECT_EQ(2, kv.second);
    }
    // The default filter gives the same two lights, while a filter that matches nothing leaves no
    // handle.
    LightBufferObject2 byDefault(&in, nullptr);
    EXPECT_EQ(2, byDefault.count);
    LightBufferObject2 byName(&in, nullptr, namedKey);
    EXPECT_EQ(0, byName.count);
    EXPECT_EQ(nullptr, byName.handle);
}

// With nothing taken, no handle is asked of the host.
TEST_F(Buffers, TakingNoLayerAllocatesNothing) {
    light("Light A", 11);
    LightBufferObject2 none(&in, nullptr, takesNothing);
    EXPECT_EQ(PF_Err_NONE, none.err());
    EXPECT_EQ(0, none.count);
    EXPECT_EQ(nullptr, none.handle);
    EXPECT_EQ(0u, host.log.count("host_new_handle"));
}

// At pixel aspect 2, the x column of the axes doubles and the translation scales about the centre
// line: (60 - 50) * 2 + 50 = 70 for comp width 100. y is untouched.
TEST_F(Buffers, CorrectsForThePixelAspect) {
    useComp(100, 80, 2.0);
    vhost::Layer& l = light("Light A", 60);
    sc.setStream(l, AEGP_LayerStream_ROTATION, 30);  // axes with x components
    Light plain;
    ASSERT_EQ(PF_Err_NONE, ContainLightParamFromLayer(&in, h(l), A_Time{100, 100}, &plain));
    LightBufferObject2 lights(&in, nullptr);
    ASSERT_EQ(1, lights.count);
    const A_Matrix4& m = lights.data()[0].to_world;
    for (int row = 0; row < 3; ++row) {
        EXPECT_DOUBLE_EQ(2 * plain.to_world.mat[row][0], m.mat[row][0]) << row;
        EXPECT_DOUBLE_EQ(plain.to_world.mat[row][1], m.mat[row][1]) << row;
    }
    EXPECT_DOUBLE_EQ(70.0, m.mat[3][0]);
    EXPECT_DOUBLE_EQ(10.0, m.mat[3][1]);
}

// Whatever fails, the error is kept and the object holds no records and no handle. A failure after
// the counting pass has already allocated the handle, and TearDown's leak check shows that handle
// is given back.
TEST_F(Buffers, FailuresLeaveNoRecordsAndAreKept) {
    light("Light A", 11);
    light("Light B", 22);
    struct Case {
        const char* fn;
        int skip;  // successful calls before the failure
        bool allocates;
    };
    // 4 layers: the counting pass asks for layers 0..3; the filling pass again
    const Case cases[] = {{"AEGP_GetItemDimensions", 0, false},
                          {"AEGP_GetCompNumLayers", 0, false},
                          {"AEGP_GetCompLayerByIndex", 2, false},  // counting pass, after light A
                          {"AEGP_GetCompLayerByIndex", 5, true},   // filling pass
                          {"AEGP_GetLayerToWorldXform", 1, true}};  // second record
    for (const Case& c : cases) {
        host.log.clear();
        // Lets skip calls succeed, then fails the next one.
        host.faults.set(c.fn, kInjected, c.skip, 1);
        LightBufferObject2 lights(&in, nullptr);
        EXPECT_EQ(kInjected, lights.err()) << c.fn << " " << c.skip;
        EXPECT_EQ(0, lights.count) << c.fn << " " << c.skip;
        EXPECT_EQ(nullptr, lights.handle) << c.fn << " " << c.skip;
        EXPECT_EQ(c.allocates ? 1u : 0u, host.log.count("host_new_handle")) << c.fn << " " << c.skip;
        host.faults.clearAll();
    }
}

TEST_F(Buffers, ARefusedHandleIsOutOfMemory) {
    light("Light A", 11);
    // A handle the host refuses becomes PF_Err_OUT_OF_MEMORY, with nothing held.
    host.handles.refuse(1);
    LightBufferObject2 lights(&in, nullptr);
    EXPECT_EQ(PF_Err_OUT_OF_MEMORY, lights.err());
    EXPECT_EQ(0, lights.count);
    EXPECT_EQ(nullptr, lights.handle);
}

TEST_F(Buffers, ReGatheringRewritesFromTheFirstRecord) {
    light("Light A", 11);
    vhost::Layer& b = light("Light B", 22);
    LightBufferObject2 lights(&in, nullptr);
    ASSERT_EQ(2, lights.count);
    b.flags &= ~AEGP_LayerFlag_VIDEO_ACTIVE;
    // Gathering again writes from the first record and sets count to the new number. A filter that
    // takes nothing leaves the count at 1 instead.
    EXPECT_EQ(PF_Err_NONE, lights.ContainLights(&in, nullptr, IsLayerLightAndActive));
    ASSERT_EQ(1, lights.count);
    EXPECT_EQ(11.0, lights.data()[0].to_world.mat[3][0]);
    // taking nothing keeps what it holds
    EXPECT_EQ(PF_Err_NONE, lights.ContainLights(&in, nullptr, takesNothing));
    EXPECT_EQ(1, lights.count);
}

TEST_F(Buffers, AMissingSuiteThrowsAndLeaksNothing) {
    light("Light A", 11);
    // Without the light suite both constructors throw an int, and no host handle is left live.
    host.suites.setMode("AEGP Light Suite", 2, vhost::SuiteRegistry::Mode::Missing);
    EXPECT_THROW(LightBufferObject2(&in, nullptr), int);
    EXPECT_THROW(LightBufferObject{&in}, int);
    EXPECT_EQ(0u, host.handles.live());
}

// ---- LightBufferObject ------------------------------------------------------

TEST_F(Buffers, LightBufferHoldsGatheredLights) {
    light("Light A", 11);
    light("Light B", 22);
    LightBufferObject lights(&in);
    EXPECT_EQ(PF_Err_NONE, lights.err());
    ASSERT_EQ(2, lights.GetNumLights());
    EXPECT_NE(nullptr, lights.GetHandle());
    EXPECT_EQ(22.0, lights.GetLightP(1)->to_world.mat[3][0]);
    // GetLightP returns null for an index below 0 or at the count.
    EXPECT_EQ(nullptr, lights.GetLightP(-1));
    EXPECT_EQ(nullptr, lights.GetLightP(2));
}

TEST_F(Buffers, LightBufferKeepsTheErrorAndHoldsNothing) {
    light("Light A", 11);
    light("Light B", 22);
    // The ninth stream read, which falls in the second record, fails: the error is kept and the
    // buffer holds no lights.
    host.faults.set("AEGP_GetLayerStreamValue", kInjected, 8, 1);  // during the second record
    LightBufferObject lights(&in);
    EXPECT_EQ(kInjected, lights.err());
    EXPECT_EQ(0, lights.GetNumLights());
    EXPECT_EQ(nullptr, lights.GetHandle());
    EXPECT_EQ(nullptr, lights.GetLightP(0));
}

TEST_F(Buffers, LightBufferWithoutLights) {
    // With no lights there is no handle and no error.
    LightBufferObject lights(&in);
    EXPECT_EQ(PF_Err_NONE, lights.err());
    EXPECT_EQ(0, lights.GetNumLights());
    EXPECT_EQ(nullptr, lights.GetHandle());
    EXPECT_EQ(nullptr, lights.GetLightP(0));
}

// ---- MemoryBufferObject -----------------------------------------------------

TEST_F(Buffers, MemoryBufferCallsTheHostOnlyForChanges) {
    {
        // Alloc(0) on an empty buffer, and a repeat of the current size, call nothing. Growing
        // resizes the handle instead of making a new one and keeps the content, as byte 99 shows.
        // Alloc(0) disposes, and the destructor disposes the last 8-byte block.
        MemoryBufferObject m(&in);
        EXPECT_EQ(PF_Err_NONE, m.Alloc(0));
        EXPECT_TRUE(host.log.entries().empty());
        EXPECT_EQ(PF_Err_NONE, m.Alloc(100));
        EXPECT_EQ(PF_Err_NONE, m.Alloc(100));
        EXPECT_EQ(1u, host.log.count("host_new_handle"));
        EXPECT_EQ(100u, m.GetMemorySize());
        EXPECT_EQ(100u, host.handles.size(m.GetHandle()));
        std::memset(*m.GetHandle(), 0x5a, 100);
        EXPECT_EQ(PF_Err_NONE, m.Alloc(300));
        EXPECT_EQ(1u, host.log.count("host_resize_handle"));
        EXPECT_EQ(300u, host.handles.size(m.GetHandle()));
        EXPECT_EQ(0x5a, static_cast<unsigned char*>(*m.GetHandle())[99]);
        EXPECT_EQ(PF_Err_NONE, m.Alloc(0));
        EXPECT_EQ(nullptr, m.GetHandle());
        EXPECT_EQ(0u, m.GetMemorySize());
        EXPECT_EQ(1u, host.log.count("host_dispose_handle"));
        EXPECT_EQ(PF_Err_NONE, m.Alloc(8));
    }
    EXPECT_EQ(2u, host.log.count("host_dispose_handle"));  // the destructor's
}

TEST_F(Buffers, MemoryBufferFailuresKeepTheBlock) {
    // A refused first allocation leaves the buffer empty; a refused resize keeps the 64-byte block
    // and its handle unchanged.
    MemoryBufferObject m(&in);
    host.handles.refuse(1);
    EXPECT_EQ(PF_Err_OUT_OF_MEMORY, m.Alloc(64));
    EXPECT_EQ(0u, m.GetMemorySize());
    EXPECT_EQ(nullptr, m.GetHandle());
    ASSERT_EQ(PF_Err_NONE, m.Alloc(64));
    PF_Handle held = m.GetHandle();
    host.faults.set("host_resize_handle", kInjected);
    EXPECT_EQ(kInjected, m.Alloc(128));
    EXPECT_EQ(64u, m.GetMemorySize());
    EXPECT_EQ(held, m.GetHandle());
    EXPECT_EQ(64u, host.handles.size(held));
}

}  // namespace

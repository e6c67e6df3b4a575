// What a wrapper takes from the host comes back although every suite
// acquisition fails from some moment after the taking on: the suite that
// gives it back was acquired with it.
#include <functional>
#include <string>

#include "AEO_Effect.h"
#include "AEO_EffectWorld.h"
#include "AEO_Interface.h"
#include "AEO_Layer.h"
#include "AEO_Memory.h"
#include "AEO_Stream.h"
#include "AEO_StreamValue.h"
#include "StreamsFixture.h"

namespace {
using streams::kInjected;
using K = vhost::StreamRef::Kind;
// Time mode used for every value read and every keyframe insertion below.
constexpr short kComp = AEGP_LTimeMode_CompTime;

// All cases run against this fixture's single host, so the leak report taken before a case must
// match the one taken after it.
class HeldSuiteTest : public streams::PluginHost {
protected:
    // Every acquisition after the next `skip` ones fails as `fault` says.
    void refuse(int skip = 0) { host.faults.set(fault, kInjected, skip); }
    // Each call makes a new stream reference for the falloff radius parameter, which a Stream then
    // adopts.
    AEGP_StreamRefH paramStream() { return newParamStream(PARAM_FALLOFF_RADIUS); }
    vhost::MemState& mem() { return host.ext<vhost::MemState>(); }

    // Read by refuse; the loop at the end of the first test sets it to each of the two fault kinds
    // in turn.
    const char* fault = "AcquireSuite";
    A_Time t{30, 30};
};

// Each case builds its wrappers, starts refusing suites and returns, so every wrapper is destroyed
// while acquisitions fail. An ASSERT inside a lambda only leaves that lambda, so destruction and
// the leak check still happen.
TEST_F(HeldSuiteTest, NothingStaysHeldWhenSuitesAreRefusedAfterTheTaking) {
    SPBasicSuite& pica = host.basic;
    struct Case {
        const char* name;
        std::function<void()> run;  // takes, refuses at some moment, lets go
    };
    const Case cases[] = {
        {"effect taken from the interface",
         [&] {
             AEO::Interface fx(pica, in.effect_ref);
             // Given a lambda, the wrapper can acquire its suite before it asks for the handle;
             // the adopting case below passes a ready handle instead.
             AEO::Effect e(pica, [&] { return fx.GetNewEffectForEffect(); });
             ASSERT_NE(nullptr, e.GetHandle());
             refuse();
             EXPECT_EQ(nullptr, e.GetNewStreamByIndex(PARAM_DAMMY));  // its other suite is refused
         }},
        {"effect adopted",
         [&] {
             AEO::Interface fx(pica, in.effect_ref);
             AEO::Effect e(pica, fx.GetNewEffectForEffect());
             refuse();
         }},
        {"stream taken from an effect",
         [&] {
             AEO::Interface fx(pica, in.effect_ref);
             AEO::Effect e(pica, [&] { return fx.GetNewEffectForEffect(); });
             // Both the stream and the effect it came from must be given back under refusal.
             AEO::Stream s(*ctx, [&] { return e.GetNewStreamByIndex(PARAM_DAMMY); });
             ASSERT_NE(nullptr, s.m_streamH);
             refuse();
         }},
        {"stream adopted",
         [&] {
             AEO::Stream s(*ctx, paramStream());
             refuse();
         }},
        {"stream with an open batch",
         [&] {
             AEO::Stream s(*ctx, paramStream());
             s.StartAddKeyframes();
             // A non-null m_akH shows the keyframe batch is still open when refusal starts.
             ASSERT_NE(nullptr, s.m_akH);
             refuse();
         }},
        {"value read at a time",
         [&] {
             AEO::Stream s(*ctx, paramStream());
             AEO::StreamValue v(s, kComp, &t, false);
             ASSERT_TRUE(v.m_obtained);
             refuse();
         }},
        {"value read at a keyframe",
         [&] {
             AEO::Stream s(*ctx, paramStream());
             s.InsertKeyframe(kComp, &t);
             // Reads by keyframe index 0, the keyframe inserted just before.
             AEO::StreamValue v(s, 0);
             ASSERT_TRUE(v.m_obtained);
             refuse();
         }},
        {"text of a text document value",
         [&] {
             AEO::Stream s(*ctx, newRef(K::TextDocument, "Title"));
             AEO::TextDocument d(s, kComp, &t, false);
             // The suite is acquired beforehand, so only later acquisitions fail. The text then
             // comes back with _size 1 and the error is recorded.
             s.m_textDocumentS.acquire();
             refuse();
             EXPECT_EQ(1u, d.StreamValue::GetNewText()._size);
             EXPECT_NE(0, d._err);
         }},
        {"memory adopted",
         [&] {
             AEO::Memory m(pica, mem().text8("abc", "text"));
             refuse();
         }},
        {"memory taken",
         [&] {
             AEO::Memory m(pica, [&] { return mem().text8("abc", "text"); });
             refuse();
             EXPECT_NE(nullptr, m.Lock());  // through the suite it holds
         }},
        {"memory made",
         [&] {
             AEO::Memory m(pica, "made", 4, 0);
             refuse();
         }},
        {"layer name",
         [&] {
             AEO::Layer l(*ctx, handle(layer("Null 1")));
             // As with the text document, the layer suite is held before the refusal starts.
             l.layerS();
             refuse();
             EXPECT_EQ(1u, l.getLayerName()._size);
             EXPECT_NE(0, l._err);
         }},
        {"expression of a stream",
         [&] {
             AEO::Stream s(*ctx, paramStream());
             s.streamS();
             refuse();
             EXPECT_EQ(1u, s.GetExpression()._size);
             EXPECT_NE(0, s._err);
         }},
        {"texts of a script",
         [&] {
             AEO::String<char> result(*ctx), error(*ctx);
             // With skip 1, the first acquisition after this still succeeds.
             refuse(1);  // the utility suite is had, the memory suite is not
             EXPECT_NE(0, AEO::UtilitySuite::ExecuteScript(*ctx, "1+1", false, result, error));
         }},
        {"world owned",
         [&] {
             AEO::NewEffectWorld w(*ctx, 4, 4, AEO::PixelFormat::ARGB32);
             // Refusing only means something if the world's pixels were really allocated.
             ASSERT_NE(nullptr, w.world.data);
             refuse();
         }},
    };
    // Every case runs once under each fault kind.
    for (const char* kind : {"AcquireSuite", "AcquireSuite without a table"}) {
        fault = kind;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            const std::string before = host.leaks();
            c.run();
            // Cleared before the second snapshot, so the next case can acquire suites again.
            host.faults.clearAll();
            EXPECT_EQ(before, host.leaks());
        }
    }
}

TEST_F(HeldSuiteTest, WithoutTheSuiteNothingIsAskedFor) {
    int asked = 0;
    // Each returned lambda counts its calls in asked and hands back its captured copy of the null
    // handle.
    auto ask = [&](auto handle) {
        return [&asked, handle] {
            ++asked;
            return handle;
        };
    };
    // With no skip, the very first acquisition fails. Each constructor then records kInjected and
    // never calls its lambda.
    refuse();
    AEO::Effect e(host.basic, ask(AEGP_EffectRefH{}));
    AEO::Stream s(*ctx, ask(AEGP_StreamRefH{}));
    AEO::Memory m(host.basic, ask(AEGP_MemHandle{}));
    EXPECT_EQ(0, asked);
    EXPECT_EQ(kInjected, e._err);
    EXPECT_EQ(kInjected, s._err);
    EXPECT_EQ(kInjected, m._err);
}

}  // namespace

// The wrappers' text getters when the host refuses the memory the text needs:
// the refusal is the wrapper's error, never an empty text that passes for
// the real one.
#include <functional>
#include <string>

#include "AEO_Effect.h"
#include "AEO_Layer.h"
#include "AEO_Stream.h"
#include "AEO_StreamValue.h"
#include "StreamsFixture.h"
#include "core/Text.h"

namespace {
using streams::kInjected;
using K = vhost::StreamRef::Kind;
using RefusedText = streams::PluginHost;

// Each getter runs once with nothing refused, then once each with the memory-handle lock, the
// host's handle allocation or the host's handle lock made to fail.
TEST_F(RefusedText, IsTheWrappersError) {
    const A_Time t{30, 30};
    // `refuse` runs just before the getter; the result is the wrapper's error
    using Run = std::function<PF_Err(const std::function<void()>& refuse, std::string& text)>;
    // Wraps a UTF-16 layer getter as a Run. The refusal is armed only after the layer exists, so
    // building the wrapper is never what fails.
    auto layerName = [&](AEO::String<char16_t> (AEO::Layer::*get)() const) -> Run {
        return [&, get](const std::function<void()>& refuse, std::string& text) {
            AEO::Layer l(*ctx, handle(layer("Null 1")));
            refuse();
            text = vhost::utf8((l.*get)().c_str());
            return l._err;
        };
    };
    // The same as above for the 8-bit getters, whose text needs no conversion.
    auto layerName8 = [&](AEO::String<char> (AEO::Layer::*get)() const) -> Run {
        return [&, get](const std::function<void()>& refuse, std::string& text) {
            AEO::Layer l(*ctx, handle(layer("Null 1")));
            refuse();
            text = (l.*get)().c_str();
            return l._err;
        };
    };
    struct Getter {
        const char* name;
        std::string text;  // what it reads when nothing is refused
        bool locks;        // reads its text through a memory handle's lock
        Run run;
    };
    const Getter getters[] = {
        {"layer name", "Null 1", true, layerName(&AEO::Layer::getLayerName)},
        {"source name", "Null", true, layerName(&AEO::Layer::getSourceName)},
        {"8-bit layer name", "Null 1", false, layerName8(&AEO::Layer::getLayerNameLocalized)},
        {"8-bit source name", "Null", false, layerName8(&AEO::Layer::getSourceNameLocalized)},
        {"expression", "value", true,
         [&](const std::function<void()>& refuse, std::string& text) {
             // The expression is put into the host model before the stream is made, so there is
             // text to read.
             dammy().expression = "value";
             AEO::Stream s(*ctx, newParamStream(PARAM_DAMMY));
             refuse();
             text = s.GetExpression().c_str();
             return s._err;
         }},
        {"text of a text document", "Title", true,
         [&](const std::function<void()>& refuse, std::string& text) {
             AEO::Stream s(*ctx, newRef(K::TextDocument, "Title"));
             AEO::TextDocument d(s, AEGP_LTimeMode_CompTime, &t, false);
             refuse();
             text = vhost::utf8(d.StreamValue::GetNewText().c_str());
             return d._err;
         }},
        {"match name", "DRAVENHOLT_Vantorel", false,
         [&](const std::function<void()>& refuse, std::string& text) {
             int err = 0;
             refuse();
             // The match-name getter needs no wrapper object and reports its error through the out
             // parameter.
             text = AEO::Effect::GetMatchName(*ctx, 1, err).c_str();
             return err;
         }},
    };
    struct Refusal {
        const char* fn;
        A_Err err;
    };
    for (const Getter& g : getters) {
        for (const Refusal& r : {Refusal{"", PF_Err_NONE}, Refusal{"AEGP_LockMemHandle", kInjected},
                                 Refusal{"host_new_handle", PF_Err_OUT_OF_MEMORY},
                                 Refusal{"host_lock_handle", PF_Err_OUT_OF_MEMORY}}) {
            SCOPED_TRACE(std::string(g.name) + ", refused: " + r.fn);
            // A refusal applies when a function is named and either the getter locks a handle or
            // the refusal is out-of-memory. For example, the 8-bit layer name with the lock
            // refused has locks false and err kInjected, so it expects full text and no error.
            const bool applies = *r.fn && (g.locks || r.err == PF_Err_OUT_OF_MEMORY);
            // Starting from "?" tells an untouched result apart from the empty text a refusal must
            // produce.
            std::string text = "?";
            const PF_Err err = g.run([&] { if (*r.fn) host.faults.set(r.fn, kInjected, 0, 1); }, text);
            // Faults are cleared after every run so the next case starts with a host that refuses
            // nothing.
            host.faults.clearAll();
            // A refused allocation or lock surfaces as out-of-memory, while a refused lock of the
            // memory handle keeps the injected code.
            EXPECT_EQ(applies ? r.err : PF_Err_NONE, err);
            EXPECT_EQ(applies ? "" : g.text, text);
        }
    }
}

}  // namespace

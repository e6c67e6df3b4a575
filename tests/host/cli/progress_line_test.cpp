// The progress line's words: the phase under way and its whole percent,
// rounded down so that 100% means all of it is done.
#include <gtest/gtest.h>

#include "cli/Progress.h"

namespace {

TEST(ProgressLine, NamesThePhaseAndItsWholePercent) {
    using vhost::Phase;
    struct Case {
        vhost::PhaseShare now;
        const char* line;
    };
    const Case cases[] = {
        {{Phase::None, 0, false}, ""},
        {{Phase::ReadingScene, 0.0, true}, "reading scene: 0%"},
        {{Phase::MakingImages, 0.425, true}, "making images: 42%"},
        {{Phase::PreparingLayers, 0.999, true}, "preparing layers: 99%"},
        {{Phase::PreparingLayers, 1.0, false}, "preparing layers"},
        {{Phase::Rendering, 1.0, true}, "rendering: 100%"},
        {{Phase::Writing, 0.5, true}, "writing: 50%"},
    };
    for (const Case& c : cases) EXPECT_EQ(vhost::Progress::line(c.now), c.line);
}

}  // namespace

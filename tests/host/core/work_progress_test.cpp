// The progress record: one phase at a time, its share of the work counted
// from any thread; a phase the host cannot see start follows the running one
// at its first unit; units of a phase not running are not counted.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/WorkProgress.h"

namespace {

using vhost::Phase;
using vhost::WorkProgress;

TEST(WorkProgress, OnePhaseAtATimeEachEndingAtTheShareItReached) {
    WorkProgress p;
    EXPECT_EQ(p.now().phase, Phase::None);
    p.begin(Phase::ReadingScene, 400);
    p.add(Phase::ReadingScene, 100);
    p.add(Phase::MakingImages, 100);  // not running: not counted
    EXPECT_EQ(p.now().phase, Phase::ReadingScene);
    EXPECT_EQ(p.now().done, 0.25);
    // counted on several threads at once
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) p.add(Phase::ReadingScene, 1);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(p.now().done, 1.0);
    p.add(Phase::ReadingScene, 50);  // beyond its work: still all of it
    EXPECT_EQ(p.now().done, 1.0);

    p.begin(Phase::PreparingLayers, 0);  // ends the reading; nothing to count
    EXPECT_EQ(p.now().done, 1.0);
    EXPECT_FALSE(p.now().counted);
    p.follow(Phase::Rendering, 10);
    EXPECT_EQ(p.now().phase, Phase::PreparingLayers);
    p.add(Phase::Writing, 1);  // neither running nor to follow
    EXPECT_EQ(p.now().phase, Phase::PreparingLayers);
    p.add(Phase::Rendering, 0);  // its start
    EXPECT_EQ(p.now().phase, Phase::Rendering);
    EXPECT_EQ(p.now().done, 0.0);
    p.add(Phase::Rendering, 4);
    p.end();
    EXPECT_EQ(p.now().phase, Phase::None);
    p.add(Phase::Rendering, 4);  // over: no phase starts again
    EXPECT_EQ(p.now().phase, Phase::None);

    struct Want {
        Phase phase;
        double done;
        bool counted;
    };
    const Want want[] = {{Phase::ReadingScene, 1.0, true}, {Phase::PreparingLayers, 1.0, false},
                         {Phase::Rendering, 0.4, true}};
    const std::vector<vhost::PhaseShare> ended = p.ended();
    ASSERT_EQ(ended.size(), std::size(want));
    for (size_t i = 0; i < ended.size(); ++i) {
        EXPECT_EQ(ended[i].phase, want[i].phase) << i;
        EXPECT_EQ(ended[i].done, want[i].done) << i;
        EXPECT_EQ(ended[i].counted, want[i].counted) << i;
    }
    p.restart();
    EXPECT_TRUE(p.ended().empty());
}

}  // namespace

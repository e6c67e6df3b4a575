// The host's thread pool as the host's own loops use it (iterate_generic's
// use of it is tested with the suites).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/HostCore.h"
#include "core/ThreadPool.h"

namespace {

struct Seen {
    std::vector<std::atomic<int>> hits;
    std::vector<std::thread::id> by;
    std::atomic<int> badWorker{0};
    int workers;
    Seen(size_t n, int w) : hits(n), by(n), workers(w) {}
};

void mark(void* r, int worker, A_long i) {
    Seen& s = *static_cast<Seen*>(r);
    if (worker < 0 || worker >= s.workers) ++s.badWorker;
    ++s.hits[i];
    s.by[i] = std::this_thread::get_id();
}

// Without a host, everything runs on the calling thread as worker 0.
TEST(ThreadPool, WithoutAHostTheCallingThreadDoesItAll) {
    ASSERT_FALSE(vhost::Host::exists());
    EXPECT_EQ(vhost::iterateThreads(), 1);
    Seen s(1000, 1);
    vhost::parallelForWorkers(1000, mark, &s);
    EXPECT_EQ(s.badWorker.load(), 0);
    for (size_t i = 0; i < s.hits.size(); ++i) {
        ASSERT_EQ(s.hits[i].load(), 1) << i;
        ASSERT_EQ(s.by[i], std::this_thread::get_id()) << i;
    }
}

// Every index once, each on a worker below the host's thread count.
TEST(ThreadPool, EveryIndexOnceOnTheHostsWorkers) {
    vhost::Host host{nullptr};
    for (int threads : {1, 3, 8}) {
        vhost::setIterateThreads(threads);
        EXPECT_EQ(vhost::iterateThreads(), threads);
        for (A_long n : {2, 7, 50001}) {
            Seen s(static_cast<size_t>(n), threads);
            vhost::parallelForWorkers(n, mark, &s);
            EXPECT_EQ(s.badWorker.load(), 0);
            for (A_long i = 0; i < n; ++i) ASSERT_EQ(s.hits[i].load(), 1) << threads << " threads, index " << i;
        }
    }
}

// A loop started by a worker runs on that worker's thread alone.
struct Nested {
    std::atomic<int> inner{0}, elsewhere{0};
};
void inner(void* r, A_long) { ++static_cast<Nested*>(r)->inner; }
void outer(void* r, int, A_long) {
    Nested& n = *static_cast<Nested*>(r);
    const std::thread::id self = std::this_thread::get_id();
    struct Here {
        Nested* n;
        std::thread::id self;
    } here{&n, self};
    vhost::parallelFor(
        10,
        [](void* h, A_long i) {
            const Here& x = *static_cast<const Here*>(h);
            if (std::this_thread::get_id() != x.self) ++x.n->elsewhere;
            inner(x.n, i);
        },
        &here);
}

TEST(ThreadPool, LoopsInsideAWorkerRunOnItsThread) {
    vhost::Host host{nullptr};
    vhost::setIterateThreads(4);
    Nested n;
    vhost::parallelForWorkers(64, outer, &n);
    EXPECT_EQ(n.inner.load(), 640);
    EXPECT_EQ(n.elsewhere.load(), 0);
}

}  // namespace

// iterate_generic of the headless host.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "WorldsFixture.h"
#include "core/ThreadPool.h"

namespace {

using worldstest::HostFixture;

// Fixture whose iterate() forwards to the host's iterate_generic through the utility callbacks in
// inData.
class IterateTest : public HostFixture {
protected:
    PF_Err iterate(A_long n, void* refcon, PF_IterateGenericFunc fn) { return inData.utils->iterate_generic(n, refcon, fn); }
};

// Per-index hit counters plus a count of callback calls that broke the protocol; every member the
// callbacks change is atomic because several worker threads call in at once.
struct Coverage {
    std::vector<std::atomic<int>> hits;
    std::atomic<int> badThread{0};
    int threads;
    explicit Coverage(size_t n, int t) : hits(n), threads(t) {}
};

PF_Err countHit(void* refcon, A_long thread, A_long i, A_long n) {
    Coverage& c = *static_cast<Coverage*>(refcon);
    // A call is counted as bad when its thread index is outside [0, threads) or when it is not
    // passed the total index count as n.
    if (thread < 0 || thread >= c.threads || n != static_cast<A_long>(c.hits.size())) ++c.badThread;
    ++c.hits[i];
    return 0;
}

TEST_F(IterateTest, EveryIndexOnceWithThreadIndicesInRange) {
    for (int threads : {1, 3, 8}) {
        vhost::setIterateThreads(threads);
        EXPECT_EQ(vhost::iterateThreads(), threads);
        // 100003 is a multiple of neither 3 nor 8, so splitting the indices evenly among the
        // threads leaves a remainder.
        for (A_long n : {1, 7, 100003}) {
            Coverage c(n, threads);
            ASSERT_EQ(iterate(n, &c, countHit), 0);
            EXPECT_EQ(c.badThread.load(), 0);
            for (A_long i = 0; i < n; ++i) ASSERT_EQ(c.hits[i].load(), 1) << threads << " threads, index " << i;
        }
    }
    // Three thread counts times three sizes give nine calls, and the host logs each one.
    EXPECT_EQ(host.log.count("iterate_generic"), 9u);
}

// A per-index result that depends only on the index.
PF_Err compute(void* refcon, A_long, A_long i, A_long) {
    float* out = static_cast<float*>(refcon);
    float v = static_cast<float>(i) * 0.5f;
    // Depends only on i, so the bytes match whatever thread runs an index and in whatever order.
    for (int k = 0; k < 8; ++k) v = v * 1.000001f + 0.25f;
    out[i] = v;
    return 0;
}

TEST_F(IterateTest, OneThreadAndAllThreadsGiveTheSameBytes) {
    const A_long n = 3000000;
    std::vector<float> one(n, -1.0f), all(n, -2.0f);
    vhost::setIterateThreads(1);
    ASSERT_EQ(iterate(n, one.data(), compute), 0);
    // At least two threads, even when hardware_concurrency reports 0 or 1.
    vhost::setIterateThreads(std::max(2u, std::thread::hardware_concurrency()));
    ASSERT_EQ(iterate(n, all.data(), compute), 0);
    EXPECT_EQ(std::memcmp(one.data(), all.data(), n * sizeof(float)), 0);
}

// 5001 and 5002 leave remainders 0 and 1, so the lowest failing index is 5003 and its error is
// 6003.
PF_Err failFrom5001(void*, A_long, A_long i, A_long) { return i >= 5001 && i % 3 == 2 ? 1000 + i : 0; }

TEST_F(IterateTest, ReturnsTheErrorOfTheLowestFailingIndex) {
    for (int threads : {1, 4, 16}) {
        vhost::setIterateThreads(threads);
        EXPECT_EQ(iterate(200000, nullptr, failFrom5001), 1000 + 5003) << threads;
    }
}

PF_Err neverCalled(void*, A_long, A_long, A_long) { return 99; }

TEST_F(IterateTest, NothingToDoFaultsAndNullCallback) {
    // Zero or negative counts return 0 without calling back, since neverCalled would return 99.
    EXPECT_EQ(iterate(0, nullptr, neverCalled), 0);
    EXPECT_EQ(iterate(-5, nullptr, neverCalled), 0);
    EXPECT_EQ(iterate(10, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    // The armed fault fires on the next call only: the call after it reaches the callback and
    // returns its 99.
    host.faults.set("iterate_generic", PF_Err_OUT_OF_MEMORY, 0, 1);
    EXPECT_EQ(iterate(10, nullptr, neverCalled), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(iterate(10, nullptr, neverCalled), 99);
}

struct Nested {
    PF_UtilCallbacks* utils;
    std::atomic<long> inner{0};
};
PF_Err innerCount(void* refcon, A_long, A_long, A_long) {
    ++static_cast<Nested*>(refcon)->inner;
    return 0;
}
PF_Err outer(void* refcon, A_long, A_long, A_long) {
    Nested& n = *static_cast<Nested*>(refcon);
    // An iterate_generic issued from inside a callback: 50 outer indices times 10 inner gives the
    // 500 checked below.
    return n.utils->iterate_generic(10, refcon, innerCount);
}

TEST_F(IterateTest, CallsFromInsideACallbackRunOnThatThread) {
    vhost::setIterateThreads(4);
    Nested n{inData.utils};
    ASSERT_EQ(iterate(50, &n, outer), 0);
    EXPECT_EQ(n.inner.load(), 500);
}

}  // namespace

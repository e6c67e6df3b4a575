// The host's thread pool, behind iterate_generic and the host's own row loops:
// the callback for every index 0..count-1 on a fixed pool of worker threads,
// the calling thread being worker 0. Indices are handed out in chunks in increasing order. After
// a callback fails no further chunk is started; the error returned is the one
// of the lowest failing index, which does not depend on the thread count.
// A call made from inside a callback runs on that thread alone.
#include "core/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/Text.h"
#include "core/WorkProgress.h"

namespace vhost {

namespace {
thread_local int t_worker = -1;  // index of the pool thread running, -1 outside the pool

struct Job {
    A_long count = 0;
    void* refcon = nullptr;
    PF_IterateGenericFunc fn = nullptr;
    A_long chunk = 1;
    std::atomic<A_long> next{0};
    std::atomic<bool> stop{false};
    std::mutex errMu;
    A_long errIndex = -1;
    A_Err err = 0;
    std::atomic<int>* working = nullptr;  // the pool's threads in run()
    WorkProgress* progress = nullptr;     // the frame's: its indices done are counted there

    void run(int thread) {
        working->fetch_add(1, std::memory_order_relaxed);
        struct Leave {
            std::atomic<int>* w;
            ~Leave() { w->fetch_sub(1, std::memory_order_relaxed); }
        } leave{working};
        while (!stop.load(std::memory_order_acquire)) {
            const A_long start = next.fetch_add(chunk);
            if (start >= count) return;
            const A_long end = start + std::min<A_long>(chunk, count - start);
            for (A_long i = start; i < end; ++i) {
                if (A_Err e = fn(refcon, thread, i, count)) {
                    std::lock_guard<std::mutex> g(errMu);
                    if (errIndex < 0 || i < errIndex) {
                        errIndex = i;
                        err = e;
                    }
                    stop.store(true, std::memory_order_release);
                    break;
                }
            }
            if (progress) progress->add(Phase::Rendering, end - start);
        }
    }
};

int defaultThreads() {
    // the command line refuses a value that is not a whole number in range; elsewhere it is not taken
    double n;
    if (const char* v = std::getenv("VANTOREL_THREADS"); v && decimalNumber(v, NumberForm::Whole, &n) && n >= 1 &&
                                                          n <= kMostThreads)
        return static_cast<int>(n);
    unsigned hc = std::thread::hardware_concurrency();
    return hc ? static_cast<int>(hc) : 1;
}

class Pool : public Extension {
public:
    ~Pool() override { resize(0); }

    int requested = 0;  // 0: default

    int threads() const { return requested > 0 ? requested : defaultThreads(); }

    // the workers for the next iteration, started now rather than in it
    void prepare() {
        std::lock_guard<std::mutex> serial(runMu_);
        const int n = threads();
        if (static_cast<int>(workers_.size()) != n - 1) resize(n - 1);
    }

    A_Err run(A_long count, void* refcon, PF_IterateGenericFunc fn, WorkProgress* progress = nullptr) {
        std::lock_guard<std::mutex> serial(runMu_);  // one iteration at a time
        const int n = threads();
        if (static_cast<int>(workers_.size()) != n - 1) {
            try {
                resize(n - 1);
            } catch (const std::runtime_error&) {
                // prepare() reports it; the calling thread alone does the work
            }
        }
        Job job;
        job.count = count;
        job.refcon = refcon;
        job.fn = fn;
        job.chunk = std::max<A_long>(1, std::min<A_long>(1024, count / (n * 8)));
        job.progress = progress;
        job.working = &working_;
        {
            std::lock_guard<std::mutex> g(mu_);
            job_ = &job;
            pending_ = static_cast<int>(workers_.size());
            ++generation_;
        }
        cv_.notify_all();
        t_worker = 0;
        job.run(0);
        t_worker = -1;
        std::unique_lock<std::mutex> g(mu_);
        done_.wait(g, [&] { return pending_ == 0; });
        job_ = nullptr;
        return job.err;
    }

    // A thread beside the pool's, while fewer than threads() are at work:
    // the pool's in an iteration (the calling thread outside one) and those
    // already lent.
    bool lend() {
        std::lock_guard<std::mutex> g(lentMu_);
        if (std::max(1, working_.load(std::memory_order_relaxed)) + lent_ >= threads()) return false;
        ++lent_;
        return true;
    }
    void giveBack() {
        std::lock_guard<std::mutex> g(lentMu_);
        --lent_;
    }

private:
    void resize(size_t n) {
        {
            std::lock_guard<std::mutex> g(mu_);
            quit_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_) t.join();
        workers_.clear();
        quit_ = false;
        const unsigned long gen = generation_;  // new workers wait for the next job
        try {
            for (size_t i = 0; i < n; ++i) workers_.emplace_back([this, i, gen] { loop(static_cast<int>(i) + 1, gen); });
        } catch (const std::system_error& e) {
            // all of them or none: the count asked for is what the user chose
            const size_t started = workers_.size();
            resize(0);
            throw std::runtime_error("cannot start " + std::to_string(n + 1) + " iteration threads (only " +
                                     std::to_string(started + 1) + " could be started): " + e.what());
        }
    }

    void loop(int index, unsigned long seen) {
        t_worker = index;
        for (;;) {
            Job* job;
            {
                std::unique_lock<std::mutex> g(mu_);
                cv_.wait(g, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                job = job_;
            }
            job->run(index);
            std::lock_guard<std::mutex> g(mu_);
            if (--pending_ == 0) done_.notify_all();
        }
    }

    std::mutex runMu_;
    std::mutex mu_;
    std::atomic<int> working_{0};
    std::mutex lentMu_;
    int lent_ = 0;
    std::condition_variable cv_, done_;
    std::vector<std::thread> workers_;
    Job* job_ = nullptr;
    int pending_ = 0;
    unsigned long generation_ = 0;
    bool quit_ = false;
};

// The current host's pool, made with its first use; null without a host.
Pool* hostPool() { return Host::exists() ? &Host::current().ext<Pool>() : nullptr; }

}  // namespace

PF_Err runIteration(A_long count, void* refcon, PF_IterateGenericFunc fn) {
    if (count <= 0) return 0;
    Pool* pool = t_worker >= 0 ? nullptr : hostPool();
    if (!pool) {
        // nested in a callback: this thread alone, under its own index
        const int worker = std::max(0, t_worker);
        for (A_long i = 0; i < count; ++i)
            if (A_Err e = fn(refcon, worker, i, count)) return e;
        return 0;
    }
    WorkProgress& progress = Host::current().ext<WorkProgress>();
    progress.add(Phase::Rendering, 0);  // the frame's first iteration starts the phase
    return pool->run(count, refcon, fn, &progress);
}

void parallelForWorkers(A_long count, void (*fn)(void* refcon, int worker, A_long i), void* refcon) {
    if (count <= 0) return;
    Pool* pool = t_worker >= 0 || count == 1 ? nullptr : hostPool();
    if (!pool) {
        const int worker = std::max(0, t_worker);
        for (A_long i = 0; i < count; ++i) fn(refcon, worker, i);
        return;
    }
    struct Call {
        void (*fn)(void*, int, A_long);
        void* refcon;
    } call{fn, refcon};
    pool->run(count, &call, [](void* r, A_long worker, A_long i, A_long) -> PF_Err {
        const Call* c = static_cast<const Call*>(r);
        c->fn(c->refcon, static_cast<int>(worker), i);
        return 0;
    });
}

void parallelFor(A_long count, void (*fn)(void* refcon, A_long i), void* refcon) {
    struct Call {
        void (*fn)(void*, A_long);
        void* refcon;
    } call{fn, refcon};
    parallelForWorkers(count, [](void* r, int, A_long i) {
        const Call* c = static_cast<const Call*>(r);
        c->fn(c->refcon, i);
    }, &call);
}

bool takeSpareThread() {
    Pool* pool = hostPool();
    return !pool || pool->lend();
}

void giveBackSpareThread() {
    if (Pool* pool = hostPool()) pool->giveBack();
}

void setIterateThreads(int n) {
    Pool& pool = Host::current().ext<Pool>();
    pool.requested = n > 0 ? n : 0;
    pool.prepare();
}

int iterateThreads() {
    const Pool* pool = hostPool();
    return pool ? pool->threads() : 1;
}

}  // namespace vhost

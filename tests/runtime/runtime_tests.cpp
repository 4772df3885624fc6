/*
 * Exercises the runtime's worker and blocking pools, its coroutine tasks, timers and shutdown, and
 * then the channel between threads. Jobs run on the runtime's threads and report through a
 * Counter, on which the test thread waits, while a Gate holds them at a chosen point. FrameGuard
 * and shared_ptr use counts reveal whether frames and callbacks were freed. Locals declared after
 * a Runtime are destroyed before it, so a test must see its last job finish, or shut the runtime
 * down, before it returns. Gates are opened before an assertion that could leave the test early.
 */
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quelnor::runtime::Channel;
using quelnor::runtime::on_blocking_thread;
using quelnor::runtime::on_worker_thread;
using quelnor::runtime::Runtime;
using quelnor::runtime::Task;

// How long a test waits for something that should happen promptly. A broken
// runtime shows up as a failed wait instead of a hung test; durations are
// never asserted.
constexpr auto kPatience = 30s;

// A tally that jobs raise from any thread and the test waits on. Its lock also makes plain
// variables written before add() visible to a thread that has seen the new value.
class Counter {
public:
    // Notifies under the lock: a waiter may destroy the Counter as soon as it
    // can see the new value.
    void add(int n = 1) {
        std::lock_guard lk(mu_);
        value_ += n;
        cv_.notify_all();
    }
    // Succeeds once the value is at least `target`, and counts additions made before the call. It
    // returns false when kPatience has run out.
    bool wait_for(int target) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, kPatience, [&] { return value_ >= target; });
    }
    int value() {
        std::lock_guard lk(mu_);
        return value_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int value_ = 0;
};

// Opens once and stays open, so it does not matter whether a job arrives before or after open().
// wait() has no time limit: a job behind a gate that nobody opens stays there.
class Gate {
public:
    void open() {
        // As in Counter, the notification happens under the lock, so a waiter cannot get through
        // and destroy the Gate while it is still in use here.
        std::lock_guard lk(mu_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return open_; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Counts its own destruction: shows whether a coroutine frame was freed.
struct FrameGuard {
    // A reference, so the Counter must outlive the frame. The guard is a local of the coroutine
    // body: a frame dropped before its first run counts nothing.
    Counter& destroyed;
    ~FrameGuard() { destroyed.add(); }
};

// ---------------------------------------------------------------- pools

TEST(RuntimePools, DetachedJobsAllRunOnWorkers) {
    Runtime rt({.workers = 3});
    EXPECT_EQ(rt.worker_count(), 3u);
    EXPECT_FALSE(on_worker_thread());
    EXPECT_FALSE(on_blocking_thread());

    constexpr int kProducers = 4;
    constexpr int kJobs = 500;
    Counter ran;
    // Jobs only count a wrong thread; the test thread checks the total after all 4 * 500 = 2000
    // jobs have run.
    std::atomic<int> wrong_thread{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < kJobs; ++i) {
                rt.spawn([&] {
                    if (!on_worker_thread() || on_blocking_thread()) ++wrong_thread;
                    ran.add();
                });
            }
        });
    }
    for (auto& t : producers) t.join();
    ASSERT_TRUE(ran.wait_for(kProducers * kJobs));
    EXPECT_EQ(wrong_thread.load(), 0);
}

TEST(RuntimePools, DefaultWorkerCountIsAtLeastTwo) {
    Runtime rt;
    EXPECT_GE(rt.worker_count(), 2u);
}

TEST(RuntimePools, BlockingPoolGrowsBeyondWorkers) {
    Runtime rt({.workers = 2});
    // Two workers give n = 6, more blocking jobs at once than there are workers.
    const int n = static_cast<int>(rt.worker_count()) + 4;
    Counter started;
    Counter finished;
    Gate gate;
    std::atomic<int> wrong_thread{0};
    for (int i = 0; i < n; ++i) {
        rt.spawn_blocking([&] {
            if (!on_blocking_thread() || on_worker_thread()) ++wrong_thread;
            started.add();
            gate.wait();  // all of them must be running at once
            finished.add();
        });
    }
    // Kept in a variable instead of asserted here. Leaving the test now would strand the started
    // jobs behind a closed gate.
    const bool all_started = started.wait_for(n);
    // If the wait failed, the bound drops to 0, so that the failure is reported once, by the
    // assertion below.
    EXPECT_GE(rt.blocking_thread_count(), static_cast<std::size_t>(all_started ? n : 0));
    gate.open();
    ASSERT_TRUE(all_started);
    ASSERT_TRUE(finished.wait_for(n));
    EXPECT_EQ(wrong_thread.load(), 0);
}

TEST(RuntimePools, BlockingPoolStaysWithinCapAndServesTheQueue) {
    Runtime rt({.workers = 2, .max_blocking = 2});
    constexpr int kJobs = 8;
    Counter started;
    Counter finished;
    Gate gate;
    // Guards `running` and `peak`, which the jobs change together.
    std::mutex mu;
    int running = 0;
    int peak = 0;
    for (int i = 0; i < kJobs; ++i) {
        rt.spawn_blocking([&] {
            {
                std::lock_guard lk(mu);
                // The increment and the comparison happen under one lock, so no moment with more
                // running jobs is missed.
                peak = std::max(peak, ++running);
            }
            started.add();
            gate.wait();
            {
                std::lock_guard lk(mu);
                --running;
            }
            finished.add();
        });
    }
    // Only two of the eight jobs can start while the gate is closed, so waiting for more would
    // time out.
    const bool cap_reached = started.wait_for(2);
    gate.open();
    ASSERT_TRUE(cap_reached);
    ASSERT_TRUE(finished.wait_for(kJobs));
    // Exactly two: both were held at the gate together, which gives the lower bound, and the cap
    // gives the upper one.
    EXPECT_EQ(peak, 2);
    EXPECT_LE(rt.blocking_thread_count(), 2u);
}

TEST(RuntimePools, IdleBlockingThreadsExitAndThePoolRegrows) {
    Runtime rt({.workers = 2, .blocking_idle = 20ms});
    // The second round starts from a pool that has shrunk to no threads, and so shows that it can
    // grow again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Counter started;
        Counter finished;
        Gate gate;
        for (int i = 0; i < 3; ++i) {
            rt.spawn_blocking([&] {
                started.add();
                gate.wait();
                finished.add();
            });
        }
        const bool all_started = started.wait_for(3);
        gate.open();
        ASSERT_TRUE(all_started);
        ASSERT_TRUE(finished.wait_for(3));

        const auto give_up = std::chrono::steady_clock::now() + kPatience;
        // Nothing announces that a thread has ended, so the count is polled until it reaches zero
        // or patience runs out.
        while (rt.blocking_thread_count() != 0 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(rt.blocking_thread_count(), 0u);
    }
}

// ---------------------------------------------------------------- coroutines

// `held` lives in the frame: its use count shows whether the frame was freed.
Task<void> set_flag(bool& flag, [[maybe_unused]] std::shared_ptr<int> held) {
    flag = true;
    co_return;
}

TEST(RuntimeTasks, TaskIsLazyAndDestroyedUnstartedWhenDropped) {
    bool ran = false;
    auto held = std::make_shared<int>(0);
    {
        Task<void> task = set_flag(ran, held);
        // Moving hands over the frame without copying or starting it. The source is inspected
        // afterwards on purpose: it must be empty.
        Task<void> moved = std::move(task);
        EXPECT_FALSE(task.valid());
        EXPECT_TRUE(moved.valid());
        // One reference is the local, the other the parameter copy in the frame. It is back to one
        // after the block, although the body never ran.
        EXPECT_EQ(held.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 1);
}

// Plain fields suffice: the coroutine writes them, and the test reads them only after the frame's
// guard has raised its Counter.
struct BlockingProbe {
    int value = 0;
    bool fn_on_blocking = false;
    bool resumed_on_worker = false;
    std::string error;
    bool resumed_on_worker_after_error = false;
    bool void_ran = false;
    bool resumed_on_worker_after_void = false;
};

// Awaits three blocking calls in turn, one with a value, one that throws and one without result,
// and notes after each whether it is back on a worker.
Task<void> await_blocking(Runtime& rt, BlockingProbe& probe, Counter& destroyed) {
    // Declared first and so destroyed last: when it counts, the body has finished all its writes
    // to `probe`.
    FrameGuard guard{destroyed};
    probe.value = co_await rt.blocking([&probe] {
        probe.fn_on_blocking = on_blocking_thread();
        return 42;
    });
    probe.resumed_on_worker = on_worker_thread();
    try {
        // Thrown on a blocking thread, but caught here in the coroutine: the exception has to be
        // carried across and rethrown by the co_await.
        co_await rt.blocking([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
        probe.error = e.what();
        probe.resumed_on_worker_after_error = on_worker_thread();
    }
    co_await rt.blocking([&probe] { probe.void_ran = true; });
    probe.resumed_on_worker_after_void = on_worker_thread();
}

TEST(RuntimeTasks, AwaitBlockingResumesOnWorkerWithValueOrException) {
    Runtime rt({.workers = 2});
    BlockingProbe probe;
    Counter destroyed;
    rt.spawn(await_blocking(rt, probe, destroyed));
    // The frame is freed once the detached task completes.
    ASSERT_TRUE(destroyed.wait_for(1));
    EXPECT_EQ(probe.value, 42);
    EXPECT_TRUE(probe.fn_on_blocking);
    EXPECT_TRUE(probe.resumed_on_worker);
    EXPECT_EQ(probe.error, "disk gone");
    EXPECT_TRUE(probe.resumed_on_worker_after_error);
    EXPECT_TRUE(probe.void_ran);
    EXPECT_TRUE(probe.resumed_on_worker_after_void);
}

// Suspends once in the middle, so its result reaches the awaiting coroutine after a change of
// threads: 20 becomes 40 and then 41.
Task<int> doubled_plus_one(Runtime& rt, int x) {
    const int doubled = co_await rt.blocking([x] { return x * 2; });
    co_return doubled + 1;
}

// Finishes without suspending, and its result cannot be copied, so the awaiting side has to move
// it out.
Task<std::unique_ptr<int>> boxed(int x) { co_return std::make_unique<int>(x); }

Task<int> fails_after_sleep(Runtime& rt) {
    // The sleep makes the exception leave a frame that a timer has resumed, not one still in its
    // first run.
    co_await rt.sleep(1ms);
    throw std::logic_error("inner failed");
}

struct NestedProbe {
    int from_temporary = 0;
    int from_named = 0;
    int from_move_only = 0;
    std::string error;
    bool on_worker_after_sleep = false;
};

Task<void> await_nested(Runtime& rt, NestedProbe& probe, Counter& destroyed) {
    FrameGuard guard{destroyed};
    probe.from_temporary = co_await doubled_plus_one(rt, 20);
    // Creating the task does not start it; the co_await on the next line does. The call before it
    // awaits a temporary, this one a named object.
    Task<int> named = doubled_plus_one(rt, 1);
    probe.from_named = co_await named;
    // The int is copied out before the temporary pointer is destroyed at the end of the statement.
    probe.from_move_only = *co_await boxed(7);
    try {
        co_await fails_after_sleep(rt);
    } catch (const std::logic_error& e) {
        probe.error = e.what();
    }
    probe.on_worker_after_sleep = on_worker_thread();
}

TEST(RuntimeTasks, AwaitedTasksYieldValuesAndExceptions) {
    Runtime rt({.workers = 2});
    NestedProbe probe;
    Counter destroyed;
    rt.spawn(await_nested(rt, probe, destroyed));
    ASSERT_TRUE(destroyed.wait_for(1));
    EXPECT_EQ(probe.from_temporary, 41);
    EXPECT_EQ(probe.from_named, 3);
    EXPECT_EQ(probe.from_move_only, 7);
    EXPECT_EQ(probe.error, "inner failed");
    EXPECT_TRUE(probe.on_worker_after_sleep);
}

// A coroutine type of the caller's own, started eagerly on the calling thread.
struct Eager {
    struct promise_type {
        Eager get_return_object() noexcept { return {}; }
        // Together with final_suspend this makes the coroutine independent of its handle: the body
        // runs at once on the caller's thread up to its first real suspension, and the frame frees
        // itself at the end.
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

Eager hop_to_worker(Runtime& rt, bool& before, bool& after, Counter& done) {
    before = on_worker_thread();
    co_await rt.resume_on_worker();
    after = on_worker_thread();
    // Comes last because the test may return, ending the life of `before` and `after`, as soon as
    // it sees the count.
    done.add();
}

TEST(RuntimeTasks, ResumeOnWorkerHopsFromAForeignThread) {
    Runtime rt({.workers = 2});
    // Both flags start with the opposite of the expected value, so a body that never ran cannot
    // pass.
    bool before = true;
    bool after = false;
    Counter done;
    hop_to_worker(rt, before, after, done);
    ASSERT_TRUE(done.wait_for(1));
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
}

Task<void> sleep_forever_inner(Runtime& rt, Counter& destroyed, Counter& reached) {
    FrameGuard guard{destroyed};
    // Raised just before the sleep, so shutdown may come slightly before or after the actual
    // suspension. Both frames have to be freed either way.
    reached.add();
    co_await rt.sleep(24h);
    ADD_FAILURE() << "resumed after shutdown";
}

Task<void> sleep_forever_outer(Runtime& rt, Counter& destroyed, Counter& reached) {
    FrameGuard guard{destroyed};
    // The inner task is a temporary held by this frame, so the two are linked and must be
    // destroyed together.
    co_await sleep_forever_inner(rt, destroyed, reached);
    ADD_FAILURE() << "resumed after shutdown";
}

TEST(RuntimeTasks, ShutdownDestroysSuspendedTaskChains) {
    Runtime rt({.workers = 2});
    Counter destroyed;
    Counter reached;
    rt.spawn(sleep_forever_outer(rt, destroyed, reached));
    ASSERT_TRUE(reached.wait_for(1));
    rt.shutdown();
    // Inner and outer frames, freed by dropping the pending wake-up.
    EXPECT_EQ(destroyed.value(), 2);
}

Task<void> throws_detached() {
    throw std::runtime_error("task boom");
    // Never reached, but it makes the function a coroutine. Without it the exception would be
    // thrown at the call, on the calling thread, before spawn has a task.
    co_return;
}

// An exception escaping detached work has nowhere to go: log and abort.
TEST(RuntimeDeathTest, ExceptionEscapingDetachedWorkAborts) {
    // In this style the child process runs the test program anew instead of only forking it, which
    // suits code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [](auto start) {
        Runtime rt({.workers = 2});
        start(rt);
        Gate never;
        // Keeps the child alive while the job throws on another thread. Only the abort can end it,
        // since the gate is never opened.
        never.wait();
    };
    EXPECT_DEATH(run([](Runtime& rt) { rt.spawn([] { throw std::runtime_error("job boom"); }); }),
                 "\\[runtime\\] .*job boom");
    EXPECT_DEATH(run([](Runtime& rt) { rt.spawn_blocking([] { throw std::runtime_error("blocking boom"); }); }),
                 "\\[runtime\\] .*blocking boom");
    EXPECT_DEATH(run([](Runtime& rt) { rt.spawn(throws_detached()); }), "\\[runtime\\] .*task boom");
}

// ---------------------------------------------------------------- timers

TEST(RuntimeTimers, FireInDeadlineOrderAndCancelledOnesNever) {
    // One worker: callbacks then also run in the order the timer thread posts them.
    Runtime rt({.workers = 1});
    std::mutex mu;
    std::vector<int> fired;
    std::atomic<int> wrong_thread{0};
    Counter count;
    auto record = [&](int tag) {
        // `tag` is copied because it is gone once record() returns; the rest are locals of the
        // test, which waits for the callbacks.
        return [&, tag] {
            if (!on_worker_thread()) ++wrong_thread;
            {
                std::lock_guard lk(mu);
                fired.push_back(tag);
            }
            count.add();
        };
    };
    // Registered latest-first so arrival order cannot produce the right answer.
    for (int ms : {300, 250, 200, 150, 100, 50}) {
        rt.call_after(std::chrono::milliseconds(ms), record(ms));
    }
    // Due between the timers at 100 and 150 ms. Had it fired, -1 would be in the list by the time
    // the last of the six others is seen.
    auto doomed = rt.call_after(120ms, record(-1));
    EXPECT_TRUE(rt.cancel(doomed));
    // The first call already removed the timer, so there is nothing left to stop.
    EXPECT_FALSE(rt.cancel(doomed));

    ASSERT_TRUE(count.wait_for(6));
    std::lock_guard lk(mu);
    EXPECT_EQ(fired, (std::vector<int>{50, 100, 150, 200, 250, 300}));
    EXPECT_EQ(wrong_thread.load(), 0);
}

TEST(RuntimeTimers, CancelReportsWhetherItStoppedTheCallback) {
    Runtime rt({.workers = 2});

    // Pending: cancelled, and the callback (with what it holds) is released.
    auto held = std::make_shared<int>(0);
    auto pending = rt.call_after(24h, [held] {});
    EXPECT_EQ(held.use_count(), 2);
    EXPECT_TRUE(rt.cancel(pending));
    // The callback and its copy of `held` are destroyed by cancel itself, not at the deadline a
    // day later.
    EXPECT_EQ(held.use_count(), 1);

    // Running: too late.
    Counter started;
    Gate gate;
    auto running = rt.call_after(0ms, [&] {
        started.add();
        gate.wait();
    });
    // The callback is now held at the gate, so the cancel that follows certainly meets a running
    // one.
    const bool did_start = started.wait_for(1);
    EXPECT_FALSE(rt.cancel(running));
    gate.open();
    ASSERT_TRUE(did_start);

    // Finished: too late.
    Counter done;
    auto finished = rt.call_after(0ms, [&] { done.add(); });
    ASSERT_TRUE(done.wait_for(1));
    // The callback may still be returning from done.add() at this moment; running and finished
    // give the same answer.
    EXPECT_FALSE(rt.cancel(finished));
}

// ---------------------------------------------------------------- shutdown

struct InsideCase {
    const char* name;
    // Has to give the tested pool exactly one thread, since the test relies on later jobs staying
    // in the queue.
    Runtime::Options options;
    void (*spawn)(Runtime&, std::function<void()>);
};

class ShutdownFromInside : public ::testing::TestWithParam<InsideCase> {};

// A job on the pool's only thread queues 50 more jobs to the same pool and then shuts the runtime
// down. Shutdown cannot wait for the thread it is called on, and must discard the queue instead of
// running it.
TEST_P(ShutdownFromInside, DoesNotHangAndDropsQueuedJobs) {
    const auto& c = GetParam();
    Runtime rt(c.options);
    auto token = std::make_shared<int>(0);
    std::atomic<int> queued_ran{0};
    // Starts at -1, which no use count can be, so a value that was never stored is noticed.
    std::atomic<long> token_refs_after{-1};
    Counter done;
    c.spawn(rt, [&] {
        // The pool has exactly one thread, this one: these stay queued.
        for (int i = 0; i < 50; ++i) c.spawn(rt, [&, token] { ++queued_ran; });
        rt.shutdown();
        rt.shutdown();  // idempotent, also from inside
        // With the 50 jobs queued the count is 51. It is back to 1 only if shutdown destroyed
        // every one of them before returning.
        token_refs_after = token.use_count();
        done.add();
    });
    ASSERT_TRUE(done.wait_for(1));
    EXPECT_EQ(queued_ran.load(), 0);
    EXPECT_EQ(token_refs_after.load(), 1);  // dropped jobs were destroyed
}

INSTANTIATE_TEST_SUITE_P(
    Pools, ShutdownFromInside,
    ::testing::Values(
        InsideCase{"worker", {.workers = 1}, [](Runtime& rt, std::function<void()> f) { rt.spawn(std::move(f)); }},
        InsideCase{"blocking",
                   {.workers = 1, .max_blocking = 1},
                   [](Runtime& rt, std::function<void()> f) { rt.spawn_blocking(std::move(f)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeShutdown, RuntimeDestroyedFromItsOwnWorker) {
    auto rt = std::make_unique<Runtime>(Runtime::Options{.workers = 2});
    // The lambda's capture empties `rt`, so the call is made through a plain pointer taken
    // beforehand.
    Runtime* raw = rt.get();
    Counter done;
    // The shared_ptr around the unique_ptr keeps the lambda copyable although it owns the runtime.
    raw->spawn([&done, owned = std::make_shared<std::unique_ptr<Runtime>>(std::move(rt))] {
        // The destructor runs on one of the threads it has to end, and the job must still be able
        // to go on to the next line.
        owned->reset();
        done.add();
    });
    ASSERT_TRUE(done.wait_for(1));
}

struct RunningCase {
    const char* name;
    void (*spawn)(Runtime&, std::function<void()>);
};

class ShutdownWithRunningJob : public ::testing::TestWithParam<RunningCase> {};

TEST_P(ShutdownWithRunningJob, EveryCallerWaitsForTheJobToFinish) {
    // The wait for blocking jobs is raised to kPatience, so that its deadline cannot end shutdown
    // before the gate opens.
    Runtime rt({.workers = 2, .blocking_shutdown_wait = kPatience});
    Counter started;
    Gate gate;
    std::atomic<bool> finished{false};
    GetParam().spawn(rt, [&] {
        started.add();
        gate.wait();
        finished = true;
    });
    ASSERT_TRUE(started.wait_for(1));
    std::atomic<int> saw_unfinished{0};
    std::vector<std::thread> callers;
    // Two callers, because the second must also wait for the job and not return merely because a
    // shutdown is already under way.
    for (int i = 0; i < 2; ++i) {
        callers.emplace_back([&] {
            rt.shutdown();
            // Reads the flag right after shutdown returns: a caller released too early would find
            // it still false.
            if (!finished) ++saw_unfinished;
        });
    }
    gate.open();
    for (auto& t : callers) t.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(saw_unfinished.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pools, ShutdownWithRunningJob,
    ::testing::Values(
        RunningCase{"worker", [](Runtime& rt, std::function<void()> f) { rt.spawn(std::move(f)); }},
        RunningCase{"blocking", [](Runtime& rt, std::function<void()> f) { rt.spawn_blocking(std::move(f)); }},
        RunningCase{"timer", [](Runtime& rt, std::function<void()> f) { rt.call_after(0ms, std::move(f)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Its wake-up can only come after the runtime has gone. The frame must then be destroyed without
// running the line after the co_await.
Task<void> await_stuck_call(Runtime& rt, Counter& started, Gate& stuck, Counter& destroyed) {
    FrameGuard guard{destroyed};
    co_await rt.blocking([&] {
        started.add();
        stuck.wait();
    });
    ADD_FAILURE() << "resumed after shutdown";
}

// A blocking job stuck in a call that does not return (a read from a pipe
// nobody writes) must not keep the runtime, and with it the process, from
// ending. Runs with the default options, which the application uses.
TEST(RuntimeShutdown, LeavesStuckBlockingJobsBehindAtTheDeadline) {
    auto rt = std::make_unique<Runtime>(Runtime::Options{.workers = 2});
    Gate stuck;
    Counter started, finished, frames_destroyed, shut_down;
    rt->spawn_blocking([&] {
        started.add();
        stuck.wait();
        finished.add();
    });
    rt->spawn(await_stuck_call(*rt, started, stuck, frames_destroyed));
    // Two starts, the plain job and the one the coroutine awaits: both are now stuck.
    ASSERT_TRUE(started.wait_for(2));

    // The runtime is destroyed on a thread of its own, so that a shutdown that hangs shows up as a
    // failed wait.
    std::thread quitter([&] {
        rt.reset();
        shut_down.add();
    });
    const bool returned = shut_down.wait_for(1);
    // Opened before the join: had shutdown waited for the jobs after all, this releases it and the
    // thread can still be joined.
    stuck.open();
    quitter.join();
    ASSERT_TRUE(returned) << "shutdown waited for the stuck jobs";

    // The jobs end later, with the runtime already gone: the plain job
    // finishes, and the task's wake-up is dropped, freeing its frame unresumed.
    EXPECT_TRUE(finished.wait_for(1));
    // These waits also keep the gate and the counters alive until the jobs left behind have
    // finished with them.
    EXPECT_TRUE(frames_destroyed.wait_for(1));
}

// Work that keeps feeding itself: shutdown must stop accepting it, not drain it.
struct Respawn {
    Runtime* rt;
    Counter* runs;
    void (*again)(Runtime&, Respawn);
    // Counts a run and then queues a copy of itself, so there is always a next run until the
    // runtime refuses one. `again` selects the pool or the timer.
    void operator()() const {
        runs->add();
        again(*rt, *this);
    }
};

// Passes through the blocking pool, a timer and the worker queue in every round, so that shutdown
// can catch it waiting in any of them.
Task<void> spin(Runtime& rt, Counter& runs) {
    for (;;) {
        co_await rt.blocking([] {});
        co_await rt.sleep(0ms);
        co_await rt.resume_on_worker();
        runs.add();
    }
}

TEST(RuntimeShutdown, StopsSelfFeedingWork) {
    Runtime rt({.workers = 2, .max_blocking = 4});
    Counter worker_runs, blocking_runs, timer_runs, task_runs;
    // The trailing () makes the first run on the test thread; the runs after it happen on the
    // runtime's threads. The same holds for the two lines below.
    Respawn{&rt, &worker_runs, [](Runtime& r, Respawn s) { r.spawn(s); }}();
    Respawn{&rt, &blocking_runs, [](Runtime& r, Respawn s) { r.spawn_blocking(s); }}();
    Respawn{&rt, &timer_runs, [](Runtime& r, Respawn s) { r.call_after(0ms, s); }}();
    for (int i = 0; i < 3; ++i) rt.spawn(spin(rt, task_runs));

    // Enough rounds that each loop is known to be feeding itself.
    EXPECT_TRUE(worker_runs.wait_for(5));
    EXPECT_TRUE(blocking_runs.wait_for(5));
    EXPECT_TRUE(timer_runs.wait_for(5));
    // The three tasks share this counter, so five rounds mean that at least one of them has gone
    // round twice.
    EXPECT_TRUE(task_runs.wait_for(5));
    // Needed before the test ends, because the loops use counters that are destroyed before `rt`.
    // That the call returns at all is the check.
    rt.shutdown();
}

TEST(RuntimeShutdown, WorkAfterShutdownIsDroppedAndReleased) {
    Runtime rt({.workers = 2});
    rt.shutdown();

    auto token = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    rt.spawn([&, token] { ++ran; });
    rt.spawn_blocking([&, token] { ++ran; });
    auto timer = rt.call_after(0ms, [&, token] { ++ran; });
    // A timer refused after shutdown still gives a handle, and cancelling it reports that nothing
    // was stopped.
    EXPECT_FALSE(rt.cancel(timer));
    // The three refused callbacks, each with a copy of the token, have already been destroyed and
    // not put aside.
    EXPECT_EQ(token.use_count(), 1);

    bool task_ran = false;
    rt.spawn(set_flag(task_ran, token));  // frame destroyed unstarted

    // The frame had its own copy of the token as a parameter, which has gone with it.
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(task_ran);
    EXPECT_EQ(rt.blocking_thread_count(), 0u);
}

// ---------------------------------------------------------------- channel

class ChannelFanIn : public ::testing::TestWithParam<int> {};

TEST_P(ChannelFanIn, EveryItemOnceInPerProducerOrder) {
    constexpr int kProducers = 6;
    constexpr int kItems = 2000;
    const int consumers = GetParam();
    Channel<std::pair<int, int>> ch;

    // Each consumer appends to its own vector only, so no lock is needed; the vectors are read
    // after the joins.
    std::vector<std::vector<std::pair<int, int>>> received(consumers);
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&, c] {
            while (auto item = ch.recv()) received[c].push_back(*item);
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) EXPECT_TRUE(ch.send({p, i}));
        });
    }
    // All sends must be over before close, because a closed channel refuses further items.
    for (auto& t : producers) t.join();
    // Consumers still receive what is queued and then get no value, which ends their loops.
    ch.close();
    for (auto& t : threads) t.join();

    std::vector<int> seen(kProducers * kItems, 0);
    for (const auto& mine : received) {
        // Several consumers share a producer's items, so each sees gaps but must see rising
        // numbers. Starting at -1 lets item 0 pass.
        std::vector<int> last(kProducers, -1);
        for (auto [p, i] : mine) {
            EXPECT_GT(i, last[p]) << "producer " << p << " out of order";
            last[p] = i;
            // Each item has its own slot: item 5 of producer 2 is number 2 * 2000 + 5 = 4005.
            ++seen[p * kItems + i];
        }
    }
    // Counts the slots hit exactly once. A lost item and a duplicate both push the total below
    // 12000.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kProducers * kItems);
}

INSTANTIATE_TEST_SUITE_P(Consumers, ChannelFanIn, ::testing::Values(1, 4));

TEST(Channel, ReceiveOutcomesOpenAndClosed) {
    Channel<std::string> ch;
    // An open channel without items answers "empty" at once, or "timeout" after the given wait.
    // Neither is the "closed" expected at the end.
    EXPECT_EQ(ch.try_recv().error().code, std::string_view("empty"));
    EXPECT_EQ(ch.recv_for(5ms).error().code, std::string_view("timeout"));

    ASSERT_TRUE(ch.send("a"));
    ASSERT_TRUE(ch.send("b"));
    ASSERT_TRUE(ch.send("c"));
    ch.close();
    // The refused item must not be queued either: after "c" the channel reports its end.
    EXPECT_FALSE(ch.send("d"));

    // Closing keeps what was queued.
    EXPECT_EQ(ch.recv_for(5ms).value(), "a");
    EXPECT_EQ(ch.try_recv().value(), "b");
    EXPECT_EQ(ch.recv(), "c");

    EXPECT_EQ(ch.recv(), std::nullopt);
    EXPECT_EQ(ch.recv_for(5ms).error().code, std::string_view("closed"));
    EXPECT_EQ(ch.try_recv().error().code, std::string_view("closed"));
}

TEST(Channel, CloseWakesBlockedReceivers) {
    Channel<int> ch;
    std::atomic<int> nullopts{0};
    std::atomic<int> closed_errors{0};
    std::vector<std::thread> receivers;
    for (int i = 0; i < 2; ++i) {
        receivers.emplace_back([&] {
            if (!ch.recv()) ++nullopts;
        });
        receivers.emplace_back([&] {
            // The limit is far beyond the length of the test, so only close can end this wait, and
            // the error must then be "closed", not "timeout".
            auto r = ch.recv_for(std::chrono::duration_cast<std::chrono::milliseconds>(24h));
            if (!r && r.error().is("closed")) ++closed_errors;
        });
    }
    // May come before some receivers have begun to wait. They must get the same result as those it
    // wakes, so the counts below do not depend on timing.
    ch.close();
    for (auto& t : receivers) t.join();
    EXPECT_EQ(nullopts.load(), 2);
    EXPECT_EQ(closed_errors.load(), 2);
}

}  // namespace

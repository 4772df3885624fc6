#include "runtime/runtime.hpp"

#include "base/log.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quelnor::runtime {

namespace {

enum class Role : unsigned char { None, Worker, Blocking, Timer };

thread_local Role t_role = Role::None;
thread_local const void* t_owner = nullptr;  // the Runtime::Impl this thread belongs to

using Job = std::move_only_function<void()>;
using Clock = std::chrono::steady_clock;

void enter_thread(Role role, const void* owner, const char* name) noexcept {
    t_role = role;
    t_owner = owner;
    pthread_setname_np(pthread_self(), name);  // at most 15 bytes, best effort
}

// Must be called while an exception is being handled.
[[noreturn]] void die_with_current_exception(const char* where) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        log_printf("runtime", "exception escaped %s: %s", where, e.what());
    } catch (...) {
        log_printf("runtime", "unknown exception escaped %s", where);
    }
    std::terminate();
}

void run_detached(Job& job, const char* where) noexcept {
    try {
        job();
    } catch (...) {
        die_with_current_exception(where);
    }
}

// Resumes a suspended coroutine; if dropped unrun (shutdown), destroys the
// frame chain so nothing leaks.
class ResumeJob {
public:
    ResumeJob(std::coroutine_handle<> h, detail::PromiseBase* p) noexcept : h_(h), p_(p) {}
    ResumeJob(ResumeJob&& o) noexcept : h_(std::exchange(o.h_, {})), p_(o.p_) {}
    ResumeJob& operator=(ResumeJob&&) = delete;
    ~ResumeJob() {
        if (h_ && p_) detail::destroy_chain(p_);
    }
    void operator()() { std::exchange(h_, {}).resume(); }

private:
    std::coroutine_handle<> h_;
    detail::PromiseBase* p_;
};

}  // namespace

bool on_worker_thread() noexcept { return t_role == Role::Worker; }
bool on_blocking_thread() noexcept { return t_role == Role::Blocking; }

void detail::PromiseBase::unhandled_exception() noexcept {
    if (detached) die_with_current_exception("a detached task");
    error = std::current_exception();
}

void detail::destroy_chain(PromiseBase* p) noexcept {
    while (p->parent) p = p->parent;
    // A root that is not detached is owned by a Task object we cannot reach
    // (a foreign coroutine awaited it); leaving it alone beats a double free.
    if (p->detached) p->self.destroy();
}

struct Runtime::Impl {
    explicit Impl(Options o) : opts(o) {
        if (opts.workers == 0) opts.workers = std::max(2u, std::thread::hardware_concurrency());
        opts.max_blocking = std::max<std::size_t>(1, opts.max_blocking);
    }

    // Threads hold a reference too, so a Runtime destroyed from one of its own
    // threads stays valid until that thread has left its loop.
    std::atomic<long> refs{1};
    void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
    static void release(Impl* impl) noexcept {
        if (impl->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete impl;
    }

    Options opts;

    // shutdown
    enum class State { Running, Stopping, Stopped };
    std::mutex smu;
    std::condition_variable scv;
    State state = State::Running;
    std::thread::id shutdown_thread;

    // worker pool
    std::mutex wmu;
    std::condition_variable wcv;
    std::deque<Job> wqueue;
    bool wstop = false;
    std::vector<std::thread> workers;

    // blocking pool
    mutable std::mutex bmu;
    std::condition_variable bcv;
    std::condition_variable bleft;  // a blocking thread left its loop
    std::deque<Job> bqueue;
    bool bstop = false;
    std::size_t bidle = 0;  // threads waiting for a job
    std::size_t blive = 0;  // threads started and not yet exiting
    std::uint64_t bnext_id = 0;
    std::unordered_map<std::uint64_t, std::thread> bthreads;
    std::vector<std::thread> bexited;  // left on idle; joined by the next caller

    // timers, ordered by (deadline, id): equal deadlines fire in creation order
    using TimerMap = std::map<std::pair<Clock::time_point, std::uint64_t>, Job>;
    std::mutex tmu;
    std::condition_variable tcv;
    bool tstop = false;
    TimerMap timers;
    std::unordered_map<std::uint64_t, Clock::time_point> deadlines;
    std::uint64_t next_timer = 1;
    std::thread timer_thread;

    template <class Fn>
    std::thread start_thread(Fn fn) {
        retain();
        try {
            return std::thread([this, fn]() mutable {
                fn();
                release(this);
            });
        } catch (...) {
            release(this);
            throw;
        }
    }

    void start() {
        workers.reserve(opts.workers);
        for (std::size_t i = 0; i < opts.workers; ++i) {
            workers.push_back(start_thread([this] { worker_main(); }));
        }
        timer_thread = start_thread([this] { timer_main(); });
    }

    // ---- workers ----

    // Moves from `job` only when accepted; a rejected job is destroyed by the
    // caller, outside our locks.
    bool push_worker(Job& job) {
        {
            std::lock_guard lk(wmu);
            if (wstop) return false;
            wqueue.push_back(std::move(job));
        }
        wcv.notify_one();
        return true;
    }

    void worker_main() {
        enter_thread(Role::Worker, this, "quelnor-worker");
        std::unique_lock lk(wmu);
        for (;;) {
            wcv.wait(lk, [&] { return wstop || !wqueue.empty(); });
            if (wstop) return;
            Job job = std::move(wqueue.front());
            wqueue.pop_front();
            lk.unlock();
            run_detached(job, "a worker job");
            job = nullptr;
            lk.lock();
        }
    }

    // ---- blocking pool ----

    bool push_blocking(Job& job) {
        std::vector<std::thread> reap;
        {
            std::lock_guard lk(bmu);
            if (bstop) return false;
            bqueue.push_back(std::move(job));
            // Every queued job needs a thread of its own: blocking jobs may
            // wait on each other, so never let one wait behind another while
            // the cap allows a new thread.
            if (bqueue.size() > bidle && blive < opts.max_blocking) start_blocking_locked();
            reap.swap(bexited);
        }
        bcv.notify_one();
        for (auto& t : reap) t.join();
        return true;
    }

    void start_blocking_locked() {
        const std::uint64_t id = ++bnext_id;
        try {
            bthreads.emplace(id, start_thread([this, id] { blocking_main(id); }));
            ++blive;
        } catch (const std::system_error& e) {
            log_printf("runtime", "cannot start a blocking thread: %s", e.what());
            if (blive == 0) std::terminate();  // the queued job could never run
        }
    }

    void blocking_main(std::uint64_t id) {
        enter_thread(Role::Blocking, this, "quelnor-blocker");
        std::unique_lock lk(bmu);
        for (;;) {
            ++bidle;
            const bool ready = bcv.wait_for(lk, opts.blocking_idle, [&] { return bstop || !bqueue.empty(); });
            --bidle;
            if (bstop || !ready) break;
            Job job = std::move(bqueue.front());
            bqueue.pop_front();
            lk.unlock();
            run_detached(job, "a blocking job");
            job = nullptr;
            lk.lock();
        }
        --blive;
        // Hand our std::thread to whoever comes next to join it; at shutdown
        // it has already been taken.
        if (auto it = bthreads.find(id); it != bthreads.end()) {
            bexited.push_back(std::move(it->second));
            bthreads.erase(it);
            bleft.notify_all();
        }
    }

    // ---- timers ----

    TimerId add_timer(std::chrono::milliseconds delay, Job job) {
        std::unique_lock lk(tmu);
        const std::uint64_t id = next_timer++;
        if (tstop) {
            lk.unlock();  // drop the job outside the lock
            return TimerId{id};
        }
        const auto deadline = Clock::now() + delay;
        auto it = timers.emplace(std::pair{deadline, id}, std::move(job)).first;
        deadlines.emplace(id, deadline);
        const bool earliest = it == timers.begin();
        lk.unlock();
        if (earliest) tcv.notify_one();
        return TimerId{id};
    }

    bool cancel(TimerId timer) {
        TimerMap::node_type dropped;  // destroyed after the lock is released
        std::lock_guard lk(tmu);
        const auto id = static_cast<std::uint64_t>(timer);
        auto d = deadlines.find(id);
        if (d == deadlines.end()) return false;
        dropped = timers.extract(std::pair{d->second, id});
        deadlines.erase(d);
        return true;
    }

    void timer_main() {
        enter_thread(Role::Timer, this, "quelnor-timer");
        std::unique_lock lk(tmu);
        while (!tstop) {
            if (timers.empty()) {
                tcv.wait(lk);
                continue;
            }
            const auto deadline = timers.begin()->first.first;
            if (deadline > Clock::now()) {
                tcv.wait_until(lk, deadline);
                continue;
            }
            auto node = timers.extract(timers.begin());
            deadlines.erase(node.key().second);
            lk.unlock();
            push_worker(node.mapped());
            node = {};
            lk.lock();
        }
    }

    // ---- shutdown ----

    void shutdown() {
        const auto me = std::this_thread::get_id();
        {
            std::unique_lock lk(smu);
            if (state != State::Running) {
                // Another thread is shutting down. Wait for it unless we are one
                // of the threads it joins, or re-entering from its own drops.
                if (t_owner != this && shutdown_thread != me) {
                    scv.wait(lk, [&] { return state == State::Stopped; });
                }
                return;
            }
            state = State::Stopping;
            shutdown_thread = me;
        }
        const auto blocking_deadline = Clock::now() + opts.blocking_shutdown_wait;

        // Stop every pool before joining any, so none can feed another.
        {
            std::lock_guard lk(tmu);
            tstop = true;
        }
        tcv.notify_all();
        {
            std::lock_guard lk(wmu);
            wstop = true;
        }
        wcv.notify_all();
        {
            std::lock_guard lk(bmu);
            bstop = true;
        }
        bcv.notify_all();

        auto finish = [me](std::thread& t) {
            if (!t.joinable()) return;
            if (t.get_id() == me) {
                t.detach();  // called from inside a job of ours: it exits after the job
            } else {
                t.join();
            }
        };
        finish(timer_thread);
        for (auto& t : workers) finish(t);

        // Blocking threads leave their loop once their job returns; one stuck in
        // a system call (a pipe, a hung mount) must not hold up the quit. Those
        // still busy at the deadline are detached: each holds a reference to
        // this state, and after its job it only touches that state.
        std::vector<std::thread> left;
        std::size_t abandoned = 0;
        {
            std::unique_lock lk(bmu);
            bleft.wait_until(lk, blocking_deadline, [&] {
                return std::ranges::all_of(bthreads, [&](const auto& e) { return e.second.get_id() == me; });
            });
            for (auto& [id, t] : bthreads) {
                if (t.get_id() != me) ++abandoned;
                t.detach();  // the caller's own thread exits after its job, as above
            }
            bthreads.clear();
            left.swap(bexited);
        }
        for (auto& t : left) finish(t);
        if (abandoned > 0) log_printf("runtime", "shutdown left %zu busy blocking thread(s) behind", abandoned);

        // Drop what never started. Destructors may run arbitrary code (coroutine
        // frames), so run them outside the locks.
        std::deque<Job> wdrop;
        std::deque<Job> bdrop;
        TimerMap tdrop;
        {
            std::lock_guard lk(wmu);
            wdrop.swap(wqueue);
        }
        {
            std::lock_guard lk(bmu);
            bdrop.swap(bqueue);
        }
        {
            std::lock_guard lk(tmu);
            tdrop.swap(timers);
            deadlines.clear();
        }
        wdrop.clear();
        bdrop.clear();
        tdrop.clear();

        {
            std::lock_guard lk(smu);
            state = State::Stopped;
        }
        scv.notify_all();
    }
};

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options) : impl_(new Impl(options)) {
    try {
        impl_->start();
    } catch (...) {
        impl_->shutdown();
        Impl::release(impl_);
        throw;
    }
}

Runtime::~Runtime() {
    impl_->shutdown();
    Impl::release(impl_);
}

void Runtime::spawn(std::function<void()> job) {
    Job j(std::move(job));
    impl_->push_worker(j);
}

void Runtime::spawn_blocking(std::function<void()> job) {
    Job j(std::move(job));
    impl_->push_blocking(j);
}

void Runtime::spawn(Task<void> task) {
    auto h = task.release();
    if (!h) return;
    if (h.done() || h.promise().continuation) std::terminate();  // already started elsewhere
    h.promise().detached = true;
    Job j(ResumeJob(h, &h.promise()));
    impl_->push_worker(j);  // if refused, dropping j destroys the frame
}

TimerId Runtime::call_after(std::chrono::milliseconds delay, std::function<void()> job) {
    return impl_->add_timer(delay, Job(std::move(job)));
}

bool Runtime::cancel(TimerId id) { return impl_->cancel(id); }

void Runtime::shutdown() { impl_->shutdown(); }

std::size_t Runtime::worker_count() const noexcept { return impl_->opts.workers; }

std::size_t Runtime::blocking_thread_count() const {
    std::lock_guard lk(impl_->bmu);
    return impl_->blive;
}

void Runtime::resume_on_worker_pool(Resumption r) {
    Job j(ResumeJob(r.handle, r.promise));
    impl_->push_worker(j);
}

void Runtime::resume_after(std::chrono::milliseconds delay, Resumption r) {
    impl_->add_timer(delay, Job(ResumeJob(r.handle, r.promise)));
}

void Runtime::run_blocking_then_resume(void (*work)(void*) noexcept, void* ctx, Resumption r) {
    Impl* impl = impl_;
    // Blocking threads hold a reference to impl, so it outlives this job.
    Job j([impl, work, ctx, resume = ResumeJob(r.handle, r.promise)]() mutable {
        work(ctx);
        Job next(std::move(resume));
        impl->push_worker(next);
    });
    impl_->push_blocking(j);
}

}  // namespace quelnor::runtime

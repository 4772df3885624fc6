#pragma once
// The async runtime: a fixed worker pool for detached jobs and coroutines, a
// growable blocking pool for file I/O and child processes, and one timer
// thread. The application owns one Runtime and passes references to it.

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

#include "runtime/task.hpp"

namespace quelnor::runtime {

// True on a worker / blocking-pool thread of any Runtime. Thread-local flags,
// not thread names: Linux truncates names to 15 bytes.
bool on_worker_thread() noexcept;
bool on_blocking_thread() noexcept;

enum class TimerId : std::uint64_t {};

class Runtime {
public:
    struct Options {
        std::size_t workers = 0;  // 0: hardware threads, at least 2
        std::size_t max_blocking = 64;
        std::chrono::milliseconds blocking_idle{10'000};  // idle blocking threads exit after this
        // How long shutdown() waits for busy blocking-pool threads; a job stuck
        // in a system call is then left behind, so quitting never hangs on it.
        std::chrono::milliseconds blocking_shutdown_wait{400};
    };

    Runtime();
    explicit Runtime(Options options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Detached work. After shutdown() these are dropped without running.
    void spawn(std::function<void()> job);
    void spawn_blocking(std::function<void()> job);
    void spawn(Task<void> task);

    // Runs `job` on the worker pool after `delay`. cancel() is true only if it
    // stopped the job before it started.
    TimerId call_after(std::chrono::milliseconds delay, std::function<void()> job);
    bool cancel(TimerId id);

    // Stops accepting work, lets running jobs finish, joins every thread except
    // the calling one; queued jobs and pending timers are dropped. Blocking-pool
    // threads get until Options::blocking_shutdown_wait; those still busy then
    // are detached and finish their job on their own later (the runtime's
    // shared state lives until the last of them is gone; the wake-up of a task
    // awaiting such a job is dropped). A detached task whose wake-up is dropped
    // is destroyed with the tasks it awaits.
    // Idempotent; a second caller from outside waits for the first to finish.
    void shutdown();

    std::size_t worker_count() const noexcept;
    std::size_t blocking_thread_count() const;  // live blocking-pool threads

    // --- awaitables (the awaiting coroutine must not outlive the Runtime) ---

    // Runs f on the blocking pool; the coroutine resumes on the worker pool with
    // f's result, or f's exception is rethrown at the co_await.
    template <class F>
    class BlockingAwaiter;
    template <class F>
    [[nodiscard]] BlockingAwaiter<std::decay_t<F>> blocking(F&& f) {
        return BlockingAwaiter<std::decay_t<F>>(*this, std::forward<F>(f));
    }

    class SleepAwaiter;
    [[nodiscard]] SleepAwaiter sleep(std::chrono::milliseconds delay) noexcept;

    class WorkerAwaiter;
    [[nodiscard]] WorkerAwaiter resume_on_worker() noexcept;

private:
    struct Impl;

    // A suspended coroutine to resume later. `promise` (null for foreign
    // coroutine types) lets a dropped resumption destroy the frame chain.
    struct Resumption {
        std::coroutine_handle<> handle;
        detail::PromiseBase* promise;
    };
    template <class P>
    static Resumption resumption(std::coroutine_handle<P> h) noexcept {
        return {h, detail::promise_of(h)};
    }

    void resume_on_worker_pool(Resumption r);
    void resume_after(std::chrono::milliseconds delay, Resumption r);
    void run_blocking_then_resume(void (*work)(void*) noexcept, void* ctx, Resumption r);

    Impl* impl_;  // reference-counted: a thread that shut the runtime down keeps it alive
};

template <class F>
class Runtime::BlockingAwaiter {
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_reference_v<R>, "blocking(): return a value, not a reference");

public:
    BlockingAwaiter(Runtime& rt, F f) : rt_(rt), f_(std::move(f)) {}

    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        // The coroutine may be resumed on another thread before this returns:
        // touch nothing after handing it over.
        rt_.run_blocking_then_resume(&run, this, Runtime::resumption(h));
    }
    R await_resume() {
        if (error_) std::rethrow_exception(error_);
        // Without an error the job has set the value.
        if constexpr (!std::is_void_v<R>) return std::move(*value_);  // NOLINT(bugprone-unchecked-optional-access)
    }

private:
    static void run(void* self) noexcept {
        auto* a = static_cast<BlockingAwaiter*>(self);
        try {
            if constexpr (std::is_void_v<R>) {
                a->f_();
            } else {
                a->value_.emplace(a->f_());
            }
        } catch (...) {
            a->error_ = std::current_exception();
        }
    }

    struct Empty {};
    Runtime& rt_;
    F f_;
    [[no_unique_address]] std::conditional_t<std::is_void_v<R>, Empty, std::optional<R>> value_;
    std::exception_ptr error_;
};

class Runtime::SleepAwaiter {
public:
    SleepAwaiter(Runtime& rt, std::chrono::milliseconds delay) noexcept : rt_(rt), delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        rt_.resume_after(delay_, Runtime::resumption(h));
    }
    void await_resume() const noexcept {}

private:
    Runtime& rt_;
    std::chrono::milliseconds delay_;
};

class Runtime::WorkerAwaiter {
public:
    explicit WorkerAwaiter(Runtime& rt) noexcept : rt_(rt) {}
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        rt_.resume_on_worker_pool(Runtime::resumption(h));
    }
    void await_resume() const noexcept {}

private:
    Runtime& rt_;
};

inline Runtime::SleepAwaiter Runtime::sleep(std::chrono::milliseconds delay) noexcept {
    return SleepAwaiter(*this, delay);
}

inline Runtime::WorkerAwaiter Runtime::resume_on_worker() noexcept { return WorkerAwaiter(*this); }

}  // namespace quelnor::runtime

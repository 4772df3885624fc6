#pragma once
// Task<T>: a lazily started coroutine. Nothing runs until the task is
// co_awaited (runs inline, symmetric transfer) or handed to Runtime::spawn.

#include <concepts>
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace quelnor::runtime {

template <class T = void>
class Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> self;          // this frame, type-erased
    std::coroutine_handle<> continuation;  // the awaiting coroutine, if any
    PromiseBase* parent = nullptr;         // its promise, when it is a Task too
    bool detached = false;                 // started by Runtime::spawn; owns itself
    std::exception_ptr error;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            PromiseBase& p = h.promise();
            if (p.continuation) return p.continuation;
            if (p.detached) h.destroy();
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept;  // aborts for detached tasks
};

// Destroys the whole chain of awaiting Tasks a suspended frame belongs to, by
// destroying its detached root (which owns the rest through its Task locals).
// Used when a pending resumption is dropped at shutdown.
void destroy_chain(PromiseBase* p) noexcept;

template <class P>
PromiseBase* promise_of(std::coroutine_handle<P> h) noexcept {
    if constexpr (std::derived_from<P, PromiseBase>) {
        return &h.promise();
    } else {
        return nullptr;  // foreign coroutine type: we cannot reach its owner
    }
}

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() noexcept;
    void return_value(T v) { value.emplace(std::move(v)); }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() const noexcept {}
    void take() const {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

class Runtime;

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using handle_type = std::coroutine_handle<promise_type>;

    Task() noexcept = default;
    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (h_) h_.destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (h_) h_.destroy();
    }

    bool valid() const noexcept { return static_cast<bool>(h_); }

    struct Awaiter {
        handle_type h;
        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> caller) noexcept {
            h.promise().continuation = caller;
            h.promise().parent = detail::promise_of(caller);
            return h;
        }
        T await_resume() { return h.promise().take(); }
    };

    // Awaiting a task more than once, or a moved-from task, is a bug.
    Awaiter operator co_await() & noexcept { return Awaiter{checked()}; }
    Awaiter operator co_await() && noexcept { return Awaiter{checked()}; }

private:
    friend class Runtime;
    friend struct detail::Promise<T>;
    explicit Task(handle_type h) noexcept : h_(h) {}

    handle_type checked() const noexcept {
        if (!h_ || h_.done() || h_.promise().continuation) std::terminate();
        return h_;
    }
    handle_type release() noexcept { return std::exchange(h_, {}); }

    handle_type h_{};
};

namespace detail {

template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
    auto h = std::coroutine_handle<Promise<T>>::from_promise(*this);
    self = h;
    return Task<T>(h);
}

inline Task<void> Promise<void>::get_return_object() noexcept {
    auto h = std::coroutine_handle<Promise<void>>::from_promise(*this);
    self = h;
    return Task<void>(h);
}

}  // namespace detail

}  // namespace quelnor::runtime

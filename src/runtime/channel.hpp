#pragma once
// Channel<T>: unbounded multi-producer / multi-consumer queue for threads.
// Share it by reference or shared_ptr; it is neither copyable nor movable.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "base/error.hpp"

namespace quelnor::runtime {

// Why a receive gave nothing: "empty" (try_recv: nothing queued right now),
// "timeout" (recv_for: nothing arrived in time) or "closed" (closed and every
// item already received).

template <class T>
class Channel {
public:
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // False once the channel is closed; the value is then dropped.
    bool send(T value) {
        // Notify under the lock: the receiver may destroy the channel as soon
        // as it has taken the last item.
        std::lock_guard lk(mu_);
        if (closed_) return false;
        items_.push_back(std::move(value));
        cv_.notify_one();
        return true;
    }

    // Blocks until an item arrives; nullopt once closed and drained.
    std::optional<T> recv() {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        return pop_locked();
    }

    Result<T> recv_for(std::chrono::milliseconds timeout) {
        std::unique_lock lk(mu_);
        if (!cv_.wait_for(lk, timeout, [&] { return closed_ || !items_.empty(); })) {
            return std::unexpected(Error::of("timeout"));
        }
        if (items_.empty()) return std::unexpected(Error::of("closed"));
        return pop_locked();
    }

    Result<T> try_recv() {
        std::lock_guard lk(mu_);
        if (items_.empty()) return std::unexpected(Error::of(closed_ ? "closed" : "empty"));
        return pop_locked();
    }

    // Further sends fail; receivers still get what was queued, then Closed.
    void close() {
        std::lock_guard lk(mu_);
        closed_ = true;
        cv_.notify_all();
    }

private:
    T pop_locked() {
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace quelnor::runtime

#pragma once
// Managed states: one value per type, created once before the event loop runs,
// shared across threads, each behind its own lock.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace quelnor::framework {

template <class T>
class Managed {
public:
    explicit Managed(T value) : value_(std::move(value)) {}
    Managed(const Managed&) = delete;
    Managed& operator=(const Managed&) = delete;

    class Guard {
    public:
        explicit Guard(Managed& m) : lock_(m.mutex_), value_(&m.value_) {}
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    [[nodiscard]] Guard lock() { return Guard(*this); }

    // Runs f with the value under the lock and returns what f returns.
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lk(mutex_);
        return std::forward<F>(f)(value_);
    }

private:
    std::mutex mutex_;
    T value_;
};

[[noreturn]] void fatal(const char* what);

class StateRegistry {
public:
    template <class T>
    void manage(T value) {
        auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), nullptr);
        if (!inserted) fatal("state of this type is already managed");
        it->second = std::make_shared<Managed<T>>(std::move(value));
    }

    template <class T>
    [[nodiscard]] Managed<T>& get() const {
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) fatal("state is not managed");
        return *static_cast<Managed<T>*>(it->second.get());
    }

    template <class T>
    [[nodiscard]] bool has() const {
        return states_.contains(std::type_index(typeid(T)));
    }

private:
    // Filled before the loop runs and read-only afterwards, so lookups need no lock.
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace quelnor::framework

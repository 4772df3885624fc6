#pragma once
// Coalesces bursts of file events per key: an entry falls due after a quiet
// period since its latest event, but never later than a bound after its first
// one, so a steady stream of events still yields regular updates.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelnor {

class Debouncer {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    Debouncer(std::chrono::milliseconds quiet, std::chrono::milliseconds max) : quiet_(quiet), max_(max) {}

    // A new key starts with first = last = t; a known key only moves last.
    void touch(const std::string& key, TimePoint t) {
        auto [it, fresh] = entries_.try_emplace(key, t, t);
        if (!fresh) it->second.second = t;
    }

    [[nodiscard]] std::optional<TimePoint> next_due() const {
        std::optional<TimePoint> best;
        for (const auto& [key, e] : entries_)
            if (!best || due(e) < *best) best = due(e);
        return best;
    }

    // Removes and returns every key due at `now`, in key order.
    std::vector<std::string> take_due(TimePoint now) {
        std::vector<std::string> out;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (now >= due(it->second)) {
                out.push_back(it->first);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }

    [[nodiscard]] bool empty() const { return entries_.empty(); }

private:
    [[nodiscard]] TimePoint due(const std::pair<TimePoint, TimePoint>& e) const {
        return std::min(e.second + quiet_, e.first + max_);
    }

    std::chrono::milliseconds quiet_, max_;
    std::map<std::string, std::pair<TimePoint, TimePoint>> entries_;  // key → (first, last)
};

}  // namespace quelnor

#pragma once
// Timing helpers of the native benchmarks: the median and spread of repeated runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Stats {
    double median, p90, min, max;
};

inline Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)], v.front(), v.back()};
}

// One line: the label padded to `width`, times in milliseconds with `decimals` places.
inline void print(const char* what, const Stats& s, int width = 34, int decimals = 2) {
    std::printf("  %-*s median %8.*f ms   p90 %8.*f   min %8.*f   max %8.*f\n", width, what, decimals, s.median,
                decimals, s.p90, decimals, s.min, decimals, s.max);
}

// Times `runs` calls of f(i).
template <class F>
Stats time_runs(int runs, F&& f) {
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f(i);
        v.push_back(ms_since(t0));
    }
    return stats(std::move(v));
}

}  // namespace bench

#include "platform/child_process.hpp"

#include "base/syscall.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

namespace quelnor::platform {

bool signal_group(pid_t pgid, int sig) { return pgid > 0 && ::kill(-pgid, sig) == 0; }

namespace {

// The wait status once the child has exited; none while it runs.
std::optional<int> reap(pid_t pid) {
    int status = 0;
    const pid_t r = retry_eintr([&] { return ::waitpid(pid, &status, WNOHANG); });
    if (r == pid) return status;
    return std::nullopt;
}

}  // namespace

std::optional<int> wait_child_exit(pid_t pid, std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto status = reap(pid)) return status;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
    }
}

bool wait_child_or_kill_group(pid_t pid, pid_t pgid, std::chrono::milliseconds timeout,
                              std::chrono::milliseconds poll) {
    if (wait_child_exit(pid, timeout, poll)) return true;
    signal_group(pgid, SIGKILL);
    // SIGKILL cannot be ignored; the reap only has to wait for the kernel.
    wait_child_exit(pid, std::chrono::milliseconds(1000), std::chrono::milliseconds(1));
    return false;
}

}  // namespace quelnor::platform

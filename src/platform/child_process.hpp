#pragma once
// Ending child processes within a deadline: the engines that run helper
// programs stop them with SIGTERM, give them what is left of a shared
// deadline, and kill their whole process group past it.
#include <sys/types.h>

#include <chrono>
#include <optional>

namespace quelnor::platform {

// Sends sig to every process of group pgid; false when none was reached.
bool signal_group(pid_t pgid, int sig);

// Waits up to `timeout` for the child pid to exit, checking every `poll`, and
// reaps it. Its wait status when it exited; none while it still runs (or when
// it is not our child: the caller must be the only one reaping it).
std::optional<int> wait_child_exit(pid_t pid, std::chrono::milliseconds timeout, std::chrono::milliseconds poll);

// wait_child_exit, then, when the child is still running, SIGKILL to its
// process group pgid and a final reap. True when the child ended by itself.
bool wait_child_or_kill_group(pid_t pid, pid_t pgid, std::chrono::milliseconds timeout, std::chrono::milliseconds poll);

}  // namespace quelnor::platform

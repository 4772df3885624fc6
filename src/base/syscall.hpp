#pragma once
// The one place a system call interrupted by a signal is repeated.
#include <cerrno>

namespace quelnor {

// Calls `call` again while it fails with EINTR (-1 and errno); any other
// answer, success or failure, is returned as the call gave it.
template <class Call>
auto retry_eintr(Call&& call) -> decltype(call()) {
    for (;;) {
        auto r = call();
        if (!(r < 0 && errno == EINTR)) return r;
    }
}

}  // namespace quelnor

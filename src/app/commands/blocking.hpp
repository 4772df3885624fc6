#pragma once
// What command bodies share around their file work: the file-system scope as
// a plain function for the concern libraries, and the run of a job on the
// runtime's blocking pool with its failures answered as errors.
#include <exception>
#include <string>
#include <utility>

#include "app/dispatch.hpp"
#include "base/error.hpp"
#include "doc_io/doc_io.hpp"
#include "framework/app.hpp"
#include "framework/fs_scope.hpp"
#include "runtime/runtime.hpp"

namespace quelnor {

inline AllowFn scope_of(const framework::AppHandle& app) {
    return [app](const std::filesystem::path& p) { return app.fs_scope().is_allowed(p); };
}

inline Error internal_failure(std::string text) { return Error::of("internal", std::move(text)); }

// Runs a job that answers a Result<T> on the blocking pool. A job (or a pool)
// that throws answers `joined_failure` of the exception's text, so the page
// gets a coded error either way.
template <class T, class Job>
runtime::Task<Result<T>> on_blocking_pool(framework::AppHandle app, Job job,
                                          Error (*joined_failure)(std::string) = internal_failure) {
    std::exception_ptr failure;
    try {
        // The awaiter is named on purpose: g++ 12 destroys a temporary passed
        // straight into co_await twice.
        auto awaiter = app.runtime().blocking(std::move(job));
        co_return co_await std::move(awaiter);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::unexpected(joined_failure(failure_text(failure)));
}

}  // namespace quelnor

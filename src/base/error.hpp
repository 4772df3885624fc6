#pragma once
// The one error record of the program: a kebab-case code from a fixed
// vocabulary, an optional detail for the message, and the system error that
// caused it, if any. The web interface turns the code into a localised text;
// the native side never sends sentences.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quelnor {

struct Error {
    // A static string of the vocabulary below; never built at run time.
    const char* code = "internal";
    std::optional<std::string> detail;
    // The system error behind an "io" error (or one recoded from it).
    std::error_code cause;

    static Error of(const char* code) { return {code, std::nullopt, {}}; }
    static Error of(const char* code, std::string detail) { return {code, std::move(detail), {}}; }
    // A failed system call: code "io", the system's message as the detail.
    static Error system(std::error_code ec) { return {"io", ec.message(), ec}; }
    // errno of the call that just failed.
    static Error last_system();

    [[nodiscard]] bool is(std::string_view c) const { return c == code; }
    // The same failure under a code of the vocabulary the page knows.
    [[nodiscard]] Error recode(const char* new_code) const& { return {new_code, detail, cause}; }
    [[nodiscard]] Error recode(const char* new_code) && { return {new_code, std::move(detail), cause}; }

    // The detail, or the code when there is none.
    [[nodiscard]] std::string message() const { return detail ? *detail : std::string(code); }
    // "code" or "code: detail".
    [[nodiscard]] std::string to_string() const;
    // Error { code: "…", detail: Some("…") | None }
    [[nodiscard]] std::string debug() const;

    friend bool operator==(const Error& a, const Error& b) {
        return std::string_view(a.code) == b.code && a.detail == b.detail && a.cause == b.cause;
    }
};

template <class T = void>
using Result = std::expected<T, Error>;

// Evaluates a Result; on failure returns its error from the enclosing
// function (which returns a Result), otherwise yields the value.
#define TRY(...)                                                                  \
    ({                                                                            \
        auto&& try_result_ = (__VA_ARGS__);                                       \
        if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
        std::move(try_result_).value();                                           \
    })

// Every code the shell, documents and editor send to the page. Each has a
// localised text in the web interface's dictionaries.
// clang-format off
inline constexpr std::array kErrorCodes = {
    "clipboard-failed", "not-an-image", "not-found", "not-markdown", "open-doc-failed",
    "unsupported-link", "open-failed", "set-default-failed", "write-failed", "no-cache-dir",
    "disk-changed", "read-only", "no-doc-permission", "no-read-permission", "outside-root", "name-empty",
    "name-starts-with-dot", "name-too-long", "name-bad-char", "name-exists", "too-many-untitled",
    "file-op-failed", "trash-failed", "last-folder-save", "unsupported", "cannot-insert-folder",
    "save-asset-failed", "too-many-duplicates", "invalid-file-name", "invalid-header", "image-too-large",
    "unsafe-temp-dir", "create-temp-failed", "internal",
};
// clang-format on

// Codes that stay inside the program: a system failure ("io"), arguments the
// caller got wrong ("bad-args"; rejected with the detail as plain text), a
// channel with nothing ("empty"), nothing in time ("timeout") or no sender
// left ("closed"), and a single-instance lock held by a silent owner
// ("instance-busy"). A command recodes them before they reach the page.
inline constexpr std::array kInternalErrorCodes = {"io", "bad-args", "empty", "timeout", "closed", "instance-busy"};

// The JSON object {"code", "detail"?} a failing call is rejected with. An
// internal code never reaches the page: it goes as "internal" with its detail.
std::string encode_ipc_error(const Error& error);

}  // namespace quelnor

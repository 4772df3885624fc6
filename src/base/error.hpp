#pragma once
// The one error record of every IPC command: a kebab-case code from a fixed
// vocabulary and an optional detail for the message. The web interface turns
// the code into a localised text; the native side never sends sentences.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace quelnor {

struct AppError {
    // A static string of the vocabulary below; never built at run time.
    const char* code = "internal";
    std::optional<std::string> detail;

    static AppError of(const char* code) { return {code, std::nullopt}; }
    static AppError of(const char* code, std::string detail) { return {code, std::move(detail)}; }

    // "code" or "code: detail".
    [[nodiscard]] std::string to_string() const;
    // AppError { code: "…", detail: Some("…") | None }
    [[nodiscard]] std::string debug() const;

    friend bool operator==(const AppError& a, const AppError& b) {
        return std::string_view(a.code) == b.code && a.detail == b.detail;
    }
};

// Every code the shell, documents and editor raise.
inline constexpr std::array kAppErrorCodes = {
    "clipboard-failed", "not-an-image", "not-found", "not-markdown", "open-doc-failed",
    "unsupported-link", "open-failed", "set-default-failed", "write-failed", "no-cache-dir",
    "disk-changed", "read-only", "no-doc-permission", "no-read-permission", "outside-root", "name-empty",
    "name-starts-with-dot", "name-too-long", "name-bad-char", "name-exists", "too-many-untitled",
    "file-op-failed", "trash-failed", "last-folder-save", "unsupported", "cannot-insert-folder",
    "save-asset-failed", "too-many-duplicates", "invalid-file-name", "invalid-header", "image-too-large",
    "unsafe-temp-dir", "create-temp-failed", "internal",
};

// The JSON object {"code", "detail"?} a failing call is rejected with.
std::string encode_ipc_error(const AppError& error);

// Carries an AppError through code whose failures are I/O errors.
struct Rejected {
    AppError error;
};

// An I/O failure: a system error, or an AppError riding along as Rejected.
class IoError {
public:
    IoError(std::error_code ec) : v_(ec) {}  // NOLINT: implicit on purpose
    IoError(Rejected r) : v_(std::move(r)) {}  // NOLINT
    [[nodiscard]] const Rejected* rejected() const { return std::get_if<Rejected>(&v_); }
    [[nodiscard]] std::string message() const;

private:
    std::variant<std::error_code, Rejected> v_;
};

// The AppError inside, unchanged; otherwise the fallback code with the error's text.
AppError recover(const IoError& error, const char* fallback_code);

}  // namespace quelnor

#pragma once
// The one error record of every IPC command: a kebab-case code and an optional detail.
#include <optional>
#include <string>

namespace quelnor {

struct AppError {
    std::string code;
    std::optional<std::string> detail;

    static AppError of(std::string code) { return {std::move(code), std::nullopt}; }
    static AppError of(std::string code, std::string detail) { return {std::move(code), std::move(detail)}; }
    // "code" or "code: detail", for log lines.
    [[nodiscard]] std::string to_string() const { return detail ? code + ": " + *detail : code; }
};

}  // namespace quelnor

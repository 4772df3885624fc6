/*
 * Writes log lines to standard error, with or without a bracketed tag. The logging functions build
 * the complete line, newline included, before write_line sends it, so it normally goes out in one
 * write. A failed write drops the rest silently.
 */
#include "base/log.hpp"

#include "base/syscall.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace quelnor {
namespace {

// One write for the whole line; only a partial write (rare, e.g. a full pipe)
// continues with the rest.
void write_line(const std::string& line) {
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = retry_eintr([&] { return ::write(STDERR_FILENO, p, left); });
        if (n < 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string tagged(std::string_view tag) {
    std::string line;
    line.reserve(tag.size() + 64);
    line += '[';
    line += tag;
    line += "] ";
    return line;
}

}  // namespace

void log_line(std::string_view tag, std::string_view message) {
    std::string line = tagged(tag);
    line += message;
    line += '\n';
    write_line(line);
}

void log_untagged(std::string_view message) {
    std::string line(message);
    line += '\n';
    write_line(line);
}

void log_printf(const char* tag, const char* fmt, ...) {
    std::string line = tagged(tag);
    const std::size_t head = line.size();
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    // This first pass only measures the text. It uses up args, so the second pass needs the copy.
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    if (n > 0) {
        // The extra byte takes the closing NUL and is cut off again: "[fs] " with 3 characters
        // grows to 9, then shrinks to 8.
        line.resize(head + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(line.data() + head, static_cast<std::size_t>(n) + 1, fmt, again);
        line.resize(head + static_cast<std::size_t>(n));
    }
    va_end(again);
    line += '\n';
    write_line(line);
}

}  // namespace quelnor

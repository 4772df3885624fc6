#pragma once
// The program's one way to write a diagnostic line to stderr. Each line goes
// out in one write, so lines from different threads never interleave.
#include <string_view>

namespace quelnor {

// "[tag] message\n".
void log_line(std::string_view tag, std::string_view message);
// "message\n", for the few lines that carry no tag.
void log_untagged(std::string_view message);
// "[tag] " followed by the printf-formatted text and a newline; the format
// takes no trailing newline.
[[gnu::format(printf, 2, 3)]] void log_printf(const char* tag, const char* fmt, ...);

}  // namespace quelnor

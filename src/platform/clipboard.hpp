#pragma once
// Reading the system clipboard without blocking: the formats it offers and
// the bytes of one format, each answered later through the main loop, so a
// picture of tens of megabytes arrives in pieces while the window goes on.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelnor::platform {

// Main thread only. The formats (MIME types and X targets) the clipboard
// offers; `done` runs on the main thread, with none when it is empty or its
// owner does not answer.
void request_clipboard_formats(std::function<void(std::vector<std::string>)> done);

// Main thread only. The bytes of one format, exactly as the clipboard's owner
// hands them over; `done` runs on the main thread, with nothing when the
// format is not there (any more) or the owner does not answer.
void request_clipboard_bytes(std::string_view format, std::function<void(std::optional<std::string>)> done);

// Clipboard HTML as UTF-8 text: some programs put UTF-16 with a byte order
// mark; ill-formed UTF-8 has U+FFFD in place of each bad sequence.
std::string clipboard_html_text(std::string_view bytes);

}  // namespace quelnor::platform

#pragma once
// Reading an X selection on the calling thread, over an X connection of its
// own: a large transfer (a picture of tens of megabytes, handed over in
// pieces) then never runs on the main loop, where every piece would hold up
// the window's frames.
#include <chrono>
#include <optional>
#include <string>

namespace quelnor::platform {

// Blocks until the owner of `selection` (e.g. "CLIPBOARD") has handed over
// `target` (e.g. "image/png"), or gives up after `patience` without a word
// from it. Nothing when the display cannot be opened, the format is refused,
// or the owner stops answering; the bytes exactly as handed over otherwise.
// Any thread; each call opens and closes its own connection.
std::optional<std::string> read_x11_selection(const std::string& display_name, const std::string& selection,
                                              const std::string& target, std::chrono::milliseconds patience);

}  // namespace quelnor::platform

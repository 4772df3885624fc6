#pragma once
// The system clipboard (the CLIPBOARD selection). Reading never blocks: the
// formats it offers, the bytes of one format and its text are each answered
// later through the main loop, in the order asked, so a picture of tens of
// megabytes arrives in pieces while the window goes on. Writing replaces the
// contents at once and keeps a change count, so a caller can tell later
// whether the clipboard still holds what it wrote.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quelnor::platform {

// Main thread only. One text item (UTF8_STRING, text/plain and the other
// text forms), also for empty text. "clipboard-failed" when the clipboard
// cannot be taken.
Result<> copy_text(std::string text);

// Main thread only. text/html with `html` (UTF-8) and the text forms with
// `text`: a reader of plain text never sees the HTML source.
Result<> copy_html(std::string html, std::string text);

// Any thread, blocking: the PNG to put on the clipboard for a picture file.
// "not-found" (the path as detail) for a path that is no regular file after
// links, "not-an-image" (the path) for a file no image loader reads. A PNG
// named *.png (any letter case) is taken byte for byte; anything else is
// converted, at its own pixel size.
Result<std::string> clipboard_png_of_file(const std::string& path);

// Main thread only. The PNG bytes as image/png, alone: the change count after the write.
Result<std::int64_t> copy_image(std::string png);

// Main thread only. The clipboard's text; `done` runs on the main thread, with
// none when it holds no text (only a picture, or nothing).
void request_clipboard_text(std::function<void(std::optional<std::string>)> done);

// Main thread only. A number that moves whenever the clipboard's contents are
// replaced, by us or by another program; it stays put while it holds our last
// write. Where the window system does not report changes, it moves on every call.
std::int64_t clipboard_change_count();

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

#pragma once
// The system's content types (shared-mime-info through GIO): what a file is
// taken for when it is handed to its default application.
#include <optional>
#include <string>
#include <string_view>

namespace quelnor::platform {

// The content type guessed from a file's final name and its first bytes (none
// when they could not be read), e.g. "image/jpeg"; "application/octet-stream"
// when nothing fits.
std::string guess_content_type(std::string_view name, std::optional<std::string_view> head);

// `type` is `super` or derives from it in the content-type database.
bool content_type_is_a(std::string_view type, std::string_view super);

}  // namespace quelnor::platform

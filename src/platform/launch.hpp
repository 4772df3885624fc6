#pragma once
// Handing URLs and files to the user's default applications.
#include <expected>
#include <string>

namespace quelnor::platform {

// Opens a URL with the user's default handler; the error is the system's text.
std::expected<void, std::string> open_uri(const std::string& uri);

}  // namespace quelnor::platform

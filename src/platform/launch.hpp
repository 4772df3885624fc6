#pragma once
// Handing URLs and files to the user's default applications.
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace quelnor::platform {

// Opens a URL with the user's default handler; the error is the system's text.
// "open-failed" with GIO's reason.
Result<> open_uri(const std::string& uri);

// Starts the default application of a local file or folder with its file URI
// (no shell involved) and returns once it is launched. "open-failed" with
// GIO's reason.
Result<> open_path(const std::filesystem::path& path);

}  // namespace quelnor::platform

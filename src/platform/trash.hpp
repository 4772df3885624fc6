#pragma once
// Moving files and folders to the user's Trash (the freedesktop Trash, from
// which the file manager can restore them).
#include <filesystem>

#include "base/error.hpp"

namespace quelnor::platform {

// "trash-failed" with GIO's reason, e.g. for a folder on a system-internal
// mount such as a tmpfs.
Result<> trash_file(const std::filesystem::path& path);

}  // namespace quelnor::platform

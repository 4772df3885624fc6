#pragma once
// The program's fixed folders and the start-up clean-up of its temporary folders.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/error.hpp"

namespace quelnor {

inline constexpr const char* kBundleId = "com.vardel.quelnor";

// $XDG_DATA_HOME/com.vardel.quelnor (default ~/.local/share/...): the program's
// own state. None when no absolute base folder is known.
std::optional<std::filesystem::path> app_support_dir();
// $XDG_CACHE_HOME/com.vardel.quelnor (default ~/.cache/...); "no-cache-dir"
// when no absolute base folder is known — never a guess.
std::expected<std::filesystem::path, AppError> app_cache_dir();
std::expected<std::filesystem::path, AppError> untitled_base_dir();
std::expected<std::filesystem::path, AppError> share_temp_dir();

// True: go ahead; false: nothing to do (missing, or not a real folder — logged).
std::expected<bool, std::error_code> check_cleanup_target(const std::vector<std::filesystem::path>& paths);
// Empties a folder and keeps it; never follows a symbolic link. Returns the first error.
std::optional<std::error_code> remove_temp_dir(const std::filesystem::path& dir);

}  // namespace quelnor

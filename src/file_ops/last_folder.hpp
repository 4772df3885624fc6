#pragma once
// The last folder shown in the tree and its expanded sub-folders, kept across
// launches in "last-folder.json" in the program's own folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quelnor {

inline constexpr const char* kLastFolderFile = "last-folder.json";
// A larger file is not read at all.
inline constexpr std::uintmax_t kLastFolderMaxBytes = 262'144;
inline constexpr std::size_t kMaxExpanded = 500;

struct LastFolder {
    std::string path;                   // the root as the web interface sent it, not canonicalised
    std::vector<std::string> expanded;  // the root first
};

// None when the file is missing, too large, unreadable or not the record
// (an object with both keys, or an array of the two values).
std::optional<LastFolder> load_last_folder(const std::filesystem::path& dir);
// Compact JSON, "path" before "expanded", replaced atomically, owner-only.
// "last-folder-save" when the folder or the mode cannot be had; the error of
// the write itself as it came.
Result<> save_last_folder(const std::filesystem::path& dir, const LastFolder& record);

// The root, then the entries at or below it that are clean absolute paths,
// without repeats, at most 500 in all.
std::vector<std::string> sanitize_expanded(std::string_view root, const std::vector<std::string>& expanded);

// A root was set: a different root from the stored one starts over with only
// the root expanded; the same root keeps its list. Failures are not reported:
// the folder is open either way.
void remember_root(const std::filesystem::path& dir, std::string_view path);

// The stored folder if it is still a folder, with the expanded entries that
// still are folders inside it, after `allow_tree` admitted the folder and
// everything below it. A folder that is gone or refused is forgotten (the file
// removed); a file that cannot be read is left alone.
std::optional<LastFolder> restore_last_folder(const std::filesystem::path& dir,
                                              const std::function<bool(const std::filesystem::path&)>& allow_tree);

// Stores the tree's expanded folders for `path`, which must be the open
// folder `root` ("outside-root"). Without a folder of our own, nothing is kept.
Result<> remember_expanded(const std::filesystem::path& root, const std::optional<std::filesystem::path>& dir,
                           std::string_view path, const std::vector<std::string>& expanded);

}  // namespace quelnor

#pragma once
// The open folder's rules for paths: what counts as a clean absolute path,
// and whether a path is the open folder itself or lies inside it. File
// operations, folder search and wiki links all answer to these.
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.hpp"

namespace quelnor {

// `path` is the open folder: clean, canonicalises, equals `root` component by
// component, and is a folder. The canonical path; every failure is
// "outside-root".
Result<std::filesystem::path> check_is_root(const std::filesystem::path& root, std::string_view path);

// `dir` is a folder inside `root` (the root itself passes): the canonical
// folder. "outside-root" for an unclean path or one outside the root,
// "not-found" (detail: dir as sent) when it does not canonicalise or is not a
// folder.
Result<std::filesystem::path> check_inside_root(const std::filesystem::path& root, std::string_view dir);

// A folder about to be shown in the tree: a clean path that `allowed` admits
// ("outside-root"), canonicalising to a folder ("not-found", detail: path as
// sent). The canonical folder.
Result<std::filesystem::path> check_new_root(std::string_view path,
                                             const std::function<bool(const std::filesystem::path&)>& allowed);

// `path` lies within `root` component-wise (the root itself included).
bool within(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace quelnor

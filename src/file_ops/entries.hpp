#pragma once
// The file operations of the tree: new files and folders, renames, and the
// checks in front of a move to the Trash. Every path must lie inside the open
// folder. Creating and renaming go through a descriptor of the checked folder,
// opened without following any link, so a folder swapped for a link after the
// check cannot lead outside the open folder.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/fs_util.hpp"

namespace quelnor {

// The folder of a path as it was sent: "/a/b.md" → "/a", "/a.md" → "/".
// Trailing separators and "." components of the path do not count.
std::string_view sent_parent(std::string_view path);
// `name` appended to `dir` with one separator between them.
std::string join_sent(std::string_view dir, std::string_view name);

// Opens a folder (a canonical path) by walking from "/" one name at a time,
// following no link: "outside-root" when a link or a file stands in the way.
Result<UniqueFd> open_dir_nofollow(const std::filesystem::path& dir);

// Makes a new, empty file or folder named `name` in `dir` (a folder inside
// `root`); when the name is taken, "Notes 2.md", "Notes 3.md" and so on up to
// 999 ("too-many-untitled"). The name used.
Result<std::string> create_entry(const std::filesystem::path& root, std::string_view dir, std::string_view name,
                                 bool is_file);

// An existing entry inside `root` that is not a link itself: the canonical
// folder of `path` joined with its last name. "outside-root" for the root
// itself, a link or a path outside; "not-found" (detail: path) when it is gone.
Result<std::filesystem::path> trash_entry_check(const std::filesystem::path& root, std::string_view path);

// Renames the entry `from` (inside `root`) within its folder: the new path,
// built from `from` as sent. Its own name is no change; another entry of that
// name is "name-exists". Where both names are one entry (a folder that does
// not tell letter case apart) the rename goes through a temporary name.
Result<std::string> rename_entry(const std::filesystem::path& root, std::string_view from, std::string_view to_name);

// Renames `from` to `to` in the folder `dir_fd`, never replacing anything:
// "name-exists" when `to` is taken, "name-bad-char" for a name with a NUL,
// "file-op-failed" with the system's text otherwise. File systems that know no
// exclusive rename (network and some FUSE mounts) take the fallback below.
Result<> rename_exclusive(int dir_fd, const std::string& from, const std::string& to);
// A file gets its new name as a second link and loses the old one; a folder
// is renamed after a fresh look that the new name is free.
Result<> rename_without_exclusive(int dir_fd, const std::string& from, const std::string& to);

// "readme.md" → "README.md" where both name one entry: first to a temporary
// name, then to `to`; when the second step fails the entry gets its old name back.
Result<> case_only_rename(int dir_fd, const std::string& from, const std::string& to);

// The checks of renaming an open document, which may lie outside the tree:
// `from` must be allowed by `allowed` and be a regular file. Its canonical
// folder, the root of the rename that follows.
Result<std::filesystem::path> open_file_folder(std::string_view from,
                                               const std::function<bool(const std::filesystem::path&)>& allowed);

// Moves the entry `path` (inside `root`) to the Trash through `trash`.
Result<> trash_entry(const std::filesystem::path& root, std::string_view path,
                     const std::function<Result<>(const std::filesystem::path&)>& trash);

}  // namespace quelnor

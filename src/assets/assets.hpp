#pragma once
// Files the user adds to a document, kept as plain files beside it: the
// document's "assets" folder, or for an unsaved document its untitled folder
// in the cache. A new file never overwrites: it takes the first free numbered
// name. When a document is saved somewhere new, the files it refers to are
// copied along. Everything here blocks; the commands run it on the blocking
// pool (app/commands/assets.cpp).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "doc_io/doc_io.hpp"

namespace quelnor {

// The most candidates a wanted name gets: the name, then "-1" … "-999".
inline constexpr unsigned kMaxNumberedNames = 1000;

// The folder of an untitled id inside `base`; the id is 1 to 64 ASCII
// letters, digits and "-" ("internal" "invalid temporary folder id"
// otherwise). Nothing is created or looked at.
Result<std::filesystem::path> untitled_dir(const std::filesystem::path& base, std::string_view id);

// A name for a new file: one plain, non-hidden name without NUL, shorter than
// 256 bytes; "invalid-file-name" (detail: the name) otherwise.
Result<> check_file_name(std::string_view name);

// Candidate n of a wanted name: the name itself for 0, else "-n" before the
// extension ("photo.png" → "photo-1.png", "a.b.c" → "a.b-1.c") or after a name
// without one ("README" → "README-1", ".png" → ".png-1").
std::string numbered_name(std::string_view name, unsigned n);

// How a path is named in error details: its last name (as UTF-8), or the
// whole path when it ends in no plain name.
std::string file_label(std::string_view path);

// Where a new file of a document goes.
struct AssetTarget {
    std::filesystem::path folder;
    // An unsaved document's folder, made private inside `untitled_base`
    // before the first file goes in.
    bool untitled = false;
    std::filesystem::path untitled_base;
};

// A saved document's assets folder (the document must be an allowed, existing
// document file; "no-doc-permission" otherwise), or the untitled folder of
// `untitled_id` when there is no document path ("no-cache-dir", "internal"
// "invalid temporary folder id"); neither is "internal" "missing target document".
Result<AssetTarget> resolve_asset_target(std::string_view doc_path, const std::optional<std::string>& untitled_id,
                                         const AllowFn& allow);

// The folder to write into: created if missing; an untitled one made private
// (owner-only, inside an owner-only base). "save-asset-failed", or the
// "unsafe-temp-dir" / "create-temp-failed" of a temporary folder.
Result<std::filesystem::path> prepare_asset_target(const AssetTarget& target);

// Stores the bytes as a new file in `folder` under the first free numbered
// name and answers that name. "save-asset-failed" (a half-written file is
// removed), "invalid-file-name", "too-many-duplicates".
Result<std::string> save_asset_file(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

// import_asset's checks, in the order the command makes them: the target, the
// new name, and the source (an allowed regular file; "cannot-insert-folder",
// "no-read-permission" with its label).
Result<AssetTarget> check_import(std::string_view doc_path, std::string_view source_path, std::string_view file_name,
                                 const std::optional<std::string>& untitled_id, const AllowFn& allow);
// The copy itself: the source's bytes saved as by save_asset_file.
Result<std::string> import_asset_file(const AssetTarget& target, const std::filesystem::path& source,
                                      std::string_view file_name);

// A request header as text: none when absent; "internal" "invalid request
// header <name>" for bytes outside visible ASCII and tab; percent-decoded, and
// "invalid-header" when that is not UTF-8.
Result<std::optional<std::string>> decode_text_header(std::string_view name, const std::string* raw);

// The plain names of a relative path ("." and empty parts skipped); "internal"
// "invalid relative path: <rel>" for anything else or nothing.
Result<std::vector<std::string>> split_relative_path(std::string_view rel);

// A checked copy_into_doc_dir: the canonical folder of the new document, the
// names below it and the source to read.
struct CopyPlan {
    std::filesystem::path folder;
    std::vector<std::string> names;
    std::filesystem::path source;
};
// Only what a document may carry along: a file of an untitled folder into
// "assets/", or an image (or any file under "assets/") below the old
// document's folder, named by the same relative path.
Result<CopyPlan> check_copy_into_doc_dir(std::string_view new_doc_path, std::string_view source_path,
                                         std::string_view rel_path, const std::optional<std::string>& old_doc_path,
                                         const AllowFn& allow);
// Copies the source to `names` below `base`, creating missing folders, under
// the first free numbered last name, or reuses an identical file already
// there. The "/"-separated path used. Folders made here are removed again on
// failure.
Result<std::string> copy_asset_file(const std::filesystem::path& base, const std::vector<std::string>& names,
                                    const std::filesystem::path& source);

// Deletes the untitled folder of `id` with everything in it, never following
// a symbolic link; a missing folder, or one that is not a real folder, is
// left alone.
Result<> discard_untitled_dir(const std::filesystem::path& base, std::string_view id);

}  // namespace quelnor

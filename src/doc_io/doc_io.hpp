#pragma once
// Reading and saving Markdown documents, guarded against changes made by other
// programs: the document-path rules, the disk state of a document, the text
// fingerprint both sides compare, and the save that refuses to overwrite a
// file that no longer holds what the editor last saw. The commands read_disk,
// write_doc and same_file (app/commands/doc_io.cpp) are thin wrappers around these.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quelnor {

// Compared ASCII-case-insensitively.
inline constexpr std::array<std::string_view, 3> kDocExtensions = {"md", "markdown", "txt"};
// Larger documents are "unreadable".
inline constexpr std::uint64_t kMaxDocBytes = 10'485'760;

// Whether the scope lets the program reach a path.
using AllowFn = std::function<bool(const std::filesystem::path&)>;

// The extension of the path's last name (after its last ".", when that dot is
// not the first character) equals one of `extensions`, ignoring ASCII case.
bool has_extension(std::string_view path, std::span<const std::string_view> extensions);
inline bool has_doc_extension(std::string_view path) { return has_extension(path, kDocExtensions); }

// Absolute, no ".." component, a document extension; else "not-markdown".
Result<> check_request_path(std::string_view path);
// An existing regular file that is a document under its own name and under
// its canonical name; "not-found" (detail: the path) or "not-markdown".
Result<> check_doc_path(std::string_view path);

struct DiskState {
    enum class Kind { Text, Missing, Unreadable };
    Kind kind = Kind::Missing;
    std::string text;  // Text only: the content without a leading byte-order mark

    friend bool operator==(const DiskState&, const DiskState&) = default;
};

// Never fails: whatever cannot be read as a document is Unreadable. `allow`
// is asked only about the target of a symbolic link.
DiskState read_disk_state(const std::filesystem::path& path, const AllowFn& allow);
// The fingerprint of the document's text on disk, whatever its size: Text
// with `hash`, or Missing / Unreadable by the rules of read_disk_state
// except the size limit. What the save guard and the watcher compare.
struct DiskFingerprint {
    DiskState::Kind kind = DiskState::Kind::Missing;
    std::string hash;  // Text only
};
DiskFingerprint disk_fingerprint(const std::filesystem::path& path, const AllowFn& allow);

// {"kind":"text","text":…} | {"kind":"missing"} | {"kind":"unreadable"}
std::string disk_state_json(const DiskState& state);

// SHA-256 of the UTF-8 bytes as 64 lower-case hexadecimal characters; the web
// interface computes the same value, so nothing is normalised.
std::string text_fingerprint(std::string_view text);

// What a save expects to find on disk.
struct Expect {
    enum class Kind { Text, Missing, Any };
    Kind kind = Kind::Any;
    std::string hash;  // Text only
};
// Told the path (as received) and the fingerprint of the content right before
// the file is replaced, so the live watcher takes the change as our own.
using OwnWriteFn = std::function<void(const std::string& path, const std::string& hash)>;

// The blocking body of write_doc: writes the content to a temporary file beside
// the target, compares the disk with the expectation, then renames the
// temporary file over the target. A symbolic link is kept and the file it
// points to replaced. On any failure the document is unchanged and no
// temporary file is left.
Result<> save_document(const std::string& path, std::string_view content, const Expect& expect, const AllowFn& allow,
                       const OwnWriteFn& own_write);

// Whether two paths name the same file; for files that do not exist yet, the
// same real folder and names equal after Unicode lower-casing.
bool same_file(const std::string& a, const std::string& b);

}  // namespace quelnor

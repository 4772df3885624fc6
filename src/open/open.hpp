#pragma once
// Handing a local file to its default application, unless that would run code
// (an application, a script, an installer, a disk image, an alias, an
// executable file...): such a file is only shown selected in the file manager.
// The launch, the file manager and the content-type guess are the platform's,
// handed in as plain functions so that this stays testable without GIO.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quelnor {

// Kinds of file that run code when handed to their default application. One
// table: the extensions (compared ASCII case-insensitively) and the content
// types a file's guessed type may be or derive from.
// clang-format off
inline constexpr std::array<std::string_view, 52> kUnsafeOpenExtensions = {
    "app", "command", "sh", "tool", "terminal", "workflow", "scpt", "pkg", "dmg", "exe", "fileloc", "webloc",
    "inetloc", "url", "py", "pyw", "pyc", "jar", "term", "bash", "zsh", "csh", "tcsh", "ksh", "fish", "pl", "rb",
    "php", "applescript", "scptd", "action", "mpkg", "prefpane", "saver", "qlgenerator", "mdimporter", "kext",
    "plugin", "bundle", "appex", "xpc", "framework", "osax", "wdgt", "component", "mobileconfig", "shortcut", "iso",
    "img", "sparseimage", "sparsebundle", "cdr",
};
// What the desktops here launch, install or hand to an interpreter.
inline constexpr std::array<std::string_view, 15> kLinuxUnsafeOpenExtensions = {
    "desktop", "appimage", "run", "deb", "rpm", "snap", "flatpak", "flatpakref", "msi", "bat", "cmd", "com", "ps1",
    "vbs", "jnlp",
};
inline constexpr std::array<std::string_view, 11> kUnsafeContentTypes = {
    "application/x-executable", "application/x-sharedlib", "application/x-desktop", "application/x-shellscript",
    "application/x-ms-dos-executable", "application/x-msi", "application/x-java-archive", "application/vnd.appimage",
    "application/vnd.debian.binary-package", "application/x-rpm", "application/vnd.flatpak",
};
// clang-format on

// The first 16 bytes of a Finder alias file: "book", four zero bytes, "mark", four zero bytes.
inline constexpr std::string_view kAliasSignature{"book\0\0\0\0mark\0\0\0\0", 16};

// How many leading bytes of a file the content-type guess looks at.
inline constexpr std::size_t kContentSniffBytes = 4096;

// The final name's extension as the unsafe check sees it: trailing white
// space and dots stripped, the text after the last "." that is not the first
// character. None for a name without one, or for a path without a final name.
std::optional<std::string> unsafe_check_extension(std::string_view path);

// True when the file system holding `path` shows execute bits on every file,
// so that they say nothing about the file: FAT, exFAT, NTFS (kernel drivers
// and the FUSE driver on a block device) and SMB/CIFS mounts.
bool execute_bits_meaningless(const std::filesystem::path& path);

// The mount whose device is `major`:`minor` in the text of
// /proc/self/mountinfo is of type "fuseblk" (a FUSE driver of a disk, in
// practice NTFS or exFAT).
bool mountinfo_says_fuseblk(std::string_view mountinfo, unsigned major, unsigned minor);

// What is_unsafe_to_open asks beyond plain file calls.
struct UnsafeProbes {
    // The content type guessed from a final name and the file's first bytes
    // (none when they could not be read).
    std::function<std::string(std::string_view name, std::optional<std::string_view> head)> guess_content_type;
    // `type` is `super` or derives from it.
    std::function<bool(std::string_view type, std::string_view super)> content_type_is_a;
    std::function<bool(const std::filesystem::path&)> execute_bits_meaningless = &quelnor::execute_bits_meaningless;
};

// Whether handing `path` to its default application could run code. `is_folder`
// is what the caller found for the canonical path.
bool is_unsafe_to_open(const std::filesystem::path& path, bool is_folder, const UnsafeProbes& probes);

// A path the page may open or reveal: non-empty, absolute, no ".." component,
// and canonicalisable. The canonical path; otherwise "not-found" with the path
// as received.
Result<std::filesystem::path> check_open_path(std::string_view path);

// The platform around opening and revealing.
struct OpenPlatform {
    UnsafeProbes probes;
    // Starts the default application of the file; "open-failed" with the reason.
    std::function<Result<>(const std::filesystem::path&)> launch;
    // Shows the file selected in the file manager; reports no failure.
    std::function<void(const std::filesystem::path&)> reveal;
};

enum class OpenOutcome { Opened, Revealed };

// The file at `path` in its default application, or revealed when opening it
// could run code. "not-found" (detail: the path as received) or "open-failed".
Result<OpenOutcome> open_local(std::string_view path, const OpenPlatform& platform);

// Shows the file or folder selected in the file manager. "not-found" (detail:
// the path as received) or "open-failed".
Result<> reveal_in_finder(std::string_view path, const OpenPlatform& platform);

}  // namespace quelnor

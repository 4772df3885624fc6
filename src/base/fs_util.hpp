#pragma once
// Small file-system operations shared across the program: safe replacement of a
// file, owner-only folders, random identifiers, and the program's fixed folders
// with the start-up clean-up of its temporary folders. All of them block.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.hpp"
#include "base/syscall.hpp"

namespace quelnor {

inline constexpr const char* kBundleId = "com.vardel.quelnor";

// Failures of our own that have no errno. Each compares equal to the std::errc
// noted beside it, and its message() is the text shown.
enum class FsErrc {
    not_a_directory = 1,  // "not a directory" (std::errc::not_a_directory)
    foreign_owner,        // "directory owned by another user" (std::errc::permission_denied)
    write_zero,           // "failed to write whole buffer" (std::errc::io_error)
    unexpected_eof,       // "unexpected end of file" (std::errc::io_error)
    not_regular,          // "not a regular file" (std::errc::invalid_argument)
};
const std::error_category& fs_category();
std::error_code make_error_code(FsErrc e);

// Owns a file descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~UniqueFd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The system calls the program repeats, with EINTR retried: -1 and errno on
// failure, as the calls themselves.
int open_retry(const char* path, int flags, mode_t mode = 0);
ssize_t read_retry(int fd, void* buf, std::size_t n);

// Writes all bytes; FsErrc::write_zero when a write makes no progress.
Result<> write_all(int fd, std::string_view bytes);
// Reads exactly n bytes; FsErrc::unexpected_eof when the file ends first.
Result<> read_exact(int fd, char* buf, std::size_t n);

// Opens a file for reading that must be a regular file: opened without
// blocking (a FIFO or device named like a document never hangs the caller),
// then checked on the descriptor itself, so what was checked is what is read.
// FsErrc::not_regular for anything else.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);

// ".quelnor-{pid}-{n}.tmp" with n from the one process-wide counter, so no two
// temporary names of this process repeat, whoever asks for them.
std::string next_temp_name();

// 0666 without the process's umask; the umask is read once per process.
mode_t default_create_mode();

// Replaces `path` with `bytes` through a temporary file in the same folder and
// a rename. A symbolic link is kept and the file it points to is replaced; a
// replaced regular file's mode and extended attributes carry over. Every
// failure is "write-failed"; no temporary file is left behind.
Result<> atomic_write(const std::filesystem::path& path, std::string_view bytes);

// Creates `tmp` exclusively (never reuses an existing file), writes all bytes,
// sets the mode of `previous` (or the default creation mode) and flushes it to
// the device. On failure a partly written file stays for the caller to remove.
Result<> write_temp_file(const std::filesystem::path& tmp, std::string_view bytes,
                         const std::optional<struct stat>& previous);

// The new content of a file being replaced, complete on the disk. It stays
// unnamed (O_TMPFILE) where the file system allows until `name_temp_file`
// gives it a fresh temporary name, so a crash before that leaves nothing behind.
struct TempFile {
    std::filesystem::path dir;
    UniqueFd fd;                 // the unnamed file; closed once named
    std::filesystem::path path;  // empty until named
};
Result<TempFile> write_temp_in(const std::filesystem::path& dir, std::string_view bytes,
                               const std::optional<struct stat>& previous);
// Names skip those taken by leftovers of earlier processes: never written into.
Result<> name_temp_file(TempFile& temp);

// write_temp_in and name_temp_file at once; nothing is left behind on failure.
Result<std::filesystem::path> create_temp_file(const std::filesystem::path& dir, std::string_view bytes,
                                               const std::optional<struct stat>& previous);

// Removes temporary files of ours in `dir` whose process is gone: what a
// crash in the middle of a save left beside a document.
void remove_stale_temp_files(const std::filesystem::path& dir);

// Copies the extended attributes (the POSIX ACL among them) of `from` to `to`,
// as far as the file system allows. Never fails.
void copy_file_metadata(const std::filesystem::path& from, const std::filesystem::path& to);
// The same onto a temporary file, named or not.
void copy_file_metadata(const std::filesystem::path& from, const TempFile& to);

// Creates the folder (and missing parents) and makes sure it is a real folder
// of ours with mode exactly 0700. A symbolic link or a foreign owner is an
// error, never repaired.
Result<> ensure_private_dir(const std::filesystem::path& path);

// Creates `dir` (with its missing parents, each with `mode` before the umask)
// for temporary files and answers its canonical path. `base` must be a real
// folder (no symbolic link) where it exists, and afterwards the canonical
// `dir` must sit directly inside the canonical `base`: "unsafe-temp-dir"
// otherwise, also for a path that exists as something other than a folder;
// other creation failures are "create-temp-failed" with the system's text.
// An existing folder is taken as it is.
Result<std::filesystem::path> make_private_temp_dir(const std::filesystem::path& base, const std::filesystem::path& dir,
                                                    mode_t mode = 0777);

// n bytes from /dev/urandom as 2n lower-case hexadecimal characters. n >= 1.
Result<std::string> fill_random(std::size_t n);

// Flushes a folder's entries to the disk, so a rename in it survives a power
// loss; a failure is logged, naming the file that was written.
void flush_dir(const std::filesystem::path& dir, const std::filesystem::path& written);

// $XDG_DATA_HOME/com.vardel.quelnor (default ~/.local/share/...): the program's
// own state. None when no absolute base folder is known.
std::optional<std::filesystem::path> app_support_dir();
// $XDG_CONFIG_HOME/com.vardel.quelnor (default ~/.config/...).
std::optional<std::filesystem::path> app_config_dir();
// $XDG_CACHE_HOME/com.vardel.quelnor (default ~/.cache/...); "no-cache-dir"
// when no absolute base folder is known — never a guess.
Result<std::filesystem::path> app_cache_dir();
Result<std::filesystem::path> untitled_base_dir();
Result<std::filesystem::path> share_temp_dir();

// True: go ahead; false: nothing to do (missing, or not a real folder — logged).
Result<bool> check_cleanup_target(const std::vector<std::filesystem::path>& paths);
// Empties a folder and keeps it; never follows a symbolic link. Fails with the first error.
Result<> remove_temp_dir(const std::filesystem::path& dir);

}  // namespace quelnor

template <>
struct std::is_error_code_enum<quelnor::FsErrc> : std::true_type {};

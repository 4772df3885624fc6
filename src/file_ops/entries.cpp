/*
 * Creates and renames entries of the open folder and vets those bound for the Trash. Names and
 * paths are checked as text first, then the folder is canonicalised and held against the root;
 * creating and renaming then work relative to a descriptor of that folder. A rename to a free name
 * goes straight to rename_exclusive, while a change of letter case reaches it twice through a
 * temporary name. System failures travel back as errors built from errno, which must be read
 * before another call changes it.
 */
#include "file_ops/entries.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/syscall.hpp"
#include "base/text.hpp"
#include "file_ops/names.hpp"
#include "file_ops/root.hpp"

namespace fs = std::filesystem;

namespace quelnor {
namespace {

constexpr int kMaxTries = 999;

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

Error op_failed(int e) { return Error::of("file-op-failed", errno_text(e)); }

Error rename_failed(int e) {
    // A folder that still has contents can be reported as ENOTEMPTY when it stands under the
    // target name, so both codes mean the name is taken.
    if (e == EEXIST || e == ENOTEMPTY) return Error::of("name-exists");
    return op_failed(e);
}

// Drops separators and "." components from the end: "/a/b/./" → "/a/b".
std::string_view trim_end(std::string_view p) {
    // Removing one ending can expose the other, hence the loop: "/a/./" shrinks to "/a/.", then
    // "/a/", then "/a". A lone "/" is kept.
    for (;;) {
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        if (p.size() >= 2 && p.ends_with("/.")) {
            p.remove_suffix(1);
            continue;
        }
        return p;
    }
}

// ".quelnor-rename-{pid}-{nanoseconds since 1970}".
std::string rename_temp_name() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const long long ns = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // check_entry_name refuses a leading dot, so a name requested through create_entry or
    // rename_entry cannot equal this one.
    return ".quelnor-rename-" + std::to_string(::getpid()) + "-" + std::to_string(ns);
}

}  // namespace

std::string_view sent_parent(std::string_view path) {
    path = trim_end(path);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // The slash stays in the cut so that "/a.md" leaves "/" and not an empty path; for "/a/b.md"
    // the cut is "/a/", which is trimmed to "/a".
    return trim_end(path.substr(0, slash + 1));
}

std::string join_sent(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

Result<UniqueFd> open_dir_nofollow(const fs::path& dir) {
    UniqueFd fd(open_retry("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::unexpected(op_failed(errno));
    // O_NOFOLLOW covers only the last component of a path, so each name is opened by itself,
    // relative to the folder before it. One open of the whole path would follow links in its
    // middle.
    for (const auto& part : dir.relative_path()) {
        if (part.empty() || part == ".") continue;
        const int next = retry_eintr(
            [&] { return ::openat(fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (next < 0) {
            // A link (or a file) where the check saw a folder: swapped since.
            if (errno == ENOTDIR || errno == ELOOP) return std::unexpected(Error::of("outside-root"));
            return std::unexpected(op_failed(errno));
        }
        fd.reset(next);
    }
    return fd;
}

Result<std::string> create_entry(const fs::path& root, std::string_view dir, std::string_view name, bool is_file) {
    TRY(check_entry_name(name));
    const fs::path folder = TRY(check_inside_root(root, dir));
    const UniqueFd dir_fd = TRY(open_dir_nofollow(folder));
    for (int n = 1; n <= kMaxTries; ++n) {
        const std::string candidate = numbered_name(name, n, is_file);
        // The number adds bytes: a taken name of 254 bytes passed the first check, but with " 2"
        // it has 256 and ends here as "name-too-long".
        TRY(check_entry_name(candidate));
        int made;
        if (is_file) {
            made = retry_eintr([&] {
                // O_EXCL makes creation itself the test for a taken name, so nothing can slip in
                // between a look and the making. The umask narrows the mode.
                return ::openat(dir_fd.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0666);
            });
            if (made >= 0) ::close(made);
        } else {
            // Success is 0 here and a descriptor number for a file, so one test for a non-negative
            // result serves both.
            made = ::mkdirat(dir_fd.get(), candidate.c_str(), 0777);
        }
        if (made >= 0) return candidate;
        // Only a taken name is worth another number; other errors end the search at once.
        if (errno != EEXIST) return std::unexpected(op_failed(errno));
    }
    return std::unexpected(Error::of("too-many-untitled"));
}

// Only the parent folder is canonicalised. The last name is examined with lstat, so a link shows
// up as a link instead of being resolved to its target.
Result<fs::path> trash_entry_check(const fs::path& root, std::string_view path) {
    const std::string_view name = final_name(path);
    if (!is_clean_absolute(path) || name.empty()) return std::unexpected(Error::of("outside-root"));
    // This also turns away the root itself: with root "/r", the path "/r" has the parent "/",
    // which is not inside.
    const fs::path dir = TRY(check_inside_root(root, sent_parent(path)));
    // c_str() ends at the first NUL, so lstat would look up a shorter, different name.
    if (has_nul(name)) return std::unexpected(Error::of("not-found", std::string(path)));
    fs::path entry = dir / std::string(name);
    struct stat st = {};
    if (::lstat(entry.c_str(), &st) != 0) return std::unexpected(Error::of("not-found", std::string(path)));
    if (S_ISLNK(st.st_mode)) return std::unexpected(Error::of("outside-root"));
    return entry;
}

Result<> rename_without_exclusive(int dir_fd, const std::string& from, const std::string& to) {
    struct stat st = {};
    if (::fstatat(dir_fd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(op_failed(errno));
    // Folders skip the link step because they cannot be given a second hard link.
    if (!S_ISDIR(st.st_mode)) {
        // A second link cannot replace anything.
        if (::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) == 0) {
            if (::unlinkat(dir_fd, from.c_str(), 0) == 0) return {};
            // Saved before the clean-up, which may overwrite errno. Removing the new link keeps
            // the file from staying under both names.
            const int e = errno;
            ::unlinkat(dir_fd, to.c_str(), 0);
            return std::unexpected(op_failed(e));
        }
        if (errno == EEXIST) return std::unexpected(Error::of("name-exists"));
        // Some of these file systems know no hard links either.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
            return std::unexpected(op_failed(errno));
    }
    if (::fstatat(dir_fd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return std::unexpected(Error::of("name-exists"));
    // Only ENOENT shows that the name is free; after any other error the rename is not attempted.
    if (errno != ENOENT) return std::unexpected(op_failed(errno));
    if (::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()) != 0) return std::unexpected(rename_failed(errno));
    return {};
}

Result<> rename_exclusive(int dir_fd, const std::string& from, const std::string& to) {
    if (has_nul(from) || has_nul(to)) return std::unexpected(Error::of("name-bad-char"));
    if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // EINVAL is the answer of a file system that does not support RENAME_NOREPLACE; nothing has
    // moved yet, so the fallback starts from the same state.
    if (errno == EINVAL) return rename_without_exclusive(dir_fd, from, to);
    return std::unexpected(rename_failed(errno));
}

Result<> case_only_rename(int dir_fd, const std::string& from, const std::string& to) {
    const std::string temp = rename_temp_name();
    // Where both spellings name one entry, a direct exclusive rename would find its target taken.
    // Moving the entry aside frees both, and the second step can still refuse to replace anything.
    TRY(rename_exclusive(dir_fd, from, temp));
    if (auto moved = rename_exclusive(dir_fd, temp, to); !moved) {
        ::renameat(dir_fd, temp.c_str(), dir_fd, from.c_str());
        return moved;
    }
    return {};
}

Result<std::string> rename_entry(const fs::path& root, std::string_view from, std::string_view to_name) {
    TRY(check_entry_name(to_name));
    const fs::path entry = TRY(trash_entry_check(root, from));
    // Keeps the sender's spelling of the folder, links included, while the work below happens in
    // the canonical folder.
    std::string renamed = join_sent(sent_parent(from), to_name);
    const std::string name = entry.filename().string();
    const std::string to(to_name);
    if (name == to) return renamed;

    const UniqueFd dir = TRY(open_dir_nofollow(entry.parent_path()));
    struct stat target = {};
    // The look only chooses the route. The rename that follows is still exclusive, so a name taken
    // in the meantime gives "name-exists".
    if (::fstatat(dir.get(), to.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return std::unexpected(op_failed(errno));
        TRY(rename_exclusive(dir.get(), name, to));
        return renamed;
    }
    struct stat source = {};
    if (::fstatat(dir.get(), name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(op_failed(errno));
    // One entry under both names: a folder that does not tell letter case
    // apart. A file with further hard links may truly have both names.
    const bool same = target.st_dev == source.st_dev && target.st_ino == source.st_ino;
    // Device and inode together identify an entry. Folders are exempt from the link count because
    // sub-folders can raise it; a file with a count of 2 is answered with "name-exists".
    if (same && (S_ISDIR(source.st_mode) || source.st_nlink == 1)) {
        TRY(case_only_rename(dir.get(), name, to));
        return renamed;
    }
    return std::unexpected(Error::of("name-exists"));
}

Result<fs::path> open_file_folder(std::string_view from, const std::function<bool(const fs::path&)>& allowed) {
    // The text checks stand first so that `allowed` is asked only about clean paths without a NUL.
    if (!is_clean_absolute(from) || has_nul(from) || !allowed(fs::path(from)))
        return std::unexpected(Error::of("outside-root"));
    const std::string sent(from);
    struct stat st = {};
    if (::lstat(sent.c_str(), &st) != 0) return std::unexpected(Error::of("not-found", sent));
    // Since lstat does not follow links, a link to a regular file is refused here as well.
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error::of("outside-root"));
    const std::string_view parent = sent_parent(from);
    if (parent.empty()) return std::unexpected(Error::of("outside-root"));
    std::error_code ec;
    fs::path folder = fs::canonical(fs::path(parent), ec);
    if (ec) return std::unexpected(Error::of("not-found", sent));
    return folder;
}

Result<> trash_entry(const fs::path& root, std::string_view path,
                     const std::function<Result<>(const fs::path&)>& trash) {
    const fs::path entry = TRY(trash_entry_check(root, path));
    // The whole path is tested, folders included, and `trash` is not called when its bytes are not
    // valid UTF-8.
    if (!is_valid_utf8(entry.native())) return std::unexpected(Error::of("not-found", std::string(path)));
    return trash(entry);
}

}  // namespace quelnor

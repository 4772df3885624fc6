/*
 * Replaces files through a temporary file and a rename, prepares and empties folders, and resolves
 * the per-user base folders. A save in atomic_write keeps a fixed order: write_temp_in puts the
 * content on the device, copy_file_metadata adds attributes, name_temp_file links the file into
 * the folder, rename puts it in place and flush_dir records that. remove_stale_temp_files parses
 * the names next_temp_name builds, so the two must change together. Process-wide state is the name
 * counter and the creation mode, computed once. System failures are read from errno, so nothing
 * that changes it may run before that read.
 */
#include "base/fs_util.hpp"
#include "base/log.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace fs = std::filesystem;

namespace quelnor {
namespace {

class FsCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "quelnor-fs"; }
    std::string message(int v) const override {
        switch (static_cast<FsErrc>(v)) {
        case FsErrc::not_a_directory: return "not a directory";
        case FsErrc::foreign_owner: return "directory owned by another user";
        case FsErrc::write_zero: return "failed to write whole buffer";
        case FsErrc::unexpected_eof: return "unexpected end of file";
        case FsErrc::not_regular: return "not a regular file";
        }
        return "unknown file-system error";
    }
    // Comparing a std::error_code with a std::errc goes through this mapping. write_zero and
    // unexpected_eof both become io_error, so code that must tell them apart has to compare with
    // FsErrc. A number outside the enum keeps this category and equals no std::errc.
    std::error_condition default_error_condition(int v) const noexcept override {
        switch (static_cast<FsErrc>(v)) {
        case FsErrc::not_a_directory: return std::errc::not_a_directory;
        case FsErrc::foreign_owner: return std::errc::permission_denied;
        case FsErrc::write_zero:
        case FsErrc::unexpected_eof: return std::errc::io_error;
        case FsErrc::not_regular: return std::errc::invalid_argument;
        }
        return {v, *this};
    }
};

// The path without trailing "" (trailing slash) and "." components. Its last
// component is the name a write replaces; none when empty, "/" or "..".
std::optional<fs::path> named_path(const fs::path& path) {
    // Iterating a path yields an empty last component for a trailing slash: "docs/./" gives
    // "docs", "." and "", and the loop pops the last two, leaving "docs".
    std::vector<fs::path> parts(path.begin(), path.end());
    while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) parts.pop_back();
    // The search for a character other than '/' catches the root component, which consists of
    // slashes alone.
    if (parts.empty() || parts.back() == ".." || parts.back().native().find_first_not_of('/') == std::string::npos)
        return std::nullopt;
    fs::path out;
    for (const auto& p : parts) out /= p;
    return out;
}

// An XDG base folder: the variable when it holds an absolute path, else
// $HOME/<fallback>; an empty or relative base counts as unknown.
std::optional<fs::path> xdg_base(const char* var, const char* fallback) {
    // A relative value is ignored, not reported: XDG_CACHE_HOME=cache with HOME=/home/u still
    // gives /home/u/.cache.
    if (const char* v = std::getenv(var); v && *v) {
        if (v[0] == '/') return fs::path(v);
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home || home[0] != '/') return std::nullopt;
    return fs::path(home) / fallback;
}

}  // namespace

// The mode counts only when the flags can create a file (O_CREAT or O_TMPFILE); other callers
// leave it at 0.
int open_retry(const char* path, int flags, mode_t mode) {
    return retry_eintr([&] { return ::open(path, flags, mode); });
}

ssize_t read_retry(int fd, void* buf, std::size_t n) {
    return retry_eintr([&] { return ::read(fd, buf, n); });
}

// A write may take fewer bytes than asked, so the loop moves on by what was taken: of 10 bytes
// with 4 written, the next call starts at offset 4 with 6 left. An empty buffer succeeds without
// any write.
Result<> write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = retry_eintr([&] { return ::write(fd, p, left); });
        if (n < 0) return std::unexpected(Error::last_system());
        // Zero progress has to end the loop, which would otherwise repeat the same call forever.
        if (n == 0) return std::unexpected(Error::system(make_error_code(FsErrc::write_zero)));
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// Short reads are joined until n bytes have arrived; n = 0 succeeds without touching the
// descriptor. After a failure the buffer may be partly filled.
Result<> read_exact(int fd, char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = read_retry(fd, buf + got, n - got);
        if (r < 0) return std::unexpected(Error::last_system());
        if (r == 0) return std::unexpected(Error::system(make_error_code(FsErrc::unexpected_eof)));
        got += static_cast<std::size_t>(r);
    }
    return {};
}

void flush_dir(const fs::path& dir, const fs::path& written) {
    UniqueFd fd(open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Starting at -1 sends a failed open into the same log branch as a failed fsync, with errno
    // still the one from open.
    int rc = -1;
    if (fd) {
        rc = retry_eintr([&] { return ::fsync(fd.get()); });
        // Closing the descriptor may overwrite errno, and the log line below must show the reason
        // fsync gave.
        int saved = errno;
        fd.reset();
        errno = saved;
    }
    if (rc != 0) {
        log_printf("fs", "cannot flush folder %s after writing %s: %s", dir.c_str(), written.c_str(),
                   Error::last_system().message().c_str());
    }
}

const std::error_category& fs_category() {
    // Error categories compare by address, so all codes must share this one object. A local static
    // is built on first use, also when several threads get here together.
    static const FsCategory cat;
    return cat;
}

std::error_code make_error_code(FsErrc e) { return {static_cast<int>(e), fs_category()}; }

std::string next_temp_name() {
    static std::atomic<std::uint64_t> counter{0};
    // fetch_add answers the value before the addition, so process 812 gets ".quelnor-812-0.tmp"
    // first and ".quelnor-812-1.tmp" next, and two threads never draw the same number.
    const std::uint64_t n = counter.fetch_add(1);
    return ".quelnor-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
}

mode_t default_create_mode() {
    // The umask belongs to the whole process, so the swap below is done once and its result kept.
    // A umask changed later has no effect on this mode.
    static std::once_flag once;
    static mode_t mode = 0;
    std::call_once(once, [] {
        // umask can only be read by setting it; put it back at once.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        // With a umask of 027 this gives 0666 & ~027 = 0640.
        mode = 0666 & ~mask;
    });
    return mode;
}

namespace {

// Writes all bytes, sets the mode of `previous` (or the default creation mode)
// and flushes the file to the device.
Result<> fill_temp_fd(int fd, std::string_view bytes, const std::optional<struct stat>& previous) {
    TRY(write_all(fd, bytes));

    // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
    // also carries.
    const mode_t mode = previous ? (previous->st_mode & 07777) : default_create_mode();
    // The mode is set after the writing because a write can clear set-id bits. Unlike the mode
    // given to open, fchmod is not reduced by the umask.
    if (retry_eintr([&] { return ::fchmod(fd, mode); }) != 0) return std::unexpected(Error::last_system());
    // This comes last so that the flush covers both the content and the mode.
    if (retry_eintr([&] { return ::fsync(fd); }) != 0) return std::unexpected(Error::last_system());
    return {};
}

// After a successful fsync a close error still means the data may be lost
// (network file systems); EINTR on Linux has closed the descriptor anyway.
Result<> close_checked(UniqueFd& fd) {
    // release() gives up ownership before the close, so the destructor cannot close the same
    // number again, which another thread may have received by then.
    if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(Error::last_system());
    return {};
}

// Names taken by files of earlier processes are skipped; this many in a row
// means something else is wrong.
constexpr int kTempNameTries = 64;

}  // namespace

void UniqueFd::reset(int fd) {
    // The old descriptor is closed first, so fd must not be the one already held. A negative value
    // leaves the object empty.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Result<UniqueFd> open_regular_file(const fs::path& path) {
    // O_NOCTTY keeps a terminal opened by this path from becoming the controlling terminal of the
    // process.
    UniqueFd fd(open_retry(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return std::unexpected(Error::last_system());
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::last_system());
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error::system(make_error_code(FsErrc::not_regular)));
    // Reads of a regular file never block anyway; leave the descriptor plain.
    if (int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

Result<> write_temp_file(const fs::path& tmp, std::string_view bytes, const std::optional<struct stat>& previous) {
    // O_EXCL also refuses a symbolic link standing at that name, and its EEXIST is what makes
    // write_temp_in try another one. Mode 0600 keeps the content from other users until
    // fill_temp_fd sets the final mode.
    UniqueFd fd(open_retry(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(Error::last_system());
    TRY(fill_temp_fd(fd.get(), bytes, previous));
    return close_checked(fd);
}

Result<TempFile> write_temp_in(const fs::path& dir, std::string_view bytes,
                               const std::optional<struct stat>& previous) {
    // O_EXCL must stay out of these flags: together with O_TMPFILE it would forbid the linkat in
    // name_temp_file. Any failure to open falls through to the named way, so a missing folder is
    // reported from there.
    if (UniqueFd fd(open_retry(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)); fd) {
        // A failure here, such as a full disk, is final; closing the descriptor frees the unnamed
        // file.
        TRY(fill_temp_fd(fd.get(), bytes, previous));
        return TempFile{dir, std::move(fd), {}};
    }
    // File systems without unnamed files (EOPNOTSUPP, EISDIR on old kernels) take the named way.
    for (int i = 0; i < kTempNameTries; ++i) {
        fs::path tmp = dir / next_temp_name();
        auto written = write_temp_file(tmp, bytes, previous);
        // A set path beside an empty descriptor tells name_temp_file and copy_file_metadata that
        // this file already has its name.
        if (written) return TempFile{dir, UniqueFd(), std::move(tmp)};
        // With this error the file belongs to someone else, so the loop must go on before the
        // unlink below, which is meant for our own partly written file.
        if (written.error().cause == std::errc::file_exists) continue;
        ::unlink(tmp.c_str());
        return std::unexpected(written.error());
    }
    return std::unexpected(Error::system(std::make_error_code(std::errc::file_exists)));
}

Result<> name_temp_file(TempFile& temp) {
    if (!temp.path.empty()) return {};
    // An unnamed file can be reached only through its open descriptor, so temp.fd must stay open
    // until the link is made.
    const std::string self = "/proc/self/fd/" + std::to_string(temp.fd.get());
    for (int i = 0; i < kTempNameTries; ++i) {
        fs::path tmp = temp.dir / next_temp_name();
        // AT_SYMLINK_FOLLOW makes linkat link the open file behind the /proc entry instead of the
        // entry itself. linkat never replaces an existing name, so a taken one shows up as EEXIST
        // and the next number is tried.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            // From here on the file has a name and would outlive the descriptor, so a failed close
            // has to remove it. temp.path is set only after the close succeeded.
            if (auto closed = close_checked(temp.fd); !closed) {
                ::unlink(tmp.c_str());
                return closed;
            }
            temp.path = std::move(tmp);
            return {};
        }
        if (errno != EEXIST) return std::unexpected(Error::last_system());
    }
    return std::unexpected(Error::system(std::make_error_code(std::errc::file_exists)));
}

Result<fs::path> create_temp_file(const fs::path& dir, std::string_view bytes,
                                  const std::optional<struct stat>& previous) {
    TempFile temp = TRY(write_temp_in(dir, bytes, previous));
    // If no link can be made, temp goes out of scope, and closing its descriptor discards the
    // unnamed file.
    TRY(name_temp_file(temp));
    return std::move(temp.path);
}

void remove_stale_temp_files(const fs::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    // The clean-up is best effort: a folder that cannot be opened is passed over in silence.
    if (!d) return;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(d)) {
        // ".quelnor-{pid}-{n}.tmp"
        std::string_view name = e->d_name;
        constexpr std::string_view prefix = ".quelnor-", suffix = ".tmp";
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        // The subtraction cannot wrap: the prefix ends in '-', which the suffix does not contain,
        // so the two cannot overlap in a short name.
        std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        const auto dash = middle.find('-');
        // For "812-3" the dash is at 3, giving "812" and "3". At most nine digits are accepted, so
        // the number fits a 32-bit pid_t.
        if (dash == 0 || dash == std::string_view::npos || dash > 9) continue;
        std::string_view pid_text = middle.substr(0, dash), n_text = middle.substr(dash + 1);
        auto digits = [](std::string_view t) {
            return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
        };
        // Digits alone keep std::stol from throwing and rule out signs and further dashes, as in
        // "812-3-4".
        if (!digits(pid_text) || !digits(n_text)) continue;
        // Signal 0 delivers nothing and only asks whether the process exists. EPERM means it runs
        // under another user, so only ESRCH lets the file go. Zero and negative numbers are
        // skipped because kill would address process groups with them.
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(pid_text)));
        // Only a process that no longer exists is known to be done with its file.
        if (pid == self || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st = {};
        // Both calls work relative to the open folder, so they look at the folder being listed
        // even if its path is renamed meanwhile. Links and folders with a matching name stay.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0)
            log_printf("fs", "removed %s/%s left by an ended process", dir.c_str(), e->d_name);
    }
    ::closedir(d);
}

namespace {

// Copies the extended attributes of `from` through `set` (name, value, size).
template <class Set>
void copy_xattrs(const fs::path& from, Set&& set) {
    // c_str() would end at an embedded NUL and name a different file.
    if (from.native().find('\0') != std::string::npos) return;

    // Sizes can grow between the query and the read: retry a few times on ERANGE.
    auto read_sized = [](auto&& call) -> std::optional<std::string> {
        for (int attempt = 0; attempt < 4; ++attempt) {
            // A size of 0 asks only how many bytes are needed.
            const ssize_t size = call(nullptr, 0);
            if (size < 0) return std::nullopt;
            std::string buf(static_cast<std::size_t>(size), '\0');
            const ssize_t n = call(buf.data(), buf.size());
            if (n >= 0) {
                // The data may have shrunk since the query, so the buffer is cut to what was
                // really read.
                buf.resize(static_cast<std::size_t>(n));
                return buf;
            }
            if (errno != ERANGE) return std::nullopt;
        }
        return std::nullopt;
    };

    auto names = read_sized([&](char* b, std::size_t n) { return ::listxattr(from.c_str(), b, n); });
    if (!names) return;
    // The list holds names that each end in NUL. For "user.a\0user.b\0" the first round finds the
    // end at 6, takes "user.a" and goes on at 7.
    for (std::size_t pos = 0; pos < names->size();) {
        const std::size_t end = names->find('\0', pos);
        const std::string name = names->substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? names->size() : end + 1;
        if (name.empty()) continue;
        auto value = read_sized([&](char* b, std::size_t n) { return ::getxattr(from.c_str(), name.c_str(), b, n); });
        // Attributes the file system or our privileges refuse (security.*, trusted.*) are skipped.
        if (value) set(name.c_str(), value->data(), value->size());
    }
}

}  // namespace

void copy_file_metadata(const fs::path& from, const fs::path& to) {
    if (to.native().find('\0') != std::string::npos) return;
    // The flags value 0 creates an attribute or replaces one already there. Each result is
    // ignored, so one refused attribute does not stop the rest.
    copy_xattrs(from, [&](const char* name, const char* value, std::size_t size) {
        (void)::setxattr(to.c_str(), name, value, size, 0);
    });
}

void copy_file_metadata(const fs::path& from, const TempFile& to) {
    if (!to.path.empty()) return copy_file_metadata(from, to.path);
    // The unnamed file has no path for setxattr, so the attributes go through its descriptor.
    copy_xattrs(from, [&](const char* name, const char* value, std::size_t size) {
        (void)::fsetxattr(to.fd.get(), name, value, size, 0);
    });
}

Result<> atomic_write(const fs::path& path, std::string_view bytes) {
    const auto named = named_path(path);
    if (!named) return std::unexpected(Error::of("write-failed", path.string()));

    // target is what the rename replaces, while name_of_target only supplies the folder for the
    // temporary file. For a missing "a/new/" the folder must be "a", but target keeps its slash,
    // so the rename refuses to create a plain file there.
    fs::path target = path;
    fs::path name_of_target = *named;
    std::optional<struct stat> previous;
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0) {
        std::error_code ec;
        // A rename onto a link would replace the link, so it is resolved first. The temporary file
        // then goes into the real file's folder, because a rename cannot cross file systems.
        target = fs::canonical(path, ec);
        if (ec) return std::unexpected(Error::system(ec).recode("write-failed"));
        name_of_target = target;
        // A folder passes this point without a previous mode; the rename onto it fails later and
        // the temporary file is removed.
        if (S_ISREG(st.st_mode)) previous = st;
    }

    fs::path dir = name_of_target.parent_path();
    // A bare "notes.txt" has an empty parent, which cannot be opened as a folder.
    if (dir.empty()) dir = ".";
    auto temp = write_temp_in(dir, bytes, previous);
    if (!temp) return std::unexpected(std::move(temp).error().recode("write-failed"));
    // Attributes are added before the rename, so the final name does not show the new content
    // without them.
    if (previous) copy_file_metadata(target, *temp);
    if (auto named = name_temp_file(*temp); !named)
        return std::unexpected(std::move(named).error().recode("write-failed"));
    const fs::path& tmp = temp->path;
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        // The error is captured before the unlink, which may change errno.
        auto failed = Error::last_system().recode("write-failed");
        ::unlink(tmp.c_str());
        return std::unexpected(std::move(failed));
    }
    // Without this a power loss can undo a rename the caller already reported
    // as saved. The file is in place, so a failure here is only logged.
    flush_dir(dir, target);
    return {};
}

Result<> ensure_private_dir(const fs::path& path) {
    std::error_code created;
    fs::create_directories(path, created);  // mkdir with 0777, the umask applies

    // lstat does not follow a link, so a link to a folder is refused by the S_ISDIR test below.
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::unexpected(created ? Error::system(created) : Error::last_system());
    // Whatever stands there decides: a file or a link is reported as such, not
    // as the creation error it caused; a folder made meanwhile by others is fine.
    if (!S_ISDIR(st.st_mode)) return std::unexpected(Error::system(make_error_code(FsErrc::not_a_directory)));
    // Ownership is tested before the chmod, so the mode of another user's folder is left alone
    // even when running with the right to change it.
    if (st.st_uid != ::geteuid()) return std::unexpected(Error::system(make_error_code(FsErrc::foreign_owner)));
    // The comparison includes the set-id and sticky bits: 0755 and 01700 both become 0700. Only
    // the last folder is treated; created parents keep the mode the umask gave them.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return std::unexpected(Error::last_system());
    return {};
}

namespace {

// lstat says a real folder: a symbolic link to one does not count.
bool is_real_dir(const fs::path& p) {
    struct stat st = {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<fs::path> make_private_temp_dir(const fs::path& base, const fs::path& dir, mode_t mode) {
    const auto unsafe = [] { return std::unexpected(Error::of("unsafe-temp-dir")); };
    struct stat st = {};
    // A missing base passes here because the loop below may create it; it is tested again
    // afterwards.
    if (::lstat(base.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return unsafe();
    // mkdir -p with our own mode: std::filesystem only knows 0777.
    fs::path prefix;
    // For "/tmp/q/x" the loop tries "/", "/tmp", "/tmp/q" and "/tmp/q/x" in turn, and folders
    // already there answer EEXIST.
    for (const auto& part : dir) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), mode) == 0) continue;
        const int err = errno;
        if (err != EEXIST)
            return std::unexpected(Error::of("create-temp-failed", std::generic_category().message(err)));
        // stat follows links, so a linked folder higher up is accepted. base and dir themselves
        // face the stricter is_real_dir below.
        if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return unsafe();
    }
    if (!is_real_dir(base) || !is_real_dir(dir)) return unsafe();
    std::error_code ec;
    auto real_base = fs::canonical(base, ec);
    if (ec) return unsafe();
    auto real_dir = fs::canonical(dir, ec);
    // Comparing canonical paths sees through "..": with base "/tmp/q", "/tmp/q/../x" becomes
    // "/tmp/x", whose parent is "/tmp", and is refused. So is "/tmp/q/a/b", whose parent is
    // "/tmp/q/a". Folders created up to here stay.
    if (ec || real_dir.parent_path() != real_base) return unsafe();
    return real_dir;
}

Result<std::string> fill_random(std::size_t n) {
    // A count of 0 is a caller's mistake and ends the program, since an empty identifier would be
    // the same for everyone.
    if (n == 0) {
        log_printf("fs", "fill_random called with a count of 0");
        std::abort();
    }
    UniqueFd fd(open_retry("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(Error::last_system());
    std::string raw(n, '\0');
    TRY(read_exact(fd.get(), raw.data(), n));
    fd.reset();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    // The bytes are read as unsigned, because a negative char would give a negative index into
    // kHex. 0xaf becomes 'a' (10), then 'f' (15).
    for (unsigned char c : raw) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
    return out;
}

std::optional<fs::path> app_config_dir() {
    auto base = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!base) return std::nullopt;
    return *base / kBundleId;
}

std::optional<fs::path> app_support_dir() {
    auto base = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!base) return std::nullopt;
    return *base / kBundleId;
}

Result<fs::path> app_cache_dir() {
    auto base = xdg_base("XDG_CACHE_HOME", ".cache");
    if (!base) return std::unexpected(Error::of("no-cache-dir", "no absolute cache folder (XDG_CACHE_HOME or HOME)"));
    return *base / kBundleId;
}

// This and share_temp_dir only build a path and create nothing; a "no-cache-dir" error passes
// through TRY unchanged.
Result<fs::path> untitled_base_dir() { return TRY(app_cache_dir()) / "untitled"; }

Result<fs::path> share_temp_dir() { return TRY(app_cache_dir()) / "share"; }

Result<bool> check_cleanup_target(const std::vector<fs::path>& paths) {
    // The first path that is missing or not a real folder decides for the whole list, and later
    // ones are not looked at. An empty list gives true.
    for (const auto& p : paths) {
        struct stat st = {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) return false;
            return std::unexpected(Error::system({errno, std::generic_category()}));
        }
        if (!S_ISDIR(st.st_mode)) {
            // The message says that the clean-up is skipped because the path is not a folder or is
            // a symbolic link.
            log_untagged("跳过清理：" + p.string() + " 不是文件夹或是符号链接");
            return false;
        }
    }
    return true;
}

Result<> remove_temp_dir(const fs::path& dir) {
    // A missing or unsuitable folder counts as success here, since there is nothing to empty.
    if (!TRY(check_cleanup_target({dir}))) return {};
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(Error::system(ec));
    // An entry that cannot be removed does not stop the loop: the others are still tried, and the
    // first error is returned at the end.
    std::optional<std::error_code> first;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            if (!first) first = ec;
            break;
        }
        std::error_code e;
        // symlink_status: a link is removed as a link, never followed.
        auto st = it->symlink_status(e);
        if (!e) {
            // remove_all takes a folder with its content and removes links inside it without
            // entering them.
            if (st.type() == fs::file_type::directory) fs::remove_all(it->path(), e);
            else fs::remove(it->path(), e);
        }
        if (e && !first) first = e;
    }
    if (first) return std::unexpected(Error::system(*first));
    return {};
}

}  // namespace quelnor

#include "doc_io/doc_io.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/fs_util.hpp"
#include "doc_io/text.hpp"

namespace fs = std::filesystem;

namespace quelnor {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool has_parent_component(std::string_view path) {
    for (auto part : path_components(path))
        if (part == "..") return true;
    return false;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The path rebuilt from its components: "/a/./b.md/" → "/a/b.md".
fs::path lexical(std::string_view path) {
    fs::path out;
    for (auto part : path_components(path)) out /= fs::path(std::string(part));
    return out;
}

std::optional<fs::path> canonical_of(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    if (ec) return std::nullopt;
    return c;
}

DiskState missing() { return {DiskState::Kind::Missing, {}}; }
DiskState unreadable() { return {DiskState::Kind::Unreadable, {}}; }

// Reads at most limit + 1 bytes, so a file that grew past the limit after it
// was measured is still recognised as too large without reading all of it.
std::expected<std::string, std::error_code> read_limited(const fs::path& path, std::uint64_t limit) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(last_error());
    struct stat st{};
    const std::uint64_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Read straight into the result; one spare byte shows a file that grew.
    std::string out(static_cast<std::size_t>(std::min(size, limit) + 1), '\0');
    std::size_t len = 0;
    while (len <= limit) {
        if (len == out.size()) out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(out.size() * 2, limit + 1)));
        const ssize_t n = ::read(fd, out.data() + len, out.size() - len);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto ec = last_error();
            ::close(fd);
            return std::unexpected(ec);
        }
        if (n == 0) break;
        len += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(len);
    return out;
}

bool matches(const Expect& expect, const DiskState& state) {
    switch (expect.kind) {
    case Expect::Kind::Text: return state.kind == DiskState::Kind::Text && text_fingerprint(state.text) == expect.hash;
    case Expect::Kind::Missing: return state.kind == DiskState::Kind::Missing;
    case Expect::Kind::Any: return true;
    }
    return false;
}

}  // namespace

bool has_extension(std::string_view path, std::span<const std::string_view> extensions) {
    const std::string_view name = final_name(path);
    const auto dot = name.rfind('.');
    if (name.empty() || dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return false;
    for (auto e : extensions)
        if (iequals_ascii(ext, e)) return true;
    return false;
}

std::expected<void, AppError> check_request_path(std::string_view path) {
    if (path.empty() || path[0] != '/' || has_parent_component(path) || !has_doc_extension(path))
        return std::unexpected(AppError::of("not-markdown"));
    return {};
}

std::expected<void, AppError> check_doc_path(std::string_view path) {
    const auto not_found = [&] { return std::unexpected(AppError::of("not-found", utf8_lossy(path))); };
    if (path.empty() || path[0] != '/' || has_parent_component(path) || has_nul(path)) return not_found();
    const fs::path p{std::string(path)};
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return not_found();
    const auto canon = canonical_of(p);
    if (!canon) return not_found();
    if (!has_doc_extension(path) || !has_doc_extension(canon->native())) return std::unexpected(AppError::of("not-markdown"));
    return {};
}

DiskState read_disk_state(const fs::path& path, const AllowFn& allow) {
    if (has_nul(path.native())) return unreadable();
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? missing() : unreadable();
    if (!S_ISREG(st.st_mode)) return missing();
    if (static_cast<std::uint64_t>(st.st_size) > kMaxDocBytes) return unreadable();
    if (!check_doc_path(path.native())) return unreadable();

    struct stat lst{};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        const auto target = canonical_of(path);
        if (!target || !allow(*target)) return unreadable();
    }

    auto bytes = read_limited(path, kMaxDocBytes);
    if (!bytes) {
        // Deleted while we read it: that is a missing document, not a broken one.
        return ::stat(path.c_str(), &st) != 0 ? missing() : unreadable();
    }
    if (bytes->size() > kMaxDocBytes) return unreadable();
    std::string_view content = *bytes;
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    if (!is_valid_utf8(content)) return unreadable();
    if (content.size() != bytes->size()) bytes->erase(0, 3);
    return {DiskState::Kind::Text, std::move(*bytes)};
}

std::string text_fingerprint(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1 || len != 32) {
        std::fprintf(stderr, "[doc-io] SHA-256 is not available\n");
        std::abort();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xf]);
    }
    return out;
}

namespace {

bool starts_with_bom(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[3] = {};
    ssize_t n = ::read(fd, head, 3);
    ::close(fd);
    return n == 3 && std::string_view(head, 3) == "\xEF\xBB\xBF";
}

}  // namespace

std::expected<void, AppError> save_document(const std::string& path, std::string_view content, const Expect& expect,
                                            const AllowFn& allow, const OwnWriteFn& own_write) {
    if (auto c = check_request_path(path); !c) return c;
    if (!allow(path)) return std::unexpected(AppError::of("no-doc-permission"));

    struct stat st{};
    if (!has_nul(path) && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (auto target = canonical_of(path); target && (!has_doc_extension(target->native()) || !allow(*target)))
            return std::unexpected(AppError::of("no-doc-permission"));
    }

    if (final_name(path).empty()) return std::unexpected(AppError::of("write-failed", path));
    // A C path ends at the first NUL: never let one redirect the write elsewhere.
    if (has_nul(path))
        return std::unexpected(AppError::of("write-failed", std::make_error_code(std::errc::invalid_argument).message()));

    fs::path target = lexical(path);
    std::optional<struct stat> previous;
    if (::stat(path.c_str(), &st) == 0) {
        std::error_code ec;
        target = fs::canonical(path, ec);
        if (ec) return std::unexpected(AppError::of("write-failed", ec.message()));
        if (S_ISREG(st.st_mode)) previous = st;
    }

    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const fs::path tmp = dir / next_temp_name();
    auto fail = [&](AppError e) -> std::unexpected<AppError> {
        ::unlink(tmp.c_str());
        return std::unexpected(std::move(e));
    };

    // A file that began with a byte-order mark keeps it: the text we are given
    // never carries one, and dropping it would change the file's first bytes.
    std::string with_bom;
    std::string_view bytes = content;
    if (previous && starts_with_bom(target) && !content.starts_with("\xEF\xBB\xBF")) {
        with_bom.reserve(content.size() + 3);
        with_bom.append("\xEF\xBB\xBF").append(content);
        bytes = with_bom;
    }

    if (auto w = write_temp_file(tmp, bytes, previous); !w) return fail(AppError::of("write-failed", w.error().message()));
    if (previous) copy_file_metadata(target, tmp);

    const bool check = expect.kind != Expect::Kind::Any;
    const DiskState seen = check ? read_disk_state(path, allow) : DiskState{};
    if (check && !matches(expect, seen)) return fail(AppError::of("disk-changed"));

    own_write(path, text_fingerprint(content));

    // Another program may have written between the check above and this
    // point; look once more right before the rename, so its write is never
    // silently replaced by ours. Comparing with what the check saw spares a
    // second fingerprint.
    if (check && read_disk_state(path, allow) != seen) return fail(AppError::of("disk-changed"));

    // Nothing there: a rename that refuses to replace closes the last gap
    // for a file that appears now.
    if (expect.kind == Expect::Kind::Missing && ::lstat(target.c_str(), &st) != 0 && errno == ENOENT) {
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            flush_dir(dir, target);
            return {};
        }
        if (errno == EEXIST) return fail(AppError::of("disk-changed"));
        if (errno != EINVAL && errno != ENOSYS) return fail(AppError::of("write-failed", last_error().message()));
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(AppError::of("write-failed", last_error().message()));
    flush_dir(dir, target);
    return {};
}

namespace {

// Whether names in this folder match regardless of letter case: FAT, exFAT and
// NTFS volumes, and ext4 folders with case folding. Ordinary Linux folders
// tell New.md and new.md apart.
bool folder_ignores_case(const fs::path& dir) {
    struct statfs sf{};
    if (::statfs(dir.c_str(), &sf) == 0) {
        constexpr unsigned long kExfat = 0x2011BAB0, kNtfs3 = 0x7366746e, kNtfsFuse = 0x65735546;
        auto type = static_cast<unsigned long>(sf.f_type);
        if (type == MSDOS_SUPER_MAGIC || type == kExfat || type == kNtfs3 || type == kNtfsFuse) return true;
    }
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool folded = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & 0x40000000 /* FS_CASEFOLD_FL */);
    ::close(fd);
    return folded;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    if (path_components(a) == path_components(b)) return true;
    if (has_nul(a) || has_nul(b)) return false;
    struct stat sa{}, sb{};
    const bool ha = ::stat(a.c_str(), &sa) == 0;
    const bool hb = ::stat(b.c_str(), &sb) == 0;
    if (ha && hb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;

    // A file that does not exist yet: compare the real folders and the names.
    const fs::path la = lexical(a), lb = lexical(b);
    const std::string_view na = final_name(a), nb = final_name(b);
    if (na.empty() || nb.empty() || !la.has_parent_path() || !lb.has_parent_path()) return false;
    const auto pa = canonical_of(la.parent_path()), pb = canonical_of(lb.parent_path());
    if (!pa || !pb || *pa != *pb) return false;
    if (na == nb) return true;
    return folder_ignores_case(*pa) && unicode_lower(na) == unicode_lower(nb);
}

}  // namespace quelnor

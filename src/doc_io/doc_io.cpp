#include "doc_io/doc_io.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio.h>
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

#include <nlohmann/json.hpp>

#include "base/fs_util.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace quelnor {
namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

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

std::string hex_digest(const unsigned char* digest, unsigned len) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * len);
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xf]);
    }
    return out;
}

DiskState missing() { return {DiskState::Kind::Missing, {}}; }
DiskState unreadable() { return {DiskState::Kind::Unreadable, {}}; }

// Reads at most limit + 1 bytes, so a file that grew past the limit after it
// was measured is recognised as too large without reading all of it.
Result<std::string> read_limited(int fd, std::uint64_t limit) {
    struct stat st = {};
    const std::uint64_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Read straight into the result; one spare byte shows a file that grew.
    std::string out(static_cast<std::size_t>(std::min(size, limit) + 1), '\0');
    std::size_t len = 0;
    while (len <= limit) {
        if (len == out.size()) out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(out.size() * 2, limit + 1)));
        const ssize_t n = read_retry(fd, out.data() + len, out.size() - len);
        if (n < 0) return std::unexpected(Error::last_system());
        if (n == 0) break;
        len += static_cast<std::size_t>(n);
    }
    out.resize(len);
    return out;
}

// Checks UTF-8 across pieces of a stream: a sequence cut at the end of one
// piece is carried over to the next.
class Utf8Stream {
public:
    bool feed(std::string_view piece) {
        std::string_view whole = piece;
        if (!carry_.empty()) {
            carry_.append(piece);
            whole = carry_;
        }
        const std::size_t cut = complete_prefix(whole);
        if (!is_valid_utf8(whole.substr(0, cut))) return false;
        std::string rest(whole.substr(cut));
        carry_ = std::move(rest);
        return true;
    }
    [[nodiscard]] bool finished() const { return carry_.empty(); }

private:
    // The length up to the start of a last sequence that needs more bytes.
    static std::size_t complete_prefix(std::string_view s) {
        for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
            const auto c = static_cast<unsigned char>(s[s.size() - back]);
            if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return need > back ? s.size() - back : s.size();
        }
        return s.size();
    }
    std::string carry_;
};

// The fingerprint of a document's text read from the descriptor in pieces,
// a leading byte-order mark left out and UTF-8 required as read_disk_state
// does: the guard compares files of any size without holding them in memory.
Result<std::string> fingerprint_fd(int fd) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        log_printf("doc-io", "SHA-256 is not available");
        std::abort();
    }
    std::string buf(1 << 16, '\0');
    // The first three bytes decide whether there is a mark to leave out.
    std::string head;
    bool decided = false;
    Utf8Stream utf8;
    for (;;) {
        const ssize_t n = read_retry(fd, buf.data(), buf.size());
        if (n < 0) return std::unexpected(Error::last_system());
        if (n == 0) break;
        std::string_view piece(buf.data(), static_cast<std::size_t>(n));
        if (!decided) {
            head.append(piece);
            if (head.size() < 3) continue;
            if (head.starts_with("\xEF\xBB\xBF")) head.erase(0, 3);
            piece = head;
            decided = true;
        }
        if (!utf8.feed(piece))
            return std::unexpected(Error::system(std::make_error_code(std::errc::illegal_byte_sequence)));
        EVP_DigestUpdate(ctx.get(), piece.data(), piece.size());
    }
    if (!decided) {
        if (!utf8.feed(head))
            return std::unexpected(Error::system(std::make_error_code(std::errc::illegal_byte_sequence)));
        EVP_DigestUpdate(ctx.get(), head.data(), head.size());
    }
    if (!utf8.finished()) return std::unexpected(Error::system(std::make_error_code(std::errc::illegal_byte_sequence)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return hex_digest(digest, len);
}

bool matches(const Expect& expect, const DiskFingerprint& disk) {
    switch (expect.kind) {
    case Expect::Kind::Text: return disk.kind == DiskState::Kind::Text && disk.hash == expect.hash;
    case Expect::Kind::Missing: return disk.kind == DiskState::Kind::Missing;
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

Result<> check_request_path(std::string_view path) {
    if (!is_clean_absolute(path) || !has_doc_extension(path)) return std::unexpected(Error::of("not-markdown"));
    return {};
}

Result<> check_doc_path(std::string_view path) {
    const auto not_found = [&] { return std::unexpected(Error::of("not-found", utf8_lossy(path))); };
    if (!is_clean_absolute(path) || has_nul(path)) return not_found();
    const fs::path p{std::string(path)};
    struct stat st = {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return not_found();
    const auto canon = canonical_of(p);
    if (!canon) return not_found();
    if (!has_doc_extension(path) || !has_doc_extension(canon->native()))
        return std::unexpected(Error::of("not-markdown"));
    return {};
}

namespace {

// What reading and fingerprinting a document share: the path rules, then the
// file opened without blocking. The state to answer when there is nothing to read.
std::expected<UniqueFd, DiskState::Kind> open_document(const fs::path& path, const AllowFn& allow, bool size_limit) {
    using Kind = DiskState::Kind;
    if (has_nul(path.native())) return std::unexpected(Kind::Unreadable);
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno == ENOENT ? Kind::Missing : Kind::Unreadable);
    if (!S_ISREG(st.st_mode)) return std::unexpected(Kind::Missing);
    if (size_limit && static_cast<std::uint64_t>(st.st_size) > kMaxDocBytes) return std::unexpected(Kind::Unreadable);
    if (!check_doc_path(path.native())) return std::unexpected(Kind::Unreadable);

    struct stat lst = {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        const auto target = canonical_of(path);
        if (!target || !allow(*target)) return std::unexpected(Kind::Unreadable);
    }

    auto fd = open_regular_file(path);
    if (fd) return std::move(*fd);
    // Replaced by a FIFO or a folder since the look-up: nothing readable is there.
    if (fd.error().cause == FsErrc::not_regular) return std::unexpected(Kind::Missing);
    return std::unexpected(::stat(path.c_str(), &st) != 0 ? Kind::Missing : Kind::Unreadable);
}

}  // namespace

DiskState read_disk_state(const fs::path& path, const AllowFn& allow) {
    auto fd = open_document(path, allow, true);
    if (!fd) return {fd.error(), {}};
    auto bytes = read_limited(fd->get(), kMaxDocBytes);
    if (!bytes) {
        // Deleted while we read it: that is a missing document, not a broken one.
        struct stat st = {};
        return ::stat(path.c_str(), &st) != 0 ? missing() : unreadable();
    }
    if (bytes->size() > kMaxDocBytes) return unreadable();
    std::string_view content = *bytes;
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    if (!is_valid_utf8(content)) return unreadable();
    if (content.size() != bytes->size()) bytes->erase(0, 3);
    return {DiskState::Kind::Text, std::move(*bytes)};
}

DiskFingerprint disk_fingerprint(const fs::path& path, const AllowFn& allow) {
    auto fd = open_document(path, allow, false);
    if (!fd) return {fd.error(), {}};
    auto hash = fingerprint_fd(fd->get());
    if (!hash) return {DiskState::Kind::Unreadable, {}};
    return {DiskState::Kind::Text, std::move(*hash)};
}

std::string disk_state_json(const DiskState& state) {
    nlohmann::ordered_json j;
    switch (state.kind) {
    case DiskState::Kind::Text:
        j["kind"] = "text";
        j["text"] = state.text;
        break;
    case DiskState::Kind::Missing: j["kind"] = "missing"; break;
    case DiskState::Kind::Unreadable: j["kind"] = "unreadable"; break;
    }
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string text_fingerprint(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1 || len != 32) {
        log_printf("doc-io", "SHA-256 is not available");
        std::abort();
    }
    return hex_digest(digest, len);
}

namespace {

bool starts_with_bom(const fs::path& file) {
    auto fd = open_regular_file(file);
    if (!fd) return false;
    char head[3] = {};
    const ssize_t n = read_retry(fd->get(), head, 3);
    return n == 3 && std::string_view(head, 3) == "\xEF\xBB\xBF";
}

// Neither the file's mode nor this user's rights allow writing it. Mode bits
// count even for root: a file marked read-only is one the user meant to keep.
bool read_only(const fs::path& target, const struct stat& st) {
    return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0;
}

// Swaps the new file in with the old one kept under the temporary name, so
// what another program wrote at the last moment is still there to compare:
// when the bytes swapped out are not what the save expected, they go back in
// place. Nothing is unset when this answers; false means the file system has
// no exchange and the caller goes the plain way.
std::optional<Result<>> exchange_checked(const fs::path& tmp, const fs::path& target, const std::string& hash) {
    struct stat ours = {};
    if (::stat(tmp.c_str(), &ours) != 0) return std::unexpected(Error::last_system().recode("write-failed"));
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return std::nullopt;
        // Removed or renamed away since the check.
        if (errno == ENOENT) return std::unexpected(Error::of("disk-changed"));
        return std::unexpected(Error::last_system().recode("write-failed"));
    }
    auto old = open_regular_file(tmp);
    auto seen = old ? fingerprint_fd(old->get()) : std::unexpected(old.error());
    if (seen && *seen == hash) return Result<>{};

    // Put the other program's file back. Should yet another rename have
    // landed meanwhile, swap until our own file is the one outside again.
    for (int i = 0; i < 4; ++i) {
        struct stat out = {};
        if (::stat(tmp.c_str(), &out) == 0 && out.st_dev == ours.st_dev && out.st_ino == ours.st_ino) break;
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
            log_printf("doc-io", "cannot put back %s after a change by another program: %s", target.c_str(),
                       Error::last_system().message().c_str());
            break;
        }
    }
    return std::unexpected(Error::of("disk-changed"));
}

}  // namespace

Result<> save_document(const std::string& path, std::string_view content, const Expect& expect, const AllowFn& allow,
                       const OwnWriteFn& own_write) {
    TRY(check_request_path(path));
    if (!allow(path)) return std::unexpected(Error::of("no-doc-permission"));

    struct stat st = {};
    if (!has_nul(path) && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (auto target = canonical_of(path); target && (!has_doc_extension(target->native()) || !allow(*target)))
            return std::unexpected(Error::of("no-doc-permission"));
    }

    if (final_name(path).empty()) return std::unexpected(Error::of("write-failed", path));
    // A C path ends at the first NUL: never let one redirect the write elsewhere.
    if (has_nul(path))
        return std::unexpected(Error::system(std::make_error_code(std::errc::invalid_argument)).recode("write-failed"));

    fs::path target = lexical(path);
    std::optional<struct stat> previous;
    if (::stat(path.c_str(), &st) == 0) {
        std::error_code ec;
        target = fs::canonical(path, ec);
        if (ec) return std::unexpected(Error::system(ec).recode("write-failed"));
        if (S_ISREG(st.st_mode)) previous = st;
    }

    if (previous && read_only(target, *previous)) return std::unexpected(Error::of("read-only", path));

    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    remove_stale_temp_files(dir);

    // A file that began with a byte-order mark keeps it: the text we are given
    // never carries one, and dropping it would change the file's first bytes.
    std::string with_bom;
    std::string_view bytes = content;
    if (previous && starts_with_bom(target) && !content.starts_with("\xEF\xBB\xBF")) {
        with_bom.reserve(content.size() + 3);
        with_bom.append("\xEF\xBB\xBF").append(content);
        bytes = with_bom;
    }

    auto temp = write_temp_in(dir, bytes, previous);
    if (!temp) return std::unexpected(std::move(temp).error().recode("write-failed"));
    const fs::path& tmp = temp->path;
    auto fail = [&](Error e) -> std::unexpected<Error> {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        return std::unexpected(std::move(e));
    };
    auto done = [&]() -> Result<> {
        flush_dir(dir, target);
        return {};
    };
    if (previous) copy_file_metadata(target, *temp);

    const bool check = expect.kind != Expect::Kind::Any;
    const DiskFingerprint seen = check ? disk_fingerprint(path, allow) : DiskFingerprint{};
    if (check && !matches(expect, seen)) return fail(Error::of("disk-changed"));

    own_write(path, text_fingerprint(content));
    // Named only now, for the swap: a crash up to here leaves nothing beside the document.
    if (auto named = name_temp_file(*temp); !named) return fail(std::move(named).error().recode("write-failed"));

    switch (expect.kind) {
    case Expect::Kind::Text:
        // The old file comes out under the temporary name and is compared once
        // more, so a write by another program up to the very swap is never lost.
        if (auto swapped = exchange_checked(tmp, target, expect.hash)) {
            if (!*swapped) return fail(swapped->error());
            ::unlink(tmp.c_str());
            return done();
        }
        // No exchange on this file system: look once more right before the rename.
        if (disk_fingerprint(path, allow).hash != seen.hash) return fail(Error::of("disk-changed"));
        break;
    case Expect::Kind::Missing:
        // A rename that refuses to replace closes the gap for a file that appears now.
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return done();
        if (errno == EEXIST) return fail(Error::of("disk-changed"));
        if (errno != EINVAL && errno != ENOSYS) return fail(Error::last_system().recode("write-failed"));
        if (disk_fingerprint(path, allow).kind != DiskState::Kind::Missing) return fail(Error::of("disk-changed"));
        break;
    case Expect::Kind::Any: break;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(Error::last_system().recode("write-failed"));
    return done();
}

namespace {

// Whether names in this folder match regardless of letter case: FAT, exFAT and
// NTFS volumes, and ext4 folders with case folding. Ordinary Linux folders
// tell New.md and new.md apart.
bool folder_ignores_case(const fs::path& dir) {
    struct statfs sf {};
    if (::statfs(dir.c_str(), &sf) == 0) {
        constexpr unsigned long kExfat = 0x2011BAB0, kNtfs3 = 0x7366746e, kNtfsFuse = 0x65735546;
        auto type = static_cast<unsigned long>(sf.f_type);
        if (type == MSDOS_SUPER_MAGIC || type == kExfat || type == kNtfs3 || type == kNtfsFuse) return true;
    }
    UniqueFd fd(open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    int flags = 0;
    return ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & 0x40000000 /* FS_CASEFOLD_FL */);
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    if (path_components(a) == path_components(b)) return true;
    if (has_nul(a) || has_nul(b)) return false;
    struct stat sa = {}, sb = {};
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

#include "open/open.hpp"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/fs_util.hpp"
#include "base/text.hpp"

namespace quelnor {

namespace fs = std::filesystem;

namespace {

Error not_found(std::string_view path) { return Error::of("not-found", std::string(path)); }

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view ext) {
    return std::ranges::any_of(table, [ext](std::string_view e) { return iequals_ascii(e, ext); });
}

// Up to kContentSniffBytes from the start of a regular file, opened without
// blocking so a FIFO never hangs the caller. None when it cannot be read.
std::optional<std::string> read_head(const fs::path& path) {
    auto fd = open_regular_file(path);
    if (!fd) return std::nullopt;
    std::string head(kContentSniffBytes, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = read_retry(fd->get(), head.data() + got, head.size() - got);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return head;
}

// Steps for a regular file, whatever its name says: execute bits, the alias
// signature, and the content type the default application would be picked by.
bool regular_file_runs_code(const fs::path& path, const UnsafeProbes& probes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 0111) != 0 && !probes.execute_bits_meaningless(path)) return true;
    const auto head = read_head(path);
    if (head && head->size() >= kAliasSignature.size() && head->starts_with(kAliasSignature)) return true;
    const std::string type = probes.guess_content_type(final_name(path.native()),
                                                       head ? std::optional<std::string_view>(*head) : std::nullopt);
    return std::ranges::any_of(kUnsafeContentTypes,
                               [&](std::string_view unsafe) { return probes.content_type_is_a(type, unsafe); });
}

}  // namespace

std::optional<std::string> unsafe_check_extension(std::string_view path) {
    const std::string_view raw = final_name(path);
    if (raw.empty()) return std::nullopt;
    const std::string name = utf8_lossy(raw);
    // The end of the name once trailing white space and dots are gone.
    std::size_t end = 0;
    for (std::size_t i = 0; i < name.size();) {
        const char32_t c = next_code_point(name, i);
        if (c != U'.' && !is_white_space(c)) end = i;
    }
    const std::string_view kept = std::string_view(name).substr(0, end);
    const auto dot = kept.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == kept.size()) return std::nullopt;
    return std::string(kept.substr(dot + 1));
}

bool mountinfo_says_fuseblk(std::string_view mountinfo, unsigned major, unsigned minor) {
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::istringstream lines{std::string(mountinfo)};
    for (std::string line; std::getline(lines, line);) {
        // "id parent major:minor root mount-point options [optional fields] - type source super-options"
        std::istringstream fields(line);
        std::string id, parent, dev;
        if (!(fields >> id >> parent >> dev) || dev != device) continue;
        for (std::string field; fields >> field;) {
            if (field != "-") continue;
            std::string type;
            if (fields >> type && type == "fuseblk") return true;
            break;
        }
    }
    return false;
}

bool execute_bits_meaningless(const fs::path& path) {
    struct statfs sf {};
    if (::statfs(path.c_str(), &sf) != 0) return false;
    constexpr unsigned long kExfat = 0x2011BAB0, kNtfs = 0x5346544e, kNtfs3 = 0x7366746e, kCifs = 0xFF534D42,
                            kSmb2 = 0xFE534D42, kFuse = 0x65735546;
    switch (static_cast<unsigned long>(sf.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case kExfat:
    case kNtfs:
    case kNtfs3:
    case SMB_SUPER_MAGIC:
    case kCifs:
    case kSmb2: return true;
    case kFuse: break;
    default: return false;
    }
    // Any FUSE file system has this type; only a FUSE driver of a disk is
    // one of the Windows file systems above (ntfs-3g, exfat-fuse).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return mountinfo_says_fuseblk(text.str(), ::major(st.st_dev), ::minor(st.st_dev));
}

bool is_unsafe_to_open(const fs::path& path, bool is_folder, const UnsafeProbes& probes) {
    if (const auto ext = unsafe_check_extension(path.native())) {
        if (listed(kUnsafeOpenExtensions, *ext) || listed(kLinuxUnsafeOpenExtensions, *ext)) return true;
        // A folder with an extension is taken for a package.
        if (is_folder) return true;
    } else if (is_folder) {
        // An application or another bundle.
        std::error_code ec;
        return fs::exists(path / "Contents" / "Info.plist", ec);
    }
    return regular_file_runs_code(path, probes);
}

Result<fs::path> check_open_path(std::string_view path) {
    if (!is_clean_absolute(path) || path.find('\0') != std::string_view::npos) return std::unexpected(not_found(path));
    std::error_code ec;
    fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
    if (ec) return std::unexpected(not_found(path));
    return canonical;
}

Result<OpenOutcome> open_local(std::string_view path, const OpenPlatform& platform) {
    const fs::path canonical = TRY(check_open_path(path));
    std::error_code ec;
    const bool is_folder = fs::is_directory(canonical, ec);
    if (is_unsafe_to_open(fs::path(std::string(path)), is_folder, platform.probes) ||
        is_unsafe_to_open(canonical, is_folder, platform.probes)) {
        // The file may have been moved since it was checked.
        const fs::path again = fs::canonical(canonical, ec);
        if (ec) return std::unexpected(Error::of("open-failed", ec.message()));
        platform.reveal(again);
        return OpenOutcome::Revealed;
    }
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0) return std::unexpected(Error::of("open-failed", errno_text(errno)));
    if (auto launched = platform.launch(canonical); !launched)
        return std::unexpected(std::move(launched).error().recode("open-failed"));
    return OpenOutcome::Opened;
}

Result<> reveal_in_finder(std::string_view path, const OpenPlatform& platform) {
    const fs::path canonical = TRY(check_open_path(path));
    std::error_code ec;
    const fs::path again = fs::canonical(canonical, ec);
    if (ec) return std::unexpected(Error::of("open-failed", ec.message()));
    platform.reveal(again);
    return {};
}

}  // namespace quelnor

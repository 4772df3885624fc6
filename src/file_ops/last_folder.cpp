/*
 * Keeps the record that brings the tree back at the next launch. Loading accepts only the exact
 * shape and size, and restoring then holds the record against the disk and asks allow_tree before
 * handing it out. The expanded list passes through sanitize_expanded both when remember_expanded
 * stores it and when it is restored, so an altered file meets the same rules. Paths are stored as
 * they were sent; canonical forms serve only for comparison.
 */
#include "file_ops/last_folder.hpp"

#include <sys/stat.h>

#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/fs_util.hpp"
#include "base/text.hpp"
#include "file_ops/root.hpp"

namespace fs = std::filesystem;

namespace quelnor {
namespace {

using nlohmann::json;

// Both accepted shapes are reduced to two pointers, so the type checks are written once. One entry
// that is not a string voids the whole record; further keys of an object are ignored.
std::optional<LastFolder> from_json(const json& value) {
    const json* path = nullptr;
    const json* expanded = nullptr;
    if (value.is_object()) {
        auto p = value.find("path");
        auto e = value.find("expanded");
        if (p == value.end() || e == value.end()) return std::nullopt;
        path = &*p;
        expanded = &*e;
    } else if (value.is_array() && value.size() == 2) {
        path = &value[0];
        expanded = &value[1];
    } else {
        return std::nullopt;
    }
    if (!path->is_string() || !expanded->is_array()) return std::nullopt;
    LastFolder record{path->get<std::string>(), {}};
    for (const auto& entry : *expanded) {
        if (!entry.is_string()) return std::nullopt;
        record.expanded.push_back(entry.get<std::string>());
    }
    return record;
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::optional<fs::path> canonical_of(std::string_view path) {
    // The system would stop at the NUL and resolve a different path.
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::error_code ec;
    fs::path c = fs::canonical(fs::path(path), ec);
    if (ec) return std::nullopt;
    return c;
}

}  // namespace

std::optional<LastFolder> load_last_folder(const fs::path& dir) {
    auto fd = open_regular_file(dir / kLastFolderFile);
    if (!fd) return std::nullopt;
    struct stat st = {};
    if (::fstat(fd->get(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > kLastFolderMaxBytes)
        return std::nullopt;
    // One byte past the limit tells a file that grew meanwhile.
    std::string text(kLastFolderMaxBytes + 1, '\0');
    std::size_t got = 0;
    // A read may deliver fewer bytes than asked for, so it is repeated until the file ends or the
    // buffer is full.
    while (got < text.size()) {
        const ssize_t n = read_retry(fd->get(), text.data() + got, text.size() - got);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kLastFolderMaxBytes) return std::nullopt;
    text.resize(got);
    // The false switches exceptions off: broken JSON comes back as a discarded value.
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return from_json(value);
}

Result<> save_last_folder(const fs::path& dir, const LastFolder& record) {
    if (auto made = ensure_private_dir(dir); !made)
        return std::unexpected(Error::of("last-folder-save", made.error().message()));
    // The plain json type sorts its keys and would put "expanded" first; this one keeps the order
    // of insertion.
    nlohmann::ordered_json value;
    value["path"] = record.path;
    value["expanded"] = record.expanded;
    const fs::path file = dir / kLastFolderFile;
    // The replace handler puts U+FFFD in place of invalid UTF-8, where dump would otherwise throw.
    TRY(atomic_write(file, value.dump(-1, ' ', false, json::error_handler_t::replace)));
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (ec) return std::unexpected(Error::of("last-folder-save", ec.message()));
    return {};
}

std::vector<std::string> sanitize_expanded(std::string_view root, const std::vector<std::string>& expanded) {
    std::vector<std::string> out{std::string(root)};
    // Seeded with the root, so a root repeated in the list is not added twice.
    std::unordered_set<std::string> seen{std::string(root)};
    // Without its trailing separators "/r/" compares as "/r", and "/" becomes empty, which lets
    // every absolute path count as below it.
    std::string_view base = root;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    for (const auto& entry : expanded) {
        // The root counts towards the limit, leaving room for 499 others.
        if (out.size() >= kMaxExpanded) break;
        // Component-wise: the root /r keeps /r/a but not /ra.
        const bool below = base.empty() ? entry.starts_with('/')
                                        : entry == base || (entry.starts_with(base) && entry.size() > base.size() &&
                                                            entry[base.size()] == '/');
        // The insertion stands last, so only entries that passed the other tests are recorded as
        // seen.
        if (!below || !is_clean_absolute(entry) || !seen.insert(entry).second) continue;
        out.push_back(entry);
    }
    return out;
}

void remember_root(const fs::path& dir, std::string_view path) {
    auto stored = load_last_folder(dir);
    // A record that is missing or cannot be read has no path to compare, so it is written anew.
    if (stored && stored->path == path) return;
    (void)save_last_folder(dir, LastFolder{std::string(path), {std::string(path)}});
}

std::optional<LastFolder> restore_last_folder(const fs::path& dir,
                                              const std::function<bool(const fs::path&)>& allow_tree) {
    auto stored = load_last_folder(dir);
    if (!stored) return std::nullopt;
    // Errors of the removal are dropped; the caller gets none either way.
    auto forget = [&] {
        std::error_code ec;
        fs::remove(dir / kLastFolderFile, ec);
        return std::nullopt;
    };
    const auto root = is_clean_absolute(stored->path) ? canonical_of(stored->path) : std::nullopt;
    if (!root || !is_folder(*root)) return forget();

    LastFolder restored{stored->path, {}};
    for (auto& entry : sanitize_expanded(stored->path, stored->expanded)) {
        const auto canonical = canonical_of(entry);
        // Compared in canonical form because the text alone can mislead: "/r/x" may be a link to a
        // folder outside "/r", and is then left out.
        if (canonical && within(*root, *canonical) && is_folder(*canonical))
            restored.expanded.push_back(std::move(entry));
    }
    // Asked last, when the folder is known to exist, and with the path as stored, not the
    // canonical one.
    if (!allow_tree(fs::path(stored->path))) return forget();
    return restored;
}

Result<> remember_expanded(const fs::path& root, const std::optional<fs::path>& dir, std::string_view path,
                           const std::vector<std::string>& expanded) {
    const auto canonical = canonical_of(path);
    // Containment in both directions means equality, with a trailing separator making no
    // difference.
    if (!canonical || !within(root, *canonical) || !within(*canonical, root))
        return std::unexpected(Error::of("outside-root"));
    // Stands after the check, so a wrong path is an error even when there is nowhere to store the
    // list.
    if (!dir) return {};
    return save_last_folder(*dir, LastFolder{std::string(path), sanitize_expanded(path, expanded)});
}

}  // namespace quelnor

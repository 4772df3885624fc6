/*
 * Decides whether a path sent from outside is, or lies in, the open folder. Each check tests the
 * text first, then resolves links with canonical, and compares only the resolved path, so neither
 * ".." nor a link can disguise a location. The caller should go on with the returned canonical
 * path.
 */
#include "file_ops/root.hpp"

#include <iterator>
#include <system_error>

#include "base/text.hpp"

namespace quelnor {

namespace fs = std::filesystem;

bool within(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        // A trailing separator of the root is an empty last component.
        if (r->empty() && std::next(r) == root.end()) return true;
        // Whole components are compared, so "/ra" is not within "/r"; a path that ends before the
        // root does is above it.
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

namespace {

// The system would read such a path only up to the NUL: a different path.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

Result<fs::path> check_is_root(const fs::path& root, std::string_view path) {
    if (!is_clean_absolute(path) || has_nul(path)) return std::unexpected(Error::of("outside-root"));
    std::error_code ec;
    fs::path canonical = fs::canonical(fs::path(path), ec);
    // Being within each other makes the two paths equal.
    if (ec || !within(root, canonical) || !within(canonical, root) || !is_dir(canonical))
        return std::unexpected(Error::of("outside-root"));
    return canonical;
}

Result<fs::path> check_inside_root(const fs::path& root, std::string_view dir) {
    if (!is_clean_absolute(dir)) return std::unexpected(Error::of("outside-root"));
    std::error_code ec;
    // With a NUL, canonical is not called and ec stays clear; the empty path carries the failure
    // to the next test.
    fs::path canonical = has_nul(dir) ? fs::path() : fs::canonical(fs::path(dir), ec);
    if (ec || canonical.empty()) return std::unexpected(Error::of("not-found", std::string(dir)));
    if (!within(root, canonical)) return std::unexpected(Error::of("outside-root"));
    if (!is_dir(canonical)) return std::unexpected(Error::of("not-found", std::string(dir)));
    return canonical;
}

Result<fs::path> check_new_root(std::string_view path, const std::function<bool(const fs::path&)>& allowed) {
    // `allowed` sees the path as sent, before links are resolved.
    if (!is_clean_absolute(path) || has_nul(path) || !allowed(fs::path(path)))
        return std::unexpected(Error::of("outside-root"));
    std::error_code ec;
    fs::path canonical = fs::canonical(fs::path(path), ec);
    if (ec || !is_dir(canonical)) return std::unexpected(Error::of("not-found", std::string(path)));
    return canonical;
}

}  // namespace quelnor

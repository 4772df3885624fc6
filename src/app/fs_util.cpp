/*
 * Works out the per-user data and cache folders from the environment and empties temporary
 * folders. The folder functions only build paths and create nothing; the untitled and share
 * folders extend the cache folder and pass its error on. Before deleting, remove_temp_dir asks
 * check_cleanup_target whether the path is a real folder.
 */
#include "app/fs_util.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

namespace quelnor {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else
// $HOME/<fallback>; an empty or relative base counts as unknown.
std::optional<fs::path> xdg_base(const char* var, const char* fallback) {
    // A relative value does not end the search: XDG_CACHE_HOME "cache" with HOME "/home/a" gives
    // "/home/a/.cache".
    if (const char* v = std::getenv(var); v && *v) {
        if (v[0] == '/') return fs::path(v);
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home || home[0] != '/') return std::nullopt;
    return fs::path(home) / fallback;
}

}  // namespace

std::optional<fs::path> app_support_dir() {
    auto base = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!base) return std::nullopt;
    return *base / kBundleId;
}

std::expected<fs::path, AppError> app_cache_dir() {
    auto base = xdg_base("XDG_CACHE_HOME", ".cache");
    if (!base) return std::unexpected(AppError::of("no-cache-dir", "no absolute cache folder (XDG_CACHE_HOME or HOME)"));
    return *base / kBundleId;
}

std::expected<fs::path, AppError> untitled_base_dir() {
    auto base = app_cache_dir();
    if (!base) return std::unexpected(base.error());
    return *base / "untitled";
}

std::expected<fs::path, AppError> share_temp_dir() {
    auto base = app_cache_dir();
    if (!base) return std::unexpected(base.error());
    return *base / "share";
}

// True means every path is a real folder, false that there is nothing to clean or a path must be
// left alone, and an error that lstat failed otherwise. The first path that does not fit decides;
// an empty list gives true.
std::expected<bool, std::error_code> check_cleanup_target(const std::vector<fs::path>& paths) {
    for (const auto& p : paths) {
        struct stat st{};
        // lstat looks at the link itself, so a link to a folder fails the S_ISDIR test.
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) return false;
            return std::unexpected(std::error_code(errno, std::generic_category()));
        }
        if (!S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "跳过清理：%s 不是文件夹或是符号链接\n", p.c_str());
            return false;
        }
    }
    return true;
}

// Deletes what is inside and keeps the folder. A missing or skipped folder counts as success.
std::optional<std::error_code> remove_temp_dir(const fs::path& dir) {
    auto go = check_cleanup_target({dir});
    if (!go) return go.error();
    if (!*go) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return ec;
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
            if (st.type() == fs::file_type::directory) fs::remove_all(it->path(), e);
            else fs::remove(it->path(), e);
        }
        // One entry that cannot be deleted does not stop the others; the first such error is
        // returned.
        if (e && !first) first = e;
    }
    return first;
}

}  // namespace quelnor

#pragma once
// The file-system scope: which paths the page may reach through the fs service
// and which paths the program's own commands accept. Static entries come from
// the configuration; commands and dialogs grant more while the program runs.
// Paths are matched in canonical form, so a link swapped after a grant does
// not lead somewhere else.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quelnor::framework {

// Glob match on whole paths: "*" and "?" stay within one component, "**"
// spans any number of components ("dir/**" is everything beneath dir).
bool glob_match(std::string_view pattern, std::string_view path);

class FsScope {
public:
    FsScope() = default;
    FsScope(const FsScope&) = delete;
    FsScope& operator=(const FsScope&) = delete;

    // Static entries: glob patterns over canonical absolute paths.
    void add_allow_pattern(std::string pattern);
    void add_deny_pattern(std::string pattern);

    // A folder and everything beneath it, whether or not it exists yet.
    void allow_tree(const std::filesystem::path& dir);
    void deny_tree(const std::filesystem::path& dir);

    // Run-time grants. The path is resolved now; false when it cannot be
    // (it does not exist, or is not absolute).
    bool allow_file(const std::filesystem::path& path);
    bool allow_directory(const std::filesystem::path& path, bool recursive);
    // A file that does not exist yet (a save target): resolved through its folder.
    bool allow_new_file(const std::filesystem::path& path);

    // Whether the path, resolved now, is allowed and not denied. A path that
    // does not exist yet is resolved through its nearest existing ancestor.
    [[nodiscard]] bool is_allowed(const std::filesystem::path& path) const;

    // Canonical form used for matching; empty when the path is not absolute
    // or cannot be resolved.
    static std::filesystem::path resolve(const std::filesystem::path& path);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> allow_;
    std::vector<std::string> deny_;
};

}  // namespace quelnor::framework

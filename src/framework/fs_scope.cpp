/*
 * Decides whether a path is inside the scope, using allow and deny globs guarded by one mutex.
 * Grants and checks both bring a path to canonical form first; grants then escape it and store it
 * as a pattern, while patterns added directly are kept as given. A check tries the deny globs
 * before the allow globs and refuses a path that neither list matches.
 */
#include "framework/fs_scope.hpp"

namespace fs = std::filesystem;

namespace quelnor::framework {

namespace {

// Iterative glob with backtracking for "*" (one component) and "**" (any depth).
bool match_from(std::string_view p, std::string_view s) {
    while (!p.empty()) {
        // Must be tested before the single star, which would otherwise take the first character
        // and stop at a slash.
        if (p.starts_with("**")) {
            std::string_view rest = p.substr(2);
            if (rest.starts_with("/")) {
                // "**/" may match zero or more whole components.
                std::string_view after = rest.substr(1);
                if (match_from(after, s)) return true;
                for (std::size_t i = 0; i < s.size(); ++i)
                    if (s[i] == '/' && match_from(after, s.substr(i + 1))) return true;
                return false;
            }
            for (std::size_t i = 0; i <= s.size(); ++i)
                if (match_from(rest, s.substr(i))) return true;
            return false;
        }
        if (p[0] == '*') {
            std::string_view rest = p.substr(1);
            for (std::size_t i = 0; i <= s.size(); ++i) {
                if (match_from(rest, s.substr(i))) return true;
                if (i < s.size() && s[i] == '/') break;
            }
            return false;
        }
        if (s.empty()) return false;
        if (p[0] == '?') {
            if (s[0] == '/') return false;
        } else if (p[0] != s[0]) {
            return false;
        }
        p.remove_prefix(1);
        s.remove_prefix(1);
    }
    // The match covers the whole path: leftover text after the pattern ends is a mismatch.
    return s.empty();
}

// Glob metacharacters in a real path must match literally.
std::string escape_glob(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path) {
    // Escaped characters are compared literally; expand them first.
    if (pattern.find('\\') == std::string_view::npos) return match_from(pattern, path);
    // Slow path: walk with a literal marker. Patterns with escapes only come from
    // grants of real paths, which have no wildcards except a final "/**" or "/*".
    std::string lit;
    std::string_view tail;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            lit += pattern[++i];
        } else if (pattern[i] == '*' || pattern[i] == '?') {
            tail = pattern.substr(i);
            break;
        } else {
            lit += pattern[i];
        }
    }
    if (!path.starts_with(lit)) return false;
    return match_from(tail, path.substr(lit.size()));
}

fs::path FsScope::resolve(const fs::path& path) {
    if (path.empty() || !path.is_absolute()) return {};
    std::error_code ec;
    // Resolves links in the part that exists and normalizes the rest, so ".." cannot step out of a
    // granted folder.
    fs::path canon = fs::weakly_canonical(path, ec);
    if (ec) return {};
    return canon;
}

void FsScope::add_allow_pattern(std::string pattern) {
    std::lock_guard lk(mutex_);
    allow_.push_back(std::move(pattern));
}

void FsScope::add_deny_pattern(std::string pattern) {
    std::lock_guard lk(mutex_);
    deny_.push_back(std::move(pattern));
}

void FsScope::allow_tree(const fs::path& dir) {
    fs::path canon = resolve(dir);
    if (canon.empty()) return;
    std::string base = escape_glob(canon.string());
    add_allow_pattern(base);
    add_allow_pattern(base + "/**");
}

void FsScope::deny_tree(const fs::path& dir) {
    fs::path canon = resolve(dir);
    if (canon.empty()) return;
    std::string base = escape_glob(canon.string());
    add_deny_pattern(base);
    add_deny_pattern(base + "/**");
}

bool FsScope::allow_file(const fs::path& path) {
    std::error_code ec;
    if (!path.is_absolute()) return false;
    // Unlike resolve, this fails when the file does not exist.
    fs::path canon = fs::canonical(path, ec);
    if (ec) return false;
    add_allow_pattern(escape_glob(canon.string()));
    return true;
}

bool FsScope::allow_new_file(const fs::path& path) {
    fs::path canon = resolve(path);
    if (canon.empty()) return false;
    add_allow_pattern(escape_glob(canon.string()));
    return true;
}

bool FsScope::allow_directory(const fs::path& path, bool recursive) {
    std::error_code ec;
    if (!path.is_absolute()) return false;
    fs::path canon = fs::canonical(path, ec);
    if (ec) return false;
    std::string base = escape_glob(canon.string());
    // Both patterns go in under one lock. add_allow_pattern takes the same non-recursive mutex, so
    // it must not be called from here.
    std::lock_guard lk(mutex_);
    allow_.push_back(base);
    allow_.push_back((base == "/" ? "" : base) + (recursive ? "/**" : "/*"));
    return true;
}

bool FsScope::is_allowed(const fs::path& path) const {
    fs::path canon = resolve(path);
    if (canon.empty()) return false;
    const std::string s = canon.string();
    std::lock_guard lk(mutex_);
    // Deny comes first, so a later grant cannot reopen a denied path.
    for (const auto& d : deny_)
        if (glob_match(d, s)) return false;
    for (const auto& a : allow_)
        if (glob_match(a, s)) return true;
    return false;
}

}  // namespace quelnor::framework

#include "wiki_link/wiki_link.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "base/text.hpp"
#include "file_ops/root.hpp"

namespace quelnor {

namespace fs = std::filesystem;

namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The key of `name` into `out`, reusing its buffer: a walk keys every file it sees.
void name_key_into(std::string_view name, std::string& out) {
    out.clear();
    // Most names are ASCII, which NFC leaves alone and whose lower case is ASCII's.
    if (is_ascii(name)) {
        out.append(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return;
    }
    const std::string src = is_valid_utf8(name) ? std::string(name) : utf8_lossy(name);
    UErrorCode status = U_ZERO_ERROR;
    std::string composed;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::StringByteSink<std::string> sink(&composed);
        nfc->normalizeUTF8(0, icu::StringPiece(src.data(), static_cast<int32_t>(src.size())), sink, nullptr, status);
    }
    if (U_FAILURE(status)) composed = src;
    status = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&out);
    // "" is the root locale: no Turkish or Lithuanian special cases.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(composed.data(), static_cast<int32_t>(composed.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) out = composed;
}

// Without white space (the Unicode White_Space property) at either end.
std::string_view trim_unicode_space(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    int32_t start = 0;
    while (start < n) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(p, next, n, c);  // NOLINT(bugprone-inc-dec-in-conditions): inside ICU's macro
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = n;
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(p, start, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// A NUL would cut the path short on its way to the system, naming another file.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

std::string join(std::string_view display, std::string_view rel) {
    std::string out(display);
    if (out.empty() || out.back() != '/') out += '/';
    out += rel;
    return out;
}

// `path` below `base`, both canonical and `path` within `base`: "" for the base itself.
std::string relative_below(const fs::path& base, const fs::path& path) {
    const std::string& b = base.native();
    const std::string& p = path.native();
    if (p.size() <= b.size()) return {};
    return p.substr(b.back() == '/' ? b.size() : b.size() + 1);
}

// The folder of a document path as the page wrote it ("." and empty names
// dropped); none for "/" itself.
std::optional<std::string> folder_of(std::string_view doc_path) {
    const auto parts = path_components(doc_path);
    if (parts.size() < 2 || parts.front() != "/") return std::nullopt;
    std::string folder = "/";
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        if (i > 1) folder += '/';
        folder += parts[i];
    }
    return folder;
}

// The folder whose subtree a request searches, in both forms, and the
// linking document's folder.
struct SearchRoot {
    fs::path canonical;
    std::string display;
    std::optional<fs::path> doc_folder;
};

std::optional<std::string> path_lookup(const SearchRoot& s, std::string_view target) {
    target.remove_prefix(std::min(target.find_first_not_of('/'), target.size()));
    const std::size_t slash = target.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? target : target.substr(slash + 1);
    const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : target.substr(0, slash);
    if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last)) return std::nullopt;

    std::vector<const fs::path*> bases{&s.canonical};
    if (s.doc_folder && *s.doc_folder != s.canonical) bases.push_back(&*s.doc_folder);
    const auto candidates = wiki_candidates(last);
    for (const fs::path* base : bases) {
        for (const auto& name : candidates) {
            fs::path p = *base;
            if (!folder.empty()) p /= folder;
            p /= name;
            std::error_code ec;
            const fs::path real = fs::canonical(p, ec);
            if (ec || !fs::is_regular_file(real, ec) || !within(s.canonical, real)) continue;
            const std::string rel = relative_below(s.canonical, real);
            // A name that is no UTF-8 could only go back mangled, naming nothing.
            if (!is_valid_utf8(rel)) continue;
            return join(s.display, rel);
        }
    }
    return std::nullopt;
}

struct WikiMatch {
    std::string rel;
    int depth = 0;
    std::size_t candidate = 0;
    bool in_doc_folder = false;
};

// `a` ranks above `b`: beside the document, then shallower, then the earlier
// candidate, then the byte-wise smaller path.
bool ranks_above(const WikiMatch& a, const WikiMatch& b) {
    if (a.in_doc_folder != b.in_doc_folder) return a.in_doc_folder;
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.candidate != b.candidate) return a.candidate < b.candidate;
    return a.rel < b.rel;
}

struct WikiWalk {
    std::vector<std::string> keys;
    std::optional<WikiMatch> best;
    // The document's folder below the search root ("" for the root itself).
    std::optional<std::string> doc_folder;
    std::size_t file_limit = kWikiFileLimit;
    std::size_t examined = 0;
    // A match beside the document, its folder fully listed: nothing later can rank above it.
    bool settled = false;
    std::string key;  // scratch for the key of each file name
};

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Walks the folder open as `fd` (taken over), whose path below the search root is `prefix`.
void walk_wiki_folder(WikiWalk& w, int fd, const std::string& prefix, int depth) {
    if (depth > kWikiMaxDepth || w.examined >= w.file_limit || w.settled) {
        ::close(fd);
        return;
    }
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return;
    }
    const bool is_doc_folder = w.doc_folder && *w.doc_folder == prefix;
    std::vector<std::string> folders;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name.empty() || name.front() == '.' || !is_valid_utf8(name)) continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = IFTODT(st.st_mode);
        }
        if (type == DT_REG) {
            if (w.examined >= w.file_limit) return;
            ++w.examined;
            name_key_into(name, w.key);
            const auto it = std::find(w.keys.begin(), w.keys.end(), w.key);
            if (it == w.keys.end()) continue;
            WikiMatch m{prefix, depth, static_cast<std::size_t>(it - w.keys.begin()), is_doc_folder};
            if (!m.rel.empty()) m.rel += '/';
            m.rel += name;
            if (!w.best || ranks_above(m, *w.best)) w.best = std::move(m);
        } else if (type == DT_DIR && name != "node_modules") {
            folders.emplace_back(name);
        }
    }
    if (is_doc_folder && w.best && w.best->in_doc_folder) w.settled = true;
    if (depth + 1 > kWikiMaxDepth) return;
    // One prefix for all of them, so the names' byte order is the paths' byte order.
    std::sort(folders.begin(), folders.end());
    for (const auto& name : folders) {
        if (w.examined >= w.file_limit || w.settled) return;
        // Not through a link swapped in since the listing.
        const int sub = ::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        std::string rel = prefix;
        if (!rel.empty()) rel += '/';
        rel += name;
        walk_wiki_folder(w, sub, rel, depth + 1);
    }
}

std::optional<std::string> name_walk(const SearchRoot& s, std::string_view target) {
    WikiWalk w;
    for (const auto& c : wiki_candidates(target)) w.keys.push_back(wiki_name_key(c));
    if (s.doc_folder) w.doc_folder = relative_below(s.canonical, *s.doc_folder);
    const int fd = ::open(s.canonical.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    walk_wiki_folder(w, fd, {}, 0);
    if (!w.best) return std::nullopt;
    return join(s.display, w.best->rel);
}

}  // namespace

std::vector<std::string> wiki_candidates(std::string_view target) {
    std::vector<std::string> out;
    const std::size_t dot = target.rfind('.');
    if (dot != std::string_view::npos && dot != 0 && dot + 1 != target.size()) out.emplace_back(target);
    out.push_back(std::string(target) + ".md");
    out.push_back(std::string(target) + ".markdown");
    return out;
}

std::string wiki_name_key(std::string_view name) {
    std::string out;
    name_key_into(name, out);
    return out;
}

std::optional<WikiRoot> wiki_request_root(const Result<fs::path>& tree_root, const std::optional<std::string>& root) {
    if (!root || !tree_root || has_nul(*root)) return std::nullopt;
    auto canonical = check_is_root(*tree_root, *root);
    if (!canonical) return std::nullopt;
    return WikiRoot{std::move(*canonical), *root};
}

std::optional<std::string> resolve_wiki_target(const std::optional<std::string>& doc_path,
                                               const std::optional<WikiRoot>& root, std::string_view target) {
    target = trim_unicode_space(target);
    if (target.empty() || has_nul(target)) return std::nullopt;
    const bool has_doc = doc_path && is_clean_absolute(*doc_path) && !has_nul(*doc_path);

    SearchRoot s;
    if (!has_doc) {
        if (!root) return std::nullopt;
        s = {root->canonical, root->display, std::nullopt};
    } else {
        auto folder = folder_of(*doc_path);
        if (!folder) return std::nullopt;
        std::error_code ec;
        fs::path dir = fs::canonical(*folder, ec);
        if (ec || !fs::is_directory(dir, ec)) return std::nullopt;
        // A document outside the open folder searches only below its own folder.
        if (root && within(root->canonical, dir)) s = {root->canonical, root->display, std::move(dir)};
        else s = {dir, std::move(*folder), dir};
    }
    if (target.find('/') != std::string_view::npos) return path_lookup(s, target);
    return name_walk(s, target);
}

}  // namespace quelnor

/*
 * Resolves local image paths and turns the files into either scheme answers (status, headers,
 * bytes) or base64 "data:" URLs for exports. Both routes run the same order of steps: canonical_of
 * resolves links, image_mime_for_path judges the resolved name, and read_image_file then loads the
 * bytes under the size limit. For whole HTML texts, a single forward scan finds the src values of
 * img tags and splices the URLs in while copying the rest unchanged. The functions keep no state
 * between calls, and expected failures come back as a status, an error or an empty value.
 */
#include "image_protocol/image_protocol.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <expected>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/fs_util.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace quelnor {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kImageTypes = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
}};

// The trailing slash matters: inlined_source keeps it as the start of the URI path it decodes.
constexpr std::string_view kImageUrlPrefix = "qelimg://localhost/";

// Symbolic links resolved. A path holding NUL names no file: the system
// would see only the part before it.
std::optional<fs::path> canonical_of(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::error_code ec;
    // canonical needs an existing path, so a missing file already ends here as nullopt; the
    // error_code overload reports this instead of throwing.
    auto real = fs::canonical(fs::path(path), ec);
    if (ec) return std::nullopt;
    return real;
}

enum class ReadFailure { unreadable, too_large };

// The whole file, which must be a regular file of at most kMaxImageBytes.
// Opened without blocking and checked on the descriptor, so a FIFO or device
// named like an image never hangs the thread and a folder is never listed;
// the limit holds even for a file that grows while it is read.
std::expected<std::string, ReadFailure> read_image_file(const fs::path& path) {
    auto fd = open_regular_file(path);
    if (!fd) return std::unexpected(ReadFailure::unreadable);
    struct stat st = {};
    if (::fstat(fd->get(), &st) != 0) return std::unexpected(ReadFailure::unreadable);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxImageBytes) return std::unexpected(ReadFailure::too_large);
    // One byte more than the file's size shows a file that grew meanwhile.
    // The buffer is read into as it is, never cleared first: images are large.
    std::string data;
    // For an unchanged file of 1000 bytes the buffer holds 1001: one read yields 1000, the next
    // finds the end with a byte to spare, and a single round is enough.
    std::size_t capacity = static_cast<std::size_t>(size) + 1;
    std::size_t got = 0;
    bool at_end = false;
    bool failed = false;
    for (;;) {
        // The string keeps its first `got` bytes across a resize, so a later round goes on at buf
        // + got. The returned count becomes the new length, which cuts off the unfilled tail.
        data.resize_and_overwrite(capacity, [&](char* buf, std::size_t n) {
            while (got < n) {
                const ssize_t r = read_retry(fd->get(), buf + got, n - got);
                if (r <= 0) {
                    (r < 0 ? failed : at_end) = true;
                    break;
                }
                got += static_cast<std::size_t>(r);
            }
            return got;
        });
        if (failed) return std::unexpected(ReadFailure::unreadable);
        // Tested before at_end, so a file that ended just past the limit is refused too. Capacity
        // stops at the limit plus one, and that one extra byte is proof enough without reading the
        // rest.
        if (got > kMaxImageBytes) return std::unexpected(ReadFailure::too_large);
        if (at_end) return data;
        // Reached when the buffer filled up before the end was seen. If 1001 bytes were got, the
        // next capacity is 65536; if 41943041 were got, doubling is cut to 52428801. As got is at
        // most the limit here, the capacity still grows and the loop moves on.
        capacity = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max<std::uint64_t>(got * 2, 64 * 1024), kMaxImageBytes + 1));
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Elements whose content is raw text: an <img> written inside one is no image.
bool is_raw_text_element(std::string_view name) {
    for (std::string_view raw : {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript"})
        if (iequals_ascii(name, raw)) return true;
    return false;
}

// The next "</" followed by `name` (ASCII case ignored) at or after `from`.
std::size_t find_end_tag(std::string_view html, std::string_view name, std::size_t from) {
    for (auto at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        if (html.size() - (at + 2) >= name.size() && iequals_ascii(html.substr(at + 2, name.size()), name)) return at;
    }
    return std::string_view::npos;
}

// A src value inside the text: where it starts and how long it is.
struct Span {
    std::size_t at;
    std::size_t len;
};

// The attributes from `p` (just after the tag name) up to the closing ">":
// the double-quoted src values found, and the position after the ">"; none
// when the tag does not end before the text does.
std::optional<std::size_t> scan_attributes(std::string_view html, std::size_t p, std::vector<Span>& srcs) {
    const std::size_t n = html.size();
    for (;;) {
        while (p < n && (is_blank(html[p]) || html[p] == '/')) ++p;
        if (p >= n) return std::nullopt;
        if (html[p] == '>') return p + 1;
        const std::size_t name_at = p;
        while (p < n && !is_blank(html[p]) && html[p] != '/' && html[p] != '=' && html[p] != '>') ++p;
        const std::string_view name = html.substr(name_at, p - name_at);
        if (p >= n) return std::nullopt;
        // An attribute without a value: p rests on a blank, "/" or ">", which the start of the
        // next round deals with.
        if (html[p] != '=') continue;
        ++p;
        while (p < n && is_blank(html[p])) ++p;
        if (p >= n) return std::nullopt;
        if (html[p] == '"' || html[p] == '\'') {
            const char quote = html[p];
            // Searching for the matching quote keeps a ">" inside a value, as in alt="a>b", from
            // ending the tag.
            const auto close = html.find(quote, p + 1);
            if (close == std::string_view::npos) return std::nullopt;
            // The span leaves out both quotes: with the opening quote at 10 and the closing one at
            // 13, it is {11, 2}.
            if (quote == '"' && iequals_ascii(name, "src")) srcs.push_back({p + 1, close - p - 1});
            p = close + 1;
        } else {
            while (p < n && !is_blank(html[p]) && html[p] != '>') ++p;
        }
    }
}

// What replaces one qelimg URL: its "data:" URL, or nothing (logged).
std::string inlined_source(std::string_view url) {
    const std::string_view uri_path = url.substr(kImageUrlPrefix.size() - 1);
    // The lambda folds a path that does not decode into the same Result as a failed read, so one
    // log line below serves both.
    Result<std::string> data = [&]() -> Result<std::string> {
        auto path = decode_image_url_path(uri_path);
        if (!path) return std::unexpected(Error::of("internal", "bad qelimg path: " + std::string(uri_path)));
        return read_image_for_export(*path);
    }();
    if (data) return std::move(*data);
    log_line("export", "图片内联不了，留空：" + data.error().to_string());
    return {};
}

}  // namespace

std::optional<std::string_view> image_mime_for_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    // Folding ASCII letters by hand keeps the match independent of the locale.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // The view returned points into the constant table, so it stays valid after the path is gone.
    for (const auto& [e, mime] : kImageTypes)
        if (e == ext) return mime;
    return std::nullopt;
}

ImageResponse empty_image_response(int status) {
    ImageResponse r;
    r.status = status;
    // nosniff holds the browser to the declared type; the policy stops an SVG opened as a document
    // from running scripts or loading anything, while its inline styles still work.
    // serve_image_path builds its 200 answer on this response and so carries them too.
    r.headers = {
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"},
    };
    return r;
}

std::string_view image_uri_path(std::string_view uri) {
    const auto colon = uri.find(':');
    std::string_view rest = colon == std::string_view::npos ? uri : uri.substr(colon + 1);
    if (rest.starts_with("//")) {
        const auto host_end = rest.find_first_of("/?#", 2);
        rest = host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string_view("/") : rest;
}

std::optional<std::string> decode_image_url_path(std::string_view uri_path) {
    // Dropped before decoding, so the slash of the file path itself has to follow:
    // "/%2Fhome%2Fa.png" gives "/home/a.png", while "/home/a.png" leaves "home/a.png" and is
    // refused.
    if (uri_path.starts_with('/')) uri_path.remove_prefix(1);
    std::string path = percent_decode(uri_path);
    if (path.empty() || path.front() != '/' || !is_valid_utf8(path)) return std::nullopt;
    return path;
}

ImageResponse serve_image_path(std::string_view uri_path) {
    const auto path = decode_image_url_path(uri_path);
    if (!path) return empty_image_response(400);
    const auto real = canonical_of(*path);
    if (!real) return empty_image_response(404);
    // Judging the resolved name means a link "a.png" to "notes.txt" gets 403 before any byte is
    // read.
    const auto mime = image_mime_for_path(*real);
    if (!mime) return empty_image_response(403);
    auto bytes = read_image_file(*real);
    if (!bytes) return empty_image_response(404);
    ImageResponse r = empty_image_response(200);
    r.mime = std::string(*mime);
    r.body = std::move(*bytes);
    return r;
}

Result<std::string> read_image_for_export(std::string_view path) {
    const auto not_found = [&] { return std::unexpected(Error::of("not-found", std::string(path))); };
    // Checked on the text as given, because resolving the path would remove every ".." component.
    if (has_parent_component(path)) return not_found();
    const auto real = canonical_of(path);
    if (!real) return not_found();
    const auto mime = image_mime_for_path(*real);
    if (!mime) return std::unexpected(Error::of("not-an-image", std::string(path)));
    auto bytes = read_image_file(*real);
    if (!bytes) {
        if (bytes.error() == ReadFailure::too_large) return std::unexpected(Error::of("image-too-large"));
        return not_found();
    }
    std::string url = "data:";
    // 8 is the length of ";base64,", and base64 writes 4 characters for each started group of 3
    // bytes. A 4-byte PNG reserves 5 + 9 + 8 + 8 = 30.
    url.reserve(url.size() + mime->size() + 8 + (bytes->size() + 2) / 3 * 4);
    url += *mime;
    url += ";base64,";
    url += base64_encode(*bytes);
    return url;
}

std::string inline_image_urls(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;  // html[0, copied) is in `out`
    std::size_t i = 0;
    std::vector<Span> srcs;
    for (;;) {
        const auto lt = html.find('<', i);
        if (lt == std::string_view::npos) break;
        if (html.substr(lt).starts_with("<!--")) {
            const auto end = html.find("-->", lt + 4);
            // An unclosed comment ends the scan; the text not yet copied is appended as it stands
            // after the loop.
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        std::size_t p = lt + 1;
        while (p < html.size() && is_ascii_alnum(html[p])) ++p;
        const std::string_view name = html.substr(lt + 1, p - lt - 1);
        // No tag name follows, as in "</p>", "<!doctype" or "a < b", so just this "<" is stepped
        // over.
        if (name.empty()) {
            i = lt + 1;
            continue;
        }
        srcs.clear();
        const auto after = scan_attributes(html, p, srcs);
        if (!after) break;
        if (iequals_ascii(name, "img")) {
            for (const Span& s : srcs) {
                const std::string_view value = html.substr(s.at, s.len);
                if (!value.starts_with(kImageUrlPrefix)) continue;
                out.append(html.substr(copied, s.at - copied));
                out += inlined_source(value);
                copied = s.at + s.len;
            }
        }
        i = *after;
        // Jumping to the end tag keeps an img written in a script string from being rewritten. The
        // scan resumes on "</", which has no tag name and is stepped over.
        if (is_raw_text_element(name)) {
            i = find_end_tag(html, name, i);
            if (i == std::string_view::npos) break;
        }
    }
    out.append(html.substr(copied));
    return out;
}

std::vector<bool> check_images(const std::vector<std::string>& paths) {
    std::vector<bool> found;
    found.reserve(paths.size());
    for (const auto& path : paths) {
        bool ok = false;
        if (is_clean_absolute(path)) {
            if (const auto real = canonical_of(path); real && image_mime_for_path(*real)) {
                struct stat st = {};
                // This looks at metadata without opening the file, so true does not promise that a
                // later read succeeds.
                ok = ::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                     static_cast<std::uint64_t>(st.st_size) <= kMaxImageBytes;
            }
        }
        found.push_back(ok);
    }
    return found;
}

std::vector<std::optional<std::string>> export_image_data(const std::vector<std::string>& paths) {
    std::vector<std::optional<std::string>> urls;
    urls.reserve(paths.size());
    for (const auto& path : paths) {
        std::optional<std::string> url;
        if (path.starts_with('/')) {
            if (auto data = read_image_for_export(path)) url = std::move(*data);
        }
        // Pushed on failure as well, so each result has the index of its path.
        urls.push_back(std::move(url));
    }
    return urls;
}

std::optional<std::string> image_root(std::string_view path) {
    std::string full(path);
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::nullopt;
        // With HOME=/home/u, "~/pics" gives "/home/u/pics". The slash is dropped along with the
        // "~", since appending an absolute path would replace the home folder.
        full = path == "~" ? std::string(home) : (fs::path(home) / path.substr(2)).string();
    }
    if (!is_clean_absolute(full)) return std::nullopt;
    const auto real = canonical_of(full);
    if (!real) return std::nullopt;
    std::error_code ec;
    if (!fs::is_directory(*real, ec)) return std::nullopt;
    return utf8_lossy(real->native());
}

}  // namespace quelnor

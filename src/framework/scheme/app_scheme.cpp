/*
 * Turns a request path into a finished response: the path is cut, decoded and trimmed, a short
 * list of keys is tried against the asset source, and the first hit supplies the body. The MIME
 * type follows from the matched key or, failing that, from the body's bytes. For an HTML key one
 * random number goes into both the page and its policy header, so the two agree. No state is kept
 * between calls, and the caller passes in the random source.
 */
#include "framework/scheme/app_scheme.hpp"
#include "base/log.hpp"
#include "base/syscall.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace quelnor::framework {
namespace {

// Folds ASCII letters only, independent of the locale. The length test must come first, since
// otherwise text.end() - suffix.size() would point before the start of text.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

struct Suffix {
    std::string_view suffix;
    std::string_view mime;
};

// Types decided by the name alone: these are never sniffed, so a JSON file that
// reads "true" does not turn into a TrueType font.
constexpr std::array kByName{
    Suffix{".js", "text/javascript"},
    Suffix{".mjs", "text/javascript"},
    Suffix{".css", "text/css"},
    Suffix{".html", "text/html"},
    Suffix{".htm", "text/html"},
    Suffix{".svg", "image/svg+xml"},
    Suffix{".json", "application/json"},
    Suffix{".map", "application/json"},
    Suffix{".webmanifest", "application/manifest+json"},
    Suffix{".wasm", "application/wasm"},
    Suffix{".txt", "text/plain"},
    Suffix{".xml", "application/xml"},
};

struct Magic {
    std::size_t at;
    std::string_view bytes;
    std::string_view mime;
};

// Patterns containing a zero byte need the explicit length: built from a plain literal, the view
// would stop at the first zero, come out empty and match every body.
constexpr std::array kMagic{
    Magic{0, "wOF2", "font/woff2"},
    Magic{0, "wOFF", "font/woff"},
    Magic{0, std::string_view("\x00\x01\x00\x00", 4), "font/ttf"},
    Magic{0, "true", "font/ttf"},
    Magic{0, "OTTO", "font/otf"},
    Magic{0, "\x89PNG\r\n\x1a\n", "image/png"},
    Magic{0, "\xff\xd8\xff", "image/jpeg"},
    Magic{0, "GIF87a", "image/gif"},
    Magic{0, "GIF89a", "image/gif"},
    Magic{8, "WEBP", "image/webp"},  // after "RIFF" and the chunk size, checked below
    Magic{0, std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
};

std::string_view mime_for(std::string_view key, std::string_view body) {
    for (const Suffix& s : kByName) {
        if (ends_with_ci(key, s.suffix)) return s.mime;
    }
    for (const Magic& m : kMagic) {
        // The size test also guards substr, which throws when its start lies past the end: a
        // 5-byte body asked for offset 8 is skipped here.
        if (body.size() < m.at + m.bytes.size() || body.substr(m.at, m.bytes.size()) != m.bytes) continue;
        if (m.at == 8 && !body.starts_with("RIFF")) continue;
        return m.mime;
    }
    // Asked after the byte patterns, so PNG data stored under an .ico name is still sent as
    // image/png.
    if (ends_with_ci(key, ".ico")) return "image/x-icon";
    return "text/plain";
}

// With sources 'self', one hash H and nonce 7, the directive becomes "script-src 'self' H
// 'nonce-7'". A policy that has no script-src gets none added.
std::string join_policy(const CspPolicy& policy, std::span<const std::string_view> hashes, std::uint64_t nonce) {
    std::string out;
    for (const auto& [name, sources] : policy.directives) {
        if (!out.empty()) out += "; ";
        out += name;
        for (const std::string& source : sources) out += ' ' + source;
        const bool untouched =
            std::find(policy.untouched.begin(), policy.untouched.end(), name) != policy.untouched.end();
        if (untouched || name != "script-src") continue;
        for (std::string_view hash : hashes) (out += ' ') += hash;
        out += " 'nonce-" + std::to_string(nonce) + "'";
    }
    return out;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, or it would match at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

Result<SchemeResponse> serve_app_request(const AssetSource& assets, const CspPolicy& policy, std::string_view url_path,
                                         const std::function<std::uint64_t()>& random64) {
    // Cut before decoding, so a question mark that appears only through decoding stays part of the
    // file name. Without either character, find_first_of gives npos and the whole path is kept.
    url_path = url_path.substr(0, url_path.find_first_of("?#"));
    std::string path = percent_decode(url_path);
    if (path.ends_with('/')) path.pop_back();
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";

    // A path that names no file gets the page: the web interface routes it itself.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    // For "/docs/" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html", in
    // that order. A missing key moves on to the next, while an error ends the request.
    for (const std::string& key : candidates) {
        std::optional<std::string> found = TRY(assets.get_asset(key));
        if (!found) continue;

        SchemeResponse response;
        response.status = 200;
        response.body = std::move(*found);
        // Uses the key that matched, not the requested path: "/about" answered by "/about.html" is
        // typed as text/html.
        response.mime = mime_for(key, response.body);
        if (key.ends_with(".html")) {
            // Drawn once per page and used twice: a browser accepts a script by nonce only if its
            // attribute equals the value in the header.
            const std::uint64_t nonce = random64();
            replace_all(response.body, kScriptNoncePlaceholder, std::to_string(nonce));
            if (!policy.directives.empty()) {
                const std::vector<std::string_view> hashes = assets.csp_hashes(key);
                response.headers.emplace_back("Content-Security-Policy", join_policy(policy, hashes, nonce));
            }
        }
        return response;
    }
    return std::unexpected(Error::of("not-found", "asset not found: " + path));
}

std::uint64_t system_random64() {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        // getrandom may deliver fewer bytes than asked for, so each round requests just the
        // remainder, placed behind what has already arrived.
        const ssize_t n = retry_eintr([&] { return getrandom(bytes + got, sizeof value - got, 0); });
        if (n <= 0) {
            log_printf("scheme", "getrandom failed: %s", std::system_category().message(errno).c_str());
            std::abort();
        }
        got += static_cast<std::size_t>(n);
    }
    return value;
}

}  // namespace quelnor::framework

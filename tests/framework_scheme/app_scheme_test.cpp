/*
 * Checks how an embedded web build is served over the app scheme: percent decoding, the lookup of
 * a path, the MIME type, the Content-Security-Policy header and its nonce. Most tests send a path
 * through serve(), which runs serve_app_request on the embedded fixture assets with a Counter in
 * place of the random source. Nonces are therefore predictable, and a test can read the counter
 * before a request to know which number a page will carry. The error test builds small asset
 * tables by hand and calls serve_app_request directly, because serve() reports an error as a test
 * failure.
 */
#include "framework/scheme/app_scheme.hpp"

#include "brotli_pack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace quelnor::framework;
using quelnor::percent_decode;

namespace {

// A predictable nonce source that counts up from 1000. The returned function holds a pointer to
// this object, so the Counter has to outlive it and must not be moved while it is in use. Since
// next is public, a test can also see how many nonces were taken.
struct Counter {
    std::uint64_t next = 1000;
    std::function<std::uint64_t()> fn() {
        return [this] { return next++; };
    }
};

// script-src is the directive that gains hashes and a nonce. style-src is listed as untouched, so
// its 'unsafe-inline' has to come out exactly as written here.
const CspPolicy kPolicy{
    .directives = {{"default-src", {"'self'"}},
                   {"script-src", {"'self'"}},
                   {"style-src", {"'self'", "'unsafe-inline'"}},
                   {"img-src", {"'self'", "data:"}}},
    .untouched = {"style-src"},
};

// An error is recorded as a non-fatal failure and an empty response is returned, so a loop over
// many paths goes on and reports the others too.
SchemeResponse serve(std::string_view path, Counter& counter, const CspPolicy& policy = kPolicy) {
    auto response = serve_app_request(embedded_assets(), policy, path, counter.fn());
    EXPECT_TRUE(response.has_value()) << path << ": " << (response ? "" : response.error().message());
    return response ? *response : SchemeResponse{};
}

// The name is compared with exact case and the first match wins. The pointer leads into r, so r
// must be a named response that lives longer than the pointer; null means that the header is
// absent.
const std::string* header(const SchemeResponse& r, std::string_view name) {
    for (const auto& [key, value] : r.headers) {
        if (key == name) return &value;
    }
    return nullptr;
}

// A failed lookup and an absent key both become a marker text that names the key, so the
// comparison with a served body fails with a readable message instead of dereferencing nothing.
std::string unpacked(std::string_view key) {
    auto got = embedded_assets().get_asset(key);
    return got && *got ? **got : std::string("<missing " + std::string(key) + ">");
}

// Builds the expected page body. Searching from the start again after each replacement still ends,
// because the decimal digits put in cannot form the placeholder anew.
std::string replaced(std::string text, std::uint64_t nonce) {
    for (std::size_t at; (at = text.find(kScriptNoncePlaceholder)) != std::string::npos;) {
        text.replace(at, kScriptNoncePlaceholder.size(), std::to_string(nonce));
    }
    return text;
}

}  // namespace

TEST(PercentDecode, DecodesValidEscapesAndKeepsTheRest) {
    // An escape counts only when two hex digits follow the percent sign; otherwise the sign is
    // kept and reading goes on with the next character. So in "%%41" the first % stays and %41
    // becomes A. The "%00" case gives its length explicitly because a plain literal would end at
    // the zero byte.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/assets/a%20b.txt", "/assets/a b.txt"},
        {"%2F%2f", "//"},
        {"%E2%82%AC", "\xE2\x82\xAC"},
        {"%00", std::string_view("\0", 1)},
        {"100%", "100%"},
        {"%2", "%2"},
        {"%zz%4", "%zz%4"},
        {"%%41", "%A"},
        {"a+b", "a+b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(ServeAppRequest, LooksUpExactThenHtmlThenFolderIndexThenPage) {
    // The second column is the table key whose content must come back. Query and fragment are cut
    // off, escapes decoded and a trailing slash ignored, so "/guide/" finds /guide.html just as
    // "/guide" does. A path that matches nothing, even one that looks like a script file, gets
    // /index.html with status 200, which lets the page handle its own routes.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/settings", "/index.html"},
        {"/settings/deep/route", "/index.html"},
        {"/assets/missing.js", "/index.html"},
        {"/docs", "/docs.html"},
        {"/docs.html", "/docs.html"},
        {"/guide", "/guide.html"},  // before guide/index.html
        {"/guide/", "/guide.html"},
        {"/guide/index.html", "/guide/index.html"},
        {"/sub", "/sub/index.html"},
        {"/sub/", "/sub/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets/app.js?v=3#top", "/assets/app.js"},
        {"/assets/app.js#top", "/assets/app.js"},
        {"/assets/a%20b.txt", "/assets/a b.txt"},
        {"/assets/a%20b.txt/", "/assets/a b.txt"},
        {"/assets/a b.txt", "/assets/a b.txt"},
    };
    Counter counter;
    for (const auto& [path, key] : cases) {
        SCOPED_TRACE(std::string(path));
        // Has to be read before the request, because serving a page advances the counter.
        const std::uint64_t nonce = counter.next;
        const SchemeResponse r = serve(path, counter);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, replaced(unpacked(key), nonce));
    }
}

TEST(ServeAppRequest, ChoosesMimeByKindNameAndContent) {
    // The paths run through the same lookup as above, so "/docs" is typed by the page it finds and
    // not by the request, which has no extension.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/", "text/html"},
        {"/docs", "text/html"},
        {"/assets/app.js", "text/javascript"},
        {"/assets/chunk.mjs", "text/javascript"},
        {"/assets/style.css", "text/css"},
        {"/assets/font.woff2", "font/woff2"},
        {"/assets/font.woff", "font/woff"},
        {"/assets/font.ttf", "font/ttf"},
        {"/assets/font.otf", "font/otf"},
        {"/assets/image.webp", "image/webp"},
        {"/assets/logo.png", "image/png"},
        {"/assets/photo", "image/jpeg"},  // no extension: by content
        {"/assets/anim.gif", "image/gif"},
        {"/assets/favicon.ico", "image/x-icon"},
        {"/assets/icon.svg", "image/svg+xml"},
        {"/assets/flags.json", "application/json"},  // reads "true", still not a font
        {"/assets/app.js.map", "application/json"},
        {"/assets/a%20b.txt", "text/plain"},
        {"/assets/notes.dat", "text/plain"},
    };
    Counter counter;
    for (const auto& [path, mime] : cases) EXPECT_EQ(serve(path, counter).mime, mime) << path;
}

TEST(ServeAppRequest, PagesCarryThePolicyWithHashesAndNonce) {
    std::string hashes;
    // A space goes in front of each hash, so the joined text can follow 'self' directly in the
    // expected header, and counting the spaces counts the hashes.
    for (std::string_view h : embedded_assets().csp_hashes("/index.html")) (hashes += ' ') += h;
    ASSERT_EQ(std::count(hashes.begin(), hashes.end(), ' '), 4);  // two inline scripts, two script files

    Counter counter;
    for (std::string_view path : {"/", "/index.html", "/settings"}) {
        SCOPED_TRACE(std::string(path));
        const std::uint64_t nonce = counter.next;
        const SchemeResponse r = serve(path, counter);
        const std::string* csp = header(r, "Content-Security-Policy");
        ASSERT_NE(csp, nullptr);
        // The configured sources come first, then the hashes, then the nonce, and the directives
        // keep their configured order. For the first path the nonce is 1000, so script-src ends in
        // 'nonce-1000'.
        EXPECT_EQ(*csp, "default-src 'self'; script-src 'self'" + hashes + " 'nonce-" + std::to_string(nonce) +
                            "'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
        EXPECT_EQ(r.headers.size(), 1u);
    }

    // Other pages get only the script files' hashes.
    const SchemeResponse docs = serve("/docs", counter);
    ASSERT_NE(header(docs, "Content-Security-Policy"), nullptr);
    for (std::string_view h : embedded_assets().csp_hashes("/docs.html")) {
        EXPECT_NE(header(docs, "Content-Security-Policy")->find(h), std::string::npos);
    }
    // The two script files' hashes apply to every page, while /index.html has two more for its own
    // inline scripts.
    EXPECT_EQ(embedded_assets().csp_hashes("/docs.html").size(), 2u);

    // The policy goes out with pages only. An SVG is markup too, but it is served as an asset
    // without headers.
    for (std::string_view path : {"/assets/app.js", "/assets/style.css", "/assets/logo.png", "/assets/icon.svg"}) {
        EXPECT_TRUE(serve(path, counter).headers.empty()) << path;
    }
}

TEST(ServeAppRequest, UntouchedScriptSrcAndEmptyPolicyAreSentAsConfigured) {
    Counter counter;
    // With script-src untouched, neither hashes nor a nonce are added. A directive without sources
    // is written as its bare name, with no space after it and no semicolon at the end.
    const CspPolicy fixed{
        .directives = {{"script-src", {"'self'"}}, {"object-src", {"'none'"}}, {"upgrade-insecure-requests", {}}},
        .untouched = {"script-src"}};
    const SchemeResponse r = serve("/", counter, fixed);
    ASSERT_NE(header(r, "Content-Security-Policy"), nullptr);
    EXPECT_EQ(*header(r, "Content-Security-Policy"), "script-src 'self'; object-src 'none'; upgrade-insecure-requests");
    // The placeholder is still replaced: the nonce attribute stays harmless.
    EXPECT_EQ(r.body.find(kScriptNoncePlaceholder), std::string::npos);

    // A policy without directives leaves the header out instead of sending an empty one.
    EXPECT_TRUE(serve("/", counter, CspPolicy{}).headers.empty());
}

TEST(ServeAppRequest, EachPageResponseHasItsOwnNonce) {
    Counter counter;
    const SchemeResponse first = serve("/", counter);
    const SchemeResponse second = serve("/", counter);
    ASSERT_NE(header(first, "Content-Security-Policy"), nullptr);
    ASSERT_NE(header(second, "Content-Security-Policy"), nullptr);
    EXPECT_NE(*header(first, "Content-Security-Policy"), *header(second, "Content-Security-Policy"));
    EXPECT_NE(header(first, "Content-Security-Policy")->find("'nonce-1000'"), std::string::npos);
    EXPECT_NE(header(second, "Content-Security-Policy")->find("'nonce-1001'"), std::string::npos);

    EXPECT_EQ(first.body.find(kScriptNoncePlaceholder), std::string::npos);
    // The number in the body has to equal the one in the header of the same response, or the
    // browser would refuse the script. It is checked on an inline script and on one loaded by src.
    EXPECT_NE(first.body.find("<script nonce=\"1000\">"), std::string::npos);
    EXPECT_NE(first.body.find("src=\"/assets/app.js\" nonce=\"1000\""), std::string::npos);
    EXPECT_NE(second.body.find("<script nonce=\"1001\">"), std::string::npos);

    // Non-page responses take no nonce.
    serve("/assets/app.js", counter);
    // Two pages took 1000 and 1001, so the counter would stand at 1003 if the script request had
    // taken one as well.
    EXPECT_EQ(counter.next, 1002u);
}

TEST(ServeAppRequest, BrokenStreamsAndAMissingPageAreErrors) {
    // A page whose stream is cut short: the web view gets no content.
    const std::string packed = brotli_pack("<!doctype html><p>" + std::string(500, 'x'));
    const std::string stream = packed.substr(0, packed.size() / 2);
    // A table with one key whose entry spans the whole stream, from offset 0. The stream and both
    // arrays are declared before the table that refers to them, so they outlive it.
    const std::array entries{AssetEntry{"/index.html", 0, stream.size()}};
    const std::array<std::uint32_t, 1> displacements{0};
    const EmbeddedAssets broken(AssetTable{
        .entries = entries,
        .displacements = displacements,
        .blob = {reinterpret_cast<const unsigned char*>(stream.data()), stream.size()},
    });
    Counter counter;
    // "/settings" is not a key, so the lookup falls back to /index.html and meets the cut stream.
    // The unpacking error is passed on and not taken for a missing asset.
    auto r = serve_app_request(broken, kPolicy, "/settings", counter.fn());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Unexpected EOF");

    const EmbeddedAssets empty(AssetTable{});
    r = serve_app_request(empty, kPolicy, "/settings/", counter.fn());
    ASSERT_FALSE(r.has_value());
    // With no page to fall back on, the error names the path without its outer slashes:
    // "/settings/" becomes "settings".
    EXPECT_EQ(r.error().message(), "asset not found: settings");
}

TEST(SystemRandom64, GivesDifferentValues) {
    // 64 random bits twice alike would mean the entropy source is not read at all.
    EXPECT_NE(system_random64(), system_random64());
}

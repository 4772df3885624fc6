// The image types, what a qelimg URL names, and the image reads of exports:
// "data:" URLs, the inlining of <img> sources in HTML, the existence check and
// the image root of a document.
#include "image_protocol/image_protocol.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "../support/env_guard.hpp"
#include "base/text.hpp"
#include "image_files.hpp"

using namespace quelnor;
using quelnor::test_support::EnvGuard;
using quelnor::test_support::image_url;
using quelnor::test_support::ImageFiles;
using quelnor::test_support::kPngBase64;
namespace fs = std::filesystem;

namespace {

// The data URL expected wherever pic.PNG is read: its eight bytes become twelve Base64 characters,
// the last one padding.
const std::string kPngData = "data:image/png;base64," + std::string(kPngBase64);

// Puts a value or an error into one string so that a single comparison covers both. The "error "
// prefix cannot be confused with a result, which starts with "data:".
std::string result_text(const Result<std::string>& r) { return r ? *r : "error " + r.error().debug(); }

}  // namespace

TEST(ImageMime, OneTableOfTypesByExtension) {
    // The type follows the text after the last dot of the file name, whatever its case, so
    // "archive.tar.png" is a PNG. A name that only starts with a dot, such as ".png", has no
    // extension, and neither has one that ends in a dot.
    struct Case {
        const char* path;
        const char* mime;  // null: no type
    } cases[] = {
        {"/a/pic.png", "image/png"},
        {"a.JPEG", "image/jpeg"},
        {"a.jpg", "image/jpeg"},
        {"a.Gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.avif", "image/avif"},
        {"a.bmp", "image/bmp"},
        {"a.ico", "image/x-icon"},
        {"a.svg", "image/svg+xml"},
        {"a.tif", "image/tiff"},
        {"a.TIFF", "image/tiff"},
        {"archive.tar.png", "image/png"},
        {"png.txt", nullptr},
        {".png", nullptr},
        {"png", nullptr},
        {"a.", nullptr},
        {"a.pngx", nullptr},
        {"/a/..", nullptr},
        {"a.p\xC3\xA9ng", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto mime = image_mime_for_path(c.path);
        // A dash stands for "no type" on both sides, so a missing type and an unexpected one show
        // up in the same comparison.
        EXPECT_EQ(mime ? std::string(*mime) : "-", c.mime ? c.mime : "-") << c.path;
    }
}

TEST(ImageUrl, PathPartOfTheRequest) {
    // The path comes back still escaped, with query and fragment removed. A URL with a host and no
    // path yields "/", and one without the two slashes yields everything after the colon. Decoding
    // is left to the next step, so an escaped slash stays distinct from a real one here.
    struct Case {
        const char* uri;
        const char* path;
    } cases[] = {
        {"qelimg://localhost/%2Fa%2Fb.png", "/%2Fa%2Fb.png"},
        {"qelimg://localhost/%2Fa.png?v=2#top", "/%2Fa.png"},
        {"qelimg://localhost", "/"},
        {"qelimg://localhost?x=1", "/"},
        {"qelimg:%2Fa.png", "%2Fa.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(image_uri_path(c.uri), c.path) << c.uri;
}

TEST(ImageUrl, DecodingToAnAbsolutePath) {
    // One leading slash is dropped if there is one, then the rest is decoded and has to be an
    // absolute path in valid UTF-8. "/%2Fa%2Fb.png" loses its first slash and becomes "/a/b.png",
    // while "/relative.png" becomes "relative.png" and is refused. "/%2F%C3" is absolute but ends
    // in the middle of a UTF-8 character, so it is refused as well. An invalid escape such as %zz
    // stays as written.
    struct Case {
        const char* uri_path;
        const char* path;  // null: refused
    } cases[] = {
        {"/%2Fa%2Fb.png", "/a/b.png"},
        {"/%2Fdocs%2F%E5%9B%BE.png", "/docs/\xE5\x9B\xBE.png"},
        {"%2Fa.png", "/a.png"},
        {"//a.png", "/a.png"},
        {"/%2Fa%zz.png", "/a%zz.png"},
        {"/%2fa%2Fb.png", "/a/b.png"},
        {"/relative.png", nullptr},
        {"/%FF", nullptr},
        {"/%2F%C3", nullptr},
        {"/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto path = decode_image_url_path(c.uri_path);
        EXPECT_EQ(path.value_or("-"), c.path ? c.path : "-") << c.uri_path;
    }
}

TEST(ReadImageForExport, DataUrlOrCodedError) {
    ImageFiles f;
    // Expected errors are formatted by the same debug() as the actual ones, so the table states a
    // code and a detail and does not depend on the layout of the text.
    auto err = [](const char* code, std::optional<std::string> detail) {
        return "error " + Error{code, std::move(detail), {}}.debug();
    };
    // The detail of an error is the path as it was asked for, not the one a link leads to; the
    // size error carries none. A path with a ".." component counts as not found even though it
    // would lead to an existing image. A file of exactly kMaxImageBytes is still accepted, and one
    // byte more is not.
    struct Case {
        std::string path;
        std::string result;
    } cases[] = {
        {f.path("pic.PNG"), kPngData},
        {f.path("good-link.png"), kPngData},
        {f.path("empty.png"), "data:image/png;base64,"},
        {f.path("exact.png"), "<the whole file>"},
        {f.path("sub/../pic.PNG"), err("not-found", f.path("sub/../pic.PNG"))},
        {f.path("gone.png"), err("not-found", f.path("gone.png"))},
        {f.path("broken.png"), err("not-found", f.path("broken.png"))},
        {f.path("notes.txt"), err("not-an-image", f.path("notes.txt"))},
        {f.path("noext"), err("not-an-image", f.path("noext"))},
        // The type comes from the name the link leads to.
        {f.path("linked/pic.png"), err("not-an-image", f.path("linked/pic.png"))},
        // A folder is never listed.
        {f.path("album.png"), err("not-found", f.path("album.png"))},
        {f.path("big.png"), err("image-too-large", std::nullopt)},
        {f.path("pic.PNG") + std::string(1, '\0') + ".txt", err("not-found", f.path("pic.PNG") + '\0' + ".txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = read_image_for_export(c.path);
        // The text for the largest file is too long for the table, so a marker selects a check of
        // its length and its beginning instead.
        if (c.result == "<the whole file>") {
            ASSERT_TRUE(r.has_value()) << r.error().debug();
            const std::string prefix = "data:image/png;base64,";
            // Base64 writes four characters for each started group of three bytes. The division
            // has to come before the multiplication: 8 bytes give (8 + 2) / 3 = 3 groups and so 12
            // characters.
            EXPECT_EQ(r->size(), prefix.size() + (kMaxImageBytes + 2) / 3 * 4);
            // The file was grown from nothing and holds only zero bytes, and six of them encode as
            // eight A's.
            EXPECT_EQ(r->substr(0, prefix.size() + 8), prefix + "AAAAAAAA");
        } else {
            EXPECT_EQ(result_text(r), c.result);
        }
    }
    // A FIFO is never waited on: the answer comes at once, without a writer.
    auto fifo = std::async(std::launch::async, [&] { return read_image_for_export(f.path("x.png")); });
    const bool answered = fifo.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A stuck reader has to be freed before the assertion returns from the test; otherwise the
    // destructor of the future would wait for it forever.
    if (!answered) f.release_fifo();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result_text(fifo.get()), err("not-found", f.path("x.png")));
}

TEST(ReadImageForExport, Base64PaddingByLength) {
    ImageFiles f;
    // The lengths 0 to 4 cover each remainder by three: one byte left over gives two padding
    // signs, two give one, none gives none. The last case has bytes above 127 and yields the
    // character '/', from the end of the alphabet.
    struct Case {
        const char* bytes;
        const char* base64;
    } cases[] = {{"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
                 {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {"\xff\xfe\xfd", "//79"}};
    for (const auto& c : cases) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before it is read. The same file is cut and rewritten for each case. Its name
        // alone makes it a GIF; the content is not looked at.
        std::ofstream(f.dir / "b.gif", std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(result_text(read_image_for_export(f.path("b.gif"))), std::string("data:image/gif;base64,") + c.base64)
            << c.bytes;
    }
}

// Text that is not rewritten has to come out byte for byte, including blanks, letter case and the
// other attributes. The contents of script and style elements and of comments are passed over, and
// so is everything after one that is never closed. An img tag counts only when it is complete,
// with its src in double quotes and beginning with the exact lower-case prefix and host.
TEST(InlineImageUrls, RewritesDoubleQuotedImgSourcesOnly) {
    ImageFiles f;
    const std::string pic = image_url(f.path("pic.PNG"));
    const std::string missing = image_url(f.path("gone.png"));
    const std::string big = image_url(f.path("big.png"));
    // The log column is the whole of what the call writes to stderr. An image that cannot be read
    // leaves an empty src and one log line, while the tag and its other attributes stay. A URL
    // that is not a local image is neither changed nor logged.
    struct Case {
        const char* name;
        std::string html;
        std::string out;
        std::string log;
    } cases[] = {
        {"upper-case tag and attribute", "<p>x</p><IMG alt=\"a\" SRC=\"" + pic + "\">",
         "<p>x</p><IMG alt=\"a\" SRC=\"" + kPngData + "\">", ""},
        {"every image, attributes after a slash", "<img/src=\"" + pic + "\"/><img src=\"" + pic + "\" />",
         "<img/src=\"" + kPngData + "\"/><img src=\"" + kPngData + "\" />", ""},
        {"blanks after the equals sign", "<img src=\n\t\"" + pic + "\">", "<img src=\n\t\"" + kPngData + "\">", ""},
        {"single quotes", "<img src='" + pic + "'>", "<img src='" + pic + "'>", ""},
        {"unquoted", "<img src=" + pic + ">", "<img src=" + pic + ">", ""},
        {"other attributes", "<img data-src=\"" + pic + "\" srcset=\"" + pic + "\">",
         "<img data-src=\"" + pic + "\" srcset=\"" + pic + "\">", ""},
        {"other tags", "<source src=\"" + pic + "\"><image src=\"" + pic + "\"><a href=\"" + pic + "\">",
         "<source src=\"" + pic + "\"><image src=\"" + pic + "\"><a href=\"" + pic + "\">", ""},
        {"other URLs",
         "<img src=\"https://x/a.png\"><img src=\"QELIMG://localhost/%2Fa.png\"><img src=\"qelimg://x/a\">",
         "<img src=\"https://x/a.png\"><img src=\"QELIMG://localhost/%2Fa.png\"><img src=\"qelimg://x/a\">", ""},
        {"inside a script, then after it",
         "<script>var s = '<img src=\"" + pic + "\">';</SCRIPT ><img src=\"" + pic + "\">",
         "<script>var s = '<img src=\"" + pic + "\">';</SCRIPT ><img src=\"" + kPngData + "\">", ""},
        {"inside a comment, then after it", "<!-- <img src=\"" + pic + "\"> --><img src=\"" + pic + "\">",
         "<!-- <img src=\"" + pic + "\"> --><img src=\"" + kPngData + "\">", ""},
        {"a quoted > inside the tag", "<img title=\"a>b\" src=\"" + pic + "\">",
         "<img title=\"a>b\" src=\"" + kPngData + "\">", ""},
        {"not tags", "a < b <3 </p> <img src=\"" + pic + "\">", "a < b <3 </p> <img src=\"" + kPngData + "\">", ""},
        {"unterminated comment", "<img src=\"" + pic + "\"><!-- <img src=\"" + pic + "\">",
         "<img src=\"" + kPngData + "\"><!-- <img src=\"" + pic + "\">", ""},
        {"unterminated tag", "<img src=\"" + pic + "\"><img src=\"" + pic + "\"",
         "<img src=\"" + kPngData + "\"><img src=\"" + pic + "\"", ""},
        {"unterminated quote", "<img src=\"" + pic + "><p>", "<img src=\"" + pic + "><p>", ""},
        {"unterminated script", "<style>p{}<img src=\"" + pic + "\">", "<style>p{}<img src=\"" + pic + "\">", ""},
        {"a missing image", "<img src=\"" + missing + "\" alt=\"x\">", "<img src=\"\" alt=\"x\">",
         "[export] 图片内联不了，留空：not-found: " + f.path("gone.png") + "\n"},
        {"a too-large image", "<img src=\"" + big + "\">", "<img src=\"\">",
         "[export] 图片内联不了，留空：image-too-large\n"},
        {"a path that does not decode", "<img src=\"qelimg://localhost/relative.png\">", "<img src=\"\">",
         "[export] 图片内联不了，留空：internal: bad qelimg path: /relative.png\n"},
        {"nothing after the prefix", "<img src=\"qelimg://localhost/\">", "<img src=\"\">",
         "[export] 图片内联不了，留空：internal: bad qelimg path: /\n"},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing has to start before the call and end in the same round, since GoogleTest
        // allows one capture of stderr at a time.
        testing::internal::CaptureStderr();
        const std::string out = inline_image_urls(c.html);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        EXPECT_EQ(out, c.out);
    }
}

TEST(CheckImages, OnePerPathInOrder) {
    ImageFiles f;
    const std::vector<std::string> paths = {
        f.path("pic.PNG"),
        f.path("good-link.png"),
        f.path("exact.png"),
        f.path("empty.png"),
        f.path("big.png"),
        f.path("album.png"),
        f.path("x.png"),
        f.path("linked/pic.png"),
        f.path("notes.txt"),
        f.path("gone.png"),
        f.path("broken.png"),
        f.path("sub/../pic.PNG"),
        "pic.PNG",
        "",
    };
    // The answers stand in the order of the paths. The first four are true: a plain image, a link
    // to one, a file exactly at the limit and an empty file. False are the oversized file, the
    // folder, the FIFO, the link to a text file, the file without an image type, the two that lead
    // nowhere, the path with "..", the relative path and the empty one.
    const std::vector<bool> expected = {true,  true,  true,  true,  false, false, false,
                                        false, false, false, false, false, false, false};
    EXPECT_EQ(check_images(paths), expected);
    // No paths give an empty list and not a list with one false.
    EXPECT_TRUE(check_images({}).empty());
}

TEST(ExportImageData, DataUrlOrNullPerPath) {
    ImageFiles f;
    const auto urls =
        export_image_data({f.path("pic.PNG"), f.path("gone.png"), "pic.PNG", "", f.path("big.png"), f.path("x.png")});
    // Each path keeps its place, so the caller can match results to paths by index. The reason for
    // a failure is dropped: a missing file, a relative path, an empty path, an oversized file and
    // a FIFO all become null.
    const std::vector<std::optional<std::string>> expected = {kPngData,     std::nullopt, std::nullopt,
                                                              std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(urls, expected);
}

TEST(ImageRoot, CanonicalFolderOrNothing) {
    // The folder of the fixture is canonical already, so paths built from it can serve as expected
    // results without resolving them again.
    ImageFiles f;
    fs::create_directories(f.dir / "home/pictures");
    // The links make resolving visible: a root that was merely joined and not canonicalized would
    // still contain "home-link" or "pictures-link".
    fs::create_symlink(f.dir / "home", f.dir / "home-link");
    fs::create_symlink(f.dir / "home/pictures", f.dir / "pictures-link");
    std::ofstream(f.dir / "home/file.txt") << "x";
    // A folder name that is not valid UTF-8. The root is still found, but the returned text has
    // the replacement character, bytes EF BF BD, in place of the bad byte.
    fs::create_directories(f.dir / "home/\xFF");
    const std::string home = f.path("home");
    // The path must be absolute, or be "~" alone or followed by a slash, and must lead to an
    // existing folder. With HOME set to home-link, "~/pictures" resolves to home/pictures. "~root"
    // is not looked up, and a path ending in ".." is refused although that folder exists.
    struct Case {
        const char* name;
        std::optional<std::string> home;  // none: HOME unset
        std::string path;
        std::optional<std::string> root;
    } cases[] = {
        {"home", f.path("home-link"), "~", home},
        {"below home", f.path("home-link"), "~/pictures", home + "/pictures"},
        {"home with a slash", f.path("home"), "~/", home},
        {"missing below home", f.path("home"), "~/missing", std::nullopt},
        {"a file", f.path("home"), "~/file.txt", std::nullopt},
        {"HOME unset", std::nullopt, "~", std::nullopt},
        {"HOME empty", "", "~/pictures", std::nullopt},
        {"another user's home", f.path("home"), "~root", std::nullopt},
        {"absolute link", std::nullopt, f.path("pictures-link"), home + "/pictures"},
        {"parent component", std::nullopt, f.path("home/pictures/.."), std::nullopt},
        {"relative", std::nullopt, "home", std::nullopt},
        {"empty", std::nullopt, "", std::nullopt},
        {"not UTF-8", std::nullopt, f.path("home/\xFF"), home + "/\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard env;
        // A null pointer stands for an unset HOME and an empty string for one that is set but
        // empty. The two are separate cases, and both leave a path starting with "~" without a
        // root.
        env.set("HOME", c.home ? c.home->c_str() : nullptr);
        EXPECT_EQ(image_root(c.path), c.root);
    }
}

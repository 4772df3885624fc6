#pragma once
// Local images: the one table of image types, what the "qelimg" scheme answers
// for a path, and the image reads of exports ("data:" URLs). Everything here
// that takes a path blocks on the disk; callers run it on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace quelnor {

// The largest image that is read, saved or inlined (50 MiB); exactly this size passes.
inline constexpr std::uint64_t kMaxImageBytes = 52'428'800;

// The MIME type of the path's extension (the text after the last "." of its
// last name, that dot not the first character), ASCII case ignored; none for
// any other extension, for no extension and for names such as ".png".
std::optional<std::string_view> image_mime_for_path(const std::filesystem::path& path);

// What the "qelimg" scheme answers. An empty mime sends no "Content-Type".
struct ImageResponse {
    int status = 200;
    std::string mime;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A response with that status, no body and no type, carrying the two
// security headers every answer of the scheme has.
ImageResponse empty_image_response(int status);

// The path part of a request URI: after the scheme and the host, without the
// query and fragment; "/" when there is none.
std::string_view image_uri_path(std::string_view uri);

// The absolute path a URI path names: one leading "/" dropped, the rest
// percent-decoded, which must be UTF-8, non-empty and begin with "/".
std::optional<std::string> decode_image_url_path(std::string_view uri_path);

// The whole answer for a URI path: 400 for a path that does not decode, 404
// for a file that is missing, not a regular file, unreadable or larger than
// kMaxImageBytes, 403 when its canonical name has no image type, otherwise 200
// with the file's bytes and the type of its canonical name.
ImageResponse serve_image_path(std::string_view uri_path);

// The image as "data:<type>;base64,…". "not-found" (detail: the path) for a
// path with a ".." component, a missing or unreadable file or one that is no
// regular file; "not-an-image" (detail: the path) when the canonical name has
// no image type; "image-too-large" above kMaxImageBytes.
Result<std::string> read_image_for_export(std::string_view path);

// The HTML with the double-quoted src of every <img> that holds a
// "qelimg://localhost/" URL replaced by the image's "data:" URL, or by nothing
// when the image cannot be read (one "[export]" line each). Elements whose
// content is raw text (script, style …) and comments are left alone; nothing
// else changes. Never fails.
std::string inline_image_urls(std::string_view html);

// For each path: an absolute, clean path to a regular image file (links
// followed) of at most kMaxImageBytes, named with an image type after
// resolving links.
std::vector<bool> check_images(const std::vector<std::string>& paths);

// For each path: the "data:" URL of read_image_for_export, or none on any
// failure and for a path that is not absolute.
std::vector<std::optional<std::string>> export_image_data(const std::vector<std::string>& paths);

// The canonical folder a document names as its image root: "~" and "~/…"
// stand for $HOME; the path must then be absolute, without "..", and a
// folder (links followed). Non-UTF-8 bytes of the answer are replaced.
std::optional<std::string> image_root(std::string_view path);

}  // namespace quelnor

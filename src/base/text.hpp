#pragma once
// Text and path-name helpers shared by the document code and the live watcher:
// strict UTF-8 checks, Unicode lower-casing of file names, and lexical path
// components in which "." and trailing slashes do not count.
#include <string>
#include <string_view>
#include <vector>

namespace quelnor {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The code point of UTF-8 text at i, advancing i past it; a byte that starts
// no well-formed sequence reads as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i);
// Unicode's White_Space property.
bool is_white_space(char32_t c);
// Full Unicode lower-casing (root locale) of the text, ill-formed bytes replaced first.
std::string unicode_lower(std::string_view text);

// Equal when compared with ASCII letters folded to lower case (URL schemes,
// file extensions, desktop ids); other bytes must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b);

// "%XY" with two hex digits becomes that byte; any other '%' stays as it is.
std::string percent_decode(std::string_view text);

// The components of a path as written: "/" first for an absolute path, then
// every name; empty and "." components are dropped (a leading "." of a
// relative path stays). "/a/./b/" → {"/", "a", "b"}.
std::vector<std::string_view> path_components(std::string_view path);

// A ".." component anywhere in the path (repeated separators and "."
// components do not count).
bool has_parent_component(std::string_view path);
// Non-empty, begins with "/", and no ".." component: the rule every path
// from the page meets before it is looked at.
bool is_clean_absolute(std::string_view path);

// The last name of a path that ends in an ordinary name (not the root, not
// "..", not "."); empty otherwise.
std::string_view final_name(std::string_view path);

// Standard Base64 (RFC 4648 alphabet) with "=" padding.
std::string base64_encode(std::string_view bytes);

}  // namespace quelnor

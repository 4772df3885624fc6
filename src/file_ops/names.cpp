/*
 * Judges a wanted name by its code points and byte length, and derives the numbered variants for a
 * caller that finds it taken; neither step touches the disk.
 */
#include "file_ops/names.hpp"

#include <cstddef>

#include "base/text.hpp"

namespace quelnor {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool is_refused_char(char32_t c) { return c <= 0x1F || c == '/' || c == ':' || (c >= 0x7F && c <= 0x9F); }

}  // namespace

Result<> check_entry_name(std::string_view name) {
    bool blank = true;
    // An empty name never enters the loop and stays blank, so name.front() below has a byte to
    // read.
    for (std::size_t i = 0; i < name.size() && blank;) blank = is_white_space(next_code_point(name, i));
    if (blank) return std::unexpected(Error::of("name-empty"));
    for (std::size_t i = 0; i < name.size();)
        if (is_refused_char(next_code_point(name, i))) return std::unexpected(Error::of("name-bad-char"));
    if (name.front() == '.') return std::unexpected(Error::of("name-starts-with-dot"));
    if (name.size() > kMaxNameBytes) return std::unexpected(Error::of("name-too-long"));
    return {};
}

std::string numbered_name(std::string_view name, int n, bool is_file) {
    if (n <= 1) return std::string(name);
    const std::string number = " " + std::to_string(n);
    const auto dot = name.rfind('.');
    // The number goes before the last dot: "a.tar.gz" becomes "a.tar 2.gz". A dot in front starts
    // no extension, so ".env" becomes ".env 2".
    if (is_file && dot != std::string_view::npos && dot > 0)
        return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
    return std::string(name) + number;
}

}  // namespace quelnor

#include "file_ops/names.hpp"

#include <cstddef>

namespace quelnor {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

// The next code point of UTF-8 text at i (advancing i); a byte that starts
// no well-formed sequence reads as U+FFFD, which no rule below refuses.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    char32_t cp = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A);
    }
}

bool is_refused_char(char32_t c) { return c <= 0x1F || c == '/' || c == ':' || (c >= 0x7F && c <= 0x9F); }

}  // namespace

Result<> check_entry_name(std::string_view name) {
    bool blank = true;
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
    if (is_file && dot != std::string_view::npos && dot > 0)
        return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
    return std::string(name) + number;
}

}  // namespace quelnor

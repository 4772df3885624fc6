/*
 * Byte-level text work, built in layers over string views with no state kept between calls.
 * Validation and repair step through their input with the same sequence test, so text that passes
 * the check is returned unchanged by the repair. Lower-casing repairs its input first and then
 * hands it to ICU. The path predicates all go through one splitter and look only at the
 * characters, so symbolic links are not followed and the disk is not touched.
 */
#include "base/text.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace quelnor {
namespace {

// Length of the well-formed sequence at s[i], or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        // A sequence cut off by the end of the text fails here, so it counts as ill-formed and no
        // byte past the end is read.
        if (i + k >= s.size()) return false;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return b >= lo && b <= hi;
    };
    // The ranges of the Unicode standard's table of well-formed byte sequences.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    // The narrowed second-byte ranges do the strict work: after E0 and F0 they shut out overlong
    // forms, after ED the surrogates, and after F4 anything above U+10FFFF.
    if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// Bytes of the longest prefix of an ill-formed sequence, as the "maximal
// subpart" rule counts them: each such prefix becomes one U+FFFD.
std::size_t ill_formed_length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Meant for a position where sequence_length gave 0. The result is at least 1, so the repair
    // loop always advances. E2 82 41 gives 2: 82 fits, 41 does not, so one U+FFFD is written and
    // the "A" survives.
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) need = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    std::size_t k = 1;
    for (; k < need && i + k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    }
    return k;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // Documents are mostly ASCII: skip it eight bytes at a time.
        std::uint64_t word;
        // The mask tests the top bit of all eight bytes at once, and memcpy allows the load at any
        // alignment. A word holding a non-ASCII byte falls through to a single sequence, after
        // which the fast path is tried again.
        if (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
            i += 8;
            continue;
        }
        const std::size_t n = sequence_length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (const std::size_t n = sequence_length(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += ill_formed_length(bytes, i);
        }
    }
    return out;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
    // The caller must ensure i < s.size(); this read is not checked.
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three following
    // bytes. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    char32_t cp = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // i stays on the byte that broke the sequence, so the next call reads that byte afresh.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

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

std::string unicode_lower(std::string_view text) {
    std::string src = utf8_lossy(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    // When ICU fails, callers still get the repaired text, only not lower-cased.
    if (U_FAILURE(status)) return src;
    // Lower-casing can lengthen a text (İ → i̇); size for the worst case first.
    std::string out(src.size() * 3 / 2 + 8, '\0');
    // On overflow ICU reports the length it needs, so the second attempt runs with a buffer of
    // exactly that size.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU calls do nothing when entered with a failure status, so the overflow must be cleared
        // before the retry.
        status = U_ZERO_ERROR;
        const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), src.data(),
                                               static_cast<int32_t>(src.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        if (U_FAILURE(status)) return src;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return src;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The sizes must be compared first: std::equal reads as many characters from b as a holds.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::vector<std::string_view> path_components(std::string_view path) {
    // The parts are views into the caller's path and are valid only as long as its characters are.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        out.push_back(path.substr(0, 1));
        i = 1;
    }
    while (i <= path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(i, end - i);
        // Only a "." at the very start is kept: "./a" gives {".", "a"}, while "/./a" gives {"/",
        // "a"}.
        const bool leading_dot = part == "." && out.empty() && i == 0;
        if (!part.empty() && (part != "." || leading_dot)) out.push_back(part);
        i = end + 1;
    }
    return out;
}

bool has_parent_component(std::string_view path) {
    const auto parts = path_components(path);
    // Whole components are compared, so a name such as "a..b" is not a parent step.
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

bool is_clean_absolute(std::string_view path) { return path.starts_with('/') && !has_parent_component(path); }

std::string_view final_name(std::string_view path) {
    const auto parts = path_components(path);
    if (parts.empty()) return {};
    const std::string_view last = parts.back();
    // "/a/b/" and "/a/b/." both give "b", since the splitter has already dropped what follows.
    if (last == "/" || last == ".." || last == ".") return {};
    return last;
}

std::string percent_decode(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            // Decoded bytes are not scanned again: "%2541" becomes "%41", not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string base64_encode(std::string_view in) {
    static constexpr char tbl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += tbl[v >> 18];
        out += tbl[(v >> 12) & 63];
        out += tbl[(v >> 6) & 63];
        out += tbl[v & 63];
    }
    // One or two bytes are left over, and the missing ones count as zero bits: "M" gives "TQ==",
    // "Ma" gives "TWE=".
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += tbl[v >> 18];
        out += tbl[(v >> 12) & 63];
        out += i + 1 < in.size() ? tbl[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace quelnor

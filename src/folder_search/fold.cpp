#include "folder_search/fold.hpp"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quelnor {

namespace {

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

struct Mapping {
    char32_t from;
    std::uint8_t count;
    char32_t to[3];
};

struct SupplementaryFold {
    char32_t from;
    char16_t to[2];
};

struct CaseTables {
    // The length-keeping fold of every BMP unit; surrogates map to themselves.
    std::array<char16_t, 0x10000> bmp{};
    // Every code point from U+00C0 on whose mapping is not itself, by code point.
    std::vector<Mapping> full;
    // Code points beyond the BMP whose mapping is two units long, by code point.
    std::vector<SupplementaryFold> supplementary;
};

// Only the characters Unicode says change when lower-cased have a mapping
// other than themselves, so the tables cost some 1,400 calls into ICU.
std::unique_ptr<CaseTables> build_tables() {
    auto t = std::make_unique<CaseTables>();
    for (std::size_t u = 0; u < t->bmp.size(); ++u) t->bmp[u] = static_cast<char16_t>(u);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet changes;
    changes.applyIntPropertyValue(UCHAR_CHANGES_WHEN_LOWERCASED, 1, status);
    if (U_FAILURE(status)) return t;
    for (int32_t r = 0; r < changes.getRangeCount(); ++r) {
        for (UChar32 c = changes.getRangeStart(r); c <= changes.getRangeEnd(r); ++c) {
            if (c < 0xC0) {
                // A–Z, and nothing else below U+00C0 changes.
                if (c >= 'A' && c <= 'Z') t->bmp[static_cast<std::size_t>(c)] = static_cast<char16_t>(c + 32);
                continue;
            }
            UChar src[2];
            int32_t src_len = 0;
            U16_APPEND_UNSAFE(src, src_len, c);
            UChar dst[8];
            status = U_ZERO_ERROR;
            // "" is the root locale: no Turkish or Lithuanian special cases.
            const int32_t dst_len = u_strToLower(dst, 8, src, src_len, "", &status);
            if (U_FAILURE(status) || dst_len <= 0) continue;
            Mapping m{static_cast<char32_t>(c), 0, {}};
            for (int32_t i = 0; i < dst_len && m.count < 3;) {
                UChar32 d;
                U16_NEXT(dst, i, dst_len, d);
                m.to[m.count++] = static_cast<char32_t>(d);
            }
            if (m.count == 1 && m.to[0] == m.from) continue;
            t->full.push_back(m);
            if (dst_len != src_len) continue;
            if (src_len == 1) t->bmp[static_cast<std::size_t>(c)] = dst[0];
            else t->supplementary.push_back({m.from, {dst[0], dst[1]}});
        }
    }
    // The set's ranges ascend, so both lists are already sorted.
    return t;
}

const CaseTables& tables() {
    static const std::unique_ptr<CaseTables> t = build_tables();
    return *t;
}

}  // namespace

std::size_t lower_case_mapping(char32_t c, char32_t (&out)[3]) {
    if (c < 0xC0) {
        out[0] = c >= 'A' && c <= 'Z' ? c + 32 : c;
        return 1;
    }
    const auto& full = tables().full;
    const auto it =
        std::lower_bound(full.begin(), full.end(), c, [](const Mapping& m, char32_t v) { return m.from < v; });
    if (it == full.end() || it->from != c) {
        out[0] = c;
        return 1;
    }
    std::copy_n(it->to, it->count, out);
    return it->count;
}

void fold_case_utf16_into(std::u16string_view text, std::u16string& out) {
    const CaseTables& t = tables();
    out.resize(text.size());
    const char16_t* in = text.data();
    char16_t* o = out.data();
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (!is_high(u) || i + 1 == n || !is_low(in[i + 1])) {
            o[i] = t.bmp[u];
            continue;
        }
        const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (in[i + 1] - 0xDC00);
        const auto& sup = t.supplementary;
        const auto it = std::lower_bound(sup.begin(), sup.end(), c,
                                         [](const SupplementaryFold& f, char32_t v) { return f.from < v; });
        if (it != sup.end() && it->from == c) {
            o[i] = it->to[0];
            o[i + 1] = it->to[1];
        } else {
            o[i] = u;
            o[i + 1] = in[i + 1];
        }
        ++i;
    }
}

std::vector<char32_t> fold_preimages(char32_t c) {
    const CaseTables& t = tables();
    std::vector<char32_t> out;
    const auto fold_of = [&t](char32_t x) -> std::u16string {
        if (x < 0x10000) return std::u16string(1, t.bmp[x]);
        const auto& sup = t.supplementary;
        const auto it = std::lower_bound(sup.begin(), sup.end(), x,
                                         [](const SupplementaryFold& f, char32_t v) { return f.from < v; });
        if (it != sup.end() && it->from == x) return std::u16string(it->to, 2);
        return {static_cast<char16_t>(0xD800 + ((x - 0x10000) >> 10)),
                static_cast<char16_t>(0xDC00 + ((x - 0x10000) & 0x3FF))};
    };
    // Whether a character's folded units hold `c`.
    const auto holds = [c](const std::u16string& folded) {
        if (c < 0x10000) return folded.find(static_cast<char16_t>(c)) != std::u16string::npos;
        return folded.size() == 2 && is_high(folded[0]) && is_low(folded[1]) &&
               0x10000 + ((static_cast<char32_t>(folded[0]) - 0xD800) << 10) + (folded[1] - 0xDC00) == c;
    };
    if (holds(fold_of(c))) out.push_back(c);
    // Only characters that change when lower-cased fold to something else:
    // A–Z and those of the table.
    for (char32_t x = U'A'; x <= U'Z'; ++x)
        if (x != c && holds(fold_of(x))) out.push_back(x);
    for (const Mapping& m : t.full)
        if (m.from != c && holds(fold_of(m.from))) out.push_back(m.from);
    return out;
}

std::u16string fold_case_utf16(std::u16string_view text) {
    std::u16string out;
    fold_case_utf16_into(text, out);
    return out;
}

}  // namespace quelnor

/*
 * Compares two names in one left-to-right pass with an index into each. Where both stand on a
 * digit, the whole digit runs are compared as numbers; otherwise one code point of each is
 * compared by its lower-case mapping. The first difference decides, and bytes_order settles names
 * that run out together, so only identical bytes compare equal.
 */
#include "folder_search/natural_order.hpp"

#include <algorithm>
#include <cstring>

#include "base/text.hpp"
#include "folder_search/fold.hpp"

namespace quelnor {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::strong_ordering bytes_order(std::string_view a, std::string_view b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering natural_order(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ie = i;
            std::size_t je = j;
            while (ie < a.size() && is_digit(a[ie])) ++ie;
            while (je < b.size() && is_digit(b[je])) ++je;
            std::size_t is = i;
            std::size_t js = j;
            while (is < ie && a[is] == '0') ++is;
            while (js < je && b[js] == '0') ++js;
            // Without leading zeros, a longer run is a larger number.
            if (ie - is != je - js) return (ie - is) <=> (je - js);
            // Both runs are equally long here, so the first differing digit decides and no
            // conversion can overflow.
            for (; is < ie; ++is, ++js)
                if (a[is] != b[js]) return a[is] <=> b[js];
            i = ie;
            j = je;
            continue;
        }
        char32_t ma[3];
        char32_t mb[3];
        // next_code_point moves i and j forward, which is what ends the loop.
        const std::size_t na = lower_case_mapping(next_code_point(a, i), ma);
        const std::size_t nb = lower_case_mapping(next_code_point(b, j), mb);
        for (std::size_t k = 0; k < std::min(na, nb); ++k)
            if (ma[k] != mb[k]) return ma[k] <=> mb[k];
        if (na != nb) return na <=> nb;
    }
    if (i < a.size()) return std::strong_ordering::greater;
    if (j < b.size()) return std::strong_ordering::less;
    // "file007" and "file7" get here; '0' is below '7', so "file007" comes first.
    return bytes_order(a, b);
}

}  // namespace quelnor

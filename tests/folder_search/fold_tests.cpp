// Letter case and name order: the shared table of the web interface, the
// length rule that keeps positions, and the order's tie-breaks.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "folder_search/fold.hpp"
#include "folder_search/natural_order.hpp"

using namespace quelnor;

namespace {

// The tests compare case folding, single-character lower-casing and natural name order with
// expected results. Two of them read their cases from a JSON table whose path is set at build
// time, and skip when it cannot be opened; the others carry their cases in the code. Table strings
// are UTF-8 while folding works on UTF-16, so they pass through a small decoder first. That
// decoder relies on well-formed input, which the JSON parser ensures by rejecting malformed UTF-8.
std::u16string utf16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        // The shifted mask drops the length bits of the lead byte. For C3 A4, extra is 1 and the
        // mask 0x1F, which leaves 3; the loop then adds six bits: 3 * 64 + 0x24 = 0xE4.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        if (c >= 0x10000) {
            // Beyond 0xFFFF a character becomes two units. U+10400 leaves 0x400 after the
            // subtraction: the upper ten bits give 0xD801, the lower ten 0xDC00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

const char* order_name(std::strong_ordering o) { return o < 0 ? "less" : o > 0 ? "greater" : "equal"; }

nlohmann::json shared_table() {
    std::ifstream in(QUELNOR_WEB_FOLD_CASES);
    // Null means the table could not be opened, and callers skip on it. A table that opens but
    // does not parse throws, so a broken one fails the test instead of skipping it.
    if (!in) return nullptr;
    return nlohmann::json::parse(in);
}

}  // namespace

// The web interface folds and sorts by the same table.
TEST(FoldCase, AgreesWithTheWebInterfacesTable) {
    const auto table = shared_table();
    if (table.is_null()) GTEST_SKIP() << "no table at " << QUELNOR_WEB_FOLD_CASES;
    // Without this check an empty list would pass with nothing compared.
    ASSERT_FALSE(table.at("fold").empty());
    for (const auto& c : table.at("fold")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const std::u16string text = utf16(c.at("text").get<std::string>());
        const std::u16string folded = fold_case_utf16(text);
        EXPECT_EQ(folded, utf16(c.at("folded").get<std::string>()));
        // Equal length in UTF-16 units lets a position found in the folded text be used in the
        // original.
        EXPECT_EQ(folded.size(), text.size());
    }
}

TEST(NaturalOrder, AgreesWithTheWebInterfacesTable) {
    const auto table = shared_table();
    if (table.is_null()) GTEST_SKIP() << "no table at " << QUELNOR_WEB_FOLD_CASES;
    ASSERT_FALSE(table.at("naturalOrder").empty());
    for (const auto& c : table.at("naturalOrder")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const auto a = c.at("a").get<std::string>();
        const auto b = c.at("b").get<std::string>();
        const auto want = c.at("order").get<std::string>();
        EXPECT_EQ(order_name(natural_order(a, b)), want);
        // The order is antisymmetric.
        EXPECT_EQ(order_name(natural_order(b, a)), want == "less" ? "greater" : want == "greater" ? "less" : "equal");
    }
}

TEST(FoldCase, UnpairedSurrogatesStayAndNeighboursStillFold) {
    // Built from single units because a lone surrogate has no UTF-8 form to decode. The pair D801
    // DC00 is U+10400 and folds to U+10428, which is D801 DC28.
    struct Case {
        std::u16string text;
        std::u16string folded;
    } cases[] = {
        {{u'A', 0xD801, u'B'}, {u'a', 0xD801, u'b'}},
        {{u'A', 0xDC00, u'B'}, {u'a', 0xDC00, u'b'}},
        {{0xD801}, {0xD801}},
        // A high surrogate before a pair: only the pair is a character.
        {{0xD801, 0xD801, 0xDC00}, {0xD801, 0xD801, 0xDC28}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(fold_case_utf16(c.text), c.folded);
}

TEST(FoldCase, FullMappingOfSingleCharacters) {
    struct Case {
        char32_t c;
        std::u32string mapping;
    } cases[] = {
        {U'A', U"a"},
        {U'z', U"z"},
        {U'@', U"@"},
        {0xB5, U"\u00b5"},
        {0xC0, U"\u00e0"},
        {0x130, U"i\u0307"},
        {0x1E9E, U"\u00df"},
        {0x3A3, U"\u03c3"},
        {0x10400, U"\U00010428"},
        {0x6F22, U"\u6f22"},
        {0x10FFFF, U"\U0010ffff"},
    };
    for (const auto& c : cases) {
        // A mapping can be longer than one character: U+0130 gives i and U+0307, so n is 2.
        // Entries from n on are not part of the result.
        char32_t out[3];
        const std::size_t n = lower_case_mapping(c.c, out);
        EXPECT_EQ(std::u32string(out, n), c.mapping) << std::hex << static_cast<std::uint32_t>(c.c);
    }
}

TEST(NaturalOrder, SortsANameListAndIsTotal) {
    std::vector<std::string> names = {"file10.md", "File2.md",      "file7.md",   "file007.md",
                                      "b.md",      "Apple.md",      "apple.md",   "\u00e9t\u00e9.md",
                                      "_x.md",     "2024-01-05.md", "2024-1-5.md"};
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return natural_order(a, b) < 0; });
    // Digit runs compare by value, so 7 comes before 10. With equal values the one with leading
    // zeros goes first: file007 before file7, 01 before 1. Letter case decides last, which puts
    // Apple before apple but keeps File2 among the other file names.
    const std::vector<std::string> want = {"2024-01-05.md", "2024-1-5.md", "_x.md",           "Apple.md",
                                           "apple.md",      "b.md",        "File2.md",        "file007.md",
                                           "file7.md",      "file10.md",   "\u00e9t\u00e9.md"};
    EXPECT_EQ(names, want);
    // Distinct names never compare equal, and each pair is ordered one way only.
    for (const auto& a : names)
        for (const auto& b : names) {
            EXPECT_EQ(natural_order(a, b) == 0, a == b) << a << " " << b;
            EXPECT_EQ(natural_order(a, b) < 0, natural_order(b, a) > 0) << a << " " << b;
        }
}

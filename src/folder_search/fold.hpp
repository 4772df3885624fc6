#pragma once
// Letter case for folder search and the order of names in a folder: the full
// Unicode lower-case mapping of the root locale, looked up in tables built
// once from ICU's case data (a call into ICU per character would cost more
// than the whole search).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quelnor {

// The full lower-case mapping of one code point: one to three code points
// written to `out`, their count returned. A–Z gain 32, the rest below U+00C0
// and every code point without a mapping map to themselves.
std::size_t lower_case_mapping(char32_t c, char32_t (&out)[3]);

// The text with each character replaced by its lower-case mapping when that
// mapping has the character's own length in UTF-16 units, and kept
// otherwise, so positions in the folded text are positions in the original.
// İ (U+0130, whose mapping is i + U+0307) stays. Unpaired surrogates stay.
std::u16string fold_case_utf16(std::u16string_view text);
// The same into `out`, reusing its buffer; `out` may not be `text`'s storage.
void fold_case_utf16_into(std::u16string_view text, std::u16string& out);

// Every character whose fold holds the code point `c`: `c` itself when it
// folds to itself, and those folding to it. Folded text can hold `c` only
// where the original holds one of these.
std::vector<char32_t> fold_preimages(char32_t c);

}  // namespace quelnor

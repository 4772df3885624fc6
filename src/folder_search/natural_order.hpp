#pragma once
// The order of entry names within one folder, as people read them: runs of
// digits compare by their value, letters without regard to case, and names
// equal by both compare by their bytes, so the order is total.
#include <compare>
#include <string_view>

namespace quelnor {

// file7 < file10, Apple < banana, file007 < file7 (equal values, then bytes).
// Names are read as UTF-8; an ill-formed byte reads as U+FFFD.
std::strong_ordering natural_order(std::string_view a, std::string_view b);

}  // namespace quelnor

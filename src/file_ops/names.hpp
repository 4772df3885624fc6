#pragma once
// Names of new files and folders in the tree: what a name may be, and the
// numbered names tried when the wanted one is taken.
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quelnor {

// In this order: only white space → "name-empty"; a control character, "/"
// or ":" → "name-bad-char"; a leading "." → "name-starts-with-dot"; over 255
// bytes → "name-too-long". The name is used untrimmed.
Result<> check_entry_name(std::string_view name);

// The name of try n (from 1): the name itself, then "Notes 2.md" for a file
// whose name has a dot after its first byte, "Folder 2" otherwise.
std::string numbered_name(std::string_view name, int n, bool is_file);

}  // namespace quelnor

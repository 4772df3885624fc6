#pragma once
// The standard edits a web view is asked to perform on its focused element,
// the way the system's Edit menu would.
#include <optional>
#include <string_view>

namespace quelnor {

enum class EditAction { Cut, Copy, Paste };

// "cut", "copy" or "paste", compared exactly; none for anything else.
std::optional<EditAction> parse_edit_action(std::string_view text);

// The framework's name of the editing command: "cut", "copy" or "paste".
std::string_view editing_command_name(EditAction action);

}  // namespace quelnor

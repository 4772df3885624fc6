/*
 * Turns the words "cut", "copy" and "paste" into enum values and back; the two lookups mirror each
 * other, so a parsed word comes back unchanged.
 */
#include "edit_action/edit_action.hpp"

namespace quelnor {

std::optional<EditAction> parse_edit_action(std::string_view text) {
    if (text == "cut") return EditAction::Cut;
    if (text == "copy") return EditAction::Copy;
    if (text == "paste") return EditAction::Paste;
    return std::nullopt;
}

std::string_view editing_command_name(EditAction action) {
    switch (action) {
    case EditAction::Cut: return "cut";
    case EditAction::Copy: return "copy";
    case EditAction::Paste: return "paste";
    }
    __builtin_unreachable();
}

}  // namespace quelnor

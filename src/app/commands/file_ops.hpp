#pragma once
// The open folder's commands: the tree root, the last folder and the file
// operations of the tree.
#include <filesystem>

#include "base/error.hpp"

namespace quelnor {

namespace framework {
class AppHandle;
}
class CommandRegistry;

// A copy of the folder shown in the tree; "outside-root" when none is set.
Result<std::filesystem::path> tree_root_of(const framework::AppHandle& app);

void register_file_ops_commands(CommandRegistry& registry);

}  // namespace quelnor

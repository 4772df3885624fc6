#pragma once
// The open folder's commands: the tree root, the last folder and the file
// operations of the tree.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/states.hpp"
#include "base/error.hpp"
#include "framework/state.hpp"
#include "live_watch/live_watch.hpp"

namespace quelnor {

namespace framework {
class AppHandle;
}
class CommandRegistry;

// A copy of the folder shown in the tree; "outside-root" when none is set.
Result<std::filesystem::path> tree_root_of(const framework::AppHandle& app);
Result<std::filesystem::path> tree_root_of(framework::Managed<TreeRoot>& state);

// What setting the root needs from the application.
struct TreeRootEnv {
    std::function<bool(const std::filesystem::path&)> allowed;  // the file-system scope
    std::optional<std::filesystem::path> data_dir;              // where "last-folder.json" lives
    std::function<void(SetRoot, bool start)> tell_watcher;
};

// set_tree_root on the state: none clears the root; a folder must be allowed
// and is kept in canonical form, remembered as sent. The watcher hears of
// either, and is started only for a folder. A refused folder changes nothing.
Result<> set_tree_root(framework::Managed<TreeRoot>& state, const std::optional<std::string>& path,
                       const TreeRootEnv& env);

void register_file_ops_commands(CommandRegistry& registry);

}  // namespace quelnor

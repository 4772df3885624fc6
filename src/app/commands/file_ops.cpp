// The open folder's commands: argument decoding and replies around file_ops/.
#include "app/commands/file_ops.hpp"

#include "app/dispatch.hpp"
#include "app/states.hpp"

namespace quelnor {

using framework::AppHandle;

Result<std::filesystem::path> tree_root_of(const AppHandle& app) {
    auto root = app.state<TreeRoot>().with([](TreeRoot& t) { return t.root; });
    if (!root) return std::unexpected(Error::of("outside-root"));
    return *root;
}

void register_file_ops_commands(CommandRegistry& /*registry*/) {}

}  // namespace quelnor

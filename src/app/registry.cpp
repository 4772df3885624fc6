// Every command body the program has, registered in one place.
#include "app/commands/assets.hpp"
#include "app/commands/clipboard.hpp"
#include "app/commands/clipboard_image.hpp"
#include "app/commands/doc_io.hpp"
#include "app/commands/file_ops.hpp"
#include "app/commands/folder_search.hpp"
#include "app/commands/image_protocol.hpp"
#include "app/commands/live_watch.hpp"
#include "app/commands/open.hpp"
#include "app/commands/system.hpp"
#include "app/commands/wiki_link.hpp"
#include "app/dispatch.hpp"

namespace quelnor {

// Builds the command registry on the first call and returns the same one afterwards. Each register
// function adds its group to a local registry, which then initialises a const static, so callers
// can read it but not add to it. C++ runs that initialiser once even when threads race to it; if
// it throws, the next call starts again.
const CommandRegistry& command_registry() {
    static const CommandRegistry registry = [] {
        CommandRegistry r;
        register_system_commands(r);
        register_shell_commands(r);
        register_doc_io_commands(r);
        register_live_watch_commands(r);
        register_file_ops_commands(r);
        register_wiki_link_commands(r);
        register_folder_search_commands(r);
        register_image_protocol_commands(r);
        register_assets_commands(r);
        register_clipboard_image_commands(r);
        register_clipboard_commands(r);
        register_open_commands(r);
        return r;
    }();
    return registry;
}

}  // namespace quelnor

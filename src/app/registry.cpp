// Every command body the program has, registered in one place.
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/system_commands.hpp"
#include "doc_io/doc_io.hpp"
#include "live_watch/live_watch.hpp"

namespace quelnor {

const CommandRegistry& command_registry() {
    static const CommandRegistry registry = [] {
        CommandRegistry r;
        register_system_commands(r);
        register_shell_commands(r);
        register_doc_io_commands(r);
        register_live_watch_commands(r);
        return r;
    }();
    return registry;
}

}  // namespace quelnor

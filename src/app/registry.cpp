// Every command body the program has, registered in one place.
#include "app/commands.hpp"
#include "app/dispatch.hpp"

namespace quelnor {

const CommandRegistry& command_registry() {
    static const CommandRegistry registry = [] {
        CommandRegistry r;
        register_system_commands(r);
        return r;
    }();
    return registry;
}

}  // namespace quelnor

/*
 * Declares the hook that puts the open commands into a registry.
 */
#pragma once

namespace quelnor {

class CommandRegistry;

void register_open_commands(CommandRegistry& registry);

}  // namespace quelnor

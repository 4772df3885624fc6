/*
 * Declares the asset commands' registration, needing CommandRegistry only by name.
 */
#pragma once

namespace quelnor {

class CommandRegistry;

void register_assets_commands(CommandRegistry& registry);

}  // namespace quelnor

#pragma once
// resolve_wiki_link: wiki_link/ as a command, with the open folder read from
// the TreeRoot state.

namespace quelnor {

class CommandRegistry;

void register_wiki_link_commands(CommandRegistry& registry);

}  // namespace quelnor

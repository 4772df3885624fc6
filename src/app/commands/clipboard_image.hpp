#pragma once

namespace quelnor {

class CommandRegistry;

// probe_clipboard_image and save_clipboard_image: a picture on the system
// clipboard stored beside a document without passing through the page.
void register_clipboard_image_commands(CommandRegistry& registry);

}  // namespace quelnor

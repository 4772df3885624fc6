#pragma once
// The clipboard commands: copy_text, copy_html, copy_image,
// read_clipboard_text and clipboard_change_count. They run on the main
// thread and take effect in the order they were called; copy_image reads and
// converts its file on a blocking thread, and the commands called after it
// wait until its picture is on the clipboard.
#include <functional>

#include "framework/ipc.hpp"

namespace quelnor {

class CommandRegistry;

// Where copy_image does its file work, and how it gets back to the main
// thread to write the clipboard: the application's blocking pool and main
// loop for the registered commands.
struct ClipboardThreads {
    std::function<void(std::function<void()>)> blocking;
    std::function<void(std::function<void()>)> main;
};

// The bodies, main thread only; each answers its request's responder once
// (copy_image and read_clipboard_text later, from the main loop).
void copy_text_command(framework::IpcRequest& req);
void copy_html_command(framework::IpcRequest& req);
void copy_image_command(const ClipboardThreads& threads, framework::IpcRequest& req);
void read_clipboard_text_command(framework::IpcRequest& req);
void clipboard_change_count_command(framework::IpcRequest& req);

void register_clipboard_commands(CommandRegistry& registry);

}  // namespace quelnor

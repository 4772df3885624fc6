#pragma once
// Showing a file selected in the user's file manager.
#include <filesystem>

namespace quelnor::platform {

// Asks the file manager on the session bus (org.freedesktop.FileManager1
// ShowItems) to show the file or folder selected; when there is no bus,
// nobody serves the name or the call fails, the folder holding it is opened
// with its default application instead. Returns at once: the answer comes
// through the thread's main context. Reports no failure.
void reveal_path_in_finder(const std::filesystem::path& path);

}  // namespace quelnor::platform

#pragma once
// The GTK pieces of the window chrome and of quitting. Main thread only; every
// window argument is a GtkWindow* as handed out by the framework (null is
// tolerated and does nothing).
#include <string>

namespace quelnor::platform {

// Whether the event GTK is dispatching right now is a key press or release
// (a menu item fired through its accelerator or keyboard navigation).
bool current_event_is_key();

// The desktop's title-bar double-click action ("toggle-maximize", "minimize",
// "none", …); empty when the setting cannot be read.
std::string titlebar_double_click_setting();

bool window_is_fullscreen(void* window);
// Maximises the window, or restores it when it is maximised.
void toggle_maximize_window(void* window);
void minimize_window(void* window);

}  // namespace quelnor::platform

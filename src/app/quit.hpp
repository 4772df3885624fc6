#pragma once
// Quitting and the window chrome's native side: the quit menu item remembers
// whether a key fired it, so the web interface can tell Ctrl+Q from a click;
// the page's drag area gets the desktop's title-bar double-click action.
#include <chrono>
#include <string>
#include <string_view>

#include "app/states.hpp"
#include "framework/app.hpp"
#include "framework/state.hpp"

namespace quelnor {

// How long after the quit item fired by key quit_via_key still answers true.
inline constexpr std::chrono::seconds kQuitKeyWindow{2};

// Records one activation of the quit item, replacing the previous one.
void arm_quit_trigger(framework::Managed<QuitTrigger>& trigger, MonoTime now, bool by_key);
// quit_via_key with the clock read by the caller: consumes the trigger and
// answers whether it was armed by a key at most kQuitKeyWindow before `now`.
bool take_quit_trigger(framework::Managed<QuitTrigger>& trigger, MonoTime now);

// The menu-event hook: notes every activation of the item "quit".
void on_quit_menu_event(const framework::AppHandle& app, const framework::MenuEvent& event);

// The window-event hook that keeps the window buttons at their inset. GTK
// draws the title bar with its own buttons where the theme puts them, so
// there is nothing to put back.
void position_traffic_lights(const framework::AppHandle& app, const framework::WindowEvent& event);

enum class TitlebarAction { Zoom, Minimize, Nothing };
// The action for a value of GTK's "gtk-titlebar-double-click" setting.
TitlebarAction titlebar_action(std::string_view setting);
// titlebar_double_click: the action for the window `label`, unless it is in
// full screen. Main thread.
void titlebar_double_click(const framework::AppHandle& app, const std::string& label);

}  // namespace quelnor

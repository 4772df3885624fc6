#pragma once
// Keeping the input method out of mouse handling while no composition is open.
//
// The fault this answers is a platform one: a web view that offers mouse events
// to its input context lets the input method act on clicks. WebKitGTK routes
// mouse events to the page only; its GtkIMContext sees key events and the
// preedit, never button presses, so a click cannot disturb a composition and
// there is nothing to install. The entry point stays so that start-up reads the
// same on every platform.
namespace quelnor::platform {

inline void install_ime_mouse_fix(void* /*web_view*/) {}

}  // namespace quelnor::platform

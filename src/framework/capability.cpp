/*
 * Holds the fixed allow-list of built-in service commands and answers questions about it. The list
 * is a compile-time table of service and command pairs; one function tests a pair against it, and
 * two others hand out the whole table, as page-style names or as a read-only view. A second table
 * names the services themselves, so a caller can tell a refused service command from a name that
 * belongs to no service. Nothing here changes at run time, so calls may come in any order.
 */
#include "framework/capability.hpp"

#include <algorithm>
#include <array>

namespace quelnor::framework {

namespace {

// Reading the application and window state, events, menus, dialogs (the
// About dialog among them) and a narrow set of file commands. Where a menu
// item is on screen is answered only under --automation. Writing, copying,
// removing, renaming and watching files, and creating, moving or resizing
// windows, are not granted.
constexpr std::array kGranted = std::to_array<Grant>({
    {"app", "name"},
    {"app", "version"},
    {"app", "identifier"},
    {"app", "show_about"},
    {"event", "listen"},
    {"event", "unlisten"},
    {"event", "emit"},
    {"event", "emit_to"},
    {"menu", "new"},
    {"menu", "append"},
    {"menu", "prepend"},
    {"menu", "insert"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "items"},
    {"menu", "get"},
    {"menu", "popup"},
    {"menu", "set_as_app_menu"},
    {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"},
    {"menu", "set_as_help_menu_for_nsapp"},
    {"menu", "text"},
    {"menu", "set_text"},
    {"menu", "is_enabled"},
    {"menu", "set_enabled"},
    {"menu", "set_accelerator"},
    {"menu", "is_checked"},
    {"menu", "set_checked"},
    {"menu", "set_icon"},
    {"menu", "item_rect"},
    {"resources", "close"},
    {"window", "title"},
    {"window", "is_visible"},
    {"window", "is_fullscreen"},
    {"window", "is_focused"},
    {"window", "is_maximized"},
    {"window", "is_minimized"},
    {"window", "is_decorated"},
    {"window", "is_resizable"},
    {"window", "inner_size"},
    {"window", "outer_size"},
    {"window", "scale_factor"},
    {"window", "theme"},
    {"window", "start_dragging"},
    {"window", "set_title"},
    {"window", "set_fullscreen"},
    {"window", "set_theme"},
    {"window", "hide"},
    {"window", "minimize"},
    {"window", "destroy"},
    {"dialog", "message"},
    {"dialog", "open"},
    {"dialog", "save"},
    {"fs", "exists"},
    {"fs", "mkdir"},
    {"fs", "read_dir"},
    {"fs", "read_file"},
    {"fs", "read_text_file"},
    {"fs", "stat"},
    {"fs", "write_text_file"},
});

// Kept by hand apart from the grants: webview is listed here but has no entry in kGranted, so it
// is known as a service while each of its commands is refused.
constexpr std::array<std::string_view, 8> kServices = {"app",    "event",  "menu", "resources",
                                                       "window", "dialog", "fs",   "webview"};

}  // namespace

// Both parts must match the same entry exactly, without the "plugin:" prefix: window and hide
// pass, menu and hide do not.
bool capability_allows(std::string_view service, std::string_view command) {
    return std::any_of(kGranted.begin(), kGranted.end(),
                       [&](const Grant& g) { return g.service == service && g.command == command; });
}

std::vector<std::string> granted_commands() {
    std::vector<std::string> out;
    out.reserve(kGranted.size());
    // The pair window and hide becomes "plugin:window|hide"; names come out in table order.
    for (const auto& g : kGranted) out.push_back("plugin:" + std::string(g.service) + "|" + std::string(g.command));
    return out;
}

// The view points at static storage, so it stays valid for the whole run.
std::span<const Grant> granted_services() { return kGranted; }

bool is_builtin_service(std::string_view service) {
    return std::find(kServices.begin(), kServices.end(), service) != kServices.end();
}

}  // namespace quelnor::framework

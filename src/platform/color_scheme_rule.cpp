// The system colour-scheme decision, apart from GTK and D-Bus so that it can
// be tested on its own.
#include "platform/color_scheme.hpp"

namespace quelnor::platform {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

bool gtk_prefers_dark(const GtkScheme& gtk) {
    if (gtk.prefer_dark || ends_with(gtk.theme_name, "-dark")) return true;
    // GTK_THEME: "Adwaita:dark" names the variant, "Adwaita-dark" a dark theme.
    return ends_with(gtk.gtk_theme_env, ":dark") || ends_with(gtk.gtk_theme_env, "-dark");
}

bool system_prefers_dark(std::optional<std::uint32_t> portal, const GtkScheme& gtk) {
    if (portal == kPortalDark) return true;
    if (portal == kPortalLight) return false;
    return gtk_prefers_dark(gtk);
}

}  // namespace quelnor::platform

/*
 * Small GTK queries and actions for a window with its own title bar. Windows come in as untyped
 * pointers that must be GtkWindows; a null one reads as no state and makes the actions do nothing.
 */
#include "platform/window_chrome.hpp"

#include <gtk/gtk.h>

#include "platform/gobject_ptr.hpp"

namespace quelnor::platform {

bool current_event_is_key() {
    // GTK returns a copy of the event being handled, which has to be freed, or null outside event
    // handling.
    GdkEvent* ev = gtk_get_current_event();
    if (!ev) return false;
    UniqueWith<GdkEvent, gdk_event_free> held(ev);
    const GdkEventType type = gdk_event_get_event_type(ev);
    return type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE;
}

std::string titlebar_double_click_setting() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return {};
    gchar* value = nullptr;
    g_object_get(settings, "gtk-titlebar-double-click", &value, nullptr);
    GCharPtr held(value);
    return value ? value : "";
}

namespace {

GdkWindowState window_state(void* window) {
    if (!window) return GdkWindowState{};
    // There is no GdkWindow until the widget is realised; the empty state then reads as not
    // fullscreen.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

}  // namespace

bool window_is_fullscreen(void* window) { return (window_state(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }

void toggle_maximize_window(void* window) {
    if (!window) return;
    if (gtk_window_is_maximized(GTK_WINDOW(window))) gtk_window_unmaximize(GTK_WINDOW(window));
    else gtk_window_maximize(GTK_WINDOW(window));
}

void minimize_window(void* window) {
    if (window) gtk_window_iconify(GTK_WINDOW(window));
}

}  // namespace quelnor::platform

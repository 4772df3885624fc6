// The application, event and window services of the framework.
#include <nlohmann/json.hpp>

#include "framework/args.hpp"
#include "framework/bridge_script.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/internal.hpp"

namespace quelnor::framework {

using nlohmann::json;

namespace {

// Resolves the call with v as compact JSON. Bytes that are not valid UTF-8 are replaced, because
// dump would otherwise throw on them and the page would get no reply from here.
void ok(const IpcRequest& req, const json& v) {
    req.responder.resolve(v.dump(-1, ' ', false, json::error_handler_t::replace));
}

using Text = args::Text<kMaxTextArg>;

// Rejects the call when decoding failed; true then.
bool rejected(const args::Args& a) {
    // Callers return true right after this: the call has its answer and must not get a second one.
    if (a.failed()) a.reject();
    return a.failed();
}

}  // namespace

// Delivers an event by running a script in the page. The name is quoted here, but payload_json
// goes into the script as it stands, so it must already be valid JSON; an empty one becomes null.
// A window without a bridge, or whose view on_destroy has cleared, is skipped. No callback is
// passed, so the outcome of the script goes unnoticed.
void emit_to_window(Window& win, std::string_view event, const std::string& payload_json) {
    if (!win.view || !win.bridge) return;
    std::string script = event_script(json_quote(event), payload_json.empty() ? "null" : payload_json);
    webkit_web_view_evaluate_javascript(win.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string current_theme() {
    GtkSettings* gs = gtk_settings_get_default();
    gboolean dark = FALSE;
    gchar* name = nullptr;
    // Without default settings the dark flag stays FALSE and the name null, which leaves the
    // decision to GTK_THEME alone. The name is a copy that held frees.
    if (gs) g_object_get(gs, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
    GCharPtr held(name);
    const char* env = g_getenv("GTK_THEME");
    bool is_dark = platform::gtk_prefers_dark(
        {.prefer_dark = dark != FALSE, .theme_name = name ? name : "", .gtk_theme_env = env ? env : ""});
    return is_dark ? "dark" : "light";
}

namespace {

// Runs however the dialog goes away, so show_about never presents a destroyed widget.
void forget_about(GtkWidget*, gpointer data) { static_cast<Window*>(data)->about = nullptr; }

// The program's About dialog over the window, with the window's own icon;
// asked again while it is open, it comes to the front instead of doubling.
void show_about(const AppCore& core, Window& win) {
    if (win.about) {
        gtk_window_present(GTK_WINDOW(win.about));
        return;
    }
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* about = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(about, core.config.product_name.c_str());
    gtk_about_dialog_set_version(about, core.config.version.c_str());
    // Without a logo GTK shows the "missing image" icon.
    GdkPixbuf* icon = win.window ? gtk_window_get_icon(win.window) : nullptr;
    // The window's icon is borrowed, while the scaled copy is ours; the dialog takes its own
    // reference, so the copy may go at the end of this block. When scaling fails, the unscaled
    // icon serves.
    if (icon) {
        constexpr int kLogoSize = 64;
        GObjectPtr<GdkPixbuf> logo(gdk_pixbuf_scale_simple(icon, kLogoSize, kLogoSize, GDK_INTERP_HYPER));
        gtk_about_dialog_set_logo(about, logo ? logo.get() : icon);
    } else {
        gtk_about_dialog_set_logo_icon_name(about, nullptr);
    }
    if (win.window) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), win.window);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    }
    // The Close button only emits a response, and no gtk_dialog_run waits for it, so this handler
    // is what takes the dialog down.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    g_signal_connect(dialog, "destroy", G_CALLBACK(forget_about), &win);
    win.about = dialog;
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

// False means the command is unknown here and the request is still unanswered; true means it has
// been answered.
bool app_service(AppCore& core, Window& win, std::string_view cmd, IpcRequest& req) {
    if (cmd == "name") ok(req, core.config.product_name);
    else if (cmd == "version") ok(req, core.config.version);
    else if (cmd == "identifier") ok(req, core.config.identifier);
    else if (cmd == "show_about") {
        show_about(core, win);
        ok(req, nullptr);
    } else return false;
    return true;
}

bool event_service(AppCore& core, Window& win, std::string_view cmd, IpcRequest& req) {
    const bool subscribe = cmd == "listen" || cmd == "unlisten";
    // emit_to: page-to-page events go to every page with the bridge, like emit.
    const bool emit = cmd == "emit" || cmd == "emit_to";
    // Unknown commands leave before any argument is decoded, as decoding could reject a request
    // that is not ours.
    if (!subscribe && !emit) return false;
    args::Args a(req);
    std::string event = a.get<Text>("event").value;
    std::optional<json> payload = emit ? a.opt<json>("payload") : std::nullopt;
    if (rejected(a)) return true;
    // An empty name decodes without error, so it needs its own check before the listeners change.
    if (event.empty()) {
        req.responder.reject_message("missing event name");
        return true;
    }
    if (cmd == "listen") win.listeners.insert(event);
    else if (cmd == "unlisten") win.listeners.erase(event);
    else core.handle().emit(event, payload ? payload->dump(-1, ' ', false, json::error_handler_t::replace) : "null");
    ok(req, nullptr);
    return true;
}

bool window_service(AppCore& core, Window& win, std::string_view cmd, IpcRequest& req) {
    GtkWindow* w = win.window;
    // on_destroy clears win.window. From then on every command is rejected here, unknown ones too,
    // so the branches below use w unchecked.
    if (!w) {
        req.responder.reject_message("window not found");
        return true;
    }
    // There is no GdkWindow before the widget is realized; the state is then 0, and full screen,
    // maximized and minimized all read false.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    if (cmd == "title") {
        ok(req, gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
    } else if (cmd == "set_title") {
        args::Args a(req);
        auto title = a.get<Text>("value");
        if (rejected(a)) return true;
        gtk_window_set_title(w, title.value.c_str());
        ok(req, nullptr);
    } else if (cmd == "is_visible") {
        // A gboolean is an int: without the cast the page would get 1 or 0 instead of true or
        // false.
        ok(req, static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
    } else if (cmd == "is_fullscreen") {
        ok(req, (state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    } else if (cmd == "is_maximized") {
        ok(req, (state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
    } else if (cmd == "is_minimized") {
        ok(req, (state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    } else if (cmd == "is_focused") {
        ok(req, static_cast<bool>(gtk_window_is_active(w)));
    } else if (cmd == "is_decorated") {
        ok(req, static_cast<bool>(gtk_window_get_decorated(w)));
    } else if (cmd == "is_resizable") {
        ok(req, static_cast<bool>(gtk_window_get_resizable(w)));
    } else if (cmd == "inner_size" || cmd == "outer_size") {
        int width = 0, height = 0;
        // The inner size is what the web view was allotted; without a view it falls back to the
        // window's size. Both are in GTK's logical pixels: at a scale factor of 2, a width of 800
        // covers 1600 device pixels.
        if (cmd == "inner_size" && win.view) {
            width = gtk_widget_get_allocated_width(GTK_WIDGET(win.view));
            height = gtk_widget_get_allocated_height(GTK_WIDGET(win.view));
        } else {
            gtk_window_get_size(w, &width, &height);
        }
        ok(req, json{{"width", width}, {"height", height}});
    } else if (cmd == "scale_factor") {
        ok(req, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    } else if (cmd == "theme") {
        ok(req, current_theme());
    } else if (cmd == "set_theme") {
        // null follows the system again; "dark" / "light" force one.
        args::Args a(req);
        auto theme = a.opt<std::string>("value");
        // Only a value that was sent is checked, and a wrong one is refused before the colours or
        // the theme file change.
        if (theme) a.variant("value", *theme, {"light", "dark"});
        if (rejected(a)) return true;
        // "dark" becomes true, "light" false and null no value, which remember_theme stores as the
        // words dark, light and system.
        std::optional<bool> dark = theme ? std::optional<bool>(*theme == "dark") : std::nullopt;
        core.color_scheme->force(dark);
        remember_theme(core, dark);
        ok(req, nullptr);
    } else if (cmd == "set_fullscreen") {
        args::Args a(req);
        bool on = a.get<bool>("value");
        if (rejected(a)) return true;
        // These only ask the window manager, so the reply may come before the change;
        // on_window_state tells the page when it has happened.
        if (on) gtk_window_fullscreen(w);
        else gtk_window_unfullscreen(w);
        ok(req, nullptr);
    } else if (cmd == "hide") {
        gtk_widget_hide(GTK_WIDGET(w));
        ok(req, nullptr);
    } else if (cmd == "minimize") {
        gtk_window_iconify(w);
        ok(req, nullptr);
    } else if (cmd == "destroy") {
        ok(req, nullptr);
        // After the reply: destroying the window takes its web view with it.
        std::weak_ptr<AppCore> weak = core.self;
        // The task runs later, when win may be gone, so it carries a copy of the label and looks
        // the window up again. The weak pointer keeps it from prolonging the core's life.
        std::string label = win.label;
        core.post([weak, label] {
            auto c = weak.lock();
            if (!c) return;
            if (Window* x = c->find(label); x && x->window) gtk_widget_destroy(GTK_WIDGET(x->window));
        });
    } else if (cmd == "start_dragging") {
        // The window manager needs the button, position and time of the press that starts the
        // drag. Outside an event, button 1, the pointer's present position and GDK_CURRENT_TIME
        // stand in. The event is a copy and has to be freed.
        GdkEvent* ev = gtk_get_current_event();
        int button = 1;
        gint root_x = 0, root_y = 0;
        guint32 time = GDK_CURRENT_TIME;
        if (ev) {
            gdouble rx = 0, ry = 0;
            guint b = 0;
            if (gdk_event_get_root_coords(ev, &rx, &ry)) root_x = int(rx), root_y = int(ry);
            // The getter fails for an event that has no button, and then 1 stays.
            if (gdk_event_get_button(ev, &b)) button = int(b);
            time = gdk_event_get_time(ev);
            gdk_event_free(ev);
        } else if (GdkDisplay* d = gdk_display_get_default()) {
            GdkSeat* seat = gdk_display_get_default_seat(d);
            if (seat) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &root_x, &root_y);
        }
        gtk_window_begin_move_drag(w, button, root_x, root_y, time);
        ok(req, nullptr);
    } else {
        return false;
    }
    return true;
}

}  // namespace quelnor::framework

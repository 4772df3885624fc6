// Windows and their web views: creation, the web view's navigation, load,
// drag-and-drop and close signals, the window's key, focus, size and close
// signals, the theme, and the web context's automation sessions.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/fs_util.hpp"
#include "framework/bridge_script.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/internal.hpp"

namespace quelnor::framework {

namespace {

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* core = static_cast<AppCore*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    auto h = core->handle();
    Window* win = core->find(view);
    std::string label = win ? win->label : "";
    for (auto& p : core->plugins) {
        if (!p->on_navigation(h, label, uri ? uri : "")) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

std::vector<std::string> uris_to_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    GStrvPtr uris(gtk_selection_data_get_uris(data));
    if (!uris) return paths;
    for (gchar** u = uris.get(); *u; ++u) {
        if (GCharPtr file{g_filename_from_uri(*u, nullptr, nullptr)}) paths.emplace_back(file.get());
    }
    return paths;
}

std::string position_json(int x, int y) {
    return R"({"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->view), "quelnor-core"));
    bool enter = !win->drag_inside;
    if (enter) {
        win->drag_paths.clear();
        win->drop_pending = false;
    }
    win->drag_inside = true;
    win->drag_x = x, win->drag_y = y;
    core->web_view_event({enter ? WebViewEventKind::DragEnter : WebViewEventKind::DragOver, win->label, {}});
    emit_to_window(*win, enter ? "quelnor://drag-enter" : "quelnor://drag-over",
                   R"({"position":)" + position_json(x, y) + "}");
    return FALSE;  // WebKit handles the drag itself
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->view), "quelnor-core"));
    win->drag_inside = false;
    // GTK sends a leave right before a drop as well; only a leave without a drop counts.
    if (!win->drop_pending) {
        core->web_view_event({WebViewEventKind::DragLeave, win->label, {}});
        emit_to_window(*win, "quelnor://drag-leave", "null");
    }
}

// The dropped files go to the page at the drop point, once.
void deliver_drop(Window* win, std::vector<std::string> paths) {
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->view), "quelnor-core"));
    win->drop_pending = false;
    win->drag_paths.clear();
    if (paths.empty()) return;
    // Dropping a file on the window hands it to the program, as picking it in
    // a file dialog does: the page may read it (to insert or open it).
    for (const auto& p : paths) core->scope->allow_file(p);
    emit_to_window(*win, "quelnor://drag-drop",
                   R"({"paths":)" +
                       nlohmann::json(paths).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                       R"(,"position":)" + position_json(win->drag_x, win->drag_y) + "}");
    core->web_view_event({WebViewEventKind::DragDrop, win->label, std::move(paths)});
}

// WebKit asks for the data as soon as the files enter the view and does not
// ask again on the drop: the files seen while hovering are the ones dropped.
// Without them yet, the drop waits for the data to arrive.
gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* win = static_cast<Window*>(data);
    win->drag_x = x, win->drag_y = y;
    if (!win->drag_paths.empty()) deliver_drop(win, std::move(win->drag_paths));
    else win->drop_pending = true;
    return FALSE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* sel, guint, guint,
                           gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto paths = uris_to_paths(sel);
    if (!win->drop_pending) {
        win->drag_paths = std::move(paths);  // asked for while hovering
        return;
    }
    deliver_drop(win, std::move(paths));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->view), "quelnor-core"));
    // A new page has no listeners yet.
    win->listeners.clear();
    core->web_view_event({WebViewEventKind::LoadStarted, win->label, {}});
}

// A key the page left unhandled and no accelerator took, on its way through
// the window's other handlers; null otherwise.
const GdkEventKey* handed_back = nullptr;

// The page sees a key before any menu accelerator: WebKit answers every key at
// once and hands back the ones the page left unhandled, which then reach the
// accelerators here. One that no accelerator takes goes on to the menu bar's
// F10 and the window's own handler, which would give it to the view again:
// WebKit would take it for a new key and hand it back again, without end.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    handed_back = nullptr;
    GtkWindow* window = GTK_WINDOW(widget);
    if (gtk_window_propagate_key_event(window, event)) return TRUE;
    if (gtk_window_activate_key(window, event)) return TRUE;
    handed_back = event;
    return FALSE;
}

gboolean on_view_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
    if (event != handed_back) return FALSE;
    handed_back = nullptr;
    return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->window), "quelnor-core"));
    core->window_event(WindowEventKind::CloseRequested, win->label);
    // A page that listens decides: it hides or destroys the window itself.
    if (win->listeners.contains("quelnor://close-requested")) {
        emit_to_window(*win, "quelnor://close-requested", "null");
        return TRUE;
    }
    return FALSE;
}

std::string size_json(int width, int height) {
    return R"({"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) + "}";
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->window), "quelnor-core"));
    core->window_event(WindowEventKind::Resized, win->label);
    emit_to_window(*win, "quelnor://resized", size_json(ev->width, ev->height));
    return FALSE;
}

// X11 may report entering or leaving full screen after the resize that comes
// with it, so the page reads the state again here: "fullscreen-changed" with
// the new state, and "resized" once more for pages that read it on resize.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* ev, gpointer data) {
    if ((ev->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) == 0) return FALSE;
    auto* win = static_cast<Window*>(data);
    const bool fullscreen = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    emit_to_window(*win, "quelnor://fullscreen-changed",
                   fullscreen ? R"({"fullscreen":true})" : R"({"fullscreen":false})");
    if (GdkWindow* gdk = gtk_widget_get_window(widget))
        emit_to_window(*win, "quelnor://resized", size_json(gdk_window_get_width(gdk), gdk_window_get_height(gdk)));
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->window), "quelnor-core"));
    std::string label = win->label;
    win->window = nullptr;
    win->view = nullptr;
    core->window_event(WindowEventKind::Destroyed, label);
    // The main window is the program: once it is gone, hidden helper windows
    // (views that render or import off screen) must not keep a windowless
    // process alive.
    bool any = false;
    for (auto& w : core->windows) any = any || w->window != nullptr;
    if (label == "main" || !any) core->request_exit(0);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->window), "quelnor-core"));
    core->window_event(WindowEventKind::Focused, win->label);
    emit_to_window(*win, "quelnor://focus", "null");
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->window), "quelnor-core"));
    core->window_event(WindowEventKind::Unfocused, win->label);
    emit_to_window(*win, "quelnor://blur", "null");
    return FALSE;
}

void on_theme_changed(GObject*, GParamSpec*, gpointer data) {
    auto* core = static_cast<AppCore*>(data);
    std::string payload = R"({"theme":")" + current_theme() + "\"}";
    for (auto& w : core->windows) {
        if (!w->window) continue;
        core->window_event(WindowEventKind::ThemeChanged, w->label);
        emit_to_window(*w, "quelnor://theme-changed", payload);
    }
}

// A web view asked to close itself (WebDriver's quit does this): close its window.
void on_view_close(WebKitWebView*, gpointer data) {
    auto* win = static_cast<Window*>(data);
    if (win->window) gtk_widget_destroy(GTK_WIDGET(win->window));
}

// The page draws its own context menus and cancels the right clicks it
// handles; one that reaches here was left to the system. In a text field that
// is the editing part of the engine's menu (cut, copy, paste, spelling…), as a
// native entry offers; its page items (Back, Reload, Inspect, Open Link…)
// never show, and outside text fields nothing does.
bool is_editing_action(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return true;
    default: return false;
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
    std::vector<WebKitContextMenuItem*> items;
    for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next)
        items.push_back(static_cast<WebKitContextMenuItem*>(l->data));
    // Keep the editing items, and a separator only between two kept groups.
    bool kept_item = false;
    WebKitContextMenuItem* pending_separator = nullptr;
    for (auto* item : items) {
        if (webkit_context_menu_item_is_separator(item)) {
            if (!kept_item || pending_separator != nullptr) {
                webkit_context_menu_remove(menu, item);
            } else {
                pending_separator = item;
            }
            continue;
        }
        if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        kept_item = true;
        pending_separator = nullptr;
    }
    if (pending_separator != nullptr) webkit_context_menu_remove(menu, pending_separator);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* core = static_cast<AppCore*>(data);
    Window* main = core->windows.empty() ? nullptr : core->windows.front().get();
    return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* core = static_cast<AppCore*>(data);
    UniqueWith<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), core->config.product_name.c_str());
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), core);
}

}  // namespace

void create_window(AppCore* core, const WindowConfig& wc, bool with_bridge) {
    auto win = std::make_unique<Window>();
    win->label = wc.label;
    win->bridge = with_bridge;

    // The web view takes references of its own to the content manager and the settings.
    GObjectPtr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
    if (with_bridge) {
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), "ipc", nullptr);
        g_signal_connect(ucm.get(), "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc_message), win.get());
        std::string src = bridge_script(core->ipc_token);
        UniqueWith<WebKitUserScript, webkit_user_script_unref> script(
            webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(ucm.get(), script.get());
    }
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), g_getenv("QUELNOR_DEVTOOLS") != nullptr);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core->context, "user-content-manager", ucm.get(), "settings",
                     settings.get(), "is-controlled-by-automation", core->config.automation ? TRUE : FALSE, nullptr));
    win->view = view;
    g_object_set_data(G_OBJECT(view), "quelnor-core", core);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), core);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), win.get());
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), win.get());
    if (wc.drag_drop) {
        g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), win.get());
        g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), win.get());
        g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), win.get());
        g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), win.get());
    }

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    win->window = window;
    g_object_set_data(G_OBJECT(window), "quelnor-core", core);
    gtk_window_set_title(window, wc.title.c_str());
    gtk_window_set_default_size(window, wc.width, wc.height);
    if (wc.min_width > 0 || wc.min_height > 0) {
        GdkGeometry geo{};
        geo.min_width = wc.min_width;
        geo.min_height = wc.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &geo, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, wc.resizable);
    gtk_window_set_decorated(window, wc.decorations);
    if (!core->config.icon_rgba.empty() && core->config.icon_size > 0 &&
        core->config.icon_rgba.size() ==
            static_cast<std::size_t>(core->config.icon_size) * core->config.icon_size * 4) {
        GBytesPtr px(g_bytes_new(core->config.icon_rgba.data(), core->config.icon_rgba.size()));
        GObjectPtr<GdkPixbuf> pb(gdk_pixbuf_new_from_bytes(px.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                           core->config.icon_size, core->config.icon_size,
                                                           core->config.icon_size * 4));
        gtk_window_set_icon(window, pb.get());
    }
    win->accel = gtk_accel_group_new();
    gtk_window_add_accel_group(window, win->accel);
    win->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(win->box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), win->box);
    gtk_widget_show(win->box);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_view_key_press), nullptr);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), win.get());
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), win.get());
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), win.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), win.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), win.get());
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), win.get());

    gtk_widget_show(GTK_WIDGET(view));
    if (wc.visible) {
        gtk_widget_show(GTK_WIDGET(window));
        if (wc.focus) gtk_window_present(window);
    }
    core->windows.push_back(std::move(win));

    // The page reads the colour scheme as it paints first: it loads once the
    // system's scheme is known, or the short wait for the portal has passed.
    std::string url = std::string(kAppOrigin) + "/" + wc.url;
    core->color_scheme->when_ready([weak = core->self, label = wc.label, url] {
        auto c = weak.lock();
        if (!c) return;
        if (Window* w = c->find(label); w && w->view) webkit_web_view_load_uri(w->view, url.c_str());
    });
}

void enable_automation(AppCore& core) {
    webkit_web_context_set_automation_allowed(core.context, TRUE);
    g_signal_connect(core.context, "automation-started", G_CALLBACK(on_automation_started), &core);
}

namespace {

std::filesystem::path theme_file(const AppCore& core) {
    return std::filesystem::path(core.config.web_data_dir) / "window-theme";
}

std::string theme_word(std::optional<bool> dark) {
    if (!dark) return "system";
    return *dark ? "dark" : "light";
}

std::optional<std::string> read_theme_word(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string word;
    if (!in || !std::getline(in, word)) return std::nullopt;
    return word;
}

// The theme file is written on a worker: a write flushes to the disk, and on
// the main loop that flush would hold up the window while it paints the new
// theme. One write at a time, so the last choice is the one left.
struct ThemeFileWrites {
    std::mutex mutex;
    std::map<std::filesystem::path, std::string> wanted;  // file → word
    bool writing = false;
};

}  // namespace

void remember_theme(const AppCore& core, std::optional<bool> dark) {
    if (core.config.web_data_dir.empty()) return;
    static const auto writes = std::make_shared<ThemeFileWrites>();
    {
        std::lock_guard lock(writes->mutex);
        writes->wanted[theme_file(core)] = theme_word(dark);
        if (writes->writing) return;
        writes->writing = true;
    }
    core.runtime->spawn_blocking([writes = writes] {
        for (;;) {
            std::filesystem::path file;
            std::string word;
            {
                std::lock_guard lock(writes->mutex);
                if (writes->wanted.empty()) {
                    writes->writing = false;
                    return;
                }
                auto first = writes->wanted.extract(writes->wanted.begin());
                file = std::move(first.key());
                word = std::move(first.mapped());
            }
            // Losing it only costs the next start a moment in the other colours.
            if (read_theme_word(file) != word) (void)atomic_write(file, word);
        }
    });
}

void apply_remembered_theme(AppCore& core) {
    if (core.config.web_data_dir.empty()) return;
    auto word = read_theme_word(theme_file(core));
    if (word == "dark") core.color_scheme->force(true);
    else if (word == "light") core.color_scheme->force(false);
}

void follow_theme(AppCore& core) {
    GtkSettings* gs = gtk_settings_get_default();
    if (gs) {
        g_signal_connect(gs, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), &core);
        g_signal_connect(gs, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_changed), &core);
    }
}

}  // namespace quelnor::framework

#pragma once
// Internals shared by the framework's GTK sources: the application core, its
// windows, and the built-in services. Not for use outside src/framework.
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "framework/capability.hpp"
#include "framework/commands.hpp"
#include "framework/fs_scope.hpp"
#include "platform/color_scheme.hpp"
#include "runtime/runtime.hpp"

namespace quelnor::framework {

// Largest text argument of the window, menu and dialog services (a title, a
// label, a message), in bytes.
inline constexpr std::size_t kMaxTextArg = std::size_t{64} << 10;

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

inline bool is_app_page(const char* uri) { return uri && starts_with(uri, std::string(kAppOrigin) + "/"); }

struct Window {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* box = nullptr;      // menu bar above the view
    GtkWidget* menubar = nullptr;  // the installed application menu, if any
    GtkAccelGroup* accel = nullptr;
    GtkWidget* about = nullptr;  // the About dialog while it is open
    bool bridge = false;
    bool drop_pending = false;
    bool drag_inside = false;
    // The files of the drag under way, as the web view asked for them while
    // they hovered: it does not ask again when they are dropped.
    std::vector<std::string> drag_paths;
    int drag_x = 0, drag_y = 0;
    // Events the page listens for; cleared when a new page starts loading.
    std::set<std::string> listeners;
};

struct AppCore;
struct MenuTable;

// The framework's own services, reached as "plugin:<service>|<command>" after
// the capability check. Each answers false for a command it does not have.
bool app_service(AppCore&, Window&, std::string_view cmd, IpcRequest& req);
bool event_service(AppCore&, Window&, std::string_view cmd, IpcRequest& req);
bool window_service(AppCore&, Window&, std::string_view cmd, IpcRequest& req);
bool menu_service(AppCore&, Window&, std::string_view cmd, IpcRequest& req);
bool dialog_service(AppCore&, Window&, std::string_view cmd, IpcRequest& req);
bool fs_service(AppCore&, Window&, std::string_view cmd, IpcRequest& req);

// Sends an event to one window's page.
void emit_to_window(Window& win, std::string_view event, const std::string& payload_json);
// "dark" or "light", from the GTK settings.
std::string current_theme();

std::shared_ptr<MenuTable> make_menu_table();
// The live widgets of a menu entry: its item in the menu bar and in open popups.
std::vector<GtkWidget*> menu_widgets(const MenuTable& table, std::uint32_t rid);
// Performs a standard edit on the window's web view the way the Edit menu
// does: "undo", "redo", "cut", "copy", "paste" or "selectAll"; anything else,
// or a window without a view, does nothing.
void run_predefined(Window& win, std::string_view what);

// The IPC transport (ipc_transport.cpp): the "ipc" script message handler of a
// window with the bridge (`window` is its Window), and the raw-body calls
// POSTed to quelnor://localhost/ipc/<command> from the main page.
gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer window);
void handle_raw_ipc(AppCore* core, WebKitURISchemeRequest* request, Window* win, std::string_view path);

// URL schemes (schemes.cpp): answers a scheme request; registers the app
// scheme and the program's schemes with the core's web context.
void finish_response(WebKitURISchemeRequest* request, SchemeResponse r);
void register_schemes(AppCore& core);

// Windows (window.cpp): creates a window with its web view, the bridge only
// when asked; lets WebDriver drive the main web view; tells every page when
// the GTK theme changes.
void create_window(AppCore* core, const WindowConfig& wc, bool with_bridge);
void enable_automation(AppCore& core);
void follow_theme(AppCore& core);
// The theme the page last asked the window for (true dark, false light, none
// the system's), kept beside the web view's storage: the window takes it
// before the page runs, so it does not start in the other colours.
void remember_theme(const AppCore& core, std::optional<bool> dark);
void apply_remembered_theme(AppCore& core);
// "CmdOrCtrl+Shift+G" → a GDK key and modifiers; false when it cannot be read.
bool parse_accelerator(std::string_view text, unsigned& key, unsigned& mods);

struct AppCore {
    AppConfig config;
    std::unique_ptr<StateRegistry> states;
    std::unique_ptr<runtime::Runtime> runtime;
    std::unique_ptr<FsScope> scope = std::make_unique<FsScope>();
    std::vector<std::unique_ptr<Plugin>> plugins;
    std::vector<std::pair<std::string, SchemeHandler>> schemes;
    std::vector<MenuHook> menu_hooks;
    std::vector<WebViewHook> web_view_hooks;
    std::vector<WindowHook> window_hooks;
    // Every name the page may call: the granted service commands, then the program's.
    CommandTable commands;
    SetupHook setup;
    RunEventHandler on_run_event;

    std::string ipc_token;
    WebKitWebContext* context = nullptr;
    std::vector<std::unique_ptr<Window>> windows;
    std::weak_ptr<AppCore> self;

    std::mutex queue_mutex;
    std::deque<std::function<void()>> queue;
    bool drain_scheduled = false;

    std::shared_ptr<MenuTable> menus = make_menu_table();
    // The system's colour scheme, written to GTK's prefer-dark setting; set
    // once GTK is up.
    std::unique_ptr<platform::ColorScheme> color_scheme;

    bool running = false;
    bool quitting = false;
    int exit_code = 0;

    AppHandle handle() { return AppHandle(self.lock()); }

    Window* find(std::string_view label) {
        for (auto& w : windows)
            if (w->label == label) return w.get();
        return nullptr;
    }
    Window* find(WebKitWebView* view) {
        for (auto& w : windows)
            if (w->view == view) return w.get();
        return nullptr;
    }

    void post(std::function<void()> f) {
        std::lock_guard lk(queue_mutex);
        queue.push_back(std::move(f));
        if (!drain_scheduled) {
            drain_scheduled = true;
            g_idle_add_full(G_PRIORITY_DEFAULT, &AppCore::drain, this, nullptr);
        }
    }

    static gboolean drain(gpointer data) {
        auto* core = static_cast<AppCore*>(data);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lk(core->queue_mutex);
            batch.swap(core->queue);
            core->drain_scheduled = false;
        }
        for (auto& f : batch) f();
        return G_SOURCE_REMOVE;
    }

    void run_event(RunEvent& ev) {
        if (on_run_event) on_run_event(handle(), ev);
    }

    void request_exit(int code) {
        if (quitting) return;
        RunEvent ev{.kind = RunEventKind::ExitRequested, .exit_code = code};
        run_event(ev);
        if (ev.prevented) return;
        quitting = true;
        exit_code = code;
        if (running) gtk_main_quit();
    }

    void window_event(WindowEventKind kind, const std::string& label) {
        WindowEvent ev{kind, label};
        auto h = handle();
        for (auto& hook : window_hooks) hook(h, ev);
    }

    void web_view_event(const WebViewEvent& ev) {
        auto h = handle();
        for (auto& hook : web_view_hooks) hook(h, ev);
    }

    void deliver_event(const std::string& script) {
        for (auto& w : windows)
            if (w->bridge && w->view)
                webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr);
    }

    // Puts each granted "plugin:<service>|<command>" into the command table,
    // answered by its service for the window that sent the call.
    void add_service_commands();

    // The transport's entry. Arguments are checked by each body; this catch is
    // only the last guard, so one failing call never ends the program.
    void route(IpcRequest& req) {
        Responder responder = req.responder;  // req may be moved from when a body throws
        std::string cmd = req.cmd;
        try {
            route_unguarded(req);
        } catch (const std::exception& e) {
            reject_failed_call(responder, cmd, e.what());
        } catch (...) {
            reject_failed_call(responder, cmd, "unknown exception");
        }
    }

    void route_unguarded(IpcRequest& req) {
        auto h = handle();
        if (starts_with(req.cmd, "plugin:")) {
            std::string_view rest = std::string_view(req.cmd).substr(7);
            auto bar = rest.find('|');
            if (bar != std::string_view::npos) {
                std::string_view name = rest.substr(0, bar), cmd = rest.substr(bar + 1);
                if (is_builtin_service(name)) {
                    Window* win = find(req.window);
                    if (!win || win->label != "main" || !capability_allows(name, cmd)) {
                        req.responder.reject_message(std::string(name) + "." + std::string(cmd) + " not allowed");
                        return;
                    }
                    if (run_command(commands, h, req)) return;
                } else {
                    for (auto& p : plugins)
                        if (p->name() == name && p->invoke(h, cmd, req)) return;
                }
            }
        } else if (run_command(commands, h, req)) {
            return;
        }
        req.responder.reject_message("Command " + req.cmd + " not found");
    }
};

}  // namespace quelnor::framework

// The GTK3 + WebKitGTK side of the framework: AppHandle, Builder and App, the
// main loop and events. Windows, URL schemes and the IPC transport have files
// of their own (window.cpp, schemes.cpp, ipc_transport.cpp).
#include "framework/app.hpp"

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/log.hpp"
#include "framework/bridge_script.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/internal.hpp"
#include "framework/single_instance.hpp"
#include "runtime/runtime.hpp"

namespace quelnor::framework {

// Ends the process through abort, so no destructors or exit handlers run; stderr is flushed first
// because abort need not do it.
[[noreturn]] void fatal(const char* what) {
    log_printf("framework", "fatal: %s", what);
    std::fflush(stderr);
    std::abort();
}

namespace {

// The initial value matches no running thread, so on_main_thread is false everywhere until
// Builder::build stores the caller's id.
std::atomic<std::thread::id> g_main_thread{};

// Returns 16 random bytes as 32 lower-case hex digits. getrandom may deliver fewer bytes than
// asked for, so the loop goes on filling from where the last call ended.
std::string random_token() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) fatal("getrandom failed");
        got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // The high half goes first: the byte 0xa7 becomes "a7".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread.load(); }

namespace {

// Another launch handed over its files, or asks for the window back.
void on_instance_message(const std::weak_ptr<AppCore>& weak, InstanceMessage message) {
    // The socket watcher holds only a weak reference, so a message that comes in after the core is
    // gone is dropped here.
    auto core = weak.lock();
    if (!core) return;
    RunEvent ev{.kind = message.kind == InstanceMessage::Kind::Opened ? RunEventKind::Opened : RunEventKind::Reopen};
    ev.paths = std::move(message.paths);
    // One visible window is enough. An entry whose native window is null counts as not visible.
    for (auto& w : core->windows)
        ev.has_visible_windows = ev.has_visible_windows || (w->window && gtk_widget_get_visible(GTK_WIDGET(w->window)));
    core->run_event(ev);
}

}  // namespace

// ---- AppHandle ---------------------------------------------------------------

const StateRegistry& AppHandle::states() const { return *core_->states; }

void AppHandle::emit(std::string_view event, const std::string& payload_json) const {
    // The name is quoted as a JSON string, but the payload goes in as it stands, so the caller
    // must pass valid JSON; an empty payload becomes null.
    std::string script = event_script(json_quote(event), payload_json.empty() ? "null" : payload_json);
    // A weak reference keeps a queued event from extending the core's life; an event whose core is
    // gone by then is dropped.
    std::weak_ptr<AppCore> weak = core_;
    // Through the one ordered queue, so events from any thread arrive in emit order.
    core_->post([weak, script = std::move(script)] {
        if (auto core = weak.lock()) core->deliver_event(script);
    });
}

void AppHandle::run_on_main(std::function<void()> f) const { core_->post(std::move(f)); }

// Takes the same queue as emit, so events this thread emitted before asking to exit are handed
// over first.
void AppHandle::exit(int code) const {
    std::weak_ptr<AppCore> weak = core_;
    core_->post([weak, code] {
        if (auto core = weak.lock()) core->request_exit(code);
    });
}

runtime::Runtime& AppHandle::runtime() const { return *core_->runtime; }
FsScope& AppHandle::fs_scope() const { return *core_->scope; }
const AppConfig& AppHandle::config() const { return core_->config; }

void* AppHandle::native_window(std::string_view label) const {
    Window* w = core_->find(label);
    return w ? w->window : nullptr;
}

void* AppHandle::native_web_view(std::string_view label) const {
    Window* w = core_->find(label);
    return w ? w->view : nullptr;
}

// The window is shown before it is presented, so a hidden one comes back as well as one that is
// merely covered.
bool AppHandle::show_window(std::string_view label) const {
    Window* w = core_->find(label);
    if (!w || !w->window) return false;
    gtk_widget_show(GTK_WIDGET(w->window));
    gtk_window_present(w->window);
    return true;
}

bool AppHandle::window_visible(std::string_view label) const {
    Window* w = core_->find(label);
    return w && w->window && gtk_widget_get_visible(GTK_WIDGET(w->window));
}

// Success means only that the task was posted, not that the edit took place. The quitting flag is
// read only after on_main_thread has answered true, so other threads never touch it and get no
// error for a loop that is ending.
Result<> AppHandle::execute_editing_command(std::string_view label, std::string_view command) const {
    // A default-constructed handle has no core to post to.
    if (!core_) return std::unexpected(Error::of("internal", "no application"));
    // Once the loop is asked to end, posted tasks never run.
    if (on_main_thread() && core_->quitting)
        return std::unexpected(Error::of("internal", "the application is quitting"));
    std::weak_ptr<AppCore> weak = core_;
    // Both names are copied because the caller's views may be gone when the task runs. The window
    // is looked up inside the task, so one closed in the meantime is simply not found.
    core_->post([weak, label = std::string(label), command = std::string(command)] {
        auto core = weak.lock();
        if (!core) return;
        if (Window* w = core->find(label)) run_predefined(*w, command);
    });
    return {};
}

// ---- Builder -----------------------------------------------------------------

struct Builder::Parts {
    std::shared_ptr<AppCore> core = std::make_shared<AppCore>();
};

// The framework's own commands enter the table here, before a caller can reach commands(), so a
// clash shows up when the program's table is merged.
Builder::Builder() : states_(std::make_unique<StateRegistry>()), parts_(std::make_unique<Parts>()) {
    parts_->core->add_service_commands();
}

void AppCore::add_service_commands() {
    using Service = bool (*)(AppCore&, Window&, std::string_view, IpcRequest&);
    // Picks the handler by service name. Any name not tested here falls through to fs_service, so
    // a new service among the granted ones needs its own branch.
    auto service_of = [](std::string_view name) -> Service {
        if (name == "app") return app_service;
        if (name == "event") return event_service;
        if (name == "window") return window_service;
        if (name == "menu" || name == "resources") return menu_service;
        if (name == "dialog") return dialog_service;
        return fs_service;
    };
    for (const auto& [name, cmd] : granted_services()) {
        // The key joins both names: service "dialog" with command "open" would give
        // "plugin:dialog|open". The handler can hold a plain this because the table is a member of
        // the same core.
        commands.add_sync("plugin:" + std::string(name) + "|" + std::string(cmd),
                          [this, service = service_of(name), cmd](const AppHandle&, IpcRequest& req) {
                              // The route checked the window and the grant before the call got here.
                              Window* win = find(req.window);
                              // A service answers false for a command it does not know. That and a
                              // window that no longer exists give the page the same rejection, so
                              // the request does not stay unanswered.
                              if (!win || !service(*this, *win, cmd, req))
                                  req.responder.reject_message("Command " + req.cmd + " not found");
                          });
    }
}
// Defined here rather than in the header because destroying the unique_ptr needs the complete
// Parts type.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
    parts_->core->plugins.push_back(std::move(p));
    return *this;
}
Builder& Builder::register_uri_scheme(std::string scheme, SchemeHandler handler) {
    parts_->core->schemes.emplace_back(std::move(scheme), std::move(handler));
    return *this;
}
Builder& Builder::on_menu_event(MenuHook hook) {
    parts_->core->menu_hooks.push_back(std::move(hook));
    return *this;
}
Builder& Builder::on_web_view_event(WebViewHook hook) {
    parts_->core->web_view_hooks.push_back(std::move(hook));
    return *this;
}
Builder& Builder::on_window_event(WindowHook hook) {
    parts_->core->window_hooks.push_back(std::move(hook));
    return *this;
}
Builder& Builder::commands(const CommandTable& table) {
    parts_->core->commands.merge(table);
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    // There is a single set-up hook: a second call replaces the first, whereas the other hooks are
    // collected in lists.
    parts_->core->setup = std::move(hook);
    return *this;
}

App Builder::build(AppConfig config) {
    // On Linux the main thread's id equals the process id, so any other thread fails this
    // comparison.
    if (getpid() != static_cast<pid_t>(syscall(SYS_gettid))) fatal("the application must be built on the main thread");
    // Stored before the rest of the set-up, since on_main_thread depends on it, and App::run
    // refuses to start without a match.
    g_main_thread.store(std::this_thread::get_id());
    if (!gtk_init_check(nullptr, nullptr)) {
        log_line("framework",
                 "cannot open a display: Quelnor needs a graphical session "
                 "(DISPLAY or WAYLAND_DISPLAY)");
        std::exit(1);  // NOLINT(concurrency-mt-unsafe): on the main thread, before any other starts
    }

    auto core = parts_->core;
    core->self = core;
    core->config = std::move(config);
    // The states move out of the builder, so a builder can build once and manage() must not be
    // called on it afterwards.
    core->states = std::move(states_);
    core->runtime = std::make_unique<runtime::Runtime>();
    core->ipc_token = random_token();
    if (core->config.windows.empty()) fatal("the configuration names no window");
    for (const auto& dir : core->config.scope_dirs) core->scope->allow_tree(dir);
    // The web views' own storage is never reachable through the scope.
    if (!core->config.web_data_dir.empty()) core->scope->deny_tree(core->config.web_data_dir);
    if (!core->config.web_cache_dir.empty()) core->scope->deny_tree(core->config.web_cache_dir);

    GObjectPtr<WebKitWebsiteDataManager> data;
    if (!core->config.web_data_dir.empty()) {
        // Without a cache folder the property is null, which leaves WebKit its default; the last
        // nullptr ends the property list.
        data.reset(webkit_website_data_manager_new(
            "base-data-directory", core->config.web_data_dir.c_str(), "base-cache-directory",
            core->config.web_cache_dir.empty() ? nullptr : core->config.web_cache_dir.c_str(), nullptr));
    } else {
        // An ephemeral manager keeps website data in memory only, so nothing outlasts the process.
        data.reset(webkit_website_data_manager_new_ephemeral());
    }
    // The context keeps its own reference to the data manager.
    core->context = webkit_web_context_new_with_website_data_manager(data.get());
    webkit_web_context_set_cache_model(core->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // The schemes are registered on the context before any window is created, because the windows'
    // pages are loaded through the app scheme.
    register_schemes(*core);

    if (core->config.automation) enable_automation(*core);
    // The page waits at most this long for the desktop's colour scheme.
    core->color_scheme = std::make_unique<platform::ColorScheme>(std::chrono::milliseconds(200));
    apply_remembered_theme(*core);
    follow_theme(*core);

    // Zero is a valid descriptor, so only negative values mean that there is no socket.
    if (core->config.instance_listen_fd >= 0) {
        std::weak_ptr<AppCore> weak = core;
        watch_instance_socket(core->config.instance_listen_fd,
                              [weak](InstanceMessage m) { on_instance_message(weak, std::move(m)); });
    }

    // Only the first configured window ("main") gets the bridge to the program's commands.
    bool first = true;
    // Position in the list, not the label, decides which window gets the bridge, so reordering the
    // configuration moves it.
    for (const auto& wc : core->config.windows) {
        create_window(core.get(), wc, first);
        first = false;
    }
    return App(core);
}

// ---- App ---------------------------------------------------------------------

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const { return core_->handle(); }

// Queues the set-up, runs the loop until it is quit, then reports Exit. The high-priority idle
// task runs inside the loop and goes in a fixed order: the set-up hook, Ready, then Opened if
// files were named at launch.
int App::run(RunEventHandler on_run_event) {
    if (!on_main_thread()) fatal("the event loop must run on the main thread");
    // Must be in place before the loop starts, as the idle task already sends events to it.
    core_->on_run_event = std::move(on_run_event);
    // Set-up runs once the loop is up, before the first run event.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            // The callback is a plain function pointer and cannot capture, so the core comes in as
            // data; core_ keeps it alive while run is active.
            auto* core = static_cast<AppCore*>(data);
            if (core->setup) core->setup(core->handle());
            RunEvent ev{.kind = RunEventKind::Ready};
            core->run_event(ev);
            // Files named on the command line arrive like files handed over later.
            if (!core->config.opened_at_start.empty()) {
                RunEvent opened{.kind = RunEventKind::Opened};
                opened.paths = core->config.opened_at_start;
                core->run_event(opened);
            }
            // Removes the source, so set-up happens once.
            return G_SOURCE_REMOVE;
        },
        core_.get(), nullptr);
    core_->running = true;
    // An exit asked for before this point has no loop to end, and entering gtk_main now could
    // block for good. In that case the loop is skipped, set-up and Ready do not happen here, and
    // Exit is still sent.
    if (!core_->quitting) gtk_main();
    core_->running = false;
    RunEvent ev{.kind = RunEventKind::Exit, .exit_code = core_->exit_code};
    core_->run_event(ev);
    // The status comes from the core, not from the event, so a handler that changes ev.exit_code
    // does not alter it.
    return core_->exit_code;
}

}  // namespace quelnor::framework

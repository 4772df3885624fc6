#pragma once
// Our webview application framework: a builder that collects services, managed
// states, hooks and the invoke handler; an application that owns the GTK main
// loop, the windows and their web views; and a handle usable from any thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "framework/ipc.hpp"
#include "framework/scheme/app_scheme.hpp"
#include "framework/state.hpp"

namespace quelnor::runtime {
class Runtime;
}

namespace quelnor::framework {

class AssetSource;
class FsScope;
class CommandTable;
struct AppCore;

struct WindowConfig {
    std::string label;
    std::string url = "index.html";  // page of the app scheme
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool decorations = true;
    bool zoom_hotkeys = false;
    bool drag_drop = true;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    CspPolicy csp;
    const AssetSource* assets = nullptr;
    // Where the web views keep local storage and caches; empty = not persisted.
    std::string web_data_dir;
    std::string web_cache_dir;
    // Folders the fs service may reach without a grant (each with everything
    // beneath it). The web views' own data folders are always denied.
    std::vector<std::string> scope_dirs;
    // The single-instance socket to accept hand-overs on (-1: none), and the
    // files named on this launch's command line.
    int instance_listen_fd = -1;
    std::vector<std::string> opened_at_start;
    // Driven by WebKitWebDriver: the main view accepts an automation session.
    bool automation = false;
    // Largest IPC message the page may send; larger ones are rejected unread.
    std::size_t max_ipc_message = std::size_t{256} << 20;
    // Window icon: raw RGBA pixels, width × height × 4 bytes (optional).
    std::vector<unsigned char> icon_rgba;
    int icon_size = 0;
};

// The origin of the embedded web interface.
inline constexpr std::string_view kAppScheme = "quelnor";
inline constexpr std::string_view kAppOrigin = "quelnor://localhost";

class AppHandle {
public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    template <class T>
    [[nodiscard]] Managed<T>& state() const {
        return states().get<T>();
    }
    [[nodiscard]] const StateRegistry& states() const;

    // Sends an event with a JSON payload to every page that has the bridge.
    // Any thread; never blocks; events keep the order in which they were emitted.
    void emit(std::string_view event, const std::string& payload_json) const;
    // Runs f on the main thread, after work posted earlier from the same thread.
    void run_on_main(std::function<void()> f) const;
    // Asks the application to exit with the given status (any thread).
    void exit(int code) const;

    [[nodiscard]] runtime::Runtime& runtime() const;
    // The file-system scope shared by the fs service and the program's commands.
    [[nodiscard]] FsScope& fs_scope() const;
    [[nodiscard]] const AppConfig& config() const;
    [[nodiscard]] bool valid() const { return core_ != nullptr; }

    // Main thread only: the GtkWindow / WebKitWebView of a window label, or null.
    [[nodiscard]] void* native_window(std::string_view label) const;
    [[nodiscard]] void* native_web_view(std::string_view label) const;
    // Main thread only: shows, raises and focuses a window; false if it does not exist.
    bool show_window(std::string_view label) const;
    [[nodiscard]] bool window_visible(std::string_view label) const;
    // Performs a standard edit ("cut", "copy", "paste", "undo", "redo",
    // "selectAll") on a window's web view, the way the Edit menu does, in a
    // task posted to the main thread; returns once it is posted. A window
    // gone by then, or an edit the view cannot make, is skipped silently.
    // "internal" when there is no running application to post to.
    Result<> execute_editing_command(std::string_view label, std::string_view command) const;

private:
    std::shared_ptr<AppCore> core_;
};

enum class RunEventKind {
    Ready,          // the loop is running and set-up is done
    ExitRequested,  // an exit was asked for; prevent() keeps the loop running
    Exit,           // the loop has ended; last chance for clean-up
    Reopen,         // the system asked for the application again
    Opened,         // the system asked the application to open files
};

struct RunEvent {
    RunEventKind kind;
    int exit_code = 0;
    bool has_visible_windows = false;  // Reopen
    std::vector<std::string> paths;    // Opened
    bool prevented = false;            // ExitRequested
    void prevent() { prevented = true; }
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, ThemeChanged, Resized };
struct WindowEvent {
    WindowEventKind kind;
    std::string label;
};

enum class WebViewEventKind { DragEnter, DragOver, DragLeave, DragDrop, LoadStarted };
struct WebViewEvent {
    WebViewEventKind kind;
    std::string label;
    std::vector<std::string> paths;  // DragDrop: the dropped files as local paths
};

struct MenuEvent {
    std::string id;
};

// A service of the framework with its own commands ("plugin:<name>|<command>")
// and a say on navigation of every web view.
class Plugin {
public:
    virtual ~Plugin() = default;
    [[nodiscard]] virtual std::string name() const = 0;
    // Called on the main thread for every top-level navigation; false blocks it.
    virtual bool on_navigation(const AppHandle&, std::string_view /*label*/, std::string_view /*url*/) { return true; }
    // Handles "plugin:<name>|<command>"; false = no such command.
    virtual bool invoke(const AppHandle&, std::string_view /*command*/, IpcRequest& /*request*/) { return false; }
};

// A request of a custom URL scheme registered by the program. The handler may
// answer later and from any thread; answering twice is ignored.
class SchemeRequest {
public:
    virtual ~SchemeRequest() = default;
    [[nodiscard]] virtual const std::string& uri() const = 0;
    [[nodiscard]] virtual const std::string& method() const = 0;
    [[nodiscard]] virtual std::string web_view_label() const = 0;
    virtual void respond(SchemeResponse response) = 0;
    virtual void fail(std::string message) = 0;
};

using SetupHook = std::function<void(const AppHandle&)>;
using RunEventHandler = std::function<void(const AppHandle&, RunEvent&)>;
using MenuHook = std::function<void(const AppHandle&, const MenuEvent&)>;
using WindowHook = std::function<void(const AppHandle&, const WindowEvent&)>;
using WebViewHook = std::function<void(const AppHandle&, const WebViewEvent&)>;
using SchemeHandler = std::function<void(const AppHandle&, std::shared_ptr<SchemeRequest>)>;

class App;

class Builder {
public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& register_uri_scheme(std::string scheme, SchemeHandler handler);
    template <class T>
    Builder& manage(T value) {
        states_->manage<T>(std::move(value));
        return *this;
    }
    Builder& on_menu_event(MenuHook hook);
    Builder& on_web_view_event(WebViewHook hook);
    Builder& on_window_event(WindowHook hook);
    // Adds the program's commands to the dispatch table the framework's
    // services are in; a name that is already there is fatal.
    Builder& commands(const CommandTable& table);
    Builder& setup(SetupHook hook);

    // Creates the windows of the configuration. Must run on the main thread;
    // a bad configuration is fatal.
    App build(AppConfig config);

private:
    friend class App;
    std::unique_ptr<StateRegistry> states_;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

class App {
public:
    App(App&&) noexcept;
    ~App();
    [[nodiscard]] AppHandle handle() const;
    // Runs the main loop until the application exits; returns the exit status.
    int run(RunEventHandler on_run_event);

private:
    friend class Builder;
    explicit App(std::shared_ptr<AppCore> core);
    std::shared_ptr<AppCore> core_;
};

// True on the thread that runs (or will run) the main loop.
[[nodiscard]] bool on_main_thread();

}  // namespace quelnor::framework

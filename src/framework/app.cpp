// The GTK3 + WebKitGTK side of the framework: main loop, windows, web views,
// the app URL scheme, IPC transport and events.
#include "framework/app.hpp"

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "framework/bridge_script.hpp"
#include "framework/internal.hpp"
#include "framework/single_instance.hpp"
#include "framework/scheme/assets.hpp"
#include "runtime/runtime.hpp"

namespace quelnor::framework {

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "[framework] fatal: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

namespace {

std::atomic<std::thread::id> g_main_thread{};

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
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread.load(); }


// ---- IPC: script message handler with reply -------------------------------

namespace {

std::string envelope(bool ok, const std::string& json) {
    std::string s = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    s += json.empty() ? "null" : json;
    s += '}';
    return s;
}

struct ReplyTarget {
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
};

void send_reply(ReplyTarget t, const std::string& env) {
    JSCValue* v = jsc_value_new_from_json(t.ctx, env.c_str());
    if (!v) v = jsc_value_new_from_json(t.ctx, R"({"ok":false,"error":"unserialisable IPC reply"})");
    webkit_script_message_reply_return_value(t.reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(t.reply);
    g_object_unref(t.ctx);
}

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->view), "quelnor-core"));
    ReplyTarget target{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    std::weak_ptr<AppCore> weak = core->self;
    auto deliver = [weak, target](bool ok, std::string env) {
        auto core = weak.lock();
        if (!core) return;
        if (on_main_thread()) {
            send_reply(target, env);
        } else {
            core->post([target, env = std::move(env)] { send_reply(target, env); });
        }
        (void)ok;
    };
    Responder responder([deliver](bool ok, std::string json) { deliver(ok, envelope(ok, json)); },
                        [deliver](std::string bytes) {
                            deliver(true, R"({"ok":true,"bytes":")" + base64_encode(bytes) + "\"}");
                        });

    if (!win->bridge || !is_app_page(webkit_web_view_get_uri(win->view))) {
        responder.reject_message("IPC is not allowed from this page");
        return TRUE;
    }
    if (!jsc_value_is_string(value)) {
        responder.reject_message("invalid IPC message: not a string");
        return TRUE;
    }
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size > 0 && text[size - 1] == '\0') --size;
    if (size > core->config.max_ipc_message) {
        g_bytes_unref(bytes);
        responder.reject_message("invalid IPC message: larger than " +
                                 std::to_string(core->config.max_ipc_message) + " bytes");
        return TRUE;
    }
    std::string raw(text, size);
    g_bytes_unref(bytes);
    replace_lone_surrogates(raw);
    if (json_nests_deeper(raw, kMaxJsonDepth)) {
        responder.reject_message("invalid IPC message: nested deeper than " + std::to_string(kMaxJsonDepth) +
                                 " levels");
        return TRUE;
    }
    auto msg = nlohmann::json::parse(raw, nullptr, false);
    raw = std::string();
    if (msg.is_discarded() || !msg.is_object()) {
        responder.reject_message("invalid IPC message: not a JSON object");
        return TRUE;
    }
    auto token = msg.find("token");
    if (token == msg.end() || !token->is_string() || token->get_ref<const std::string&>() != core->ipc_token) {
        responder.reject_message("IPC is not allowed from this frame");
        return TRUE;
    }
    auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
        responder.reject_message("invalid IPC message: no command name");
        return TRUE;
    }
    IpcRequest req;
    req.cmd = cmd->get<std::string>();
    auto args = msg.find("args");
    req.args = std::make_shared<const nlohmann::json>(args == msg.end() ? nlohmann::json::object()
                                                                          : std::move(*args));
    req.window = win->label;
    req.responder = std::move(responder);
    core->route(req);
    return TRUE;
}

// ---- URL schemes -------------------------------------------------------------

void finish_response(WebKitURISchemeRequest* request, SchemeResponse r) {
    auto* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(resp, r.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    for (auto& [k, v] : r.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, headers);
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void finish_error(WebKitURISchemeRequest* request, const std::string& message) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

class GtkSchemeRequest final : public SchemeRequest {
public:
    GtkSchemeRequest(std::weak_ptr<AppCore> core, WebKitURISchemeRequest* req, std::string label)
        : core_(std::move(core)), req_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req))), label_(std::move(label)) {
        uri_ = webkit_uri_scheme_request_get_uri(req);
        const char* m = webkit_uri_scheme_request_get_http_method(req);
        method_ = m ? m : "GET";
    }
    ~GtkSchemeRequest() override {
        if (!done_.exchange(true)) {
            // Never leave the web view waiting on a request nobody answers.
            auto* req = req_;
            if (auto core = core_.lock()) {
                core->post([req] {
                    finish_error(req, "request dropped");
                    g_object_unref(req);
                });
                return;
            }
        }
        release();
    }
    const std::string& uri() const override { return uri_; }
    const std::string& method() const override { return method_; }
    std::string web_view_label() const override { return label_; }
    void respond(SchemeResponse response) override {
        finish([response = std::move(response)](WebKitURISchemeRequest* r) mutable {
            finish_response(r, std::move(response));
        });
    }
    void fail(std::string message) override {
        finish([message = std::move(message)](WebKitURISchemeRequest* r) { finish_error(r, message); });
    }

private:
    template <class F>
    void finish(F f) {
        if (done_.exchange(true)) return;
        auto* req = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req_));
        auto run = [req, f = std::move(f)]() mutable {
            f(req);
            g_object_unref(req);
        };
        if (on_main_thread()) {
            run();
        } else if (auto core = core_.lock()) {
            core->post(std::move(run));
        }
    }
    void release() {
        if (req_) {
            auto* req = req_;
            req_ = nullptr;
            if (on_main_thread()) {
                g_object_unref(req);
            } else if (auto core = core_.lock()) {
                core->post([req] { g_object_unref(req); });
            }
        }
    }

    std::weak_ptr<AppCore> core_;
    WebKitURISchemeRequest* req_;
    std::string label_;
    std::string uri_;
    std::string method_;
    std::atomic<bool> done_{false};
};

// Raw-body calls: POST quelnor://localhost/ipc/<command> from the main page.
void handle_raw_ipc(AppCore* core, WebKitURISchemeRequest* request, Window* win, std::string_view path) {
    auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    std::weak_ptr<AppCore> weak = core->self;
    auto deliver = [weak, held](SchemeResponse r) {
        auto core = weak.lock();
        if (!core) return;
        auto send = [held, r = std::move(r)]() mutable {
            finish_response(held, std::move(r));
            g_object_unref(held);
        };
        if (on_main_thread()) send();
        else core->post(std::move(send));
    };
    Responder responder(
        [deliver](bool ok, std::string json) { deliver({200, "application/json", {}, envelope(ok, json)}); },
        [deliver](std::string bytes) {
            deliver({200, "application/octet-stream", {{"x-quelnor-ipc-kind", "bytes"}}, std::move(bytes)});
        });

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::strcmp(method, "POST") != 0) {
        responder.reject_message("invalid IPC message: raw calls must use POST");
        return;
    }
    SoupMessageHeaders* hdrs = webkit_uri_scheme_request_get_http_headers(request);
    IpcRequest req;
    req.kind = IpcRequest::PayloadKind::Raw;
    req.args = std::make_shared<const nlohmann::json>(nlohmann::json::object());
    if (hdrs) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, hdrs);
        const char *name = nullptr, *value = nullptr;
        while (soup_message_headers_iter_next(&it, &name, &value)) {
            std::string n(name);
            for (auto& c : n) c = static_cast<char>(g_ascii_tolower(c));
            req.headers.emplace_back(std::move(n), value);
        }
    }
    const std::string* token = req.header("x-quelnor-ipc");
    if (!win || !win->bridge || !token || *token != core->ipc_token ||
        !is_app_page(webkit_web_view_get_uri(win->view))) {
        responder.reject_message("IPC is not allowed from this page");
        return;
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        char buf[64 * 1024];
        for (;;) {
            gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
            if (n <= 0) break;
            req.body.append(buf, static_cast<std::size_t>(n));
            if (req.body.size() > core->config.max_ipc_message) {
                g_object_unref(body);
                responder.reject_message("invalid IPC message: larger than " +
                                         std::to_string(core->config.max_ipc_message) + " bytes");
                return;
            }
        }
        g_object_unref(body);
    }
    // A call with JSON arguments that wants its bytes back unencoded comes this way too.
    if (const std::string* json_args = req.header("x-quelnor-json"); json_args && *json_args == "1") {
        std::string body = std::move(req.body);
        req.body.clear();
        replace_lone_surrogates(body);
        if (json_nests_deeper(body, kMaxJsonDepth)) {
            responder.reject_message("invalid IPC message: nested deeper than " + std::to_string(kMaxJsonDepth) +
                                     " levels");
            return;
        }
        auto parsed = nlohmann::json::parse(body, nullptr, false);
        if (parsed.is_discarded()) {
            responder.reject_message("invalid IPC message: not a JSON object");
            return;
        }
        req.kind = IpcRequest::PayloadKind::Json;
        req.args = std::make_shared<const nlohmann::json>(std::move(parsed));
    }
    gchar* cmd = g_uri_unescape_string(std::string(path).c_str(), nullptr);
    req.cmd = cmd ? cmd : "";
    g_free(cmd);
    if (req.cmd.empty()) {
        responder.reject_message("invalid IPC message: no command name");
        return;
    }
    req.window = win->label;
    req.responder = std::move(responder);
    core->route(req);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* core = static_cast<AppCore*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    Window* win = view ? core->find(view) : nullptr;
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!starts_with(uri, std::string(kAppOrigin) + "/")) {
        finish_error(request, "unknown host");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string_view p = path ? path : "/";
    if (starts_with(p, "/ipc/")) {
        handle_raw_ipc(core, request, win, p.substr(5));
        return;
    }
    if (!core->config.assets) {
        finish_error(request, "no assets");
        return;
    }
    // Keep the query out of the lookup; serve_app_request strips it as well.
    auto result = serve_app_request(*core->config.assets, core->config.csp, p, system_random64);
    if (!result) {
        std::fprintf(stderr, "[app-scheme] %s\n", result.error().c_str());
        finish_error(request, result.error());
        return;
    }
    finish_response(request, std::move(*result));
}

struct SchemeData {
    AppCore* core;
    SchemeHandler handler;
};

void on_program_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* sd = static_cast<SchemeData*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    Window* win = view ? sd->core->find(view) : nullptr;
    auto req = std::make_shared<GtkSchemeRequest>(sd->core->self, request, win ? win->label : "");
    sd->handler(sd->core->handle(), std::move(req));
}

// ---- web view and window signals ------------------------------------------

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* core = static_cast<AppCore*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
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
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** u = uris; *u; ++u) {
        if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
            paths.emplace_back(file);
            g_free(file);
        }
    }
    g_strfreev(uris);
    return paths;
}

std::string position_json(int x, int y) { return R"({"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}"; }

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->view), "quelnor-core"));
    bool enter = !win->drag_inside;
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

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* win = static_cast<Window*>(data);
    win->drop_pending = true;
    win->drag_x = x, win->drag_y = y;
    return FALSE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* sel, guint, guint,
                           gpointer data) {
    auto* win = static_cast<Window*>(data);
    if (!win->drop_pending) return;  // data asked for while hovering, not a drop
    win->drop_pending = false;
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->view), "quelnor-core"));
    auto paths = uris_to_paths(sel);
    if (paths.empty()) return;
    emit_to_window(*win, "quelnor://drag-drop",
                   R"({"paths":)" + nlohmann::json(paths).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                       R"(,"position":)" + position_json(win->drag_x, win->drag_y) + "}");
    core->web_view_event({WebViewEventKind::DragDrop, win->label, std::move(paths)});
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->view), "quelnor-core"));
    // A new page has no listeners yet.
    win->listeners.clear();
    core->web_view_event({WebViewEventKind::LoadStarted, win->label, {}});
}

// The page sees a key before any menu accelerator: WebKit answers every key at
// once and hands back the ones the page left unhandled, which then reach the
// accelerators here.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    GtkWindow* window = GTK_WINDOW(widget);
    if (gtk_window_propagate_key_event(window, event)) return TRUE;
    if (gtk_window_activate_key(window, event)) return TRUE;
    return FALSE;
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

gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->window), "quelnor-core"));
    core->window_event(WindowEventKind::Resized, win->label);
    emit_to_window(*win, "quelnor://resized",
                   R"({"width":)" + std::to_string(ev->width) + R"(,"height":)" + std::to_string(ev->height) + "}");
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->window), "quelnor-core"));
    std::string label = win->label;
    win->window = nullptr;
    win->view = nullptr;
    core->window_event(WindowEventKind::Destroyed, label);
    bool any = false;
    for (auto& w : core->windows) any = any || w->window != nullptr;
    if (!any) core->request_exit(0);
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

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* core = static_cast<AppCore*>(data);
    Window* main = core->windows.empty() ? nullptr : core->windows.front().get();
    return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* core = static_cast<AppCore*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, core->config.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), core);
}

// Another launch handed over its files, or asks for the window back.
void on_instance_message(const std::weak_ptr<AppCore>& weak, InstanceMessage message) {
    auto core = weak.lock();
    if (!core) return;
    RunEvent ev{.kind = message.kind == InstanceMessage::Kind::Opened ? RunEventKind::Opened : RunEventKind::Reopen};
    ev.paths = std::move(message.paths);
    for (auto& w : core->windows)
        ev.has_visible_windows = ev.has_visible_windows || (w->window && gtk_widget_get_visible(GTK_WIDGET(w->window)));
    core->run_event(ev);
}

void create_window(AppCore* core, const WindowConfig& wc, bool with_bridge) {
    auto win = std::make_unique<Window>();
    win->label = wc.label;
    win->bridge = with_bridge;

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    if (with_bridge) {
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", nullptr);
        g_signal_connect(ucm, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc_message), win.get());
        std::string src = bridge_script(core->ipc_token);
        WebKitUserScript* script =
            webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
    }
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("QUELNOR_DEVTOOLS") != nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core->context,
                                              "user-content-manager", ucm, "settings", settings,
                                              "is-controlled-by-automation", core->config.automation ? TRUE : FALSE,
                                              nullptr));
    g_object_unref(ucm);
    g_object_unref(settings);
    win->view = view;
    g_object_set_data(G_OBJECT(view), "quelnor-core", core);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), core);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), win.get());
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
        GBytes* px = g_bytes_new(core->config.icon_rgba.data(), core->config.icon_rgba.size());
        GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(px, GDK_COLORSPACE_RGB, TRUE, 8, core->config.icon_size,
                                                  core->config.icon_size, core->config.icon_size * 4);
        gtk_window_set_icon(window, pb);
        g_object_unref(pb);
        g_bytes_unref(px);
    }
    win->accel = gtk_accel_group_new();
    gtk_window_add_accel_group(window, win->accel);
    win->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(win->box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), win->box);
    gtk_widget_show(win->box);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), win.get());
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), win.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), win.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), win.get());
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), win.get());

    std::string url = std::string(kAppOrigin) + "/" + wc.url;
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (wc.visible) {
        gtk_widget_show(GTK_WIDGET(window));
        if (wc.focus) gtk_window_present(window);
    }
    core->windows.push_back(std::move(win));
}

}  // namespace

// ---- AppHandle ---------------------------------------------------------------

const StateRegistry& AppHandle::states() const { return *core_->states; }

void AppHandle::emit(std::string_view event, std::string payload_json) const {
    std::string script = event_script(json_quote(event), payload_json.empty() ? "null" : payload_json);
    std::weak_ptr<AppCore> weak = core_;
    // Through the one ordered queue, so events from any thread arrive in emit order.
    core_->post([weak, script = std::move(script)] {
        if (auto core = weak.lock()) core->deliver_event(script);
    });
}

void AppHandle::run_on_main(std::function<void()> f) const { core_->post(std::move(f)); }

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

// ---- Builder -----------------------------------------------------------------

struct Builder::Parts {
    std::shared_ptr<AppCore> core = std::make_shared<AppCore>();
};

Builder::Builder() : states_(std::make_unique<StateRegistry>()), parts_(std::make_unique<Parts>()) {}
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
Builder& Builder::invoke_handler(InvokeHandler handler) {
    parts_->core->invoke = std::move(handler);
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    parts_->core->setup = std::move(hook);
    return *this;
}

App Builder::build(AppConfig config) {
    if (getpid() != static_cast<pid_t>(syscall(SYS_gettid))) fatal("the application must be built on the main thread");
    g_main_thread.store(std::this_thread::get_id());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "[framework] cannot open a display: Quelnor needs a graphical session "
                             "(DISPLAY or WAYLAND_DISPLAY)\n");
        std::exit(1);
    }

    auto core = parts_->core;
    core->self = core;
    core->config = std::move(config);
    core->states = std::move(states_);
    core->runtime = std::make_unique<runtime::Runtime>();
    core->ipc_token = random_token();
    if (core->config.windows.empty()) fatal("the configuration names no window");
    for (const auto& dir : core->config.scope_dirs) core->scope->allow_tree(dir);
    // The web views' own storage is never reachable through the scope.
    if (!core->config.web_data_dir.empty()) core->scope->deny_tree(core->config.web_data_dir);
    if (!core->config.web_cache_dir.empty()) core->scope->deny_tree(core->config.web_cache_dir);

    WebKitWebsiteDataManager* data = nullptr;
    if (!core->config.web_data_dir.empty()) {
        data = webkit_website_data_manager_new(
            "base-data-directory", core->config.web_data_dir.c_str(), "base-cache-directory",
            core->config.web_cache_dir.empty() ? nullptr : core->config.web_cache_dir.c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    core->context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(core->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(core->context);
    std::string app_scheme(kAppScheme);
    webkit_security_manager_register_uri_scheme_as_secure(sec, app_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, app_scheme.c_str());
    webkit_web_context_register_uri_scheme(core->context, app_scheme.c_str(), on_app_scheme, core.get(), nullptr);
    for (auto& [scheme, handler] : core->schemes) {
        webkit_security_manager_register_uri_scheme_as_secure(sec, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme.c_str());
        auto* sd = new SchemeData{core.get(), handler};  // lives as long as the context
        webkit_web_context_register_uri_scheme(core->context, scheme.c_str(), on_program_scheme, sd,
                                               [](gpointer p) { delete static_cast<SchemeData*>(p); });
    }

    if (core->config.automation) {
        webkit_web_context_set_automation_allowed(core->context, TRUE);
        g_signal_connect(core->context, "automation-started", G_CALLBACK(on_automation_started), core.get());
    }

    GtkSettings* gs = gtk_settings_get_default();
    if (gs) {
        g_signal_connect(gs, "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), core.get());
        g_signal_connect(gs, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_changed),
                         core.get());
    }

    if (core->config.instance_listen_fd >= 0) {
        std::weak_ptr<AppCore> weak = core;
        watch_instance_socket(core->config.instance_listen_fd,
                              [weak](InstanceMessage m) { on_instance_message(weak, std::move(m)); });
    }

    // Only the first configured window ("main") gets the bridge to the program's commands.
    bool first = true;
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

int App::run(RunEventHandler on_run_event) {
    if (!on_main_thread()) fatal("the event loop must run on the main thread");
    core_->on_run_event = std::move(on_run_event);
    // Set-up runs once the loop is up, before the first run event.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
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
            return G_SOURCE_REMOVE;
        },
        core_.get(), nullptr);
    core_->running = true;
    if (!core_->quitting) gtk_main();
    core_->running = false;
    RunEvent ev{.kind = RunEventKind::Exit, .exit_code = core_->exit_code};
    core_->run_event(ev);
    return core_->exit_code;
}

}  // namespace quelnor::framework

// The URL schemes of the web context: the app scheme serving the embedded
// web interface (and passing raw IPC calls on to the transport), and the
// schemes the program registers with their handlers, answered from any thread.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/internal.hpp"
#include "framework/scheme/assets.hpp"

namespace quelnor::framework {

void finish_response(WebKitURISchemeRequest* request, SchemeResponse r) {
    // The bytes hold the body itself, not a copy of it: images run to megabytes.
    const auto size = r.body.size();
    auto* body = new std::string(std::move(r.body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> resp(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(resp.get(), static_cast<guint>(r.status), nullptr);
    // No type at all for an empty mime: error answers name none.
    if (!r.mime.empty()) webkit_uri_scheme_response_set_content_type(resp.get(), r.mime.c_str());
    SoupHeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_append(headers.get(), "Cache-Control", "no-store");
    for (auto& [k, v] : r.headers) soup_message_headers_append(headers.get(), k.c_str(), v.c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(resp.get(), headers.release());
    webkit_uri_scheme_request_finish_with_response(request, resp.get());
}

namespace {

void finish_error(WebKitURISchemeRequest* request, const std::string& message) {
    GErrorPtr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, err.get());
}

// Holds its own reference to the request, answered from any thread; it is
// released on the main thread, never wherever the last copy happens to die.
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
        log_printf("app-scheme", "%s", result.error().message().c_str());
        finish_error(request, result.error().message());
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

}  // namespace

void register_schemes(AppCore& core) {
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(core.context);
    std::string app_scheme(kAppScheme);
    webkit_security_manager_register_uri_scheme_as_secure(sec, app_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, app_scheme.c_str());
    webkit_web_context_register_uri_scheme(core.context, app_scheme.c_str(), on_app_scheme, &core, nullptr);
    for (auto& [scheme, handler] : core.schemes) {
        webkit_security_manager_register_uri_scheme_as_secure(sec, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme.c_str());
        auto* sd = new SchemeData{&core, handler};  // lives as long as the context
        webkit_web_context_register_uri_scheme(core.context, scheme.c_str(), on_program_scheme, sd,
                                               [](gpointer p) { delete static_cast<SchemeData*>(p); });
    }
}

}  // namespace quelnor::framework

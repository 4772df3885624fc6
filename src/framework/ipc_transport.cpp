// The IPC transport: the "ipc" script message handler with reply that carries
// the page's {cmd, args} calls, and the raw-body calls the page posts to
// quelnor://localhost/ipc/<cmd>. Both check where a call comes from, build an
// IpcRequest whose responder answers on the main thread, and hand it to the
// core's router.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/internal.hpp"

namespace quelnor::framework {

namespace {

std::string envelope(bool ok, const std::string& json) {
    std::string s = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    s += json.empty() ? "null" : json;
    s += '}';
    return s;
}

// Copied into the responder's callbacks, so it cannot own: send_reply, which
// runs once on the main thread, releases both references.
struct ReplyTarget {
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
};

// The envelope goes to the page as one string, which the bridge parses: a
// reply built as a JavaScript object here is copied to the page property by
// property, which took 170 ms for a folder of 2,000 entries.
void send_reply(ReplyTarget t, const std::string& env) {
    GObjectPtr<JSCValue> v(jsc_value_new_string(t.ctx, env.c_str()));
    webkit_script_message_reply_return_value(t.reply, v.get());
    webkit_script_message_reply_unref(t.reply);
    g_object_unref(t.ctx);
}

}  // namespace

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* win = static_cast<Window*>(data);
    auto* core = static_cast<AppCore*>(g_object_get_data(G_OBJECT(win->view), "quelnor-core"));
    ReplyTarget target{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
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
    Responder responder([deliver](bool ok, const std::string& json) { deliver(ok, envelope(ok, json)); },
                        [deliver](const std::string& bytes) {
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
    std::string raw;
    {
        GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
        gsize size = 0;
        const char* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        if (size > 0 && text[size - 1] == '\0') --size;
        if (size > core->config.max_ipc_message) {
            bytes.reset();
            responder.reject_message("invalid IPC message: larger than " +
                                     std::to_string(core->config.max_ipc_message) + " bytes");
            return TRUE;
        }
        raw.assign(text, size);
    }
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
    req.args = std::make_shared<const nlohmann::json>(args == msg.end() ? nlohmann::json::object() : std::move(*args));
    req.window = win->label;
    req.responder = std::move(responder);
    core->route(req);
    return TRUE;
}

namespace {

// A raw call whose body is still being read. The body arrives in chunks
// through the main loop, so a 20 MB image never holds the window still while
// it is copied in; the request goes to the router once the body is whole.
struct RawCall {
    std::weak_ptr<AppCore> core;
    GObjectPtr<GInputStream> body;
    IpcRequest req;
    std::string path;
    std::size_t limit = 0;
    std::size_t filled = 0;
};

// Small enough that one chunk's copy never shows as a stall, large enough that
// a 50 MiB body takes a few hundred turns of the main loop at most.
constexpr std::size_t kRawChunk = std::size_t{64} << 10;

void read_raw_chunk(std::unique_ptr<RawCall> call);

// The body is whole: JSON arguments sent this way are parsed, then the call is routed.
void route_raw_call(AppCore* core, RawCall& call) {
    IpcRequest& req = call.req;
    // A call with JSON arguments that wants its bytes back unencoded comes this way too.
    if (const std::string* json_args = req.header("x-quelnor-json"); json_args && *json_args == "1") {
        std::string body = std::move(req.body);
        req.body.clear();
        replace_lone_surrogates(body);
        if (json_nests_deeper(body, kMaxJsonDepth)) {
            req.responder.reject_message("invalid IPC message: nested deeper than " + std::to_string(kMaxJsonDepth) +
                                         " levels");
            return;
        }
        auto parsed = nlohmann::json::parse(body, nullptr, false);
        if (parsed.is_discarded()) {
            req.responder.reject_message("invalid IPC message: not a JSON object");
            return;
        }
        req.kind = IpcRequest::PayloadKind::Json;
        req.args = std::make_shared<const nlohmann::json>(std::move(parsed));
    }
    GCharPtr cmd(g_uri_unescape_string(call.path.c_str(), nullptr));
    req.cmd = cmd ? cmd.get() : "";
    if (req.cmd.empty()) {
        req.responder.reject_message("invalid IPC message: no command name");
        return;
    }
    core->route(req);
}

void on_raw_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RawCall> call(static_cast<RawCall*>(data));
    GError* raw_error = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &raw_error);
    GErrorPtr error(raw_error);
    auto core = call->core.lock();
    if (!core) return;  // shutting down: nobody is left to answer
    if (n < 0) {
        call->req.body.clear();
        call->req.responder.reject_message(std::string("invalid IPC message: the body could not be read: ") +
                                           (error ? error->message : "unknown error"));
        return;
    }
    call->filled += static_cast<std::size_t>(n);
    if (n == 0) {
        call->req.body.resize(call->filled);
        call->body.reset();
        route_raw_call(core.get(), *call);
        return;
    }
    if (call->filled > call->limit) {
        call->body.reset();
        call->req.body = std::string();
        call->req.responder.reject_message("invalid IPC message: larger than " + std::to_string(call->limit) +
                                           " bytes");
        return;
    }
    read_raw_chunk(std::move(call));
}

void read_raw_chunk(std::unique_ptr<RawCall> call) {
    std::string& body = call->req.body;
    // The chunk is read straight into the body's own storage; the string is not
    // touched again until the read has finished.
    if (body.size() < call->filled + kRawChunk) {
        if (body.capacity() < call->filled + kRawChunk)
            body.reserve(std::max(body.capacity() * 2, call->filled + kRawChunk));
        body.resize(call->filled + kRawChunk);
    }
    GInputStream* stream = call->body.get();
    char* into = body.data() + call->filled;
    g_input_stream_read_async(stream, into, kRawChunk, G_PRIORITY_DEFAULT, nullptr, on_raw_chunk, call.release());
}

// The declared length, when there is one and it is believable: room for the
// body is made once instead of growing it chunk by chunk.
std::size_t declared_length(const IpcRequest& req, std::size_t limit) {
    const std::string* text = req.header("content-length");
    if (!text || text->empty() || text->size() > 12) return 0;
    std::size_t n = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return std::min(n, limit + 1);
}

}  // namespace

// Raw-body calls: POST quelnor://localhost/ipc/<command> from the main page.
void handle_raw_ipc(AppCore* core, WebKitURISchemeRequest* request, Window* win, std::string_view path) {
    // Answered from any thread, released on the main thread once answered:
    // an owner would release it wherever its last copy happened to die.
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
        [deliver](bool ok, const std::string& json) {
            deliver({200, "application/json", {}, envelope(ok, json)});
        },
        [deliver](std::string bytes) {
            deliver({200, "application/octet-stream", {{"x-quelnor-ipc-kind", "bytes"}}, std::move(bytes)});
        });

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::strcmp(method, "POST") != 0) {
        responder.reject_message("invalid IPC message: raw calls must use POST");
        return;
    }
    SoupMessageHeaders* hdrs = webkit_uri_scheme_request_get_http_headers(request);
    auto call = std::make_unique<RawCall>();
    call->core = weak;
    call->path = std::string(path);
    call->limit = core->config.max_ipc_message;
    IpcRequest& req = call->req;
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
    if (std::size_t declared = declared_length(req, call->limit); declared > call->limit) {
        responder.reject_message("invalid IPC message: larger than " + std::to_string(call->limit) + " bytes");
        return;
    }
    req.window = win->label;
    req.responder = std::move(responder);
    call->body.reset(webkit_uri_scheme_request_get_http_body(request));
    if (!call->body) {
        route_raw_call(core, *call);
        return;
    }
    // Room for the last read, which finds the end, as well.
    if (std::size_t declared = declared_length(req, call->limit)) req.body.reserve(declared + kRawChunk);
    read_raw_chunk(std::move(call));
}

}  // namespace quelnor::framework

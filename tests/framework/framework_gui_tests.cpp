// The framework in a real window: the page loads from the app scheme under its
// security policy, reaches native commands through the bridge, and receives
// events emitted from worker threads, in order.
#include <atomic>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/app.hpp"
#include "framework/commands.hpp"
#include "framework/scheme/assets.hpp"
#include "runtime/runtime.hpp"

using namespace quelnor::framework;
using nlohmann::json;

namespace {

// The windows, policy and message limit that the checks below rely on: one window labelled main,
// with its page served from the embedded assets.
AppConfig test_config() {
    AppConfig c;
    c.product_name = "QuelnorTest";
    c.version = "0.0.1";
    c.identifier = "com.vardel.quelnor.test";
    WindowConfig w;
    w.label = "main";
    w.title = "bridge check";
    w.width = 800;
    w.height = 600;
    c.windows.push_back(w);
    // With only 'self' in script-src, an inline script runs only if the policy also carries its
    // hash. The checks on "inline" and "unhashed" depend on 'unsafe-inline' staying out of this
    // directive.
    c.csp.directives = {{"default-src", {"'self'"}},
                        {"script-src", {"'self'"}},
                        {"style-src", {"'self'", "'unsafe-inline'"}},
                        {"frame-src", {"'self'"}}};
    // In CSP a hash placed beside 'unsafe-inline' makes browsers ignore 'unsafe-inline', which
    // would block the page's inline styles.
    c.csp.untouched = {"style-src"};
    c.assets = &embedded_assets();
    // 262144 bytes. The 250000-byte raw body must fit under this, while the oversized calls are
    // expected to fail with "larger than", so changing the limit means changing the page's sizes
    // too.
    c.max_ipc_message = 256 * 1024;
    return c;
}

struct Seen {
    std::string report;
    std::atomic<int> setups{0};
    std::atomic<int> ready_events{0};
    bool setup_before_ready = false;
};

}  // namespace

TEST(FrameworkGui, BridgeSchemeAndEventsInARealWindow) {
    // Declared before the builder and the app because their callbacks hold references to it and it
    // has to outlive them.
    Seen seen;
    Builder builder;
    builder.manage(std::string("state"));
    builder.setup([&](const AppHandle&) { seen.setups++; });
    CommandTable commands;
    commands.add_sync("echo", [](const AppHandle&, IpcRequest& req) { req.responder.resolve(req.args->dump()); });
    commands.add_sync("fail_with_code",
                      [](const AppHandle&, IpcRequest& req) { req.responder.reject(R"({"code":"disk-changed"})"); });
    commands.add_sync("async_echo", [](const AppHandle& app, IpcRequest& req) {
        // The request is only borrowed for the length of this call, so the task takes its own
        // copies of the shared arguments and the responder. The responder copy also keeps the call
        // open, since dropping the last one unanswered rejects it.
        auto args = req.args;
        auto responder = req.responder;
        app.runtime().spawn([args, responder] { responder.resolve(args->dump()); });
    });
    commands.add_sync("raw_echo", [](const AppHandle&, IpcRequest& req) {
        json out;
        std::vector<int> bytes(req.body.begin(), req.body.end());
        // Where char is signed, byte 255 arrives here as -1; the mask turns it back into 255, the
        // value the page's report is compared with.
        for (auto& b : bytes) b &= 0xff;
        out["bytes"] = bytes;
        out["name"] = req.header("x-file-name") ? *req.header("x-file-name") : "";
        out["raw"] = req.kind == IpcRequest::PayloadKind::Raw;
        req.responder.resolve(out.dump());
    });
    // Size and FNV-1a hash of a raw body: a large body must arrive whole and in order.
    commands.add_sync("raw_digest", [](const AppHandle&, IpcRequest& req) {
        // The starting value is also the result for an empty body, which is why rawEmpty expects
        // 2166136261 with size 0. The unsigned multiplication wraps at 32 bits, as the hash needs.
        std::uint32_t h = 2166136261u;
        for (unsigned char c : req.body) h = (h ^ c) * 16777619u;
        req.responder.resolve(json({{"size", req.body.size()}, {"fnv", h}}).dump());
    });
    commands.add_sync("emit_from_worker", [](const AppHandle& app, IpcRequest& req) {
        int n = req.args->value("n", 0);
        auto responder = req.responder;
        app.runtime().spawn_blocking([app, n, responder] {
            // The payload is JSON text, so "7" reaches the page as the number 7. The call is
            // resolved only after the last emit.
            for (int i = 0; i < n; ++i) app.emit("tick", std::to_string(i));
            responder.resolve("null");
        });
    });
    commands.add_sync("report", [&](const AppHandle& app, IpcRequest& req) {
        seen.report = req.args->dump();
        req.responder.resolve("null");
        // Exit code 0 marks a finished run and sets it apart from the watchdog's 3. The report is
        // stored and the call answered before the exit is requested.
        app.exit(0);
    });
    builder.commands(commands);
    App app = builder.build(test_config());
    EXPECT_EQ(app.handle().state<std::string>().with([](std::string& s) { return s; }), "state");

    // Give up rather than hang if the page never reports.
    auto handle = app.handle();
    auto watchdog = handle.runtime().call_after(std::chrono::seconds(90), [handle] { handle.exit(3); });

    int code = app.run([&](const AppHandle&, RunEvent& ev) {
        if (ev.kind == RunEventKind::Ready) {
            // Taken at the moment Ready arrives: true only if setup has by then run exactly once.
            seen.setup_before_ready = seen.setups == 1;
            seen.ready_events++;
        }
    });
    app.handle().runtime().cancel(watchdog);
    // Fatal on purpose: without a report the string is empty and the parse below would throw.
    ASSERT_EQ(code, 0) << "the page did not report in time";
    EXPECT_TRUE(seen.setup_before_ready);
    EXPECT_EQ(seen.ready_events, 1);

    json r = json::parse(seen.report);
    SCOPED_TRACE(r.dump(1));
    EXPECT_EQ(r["href"], "quelnor://localhost/index.html");
    EXPECT_TRUE(r["inline"].get<bool>()) << "the hashed inline script must run";
    EXPECT_FALSE(r["unhashed"].get<bool>()) << "an inline script without a hash must be refused";
    EXPECT_NE(std::find(r["violations"].begin(), r["violations"].end(), "script-src-elem"), r["violations"].end());

    EXPECT_EQ(r["echo"]["ok"], json({{"text", "héllo"}, {"n", 42}}));
    // A call made without arguments reaches the body as an empty object, not as null.
    EXPECT_EQ(r["echoNoArgs"]["ok"], json::object());
    EXPECT_EQ(r["unknown"]["err"], "Command no_such_command not found");
    EXPECT_EQ(r["plugin"]["err"], "Command plugin:nothing|x not found");
    EXPECT_EQ(r["appError"]["err"], json({{"code", "disk-changed"}}));
    EXPECT_EQ(r["async"]["ok"], json({{"v", {1, 2, 3}}}));
    // The header value comes through as sent, with %20 left undecoded.
    EXPECT_EQ(r["raw"]["ok"], json({{"bytes", {0, 1, 2, 255}}, {"name", "a%20b.png"}, {"raw", true}}));
    EXPECT_EQ(r["rawUnknown"]["err"], "Command no_such_raw not found");
    // The body is read in chunks through the main loop; all of them, in order.
    EXPECT_EQ(r["rawLarge"]["ok"], r["rawLargeExpected"]);
    EXPECT_EQ(r["rawLarge"]["ok"]["size"], 250000);
    EXPECT_EQ(r["rawEmpty"]["ok"], json({{"size", 0}, {"fnv", 2166136261u}}));
    EXPECT_NE(r["rawHuge"]["err"].get<std::string>().find("larger than"), std::string::npos);
    EXPECT_EQ(r["afterRawHuge"]["ok"]["size"], 3);

    // Malformed messages are rejected, never crash, and the bridge keeps working.
    EXPECT_TRUE(r["notJson"]["ok"]["ok"] == false) << "a reply envelope with ok=false";
    // These raw posts succeed as requests and carry the refusal in the reply envelope, hence "ok"
    // first and "error" inside it.
    EXPECT_NE(r["notJson"]["ok"]["error"].get<std::string>().find("invalid IPC message"), std::string::npos);
    EXPECT_NE(r["notString"]["ok"]["error"].get<std::string>().find("invalid IPC message"), std::string::npos);
    EXPECT_EQ(r["noToken"]["ok"]["error"], "IPC is not allowed from this frame");
    EXPECT_NE(r["huge"]["err"].get<std::string>().find("larger than"), std::string::npos);
    EXPECT_EQ(r["afterHuge"]["ok"], json({{"small", true}}));

    // Events from a worker thread arrive, all of them, in emit order.
    EXPECT_EQ(r["emit"]["ok"], nullptr);
    // The size is checked first so that a lost event fails here, before the loop compares
    // positions 0 to 199.
    ASSERT_EQ(r["ticks"].size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(r["ticks"][i], i);

    // A sub-frame gets no bridge and cannot call without the top frame's token.
    EXPECT_EQ(r["frame"]["hasBridge"], false);
    EXPECT_EQ(r["frame"]["post"]["ok"], false);
}

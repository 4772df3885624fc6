// Malformed arguments through the real bridge of a real window, to every
// command the page can reach: the framework's granted service commands and
// every name of the program's command table, with the program's bodies. Each
// call must be answered, no body may get as far as throwing, and the program
// must keep running. The table of shapes is ipc_fuzz.js, which the
// end-to-end fuzz runs against the real application as well.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"
#include "app/dispatch.hpp"
#include "app/states.hpp"
#include "framework/app.hpp"
#include "framework/capability.hpp"
#include "framework/scheme/assets.hpp"
#include "runtime/runtime.hpp"

using namespace quelnor::framework;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The fuzz page: the shared table and a runner that reports, then ends the
// session with the one command that closes the window.
class FuzzPage final : public AssetSource {
public:
    quelnor::Result<std::optional<std::string>> get_asset(std::string_view key) const override {
        if (key == "/index.html")
            return R"(<!doctype html><html><head><meta charset="utf-8"><title>fuzz</title>
<script src="/ipc_fuzz.js"></script><script src="/run.js"></script></head><body></body></html>)";
        if (key == "/ipc_fuzz.js") return read_file(QUELNOR_IPC_FUZZ_JS);
        if (key == "/run.js")
            return R"((async () => {
  const ipc = window.__QUELNOR_IPC__;
  let report;
  try {
    report = await runIpcFuzz(ipc, await ipc.invoke('fuzz_options'));
  } catch (e) {
    report = { failed: String((e && e.stack) || e) };
  }
  // The last guard: a service body that throws is rejected, and the program goes on.
  report.thrower = await ipc.invoke('plugin:thrower|boom').then((ok) => ({ ok }), (err) => ({ err }));
  report.afterThrower = await ipc.invoke('plugin:app|name').then((ok) => ({ ok }), (err) => ({ err }));
  await ipc.invoke('fuzz_report', report);
  // Answered first; then the window goes and the program exits normally.
  await ipc.invoke('plugin:window|destroy', 'text');
})();)";
        return std::optional<std::string>();
    }
    std::vector<std::string_view> csp_hashes(std::string_view) const override { return {}; }
};

struct TempDir : quelnor::test_support::TempDir {
    TempDir() : quelnor::test_support::TempDir("quelnor-fuzz") {}
};

AppConfig fuzz_config(const FuzzPage& page, const fs::path& scoped) {
    AppConfig c;
    c.product_name = "QuelnorTest";
    c.version = "0.0.1";
    c.identifier = "com.vardel.quelnor.test";
    WindowConfig w;
    w.label = "main";
    w.title = "fuzz";
    c.windows.push_back(w);
    c.assets = &page;
    c.scope_dirs = {scoped.string()};
    // Scripted answers stand in for a person at the file and message dialogs.
    c.automation = true;
    return c;
}

// A service whose one command fails by throwing.
class Thrower final : public Plugin {
public:
    std::string name() const override { return "thrower"; }
    bool invoke(const AppHandle&, std::string_view, IpcRequest&) override { throw std::runtime_error("boom"); }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(IpcFuzz, EveryCommandAnswersMalformedArgumentsAndTheProgramKeepsRunning) {
    TempDir tmp;
    const fs::path scoped = tmp.path / "docs";
    fs::create_directories(scoped);
    // Commands that write the user's settings (the default application) write here instead.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        fs::create_directories(tmp.path / var);
        ::setenv(var, (tmp.path / var).c_str(), 1);
    }
    // No answers left: every dialog is answered as cancelled.
    const fs::path answers = tmp.path / "dialog-answers.json";
    std::ofstream(answers) << "[]";
    ::setenv("QUELNOR_DIALOG_ANSWERS", answers.c_str(), 1);

    FuzzPage page;
    std::string report;
    Builder builder;
    builder.plugin(std::make_unique<Thrower>());
    builder.manage(quelnor::Pending{})
        .manage(quelnor::Downloaded{})
        .manage(quelnor::Inbox{})
        .manage(quelnor::TreeRoot{})
        .manage(quelnor::LiveWatch{})
        .manage(quelnor::Bridge{})
        .manage(quelnor::AiPanel{})
        .manage(quelnor::Grants{})
        .manage(quelnor::QuitTrigger{});
    quelnor::framework::CommandTable fuzz_commands;
    fuzz_commands.add_sync("fuzz_options", [&](const AppHandle&, IpcRequest& req) {
        req.responder.resolve(json{{"dir", scoped.string()}, {"skip", {"plugin:window|destroy"}}}.dump());
    });
    fuzz_commands.add_sync("fuzz_report", [&](const AppHandle&, IpcRequest& req) {
        report = req.args->dump();
        req.responder.resolve("null");
    });
    builder.commands(fuzz_commands).commands(quelnor::command_registry().table());
    App app = builder.build(fuzz_config(page, scoped));

    // Give up rather than hang if the page never gets to the end.
    auto handle = app.handle();
    auto watchdog = handle.runtime().call_after(std::chrono::seconds(100), [handle] { handle.exit(3); });
    int code = app.run([](const AppHandle&, RunEvent&) {});
    handle.runtime().cancel(watchdog);
    ASSERT_EQ(code, 0) << "the page did not finish the fuzz";
    ASSERT_FALSE(report.empty()) << "the page sent no report";

    json r = json::parse(report);
    ASSERT_FALSE(r.contains("failed")) << r["failed"];

    // The table covers exactly what the page can reach.
    EXPECT_EQ(sorted(r["commands"]["framework"].get<std::vector<std::string>>()), sorted(granted_commands()));
    std::vector<std::string> table;
    for (const auto& c : quelnor::kCommandTable) table.emplace_back(c.name);
    EXPECT_EQ(r["commands"]["program"].get<std::vector<std::string>>(), table);

    EXPECT_EQ(r["answered"], r["sent"]);
    EXPECT_GT(r["sent"].get<int>(), 1000);
    EXPECT_EQ(r["unanswered"], json::array());
    EXPECT_EQ(r["guardHits"], json::array()) << "bodies that threw instead of rejecting their arguments";
    EXPECT_EQ(r["checks"], json::array());
    EXPECT_EQ(r["alive"], json({{"ok", "QuelnorTest"}}));

    EXPECT_EQ(r["thrower"], json({{"err", "plugin:thrower|boom failed: boom"}}));
    EXPECT_EQ(r["afterThrower"], json({{"ok", "QuelnorTest"}}));
}

// Program bodies that throw, wherever they run, have their call rejected.
TEST(IpcGuard, ProgramBodiesThatThrowAreRejected) {
    using quelnor::runtime::Task;
    quelnor::CommandRegistry registry;
    registry.add(
        "system_info", +[](const AppHandle&, IpcRequest&) { throw std::runtime_error("sync"); });
    registry.add(
        "update_check", +[](AppHandle, IpcRequest) -> Task<void> {
            throw std::runtime_error("async");
            co_return;
        });
    registry.add(
        "update_download", +[](AppHandle app, IpcRequest req) -> Task<void> {
            auto job = []() -> int { throw std::runtime_error("blocking"); };
            auto awaiter = app.runtime().blocking(std::move(job));
            req.responder.resolve(std::to_string(co_await std::move(awaiter)));
        });

    FuzzPage page;
    TempDir tmp;
    AppConfig config = fuzz_config(page, tmp.path);
    config.automation = false;
    App app = Builder().build(std::move(config));
    for (auto [cmd, what] :
         {std::pair{"system_info", "sync"}, {"update_check", "async"}, {"update_download", "blocking"}}) {
        std::promise<std::string> answer;
        IpcRequest req;
        req.cmd = cmd;
        req.args = std::make_shared<const json>(json::object());
        req.responder = Responder([&](bool ok, std::string text) { answer.set_value((ok ? "ok " : "err ") + text); });
        ASSERT_TRUE(quelnor::dispatch_command(registry, app.handle(), req));
        EXPECT_EQ(answer.get_future().get(), "err " + json(std::string(cmd) + " failed: " + what).dump());
    }
}

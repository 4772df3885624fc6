// The program lives as long as its main window: destroying it ends the run
// with the usual exit events even while a hidden helper window remains, and a
// helper window going away on its own ends nothing.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "framework/app.hpp"
#include "framework/scheme/assets.hpp"
#include "runtime/runtime.hpp"

using namespace quelnor::framework;

namespace {

WindowConfig window(std::string label, bool visible) {
    WindowConfig w;
    w.label = std::move(label);
    w.url = "frame.html";
    w.title = "exit check " + w.label;
    w.visible = visible;
    w.focus = false;
    return w;
}

AppConfig two_windows() {
    AppConfig c;
    c.product_name = "QuelnorTest";
    c.version = "0.0.1";
    c.identifier = "com.vardel.quelnor.test";
    c.windows = {window("main", true), window("export", false), window("import", false)};
    c.assets = &embedded_assets();
    return c;
}

void destroy(const AppHandle& app, std::string_view label) {
    auto* w = static_cast<GtkWidget*>(app.native_window(label));
    ASSERT_NE(w, nullptr) << label;
    gtk_widget_destroy(w);
}

}  // namespace

TEST(MainWindowExit, DestroyingMainEndsTheRunWhileAHiddenWindowRemains) {
    std::vector<std::string> log;
    Builder builder;
    builder.on_window_event([&](const AppHandle&, const WindowEvent& ev) {
        if (ev.kind == WindowEventKind::Destroyed) log.push_back("destroyed " + ev.label);
    });
    App app = builder.build(two_windows());
    auto handle = app.handle();
    auto watchdog = handle.runtime().call_after(std::chrono::seconds(60), [handle] { handle.exit(3); });

    bool export_alive_at_exit = false;
    int code = app.run([&](const AppHandle& h, RunEvent& ev) {
        switch (ev.kind) {
        case RunEventKind::Ready:
            // A helper window closing leaves the program running ...
            destroy(h, "import");
            log.emplace_back("after import");
            // ... and once the main window goes, it ends though a hidden helper remains.
            h.run_on_main([h] { destroy(h, "main"); });
            break;
        case RunEventKind::ExitRequested:
            log.push_back("exit requested " + std::to_string(ev.exit_code));
            export_alive_at_exit = h.native_window("export") != nullptr;
            break;
        case RunEventKind::Exit: log.push_back("exit " + std::to_string(ev.exit_code)); break;
        default: break;
        }
    });
    handle.runtime().cancel(watchdog);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(export_alive_at_exit);
    EXPECT_EQ(log, (std::vector<std::string>{"destroyed import", "after import", "destroyed main", "exit requested 0",
                                             "exit 0"}));
}

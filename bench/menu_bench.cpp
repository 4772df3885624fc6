// The menu service on a real GTK menu bar: main-loop time of one Open Recent
// update (remove the 22 entries, append 22 new ones one by one, free the old
// ones, as the page does for 20 recent files) beside one whole build of the
// same menu bar, for a menu shaped like the program's (about 150 items) and
// one four times as large. Main-loop time is the main thread's time outside
// poll() from the first call until the loop has been quiet for a while: the
// calls themselves, the submenu sync, layout and drawing. For comparison, the
// same update when every change inside the bar built the whole bar again.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "framework/internal.hpp"
#include "timing.hpp"

using namespace quelnor::framework;
using nlohmann::json;

namespace {

// Time spent waiting in poll(), to subtract from the wall time.
double g_polled_ms = 0;

gint timed_poll(GPollFD* fds, guint n, gint timeout) {
    const auto t0 = bench::Clock::now();
    gint r = g_poll(fds, n, timeout);
    g_polled_ms += bench::ms_since(t0);
    return r;
}

struct Bench {
    std::shared_ptr<AppCore> core = std::make_shared<AppCore>();
    Window* win = nullptr;
    int items = 0;  // entries of the last tree built

    Bench() {
        core->self = core;
        auto w = std::make_unique<Window>();
        w->label = "main";
        w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_default_size(w->window, 1240, 760);
        w->accel = gtk_accel_group_new();
        gtk_window_add_accel_group(w->window, w->accel);
        w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_end(GTK_BOX(w->box), gtk_label_new("page"), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(w->window), w->box);
        gtk_widget_show_all(GTK_WIDGET(w->window));
        win = w.get();
        core->windows.push_back(std::move(w));
    }

    json call(const std::string& cmd, json args) {
        json out;
        IpcRequest req;
        req.cmd = "plugin:menu|" + cmd;
        req.window = "main";
        req.args = std::make_shared<const json>(std::move(args));
        req.responder = Responder([&](bool ok, std::string text) { out = ok ? json::parse(text) : json(); });
        menu_service(*core, *win, cmd, req);
        return out;
    }

    std::uint32_t make(json args) {
        if (args.value("kind", "") != "menu") ++items;
        return call("new", std::move(args)).get<std::uint32_t>();
    }
    std::uint32_t item(const std::string& id, const char* accelerator = nullptr) {
        json a{{"kind", "item"}, {"id", id}, {"text", "Item " + id}};
        if (accelerator) a["accelerator"] = accelerator;
        return make(a);
    }
    std::uint32_t sep() { return make({{"kind", "separator"}}); }
    std::uint32_t sub(const std::string& text, const std::vector<std::uint32_t>& entries) {
        return make({{"kind", "submenu"}, {"text", text}, {"items", entries}});
    }
    // Plain items, every `sep_every`-th a separator.
    std::vector<std::uint32_t> run(const std::string& prefix, int n, int sep_every = 5) {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < n; ++i)
            out.push_back(i % sep_every == sep_every - 1 ? sep() : item(prefix + std::to_string(i)));
        return out;
    }

    std::vector<std::uint32_t> recent_entries(int generation) {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < 20; ++i)
            out.push_back(item("recent-" + std::to_string(generation) + "-" + std::to_string(i)));
        out.push_back(sep());
        out.push_back(item("clear-recent"));
        return out;
    }

    // A bar shaped like the program's: File with Open Recent (20 files),
    // Edit with Find, Paragraph with Callout, Format, View with Appearance,
    // Window and Help; `extra` more top-level menus of 30 items each.
    std::pair<std::uint32_t, std::uint32_t> tree(int extra) {
        items = 0;
        auto recent = sub("Open Recent", recent_entries(0));
        auto file = sub("File", {item("new", "CmdOrCtrl+N"), item("open", "CmdOrCtrl+O"), recent,
                                 item("open-folder", "CmdOrCtrl+Shift+O"), sep(), item("save", "CmdOrCtrl+S"),
                                 item("save-as", "CmdOrCtrl+Shift+S"), sep(), item("reveal"), sep(),
                                 item("close-tab", "CmdOrCtrl+W"), sep(), item("quit", "CmdOrCtrl+Q")});
        auto find = sub("Find", {item("find-find", "CmdOrCtrl+F"), item("find-next", "CmdOrCtrl+G"),
                                 item("find-prev", "Shift+CmdOrCtrl+G"), item("find-replace", "Alt+CmdOrCtrl+F")});
        std::vector<std::uint32_t> edit = run("edit-", 13, 4);
        edit.push_back(find);
        edit.push_back(item("find-in-folder", "Shift+CmdOrCtrl+F"));
        std::vector<std::uint32_t> para;
        for (int i = 1; i <= 6; ++i)
            para.push_back(make({{"kind", "check"},
                                 {"id", "format-heading-" + std::to_string(i)},
                                 {"text", "Heading " + std::to_string(i)},
                                 {"accelerator", "CmdOrCtrl+" + std::to_string(i)}}));
        for (auto r : run("para-", 22)) para.push_back(r);
        para.push_back(sub("Callout", run("callout-", 5, 99)));
        auto format = run("format-", 14);
        std::vector<std::uint32_t> view = run("view-", 19);
        view.push_back(sub("Appearance", run("skin-", 12, 7)));
        std::vector<std::uint32_t> top{file,
                                       sub("Edit", edit),
                                       sub("Paragraph", para),
                                       sub("Format", format),
                                       sub("View", view),
                                       sub("Window", run("window-", 2)),
                                       sub("Help", run("help-", 4))};
        for (int i = 0; i < extra; ++i)
            top.push_back(sub("Extra " + std::to_string(i), run("x" + std::to_string(i) + "-", 30)));
        return {make({{"kind", "menu"}, {"items", top}}), recent};
    }

    // Runs the main loop until it has been quiet for `quiet_ms`.
    static void quiet(int quiet_ms = 150) {
        bool done = false;
        guint t = g_timeout_add(
            quiet_ms, [](gpointer d) -> gboolean { return *static_cast<bool*>(d) = true, G_SOURCE_REMOVE; }, &done);
        while (!done) g_main_context_iteration(nullptr, TRUE);
        (void)t;
    }

    // Main-loop time of `steps`, each run in a main-loop turn of its own
    // (the page's calls arrive one by one) or all in one turn.
    template <class Step>
    double busy_ms(std::vector<Step>& steps, bool one_turn) {
        quiet();
        struct Run {
            std::vector<Step>* steps;
            std::size_t next = 0;
            bool one_turn;
            bool done = false;
        } r{&steps, 0, one_turn};
        const auto t0 = bench::Clock::now();
        g_polled_ms = 0;
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer d) -> gboolean {
                auto* r = static_cast<Run*>(d);
                if (r->one_turn) {
                    for (auto& s : *r->steps) s();
                    r->next = r->steps->size();
                } else {
                    (*r->steps)[r->next++]();
                }
                r->done = r->next == r->steps->size();
                return r->done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
            },
            &r, nullptr);
        // Until the calls are done and everything they set off has run.
        while (!r.done) g_main_context_iteration(nullptr, TRUE);
        quiet(300);
        return bench::ms_since(t0) - g_polled_ms;
    }
};

}  // namespace

int main() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "menu_bench needs a display\n");
        return 1;
    }
    g_main_context_set_poll_func(nullptr, timed_poll);
    constexpr int kRuns = 11;
    std::printf("== menu bar: one Open Recent update (20 files) beside a whole build ==\n");
    std::printf("  main-loop time: the main thread outside poll(), calls + sync + layout + drawing\n");
    for (int extra : {0, 15}) {
        Bench b;
        auto [bar, recent] = b.tree(extra);
        const int size = b.items;
        std::vector<double> build, per_turn, one_turn, whole_per_call;
        int generation = 1;
        for (int run = 0; run < kRuns; ++run) {
            // A whole build: the bar installed again from the table.
            std::vector<std::function<void()>> install{[&] { b.call("set_as_app_menu", {{"rid", bar}}); }};
            build.push_back(b.busy_ms(install, true));
            for (int how : {0, 1, 2}) {
                const bool one = how == 1;
                // The page's update: remove every entry, append the new ones, free the old ones.
                auto old = b.call("items", {{"rid", recent}});
                auto fresh = b.recent_entries(generation++);
                std::vector<std::function<void()>> steps;
                for (const auto& e : old)
                    steps.emplace_back([&b, recent, rid = e["rid"].get<std::uint32_t>()] {
                        b.call("remove", {{"rid", recent}, {"item", rid}});
                    });
                for (auto rid : fresh)
                    steps.emplace_back([&b, recent, rid] { b.call("append", {{"rid", recent}, {"items", {rid}}}); });
                for (const auto& e : old)
                    steps.emplace_back([&b, rid = e["rid"].get<std::uint32_t>()] { b.call("close", {{"rid", rid}}); });
                if (how == 2) {
                    // The former way: every change inside the bar built it whole again.
                    const std::size_t changes = 2 * old.size();
                    for (std::size_t i = 0; i < changes; ++i)
                        steps[i] = [&b, bar, step = steps[i]] {
                            step();
                            b.call("set_as_app_menu", {{"rid", bar}});
                        };
                }
                (how == 2 ? whole_per_call : one ? one_turn : per_turn).push_back(b.busy_ms(steps, one));
            }
        }
        std::printf("menu of %d items (%d top-level menus):\n", size, 7 + extra);
        bench::print("whole menu bar build", bench::stats(build), 40);
        bench::print("Open Recent update, call per turn", bench::stats(per_turn), 40);
        bench::print("Open Recent update, all in one turn", bench::stats(one_turn), 40);
        bench::print("same, whole bar built per call (former)", bench::stats(whole_per_call), 40);
        gtk_widget_destroy(GTK_WIDGET(b.win->window));
        Bench::quiet(50);
    }
    return 0;
}

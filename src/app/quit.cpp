#include "app/quit.hpp"

#include <cctype>
#include <utility>

#include "platform/window_chrome.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::Managed;

void arm_quit_trigger(Managed<QuitTrigger>& trigger, MonoTime now, bool by_key) {
    trigger.with([&](QuitTrigger& t) {
        t.at = now;
        t.by_key = by_key;
    });
}

bool take_quit_trigger(Managed<QuitTrigger>& trigger, MonoTime now) {
    QuitTrigger taken = trigger.with([](QuitTrigger& t) { return std::exchange(t, QuitTrigger{}); });
    if (!taken.at || !taken.by_key) return false;
    // A clock reading before the activation counts as no time passed.
    return now <= *taken.at || now - *taken.at <= kQuitKeyWindow;
}

void on_quit_menu_event(const AppHandle& app, const framework::MenuEvent& event) {
    if (event.id != "quit") return;
    bool by_key = framework::on_main_thread() && platform::current_event_is_key();
    arm_quit_trigger(app.state<QuitTrigger>(), std::chrono::steady_clock::now(), by_key);
}

void position_traffic_lights(const AppHandle&, const framework::WindowEvent&) {}

TitlebarAction titlebar_action(std::string_view setting) {
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!setting.empty() && is_space(setting.front())) setting.remove_prefix(1);
    while (!setting.empty() && is_space(setting.back())) setting.remove_suffix(1);
    std::string v;
    for (char c : setting) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == "minimize") return TitlebarAction::Minimize;
    // "lower" and "menu" act on the real title bar only; the page's drag area
    // has no counterpart for them.
    if (v == "none" || v == "lower" || v == "menu") return TitlebarAction::Nothing;
    // The toggle-maximize family, and GTK's default for anything unknown.
    return TitlebarAction::Zoom;
}

void titlebar_double_click(const AppHandle& app, const std::string& label) {
    void* window = app.native_window(label);
    if (!window || platform::window_is_fullscreen(window)) return;
    TitlebarAction action = titlebar_action(platform::titlebar_double_click_setting());
    if (action == TitlebarAction::Nothing) return;
    // After the reply: the window changes size outside the IPC call.
    app.run_on_main([app, label, action] {
        void* w = app.native_window(label);
        if (action == TitlebarAction::Zoom) platform::toggle_maximize_window(w);
        else platform::minimize_window(w);
    });
}

}  // namespace quelnor

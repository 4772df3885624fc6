#include "app/run_events.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/live_watch.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "doc_io/doc_io.hpp"
#include "framework/fs_scope.hpp"

namespace quelnor {

namespace fs = std::filesystem;
using framework::AppHandle;
using framework::Managed;

std::string encode_open_files(const OpenFilesPayload& payload) {
    nlohmann::ordered_json j;
    j["paths"] = payload.paths;
    j["unsupported"] = payload.unsupported;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

constexpr std::string_view kDocxExtension[] = {"docx"};

bool has_parent_or_nul(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return true;
    auto parts = path_components(path);
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

}  // namespace

Result<fs::path> check_import_source(std::string_view path) {
    auto not_found = [&] { return std::unexpected(Error::of("not-found", utf8_lossy(path))); };
    if (path.empty() || path[0] != '/' || has_parent_or_nul(path)) return not_found();
    fs::path p{std::string(path)};
    struct stat st = {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return not_found();
    std::error_code ec;
    fs::path canon = fs::canonical(p, ec);
    if (ec) return not_found();
    if (!has_extension(path, kDocxExtension) || !has_extension(canon.native(), kDocxExtension))
        return std::unexpected(Error::of("not-markdown"));
    return canon;
}

OpenFilesPayload sort_opened_files(const std::vector<std::string>& paths,
                                   const std::function<bool(const std::string&)>& grant) {
    OpenFilesPayload out;
    std::vector<std::string> accepted;
    for (const auto& path : paths) {
        if (!path.starts_with('/')) {
            log_printf("open-files", "忽略：%s", utf8_lossy(path).c_str());
            continue;
        }
        if (check_doc_path(path) || check_import_source(path)) {
            accepted.push_back(path);
            continue;
        }
        log_printf("open-files", "不是能打开的文档：%s", utf8_lossy(path).c_str());
        std::string_view name = final_name(path);
        out.unsupported.push_back(utf8_lossy(name.empty() ? std::string_view(path) : name));
    }
    // Only what the scope admits can be read by the page; the rest is dropped.
    for (auto& path : accepted) {
        if (grant(path)) {
            out.paths.push_back(utf8_lossy(path));
        } else {
            log_printf("open-files", "授权失败 %s：not admitted to the file-system scope", utf8_lossy(path).c_str());
        }
    }
    return out;
}

std::optional<OpenFilesPayload> file_into_inbox(Managed<Inbox>& inbox, OpenFilesPayload batch) {
    // Decided under the same lock as take_from_inbox, so a batch goes either
    // into the reply or into an event, never both and never neither.
    auto lock = inbox.lock();
    if (lock->frontend_ready) return batch;
    auto append = [](std::vector<std::string>& to, std::vector<std::string>& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    append(lock->paths, batch.paths);
    append(lock->unsupported, batch.unsupported);
    return std::nullopt;
}

OpenFilesPayload take_from_inbox(Managed<Inbox>& inbox) {
    auto lock = inbox.lock();
    lock->frontend_ready = true;
    return {std::exchange(lock->paths, {}), std::exchange(lock->unsupported, {})};
}

void forget_page_ready(Managed<Inbox>& inbox) {
    inbox.with([](Inbox& i) { i.frontend_ready = false; });
}

void reveal_main_window(const AppHandle& app) {
    // Presenting the window also unminimises it and gives it the focus.
    (void)app.show_window("main");
}

namespace {

void handle_opened_files(const AppHandle& app, const std::vector<std::string>& paths) {
    auto batch = sort_opened_files(paths, [&](const std::string& p) { return app.fs_scope().allow_file(p); });
    if (batch.empty()) return;
    reveal_main_window(app);
    if (auto ready = file_into_inbox(app.state<Inbox>(), std::move(batch)))
        app.emit("open-files", encode_open_files(*ready));
}

void shut_down(const AppHandle& app) {
    // The watcher thread winds down on its own while the engines are stopped.
    live_watch_stop(app);

    auto sessions = app.state<AiPanel>().with([](AiPanel& p) { return std::exchange(p.sessions, {}); });
    // Each AI panel engine contributes the stop and the bounded wait of its
    // sessions here; this build has no engine, so the registry is always empty.
    std::vector<EngineShutdown> engines;
    // The MCP bridge's main and panel listeners, once the bridge has any.
    std::vector<std::function<void()>> listener_stops;
    sessions.clear();  // what is still needed, the engines' entries hold
    run_shutdown(std::move(engines), listener_stops);
}

}  // namespace

void on_run_event(const AppHandle& app, framework::RunEvent& event) {
    using framework::RunEventKind;
    switch (event.kind) {
    case RunEventKind::Exit: shut_down(app); break;
    case RunEventKind::Opened: handle_opened_files(app, event.paths); break;
    case RunEventKind::Reopen:
        if (!event.has_visible_windows) reveal_main_window(app);
        break;
    case RunEventKind::ExitRequested:  // never vetoed
    case RunEventKind::Ready: break;
    }
}

void on_page_load_started(const AppHandle& app, const framework::WebViewEvent& event) {
    // A reloading page (after the crash screen, say) listens for nothing until
    // it calls take_opened_files again; an event sent now would be lost.
    if (event.kind == framework::WebViewEventKind::LoadStarted && event.label == "main")
        forget_page_ready(app.state<Inbox>());
}

std::chrono::milliseconds remaining_until(MonoTime deadline, MonoTime now) {
    if (now >= deadline) return std::chrono::milliseconds::zero();
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
}

void run_shutdown(std::vector<EngineShutdown> engines, const std::vector<std::function<void()>>& listener_stops) {
    // Every engine hears the stop before any is waited for, so they wind down together.
    for (auto& e : engines) e.stop();
    if (!engines.empty()) {
        const MonoTime deadline = std::chrono::steady_clock::now() + kShutdownGrace;
        for (auto& e : engines) e.finish(remaining_until(deadline, std::chrono::steady_clock::now()));
    }
    engines.clear();
    for (const auto& stop : listener_stops) stop();
}

}  // namespace quelnor

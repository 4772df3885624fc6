#include "app/run_app.hpp"

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <variant>

#include "app/commands/image_protocol.hpp"
#include "app/config.hpp"
#include "app/dispatch.hpp"
#include "app/nav_guard.hpp"
#include "app/quit.hpp"
#include "app/run_events.hpp"
#include "app/states.hpp"
#include "base/fs_util.hpp"
#include "base/log.hpp"
#include "framework/single_instance.hpp"
#include "platform/ime.hpp"

namespace quelnor {

using framework::AppHandle;

bool wants_mcp(int argc, const char* const* argv) {
    // Raw bytes, no decoding: arguments that are not UTF-8 are harmless.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--mcp") == 0) return true;
    return false;
}

int run_mcp_server() {
    log_printf("mcp", "the MCP server mode is not available in this build yet");
    return 2;
}

int program_main(int argc, char** argv) {
    if (wants_mcp(argc, argv)) return run_mcp_server();
    return run_app(argc, argv);
}

namespace {

// Files dropped onto a web view are granted for attachment, like files picked
// in the AI panel's dialog.
void grant_dropped_files(const AppHandle& app, const framework::WebViewEvent& ev) {
    if (ev.kind != framework::WebViewEventKind::DragDrop) return;
    app.state<Grants>().with([&](Grants& g) { record_grants(g, ev.paths, std::chrono::steady_clock::now()); });
}

void clean_temp_dir(Result<std::filesystem::path> dir, const char* failure_line) {
    if (!dir) {
        log_untagged(failure_line + dir.error().to_string());
        return;
    }
    if (auto removed = remove_temp_dir(*dir); !removed) log_untagged(failure_line + removed.error().message());
}

// Only the running instance may empty the shared temporary folders: a second
// process would delete the first one's unsaved images.
bool g_primary_instance = false;

void setup_app(const AppHandle& app) {
    // GTK shows tool tips after its own delay; there is no application-wide
    // default to register.
    if (void* view = app.native_web_view("main")) platform::install_ime_mouse_fix(view);
    if (!g_primary_instance) return;
    clean_temp_dir(untitled_base_dir(), "清理未保存文档的临时文件夹失败：");
    clean_temp_dir(share_temp_dir(), "清理分享临时文件夹失败：");
}

bool has_arg(int argc, char** argv, const char* arg) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], arg) == 0) return true;
    return false;
}

// The command line's file arguments, made absolute against this process's
// folder before they travel to another process.
std::vector<std::string> file_arguments(int argc, char** argv) {
    std::vector<std::string> files;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (!options_done && a == "--") {
            options_done = true;
            continue;
        }
        if (!options_done && a.starts_with("-")) continue;
        std::error_code ec;
        auto abs = std::filesystem::absolute(std::filesystem::path(a), ec);
        files.push_back((ec ? std::filesystem::path(a) : abs.lexically_normal()).string());
    }
    return files;
}

}  // namespace

InstanceClaim claim_single_instance(const std::vector<std::string>& files, std::chrono::milliseconds patience) {
    // Without a data folder there is nothing to coordinate on: run alone.
    auto dir = app_support_dir();
    if (!dir) return {};
    if (auto made = ensure_private_dir(*dir); !made) {
        log_printf("app", "%s: %s", dir->c_str(), made.error().message().c_str());
        return {};
    }
    framework::InstanceMessage message;
    if (!files.empty()) {
        message.kind = framework::InstanceMessage::Kind::Opened;
        message.paths = files;
    }
    auto claim = framework::claim_instance(*dir, message, patience);
    if (!claim) {
        // A holder that does not answer still owns the profile: a second
        // window on it would race the first one's files.
        if (claim.error().is("instance-busy"))
            return {.outcome = InstanceClaim::Outcome::Refused, .reason = claim.error().message()};
        log_printf("app", "single instance: %s", claim.error().message().c_str());
        return {};
    }
    if (std::holds_alternative<framework::HandOff>(*claim)) return {.outcome = InstanceClaim::Outcome::HandedOver};
    auto& p = std::get<framework::PrimaryInstance>(*claim);
    if (!p.listen_error.empty()) log_printf("app", "single instance: %s", p.listen_error.c_str());
    // The lock stays held until the process ends.
    return {.outcome = InstanceClaim::Outcome::Primary, .listen_fd = p.listen_fd};
}

int run_app(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Local images are megabytes each, read on pool threads and freed once
    // the web view has them. glibc raises its threshold for mapping large
    // blocks whenever it frees one, after which such blocks come from its
    // heaps and stay resident: a page of photos left hundreds of megabytes
    // behind. A fixed threshold (its default) gives them back on free.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    auto config = build_config(has_arg(argc, argv, "--automation"));
    auto files = file_arguments(argc, argv);
    auto instance = claim_single_instance(files);
    switch (instance.outcome) {
    case InstanceClaim::Outcome::HandedOver: return 0;
    case InstanceClaim::Outcome::Refused:
        log_printf("app", "not starting: %s", instance.reason.c_str());
        framework::show_startup_error("Quelnor is already running but not responding",
                                      "Close the open Quelnor window, or end the program if it does not react, "
                                      "then start Quelnor again.");
        return 1;
    case InstanceClaim::Outcome::Primary:
        config.app.instance_listen_fd = instance.listen_fd;
        g_primary_instance = true;
        break;
    case InstanceClaim::Outcome::Alone: break;
    }
    config.app.opened_at_start = std::move(files);

    framework::Builder builder;
    // File dialogs and the fs service are built into the framework.
    builder.plugin(make_nav_guard());
    builder.manage(Pending{})
        .manage(Downloaded{})
        .manage(Inbox{})
        .manage(TreeRoot{})
        .manage(LiveWatch{})
        .manage(Bridge{})
        .manage(AiPanel{})
        .manage(Grants{})
        .manage(QuitTrigger{});
    builder.on_menu_event(on_quit_menu_event);
    builder.on_web_view_event(grant_dropped_files);
    builder.on_web_view_event(on_page_load_started);
    builder.on_window_event(position_traffic_lights);
    builder.commands(command_registry().table());
    builder.setup(setup_app);
    register_image_scheme(builder);

    auto app = builder.build(std::move(config.app));
    return app.run(on_run_event);
}

}  // namespace quelnor

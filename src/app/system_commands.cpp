/*
 * Answers the shell's IPC commands: a handler reads its arguments, calls the function that does
 * the work and answers the request with a value, null or an error. The commands that admit a path
 * check it first and only then widen the file-system scope. Asking for the default-app status and
 * changing it share one test, we_are_default, so both judge by the same rule. Handlers become
 * reachable by name through register_shell_commands.
 */
#include "app/system_commands.hpp"

#include <cctype>
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/args.hpp"
#include "app/dispatch.hpp"
#include "app/quit.hpp"
#include "app/run_events.hpp"
#include "doc_io/doc_io.hpp"
#include "framework/fs_scope.hpp"
#include "platform/default_app.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;
using nlohmann::json;

namespace {

// The cast to unsigned char keeps bytes above 0x7f valid for std::tolower, which is undefined for
// negative values other than EOF.
bool same_desktop_id(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One Markdown type with no default app, or with another one, is enough to answer false.
bool we_are_default() {
    for (auto type : kMarkdownMimeTypes) {
        auto id = platform::default_app_for_type(std::string(type));
        if (!id || !same_desktop_id(*id, kDesktopId)) return false;
    }
    return true;
}

// The path is granted exactly as checked; a refusal leaves the scope as it was.
std::expected<void, AppError> grant(const AppHandle& app, const std::filesystem::path& path) {
    if (app.fs_scope().allow_file(path)) return {};
    return std::unexpected(AppError::of("open-doc-failed", "the file-system scope cannot admit " + path.string()));
}

void take_opened_files(const AppHandle& app, IpcRequest& req) {
    auto payload = take_from_inbox(app.state<Inbox>());
    reply(req, json{{"paths", payload.paths}, {"unsupported", payload.unsupported}});
}

void show_main_window(const AppHandle& app, IpcRequest& req) {
    reveal_main_window(app);
    reply_null(req);
}

void quit_via_key(const AppHandle& app, IpcRequest& req) {
    // The steady clock is the one QuitTrigger::at is stored in, so the two times can be compared
    // even when the wall clock is changed.
    reply(req, json(take_quit_trigger(app.state<QuitTrigger>(), std::chrono::steady_clock::now())));
}

void titlebar_double_click_body(const AppHandle& app, IpcRequest& req) {
    titlebar_double_click(app, req.window);
    reply_null(req);
}

void allow_markdown(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    // Has to come before the path is used: a missing or wrong argument ends the command here.
    if (a.failed()) return a.reject();
    if (auto ok = check_doc_path(path); !ok) return reply_error(req, ok.error());
    if (auto ok = grant(app, path); !ok) return reply_error(req, ok.error());
    reply_null(req);
}

void allow_import_source(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    if (a.failed()) return a.reject();
    auto canonical = check_import_source(path);
    if (!canonical) return reply_error(req, canonical.error());
    // The checked target, not the path again: a link swapped since the check
    // does not widen the grant.
    if (auto ok = grant(app, *canonical); !ok) return reply_error(req, ok.error());
    reply_null(req);
}

void default_app_status_body(const AppHandle&, IpcRequest& req) { reply(req, json(default_app_status())); }

void set_default_app_body(const AppHandle&, IpcRequest& req) {
    if (auto ok = set_default_app(); !ok) return reply_error(req, ok.error());
    reply_null(req);
}

// No updater in this build can replace the installed program.
void update_can_install(const AppHandle&, IpcRequest& req) { reply(req, json(false)); }

}  // namespace

std::string default_app_status() { return we_are_default() ? "default" : "other"; }

std::expected<void, AppError> set_default_app() {
    for (auto type : kMarkdownMimeTypes) {
        // The first type that fails ends the loop; types set before it keep the new default.
        if (auto ok = platform::set_default_app_for_type(std::string(kDesktopId), std::string(type)); !ok)
            return std::unexpected(AppError::of("set-default-failed", "GIO " + ok.error()));
    }
    // Reads the defaults back, because a setter that reports success is not taken as proof: if one
    // type still opens with another app, the caller gets "default unchanged".
    if (!we_are_default()) return std::unexpected(AppError::of("set-default-failed", "default unchanged"));
    return {};
}

// The strings are the names callers use. Some handlers end in _body because the plain name belongs
// to the function that does the work.
void register_shell_commands(CommandRegistry& registry) {
    registry.add("take_opened_files", &take_opened_files);
    registry.add("show_main_window", &show_main_window);
    registry.add("quit_via_key", &quit_via_key);
    registry.add("titlebar_double_click", &titlebar_double_click_body);
    registry.add("allow_markdown", &allow_markdown);
    registry.add("allow_import_source", &allow_import_source);
    registry.add("default_app_status", &default_app_status_body);
    registry.add("set_default_app", &set_default_app_body);
    registry.add("update_can_install", &update_can_install);
}

}  // namespace quelnor

// open_local, reveal_in_finder and edit_action: argument decoding and replies
// around open/ and edit_action/, with the platform's launcher, file manager
// and content types handed in.
#include "app/commands/open.hpp"

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "edit_action/edit_action.hpp"
#include "framework/args.hpp"
#include "open/open.hpp"
#include "platform/content_type.hpp"
#include "platform/launch.hpp"
#include "platform/reveal.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;

namespace {

const OpenPlatform& system_platform() {
    static const OpenPlatform platform{
        .probes = {.guess_content_type = &platform::guess_content_type,
                   .content_type_is_a = &platform::content_type_is_a},
        .launch = &platform::open_path,
        .reveal = &platform::reveal_path_in_finder,
    };
    return platform;
}

void open_local_body(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    if (a.failed()) return a.reject();
    auto outcome = open_local(path, system_platform());
    if (!outcome) return reply_error(req, outcome.error());
    reply(req, *outcome == OpenOutcome::Opened ? "opened" : "revealed");
}

void reveal_in_finder_body(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    if (a.failed()) return a.reject();
    if (auto revealed = reveal_in_finder(path, system_platform()); !revealed) return reply_error(req, revealed.error());
    reply_null(req);
}

// Answers before the edit is made: the web view performs it on the main
// thread once this call has returned.
void edit_action_body(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    auto text = a.get<std::string>("action");
    if (a.failed()) return a.reject();
    const auto action = parse_edit_action(text);
    if (!action) return reply_error(req, Error::of("unsupported"));
    if (auto posted = app.execute_editing_command(req.window, editing_command_name(*action)); !posted)
        return reply_error(req, posted.error());
    reply_null(req);
}

}  // namespace

void register_open_commands(CommandRegistry& registry) {
    registry.add("open_local", &open_local_body);
    registry.add("reveal_in_finder", &reveal_in_finder_body);
    registry.add("edit_action", &edit_action_body);
}

}  // namespace quelnor

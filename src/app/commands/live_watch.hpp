#pragma once
// The live watcher wired to the application: its thread's channel kept in the
// LiveWatch state, events sent out through the app, link targets checked
// against the app's file-system scope, and the watch_docs command.
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/states.hpp"
#include "framework/state.hpp"
#include "live_watch/live_watch.hpp"

namespace quelnor::framework {
class AppHandle;
}

namespace quelnor {

class CommandRegistry;

// send_live_watch and drop_live_watch on the channel kept in the state, under its lock.
void send_live_watch(framework::Managed<LiveWatch>& state, LiveWatchCommand command, bool start,
                     const std::function<LiveWatchEnv()>& make_env);
void drop_live_watch(framework::Managed<LiveWatch>& state);

// The same for the application's own state: events go out through app.emit,
// link targets are checked against the app's file-system scope.
void live_watch_send(const framework::AppHandle& app, LiveWatchCommand command, bool start);
void live_watch_stop(const framework::AppHandle& app);

// The argument form {"path": string, "hash": string | null}; on failure the
// argument decoder's reason text.
Result<WatchDoc> decode_watch_doc(const nlohmann::json& value);

// watch_docs.
void register_live_watch_commands(CommandRegistry& registry);

}  // namespace quelnor

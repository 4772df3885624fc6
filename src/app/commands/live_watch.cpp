// watch_docs, and the watcher wired to the application.
#include "app/commands/live_watch.hpp"

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "framework/args.hpp"
#include "framework/fs_scope.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;
using nlohmann::json;

Result<WatchDoc> decode_watch_doc(const json& value) {
    std::string reason;
    if (!value.is_object()) return std::unexpected(args::bad_args(args::invalid_type(value, "struct WatchDoc")));
    auto path = args::field<std::string>(value, "path", reason);
    if (!path) return std::unexpected(args::bad_args(reason));
    // A missing "hash" is the same as null.
    std::optional<std::string> hash;
    // With the path given, a document without "hash" or with null decodes to an empty optional,
    // while a value of the wrong type, such as 5, refuses the whole argument.
    if (auto it = value.find("hash"); it != value.end()) {
        auto h = args::Decode<std::optional<std::string>>::from(*it, reason);
        if (!h) return std::unexpected(args::bad_args(reason));
        hash = std::move(*h);
    }
    return WatchDoc{std::move(*path), std::move(hash)};
}

}  // namespace quelnor

template <>
struct quelnor::args::Decode<quelnor::WatchDoc>
    : quelnor::args::DecodeWith<quelnor::WatchDoc, &quelnor::decode_watch_doc> {};

namespace quelnor {
namespace {

// Both callbacks copy `app` because the watcher's thread calls them long after this function has
// returned.
LiveWatchEnv app_env(const AppHandle& app) {
    return LiveWatchEnv{
        [app](const LiveEvent& event) {
            auto [name, payload] = encode_live_event(event);
            app.emit(name, payload);
        },
        [app](const std::filesystem::path& p) { return app.fs_scope().is_allowed(p); },
    };
}

void watch_docs(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    auto docs = a.get<std::vector<WatchDoc>>("docs");
    if (a.failed()) return a.reject();
    // An empty list never starts the thread; a running one unwatches everything.
    const bool start = !docs.empty();
    // `start` is worked out before this line because the list is moved away here and could no
    // longer be asked whether it was empty.
    live_watch_send(app, SetDocs{std::move(docs)}, start);
    reply_null(req);
}

}  // namespace

void send_live_watch(framework::Managed<LiveWatch>& state, LiveWatchCommand command, bool start,
                     const std::function<LiveWatchEnv()>& make_env) {
    // The guard is held through the whole call, so two senders cannot both find the channel empty
    // and each start a watcher.
    auto live = state.lock();
    send_live_watch(live->channel, std::move(command), start, make_env);
}

void drop_live_watch(framework::Managed<LiveWatch>& state) {
    std::shared_ptr<LiveWatchChannel> channel;
    // The channel is moved out under the lock, leaving the state empty, and dropped only after the
    // lock is released. Other users of the state need not wait for the drop, and a second call
    // finds no channel.
    state.with([&](LiveWatch& live) { channel = std::move(live.channel); });
    drop_live_watch(channel);
}

void live_watch_send(const AppHandle& app, LiveWatchCommand command, bool start) {
    // The factory only borrows `app` during this call; the environment it builds holds copies.
    send_live_watch(app.state<LiveWatch>(), std::move(command), start, [&app] { return app_env(app); });
}

void live_watch_stop(const AppHandle& app) { drop_live_watch(app.state<LiveWatch>()); }

void register_live_watch_commands(CommandRegistry& registry) { registry.add("watch_docs", &watch_docs); }

}  // namespace quelnor

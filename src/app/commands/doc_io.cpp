// read_disk, write_doc and same_file: argument decoding and replies around the
// blocking document routines, which run on the runtime's blocking pool. A save
// tells the live watcher about its own write from here, so doc_io/ need not
// know the watcher.
#include "app/commands/doc_io.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "app/commands/blocking.hpp"
#include "app/commands/live_watch.hpp"
#include "app/dispatch.hpp"
#include "base/fs_util.hpp"
#include "doc_io/doc_io.hpp"
#include "framework/args.hpp"
#include "framework/fs_scope.hpp"
#include "runtime/runtime.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;
using nlohmann::json;

Result<Expect> decode_expect(const json& value) {
    std::string reason;
    if (!value.is_object())
        return std::unexpected(args::bad_args(args::invalid_type(value, "internally tagged enum Expect")));
    auto kind = args::field<std::string>(value, "kind", reason);
    if (!kind) return std::unexpected(args::bad_args(reason));
    if (*kind == "missing") return Expect{Expect::Kind::Missing, {}};
    if (*kind == "any") return Expect{Expect::Kind::Any, {}};
    if (*kind != "text")
        return std::unexpected(args::bad_args(args::unknown_variant(*kind, {"text", "missing", "any"})));
    auto hash = args::field<std::string>(value, "hash", reason);
    if (!hash) return std::unexpected(args::bad_args(reason));
    return Expect{Expect::Kind::Text, std::move(*hash)};
}

}  // namespace quelnor

template <>
struct quelnor::args::Decode<quelnor::Expect> : quelnor::args::DecodeWith<quelnor::Expect, &quelnor::decode_expect> {};

namespace quelnor {
namespace {

runtime::Task<void> read_disk(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    if (a.failed()) {
        a.reject();
        co_return;
    }
    if (auto c = check_request_path(path); !c) {
        reply_error(req, c.error());
        co_return;
    }
    // The job and its task are named on purpose: g++ 12 destroys a temporary
    // passed straight into co_await twice.
    auto job = [app, path]() -> Result<DiskState> {
        const AllowFn allow = scope_of(app);
        if (!allow(path)) return std::unexpected(Error::of("no-read-permission", path));
        // A save cut short by a crash left its temporary file beside the real file.
        std::error_code ec;
        const auto real = std::filesystem::canonical(path, ec);
        remove_stale_temp_files((ec ? std::filesystem::path(path) : real).parent_path());
        return read_disk_state(path, allow);
    };
    auto task = on_blocking_pool<DiskState>(app, std::move(job));
    const Result<DiskState> result = co_await std::move(task);
    if (!result) reply_error(req, result.error());
    else req.responder.resolve(disk_state_json(*result));
}

runtime::Task<void> write_doc(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    auto content = a.get<std::string>("content");
    auto expect = a.get<Expect>("expect");
    if (a.failed()) {
        a.reject();
        co_return;
    }
    auto job = [app, path = std::move(path), content = std::move(content), expect = std::move(expect)]() {
        // The note never starts the watcher: with nothing watched there is nothing to keep quiet.
        return save_document(path, content, expect, scope_of(app), [&app](const std::string& p, const std::string& h) {
            live_watch_send(app, OwnWrite{p, h}, false);
        });
    };
    auto task = on_blocking_pool<void>(app, std::move(job));
    const Result<> result = co_await std::move(task);
    if (!result) reply_error(req, result.error());
    else reply_null(req);
}

runtime::Task<void> same_file_cmd(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto first = a.get<std::string>("a");
    auto second = a.get<std::string>("b");
    if (a.failed()) {
        a.reject();
        co_return;
    }
    bool same = false;
    try {
        auto job = [first, second] { return same_file(first, second); };
        auto awaiter = app.runtime().blocking(std::move(job));
        same = co_await std::move(awaiter);
    } catch (...) {
        same = false;  // a failed comparison reads as "not the same"
    }
    reply(req, same);
}

}  // namespace

void register_doc_io_commands(CommandRegistry& registry) {
    registry.add("read_disk", &read_disk);
    registry.add("write_doc", &write_doc);
    registry.add("same_file", &same_file_cmd);
}

}  // namespace quelnor

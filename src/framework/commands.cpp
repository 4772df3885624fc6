/*
 * Registers command bodies by name and runs the one a request asks for. Each entry holds either a
 * synchronous or an asynchronous body; registration aborts the program on an empty or duplicate
 * entry, so such mistakes show at startup or wherever tables are filled. Running a command looks
 * up the name, then calls the body directly or spawns it as a task, and both ways turn an
 * exception into a rejection of the call.
 */
#include "framework/commands.hpp"

#include <cstdlib>
#include <optional>
#include <utility>

#include "base/log.hpp"
#include "runtime/runtime.hpp"

namespace quelnor::framework {

void CommandTable::add(std::string name, Command command) {
    if (!command.sync && !command.async) {
        log_printf("ipc", "command %s registered without a body", name.c_str());
        std::abort();
    }
    // emplace leaves an existing entry untouched and reports false; name is passed as a copy so
    // the log line can still use it.
    if (!entries_.emplace(name, std::move(command)).second) {
        log_printf("ipc", "command %s registered twice", name.c_str());
        std::abort();
    }
}

void CommandTable::add_sync(std::string name, SyncCommand body) { add(std::move(name), {std::move(body), {}}); }

void CommandTable::add_async(std::string name, AsyncCommand body) { add(std::move(name), {{}, std::move(body)}); }

void CommandTable::merge(const CommandTable& other) {
    for (const auto& [name, command] : other.entries_) add(name, command);
}

// The pointer refers into the table and is good only as long as the table lives.
const Command* CommandTable::find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

namespace {

// The guard around an asynchronous body, wherever it runs (worker pool, or the
// blocking pool whose failures it awaits).
runtime::Task<void> guarded(AsyncCommand body, AppHandle app, IpcRequest request) {
    // Copied first, because the request is moved into the body and a failure must still be
    // answered.
    const Responder responder = request.responder;
    const std::string cmd = request.cmd;
    std::optional<std::string> failure;
    try {
        auto task = body(std::move(app), std::move(request));
        co_await std::move(task);
    } catch (const std::exception& e) {
        // The text is copied because the exception object may be gone once the handler ends.
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    if (failure) reject_failed_call(responder, cmd, *failure);
}

}  // namespace

// On false the request is untouched and the caller must still answer it; on true it may have been
// moved from.
bool run_command(const CommandTable& table, const AppHandle& app, IpcRequest& request) {
    const Command* command = table.find(request.cmd);
    if (!command) return false;
    if (command->sync) {
        // The body may have moved the request away when it throws.
        const Responder responder = request.responder;
        const std::string cmd = request.cmd;
        try {
            command->sync(app, request);
        } catch (const std::exception& e) {
            reject_failed_call(responder, cmd, e.what());
        } catch (...) {
            reject_failed_call(responder, cmd, "unknown exception");
        }
    } else {
        // Detached: the dispatcher keeps no handle and waits for nothing.
        app.runtime().spawn(guarded(command->async, app, std::move(request)));
    }
    return true;
}

}  // namespace quelnor::framework

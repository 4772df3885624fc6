#pragma once
// The one table of everything the page may call by name: the framework's own
// services ("plugin:<service>|<command>") and the program's commands. A
// synchronous body runs on the main thread; an asynchronous one is spawned as
// a detached task on the runtime's worker pool. Either is guarded: a body that
// throws has its call rejected and logged, and the program goes on.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/ipc.hpp"
#include "runtime/task.hpp"

namespace quelnor::framework {

using SyncCommand = std::function<void(const AppHandle&, IpcRequest&)>;
using AsyncCommand = std::function<runtime::Task<void>(AppHandle, IpcRequest)>;

struct Command {
    SyncCommand sync;
    AsyncCommand async;
};

class CommandTable {
public:
    // Aborts for an empty body or a name that already has one.
    void add_sync(std::string name, SyncCommand body);
    void add_async(std::string name, AsyncCommand body);
    // Adds every entry of `other`, with the same checks.
    void merge(const CommandTable& other);

    [[nodiscard]] const Command* find(std::string_view name) const;

private:
    void add(std::string name, Command command);
    std::map<std::string, Command, std::less<>> entries_;
};

// False when the name has no body; otherwise the request's responder is used
// exactly once.
bool run_command(const CommandTable& table, const AppHandle& app, IpcRequest& request);

}  // namespace quelnor::framework

#pragma once
// The program's IPC commands: the table of every name the web interface may
// call, and the registry that puts their bodies into the framework's dispatch
// table (exact, case-sensitive names).
#include <array>
#include <exception>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "framework/app.hpp"
#include "framework/commands.hpp"
#include "runtime/task.hpp"

namespace quelnor {

enum class CommandMode { Sync, Async };

struct CommandName {
    std::string_view name;
    CommandMode mode;
};

// The whole IPC boundary: every command the web interface may call. A name
// answers only once its body is registered; until then the framework's
// "Command {} not found" answers for it.
extern const std::array<CommandName, 91> kCommandTable;

using SyncBody = void (*)(const framework::AppHandle&, framework::IpcRequest&);
using AsyncBody = runtime::Task<void> (*)(framework::AppHandle, framework::IpcRequest);

// The program's commands, checked against the command table as they are
// added, in the framework's one dispatch table.
class CommandRegistry {
public:
    // Aborts for a name outside the table, a mode that differs from it, or a second body.
    void add(std::string_view name, SyncBody body);
    void add(std::string_view name, AsyncBody body);

    [[nodiscard]] bool built(std::string_view name) const { return table_.find(name) != nullptr; }
    [[nodiscard]] const framework::CommandTable& table() const { return table_; }

private:
    framework::CommandTable table_;
};

// The registry with every command body built so far.
const CommandRegistry& command_registry();

// False when the name is no built command (the framework then rejects the call);
// otherwise the request's responder is used exactly once.
inline bool dispatch_command(const CommandRegistry& registry, const framework::AppHandle& app,
                             framework::IpcRequest& request) {
    return framework::run_command(registry.table(), app, request);
}
inline bool dispatch_command(const framework::AppHandle& app, framework::IpcRequest& request) {
    return dispatch_command(command_registry(), app, request);
}

// Settling a call from a body.
void reply(const framework::IpcRequest& req, const nlohmann::json& value);
void reply_null(const framework::IpcRequest& req);
void reply_error(const framework::IpcRequest& req, const Error& error);
// The text of an exception that ended a command's blocking task, for an "internal" reply.
std::string failure_text(const std::exception_ptr& e);

}  // namespace quelnor

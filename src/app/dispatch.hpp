#pragma once
// The IPC command dispatcher: exact, case-sensitive matching against the
// command table, synchronous bodies on the main thread, asynchronous ones as
// detached tasks on the runtime's worker pool.
#include <array>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "framework/app.hpp"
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
extern const std::array<CommandName, 89> kCommandTable;

using SyncBody = void (*)(const framework::AppHandle&, framework::IpcRequest&);
using AsyncBody = runtime::Task<void> (*)(framework::AppHandle, framework::IpcRequest);

class CommandRegistry {
public:
    // Aborts for a name outside the table, a mode that differs from it, or a second body.
    void add(std::string_view name, SyncBody body);
    void add(std::string_view name, AsyncBody body);

    struct Entry {
        SyncBody sync = nullptr;
        AsyncBody async = nullptr;
    };
    [[nodiscard]] const Entry* find(std::string_view name) const;
    [[nodiscard]] bool built(std::string_view name) const { return find(name) != nullptr; }

private:
    std::array<Entry, 89> entries_{};
};

// The registry with every command body built so far.
const CommandRegistry& command_registry();

// False when the name is no built command (the framework then rejects the call);
// otherwise the request's responder is used exactly once.
bool dispatch_command(const CommandRegistry& registry, const framework::AppHandle& app,
                      framework::IpcRequest& request);
inline bool dispatch_command(const framework::AppHandle& app, framework::IpcRequest& request) {
    return dispatch_command(command_registry(), app, request);
}

// Settling a call from a body.
void reply(const framework::IpcRequest& req, const nlohmann::json& value);
void reply_null(const framework::IpcRequest& req);
void reply_error(const framework::IpcRequest& req, const Error& error);

}  // namespace quelnor

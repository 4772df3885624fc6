#pragma once
// The nine managed states, created once by run_app with their start values.
// Subsystems built later give the ones they own their full shape.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelnor {

using MonoTime = std::chrono::steady_clock::time_point;

// The update found by the last update check.
struct Pending {
    std::optional<std::string> update;
};

// The downloaded update and its package bytes, waiting for the restart.
struct Downloaded {
    std::optional<std::string> record;
    std::vector<std::uint8_t> package;
};

// Files the system asked us to open, until the web interface takes them.
struct Inbox {
    std::vector<std::string> paths;
    std::vector<std::string> unsupported;
    bool frontend_ready = false;
};

// The canonical folder shown in the folder tree.
struct TreeRoot {
    std::optional<std::filesystem::path> root;
};

struct LiveWatchChannel;  // owned by the live watcher
// The channel to the live-watcher thread; the thread starts on first use.
struct LiveWatch {
    std::shared_ptr<LiveWatchChannel> channel;
};

// The MCP bridge's shared record; its time limits are fixed at start.
struct BridgeShared;
struct Bridge {
    std::shared_ptr<BridgeShared> shared;
    std::chrono::milliseconds call_timeout{10'000};
    std::chrono::milliseconds open_document_timeout{60'000};
    std::chrono::milliseconds hello_timeout{2'000};
    std::chrono::milliseconds reply_timeout{2'000};
};

struct PanelSession;  // one AI panel conversation
class SecretStore;    // the key store
struct AiPanel {
    std::map<std::string, std::shared_ptr<PanelSession>> sessions;
    std::shared_ptr<SecretStore> keys;
    static constexpr const char* kKeyService = "Quelnor AI";
};

// Files granted to the AI panel for attachment.
struct Grants {
    static constexpr std::chrono::seconds kLifetime{600};
    static constexpr std::size_t kMaxEntries = 64;
    std::deque<std::pair<std::string, MonoTime>> entries;
};

// Drops expired grants, appends the new ones, keeps at most 64 (newest).
void record_grants(Grants& grants, const std::vector<std::string>& paths, MonoTime now);

// When, and whether by a key event, the quit menu item last fired.
struct QuitTrigger {
    std::optional<MonoTime> at;
    bool by_key = false;
};

}  // namespace quelnor

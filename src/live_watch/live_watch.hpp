#pragma once
// The live watcher: a thread of its own ("quelnor-live-watch"), started on
// first use, that watches the open documents and the tree root for changes
// made by other programs and reports them as "doc-changed" and "tree-changed"
// through the environment it was started with. The rest of the program talks
// to it only through its channel; the file-system events arrive through the
// same channel, so everything is handled strictly in arrival order.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "live_watch/inotify_watcher.hpp"
#include "runtime/channel.hpp"

namespace quelnor {

// One open document and the fingerprint of the text the editor last read or
// wrote for it (none when it has none).
struct WatchDoc {
    std::string path;
    std::optional<std::string> hash;
};

// The messages of the watcher's channel.
struct FileEvent {  // from the file-system event watcher: an event or its error
    Result<FsEvent> result;
};
struct SetDocs {  // the complete new set of watched documents
    std::vector<WatchDoc> docs;
};
struct SetRoot {  // the tree root as reported back, and its canonical form; none clears it
    std::optional<std::pair<std::string, std::filesystem::path>> root;
};
struct OwnWrite {  // the program itself is about to replace `path` with text of fingerprint `hash`
    std::string path;
    std::string hash;
};
struct Stop {};
using LiveWatchCommand = std::variant<FileEvent, SetDocs, SetRoot, OwnWrite, Stop>;

// What the watcher tells the web interface.
struct LiveEvent {
    enum class Kind { DocChanged, TreeChanged };
    Kind kind = Kind::DocChanged;
    std::string path;                 // the watched document's path, or the reported root
    std::optional<std::string> text;  // DocChanged: the new text; none when deleted or unreadable
    bool deleted = false;

    friend bool operator==(const LiveEvent&, const LiveEvent&) = default;
};
// The event name and its JSON payload: "doc-changed" {path, text, deleted} or
// "tree-changed" {root}.
std::pair<std::string_view, std::string> encode_live_event(const LiveEvent& event);

// What the watcher thread needs from the application.
struct LiveWatchEnv {
    std::function<void(const LiveEvent&)> emit;
    std::function<bool(const std::filesystem::path&)> allow;  // the file-system scope
};

// The sending end, shared by the thread and whoever holds it.
struct LiveWatchChannel {
    runtime::Channel<LiveWatchCommand> queue;

    // Set once the thread has dropped its state and event watcher.
    void mark_ended();
    bool wait_ended(std::chrono::milliseconds timeout);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool ended_ = false;
};

// Hands one command to the watcher thread whose channel is in `slot`. Without
// a running thread the command is dropped, unless `start` is set: then the
// thread is started with the environment from `make_env` first and its
// channel put into `slot`. A command for a thread that has ended is dropped
// silently. The caller keeps `slot` behind its own lock for the whole call.
void send_live_watch(std::shared_ptr<LiveWatchChannel>& slot, LiveWatchCommand command, bool start,
                     const std::function<LiveWatchEnv()>& make_env);
// At shutdown: takes the channel out of `slot` and sends Stop. Does not wait.
void drop_live_watch(std::shared_ptr<LiveWatchChannel>& slot);

}  // namespace quelnor

#pragma once
// The state the watcher thread owns, and what it does with each message and
// at each deadline. Time is passed in, so the rules can be followed step by
// step without a clock.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "doc_io/doc_io.hpp"
#include "live_watch/debounce.hpp"
#include "live_watch/inotify_watcher.hpp"
#include "live_watch/live_watch.hpp"

namespace quelnor {

// Whether an event about `path` can change what the folder tree under
// `canonical_root` shows: a document, or a folder that came or went.
bool tree_path_relevant(const FsEvent& event, const std::filesystem::path& path,
                        const std::filesystem::path& canonical_root);

class LiveWatchCore {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    // Where the file-system event watcher's results go (the thread's own channel).
    using Forward = std::function<void(FileEvent)>;

    static constexpr std::chrono::milliseconds kDocQuiet{100}, kDocMax{300};
    static constexpr std::chrono::milliseconds kTreeQuiet{150}, kTreeMax{400};
    static constexpr std::chrono::milliseconds kRecheckDelay{600};

    LiveWatchCore(LiveWatchEnv env, Forward forward);
    ~LiveWatchCore();

    // Handles one message at `now`; false for Stop.
    bool handle(LiveWatchCommand command, TimePoint now);
    // Runs what is due at `now`: full re-checks, then documents, then the tree.
    void post_process(TimePoint now);
    // When post_process next has work; none when nothing is pending.
    [[nodiscard]] std::optional<TimePoint> next_deadline() const;

    [[nodiscard]] const std::set<WatchTarget>& watch_targets() const { return targets_; }
    [[nodiscard]] bool watches(const std::string& path) const { return docs_.contains(path); }

private:
    struct Target {
        std::filesystem::path folder;  // canonical
        std::string name;
        std::string name_lower;
    };
    struct Known {
        enum class Kind { Hash, Missing, Unreadable } kind = Kind::Missing;
        std::string hash;
        friend bool operator==(const Known&, const Known&) = default;
    };
    struct WatchedDoc {
        std::vector<Target> targets;
        Known known;
    };

    Known known_of(const std::string& path) const;
    Known known_of(const std::string& path, const DiskState& state) const;
    void on_file_event(const FsEvent& event, TimePoint now);
    void on_set_docs(const std::vector<WatchDoc>& docs, TimePoint now);
    void on_set_root(std::optional<std::pair<std::string, std::filesystem::path>> root, TimePoint now);
    bool rebuild_watches();
    void schedule_full_recheck(TimePoint now);

    LiveWatchEnv env_;
    Forward forward_;
    std::unordered_map<std::string, WatchedDoc> docs_;
    std::optional<std::pair<std::string, std::filesystem::path>> root_;
    Debouncer doc_debounce_{kDocQuiet, kDocMax};
    Debouncer tree_debounce_{kTreeQuiet, kTreeMax};
    std::vector<TimePoint> rechecks_;
    std::set<WatchTarget> targets_;
    std::unique_ptr<InotifyWatcher> watcher_;
};

}  // namespace quelnor

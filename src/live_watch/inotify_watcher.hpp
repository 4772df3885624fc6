#pragma once
// The file-system event watcher under the live watcher, on inotify: folders
// watched on their own (an open document's folder) or with every subfolder
// (the tree root; new subfolders are added as they appear). Events come out
// of a thread of its own through a callback, in the order the kernel gave them.
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace quelnor {

enum class FsEventKind { Any, Access, Create, Remove, ModifyData, ModifyMetadata, Rename, Other };

struct FsEvent {
    FsEventKind kind = FsEventKind::Any;
    bool folder = false;  // the path is, or was, a folder
    bool rescan = false;  // events were lost: anything may have changed
    std::vector<std::filesystem::path> paths;
};

struct WatchTarget {
    std::filesystem::path dir;
    bool recursive = false;

    friend bool operator==(const WatchTarget& a, const WatchTarget& b) {
        return a.recursive == b.recursive && a.dir == b.dir;
    }
    friend bool operator<(const WatchTarget& a, const WatchTarget& b) {
        return std::tie(a.dir, a.recursive) < std::tie(b.dir, b.recursive);
    }
};

// Folder names under a tree root whose contents never matter to the folder
// tree: hidden folders and build output. Recursive watches do not enter them.
bool is_ignored_tree_name(std::string_view name);

// The text logged for a failed watch; inotify's ENOSPC means its watch limit.
std::string watch_error_text(const Error& error);

class InotifyWatcher {
public:
    using Sink = std::function<void(Result<FsEvent>)>;

    static Result<std::unique_ptr<InotifyWatcher>> create(Sink sink);
    // Ends event delivery: no callback runs once this returns.
    ~InotifyWatcher();
    InotifyWatcher(const InotifyWatcher&) = delete;
    InotifyWatcher& operator=(const InotifyWatcher&) = delete;

    // Makes the watched set exactly `targets`, keeping the watches of targets
    // that stay. Returns the targets that could not be watched; they are left
    // out and tried again by the next call.
    std::vector<std::pair<WatchTarget, Error>> set_targets(const std::set<WatchTarget>& targets);

    struct Impl;

private:
    explicit InotifyWatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quelnor

/*
 * Runs the live watcher's thread and decides which file events become reports. Commands and file
 * events arrive through one channel; LiveWatchCore::handle updates the state and marks documents
 * or the root in a debouncer, and post_process then reads the documents that are due and emits. A
 * document is reported only when its fingerprint, or its missing or unreadable state, differs from
 * the one last noted, so a needless mark costs a read but no report. The thread sleeps until a
 * message comes or next_deadline is reached, and it alone touches the core; other threads use the
 * channel.
 */
#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "base/text.hpp"
#include "doc_io/doc_io.hpp"
#include "live_watch/live_watch_core.hpp"

namespace fs = std::filesystem;

namespace quelnor {
namespace {

using namespace std::chrono_literals;

// Compares whole components, so "/a/bc" is not within "/a/b". On success rest points into path at
// the first component below root, or at its end if the two are equal; on failure it is left unset.
bool path_within(const fs::path& path, const fs::path& root, fs::path::iterator& rest) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    rest = p;
    return true;
}

}  // namespace

std::pair<std::string_view, std::string> encode_live_event(const LiveEvent& event) {
    using nlohmann::json;
    // ordered_json keeps the keys in the order they are added. The replace handler used in both
    // dumps substitutes invalid UTF-8, which a path may contain, where the default would throw.
    nlohmann::ordered_json j;
    if (event.kind == LiveEvent::Kind::TreeChanged) {
        j["root"] = event.path;
        return {"tree-changed", j.dump(-1, ' ', false, json::error_handler_t::replace)};
    }
    j["path"] = event.path;
    // null keeps "no text" apart from a document that is now empty, which is sent as "".
    j["text"] = event.text ? json(*event.text) : json(nullptr);
    j["deleted"] = event.deleted;
    return {"doc-changed", j.dump(-1, ' ', false, json::error_handler_t::replace)};
}

bool tree_path_relevant(const FsEvent& event, const fs::path& path, const fs::path& canonical_root) {
    fs::path::iterator rest;
    if (!path_within(path, canonical_root, rest)) return false;
    if (rest == path.end()) return true;
    // Only names below the root are tested, so a root that itself lies in a hidden folder still
    // reports its changes.
    for (auto it = rest; it != path.end(); ++it)
        if (is_ignored_tree_name(it->native())) return false;
    if (has_doc_extension(path.native())) return true;

    switch (event.kind) {
    case FsEventKind::Any:
    case FsEventKind::Create:
    case FsEventKind::Remove:
    case FsEventKind::Other:
    case FsEventKind::Rename: break;
    default: return false;  // data and metadata of files that are not documents
    }
    std::error_code ec;
    // status follows links, so a link to a folder counts as a folder here.
    const auto st = fs::status(path, ec);
    const bool exists = !ec && st.type() != fs::file_type::not_found;
    if (exists && st.type() == fs::file_type::directory) return true;
    const bool removal = event.kind == FsEventKind::Remove;
    if (removal && event.folder) return true;
    // Gone without a trace of what it was: a name without an extension may
    // have been a folder.
    // A copy: filename() answers a temporary path.
    const std::string name = path.filename().native();
    // A rename of "old" that is no longer on disk passes; "notes.txt" has a dot at position 5 and
    // does not. A removal that gets this far concerned a file, so it is excluded, and a creation
    // of something already gone changes nothing.
    return name.find('.', 1) == std::string::npos && !exists && !(removal && !event.folder) &&
           event.kind != FsEventKind::Create;
}

LiveWatchCore::LiveWatchCore(LiveWatchEnv env, Forward forward) : env_(std::move(env)), forward_(std::move(forward)) {}

LiveWatchCore::~LiveWatchCore() = default;

LiveWatchCore::Known LiveWatchCore::known_of(const std::string& path) const {
    return known_of(path, read_disk_state(path, env_.allow));
}

// Takes the state already read, so post_process compares the same read whose text it emits.
LiveWatchCore::Known LiveWatchCore::known_of(const std::string& path, const DiskState& s) const {
    switch (s.kind) {
    case DiskState::Kind::Text: return {Known::Kind::Hash, text_fingerprint(s.text)};
    case DiskState::Kind::Missing: return {Known::Kind::Missing, {}};
    case DiskState::Kind::Unreadable: break;
    }
    // Too large to read is not a change: a save of ours may have taken the
    // document past the read limit, and its fingerprint still tells.
    if (auto fp = disk_fingerprint(path, env_.allow); fp.kind == DiskState::Kind::Text)
        return {Known::Kind::Hash, std::move(fp.hash)};
    return {Known::Kind::Unreadable, {}};
}

// Returns false only for Stop, which ends the thread's loop. Due entries are not looked at here;
// post_process must follow.
bool LiveWatchCore::handle(LiveWatchCommand command, TimePoint now) {
    if (std::holds_alternative<Stop>(command)) return false;
    if (auto* fe = std::get_if<FileEvent>(&command)) {
        if (!fe->result) log_printf("live-watch", "inotify: %s", fe->result.error().message().c_str());
        else on_file_event(*fe->result, now);
    } else if (auto* sd = std::get_if<SetDocs>(&command)) {
        on_set_docs(sd->docs, now);
    } else if (auto* sr = std::get_if<SetRoot>(&command)) {
        on_set_root(std::move(sr->root), now);
    } else if (auto* ow = std::get_if<OwnWrite>(&command)) {
        // No time window: the events of our own rename make the document due,
        // and its fingerprint then equals the one noted here.
        if (auto it = docs_.find(ow->path); it != docs_.end()) it->second.known = {Known::Kind::Hash, ow->hash};
    }
    return true;
}

void LiveWatchCore::on_file_event(const FsEvent& event, TimePoint now) {
    if (event.kind == FsEventKind::Access) return;
    // An event without paths cannot be matched to anything, so it is treated like lost events and
    // marks all documents and the root.
    const bool rescan = event.rescan || event.paths.empty();

    for (const auto& [path, doc] : docs_) {
        bool hit = rescan;
        for (const auto& p : event.paths) {
            if (hit) break;
            for (const auto& t : doc.targets) {
                // An event on the folder itself, such as its removal or move, affects the document
                // too. Names are compared in lower case; a match too many is harmless because
                // post_process compares fingerprints.
                if (p == t.folder ||
                    (p.parent_path() == t.folder && unicode_lower(p.filename().native()) == t.name_lower)) {
                    hit = true;
                    break;
                }
            }
        }
        if (hit) doc_debounce_.touch(path, now);
    }

    if (!root_) return;
    if (rescan) {
        tree_debounce_.touch(root_->first, now);
        return;
    }
    for (const auto& p : event.paths) {
        if (tree_path_relevant(event, p, root_->second)) {
            tree_debounce_.touch(root_->first, now);
            break;
        }
    }
}

void LiveWatchCore::on_set_docs(const std::vector<WatchDoc>& docs, TimePoint now) {
    std::set<std::string> listed;
    for (const auto& d : docs) listed.insert(d.path);
    // Documents that stay keep their noted state: the loop below skips them, so a hash sent again
    // for one has no effect.
    std::erase_if(docs_, [&](const auto& e) { return !listed.contains(e.first); });

    std::vector<std::string> added;
    for (const auto& d : docs) {
        if (docs_.contains(d.path)) continue;
        if (!check_doc_path(d.path) || !env_.allow(d.path)) continue;
        std::error_code ec;
        const fs::path canon = fs::canonical(d.path, ec);
        if (ec) continue;
        struct stat lst = {};
        // A link can lead out of the scope, so its destination must be allowed as well as its own
        // path.
        if (::lstat(d.path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && !env_.allow(canon)) continue;
        const std::string name(final_name(d.path));
        if (name.empty() || !is_valid_utf8(name)) continue;
        // The folder is resolved because event paths are built from the watched folder's path and
        // compared with it as they stand.
        const fs::path parent = fs::canonical(fs::path(d.path).parent_path(), ec);
        if (ec) continue;

        WatchedDoc w;
        w.targets.push_back({parent, name, unicode_lower(name)});
        Target real{canon.parent_path(), canon.filename().native(), unicode_lower(canon.filename().native())};
        // For a link /d/a.md to /e/b.md both (/d, a.md) and (/e, b.md) are watched, since either
        // the link or the file behind it can change. For a plain file the two agree and one is
        // enough.
        if (real.folder != parent || real.name_lower != w.targets[0].name_lower) w.targets.push_back(std::move(real));
        // With a hash from the caller, a difference from the disk shows up at the next check;
        // without one, the present disk state becomes the baseline.
        w.known = d.hash ? Known{Known::Kind::Hash, *d.hash} : known_of(d.path);
        docs_.emplace(d.path, std::move(w));
        added.push_back(d.path);
    }

    if (rebuild_watches()) {
        schedule_full_recheck(now);
    } else {
        // A new document whose hash differs from the disk is reported shortly.
        for (const auto& p : added) doc_debounce_.touch(p, now);
    }
}

void LiveWatchCore::on_set_root(std::optional<std::pair<std::string, fs::path>> root, TimePoint now) {
    root_ = std::move(root);
    if (rebuild_watches()) schedule_full_recheck(now);
}

// Returns true when the caller should recheck the documents: the set changed, or a watcher could
// not be created and events cannot be relied on. An unchanged or empty set returns false.
bool LiveWatchCore::rebuild_watches() {
    std::set<WatchTarget> desired;
    for (const auto& [path, doc] : docs_)
        for (const auto& t : doc.targets) desired.insert({t.folder, false});
    if (root_) desired.insert({root_->second, true});

    if (desired == targets_) return false;
    if (desired.empty()) {
        watcher_.reset();
        targets_.clear();
        return false;
    }
    if (!watcher_) {
        // The callback runs on the inotify reader's thread, so it only forwards the event and
        // leaves the core alone.
        auto w = InotifyWatcher::create([forward = forward_](Result<FsEvent> r) { forward(FileEvent{std::move(r)}); });
        if (!w) {
            // Left unrecorded, so the next change of the set tries again.
            log_printf("live-watch", "监听失败：%s", w.error().message().c_str());
            return true;
        }
        watcher_ = std::move(*w);
    }
    for (const auto& [target, ec] : watcher_->set_targets(desired))
        log_printf("live-watch", "监听失败 %s：%s", target.dir.c_str(), watch_error_text(ec).c_str());
    targets_ = std::move(desired);
    return true;
}

void LiveWatchCore::schedule_full_recheck(TimePoint now) {
    // A change made while the watches were being replaced is found at once,
    // and again a little later for events still on their way.
    for (const auto& [path, doc] : docs_) doc_debounce_.touch(path, now);
    rechecks_.push_back(now + kRecheckDelay);
}

void LiveWatchCore::post_process(TimePoint now) {
    if (std::erase_if(rechecks_, [&](TimePoint t) { return t <= now; }) > 0) {
        // Back-dating makes a fresh entry due kDocMax earlier than an ordinary touch would. This
        // runs before take_due so that the same pass can pick it up.
        for (const auto& [path, doc] : docs_) doc_debounce_.touch(path, now - kDocMax);
    }

    for (const auto& path : doc_debounce_.take_due(now)) {
        auto it = docs_.find(path);
        // The document may have been taken off the list after it was marked.
        if (it == docs_.end()) continue;
        DiskState s = read_disk_state(path, env_.allow);
        Known next = known_of(path, s);
        // Equal states mean that nothing new happened, as after a write of our own whose hash
        // OwnWrite noted.
        if (next == it->second.known) continue;
        it->second.known = next;
        LiveEvent ev{LiveEvent::Kind::DocChanged, path, std::nullopt, false};
        if (s.kind == DiskState::Kind::Text) ev.text = std::move(s.text);
        else ev.deleted = s.kind == DiskState::Kind::Missing;
        env_.emit(ev);
    }

    for (const auto& root : tree_debounce_.take_due(now)) {
        // Entries of a root that was replaced or cleared meanwhile are dropped.
        if (root_ && root == root_->first)
            env_.emit(LiveEvent{LiveEvent::Kind::TreeChanged, root, std::nullopt, false});
    }
}

// The earliest of both debouncers and the pending rechecks, or none when nothing waits. Leaving
// one out would let its entries sit until some other message woke the thread.
std::optional<LiveWatchCore::TimePoint> LiveWatchCore::next_deadline() const {
    std::optional<TimePoint> best = doc_debounce_.next_due();
    if (auto t = tree_debounce_.next_due(); t && (!best || *t < *best)) best = t;
    for (auto t : rechecks_)
        if (!best || t < *best) best = t;
    return best;
}

// ---- the thread and its channel ----

void LiveWatchChannel::mark_ended() {
    std::lock_guard lk(mu_);
    ended_ = true;
    cv_.notify_all();
}

bool LiveWatchChannel::wait_ended(std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    // The predicate covers an end marked before the wait began, which then returns true at once;
    // false means the timeout passed.
    return cv_.wait_for(lk, timeout, [&] { return ended_; });
}

namespace {

void live_watch_thread(const std::shared_ptr<LiveWatchChannel>& channel, LiveWatchEnv env) {
    // Linux keeps 15 bytes of a thread name.
    const std::string name = std::string("quelnor-live-watch").substr(0, 15);
    ::pthread_setname_np(::pthread_self(), name.c_str());
    {
        LiveWatchCore core(std::move(env), [channel](FileEvent e) { (void)channel->queue.send(std::move(e)); });
        for (;;) {
            const auto now = LiveWatchCore::Clock::now();
            std::chrono::milliseconds wait = 3600s;
            // Rounded up: with 0.4 ms left, truncation would give 0 and the loop would spin until
            // the deadline.
            if (auto deadline = core.next_deadline())
                wait = *deadline <= now ? 0ms : std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
            auto message = channel->queue.recv_for(wait);
            if (message) {
                if (!core.handle(std::move(*message), LiveWatchCore::Clock::now())) break;
            } else if (message.error().is("closed")) {
                break;
            }
            // Runs after messages and timeouts alike, so a steady stream of messages cannot hold
            // back entries that are due.
            core.post_process(LiveWatchCore::Clock::now());
        }
        // Later commands are dropped; the event watcher goes with the core.
        channel->queue.close();
    }
    channel->mark_ended();
}

}  // namespace

void send_live_watch(std::shared_ptr<LiveWatchChannel>& slot, LiveWatchCommand command, bool start,
                     const std::function<LiveWatchEnv()>& make_env) {
    if (slot) {
        (void)slot->queue.send(std::move(command));
        return;
    }
    if (!start) return;
    auto channel = std::make_shared<LiveWatchChannel>();
    try {
        // make_env runs on the calling thread, and the new thread gets its own copy of the channel
        // pointer. Being detached, it cannot be joined; wait_ended takes that place.
        std::thread(live_watch_thread, channel, make_env()).detach();
    } catch (const std::system_error& e) {
        // The slot stays empty: the next command that may start tries again.
        log_printf("live-watch", "起线程失败：%s", e.what());
        return;
    }
    slot = channel;
    (void)channel->queue.send(std::move(command));
}

void drop_live_watch(std::shared_ptr<LiveWatchChannel>& slot) {
    // Emptying the slot first means a later send_live_watch no longer reaches this thread and,
    // with start set, begins a new one.
    std::shared_ptr<LiveWatchChannel> channel = std::move(slot);
    slot = nullptr;
    if (channel) (void)channel->queue.send(Stop{});
}

}  // namespace quelnor

/*
 * Turns the kernel's inotify records into FsEvent values and keeps the watches in step with the
 * requested targets and with folders that come and go. create opens an inotify descriptor and an
 * eventfd and starts the reader thread, which polls both, translates records under mu and calls
 * the sink after unlocking. set_targets changes the same tables from the caller's thread under the
 * same mutex. A folder can be held by a target of its own and by several trees at once; its watch
 * is removed when the last hold goes.
 */
#include "live_watch/inotify_watcher.hpp"
#include "base/fs_util.hpp"
#include "base/log.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace fs = std::filesystem;

namespace quelnor {
namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the add fail when the path names a plain file or a symbolic
// link. IN_EXCL_UNLINK stops events for entries that are unlinked but still open.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF |
                                IN_MODIFY | IN_ATTRIB | IN_EXCL_UNLINK | IN_ONLYDIR | IN_DONT_FOLLOW;

// `path` is `dir` or lies inside it.
bool within(const std::string& path, const std::string& dir) {
    if (!path.starts_with(dir)) return false;
    // The prefix must end at a separator: for dir "/a/b", "/a/b/c" passes and "/a/bc" does not.
    // "/" already ends in one, hence its own case.
    return path.size() == dir.size() || dir == "/" || path[dir.size()] == '/';
}

}  // namespace

bool is_ignored_tree_name(std::string_view name) {
    return name.starts_with('.') || name == "node_modules" || name == "target" || name == "build" || name == "dist";
}

std::string watch_error_text(const Error& error) {
    if (error.cause == std::errc::no_space_on_device)
        return "inotify watch limit reached (raise fs.inotify.max_user_watches)";
    return error.message();
}

struct InotifyWatcher::Impl {
    // The watch stays while direct is set or trees is not empty, so a folder held both ways
    // survives the loss of one hold.
    struct Dir {
        fs::path path;
        bool direct = false;       // a target of its own
        std::set<fs::path> trees;  // recursive targets it lies in
    };

    UniqueFd fd;
    // The destructor writes to this eventfd to get the reader out of a poll that has no timeout.
    UniqueFd wake;
    Sink sink;
    std::thread reader;

    std::mutex mu;  // guards everything below; the reader and set_targets share it
    std::unordered_map<int, Dir> dirs;
    std::unordered_map<std::string, int> wd_of;
    std::set<WatchTarget> targets;
    bool limit_logged = false;

    // Needs mu held. inotify answers with the existing descriptor when a folder is added again, so
    // dirs[wd] may be an old entry whose holds are kept. The caller records its own hold
    // afterwards.
    Result<int> watch(const fs::path& path) {
        const int wd = ::inotify_add_watch(fd.get(), path.c_str(), kMask);
        if (wd < 0) return std::unexpected(Error::last_system());
        Dir& d = dirs[wd];
        // The same folder reached under a new name (it was moved): follow it.
        if (!d.path.empty() && d.path != path) {
            if (auto it = wd_of.find(d.path.native()); it != wd_of.end() && it->second == wd) wd_of.erase(it);
        }
        d.path = path;
        wd_of[path.native()] = wd;
        return wd;
    }

    // Does nothing while a hold remains, so callers clear their own hold first.
    void release(int wd) {
        auto it = dirs.find(wd);
        if (it == dirs.end() || it->second.direct || !it->second.trees.empty()) return;
        ::inotify_rm_watch(fd.get(), wd);
        // The entry goes at once; the IN_IGNORED record that follows finds none in translate and
        // is dropped.
        forget(wd);
    }

    void forget(int wd) {
        auto it = dirs.find(wd);
        if (it == dirs.end()) return;
        // The path may already belong to a newer watch, so it is erased only if it still maps to
        // this wd.
        if (auto w = wd_of.find(it->second.path.native()); w != wd_of.end() && w->second == wd) wd_of.erase(w);
        dirs.erase(it);
    }

    // Watches `dir` and every subfolder not ignored, as part of the tree `root`.
    // Only a failure on `dir` itself is returned; subfolders that cannot be
    // watched are skipped (running out of watches is logged once).
    Result<> add_tree(const fs::path& root, const fs::path& dir) {
        std::vector<fs::path> todo{dir};
        bool first = true;
        while (!todo.empty()) {
            fs::path d = std::move(todo.back());
            todo.pop_back();
            // The watch is placed before the folder is listed, so a subfolder created in between
            // appears in the listing, as an event, or both. Being added twice does no harm;
            // listing first would leave a gap.
            auto wd = watch(d);
            if (!wd) {
                if (first) return std::unexpected(wd.error());
                if (wd.error().cause == std::errc::no_space_on_device && !limit_logged) {
                    limit_logged = true;
                    log_printf("live-watch", "监听失败 %s：%s", d.c_str(), watch_error_text(wd.error()).c_str());
                }
                continue;
            }
            first = false;
            dirs[*wd].trees.insert(root);
            std::error_code ec;
            for (fs::directory_iterator it(d, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
                 it.increment(ec)) {
                std::error_code sec;
                // symlink_status does not follow links, so a link to a folder is not entered and
                // link cycles cannot keep the walk going.
                if (it->symlink_status(sec).type() != fs::file_type::directory) continue;
                if (!is_ignored_tree_name(it->path().filename().native())) todo.push_back(it->path());
            }
        }
        return {};
    }

    // Drops the tree `root`'s hold on `dir` and everything inside it.
    void drop_tree(const fs::path& root, const fs::path& dir) {
        // Collected first because release erases from dirs, which would invalidate the iterator of
        // the loop over it.
        std::vector<int> gone;
        for (auto& [wd, d] : dirs)
            if (within(d.path.native(), dir.native()) && d.trees.erase(root)) gone.push_back(wd);
        for (int wd : gone) release(wd);
    }

    std::vector<std::pair<WatchTarget, Error>> set_targets(const std::set<WatchTarget>& desired) {
        std::lock_guard lk(mu);
        limit_logged = false;
        // Old targets are released before new ones are added, which frees watches that count
        // against the limit.
        for (const auto& t : targets) {
            if (desired.contains(t)) continue;
            if (t.recursive) {
                drop_tree(t.dir, t.dir);
            } else if (auto it = wd_of.find(t.dir.native()); it != wd_of.end()) {
                const int wd = it->second;
                dirs[wd].direct = false;
                release(wd);
            }
        }
        std::vector<std::pair<WatchTarget, Error>> failed;
        std::set<WatchTarget> now;
        for (const auto& t : desired) {
            if (targets.contains(t)) {
                now.insert(t);
                continue;
            }
            if (t.recursive) {
                if (auto r = add_tree(t.dir, t.dir); !r) {
                    failed.emplace_back(t, r.error());
                    continue;
                }
            } else {
                auto wd = watch(t.dir);
                if (!wd) {
                    failed.emplace_back(t, wd.error());
                    continue;
                }
                dirs[*wd].direct = true;
            }
            now.insert(t);
        }
        targets = std::move(now);
        return failed;
    }

    // One kernel event as an FsEvent, with the watch bookkeeping it calls for.
    // False when the event tells nothing (a watch that went away).
    bool translate(const inotify_event& ev, FsEvent& out) {
        // Comes before the lookup because an overflow record has wd -1 and belongs to no folder.
        if (ev.mask & IN_Q_OVERFLOW) {
            // Folders created in what was lost are not watched yet.
            for (const auto& t : targets)
                if (t.recursive) (void)add_tree(t.dir, t.dir);
            out = FsEvent{FsEventKind::Other, false, true, {}};
            return true;
        }
        auto it = dirs.find(ev.wd);
        if (it == dirs.end()) return false;
        // The kernel has already removed this watch, so only the tables need cleaning.
        if (ev.mask & IN_IGNORED) {
            forget(ev.wd);
            return false;
        }
        // Path and trees are copied because add_tree and drop_tree below change dirs while these
        // values are still in use.
        const fs::path dir = it->second.path;
        const std::set<fs::path> trees = it->second.trees;
        // ev.len counts the padding after the name, so the view is built from the pointer and
        // stops at the first NUL.
        const std::string_view name = ev.len ? std::string_view(ev.name) : std::string_view();
        const fs::path path = name.empty() ? dir : dir / fs::path(std::string(name));
        const bool is_dir = (ev.mask & IN_ISDIR) != 0;

        out = FsEvent{FsEventKind::Other, is_dir, false, {path}};
        if (ev.mask & IN_CREATE) out.kind = FsEventKind::Create;
        else if (ev.mask & IN_DELETE) out.kind = FsEventKind::Remove;
        else if (ev.mask & (IN_DELETE_SELF | IN_UNMOUNT)) out = FsEvent{FsEventKind::Remove, true, false, {dir}};
        else if (ev.mask & (IN_MOVED_FROM | IN_MOVED_TO)) out.kind = FsEventKind::Rename;
        else if (ev.mask & IN_MOVE_SELF) out = FsEvent{FsEventKind::Rename, true, false, {dir}};
        else if (ev.mask & IN_MODIFY) out.kind = FsEventKind::ModifyData;
        else if (ev.mask & IN_ATTRIB) out.kind = FsEventKind::ModifyMetadata;

        // Keep recursive watches in step with the folders of their trees.
        if (is_dir && !name.empty() && !trees.empty() && !is_ignored_tree_name(name)) {
            // A new folder may already hold subfolders when its event is read, so everything below
            // it is walked too.
            if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
                for (const auto& root : trees) (void)add_tree(root, path);
            } else if (ev.mask & IN_MOVED_FROM) {
                // Watches follow the folder, not its name, and would go on reporting the old path.
                // If it lands elsewhere in the tree, IN_MOVED_TO adds it again.
                for (const auto& root : trees) drop_tree(root, path);
            }
        }
        return true;
    }

    void run() {
        alignas(inotify_event) char buf[64 * 1024];
        pollfd fds[2] = {{fd.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        for (;;) {
            if (retry_eintr([&] { return ::poll(fds, 2, -1); }) < 0) {
                sink(std::unexpected(Error::last_system()));
                return;
            }
            // Checked before the inotify descriptor, so that pending events do not delay the end.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const ssize_t n = read_retry(fd.get(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EAGAIN) continue;
                sink(std::unexpected(Error::last_system()));
                return;
            }
            // Events are gathered under the lock and delivered after it, so a slow sink does not
            // hold up set_targets.
            std::vector<FsEvent> events;
            {
                std::lock_guard lk(mu);
                for (ssize_t off = 0; off < n;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                    FsEvent out;
                    if (translate(*ev, out)) events.push_back(std::move(out));
                    // Records vary in length: a 16-byte header plus len, so a record with len 16
                    // moves off by 32.
                    off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                }
            }
            for (auto& e : events) sink(std::move(e));
        }
    }
};

InotifyWatcher::InotifyWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create(Sink sink) {
    auto impl = std::make_unique<Impl>();
    impl->fd = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!impl->fd) return std::unexpected(Error::last_system());
    impl->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl->wake) return std::unexpected(Error::last_system());
    impl->sink = std::move(sink);
    try {
        // The thread holds a plain pointer. Moving the unique_ptr leaves the Impl at its address,
        // and the destructor joins the thread before the Impl is freed.
        Impl* raw = impl.get();
        impl->reader = std::thread([raw] {
            ::pthread_setname_np(::pthread_self(), "quelnor-inotify");
            raw->run();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(Error::system(e.code()));
    }
    return std::unique_ptr<InotifyWatcher>(new InotifyWatcher(std::move(impl)));
}

InotifyWatcher::~InotifyWatcher() {
    const std::uint64_t one = 1;
    if (::write(impl_->wake.get(), &one, sizeof one) < 0) log_printf("live-watch", "cannot wake the inotify reader");
    if (impl_->reader.joinable()) impl_->reader.join();
}

std::vector<std::pair<WatchTarget, Error>> InotifyWatcher::set_targets(const std::set<WatchTarget>& targets) {
    return impl_->set_targets(targets);
}

}  // namespace quelnor

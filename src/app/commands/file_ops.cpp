// The open folder's commands: argument decoding and replies around file_ops/,
// the grants of new paths in the file-system scope, the Trash of the platform
// and the hand-over of a new root to the live watcher.
#include "app/commands/file_ops.hpp"

#include <nlohmann/json.hpp>

#include "app/commands/live_watch.hpp"
#include "app/dispatch.hpp"
#include "app/states.hpp"
#include "base/fs_util.hpp"
#include "file_ops/entries.hpp"
#include "file_ops/last_folder.hpp"
#include "file_ops/root.hpp"
#include "framework/args.hpp"
#include "framework/fs_scope.hpp"
#include "platform/trash.hpp"

namespace quelnor {

namespace fs = std::filesystem;
using framework::AppHandle;
using framework::IpcRequest;
using nlohmann::json;

// The lambda returns the optional by value, so each caller works on its own copy and a later
// change of root does not move an operation already under way. With no folder open the commands
// built on this stop here, before any file is touched.
Result<fs::path> tree_root_of(framework::Managed<TreeRoot>& state) {
    auto root = state.with([](TreeRoot& t) { return t.root; });
    if (!root) return std::unexpected(Error::of("outside-root"));
    return *root;
}

Result<fs::path> tree_root_of(const AppHandle& app) { return tree_root_of(app.state<TreeRoot>()); }

Result<> set_tree_root(framework::Managed<TreeRoot>& state, const std::optional<std::string>& path,
                       const TreeRootEnv& env) {
    if (!path) {
        // Only the state is emptied here. The folder remembered on disk is left alone, so
        // restore_last_folder can still offer it at a later start.
        state.with([](TreeRoot& t) { t.root.reset(); });
        // Clearing the root never starts the watcher.
        env.tell_watcher(SetRoot{}, false);
        return {};
    }
    // This has to come first: TRY returns on a refusal, before the state, the remembered folder or
    // the watcher has been changed.
    const fs::path canonical = TRY(check_new_root(*path, env.allowed));
    state.with([&](TreeRoot& t) { t.root = canonical; });
    // Two spellings are in play from here on. If the page sends /home/u/notes, a link to
    // /data/notes, the state holds /data/notes while /home/u/notes is remembered, and the watcher
    // gets the pair (as sent, canonical) in that order. Without a data folder the root is still
    // set, just not remembered.
    if (env.data_dir) remember_root(*env.data_dir, *path);
    env.tell_watcher(SetRoot{std::make_pair(*path, canonical)}, true);
    return {};
}

namespace {

// A new entry is the page's to list and open. A refused grant only means the
// page asks again later; the entry is made either way.
void grant(const AppHandle& app, const std::string& path, bool recursive) {
    auto& scope = app.fs_scope();
    if (recursive) (void)scope.allow_directory(path, true);
    else (void)scope.allow_file(path);
}

// The error_code overload reports a failed lookup as false instead of throwing, so an entry that
// cannot be examined gets the narrower single-file grant.
bool is_folder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void set_tree_root_body(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    // The path is optional: without one, set_tree_root takes its clearing branch.
    auto path = a.opt<std::string>("path");
    if (a.failed()) return a.reject();
    // These callbacks borrow `app` by reference, which holds only because set_tree_root uses them
    // before this body returns. An environment kept for longer would need its own copy.
    const TreeRootEnv env{
        [&app](const fs::path& p) { return app.fs_scope().is_allowed(p); },
        app_support_dir(),
        [&app](SetRoot command, bool start) { live_watch_send(app, std::move(command), start); },
    };
    if (auto set = set_tree_root(app.state<TreeRoot>(), path, env); !set) return reply_error(req, set.error());
    reply_null(req);
}

// Having no data folder or nothing to restore is an ordinary outcome and answers null, not an
// error. The TreeRoot state is not set here; the recursive grant made through the callback is what
// lets a later set_tree_root pass its own scope check.
void restore_last_folder_body(const AppHandle& app, IpcRequest& req) {
    auto dir = app_support_dir();
    if (!dir) return reply_null(req);
    auto restored =
        restore_last_folder(*dir, [&app](const fs::path& p) { return app.fs_scope().allow_directory(p, true); });
    if (!restored) return reply_null(req);
    reply(req, json{{"path", restored->path}, {"expanded", restored->expanded}});
}

// Needs an open folder, and fails with "outside-root" otherwise. The data folder is passed on as
// an optional, so remember_expanded decides what its absence means.
void remember_expanded_body(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    auto expanded = a.get<std::vector<std::string>>("expanded");
    if (a.failed()) return a.reject();
    auto root = tree_root_of(app);
    if (!root) return reply_error(req, root.error());
    if (auto saved = remember_expanded(*root, app_support_dir(), path, expanded); !saved)
        return reply_error(req, saved.error());
    reply_null(req);
}

// Shared by create_file and create_dir. The grant comes before the reply, so the page can open or
// list the path as soon as it learns it. A folder has is_file false, which makes the grant
// recursive; a file gets a grant for itself alone.
void create(const AppHandle& app, IpcRequest& req, bool is_file) {
    args::Args a(req);
    auto dir = a.get<std::string>("dir");
    auto name = a.get<std::string>("name");
    if (a.failed()) return a.reject();
    auto root = tree_root_of(app);
    if (!root) return reply_error(req, root.error());
    auto used = create_entry(*root, dir, name, is_file);
    if (!used) return reply_error(req, used.error());
    // The reply is built from the name create_entry reports back, not the one requested, and from
    // `dir` as the page sent it rather than from the canonical root.
    const std::string path = join_sent(dir, *used);
    grant(app, path, !is_file);
    reply(req, path);
}

void create_file(const AppHandle& app, IpcRequest& req) { create(app, req, true); }
void create_dir(const AppHandle& app, IpcRequest& req) { create(app, req, false); }

void rename_path(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    auto from = a.get<std::string>("from");
    auto to_name = a.get<std::string>("toName");
    if (a.failed()) return a.reject();
    auto root = tree_root_of(app);
    if (!root) return reply_error(req, root.error());
    auto renamed = rename_entry(*root, from, to_name);
    if (!renamed) return reply_error(req, renamed.error());
    // Whether it is a folder is asked of the new path, since the old one no longer names the entry
    // after the rename.
    grant(app, *renamed, is_folder(*renamed));
    reply(req, *renamed);
}

// Works without an open tree: the file-system scope is the gate here, and the folder
// open_file_folder returns takes the place of the tree root in rename_entry. The entry is an open
// file, hence the fixed non-recursive grant.
void rename_open_file(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    auto from = a.get<std::string>("from");
    auto to_name = a.get<std::string>("toName");
    if (a.failed()) return a.reject();
    auto folder = open_file_folder(from, [&app](const fs::path& p) { return app.fs_scope().is_allowed(p); });
    if (!folder) return reply_error(req, folder.error());
    auto renamed = rename_entry(*folder, from, to_name);
    if (!renamed) return reply_error(req, renamed.error());
    grant(app, *renamed, false);
    reply(req, *renamed);
}

void trash_path(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    if (a.failed()) return a.reject();
    auto root = tree_root_of(app);
    if (!root) return reply_error(req, root.error());
    // The platform's Trash is handed in as a function, which keeps trash_entry free of platform
    // code. No grant follows, as no new path comes into being.
    if (auto trashed = trash_entry(*root, path, &platform::trash_file); !trashed)
        return reply_error(req, trashed.error());
    reply_null(req);
}

}  // namespace

// None of these is a coroutine: each replies before it returns, so it can borrow app and req by
// reference.
void register_file_ops_commands(CommandRegistry& registry) {
    registry.add("set_tree_root", &set_tree_root_body);
    registry.add("restore_last_folder", &restore_last_folder_body);
    registry.add("remember_expanded", &remember_expanded_body);
    registry.add("create_file", &create_file);
    registry.add("create_dir", &create_dir);
    registry.add("rename_path", &rename_path);
    registry.add("rename_open_file", &rename_open_file);
    registry.add("trash_path", &trash_path);
}

}  // namespace quelnor

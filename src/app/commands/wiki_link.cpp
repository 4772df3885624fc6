// resolve_wiki_link: argument decoding and the reply around the resolution,
// which reads the disk and so runs on the runtime's blocking pool.
#include "app/commands/wiki_link.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "app/commands/file_ops.hpp"
#include "app/dispatch.hpp"
#include "framework/args.hpp"
#include "runtime/runtime.hpp"
#include "wiki_link/wiki_link.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;

namespace {

// Unusable arguments (an unclean docPath, a root that is not the open folder)
// are not errors: the link just resolves with less, or to null.
runtime::Task<void> resolve_wiki_link(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto doc_path = a.opt<std::string>("docPath");
    auto root_sent = a.opt<std::string>("root");
    auto target = a.get<std::string>("target");
    if (a.failed()) {
        a.reject();
        co_return;
    }
    auto root = wiki_request_root(tree_root_of(app), root_sent);
    std::exception_ptr failure;
    std::optional<std::string> found;
    try {
        auto job = [doc_path = std::move(doc_path), root = std::move(root), target = std::move(target)] {
            return resolve_wiki_target(doc_path, root, target);
        };
        // The awaiter is named on purpose: g++ 12 destroys a temporary passed
        // straight into co_await twice.
        auto awaiter = app.runtime().blocking(std::move(job));
        found = co_await std::move(awaiter);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) reply_error(req, Error::of("internal", failure_text(failure)));
    else if (found) reply(req, *found);
    else reply_null(req);
}

}  // namespace

void register_wiki_link_commands(CommandRegistry& registry) { registry.add("resolve_wiki_link", &resolve_wiki_link); }

}  // namespace quelnor

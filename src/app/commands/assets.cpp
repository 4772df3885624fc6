// The asset commands: argument and header decoding around assets/, whose file
// work runs on the runtime's blocking pool, one job per call.
#include "app/commands/assets.hpp"

#include <nlohmann/json.hpp>

#include "app/commands/blocking.hpp"
#include "app/dispatch.hpp"
#include "assets/assets.hpp"
#include "base/fs_util.hpp"
#include "base/text.hpp"
#include "framework/args.hpp"
#include "image_protocol/image_protocol.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;

namespace {

// Passed to on_blocking_pool, these three shape only the error for a thrown exception; an error
// the job returns itself keeps its own code.
Error save_failed(std::string text) { return Error::of("save-asset-failed", std::move(text)); }
Error copy_failed(std::string text) { return Error::of("internal", "copy failed: " + text); }
Error delete_failed(std::string text) { return Error::of("internal", "failed to delete temporary folder: " + text); }

// Sends a command's one reply. The void case is split off at compile time because a Result<void>
// has no value to pass to reply.
template <class T>
void reply_result(const IpcRequest& req, const Result<T>& result) {
    if (!result) reply_error(req, result.error());
    else if constexpr (std::is_void_v<T>) reply_null(req);
    else reply(req, *result);
}

// Works out the path directly, without the blocking pool. The inner lambda gives TRY a Result to
// return, so each failure ends up in the single reply_result below.
void untitled_dir_path(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto id = a.get<std::string>("id");
    if (a.failed()) return a.reject();
    auto path = [&]() -> Result<std::string> {
        auto folder = TRY(untitled_dir(TRY(untitled_base_dir()), id));
        // File names on Linux can hold any bytes, while JSON text must be UTF-8, so such a path is
        // answered as an error.
        if (!is_valid_utf8(folder.native()))
            return std::unexpected(internal_failure("temporary folder path is not valid UTF-8"));
        return folder.string();
    }();
    reply_result(req, path);
}

// Takes the handle and request by value, since the coroutine still needs both after it resumes
// from the pool. Bad arguments or a refused target are answered without starting a job.
runtime::Task<void> import_asset(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto doc_path = a.get<std::string>("docPath");
    auto source = a.get<std::string>("sourcePath");
    auto name = a.get<std::string>("fileName");
    auto untitled_id = a.opt<std::string>("untitledId");
    if (a.failed()) co_return a.reject();
    auto target = check_import(doc_path, source, name, untitled_id, scope_of(app));
    if (!target) co_return reply_error(req, target.error());
    // The job owns everything it uses; doc_path and untitled_id stay behind because check_import
    // has already turned them into the target.
    auto job = [target = std::move(*target), source = std::move(source), name = std::move(name)] {
        return import_asset_file(target, source, name);
    };
    // Named and then moved into co_await, which avoids the double destruction of a temporary
    // described in on_blocking_pool.
    auto task = on_blocking_pool<std::string>(app, std::move(job), save_failed);
    reply_result(req, co_await std::move(task));
}

// What save_asset_bytes reads of its request before any file work.
struct BytesRequest {
    AssetTarget target;
    std::string name;
};

// Carries out the checks in a fixed order, and the first failure decides the error the page sees.
// The arguments come from headers because the body is taken up by the picture's bytes.
Result<BytesRequest> check_save_bytes(const AppHandle& app, const IpcRequest& req) {
    auto doc_path = TRY(decode_text_header("x-doc-path", req.header("x-doc-path")));
    auto untitled_id = TRY(decode_text_header("x-untitled-id", req.header("x-untitled-id")));
    auto name = TRY(decode_text_header("x-file-name", req.header("x-file-name")));
    if (!name) return std::unexpected(internal_failure("missing request header x-file-name"));
    // A missing x-doc-path is passed on for resolve_asset_target to judge, together with the
    // untitled id; only the file name is required here.
    auto target = TRY(resolve_asset_target(doc_path.value_or(""), untitled_id, scope_of(app)));
    TRY(check_file_name(*name));
    if (req.kind != IpcRequest::PayloadKind::Raw)
        return std::unexpected(internal_failure("pasted data must be a raw byte body"));
    // The limit is inclusive: a body of exactly kMaxImageBytes is accepted.
    if (req.body.size() > kMaxImageBytes) return std::unexpected(Error::of("image-too-large"));
    return BytesRequest{std::move(target), std::move(*name)};
}

// The body is moved into the job rather than copied, so req.body must not be read afterwards; req
// itself is still needed for the reply. The folder is prepared inside the job, which keeps that
// work on the pool too.
runtime::Task<void> save_asset_bytes(AppHandle app, IpcRequest req) {
    auto checked = check_save_bytes(app, req);
    if (!checked) co_return reply_error(req, checked.error());
    auto job = [checked = std::move(*checked), body = std::move(req.body)]() -> Result<std::string> {
        auto folder = TRY(prepare_asset_target(checked.target));
        return save_asset_file(folder, checked.name, body);
    };
    auto task = on_blocking_pool<std::string>(app, std::move(job), save_failed);
    reply_result(req, co_await std::move(task));
}

// The plan from check_copy_into_doc_dir settles folder, names and source beforehand, so the job
// only copies and never looks at the raw arguments.
runtime::Task<void> copy_into_doc_dir(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto new_doc = a.get<std::string>("newDocPath");
    auto source = a.get<std::string>("sourcePath");
    auto rel = a.get<std::string>("relPath");
    auto old_doc = a.opt<std::string>("oldDocPath");
    if (a.failed()) co_return a.reject();
    auto plan = check_copy_into_doc_dir(new_doc, source, rel, old_doc, scope_of(app));
    if (!plan) co_return reply_error(req, plan.error());
    auto job = [plan = std::move(*plan)] { return copy_asset_file(plan.folder, plan.names, plan.source); };
    auto task = on_blocking_pool<std::string>(app, std::move(job), copy_failed);
    reply_result(req, co_await std::move(task));
}

// The base folder is looked up before the job starts, so its failure keeps its own error instead
// of becoming delete_failed. Success answers null.
runtime::Task<void> discard_untitled(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto id = a.get<std::string>("id");
    if (a.failed()) co_return a.reject();
    auto base = untitled_base_dir();
    if (!base) co_return reply_error(req, base.error());
    auto job = [base = std::move(*base), id = std::move(id)] { return discard_untitled_dir(base, id); };
    auto task = on_blocking_pool<void>(app, std::move(job), delete_failed);
    reply_result(req, co_await std::move(task));
}

}  // namespace

// Callers use the quoted names, and the last one differs from its function: discard_untitled
// answers to "discard_untitled_dir".
void register_assets_commands(CommandRegistry& registry) {
    registry.add("untitled_dir_path", &untitled_dir_path);
    registry.add("import_asset", &import_asset);
    registry.add("save_asset_bytes", &save_asset_bytes);
    registry.add("copy_into_doc_dir", &copy_into_doc_dir);
    registry.add("discard_untitled_dir", &discard_untitled);
}

}  // namespace quelnor

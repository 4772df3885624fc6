// search_folder: the root check, the request's generation, and the walk on
// the runtime's blocking pool.
#include "app/commands/folder_search.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "app/commands/file_ops.hpp"
#include "app/dispatch.hpp"
#include "file_ops/root.hpp"
#include "framework/args.hpp"
#include "runtime/runtime.hpp"

namespace quelnor {

namespace fs = std::filesystem;
using framework::AppHandle;
using framework::IpcRequest;
using nlohmann::json;
using nlohmann::ordered_json;

Result<SearchRequest> accept_search(const Result<fs::path>& tree_root, std::string root, std::string query,
                                    bool case_sensitive) {
    if (!tree_root) return std::unexpected(tree_root.error());
    fs::path canonical = TRY(check_is_root(*tree_root, root));
    SearchRequest request{SearchRun{}, std::move(canonical)};
    request.run.query = std::move(query);
    request.run.case_sensitive = case_sensitive;
    // Moved only now because check_is_root read it above. The run keeps the page's spelling next
    // to the canonical folder that is walked.
    request.run.root = std::move(root);
    // fetch_add returns the value before the addition, so the +1 gives this request the counter's
    // new value: at 4, the request becomes generation 5 and the counter reads 5. Being one atomic
    // step, it never hands the same number to two requests. It stays after the root check so that
    // a refused request does not cancel a running search.
    request.run.generation = search_generation().fetch_add(1) + 1;
    return request;
}

// Fields are read in order and the first failure ends the decoding, so with both fields wrong the
// reason names "path".
Result<Override> decode_override(const json& value) {
    std::string reason;
    if (!value.is_object()) return std::unexpected(args::bad_args(args::invalid_type(value, "struct Override")));
    auto path = args::field<std::string>(value, "path", reason);
    if (!path) return std::unexpected(args::bad_args(reason));
    auto text = args::field<std::string>(value, "text", reason);
    if (!text) return std::unexpected(args::bad_args(reason));
    return Override{std::move(*path), std::move(*text)};
}

// Uses ordered_json because plain json would sort the keys by name instead of keeping the order of
// insertion.
std::string search_result_json(const SearchResult& result) {
    ordered_json files = ordered_json::array();
    for (const auto& f : result.files) {
        ordered_json hits = ordered_json::array();
        for (const auto& h : f.hits) {
            ordered_json hit;
            hit["line"] = h.line;
            hit["column"] = h.column;
            hit["offset"] = h.offset;
            hit["len"] = h.len;
            hit["preview"] = h.preview;
            hit["previewAt"] = h.preview_at;
            hit["cutStart"] = h.cut_start;
            hit["cutEnd"] = h.cut_end;
            hits.push_back(std::move(hit));
        }
        ordered_json file;
        file["path"] = f.path;
        file["rel"] = f.rel;
        file["unsaved"] = f.unsaved;
        file["hits"] = std::move(hits);
        files.push_back(std::move(file));
    }
    ordered_json out;
    out["files"] = std::move(files);
    out["total"] = result.total;
    out["truncated"] = result.truncated;
    out["cancelled"] = result.cancelled;
    // Compact output with UTF-8 left unescaped. The replace handler turns invalid bytes into
    // U+FFFD; the default one would throw, and a single badly encoded preview would cost the whole
    // reply.
    return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace quelnor

// Has to stand before search_folder, whose a.get<std::vector<Override>> needs this decoder.
template <>
struct quelnor::args::Decode<quelnor::Override>
    : quelnor::args::DecodeWith<quelnor::Override, &quelnor::decode_override> {};

namespace quelnor {
namespace {

// Takes app and req by value: the coroutine is suspended while the walk runs, and references to
// the caller's objects could dangle by then. A cancelled search is not an error; it resolves with
// "cancelled" set in the result.
runtime::Task<void> search_folder(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto root = a.get<std::string>("root");
    auto query = a.get<std::string>("query");
    auto case_sensitive = a.get<bool>("caseSensitive");
    auto overrides = a.get<std::vector<Override>>("overrides");
    if (a.failed()) {
        a.reject();
        co_return;
    }
    auto accepted = accept_search(tree_root_of(app), std::move(root), std::move(query), case_sensitive);
    if (!accepted) {
        reply_error(req, accepted.error());
        co_return;
    }
    std::exception_ptr failure;
    SearchResult result;
    try {
        // Marked mutable so that the run can be moved out of the captured request, which makes
        // this a job to be run once. request.root is a separate member and stays valid after that
        // move.
        auto job = [request = std::move(*accepted), overrides = std::move(overrides)]() mutable {
            return run_folder_search(std::move(request.run), request.root, overrides);
        };
        // The awaiter is named on purpose: g++ 12 destroys a temporary passed
        // straight into co_await twice.
        auto awaiter = app.runtime().blocking(std::move(job));
        result = co_await std::move(awaiter);
    } catch (...) {
        failure = std::current_exception();
    }
    // An exception from the job or the pool ends here as an "internal" reply, so the page is not
    // left waiting.
    if (failure) reply_error(req, Error::of("internal", failure_text(failure)));
    else req.responder.resolve(search_result_json(result));
}

}  // namespace

void register_folder_search_commands(CommandRegistry& registry) { registry.add("search_folder", &search_folder); }

}  // namespace quelnor

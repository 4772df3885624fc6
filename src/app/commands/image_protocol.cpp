// The "qelimg" scheme and check_images, export_image_data and image_root:
// the label check and argument decoding here, the file work of
// image_protocol/ on the runtime's blocking pool.
#include "app/commands/image_protocol.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "base/log.hpp"
#include "framework/args.hpp"
#include "runtime/runtime.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;
using nlohmann::json;

framework::SchemeResponse to_scheme_response(ImageResponse response) {
    return {response.status, std::move(response.mime), std::move(response.headers), std::move(response.body)};
}

void serve_image_request(const std::shared_ptr<framework::SchemeRequest>& request, const BlockingRunner& run_blocking) {
    // The hidden windows of imported web pages show outside content: they get no local file.
    if (request->web_view_label().starts_with("web-article-")) {
        request->respond(to_scheme_response(empty_image_response(403)));
        return;
    }
    run_blocking([request, uri_path = std::string(image_uri_path(request->uri()))] {
        ImageResponse response;
        try {
            response = serve_image_path(uri_path);
        } catch (const std::exception& e) {
            // Out of memory for a large image, say: the page sees an image it cannot load.
            log_printf("qelimg", "%s", e.what());
            response = empty_image_response(404);
        }
        request->respond(to_scheme_response(std::move(response)));
    });
}

void register_image_scheme(framework::Builder& builder) {
    builder.register_uri_scheme("qelimg", [](const AppHandle& app, std::shared_ptr<framework::SchemeRequest> request) {
        serve_image_request(request,
                            [app](std::function<void()> job) { app.runtime().spawn_blocking(std::move(job)); });
    });
}

namespace {

// Runs a job on the blocking pool and replies with its JSON answer; a job or
// pool that fails answers "internal" with its text.
template <class Job>
runtime::Task<void> reply_from_blocking_pool(AppHandle app, IpcRequest req, Job job) {
    std::exception_ptr failure;
    std::optional<json> answer;
    try {
        // The awaiter is named on purpose: g++ 12 destroys a temporary passed
        // straight into co_await twice.
        auto awaiter = app.runtime().blocking(std::move(job));
        answer = co_await std::move(awaiter);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) reply_error(req, Error::of("internal", failure_text(failure)));
    else reply(req, *answer);
}

runtime::Task<void> check_images_cmd(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto paths = a.get<std::vector<std::string>>("paths");
    if (a.failed()) {
        a.reject();
        co_return;
    }
    auto job = [paths = std::move(paths)] { return json(check_images(paths)); };
    auto task = reply_from_blocking_pool(app, req, std::move(job));
    co_await std::move(task);
}

runtime::Task<void> export_image_data_cmd(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto paths = a.get<std::vector<std::string>>("paths");
    if (a.failed()) {
        a.reject();
        co_return;
    }
    auto job = [paths = std::move(paths)] {
        json urls = json::array();
        for (auto& url : export_image_data(paths)) urls.push_back(url ? json(std::move(*url)) : json(nullptr));
        return urls;
    };
    auto task = reply_from_blocking_pool(app, req, std::move(job));
    co_await std::move(task);
}

runtime::Task<void> image_root_cmd(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    if (a.failed()) {
        a.reject();
        co_return;
    }
    auto job = [path = std::move(path)] {
        auto root = image_root(path);
        return root ? json(std::move(*root)) : json(nullptr);
    };
    auto task = reply_from_blocking_pool(app, req, std::move(job));
    co_await std::move(task);
}

}  // namespace

void register_image_protocol_commands(CommandRegistry& registry) {
    registry.add("check_images", &check_images_cmd);
    registry.add("export_image_data", &export_image_data_cmd);
    registry.add("image_root", &image_root_cmd);
}

}  // namespace quelnor

// The clipboard commands of the page's clipboard service, rich copy and the
// editor's image copy. All arguments are decoded before the clipboard is
// touched.
#include "app/commands/clipboard.hpp"

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "base/error.hpp"
#include "framework/app.hpp"
#include "framework/args.hpp"
#include "platform/clipboard.hpp"
#include "runtime/runtime.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;
using framework::Responder;
using nlohmann::json;

namespace {

// Runs the commands' clipboard steps in call order. A picture still being
// converted holds back every step called after it: written late, it would
// replace the text copied after it, and a change count asked meanwhile would
// not be the one its copy answers. Main thread only.
class InOrder {
public:
    // A step known now: runs at once unless an earlier one is still waiting.
    void now(std::function<void()> step) {
        steps_.push_back(std::make_shared<Step>(Step{std::move(step), true}));
        drain();
    }

    // A place in line whose step comes later: the returned function (called
    // once, on the main thread) gives it, and it runs in its turn.
    std::function<void(std::function<void()>)> later() {
        auto step = std::make_shared<Step>();
        steps_.push_back(step);
        return [this, step](std::function<void()> run) {
            step->run = std::move(run);
            step->ready = true;
            drain();
        };
    }

private:
    struct Step {
        std::function<void()> run;
        bool ready = false;
    };

    void drain() {
        while (!steps_.empty() && steps_.front()->ready) {
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step->run();
        }
    }

    std::deque<std::shared_ptr<Step>> steps_;
};

InOrder& in_order() {
    static InOrder order;
    return order;
}

void answer(const Responder& responder, const Result<>& written) {
    if (!written) return responder.reject(encode_ipc_error(written.error()));
    responder.resolve("null");
}

void copy_text_body(const AppHandle&, IpcRequest& req) { copy_text_command(req); }
void copy_html_body(const AppHandle&, IpcRequest& req) { copy_html_command(req); }
void read_clipboard_text_body(const AppHandle&, IpcRequest& req) { read_clipboard_text_command(req); }
void clipboard_change_count_body(const AppHandle&, IpcRequest& req) { clipboard_change_count_command(req); }

void copy_image_body(const AppHandle& app, IpcRequest& req) {
    ClipboardThreads threads{[app](std::function<void()> job) { app.runtime().spawn_blocking(std::move(job)); },
                             [app](std::function<void()> step) { app.run_on_main(std::move(step)); }};
    copy_image_command(threads, req);
}

}  // namespace

void copy_text_command(IpcRequest& req) {
    args::Args a(req);
    auto text = a.get<std::string>("text");
    if (a.failed()) return a.reject();
    in_order().now([responder = req.responder, text = std::move(text)]() mutable {
        answer(responder, platform::copy_text(std::move(text)));
    });
}

void copy_html_command(IpcRequest& req) {
    args::Args a(req);
    auto html = a.get<std::string>("html");
    auto text = a.get<std::string>("text");
    if (a.failed()) return a.reject();
    in_order().now([responder = req.responder, html = std::move(html), text = std::move(text)]() mutable {
        answer(responder, platform::copy_html(std::move(html), std::move(text)));
    });
}

void copy_image_command(const ClipboardThreads& threads, IpcRequest& req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    if (a.failed()) return a.reject();

    auto responder = req.responder;
    auto place = in_order().later();
    // Always fills its place in line, or every later clipboard command would wait forever.
    auto write = [responder, place](std::shared_ptr<Result<std::string>> png) {
        place([responder, png] {
            if (!*png) return responder.reject(encode_ipc_error(png->error()));
            auto count = platform::copy_image(std::move(**png));
            if (!count) return responder.reject(encode_ipc_error(count.error()));
            responder.resolve(json(*count).dump());
        });
    };
    auto failed = [](const std::exception_ptr& e) {
        return std::make_shared<Result<std::string>>(std::unexpected(Error::of("internal", failure_text(e))));
    };
    try {
        threads.blocking([main = threads.main, path = std::move(path), write, failed] {
            std::shared_ptr<Result<std::string>> png;
            try {
                png = std::make_shared<Result<std::string>>(platform::clipboard_png_of_file(path));
            } catch (...) {
                png = failed(std::current_exception());
            }
            main([write, png] { write(png); });
        });
    } catch (...) {
        write(failed(std::current_exception()));
    }
}

void read_clipboard_text_command(IpcRequest& req) {
    in_order().now([responder = req.responder] {
        platform::request_clipboard_text([responder](std::optional<std::string> text) {
            responder.resolve(text ? framework::json_quote(*text) : "null");
        });
    });
}

void clipboard_change_count_command(IpcRequest& req) {
    in_order().now([responder = req.responder] { responder.resolve(json(platform::clipboard_change_count()).dump()); });
}

void register_clipboard_commands(CommandRegistry& registry) {
    registry.add("copy_text", &copy_text_body);
    registry.add("copy_html", &copy_html_body);
    registry.add("copy_image", &copy_image_body);
    registry.add("read_clipboard_text", &read_clipboard_text_body);
    registry.add("clipboard_change_count", &clipboard_change_count_body);
}

}  // namespace quelnor

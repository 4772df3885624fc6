// A pasted picture read natively. The page's own clipboard read copies a
// large picture through the web process and holds the window for whole
// seconds; here the clipboard is read asynchronously on the main loop, the
// file is written on the blocking pool, and only the stored name goes back.
#include "app/commands/clipboard_image.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/blocking.hpp"
#include "app/dispatch.hpp"
#include "assets/assets.hpp"
#include "framework/args.hpp"
#include "image_protocol/image_protocol.hpp"
#include "platform/clipboard.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;
using nlohmann::json;

namespace {

struct ImageFormat {
    std::string_view mime;
    std::string_view extension;
};

// PNG first: what screenshots and copied pictures nearly always offer, and
// what a stored name asks for; the others only when it is missing.
constexpr std::array<ImageFormat, 10> kImageFormats = {{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/svg+xml", "svg"},
    {"image/bmp", "bmp"},
    {"image/avif", "avif"},
    {"image/tiff", "tiff"},
    {"image/x-icon", "ico"},
    {"image/vnd.microsoft.icon", "ico"},
}};

std::optional<ImageFormat> image_format_of(const std::vector<std::string>& offered) {
    for (const auto& format : kImageFormats)
        if (std::find(offered.begin(), offered.end(), format.mime) != offered.end()) return format;
    return std::nullopt;
}

bool offers(const std::vector<std::string>& offered, std::string_view format) {
    return std::find(offered.begin(), offered.end(), format) != offered.end();
}

// The wanted name with the extension of the format actually read.
std::string with_extension(const std::string& name, std::string_view extension) {
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return stem + "." + std::string(extension);
}

Error save_failed(std::string text) { return Error::of("save-asset-failed", std::move(text)); }

// Whether the clipboard holds a picture, and the HTML beside it (only then):
// the page decides from the HTML whether the paste is a picture or a page
// fragment. Nothing of the picture itself is read.
runtime::Task<void> probe_clipboard_image(AppHandle app, IpcRequest req) {
    auto responder = req.responder;
    app.run_on_main([responder] {
        platform::request_clipboard_formats([responder](std::vector<std::string> offered) {
            const bool image = image_format_of(offered).has_value();
            if (!image || !offers(offered, "text/html")) {
                responder.resolve(json{{"image", image}, {"html", nullptr}}.dump());
                return;
            }
            platform::request_clipboard_bytes("text/html", [responder](std::optional<std::string> html) {
                json answer{{"image", true}, {"html", nullptr}};
                if (html) answer["html"] = platform::clipboard_html_text(*html);
                responder.resolve(answer.dump(-1, ' ', false, json::error_handler_t::replace));
            });
        });
    });
    co_return;
}

// Stores the clipboard's picture as save_asset_bytes would store pasted
// bytes, under `fileName` with the extension of the format read; null when
// the clipboard holds no picture (any more).
runtime::Task<void> save_clipboard_image(AppHandle app, IpcRequest req) {
    args::Args a(req);
    auto doc_path = a.get<std::string>("docPath");
    auto untitled_id = a.opt<std::string>("untitledId");
    auto name = a.get<std::string>("fileName");
    if (a.failed()) co_return a.reject();
    auto target = resolve_asset_target(doc_path, untitled_id, scope_of(app));
    if (!target) co_return reply_error(req, target.error());
    if (auto checked = check_file_name(name); !checked) co_return reply_error(req, checked.error());

    auto responder = req.responder;
    auto store = [app, responder, target = std::move(*target)](std::string wanted, std::string bytes) {
        auto data = std::make_shared<const std::string>(std::move(bytes));
        app.runtime().spawn_blocking([responder, target, wanted = std::move(wanted), data] {
            Result<std::string> stored = [&]() -> Result<std::string> {
                try {
                    auto folder = TRY(prepare_asset_target(target));
                    return save_asset_file(folder, wanted, *data);
                } catch (const std::exception& e) {
                    return std::unexpected(save_failed(e.what()));
                }
            }();
            if (!stored) responder.reject(encode_ipc_error(stored.error()));
            else responder.resolve(json(*stored).dump(-1, ' ', false, json::error_handler_t::replace));
        });
    };
    app.run_on_main([responder, store = std::move(store), name = std::move(name)] {
        platform::request_clipboard_formats([responder, store, name](std::vector<std::string> offered) {
            auto format = image_format_of(offered);
            if (!format) return responder.resolve("null");
            auto wanted = with_extension(name, format->extension);
            platform::request_clipboard_bytes(
                format->mime, [responder, store, wanted = std::move(wanted)](std::optional<std::string> bytes) {
                    if (!bytes || bytes->empty()) return responder.resolve("null");
                    if (bytes->size() > kMaxImageBytes)
                        return responder.reject(encode_ipc_error(Error::of("image-too-large")));
                    store(wanted, std::move(*bytes));
                });
        });
    });
    co_return;
}

}  // namespace

void register_clipboard_image_commands(CommandRegistry& registry) {
    registry.add("probe_clipboard_image", &probe_clipboard_image);
    registry.add("save_clipboard_image", &save_clipboard_image);
}

}  // namespace quelnor

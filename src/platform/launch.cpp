#include "platform/launch.hpp"

#include <gio/gio.h>

namespace quelnor::platform {

Result<> open_uri(const std::string& uri) {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return {};
    std::string message = err ? err->message : "no handler";
    if (err) g_error_free(err);
    return std::unexpected(Error::of("open-failed", std::move(message)));
}

}  // namespace quelnor::platform

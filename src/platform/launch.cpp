/*
 * Launches default applications through GIO. A path is turned into a file URI and then takes the
 * same route as a URL.
 */
#include "platform/launch.hpp"

#include <gio/gio.h>

#include "platform/gobject_ptr.hpp"

namespace quelnor::platform {

Result<> open_uri(const std::string& uri) {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return {};
    GErrorPtr held(err);
    return std::unexpected(Error::of("open-failed", err ? err->message : "no handler"));
}

Result<> open_path(const std::filesystem::path& path) {
    GError* err = nullptr;
    // Only an absolute path converts; a relative one ends here as "open-failed" with GLib's
    // reason.
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &err));
    if (!uri) {
        GErrorPtr held(err);
        return std::unexpected(Error::of("open-failed", err ? err->message : "no file URI"));
    }
    return open_uri(uri.get());
}

}  // namespace quelnor::platform

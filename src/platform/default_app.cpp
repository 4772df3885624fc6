/*
 * Looks up, checks and sets default applications through GIO's application records. Each function
 * asks GIO afresh and keeps nothing between calls.
 */
#include "platform/default_app.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/gobject_ptr.hpp"

namespace quelnor::platform {

std::optional<std::string> default_app_for_type(const std::string& mime_type) {
    GObjectPtr<GAppInfo> info(g_app_info_get_default_for_type(mime_type.c_str(), FALSE));
    if (!info) return std::nullopt;
    // An application record can lack an id, which is reported like having no default. The id
    // belongs to `info` and is copied into the result before that is released.
    if (const char* s = g_app_info_get_id(info.get())) return s;
    return std::nullopt;
}

bool app_installed(const std::string& desktop_id) {
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(desktop_id.c_str()));
    return static_cast<bool>(info);
}

Result<> set_default_app_for_type(const std::string& desktop_id, const std::string& mime_type) {
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(desktop_id.c_str()));
    // Checked first, since the call below needs a real application object and would have no GIO
    // error to give for a missing one.
    if (!info) return std::unexpected(Error::of("set-default-failed", "GIO no installed application " + desktop_id));
    GError* err = nullptr;
    if (g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), mime_type.c_str(), &err)) return {};
    GErrorPtr held(err);
    return std::unexpected(
        Error::of("set-default-failed", std::string("GIO ") + (err ? err->message : "unknown error")));
}

}  // namespace quelnor::platform

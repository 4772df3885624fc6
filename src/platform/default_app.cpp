#include "platform/default_app.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace quelnor::platform {

std::optional<std::string> default_app_for_type(const std::string& mime_type) {
    GAppInfo* info = g_app_info_get_default_for_type(mime_type.c_str(), FALSE);
    if (!info) return std::nullopt;
    std::optional<std::string> id;
    if (const char* s = g_app_info_get_id(info)) id = s;
    g_object_unref(info);
    return id;
}

Result<> set_default_app_for_type(const std::string& desktop_id, const std::string& mime_type) {
    GDesktopAppInfo* info = g_desktop_app_info_new(desktop_id.c_str());
    if (!info) return std::unexpected(Error::of("set-default-failed", "GIO no installed application " + desktop_id));
    GError* err = nullptr;
    bool ok = g_app_info_set_as_default_for_type(G_APP_INFO(info), mime_type.c_str(), &err);
    g_object_unref(info);
    if (ok) return {};
    std::string message = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    return std::unexpected(Error::of("set-default-failed", "GIO " + message));
}

}  // namespace quelnor::platform

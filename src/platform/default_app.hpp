#pragma once
// The user's default application for content types, through GIO's
// mimeapps.list handling (the freedesktop.org counterpart of a system-wide
// default handler).
#include <optional>
#include <string>

#include "base/error.hpp"

namespace quelnor::platform {

// The desktop-file id ("name.desktop") of the default application for a MIME
// type; none when there is no default.
std::optional<std::string> default_app_for_type(const std::string& mime_type);

// Whether GIO finds the desktop file `desktop_id` among the installed
// applications (and would launch it).
bool app_installed(const std::string& desktop_id);

// Makes the installed desktop file `desktop_id` the default for the MIME type.
// The error is GIO's text (for example when the desktop file is not installed).
// "set-default-failed" with GIO's reason.
Result<> set_default_app_for_type(const std::string& desktop_id, const std::string& mime_type);

}  // namespace quelnor::platform

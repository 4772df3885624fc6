#pragma once
// Handing URLs and files to the user's default applications.
#include <string>

#include "base/error.hpp"

namespace quelnor::platform {

// Opens a URL with the user's default handler; the error is the system's text.
// "open-failed" with GIO's reason.
Result<> open_uri(const std::string& uri);

}  // namespace quelnor::platform

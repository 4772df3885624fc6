#pragma once
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace quelnor {

// The invoke handler for the program's own commands; false = no such command.
bool dispatch_command(const framework::AppHandle& app, framework::IpcRequest& request);

// The user's preferred languages as BCP 47 tags, most preferred first,
// from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
std::vector<std::string> preferred_languages();
// "major.minor.patch" of a kernel release text, patch left out when 0.
std::string os_version_text(std::string_view release);

}  // namespace quelnor

#pragma once
#include <string>
#include <string_view>
#include <vector>


namespace quelnor {

class CommandRegistry;
// Web and mail links only: http(s) with "//" and a host part, mailto with an
// address; no white space or control characters anywhere.
bool is_openable_link(std::string_view url);

// system_info, system_locales and open_external.
void register_system_commands(CommandRegistry& registry);

// The user's preferred languages as BCP 47 tags, most preferred first,
// from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
std::vector<std::string> preferred_languages();
// "major.minor.patch" of a kernel release text, patch left out when 0.
std::string os_version_text(std::string_view release);

}  // namespace quelnor

#pragma once
#include <string>
#include <string_view>

namespace quelnor::framework {
// The script injected at document start into the top frame of a web view that
// may reach the program's commands. The token ties every call to that frame.
std::string bridge_script(std::string_view token);
// The script that delivers one event to the page's listeners.
std::string event_script(std::string_view event_json, std::string_view payload_json);
}  // namespace quelnor::framework

#pragma once
// The capability "default": which built-in service commands the main window's
// page may call. Everything else of the services is refused.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelnor::framework {

// Whether "plugin:<service>|<command>" is granted to window "main".
bool capability_allows(std::string_view service, std::string_view command);
// Whether <service> is one of the framework's own services.
bool is_builtin_service(std::string_view service);
// Every granted command, as the page names it: "plugin:<service>|<command>".
std::vector<std::string> granted_commands();

struct Grant {
    std::string_view service;
    std::string_view command;
};
// The same, as service and command.
std::span<const Grant> granted_services();

}  // namespace quelnor::framework

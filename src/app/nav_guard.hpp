#pragma once
// Where each web view may navigate: the main window stays on the program's own
// origin, web-import views may visit the web but not the program, and export
// views stay on their blank page.
#include <memory>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace quelnor {

struct ParsedUrl {
    std::string scheme;  // lower case
    std::string host;    // lower case; empty when there is none
    std::string path;
};
ParsedUrl parse_url(std::string_view url);

bool allow_navigation(std::string_view label, std::string_view url);
// The URL without user info, query and fragment, for log lines.
std::string url_for_log(std::string_view url);

std::unique_ptr<framework::Plugin> make_nav_guard();

}  // namespace quelnor

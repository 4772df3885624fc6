#pragma once
// The system and shell commands: system facts and web links, opened files and
// the main window, quitting and the title bar, admitting files to the
// file-system scope, and the default application for Markdown files.
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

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

// Our desktop file, as `make install` puts it in place.
inline constexpr std::string_view kDesktopId = "quelnor.desktop";
// The MIME types of Markdown files we ask to be the default for.
inline constexpr std::array<std::string_view, 2> kMarkdownMimeTypes = {"text/markdown", "text/x-markdown"};

// "unavailable" when our desktop file is not installed (nothing can make us
// the default then); "default" when we are the default application of every
// Markdown MIME type (desktop ids compared ignoring ASCII case); otherwise
// "other".
std::string default_app_status();
// Makes us the default for every Markdown MIME type and checks that it took:
// "set-default-failed" with GIO's text, or "default unchanged" when the
// system kept another application.
Result<> set_default_app();

// take_opened_files, show_main_window, quit_via_key, titlebar_double_click,
// allow_markdown, allow_import_source, default_app_status, set_default_app
// and update_can_install.
void register_shell_commands(CommandRegistry& registry);

}  // namespace quelnor

// The commands around the system and the shell: system facts and links,
// opened files and the main window, quitting and the title bar, admitting
// files to the file-system scope, and the default application.
#include "app/commands/system.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "app/quit.hpp"
#include "app/run_events.hpp"
#include "base/text.hpp"
#include "doc_io/doc_io.hpp"
#include "framework/args.hpp"
#include "framework/fs_scope.hpp"
#include "platform/default_app.hpp"
#include "platform/launch.hpp"

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;
using nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace {

// "de_DE.UTF-8@euro" → "de-DE"; "C" and "POSIX" name no language.
std::string locale_to_tag(std::string_view loc) {
    // With neither "." nor "@" present, find_first_of gives npos and the whole text stays: "pt_BR"
    // becomes "pt-BR". The cut has to come before the comparison below, so that "C.UTF-8" is
    // reduced to "C" and dropped.
    loc = loc.substr(0, loc.find_first_of(".@"));
    if (loc.empty() || loc == "C" || loc == "POSIX") return {};
    std::string tag(loc);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

std::string arch_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

}  // namespace

// Collects tags through add, which drops empty results and repeats. With LANGUAGE "de_AT:de:en"
// and LANG "en_US.UTF-8" the result is de-AT, de, en, en-US; with nothing usable set it is empty.
std::vector<std::string> preferred_languages() {
    std::vector<std::string> out;
    auto add = [&](std::string_view loc) {
        std::string tag = locale_to_tag(loc);
        // A repeated tag keeps its first, more preferred place. The comparison is made on the
        // finished tag, so "de_DE" and "de_DE.UTF-8" count as one.
        if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
    };
    // LANGUAGE lists the user's languages in order; the locale variables add
    // the one the system runs in.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view s(list);
        // For "de::en" the rounds see "de", an empty entry that add ignores, then "en", where npos
        // makes substr take the rest and the loop stops. A trailing colon leaves s empty, which
        // ends the loop as well.
        while (!s.empty()) {
            auto colon = s.find(':');
            add(s.substr(0, colon));
            if (colon == std::string_view::npos) break;
            s.remove_prefix(colon + 1);
        }
    }
    // The first variable that is set and not empty decides, even when it names no language:
    // LC_ALL=C adds nothing and still keeps LANG from being read.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            add(v);
            break;
        }
    }
    return out;
}

// Reads up to three dotted numbers and stops at the first other character: "6.8.0-45-generic"
// gives 6, 8, 0 and so "6.8", while "6.1.52" stays whole. Missing parts count as 0, so "6" gives
// "6.0" and an empty text "0.0".
std::string os_version_text(std::string_view release) {
    unsigned parts[3] = {0, 0, 0};
    int i = 0;
    for (char c : release) {
        if (c >= '0' && c <= '9') {
            parts[i] = parts[i] * 10 + static_cast<unsigned>(c - '0');
        } else if (c == '.' && i < 2) {
            ++i;
        } else {
            break;
        }
    }
    std::string s = std::to_string(parts[0]) + "." + std::to_string(parts[1]);
    if (parts[2] != 0) s += "." + std::to_string(parts[2]);
    return s;
}

namespace {

// The ranges cover the C0 controls, DEL and the C1 controls; the plain space and wider Unicode
// spaces are left to is_white_space.
bool is_space_or_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || is_white_space(c); }

void system_info(const AppHandle&, IpcRequest& req) {
    // Zeroed first, so release is a terminated empty string even if uname fills in nothing.
    utsname u{};
    ::uname(&u);
    // ordered_json keeps insertion order, so "os" comes before "arch" in the reply; plain json
    // would sort the keys.
    ordered_json reply_value;
    reply_value["os"] = os_version_text(u.release);
    reply_value["arch"] = arch_name();
    reply(req, reply_value);
}

void system_locales(const AppHandle&, IpcRequest& req) { reply(req, json(preferred_languages())); }

void open_external(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto url = a.get<std::string>("url");
    if (a.failed()) return a.reject();
    // The link check has to come before the launcher call: a refused link is answered with
    // "unsupported-link" and never reaches open_uri.
    if (!is_openable_link(url)) return reply_error(req, Error::of("unsupported-link"));
    if (auto r = platform::open_uri(url); !r) return reply_error(req, r.error());
    reply_null(req);
}

}  // namespace

// Works on the text alone and opens nothing. The loop header has no increment because
// next_code_point moves i forward itself.
bool is_openable_link(std::string_view url) {
    for (std::size_t i = 0; i < url.size();)
        if (is_space_or_control(next_code_point(url, i))) return false;
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view scheme = url.substr(0, colon), rest = url.substr(colon + 1);
    if ((colon == 4 && iequals_ascii(scheme, "http")) || (colon == 5 && iequals_ascii(scheme, "https")))
        return rest.size() >= 3 && rest.starts_with("//");
    // "mailto:" with nothing after it is refused.
    if (colon == 6 && iequals_ascii(scheme, "mailto")) return !rest.empty();
    return false;
}

// These bodies have the SyncBody signature, so each name must stand in the command table as Sync;
// otherwise add aborts the program.
void register_system_commands(CommandRegistry& registry) {
    registry.add("system_info", &system_info);
    registry.add("system_locales", &system_locales);
    registry.add("open_external", &open_external);
}

}  // namespace quelnor

// ---- the shell ----

namespace quelnor {
namespace {

// True only if both Markdown types resolve to our desktop id. A lookup without a result counts as
// not being the default, so the callers see no separate error.
bool we_are_default() {
    for (auto type : kMarkdownMimeTypes) {
        auto id = platform::default_app_for_type(std::string(type));
        if (!id || !iequals_ascii(*id, kDesktopId)) return false;
    }
    return true;
}

// The path is granted exactly as checked; a refusal leaves the scope as it was.
Result<> grant(const AppHandle& app, const std::filesystem::path& path) {
    if (app.fs_scope().allow_file(path)) return {};
    return std::unexpected(Error::of("open-doc-failed", "the file-system scope cannot admit " + path.string()));
}

void take_opened_files(const AppHandle& app, IpcRequest& req) {
    auto payload = take_from_inbox(app.state<Inbox>());
    reply(req, json{{"paths", payload.paths}, {"unsupported", payload.unsupported}});
}

void show_main_window(const AppHandle& app, IpcRequest& req) {
    reveal_main_window(app);
    reply_null(req);
}

// steady_clock never goes backwards, so a change of the system time cannot disturb the timing that
// take_quit_trigger is given.
void quit_via_key(const AppHandle& app, IpcRequest& req) {
    reply(req, json(take_quit_trigger(app.state<QuitTrigger>(), std::chrono::steady_clock::now())));
}

void titlebar_double_click_body(const AppHandle& app, IpcRequest& req) {
    titlebar_double_click(app, req.window);
    reply_null(req);
}

// The grant comes last: if decoding or check_doc_path fails, the error is sent and the scope is
// not touched.
void allow_markdown(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    if (a.failed()) return a.reject();
    if (auto ok = check_doc_path(path); !ok) return reply_error(req, ok.error());
    if (auto ok = grant(app, path); !ok) return reply_error(req, ok.error());
    reply_null(req);
}

// Differs from allow_markdown in that check_import_source hands back a path of its own, and that
// one goes to grant instead of the text received.
void allow_import_source(const AppHandle& app, IpcRequest& req) {
    args::Args a(req);
    auto path = a.get<std::string>("path");
    if (a.failed()) return a.reject();
    auto canonical = check_import_source(path);
    if (!canonical) return reply_error(req, canonical.error());
    // The checked target, not the path again: a link swapped since the check
    // does not widen the grant.
    if (auto ok = grant(app, *canonical); !ok) return reply_error(req, ok.error());
    reply_null(req);
}

void default_app_status_body(const AppHandle&, IpcRequest& req) { reply(req, json(default_app_status())); }

void set_default_app_body(const AppHandle&, IpcRequest& req) {
    if (auto ok = set_default_app(); !ok) return reply_error(req, ok.error());
    reply_null(req);
}

// No updater in this build can replace the installed program.
void update_can_install(const AppHandle&, IpcRequest& req) { reply(req, json(false)); }

}  // namespace

std::string default_app_status() {
    // A build run from its tree has no installed desktop file: nothing could
    // make it the default, so offering it would fail every time.
    if (!platform::app_installed(std::string(kDesktopId))) return "unavailable";
    return we_are_default() ? "default" : "other";
}

// Sets the types one after another with no rollback, so a failure on the second can leave the
// first already changed.
Result<> set_default_app() {
    for (auto type : kMarkdownMimeTypes) {
        TRY(platform::set_default_app_for_type(std::string(kDesktopId), std::string(type)));
    }
    // A successful set call does not prove that the system now picks us, so the result is read
    // back. default_app_status uses the same test, so the two agree on what counts as the default.
    if (!we_are_default()) return std::unexpected(Error::of("set-default-failed", "default unchanged"));
    return {};
}

// Kept apart from register_system_commands, so a registry needs both calls to answer every command
// here. Calling one of them twice would add its names a second time.
void register_shell_commands(CommandRegistry& registry) {
    registry.add("take_opened_files", &take_opened_files);
    registry.add("show_main_window", &show_main_window);
    registry.add("quit_via_key", &quit_via_key);
    registry.add("titlebar_double_click", &titlebar_double_click_body);
    registry.add("allow_markdown", &allow_markdown);
    registry.add("allow_import_source", &allow_import_source);
    registry.add("default_app_status", &default_app_status_body);
    registry.add("set_default_app", &set_default_app_body);
    registry.add("update_can_install", &update_can_install);
}

}  // namespace quelnor

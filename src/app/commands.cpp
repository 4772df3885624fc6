/*
 * Answers requests for the kernel version and build architecture, for the user's language tags,
 * and for opening a link outside the application. The three handlers keep no state between calls
 * and are reached by the names given in register_system_commands. Two of them build their reply
 * from uname or the environment; open_external decodes its argument, puts it through
 * is_openable_link and only then hands it to the platform. That check first walks the whole text
 * as UTF-8 code points, then looks at the scheme, and both steps must pass.
 */
#include "app/commands.hpp"

#include "framework/args.hpp"
#include "app/dispatch.hpp"
#include "platform/launch.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace quelnor {

using framework::AppHandle;
using framework::IpcRequest;
using nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace {

// "de_DE.UTF-8@euro" → "de-DE"; "C" and "POSIX" name no language.
std::string locale_to_tag(std::string_view loc) {
    // The cut comes before the comparison, so "C.UTF-8" also shrinks to "C" and yields no tag.
    loc = loc.substr(0, loc.find_first_of(".@"));
    if (loc.empty() || loc == "C" || loc == "POSIX") return {};
    std::string tag(loc);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

// Fixed when the program is built; uname's machine field is not consulted.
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

// Duplicates are dropped after conversion, keeping the first place: LANGUAGE "de:en_US:de" with
// LANG "de_DE.UTF-8" gives "de", "en-US", "de-DE".
std::vector<std::string> preferred_languages() {
    std::vector<std::string> out;
    auto add = [&](std::string_view loc) {
        std::string tag = locale_to_tag(loc);
        if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
    };
    // LANGUAGE lists the user's languages in order; the locale variables add
    // the one the system runs in.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view s(list);
        while (!s.empty()) {
            auto colon = s.find(':');
            add(s.substr(0, colon));
            if (colon == std::string_view::npos) break;
            s.remove_prefix(colon + 1);
        }
    }
    // Only the first non-empty variable counts, even when it names no language: LC_ALL=C adds
    // nothing and still hides LANG.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            add(v);
            break;
        }
    }
    return out;
}

// Reading stops at the first character that is neither a digit nor one of the first two dots:
// "6.8.0-45-generic" gives "6.8", "6.1.55" stays whole, and empty text gives "0.0".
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

// The next code point of UTF-8 text at i (advancing i); invalid bytes read as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    char32_t cp = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed, so the next call reads it by itself: a space after a
        // lone 0xC2 is still seen as a space.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

bool is_space_or_control(char32_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;  // controls, space, U+0085, U+00A0
    switch (c) {
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void system_info(const AppHandle&, IpcRequest& req) {
    // Zeroed first, so release is an empty string should uname fail.
    utsname u{};
    ::uname(&u);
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
    if (!is_openable_link(url)) return reply_error(req, AppError::of("unsupported-link"));
    if (auto r = platform::open_uri(url); !r) return reply_error(req, AppError::of("open-failed", r.error()));
    reply_null(req);
}

}  // namespace

bool is_openable_link(std::string_view url) {
    for (std::size_t i = 0; i < url.size();)
        if (is_space_or_control(next_code_point(url, i))) return false;
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view scheme = url.substr(0, colon), rest = url.substr(colon + 1);
    if ((colon == 4 && iequals(scheme, "http")) || (colon == 5 && iequals(scheme, "https")))
        return rest.size() >= 3 && rest.starts_with("//");
    if (colon == 6 && iequals(scheme, "mailto")) return !rest.empty();
    return false;
}

void register_system_commands(CommandRegistry& registry) {
    registry.add("system_info", &system_info);
    registry.add("system_locales", &system_locales);
    registry.add("open_external", &open_external);
}

}  // namespace quelnor

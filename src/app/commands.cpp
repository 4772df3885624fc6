#include "app/commands.hpp"

#include <sys/utsname.h>

#include <algorithm>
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

std::vector<std::string> preferred_languages() {
    std::vector<std::string> out;
    auto add = [&](std::string_view loc) {
        std::string tag = locale_to_tag(loc);
        if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
    };
    // LANGUAGE only counts when a locale is actually set, as gettext does.
    const char* primary = nullptr;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            primary = v;
            break;
        }
    }
    if (!primary || locale_to_tag(primary).empty()) return out;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view s(list);
        while (!s.empty()) {
            auto colon = s.find(':');
            add(s.substr(0, colon));
            if (colon == std::string_view::npos) break;
            s.remove_prefix(colon + 1);
        }
    }
    add(primary);
    return out;
}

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

bool dispatch_command(const AppHandle&, IpcRequest& req) {
    const std::string& cmd = req.cmd;
    if (cmd == "system_info") {
        utsname u{};
        ::uname(&u);
        ordered_json reply;
        reply["os"] = os_version_text(u.release);
        reply["arch"] = arch_name();
        req.responder.resolve(reply.dump());
        return true;
    }
    if (cmd == "system_locales") {
        req.responder.resolve(json(preferred_languages()).dump());
        return true;
    }
    return false;
}

}  // namespace quelnor

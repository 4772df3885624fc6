/*
 * Decides whether a web view may follow a navigation, judging by the view's label and the target
 * URL. The plugin hook hands both to allow_navigation, which picks a rule by label and compares
 * parts of the URL; a refusal is logged through url_for_log and blocks the navigation. Parsing and
 * logging share one splitter, so both cut a URL at the same places.
 */
#include "app/nav_guard.hpp"
#include "base/log.hpp"

#include <cctype>
#include <cstdio>

namespace quelnor {

namespace {

constexpr std::string_view kImportPrefix = "web-article-";
constexpr std::string_view kAppScheme = "quelnor";
constexpr std::string_view kLoopbackHost = "quelnor.localhost";

std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values other than EOF, hence the cast for bytes above
    // 127.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_export_view(std::string_view label) {
    return label.starts_with("pdf-export-") || label.starts_with("png-export-");
}

// The fields are views into the string given to split and must not outlive it.
struct Split {
    std::string_view scheme, userinfo, hostport, path;
    bool authority = false;
};

Split split(std::string_view url) {
    Split s;
    auto colon = url.find(':');
    if (colon == std::string_view::npos) {
        s.path = url;
        return s;
    }
    s.scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 1);
    if (rest.starts_with("//")) {
        s.authority = true;
        rest.remove_prefix(2);
        auto end = rest.find_first_of("/?#");
        std::string_view auth = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (auto at = auth.rfind('@'); at != std::string_view::npos) {
            s.userinfo = auth.substr(0, at);
            auth.remove_prefix(at + 1);
        }
        s.hostport = auth;
    }
    s.path = rest.substr(0, rest.find_first_of("?#"));
    return s;
}

}  // namespace

ParsedUrl parse_url(std::string_view url) {
    Split s = split(url);
    ParsedUrl p;
    p.scheme = lower(s.scheme);
    std::string_view host = s.hostport;
    // An IPv6 host contains colons, so it is cut after its bracket: "[::1]:8080" gives "[::1]".
    // Without a closing bracket npos + 1 wraps to 0 and the host is empty.
    if (host.starts_with("[")) {
        host = host.substr(0, host.find(']') + 1);
    } else if (auto c = host.rfind(':'); c != std::string_view::npos) {
        host = host.substr(0, c);
    }
    p.host = lower(host);
    p.path = std::string(s.path);
    return p;
}

bool allow_navigation(std::string_view label, std::string_view url) {
    ParsedUrl u = parse_url(url);
    bool web = u.scheme == "http" || u.scheme == "https";
    // Compares the raw URL, so even "about:blank#x" is refused here, while import views accept it.
    if (is_export_view(label)) return url == "about:blank";
    if (label.size() >= kImportPrefix.size() && label.starts_with(kImportPrefix)) {
        if (web) return u.host != kLoopbackHost;
        return u.scheme == "about" && u.path == "blank";
    }
    // Every label not matched above gets this strictest origin rule.
    if (u.scheme == kAppScheme) return u.host == "localhost";
    if (web) return u.host == kLoopbackHost;
    return u.scheme == "about" && u.path == "srcdoc";
}

std::string url_for_log(std::string_view url) {
    Split s = split(url);
    std::string out;
    if (url.find(':') != std::string_view::npos) out = std::string(s.scheme) + ":";
    if (s.authority) out += "//" + std::string(s.hostport);
    out += s.path;
    return out;
}

namespace {

class NavGuard final : public framework::Plugin {
public:
    std::string name() const override { return "nav-guard"; }
    bool on_navigation(const framework::AppHandle&, std::string_view label, std::string_view url) override {
        if (allow_navigation(label, url)) return true;
        log_printf("nav-guard", "已拦下窗口导航：%s", url_for_log(url).c_str());
        return false;
    }
};

}  // namespace

std::unique_ptr<framework::Plugin> make_nav_guard() { return std::make_unique<NavGuard>(); }

}  // namespace quelnor

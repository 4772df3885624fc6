/*
 * Assembles the application's built-in settings: identity, main window, content security policy,
 * folders, icon and updater. The normal way in is build_config, which runs make_config on a
 * separate thread, waits for it and then has parse_semver accept the version before handing the
 * result out. A direct call to make_config skips that version check. The folders come from the
 * environment, so they are the part that can differ between runs.
 */
#include "app/config.hpp"

#include <pthread.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/version.hpp"
#include "base/fs_util.hpp"
#include "base/log.hpp"
#include "framework/scheme/assets.hpp"

namespace quelnor {

namespace {

// Comes from a macro set at build time; a text that parse_semver refuses stops the program in
// build_config.
constexpr const char* kVersion = QUELNOR_VERSION;

// Our own minisign key; only the update signature check reads it.
constexpr const char* kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjhBRjhEQjRGRTJFMzlFNApSV1RrT1M3K3RJMnZLRlhQRlpoam5QRm"
    "VnRzU1MHFnZFhyakRUQXpXNmJ6TCtsdWNWWEhsekV1cQo=";

// Accepts "0" but not "07", and no sign, since from_chars takes none for an unsigned type.
// Comparing p with the end refuses trailing text such as "1a"; a number too large for unsigned
// fails through ec.
bool parse_uint(std::string_view s, unsigned& out) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The build part goes first, so that a dash inside it, as in "1.0.0+a-b", is not taken for the
    // start of a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    // Splits at the first dash, so the pre-release may hold further dashes and dots. It has to be
    // gone before the dots are searched.
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (v.pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto d1 = text.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    auto d2 = text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    if (!parse_uint(text.substr(0, d1), v.major) || !parse_uint(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
        !parse_uint(text.substr(d2 + 1), v.patch))
        return std::nullopt;
    return v;
}

std::vector<unsigned char> window_icon_rgba() {
    // A dark rounded tile with a light ring and tail: a "Q".
    constexpr int n = 32;
    // All zero means transparent; pixels skipped below stay that way and form the rounded corners.
    std::vector<unsigned char> px(n * n * 4, 0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            unsigned char* p = &px[(y * n + x) * 4];
            // Sampling at pixel centres, 0.5 to 31.5, keeps the tile symmetric around 16.
            double cx = x + 0.5, cy = y + 0.5;
            // rounded square, corner radius 6
            double qx = std::max(std::abs(cx - 16) - 10, 0.0), qy = std::max(std::abs(cy - 16) - 10, 0.0);
            // Corner pixel (0,0) has qx = qy = 5.5 and distance 7.8, so it is skipped; the middle
            // of an edge has 5.5 and 0 and is filled.
            if (std::hypot(qx, qy) > 6) continue;
            p[0] = 0x22, p[1] = 0x2a, p[2] = 0x33, p[3] = 0xff;
            double r = std::hypot(cx - 15.5, cy - 15);
            bool ring = r >= 6.5 && r <= 9.5;
            // The two 17s cancel out, leaving |cx - cy| < 1.6: a diagonal stroke three pixels
            // wide, running from 17 to 25.
            bool tail = cx >= 17 && cy >= 17 && std::abs((cx - 17) - (cy - 17)) < 1.6 && cx <= 25;
            if (ring || tail) p[0] = 0xf2, p[1] = 0xf0, p[2] = 0xea;
        }
    }
    return px;
}

BuiltinConfig make_config(bool automation) {
    BuiltinConfig c;
    auto& a = c.app;
    a.product_name = "Quelnor";
    a.version = kVersion;
    a.identifier = kBundleId;
    c.description = "Quelnor — 本地优先的所见即所得 Markdown 编辑器";
    c.package_name = "quelnor";

    framework::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Quelnor";
    main.width = 1240;
    main.height = 760;
    main.min_width = 640;
    main.min_height = 400;
    main.visible = true;
    main.focus = true;
    main.resizable = true;
    main.decorations = true;
    main.zoom_hotkeys = false;
    main.drag_drop = true;
    a.windows.push_back(main);

    a.csp.directives = {
        {"base-uri", {"'none'"}},
        {"connect-src", {"'self'", "quelnor://localhost/ipc/", "data:", "blob:"}},
        {"default-src", {"'self'"}},
        {"font-src", {"'self'", "data:"}},
        {"form-action", {"'none'"}},
        {"frame-src", {"'self'", "blob:", "data:"}},
        {"img-src", {"'self'", "data:", "blob:", "http:", "https:", "qelimg:", "qelimg://localhost"}},
        {"media-src", {"'self'", "data:", "blob:", "http:", "https:"}},
        {"object-src", {"'none'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"worker-src", {"'self'", "blob:"}},
    };
    a.csp.untouched = {"style-src"};
    a.assets = &embedded_assets();
    a.automation = automation;
    a.icon_rgba = window_icon_rgba();
    // Must match n in window_icon_rgba, whose buffer holds 32 * 32 * 4 bytes.
    a.icon_size = 32;
    // The application folders are in the fs scope without a grant.
    if (auto dir = app_config_dir()) a.scope_dirs.push_back(dir->string());
    if (auto dir = app_support_dir()) a.scope_dirs.push_back(dir->string());
    if (auto dir = app_cache_dir()) a.scope_dirs.push_back(dir->string());
    // Without a data folder web_data_dir keeps its default and startup goes on, with only a log
    // line.
    if (auto dir = app_support_dir()) {
        a.web_data_dir = (*dir / "webview").string();
    } else {
        log_printf("app", "no data folder (XDG_DATA_HOME/HOME); preferences will not persist");
    }
    if (auto dir = app_cache_dir()) a.web_cache_dir = (*dir / "webview").string();

    c.updater.endpoints = {"https://quelnor.vardel.com/updates/latest.json?v={{current_version}}"};
    c.updater.pubkey = kUpdaterPubkey;
    c.updater.require_signed_version = true;
    return c;
}

BuiltinConfig build_config(bool automation) {
    // Lives on this function's stack and is shared with the thread by pointer; the join below
    // keeps it valid for as long as the thread uses it.
    struct Job {
        bool automation;
        BuiltinConfig out;
    } job{automation, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t th;
    int rc = pthread_create(
        &th, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            j->out = make_config(j->automation);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    // Must come before the join, because th holds no thread when pthread_create fails.
    if (rc != 0) framework::fatal("cannot start the configuration thread");
    pthread_join(th, nullptr);
    if (!parse_semver(job.out.app.version)) framework::fatal("the built-in version is not a semantic version");
    // job.out is a member, not a local variable, so without std::move the return would copy it.
    return std::move(job.out);
}

}  // namespace quelnor

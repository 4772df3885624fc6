/*
 * Exercises start-up decisions and small helpers by calling them directly: the choice of MCP mode
 * from the arguments, the values of the built configuration, version parsing, the ageing of
 * grants, and the texts made from OS versions and locale variables. Grants take the current time
 * as an argument, so ten minutes pass without waiting. The MCP mode and locale tests instead
 * change the process environment, through EnvGuard.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/env_guard.hpp"
#include "app/commands/system.hpp"
#include "app/config.hpp"
#include "app/run_app.hpp"
#include "app/states.hpp"

namespace fs = std::filesystem;
using namespace quelnor;

namespace {

// The array has no null after its last entry, unlike a real argv, so wants_mcp must go by the
// count.
bool mcp(std::vector<const char*> args) { return wants_mcp(static_cast<int>(args.size()), args.data()); }

using quelnor::test_support::EnvGuard;

}  // namespace

TEST(ProgramEntry, McpArgumentRule) {
    EXPECT_TRUE(mcp({"quelnor", "--mcp"}));
    EXPECT_TRUE(mcp({"quelnor", "--verbose", "--mcp"}));
    EXPECT_TRUE(mcp({"quelnor", "--mcp", "extra"}));
    EXPECT_FALSE(mcp({"quelnor"}));
    EXPECT_FALSE(mcp({"--mcp"}));  // the program path itself never counts
    EXPECT_FALSE(mcp({"quelnor", "--mcpx"}));
    EXPECT_FALSE(mcp({"quelnor", "--MCP"}));
    EXPECT_FALSE(mcp({"quelnor", "-mcp"}));
    EXPECT_FALSE(mcp({"quelnor", " --mcp"}));
    EXPECT_FALSE(mcp({"quelnor", "\xff\xfe", "--mcp=1"}));  // not UTF-8: harmless
    EXPECT_TRUE(mcp({"quelnor", "\xff\xfe", "--mcp"}));
}

TEST(ProgramEntry, McpModeExitStatusIsTheServersAndNoWindowIsMade) {
    // Without a display, the application mode would fail; the MCP mode must not touch GTK.
    EnvGuard env;
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    const char* args[] = {"quelnor", "x", "--mcp", nullptr};
    // The count 3 leaves out the closing null, as argc does. The expected status comes from
    // running the server directly, so no fixed exit code is assumed.
    EXPECT_EQ(program_main(3, const_cast<char**>(args)), run_mcp_server());
}

TEST(Config, WindowIdentityAndPolicy) {
    auto c = make_config(false);
    ASSERT_EQ(c.app.windows.size(), 1u);
    const auto& w = c.app.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Quelnor");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1240, 760));
    EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(640, 400));
    EXPECT_EQ(c.app.product_name, "Quelnor");
    EXPECT_EQ(c.app.identifier, "com.vardel.quelnor");
    ASSERT_TRUE(parse_semver(c.app.version));

    // A repeated directive name would collapse in the map, so the size counts distinct names.
    // Looking up an absent name yields an empty list, which fails the comparisons below.
    std::map<std::string, std::vector<std::string>> dirs(c.app.csp.directives.begin(), c.app.csp.directives.end());
    EXPECT_EQ(dirs.size(), 12u);
    EXPECT_EQ(dirs["script-src"], std::vector<std::string>{"'self'"});
    EXPECT_EQ(dirs["style-src"], (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    EXPECT_EQ(dirs["form-action"], std::vector<std::string>{"'none'"});
    EXPECT_EQ(dirs["base-uri"], std::vector<std::string>{"'none'"});
    EXPECT_EQ(dirs["object-src"], std::vector<std::string>{"'none'"});
    EXPECT_EQ(c.app.csp.untouched, std::vector<std::string>{"style-src"});

    // The update address carries the running version once substituted.
    ASSERT_EQ(c.updater.endpoints.size(), 1u);
    EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
    EXPECT_NE(c.updater.endpoints[0].find("v={{current_version}}"), std::string::npos);
    EXPECT_EQ(c.updater.pubkey.size(), 152u);
    EXPECT_TRUE(c.updater.require_signed_version);
    EXPECT_EQ(window_icon_rgba().size(), 4096u);
}

// Three numeric parts without leading zeros are required, and a dash must be followed by a
// pre-release text.
TEST(Config, SemanticVersion) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"1.3.6", true}, {"0.0.0", true},   {"1.3.6-beta.1", true}, {"1.3.6+build", true},
                 {"1.3", false},  {"1.3.6.", false}, {"01.3.6", false},      {"1.x.6", false},
                 {"", false},     {"1.3.6-", false}, {"-1.3.6", false}};
    for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.ok) << c.text;
    auto v = parse_semver("10.20.30-rc");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 10u);
    EXPECT_EQ(v->minor, 20u);
    EXPECT_EQ(v->patch, 30u);
    EXPECT_EQ(v->pre, "rc");
}

TEST(Grants, LifetimeAndLimit) {
    Grants g;
    auto t0 = std::chrono::steady_clock::now();
    record_grants(g, {"/a", "/b"}, t0);
    ASSERT_EQ(g.entries.size(), 2u);
    // Paths recorded in one call share one time value, so they age together.
    EXPECT_EQ(g.entries[0].second, g.entries[1].second);

    // Exactly 600 s old counts as expired.
    record_grants(g, {"/c"}, t0 + std::chrono::seconds(600));
    ASSERT_EQ(g.entries.size(), 1u);
    EXPECT_EQ(g.entries[0].first, "/c");

    // With /c, now one second old, the 70 new paths make 71. The limit of 64 drops the seven
    // oldest, /c and /f0 to /f5.
    std::vector<std::string> many;
    for (int i = 0; i < 70; ++i) many.push_back("/f" + std::to_string(i));
    record_grants(g, many, t0 + std::chrono::seconds(601));
    ASSERT_EQ(g.entries.size(), 64u);
    EXPECT_EQ(g.entries.front().first, "/f6");  // the oldest went first
    EXPECT_EQ(g.entries.back().first, "/f69");
}

// Text from the first dash on is dropped, then a third part of 0: 6.1.0-28-amd64 gives 6.1. A lone
// major number gains ".0".
TEST(SystemCommands, OsVersionText) {
    EXPECT_EQ(os_version_text("6.1.0-28-amd64"), "6.1");
    EXPECT_EQ(os_version_text("6.1.115-1"), "6.1.115");
    EXPECT_EQ(os_version_text("14.0.0"), "14.0");
    EXPECT_EQ(os_version_text("13.6.1"), "13.6.1");
    EXPECT_EQ(os_version_text("5"), "5.0");
}

TEST(SystemCommands, PreferredLanguages) {
    EnvGuard env;
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANGUAGE", nullptr);
    env.set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(preferred_languages(), std::vector<std::string>{"de-DE"});

    env.set("LANGUAGE", "zh_TW:en");
    EXPECT_EQ(preferred_languages(), (std::vector<std::string>{"zh-TW", "en", "de-DE"}));

    // LANG still says de_DE, but LC_ALL takes its place, so de-DE is gone. The same language from
    // LANGUAGE and LC_ALL is listed once.
    env.set("LC_ALL", "ja_JP.UTF-8@x");
    env.set("LANGUAGE", "ja_JP");
    EXPECT_EQ(preferred_languages(), std::vector<std::string>{"ja-JP"});

    // The C locale names no language; LANGUAGE alone still counts.
    env.set("LC_ALL", "C");
    // LANG is still set to German here, so the empty result also shows that LC_ALL=C hides it.
    env.set("LANGUAGE", nullptr);
    EXPECT_TRUE(preferred_languages().empty());
    env.set("LANGUAGE", "de");
    EXPECT_EQ(preferred_languages(), std::vector<std::string>{"de"});
    env.set("LC_ALL", nullptr);
    env.set("LANG", nullptr);
    env.set("LANGUAGE", nullptr);
    EXPECT_TRUE(preferred_languages().empty());
}

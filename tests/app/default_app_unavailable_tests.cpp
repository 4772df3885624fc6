// A program whose desktop file is not installed (a build run from its tree):
// it can never become the default. A process of its own, since GIO reads the
// XDG folders once, on first use.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/commands/system.hpp"
#include "platform/default_app.hpp"
#include "private_desktop.hpp"

namespace fs = std::filesystem;
using namespace quelnor;

TEST(DefaultApp, UnavailableWithoutAnInstalledDesktopFile) {
    const test::PrivateDesktop desktop({"other"});
    const fs::path& config = desktop.config;
    // A list left behind naming us, as after an uninstall: still nothing we
    // could be the default as.
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\ntext/markdown=quelnor.desktop\n"
                                               "text/x-markdown=quelnor.desktop\n";

    EXPECT_FALSE(platform::app_installed("quelnor.desktop"));
    EXPECT_TRUE(platform::app_installed("other.desktop"));
    EXPECT_EQ(default_app_status(), "unavailable");

    auto set = set_default_app();
    ASSERT_FALSE(set);
    EXPECT_STREQ(set.error().code, "set-default-failed");
    EXPECT_EQ(default_app_status(), "unavailable");
}

// Runs in a process of its own: GIO reads the XDG folders once, on first use.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/system.hpp"
#include "platform/default_app.hpp"
#include "private_desktop.hpp"

namespace fs = std::filesystem;
using namespace quelnor;

TEST(DefaultApp, SetAndReadBackUnderPrivateXdgFolders) {
    const test::PrivateDesktop desktop({"quelnor", "other"});
    const fs::path &data = desktop.data, &config = desktop.config;
    // Our own file, and again under an id in other letter case.
    fs::copy_file(QUELNOR_DESKTOP_FILE, data / "applications" / "quelnor.desktop");
    fs::copy_file(QUELNOR_DESKTOP_FILE, data / "applications" / "QUELNOR.desktop");

    EXPECT_EQ(default_app_status(), "other");

    for (const char* type : {"text/markdown", "text/x-markdown"})
        ASSERT_TRUE(platform::set_default_app_for_type("other.desktop", type));
    EXPECT_EQ(platform::default_app_for_type("text/markdown"), "other.desktop");
    EXPECT_EQ(default_app_status(), "other");

    // Ids compare without regard to letter case.
    for (const char* type : {"text/markdown", "text/x-markdown"})
        ASSERT_TRUE(platform::set_default_app_for_type("QUELNOR.desktop", type));
    EXPECT_EQ(default_app_status(), "default");

    // Only one of the two types is not enough.
    ASSERT_TRUE(platform::set_default_app_for_type("other.desktop", "text/x-markdown"));
    EXPECT_EQ(default_app_status(), "other");

    auto set = set_default_app();
    ASSERT_TRUE(set) << set.error().to_string();
    EXPECT_EQ(default_app_status(), "default");
    EXPECT_EQ(platform::default_app_for_type("text/markdown"), "quelnor.desktop");
    EXPECT_EQ(platform::default_app_for_type("text/x-markdown"), "quelnor.desktop");

    // What GIO wrote is the user's mimeapps.list, nothing else.
    std::stringstream list;
    list << std::ifstream(config / "mimeapps.list").rdbuf();
    EXPECT_NE(list.str().find("text/markdown=quelnor.desktop"), std::string::npos) << list.str();

    // A desktop id that is not installed is refused with GIO's reason.
    auto missing = platform::set_default_app_for_type("absent.desktop", "text/markdown");
    ASSERT_FALSE(missing);
    EXPECT_STREQ(missing.error().code, "set-default-failed");
    EXPECT_TRUE(missing.error().detail && missing.error().detail->starts_with("GIO ")) << missing.error().to_string();
    EXPECT_EQ(default_app_status(), "default");
}

// Runs in a process of its own: GIO reads the XDG folders once, on first use.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/system.hpp"
#include "platform/default_app.hpp"

namespace fs = std::filesystem;
using namespace quelnor;

TEST(DefaultApp, SetAndReadBackUnderPrivateXdgFolders) {
    std::string tmpl = (fs::temp_directory_path() / "quelnor-default-app-XXXXXX").string();
    const fs::path root = ::mkdtemp(tmpl.data());
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{root};
    const fs::path data = root / "data", config = root / "config";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    // Nothing of the machine's own: no system defaults, no system applications.
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
    fs::copy_file(QUELNOR_DESKTOP_FILE, data / "applications" / "quelnor.desktop");
    // GIO only takes desktop files whose program it finds on the PATH.
    fs::create_directories(root / "bin");
    for (const char* program : {"quelnor", "other"}) {
        std::ofstream(root / "bin" / program) << "#!/bin/sh\n";
        fs::permissions(root / "bin" / program, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ((root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    // Another editor, and our own file under an id in other letter case.
    std::ofstream(data / "applications" / "other.desktop") << "[Desktop Entry]\nType=Application\nName=Other\n"
                                                              "Exec=other %F\nMimeType=text/markdown;\n";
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

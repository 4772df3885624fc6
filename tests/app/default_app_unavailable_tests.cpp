// A program whose desktop file is not installed (a build run from its tree):
// it can never become the default. A process of its own, since GIO reads the
// XDG folders once, on first use.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/system.hpp"
#include "platform/default_app.hpp"

namespace fs = std::filesystem;
using namespace quelnor;

TEST(DefaultApp, UnavailableWithoutAnInstalledDesktopFile) {
    std::string tmpl = (fs::temp_directory_path() / "quelnor-default-app-XXXXXX").string();
    const fs::path root = ::mkdtemp(tmpl.data());
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{root};
    const fs::path data = root / "data", config = root / "config";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
    fs::create_directories(root / "bin");
    std::ofstream(root / "bin" / "other") << "#!/bin/sh\n";
    fs::permissions(root / "bin" / "other", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ((root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    std::ofstream(data / "applications" / "other.desktop") << "[Desktop Entry]\nType=Application\nName=Other\n"
                                                              "Exec=other %F\nMimeType=text/markdown;\n";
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

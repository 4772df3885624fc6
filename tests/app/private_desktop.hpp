// A desktop of the test's own for GIO: XDG folders under a temporary root and
// nothing of the machine's (no system defaults, no system applications), the
// given programs on the PATH (GIO only takes desktop files whose program it
// finds), and another Markdown editor installed as "other.desktop". GIO reads
// the XDG folders once, on first use: one per process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace quelnor::test {

struct PrivateDesktop {
    std::filesystem::path root, data, config;

    explicit PrivateDesktop(std::initializer_list<const char*> programs) {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "quelnor-default-app-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        data = root / "data";
        config = root / "config";
        fs::create_directories(data / "applications");
        fs::create_directories(config);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "", 1);
        fs::create_directories(root / "bin");
        for (const char* program : programs) {
            std::ofstream(root / "bin" / program) << "#!/bin/sh\n";
            fs::permissions(root / "bin" / program, fs::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        ::setenv("PATH", ((root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        std::ofstream(data / "applications" / "other.desktop") << "[Desktop Entry]\nType=Application\nName=Other\n"
                                                                  "Exec=other %F\nMimeType=text/markdown;\n";
    }
    ~PrivateDesktop() { std::filesystem::remove_all(root); }
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;
};

}  // namespace quelnor::test

#pragma once
// The built-in application configuration: fixed when the program is built.
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace quelnor {

struct SemVer {
    unsigned major = 0, minor = 0, patch = 0;
    std::string pre;  // pre-release, without the "-"
};
// major.minor.patch with an optional -pre-release and +build part.
std::optional<SemVer> parse_semver(std::string_view text);

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    bool require_signed_version = true;
};

struct BuiltinConfig {
    framework::AppConfig app;
    std::string description;
    std::string package_name;
    UpdaterSettings updater;
};

// Assembles the configuration on a thread of its own with an 8 MiB stack;
// fatal when that fails or the version is not a semantic version.
BuiltinConfig build_config(bool automation);
// The same, on the calling thread (tests).
BuiltinConfig make_config(bool automation);

// The window icon: 32 × 32 RGBA.
std::vector<unsigned char> window_icon_rgba();

}  // namespace quelnor

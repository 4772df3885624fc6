#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quelnor::test_support {

struct TempDir {
    std::filesystem::path path;

    // <base>/<prefix>-XXXXXX. Tests whose folder holds a socket keep the base
    // short (/tmp): a socket's path has a small limit.
    explicit TempDir(const std::string& prefix = "quelnor-test",
                     const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        std::string tmpl = (base / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

}  // namespace quelnor::test_support

/*
 * Gives a test its own directory on disk and plain helpers to fill, extend and read files there. A
 * TempDir creates the directory when constructed and deletes the whole tree when destroyed, so it
 * has to outlive the use of paths taken from it. Failed setup or writing aborts the process, while
 * a file that cannot be opened for reading is a result the caller can test.
 */
#pragma once
// Real files in a fresh temporary folder, for the document and watcher tests.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelnor::testing {

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X's in this buffer, so it must be writable and holds the real
        // name afterwards.
        std::string tmpl = (std::filesystem::temp_directory_path() / "quelnor-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        // Canonical, so paths compare equal to what the program resolves.
        path_ = std::filesystem::canonical(tmpl);
    }
    ~TempDir() {
        // With an error code a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::string operator/(std::string_view rel) const { return (path_ / rel).string(); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

inline void append_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

inline std::optional<std::string> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // An empty file gives an empty string, not nullopt.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names of leftover temporary files of a save in a folder.
inline std::vector<std::string> temp_files(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".quelnor-") && name.ends_with(".tmp")) out.push_back(name);
    }
    return out;
}

}  // namespace quelnor::testing

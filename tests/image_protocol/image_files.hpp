#pragma once
// A folder of the files local images meet: an image, links to an image and to
// a text file, a folder and a FIFO named like images, and images of exactly
// and just over the size limit (sparse, so they cost no disk).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "../support/temp_dir.hpp"
#include "image_protocol/image_protocol.hpp"

namespace quelnor::test_support {

// The PNG signature: enough bytes for a file the scheme serves as it is.
inline const std::string kPngBytes = "\x89PNG\r\n\x1a\n";
inline constexpr std::string_view kPngBase64 = "iVBORw0KGgo=";

struct ImageFiles {
    TempDir tmp{"quelnor-images"};
    std::filesystem::path dir = std::filesystem::canonical(tmp.path);

    ImageFiles() {
        namespace fs = std::filesystem;
        write("pic.PNG", kPngBytes);
        write("empty.png", "");
        write("notes.txt", "not an image");
        write("noext", kPngBytes);
        fs::create_directories(dir / "linked");
        fs::create_symlink(dir / "notes.txt", dir / "linked/pic.png");
        fs::create_symlink(dir / "pic.PNG", dir / "good-link.png");
        fs::create_symlink(dir / "gone.png", dir / "broken.png");
        fs::create_directories(dir / "album.png");
        fs::create_directories(dir / "sub");
        ::mkfifo((dir / "x.png").c_str(), 0600);
        sized("exact.png", kMaxImageBytes);
        sized("big.png", kMaxImageBytes + 1);
    }
    ~ImageFiles() { release_fifo(); }

    // Lets a reader stuck on the FIFO (the fault under test) go.
    void release_fifo() const {
        const int fd = ::open((dir / "x.png").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }

    [[nodiscard]] std::string path(std::string_view name) const { return (dir / name).string(); }

private:
    void write(const char* name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    void sized(const char* name, std::uint64_t size) const {
        write(name, "");
        std::filesystem::resize_file(dir / name, size);
    }
};

// The page's encodeURIComponent: every byte outside A–Z a–z 0–9 - _ . ! ~ * ' ( ) escaped.
inline std::string encode_uri_component(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string image_url(std::string_view path) { return "qelimg://localhost/" + encode_uri_component(path); }

}  // namespace quelnor::test_support

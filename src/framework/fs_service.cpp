// The fs service: a narrow set of file commands, each path checked against
// the fs scope. Work runs on the blocking pool, never on the main thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "framework/internal.hpp"

namespace quelnor::framework {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string sys_error(const std::string& what, const fs::path& p, int err) {
    return what + " " + p.string() + ": " + std::strerror(err);
}

std::int64_t ms(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000; }

// Reads a whole file; the error is a message for the page.
std::expected<std::string, std::string> read_all(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(sys_error("failed to open file", p, errno));
    std::string out;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return std::unexpected(sys_error("failed to read file", p, e));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::expected<json, std::string> run(std::string_view cmd, const json& a) {
    fs::path path = a.value("path", "");
    if (cmd == "exists") {
        struct stat st{};
        return json(::stat(path.c_str(), &st) == 0);
    }
    if (cmd == "stat") {
        struct stat st{}, lst{};
        if (::stat(path.c_str(), &st) != 0) return std::unexpected(sys_error("failed to get metadata of", path, errno));
        bool link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
        return json{{"isFile", S_ISREG(st.st_mode)},        {"isDirectory", S_ISDIR(st.st_mode)},
                    {"isSymlink", link},                     {"size", st.st_size},
                    {"mtime", ms(st.st_mtim)},               {"atime", ms(st.st_atim)},
                    {"birthtime", nullptr},                  {"readonly", (st.st_mode & 0222) == 0},
                    {"mode", st.st_mode & 07777}};
    }
    if (cmd == "read_text_file") {
        auto bytes = read_all(path);
        if (!bytes) return std::unexpected(bytes.error());
        return json(*bytes);  // invalid UTF-8 is replaced when sent
    }
    if (cmd == "read_dir") {
        std::error_code ec;
        json list = json::array();
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e;
            auto st = it->symlink_status(e);
            bool link = st.type() == fs::file_type::symlink;
            auto target = link ? it->status(e) : st;
            list.push_back({{"name", it->path().filename().string()},
                            {"isDirectory", target.type() == fs::file_type::directory},
                            {"isFile", target.type() == fs::file_type::regular},
                            {"isSymlink", link}});
        }
        if (ec) return std::unexpected(sys_error("failed to read directory", path, ec.value()));
        return list;
    }
    if (cmd == "mkdir") {
        std::error_code ec;
        if (a.value("recursive", false)) fs::create_directories(path, ec);
        else fs::create_directory(path, ec);
        if (ec) return std::unexpected(sys_error("failed to create directory", path, ec.value()));
        return json();
    }
    if (cmd == "write_text_file") {
        std::string data = a.value("data", "");
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return std::unexpected(sys_error("failed to open file", path, errno));
        std::size_t off = 0;
        while (off < data.size()) {
            ssize_t n = ::write(fd, data.data() + off, data.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int e = errno;
                ::close(fd);
                return std::unexpected(sys_error("failed to write file", path, e));
            }
            off += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) return std::unexpected(sys_error("failed to write file", path, errno));
        return json();
    }
    return std::unexpected(std::string());
}

}  // namespace

bool fs_service(AppCore& core, Window&, std::string_view cmd, IpcRequest& req) {
    static constexpr std::string_view known[] = {"exists", "stat", "read_file", "read_text_file", "read_dir",
                                                 "mkdir", "write_text_file"};
    if (std::find(std::begin(known), std::end(known), cmd) == std::end(known)) return false;
    const json& a = *req.args;
    if (!a.is_object() || !a.contains("path") || !a["path"].is_string()) {
        req.responder.reject_message("missing path");
        return true;
    }
    fs::path path = a["path"].get<std::string>();
    if (!core.scope->is_allowed(path)) {
        req.responder.reject_message("forbidden path: " + path.string());
        return true;
    }
    std::string command(cmd);
    auto args = req.args;
    auto responder = req.responder;
    core.runtime->spawn_blocking([command, args, responder, path] {
        if (command == "read_file") {
            auto bytes = read_all(path);
            if (bytes) responder.resolve_bytes(std::move(*bytes));
            else responder.reject_message(bytes.error());
            return;
        }
        auto r = run(command, *args);
        if (r) responder.resolve(r->dump(-1, ' ', false, json::error_handler_t::replace));
        else responder.reject_message(r.error());
    });
    return true;
}

}  // namespace quelnor::framework

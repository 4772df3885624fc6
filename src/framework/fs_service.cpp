// The fs service: a narrow set of file commands, each path checked against
// the fs scope. Work runs on the blocking pool, never on the main thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/fs_util.hpp"
#include "framework/args.hpp"
#include "framework/internal.hpp"

namespace quelnor::framework {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The largest file read_file and read_text_file return: the page reads other
// files up to this size (documents up to less).
constexpr std::size_t kMaxRead = 52'428'800;

std::string sys_error(const std::string& what, const fs::path& p, int err) {
    return what + " " + p.string() + ": " + std::strerror(err);
}

std::string not_regular(const fs::path& p) { return "not a regular file: " + p.string(); }

std::int64_t ms(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000; }

// Opens a regular file the page named. Opening never waits: with O_NONBLOCK a
// FIFO without a writer (or without a reader, for writing) cannot hold the
// thread. The opened descriptor's own type decides, so neither a link to a
// device nor a file swapped after the first look gets through. That first
// look keeps pipes and devices from being opened at all in the usual case.
std::expected<int, std::string> open_regular(const fs::path& p, int flags) {
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::unexpected(not_regular(p));
    UniqueFd fd(open_retry(p.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd.get() < 0) return std::unexpected(sys_error("failed to open file", p, errno));
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(sys_error("failed to get metadata of", p, errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(p));
    // Regular files ignore the flag; clear it so the descriptor is a plain one.
    if (int fl = ::fcntl(fd.get(), F_GETFL); fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    return fd.release();
}

// Reads a whole regular file of at most `limit` bytes; the limit holds while
// reading, so a file that grows meanwhile is refused too.
std::expected<std::string, std::string> read_all(const fs::path& p, std::size_t limit = kMaxRead) {
    auto opened = open_regular(p, O_RDONLY);
    if (!opened) return std::unexpected(opened.error());
    UniqueFd fd(*opened);
    std::string out;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read_retry(fd.get(), buf, sizeof buf);
        if (n < 0) return std::unexpected(sys_error("failed to read file", p, errno));
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > limit - out.size())
            return std::unexpected("file is larger than " + std::to_string(limit) + " bytes: " + p.string());
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::expected<json, std::string> write_text(const fs::path& path, const std::string& data) {
    auto opened = open_regular(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!opened) return std::unexpected(opened.error());
    UniqueFd fd(*opened);
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd.get(), data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(sys_error("failed to write file", path, errno));
        off += static_cast<std::size_t>(n);
    }
    if (::close(fd.release()) != 0) return std::unexpected(sys_error("failed to write file", path, errno));
    return json();
}

// The decoded arguments of one call.
struct Call {
    std::string command;
    fs::path path;
    bool recursive = false;  // mkdir
    std::string data;        // write_text_file
};

// stat and exists only look at metadata and never open the file, so a FIFO
// cannot block them.
std::expected<json, std::string> run(const Call& c) {
    const fs::path& path = c.path;
    if (c.command == "exists") {
        struct stat st{};
        return json(::stat(path.c_str(), &st) == 0);
    }
    if (c.command == "stat") {
        struct stat st{}, lst{};
        if (::stat(path.c_str(), &st) != 0) return std::unexpected(sys_error("failed to get metadata of", path, errno));
        bool link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
        return json{{"isFile", S_ISREG(st.st_mode)},        {"isDirectory", S_ISDIR(st.st_mode)},
                    {"isSymlink", link},                     {"size", st.st_size},
                    {"mtime", ms(st.st_mtim)},               {"atime", ms(st.st_atim)},
                    {"birthtime", nullptr},                  {"readonly", (st.st_mode & 0222) == 0},
                    {"mode", st.st_mode & 07777}};
    }
    if (c.command == "read_text_file") {
        auto bytes = read_all(path);
        if (!bytes) return std::unexpected(bytes.error());
        return json(*bytes);  // invalid UTF-8 is replaced when sent
    }
    if (c.command == "read_dir") {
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
    if (c.command == "mkdir") {
        std::error_code ec;
        if (c.recursive) fs::create_directories(path, ec);
        else fs::create_directory(path, ec);
        if (ec) return std::unexpected(sys_error("failed to create directory", path, ec.value()));
        return json();
    }
    if (c.command == "write_text_file") return write_text(path, c.data);
    return std::unexpected(std::string());
}

}  // namespace

bool fs_service(AppCore& core, Window&, std::string_view cmd, IpcRequest& req) {
    static constexpr std::string_view known[] = {"exists", "stat", "read_file", "read_text_file", "read_dir",
                                                 "mkdir", "write_text_file"};
    if (std::find(std::begin(known), std::end(known), cmd) == std::end(known)) return false;
    args::Args a(req);
    Call call{.command = std::string(cmd), .path = a.get<std::string>("path")};
    if (cmd == "mkdir") call.recursive = a.opt<bool>("recursive").value_or(false);
    if (cmd == "write_text_file") call.data = a.get<std::string>("data");
    if (a.failed()) {
        a.reject();
        return true;
    }
    if (!core.scope->is_allowed(call.path)) {
        req.responder.reject_message("forbidden path: " + call.path.string());
        return true;
    }
    auto responder = req.responder;
    core.runtime->spawn_blocking([call = std::move(call), responder] {
        if (call.command == "read_file") {
            auto bytes = read_all(call.path);
            if (bytes) responder.resolve_bytes(std::move(*bytes));
            else responder.reject_message(bytes.error());
            return;
        }
        auto r = run(call);
        if (r) responder.resolve(r->dump(-1, ' ', false, json::error_handler_t::replace));
        else responder.reject_message(r.error());
    });
    return true;
}

}  // namespace quelnor::framework

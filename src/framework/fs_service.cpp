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

// The service rejects with the error's text: "<what> <path>: <reason>".
Error sys_error(const std::string& what, const fs::path& p, int err) {
    // Runs on the blocking pool: the system category's message, unlike strerror, is thread-safe.
    const std::error_code ec(err, std::system_category());
    return {"io", what + " " + p.string() + ": " + ec.message(), ec};
}

Error not_regular(const fs::path& p) { return Error::of("io", "not a regular file: " + p.string()); }

std::int64_t ms(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000; }

// Opens a regular file the page named. Opening never waits: with O_NONBLOCK a
// FIFO without a writer (or without a reader, for writing) cannot hold the
// thread. The opened descriptor's own type decides, so neither a link to a
// device nor a file swapped after the first look gets through. That first
// look keeps pipes and devices from being opened at all in the usual case.
Result<int> open_regular(const fs::path& p, int flags) {
    struct stat st = {};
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
Result<std::string> read_all(const fs::path& p, std::size_t limit = kMaxRead) {
    UniqueFd fd(TRY(open_regular(p, O_RDONLY)));
    std::string out;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read_retry(fd.get(), buf, sizeof buf);
        if (n < 0) return std::unexpected(sys_error("failed to read file", p, errno));
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > limit - out.size())
            return std::unexpected(
                Error::of("io", "file is larger than " + std::to_string(limit) + " bytes: " + p.string()));
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Through the program's one file writer: the file is replaced whole or not at
// all. Pipes and devices named like files are refused, never written into.
Result<json> write_text(const fs::path& path, const std::string& data) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::unexpected(not_regular(path));
    if (auto written = atomic_write(path, data); !written)
        return std::unexpected(Error{"io", "failed to write file " + path.string() + ": " + written.error().message(),
                                     written.error().cause});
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
Result<json> run(const Call& c) {
    const fs::path& path = c.path;
    if (c.command == "exists") {
        struct stat st = {};
        return json(::stat(path.c_str(), &st) == 0);
    }
    if (c.command == "stat") {
        struct stat st = {}, lst = {};
        if (::stat(path.c_str(), &st) != 0) return std::unexpected(sys_error("failed to get metadata of", path, errno));
        bool link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
        return json{{"isFile", S_ISREG(st.st_mode)},
                    {"isDirectory", S_ISDIR(st.st_mode)},
                    {"isSymlink", link},
                    {"size", st.st_size},
                    {"mtime", ms(st.st_mtim)},
                    {"atime", ms(st.st_atim)},
                    {"birthtime", nullptr},
                    {"readonly", (st.st_mode & 0222) == 0},
                    {"mode", st.st_mode & 07777}};
    }
    if (c.command == "read_text_file") {
        return json(TRY(read_all(path)));  // invalid UTF-8 is replaced when sent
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
    return std::unexpected(Error::of("bad-args"));
}

}  // namespace

bool fs_service(AppCore& core, Window&, std::string_view cmd, IpcRequest& req) {
    static constexpr std::string_view known[] = {"exists",   "stat",  "read_file",      "read_text_file",
                                                 "read_dir", "mkdir", "write_text_file"};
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
            else responder.reject_message(bytes.error().message());
            return;
        }
        auto r = run(call);
        if (r) responder.resolve(r->dump(-1, ' ', false, json::error_handler_t::replace));
        else responder.reject_message(r.error().message());
    });
    return true;
}

}  // namespace quelnor::framework

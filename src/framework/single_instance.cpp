#include "framework/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

namespace quelnor::framework {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

bool make_address(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    return true;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to a newline, waiting at most until the deadline.
std::optional<std::string> read_line(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
        line.append(buf, static_cast<std::size_t>(n));
        if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
        if (line.size() > kMaxMessage) return std::nullopt;
    }
}

std::optional<bool> try_send(const fs::path& socket_path, const InstanceMessage& message) {
    sockaddr_un addr;
    if (!make_address(socket_path, addr)) return std::nullopt;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    bool ok = write_all(fd, encode_instance_message(message) + "\n");
    auto ack = ok ? read_line(fd, std::chrono::steady_clock::now() + std::chrono::seconds(5)) : std::nullopt;
    ::close(fd);
    return ack && *ack == "ok";
}

}  // namespace

std::string encode_instance_message(const InstanceMessage& m) {
    json j;
    j["kind"] = m.kind == InstanceMessage::Kind::Opened ? "opened" : "reopen";
    if (m.kind == InstanceMessage::Kind::Opened) j["paths"] = m.paths;
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<InstanceMessage> decode_instance_message(std::string_view line) {
    auto j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("kind") || !j["kind"].is_string()) return std::nullopt;
    InstanceMessage m;
    std::string kind = j["kind"];
    if (kind == "reopen") return m;
    if (kind != "opened" || !j.contains("paths") || !j["paths"].is_array()) return std::nullopt;
    m.kind = InstanceMessage::Kind::Opened;
    for (const auto& p : j["paths"]) {
        if (!p.is_string()) return std::nullopt;
        m.paths.push_back(p.get<std::string>());
    }
    return m;
}

std::expected<std::variant<PrimaryInstance, HandOff>, std::string> claim_instance(
    const fs::path& dir, const InstanceMessage& message, std::chrono::milliseconds patience) {
    fs::path lock_path = dir / "instance.lock";
    fs::path socket_path = dir / "instance.sock";
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return std::unexpected("cannot open " + lock_path.string() + ": " + std::strerror(errno));

    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK) {
            int e = errno;
            ::close(lock_fd);
            return std::unexpected(std::string("cannot lock: ") + std::strerror(e));
        }
        // Another instance runs; it may still be starting and not listen yet.
        if (auto sent = try_send(socket_path, message); sent && *sent) {
            ::close(lock_fd);
            return HandOff::Delivered;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(lock_fd);
            return std::unexpected("another instance holds the lock but does not answer");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // We hold the lock: any socket file left is stale.
    ::unlink(socket_path.c_str());
    sockaddr_un addr;
    if (!make_address(socket_path, addr)) {
        ::close(lock_fd);
        return std::unexpected("socket path too long: " + socket_path.string());
    }
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    mode_t old = ::umask(077);
    bool bound = listen_fd >= 0 && ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(listen_fd, 8) != 0) {
        int e = errno;
        if (listen_fd >= 0) ::close(listen_fd);
        ::close(lock_fd);
        return std::unexpected("cannot listen on " + socket_path.string() + ": " + std::strerror(e));
    }
    return PrimaryInstance{lock_fd, listen_fd, socket_path};
}

std::optional<InstanceMessage> receive_instance_message(int conn_fd, std::chrono::milliseconds timeout) {
    // Only the same user may hand us files.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(conn_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid())
        return std::nullopt;
    int flags = ::fcntl(conn_fd, F_GETFL);
    if (flags >= 0) ::fcntl(conn_fd, F_SETFL, flags & ~O_NONBLOCK);
    auto line = read_line(conn_fd, std::chrono::steady_clock::now() + timeout);
    if (!line) return std::nullopt;
    auto message = decode_instance_message(*line);
    if (message) write_all(conn_fd, "ok\n");
    return message;
}

}  // namespace quelnor::framework

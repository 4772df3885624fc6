/*
 * Makes one process the holder of a data folder and passes later launches on to it. claim_instance
 * tries for an exclusive lock: the winner binds the socket, and a loser sends its message there
 * until it is acknowledged or its patience ends. In the holder, watch_instance_socket sets up GLib
 * callbacks: on_listener accepts connections, on_conn_input gathers a line, acknowledges it and
 * calls deliver, and on_conn_timeout drops a connection that is too slow. They share one
 * HandOverServer with the limits, the callback and the count of open connections. The lock comes
 * before the socket, so a launch that arrives in between has to retry.
 */
#include "framework/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/fs_util.hpp"
namespace quelnor::framework {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The most a side buffers while no newline has come: 1,048,576 bytes. The check follows each read
// of up to 4096 bytes, so a buffer may pass it by less than one read.
constexpr std::size_t kMaxMessage = 1 << 20;

bool make_address(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs a terminating zero, which the memset has already put there. With Linux's
    // 108-byte sun_path, 107 bytes fit and 108 do not.
    if (path.native().size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    return true;
}

// Waits until fd is ready for `events`, at most until the deadline.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than a whole millisecond counts as expired. The check also keeps a negative timeout
        // from poll, which would wait without end.
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;  // again, with the time now left
        // Zero means time ran out. An error or hang-up on the socket counts as ready too, and the
        // caller's next send or recv reports it.
        return r > 0;
    }
}

bool write_all(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a peer that has closed into an error; a SIGPIPE would end the process
        // by default.
        ssize_t n = retry_eintr([&] { return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_ready(fd, POLLOUT, deadline)) return false;
            continue;
        }
        if (n <= 0) return false;
        // send may take only a part: of 10000 bytes with 4096 taken, the loop goes on with the
        // last 5904.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to a newline, waiting at most until the deadline.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
    std::string line;
    char buf[4096];
    for (;;) {
        ssize_t n = retry_eintr([&] { return ::recv(fd, buf, sizeof buf, 0); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_ready(fd, POLLIN, deadline)) return std::nullopt;
            continue;
        }
        // At the end of the stream or on an error, the text so far counts as the line, even
        // without its newline.
        if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
        line.append(buf, static_cast<std::size_t>(n));
        if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
        if (line.size() > kMaxMessage) return std::nullopt;
    }
}

// One attempt to hand the message over; every step ends by the deadline. The
// socket is non-blocking, so a full backlog (a holder that stopped accepting)
// fails the attempt instead of holding it.
bool try_send(const fs::path& socket_path, const InstanceMessage& message, Clock::time_point deadline) {
    sockaddr_un addr;
    if (!make_address(socket_path, addr)) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return false;
    // A socket file that is missing, or that nobody listens on, fails at connect, and
    // claim_instance tries again later.
    bool ok = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              write_all(fd.get(), encode_instance_message(message) + "\n", deadline);
    auto ack = ok ? read_line(fd.get(), deadline) : std::nullopt;
    // A holder that closes without "ok" had no free slot, saw another user or could not decode the
    // message; each counts as a failed attempt.
    return ack && *ack == "ok";
}

// ---- the running instance's side ----

struct HandOverServer {
    HandOverLimits limits;
    std::function<void(InstanceMessage)> deliver;
    // Raised in on_listener and lowered in close_conn. Both run on the default main context, so it
    // needs no lock.
    std::size_t open = 0;
};

// One accepted connection, kept alive by its two GLib sources, input and timer. Whichever ends it
// removes the other source and then calls close_conn. Its share in the server lets it finish even
// after the listener source is gone.
struct HandOverConn {
    std::shared_ptr<HandOverServer> server;
    int fd = -1;
    std::string received;
    guint io = 0;
    guint timer = 0;
};

// The last step for a connection: it gives the slot back and frees c, so neither source may fire
// afterwards. The caller has removed the other source and ends its own with G_SOURCE_REMOVE.
void close_conn(HandOverConn* c) {
    ::close(c->fd);
    --c->server->open;
    delete c;
}

gboolean on_conn_timeout(gpointer data) {
    auto* c = static_cast<HandOverConn*>(data);
    g_source_remove(c->io);
    close_conn(c);
    return G_SOURCE_REMOVE;
}

// A message may take several calls: when the socket runs dry, the part so far waits in c->received
// and the main loop goes on. Leaving the loop by break ends the connection, with a line or without
// one.
gboolean on_conn_input(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<HandOverConn*>(data);
    std::optional<std::string> line;  // set once a whole message is in
    char buf[4096];
    for (;;) {
        ssize_t n = retry_eintr([&] { return ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        if (n < 0) break;
        if (n == 0) {
            // A peer that closes its side without a newline has still sent a whole message.
            if (!c->received.empty()) line = std::move(c->received);
            break;
        }
        c->received.append(buf, static_cast<std::size_t>(n));
        if (auto nl = c->received.find('\n'); nl != std::string::npos) {
            line = c->received.substr(0, nl);
            break;
        }
        if (c->received.size() > kMaxMessage) break;
    }
    auto message = line ? decode_instance_message(*line) : std::nullopt;
    // The answer goes out before deliver runs, so the other launch need not wait for that work. A
    // failed send is ignored and the message is delivered all the same.
    if (message) (void)::send(c->fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
    // close_conn frees c, so this copy keeps the server for deliver, which runs with the slot
    // already free.
    auto server = c->server;
    g_source_remove(c->timer);
    close_conn(c);
    if (message) server->deliver(std::move(*message));
    return G_SOURCE_REMOVE;
}

// Asks the kernel for the peer's user id, which the peer cannot choose in its message. A failed
// query counts as another user.
bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// Each connection holds a slot until its line is in or its time is up; when
// all slots are taken, further connections are closed at once, so idle
// connections can neither pile up nor tie up any thread.
gboolean on_listener(gint fd, GIOCondition, gpointer data) {
    const auto& server = *static_cast<std::shared_ptr<HandOverServer>*>(data);
    for (;;) {
        int conn = retry_eintr([&] { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); });
        if (conn < 0) {
            // This peer gave up before it was accepted; the next one may be waiting.
            if (errno == ECONNABORTED) continue;
            // When nobody is waiting, accept4 fails with EAGAIN and the watch stays. The three
            // errors named here mean the descriptor is no usable listener, so watching it is
            // pointless.
            return errno == EBADF || errno == EINVAL || errno == ENOTSOCK ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        }
        // Only the same user may hand us files.
        if (server->open >= server->limits.max_open || !same_user(conn)) {
            ::close(conn);
            // With the default of 4, a fifth connection is closed while four are open; its sender
            // gets no "ok" and retries until its deadline.
            continue;
        }
        auto* c = new HandOverConn{.server = server, .fd = conn};
        ++server->open;
        c->io = g_unix_fd_add(conn, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_conn_input, c);
        c->timer = g_timeout_add(static_cast<guint>(server->limits.timeout.count()), on_conn_timeout, c);
    }
}

}  // namespace

// The result is a single line, as JSON escapes a newline inside a path; the one try_send appends
// can therefore mark the end. Opening /a/b.txt gives {"kind":"opened","paths":["/a/b.txt"]}.
std::string encode_instance_message(const InstanceMessage& m) {
    json j;
    j["kind"] = m.kind == InstanceMessage::Kind::Opened ? "opened" : "reopen";
    if (m.kind == InstanceMessage::Kind::Opened) j["paths"] = m.paths;
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<InstanceMessage> decode_instance_message(std::string_view line) {
    // With exceptions off, broken JSON gives a discarded value, which the next line turns into
    // nullopt.
    auto j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("kind") || !j["kind"].is_string()) return std::nullopt;
    InstanceMessage m;
    std::string kind = j["kind"];
    if (kind == "reopen") return m;
    if (kind != "opened" || !j.contains("paths") || !j["paths"].is_array()) return std::nullopt;
    m.kind = InstanceMessage::Kind::Opened;
    for (const auto& p : j["paths"]) {
        // One wrong entry voids the whole message: ["/a", 3] delivers nothing, not just /a.
        if (!p.is_string()) return std::nullopt;
        m.paths.push_back(p.get<std::string>());
    }
    return m;
}

// Each round tries the lock first, so a launch whose holder ends meanwhile becomes the primary
// itself. The socket file is removed and bound only with the lock held; otherwise a launch could
// unlink the socket of a running instance.
Result<std::variant<PrimaryInstance, HandOff>> claim_instance(const fs::path& dir, const InstanceMessage& message,
                                                              std::chrono::milliseconds patience) {
    fs::path lock_path = dir / "instance.lock";
    fs::path socket_path = dir / "instance.sock";
    // The lock file stays on disk, but the kernel drops the lock when its holder ends, even by a
    // crash, so a leftover file blocks nobody.
    UniqueFd lock_fd(open_retry(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock_fd)
        return std::unexpected(Error{"io",
                                     "cannot open " + lock_path.string() + ": " + std::system_category().message(errno),
                                     {errno, std::system_category()}});

    // One deadline covers all attempts together, not each of them.
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK) {
            int e = errno;
            return std::unexpected(Error{
                "io", std::string("cannot lock: ") + std::system_category().message(e), {e, std::system_category()}});
        }
        // Another instance runs; it may still be starting and not listen yet.
        if (try_send(socket_path, message, deadline)) return HandOff::Delivered;
        if (Clock::now() >= deadline) {
            return std::unexpected(Error::of("instance-busy", "another instance holds the lock but does not answer"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // We hold the lock, and keep it even without a socket: a later launch
    // then cannot hand over, but neither can it start a second instance.
    PrimaryInstance primary{.lock_fd = lock_fd.release(), .socket_path = socket_path};
    ::unlink(socket_path.c_str());  // left by an instance that ended
    sockaddr_un addr;
    if (!make_address(socket_path, addr)) {
        primary.listen_error = "socket path too long: " + socket_path.string();
        return primary;
    }
    UniqueFd listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The mask makes the socket file private from the moment bind creates it, with no gap before a
    // chmod. It applies to the whole process, so it is put back at once.
    mode_t old = ::umask(077);
    bool bound = listen_fd && ::bind(listen_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(listen_fd.get(), 8) != 0) {
        int e = errno;
        primary.listen_error = "cannot listen on " + socket_path.string() + ": " + std::system_category().message(e);
        return primary;
    }
    // The plain int takes over the descriptor; without release, UniqueFd would close it on return.
    primary.listen_fd = listen_fd.release();
    return primary;
}

unsigned watch_instance_socket(int listen_fd, std::function<void(InstanceMessage)> deliver, HandOverLimits limits) {
    // GLib keeps a single pointer, so the shared_ptr itself lives on the heap; the source's
    // destroy callback deletes it.
    auto* server = new std::shared_ptr<HandOverServer>(
        std::make_shared<HandOverServer>(HandOverServer{.limits = limits, .deliver = std::move(deliver)}));
    return g_unix_fd_add_full(G_PRIORITY_DEFAULT, listen_fd, G_IO_IN, on_listener, server,
                              [](gpointer p) { delete static_cast<std::shared_ptr<HandOverServer>*>(p); });
}

void show_startup_error(const std::string& title, const std::string& detail) {
    if (!gtk_init_check(nullptr, nullptr)) return;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", title.c_str());
    // Passing the text through "%s" keeps a percent sign in it from being read as a format.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    // gtk_dialog_run leaves the dialog in place. The pending events are worked off afterwards so
    // that it leaves the screen even if no main loop follows.
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace quelnor::framework

// One running program per profile, with real sockets: the decision a launch
// takes about an instance already running, and how the running instance
// serves hand-overs without letting idle connections pile up.
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "app/run_app.hpp"
#include "base/fs_util.hpp"
#include "framework/single_instance.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quelnor::InstanceClaim;
using quelnor::framework::HandOverLimits;
using quelnor::framework::InstanceMessage;
using quelnor::framework::watch_instance_socket;
using Outcome = InstanceClaim::Outcome;

// How long a test waits for something that should happen promptly; durations
// are never asserted.
constexpr auto kPatience = 30s;

// Short: the folder holds the instance socket.
struct TempDir : quelnor::test_support::TempDir {
    TempDir() : quelnor::test_support::TempDir("quelnor-instance", "/tmp") {}
};

// Runs the default main context, as the running instance's loop does, until
// `done` holds; false when it never did.
bool pump_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {}
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

int listen_on(const fs::path& path, int backlog = 8) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        ADD_FAILURE() << "cannot listen on " << path << ": " << std::strerror(errno);
    }
    return fd;
}

// A connection attempt that does not wait; -1 when it was not taken.
int connect_to(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A launch's side of one connection: what the running instance answered
// before it closed the connection.
struct Client {
    int fd = -1;
    std::string reply;
    bool closed = false;

    explicit Client(const fs::path& socket) : fd(connect_to(socket)) { EXPECT_GE(fd, 0) << std::strerror(errno); }
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(std::string_view text) const {
        ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    void end_sending() const { ::shutdown(fd, SHUT_WR); }

    // True once the other side has closed; collects what it sent before.
    bool closed_by_peer() {
        char buf[256];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                reply.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed = true;
            return closed;
        }
    }
};

// The running instance's listener, served on the default main context.
struct Server {
    TempDir dir;
    fs::path socket = dir.path / "instance.sock";
    int listen_fd = listen_on(socket);
    std::vector<InstanceMessage> delivered;
    unsigned source;

    explicit Server(HandOverLimits limits)
        : source(watch_instance_socket(
              listen_fd, [this](InstanceMessage m) { delivered.push_back(std::move(m)); }, limits)) {}
    ~Server() {
        g_source_remove(source);
        ::close(listen_fd);
    }
};

// ------------------------------------------------------------ serving hand-overs

struct ConnectionCase {
    const char* name;
    std::string sent;
    bool then_end;  // the launch closes its sending side after `sent`
    std::string reply;
    std::optional<InstanceMessage::Kind> delivered;
    std::vector<std::string> paths;
};

void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

class HandOverConnection : public ::testing::TestWithParam<ConnectionCase> {};

// Every connection ends: with "ok" for a message, closed unanswered for
// anything else, and closed after the read timeout when nothing complete comes.
TEST_P(HandOverConnection, EndsWithTheRightAnswer) {
    const auto& c = GetParam();
    Server server({.max_open = 4, .timeout = 200ms});
    Client client(server.socket);
    if (!c.sent.empty()) client.send(c.sent);
    if (c.then_end) client.end_sending();
    ASSERT_TRUE(pump_until([&] { return client.closed_by_peer(); })) << "the connection was never closed";
    EXPECT_EQ(client.reply, c.reply);
    if (!c.delivered) {
        EXPECT_TRUE(server.delivered.empty());
        return;
    }
    ASSERT_EQ(server.delivered.size(), 1u);
    EXPECT_EQ(server.delivered[0].kind, *c.delivered);
    EXPECT_EQ(server.delivered[0].paths, c.paths);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, HandOverConnection,
    ::testing::Values(
        ConnectionCase{"idle", "", false, "", std::nullopt, {}},
        ConnectionCase{"half_a_line", R"({"kind":"reo)", false, "", std::nullopt, {}},
        ConnectionCase{"not_a_message", "hello\n", false, "", std::nullopt, {}},
        ConnectionCase{"reopen", "{\"kind\":\"reopen\"}\n", false, "ok\n", InstanceMessage::Kind::Reopen, {}},
        ConnectionCase{"opened",
                       "{\"kind\":\"opened\",\"paths\":[\"/docs/a.md\",\"/docs/b.md\"]}\n",
                       false,
                       "ok\n",
                       InstanceMessage::Kind::Opened,
                       {"/docs/a.md", "/docs/b.md"}},
        ConnectionCase{
            "line_ended_by_closing", "{\"kind\":\"reopen\"}", true, "ok\n", InstanceMessage::Kind::Reopen, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A flood of idle connections from the same user holds at most four slots;
// the rest are closed at once, and a slot that frees up serves the next launch.
TEST(HandOverServer, CapsOpenConnectionsAndClosesTheRestAtOnce) {
    // Far longer than the test: no connection here ends by its timeout.
    Server server({.max_open = 4, .timeout = 600s});
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<Client>(server.socket));

    ASSERT_TRUE(pump_until([&] { return idle[4]->closed_by_peer() && idle[5]->closed_by_peer(); }))
        << "connections beyond the cap were left open";
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(idle[i]->closed_by_peer()) << "connection " << i;

    // While all slots are held, even a proper message is turned away.
    Client turned_away(server.socket);
    turned_away.send("{\"kind\":\"reopen\"}\n");
    ASSERT_TRUE(pump_until([&] { return turned_away.closed_by_peer(); }));
    EXPECT_EQ(turned_away.reply, "");
    EXPECT_TRUE(server.delivered.empty());

    // One idle launch goes away; its slot serves the next one.
    idle[0]->end_sending();
    ASSERT_TRUE(pump_until([&] { return idle[0]->closed_by_peer(); }));
    Client served(server.socket);
    served.send("{\"kind\":\"opened\",\"paths\":[\"/docs/a.md\"]}\n");
    ASSERT_TRUE(pump_until([&] { return served.closed_by_peer(); }));
    EXPECT_EQ(served.reply, "ok\n");
    ASSERT_EQ(server.delivered.size(), 1u);
    EXPECT_EQ(server.delivered[0].paths, std::vector<std::string>{"/docs/a.md"});

    // The rest end too, so nothing of this test stays on the main context.
    for (int i = 1; i < 4; ++i) {
        idle[i]->end_sending();
        EXPECT_TRUE(pump_until([&] { return idle[i]->closed_by_peer(); }));
    }
}

// ------------------------------------------------------------ a launch's decision

// The profile's data folder under a temporary home, for one test.
class LaunchDecision : public ::testing::Test {
protected:
    void SetUp() override {
        saved_home_ = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (home_.path / "data").c_str(), 1);
        data_dir_ = *quelnor::app_support_dir();
        ASSERT_TRUE(quelnor::ensure_private_dir(data_dir_));
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
        for (int fd : fds_) ::close(fd);
    }

    // Another process's hold on the profile: the lock, taken through a file
    // description of its own, as a separate process would.
    void hold_lock() {
        int fd = ::open((data_dir_ / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        fds_.push_back(fd);
    }
    int keep(int fd) {
        fds_.push_back(fd);
        return fd;
    }

    // Claims on another thread while this one runs the main context, as the
    // running instance's loop would.
    InstanceClaim claim(std::vector<std::string> files, std::chrono::milliseconds patience) {
        std::atomic<bool> done{false};
        InstanceClaim result;
        std::thread launch([&] {
            result = quelnor::claim_single_instance(files, patience);
            done = true;
        });
        EXPECT_TRUE(pump_until([&] { return done.load(); })) << "the launch never decided";
        launch.join();
        if (result.listen_fd >= 0) keep(result.listen_fd);
        return result;
    }

    TempDir home_;
    fs::path data_dir_;
    std::optional<std::string> saved_home_;
    std::vector<int> fds_;
};

TEST_F(LaunchDecision, FirstLaunchHoldsTheProfileAndListens) {
    auto first = claim({}, 300ms);
    EXPECT_EQ(first.outcome, Outcome::Primary);
    EXPECT_GE(first.listen_fd, 0);
    EXPECT_TRUE(fs::is_socket(data_dir_ / "instance.sock"));
}

TEST_F(LaunchDecision, HandsItsFilesToAnInstanceThatAnswers) {
    hold_lock();
    std::vector<InstanceMessage> delivered;
    int fd = keep(listen_on(data_dir_ / "instance.sock"));
    unsigned source = watch_instance_socket(fd, [&](InstanceMessage m) { delivered.push_back(std::move(m)); });
    auto second = claim({"/docs/a.md"}, kPatience);
    g_source_remove(source);
    EXPECT_EQ(second.outcome, Outcome::HandedOver);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].paths, std::vector<std::string>{"/docs/a.md"});
}

// A holder that does not answer still owns the profile: the launch must not
// open a second window on it, however the holder fails to answer.
struct SilentHolder {
    const char* name;
    void (*prepare)(const fs::path& socket, std::vector<int>& fds);
};

void PrintTo(const SilentHolder& h, std::ostream* os) { *os << h.name; }

class LaunchAgainstSilentHolder : public LaunchDecision, public ::testing::WithParamInterface<SilentHolder> {};

TEST_P(LaunchAgainstSilentHolder, RefusesToStart) {
    hold_lock();
    std::vector<int> fds;
    GetParam().prepare(data_dir_ / "instance.sock", fds);
    for (int fd : fds) keep(fd);
    auto second = claim({"/docs/a.md"}, 300ms);
    EXPECT_EQ(second.outcome, Outcome::Refused);
    EXPECT_EQ(second.listen_fd, -1);
    EXPECT_FALSE(second.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(Holders, LaunchAgainstSilentHolder,
                         ::testing::Values(
                             // Starting up, or its socket is gone.
                             SilentHolder{"without_socket", [](const fs::path&, std::vector<int>&) {}},
                             // Its loop hangs: connections queue up and are never read.
                             SilentHolder{"never_accepts", [](const fs::path& s,
                                                              std::vector<int>& fds) { fds.push_back(listen_on(s)); }},
                             // Its queue of waiting connections is full: connecting must not wait.
                             SilentHolder{"backlog_full",
                                          [](const fs::path& s, std::vector<int>& fds) {
                                              fds.push_back(listen_on(s, 0));
                                              for (int i = 0; i < 64; ++i) {
                                                  int c = connect_to(s);
                                                  if (c < 0) break;
                                                  fds.push_back(c);
                                              }
                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchDecision, WithoutAHomeRunsAlone) {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    auto alone = claim({}, 300ms);
    EXPECT_EQ(alone.outcome, Outcome::Alone);
    EXPECT_EQ(alone.listen_fd, -1);
}

}  // namespace

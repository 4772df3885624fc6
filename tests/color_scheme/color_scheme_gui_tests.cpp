// The system colour scheme against a stand-in settings portal on a session
// bus of the test's own, with GTK's own settings asking for dark
// (gtk-3.0/settings.ini). GtkSettings and the process's session-bus
// connection are shared by all tests here: each test starts its own portal and
// GTK's prefer-dark setting is reset after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "../support/temp_dir.hpp"
#include "platform/color_scheme.hpp"

namespace {

using quelnor::platform::ColorScheme;
using quelnor::test_support::TempDir;
using namespace std::chrono_literals;

constexpr auto kCap = 200ms;

// One line from `fd`, without its newline; empty at the end of input.
std::string read_line(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

struct Child {
    GPid pid = 0;
    int in = -1, out = -1;

    static Child spawn(std::vector<std::string> argv, bool with_stdin) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        Child c;
        GError* error = nullptr;
        bool ok = g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                           GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr,
                                           nullptr, &c.pid, with_stdin ? &c.in : nullptr, &c.out, nullptr, &error);
        if (!ok) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
            g_error_free(error);
        }
        return c;
    }
    void stop() {
        if (in >= 0) ::close(in), in = -1;
        if (out >= 0) ::close(out), out = -1;
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            g_spawn_close_pid(pid);
            pid = 0;
        }
    }
};

// Set once the environment below is up: a failed set-up fails every test
// (GoogleTest would otherwise only skip them).
bool desktop_ready = false;

// The process-wide set-up: a private bus with no services to start, and GTK
// reading a settings.ini that asks for dark.
class Desktop : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>("quelnor-scheme", "/tmp");
        auto config = dir_->path / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << (dir_->path / "bus").string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        bus_ =
            Child::spawn({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()}, false);
        std::string address = read_line(bus_.out);
        ASSERT_FALSE(address.empty()) << "dbus-daemon gave no address";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        auto gtk_dir = dir_->path / "config" / "gtk-3.0";
        std::filesystem::create_directories(gtk_dir);
        std::ofstream(gtk_dir / "settings.ini") << "[Settings]\ngtk-application-prefer-dark-theme=1\n";
        ::setenv("XDG_CONFIG_HOME", (dir_->path / "config").c_str(), 1);
        ::unsetenv("GTK_THEME");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
        desktop_ready = true;
    }
    void TearDown() override {
        bus_.stop();
        dir_.reset();
    }

private:
    std::unique_ptr<TempDir> dir_;
    Child bus_;
};

[[maybe_unused]] auto* const desktop = ::testing::AddGlobalTestEnvironment(new Desktop);

bool prefer_dark() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
}

// Runs the main loop until `done` holds; false when it still does not after `ms`.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds ms = 5000ms) {
    auto deadline = std::chrono::steady_clock::now() + ms;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

bool portal_on_bus() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.portal.Desktop"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

class SystemSchemeLive : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop_ready) << "no private session bus or no display"; }
    void TearDown() override {
        portal_.stop();
        // The next test may want no portal at all: wait for the bus to see this one go.
        spin_until([] { return !portal_on_bus(); });
        // Back to GTK's own value for the next test.
        gtk_settings_reset_property(gtk_settings_get_default(), "gtk-application-prefer-dark-theme");
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
    }

    void start_portal(std::vector<std::string> args) {
        args.insert(args.begin(), QUELNOR_FAKE_PORTAL);
        portal_ = Child::spawn(std::move(args), true);
        ASSERT_EQ(read_line(portal_.out), "ready");
    }
    // Tells the portal its new value; it has emitted SettingChanged once this returns.
    void portal_set(int value) {
        std::string line = "set " + std::to_string(value) + "\n";
        ASSERT_EQ(::write(portal_.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ASSERT_EQ(read_line(portal_.out), "ok");
    }
    // Waits until the scheme is ready; false when it never is.
    static bool wait_ready(ColorScheme& scheme, std::chrono::milliseconds ms = 5000ms) {
        bool ready = false;
        scheme.when_ready([&] { ready = true; });
        return spin_until([&] { return ready; }, ms);
    }
    // Lets pending D-Bus traffic arrive, for checks that nothing changes.
    static void settle() {
        spin_until([] { return false; }, 300ms);
    }

    Child portal_;
};

TEST_F(SystemSchemeLive, PortalDecidesAndIsFollowedUnlessForced) {
    ASSERT_TRUE(prefer_dark()) << "settings.ini was not read";
    start_portal({"--value", "2"});
    ColorScheme scheme(kCap);
    ASSERT_TRUE(wait_ready(scheme));
    EXPECT_FALSE(prefer_dark()) << "the portal's light beats GTK's own dark";
    EXPECT_FALSE(scheme.system_dark());

    portal_set(1);
    EXPECT_TRUE(spin_until(prefer_dark)) << "a change in the portal is followed";
    portal_set(2);
    EXPECT_TRUE(spin_until([] { return !prefer_dark(); }));

    scheme.force(true);
    EXPECT_TRUE(prefer_dark());
    portal_set(1);
    portal_set(2);
    settle();
    EXPECT_TRUE(prefer_dark()) << "a forced scheme ignores the portal";
    scheme.force(false);
    portal_set(1);
    settle();
    EXPECT_FALSE(prefer_dark());
    EXPECT_TRUE(scheme.system_dark());
    scheme.force(std::nullopt);
    EXPECT_TRUE(prefer_dark()) << "following the system again shows the portal's dark at once";

    // No preference in the portal: GTK's own answer, as before the program wrote it.
    portal_set(0);
    EXPECT_TRUE(spin_until(prefer_dark));
}

TEST_F(SystemSchemeLive, OlderPortalAnswersThroughRead) {
    start_portal({"--value", "2", "--read-only"});
    ColorScheme scheme(kCap);
    ASSERT_TRUE(wait_ready(scheme));
    EXPECT_FALSE(prefer_dark());
    EXPECT_FALSE(scheme.system_dark());
}

TEST_F(SystemSchemeLive, WithoutPortalGtkOwnDarkSurvivesForcedLight) {
    ColorScheme scheme(kCap);
    ASSERT_TRUE(wait_ready(scheme));
    EXPECT_TRUE(scheme.system_dark());
    EXPECT_TRUE(prefer_dark());
    scheme.force(false);
    EXPECT_FALSE(prefer_dark());
    scheme.force(std::nullopt);
    EXPECT_TRUE(prefer_dark()) << "Light then System on a dark desktop is dark again";
}

TEST_F(SystemSchemeLive, SlowPortalReleasesThePageAfterTheCapAndIsAppliedLater) {
    start_portal({"--value", "2", "--delay-ms", "1500"});
    ColorScheme scheme(kCap);
    ASSERT_TRUE(wait_ready(scheme, 1000ms)) << "the wait for the portal is capped";
    EXPECT_TRUE(prefer_dark()) << "until the portal answers, GTK's own scheme";
    EXPECT_TRUE(spin_until([] { return !prefer_dark(); })) << "the late answer still counts";
}

}  // namespace

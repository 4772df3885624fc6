/*
 * Checks the event logic around opening files, quitting and shutting down, mostly without a
 * running application. Opened paths are sorted into accepted and refused, then held in an inbox
 * until the page first takes them, after which they come back to the caller for sending. The
 * clock-dependent quit and deadline checks pass in their own time points instead of sleeping. The
 * shutdown checks do start real child processes, and depend on process groups, signals and /proc.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "app/quit.hpp"
#include "app/run_events.hpp"
#include "framework/state.hpp"
#include "platform/child_process.hpp"

namespace fs = std::filesystem;
using namespace quelnor;
using namespace std::chrono_literals;

// Handed to posix_spawn so that the children get this process's environment, including the PATH
// through which sh finds sleep.
extern char** environ;

namespace {

// Files made here hold one byte, since the checks turn on names, links and file kinds. The stream
// in file() is a temporary, so the file is closed before its path is returned.
struct TempDir : quelnor::test_support::TempDir {
    TempDir() : quelnor::test_support::TempDir("quelnor-run-events") {}
    std::string file(const std::string& name) const {
        std::ofstream(path / name) << "x";
        return (path / name).string();
    }
};

// With a grant that accepts everything, the outcome depends on the sorting alone.
const auto kAdmitAll = [](const std::string&) { return true; };

}  // namespace

TEST(OpenedFiles, SortedIntoAcceptedAndRefused) {
    TempDir dir;
    const std::string md = dir.file("a.md"), pdf = dir.file("b.pdf"), docx = dir.file("c.DOCX");
    const std::string txt = dir.file("d.txt");
    fs::create_symlink(md, dir.path / "x.bak");  // a document behind a name that is none
    fs::create_symlink(pdf, dir.path / "y.md");  // a document name in front of a PDF
    fs::create_directory(dir.path / "folder.md");
    const std::string bak = (dir.path / "x.bak").string(), fake = (dir.path / "y.md").string();
    const std::string folder = (dir.path / "folder.md").string();

    // Accepted files keep their full path, refused ones are reported by file name only. For a
    // link, both its own name and its target's must be acceptable, so x.bak and y.md are each
    // refused under the link's name.
    struct Case {
        const char* what;
        std::vector<std::string> in;
        OpenFilesPayload out;
    } cases[] = {
        {".md and .pdf", {md, pdf}, {{md}, {"b.pdf"}}},
        {".docx is an import source", {docx, txt}, {{docx, txt}, {}}},
        {"link named .bak to a .md", {bak}, {{}, {"x.bak"}}},
        {"link named .md to a .pdf", {fake}, {{}, {"y.md"}}},
        {"folder, missing file, root", {folder, md + ".gone", "/"}, {{}, {"folder.md", "a.md.gone", "/"}}},
        {"not absolute: skipped", {"a.md", "", "file:///x.md"}, {{}, {}}},
        {"arrival order kept", {pdf, txt, bak, md}, {{txt, md}, {"b.pdf", "x.bak"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(sort_opened_files(c.in, kAdmitAll), c.out) << c.what;

    // A file the scope refuses is dropped, not reported as unsupported.
    std::vector<std::string> granted;
    // Records each path it is asked about, so the test can see which files got as far as the
    // grant.
    auto only_docx = [&](const std::string& p) {
        granted.push_back(p);
        return p == docx;
    };
    // a.md passes the type check but is turned down by the grant, so it is in neither list. b.pdf
    // fails the type check and is reported without the grant being asked.
    EXPECT_EQ(sort_opened_files({md, pdf, docx}, only_docx), (OpenFilesPayload{{docx}, {"b.pdf"}}));
    EXPECT_EQ(granted, (std::vector<std::string>{md, docx}));  // refused files are never granted
}

TEST(OpenedFiles, PayloadEncoding) {
    // The ü stays as UTF-8 and the slashes stay unescaped. An empty payload still carries both
    // keys with empty arrays.
    EXPECT_EQ(encode_open_files({{"/a b/ü.md"}, {"x.pdf", "y"}}),
              R"({"paths":["/a b/ü.md"],"unsupported":["x.pdf","y"]})");
    EXPECT_EQ(encode_open_files({}), R"({"paths":[],"unsupported":[]})");
}

TEST(Inbox, HoldsFilesUntilThePageTakesThemThenSendsEvents) {
    framework::Managed<Inbox> inbox{Inbox{}};
    // A false result means the files were kept for the page and there is nothing to send.
    EXPECT_FALSE(file_into_inbox(inbox, {{"/a.md"}, {}}));
    EXPECT_FALSE(file_into_inbox(inbox, {{"/b.md"}, {"c.pdf"}}));
    // One take returns both earlier payloads merged in arrival order. It also marks the page as
    // ready, so the next filing hands its payload straight back.
    EXPECT_EQ(take_from_inbox(inbox), (OpenFilesPayload{{"/a.md", "/b.md"}, {"c.pdf"}}));
    EXPECT_TRUE(take_from_inbox(inbox).empty());

    auto sent = file_into_inbox(inbox, {{"/d.md"}, {}});
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, (OpenFilesPayload{{"/d.md"}, {}}));
    EXPECT_TRUE(take_from_inbox(inbox).empty());

    // A reloading page listens for nothing until it takes its files again.
    forget_page_ready(inbox);
    EXPECT_FALSE(file_into_inbox(inbox, {{"/e.md"}, {}}));
    EXPECT_EQ(take_from_inbox(inbox), (OpenFilesPayload{{"/e.md"}, {}}));
    EXPECT_TRUE(file_into_inbox(inbox, {{"/f.md"}, {}}));
}

// Filing and the first take must be one atomic step each. If a file were stored just after the
// take had emptied the inbox but before the page counted as ready, it would be stranded there.
TEST(Inbox, EveryPathArrivesExactlyOnceWhateverTheRaceWithTheFirstTake) {
    for (int round = 0; round < 50; ++round) {
        framework::Managed<Inbox> inbox{Inbox{}};
        constexpr int kBatches = 200;
        std::atomic<bool> go{false};
        // The opener alone writes emitted and the page thread alone writes taken. The main thread
        // touches them after both joins, so neither needs a lock.
        std::vector<std::string> emitted;
        std::vector<std::string> taken;

        std::thread opener([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kBatches; ++i)
                if (auto out = file_into_inbox(inbox, {{"/f" + std::to_string(i) + ".md"}, {}}))
                    emitted.insert(emitted.end(), out->paths.begin(), out->paths.end());
        });
        std::thread page([&] {
            while (!go) std::this_thread::yield();
            // The first take may land anywhere among the batches.
            for (int spin = 0; spin < round * 20; ++spin) std::this_thread::yield();
            auto first = take_from_inbox(inbox);
            taken.insert(taken.end(), first.paths.begin(), first.paths.end());
        });
        // Both threads spin on this flag, so neither gets a head start from being created first.
        // The page then yields round * 20 times: none in round 0, 980 in round 49.
        go = true;
        opener.join();
        page.join();
        // Collects whatever is still held, so the count below covers files that came by event, by
        // the first take or by this one.
        auto rest = take_from_inbox(inbox);
        taken.insert(taken.end(), rest.paths.begin(), rest.paths.end());

        // A multiset keeps duplicates, which a set would hide. A total of 200 with each name
        // present once rules out loss and repetition together.
        std::multiset<std::string> all(emitted.begin(), emitted.end());
        all.insert(taken.begin(), taken.end());
        ASSERT_EQ(all.size(), static_cast<std::size_t>(kBatches)) << "round " << round;
        for (int i = 0; i < kBatches; ++i)
            ASSERT_EQ(all.count("/f" + std::to_string(i) + ".md"), 1u) << "round " << round << " file " << i;
        // Events only ever follow the take, and keep arrival order.
        EXPECT_TRUE(std::is_sorted(emitted.begin(), emitted.end(), [](const auto& a, const auto& b) {
            // Compares by number: substr(2) drops "/f" and stoi stops at the dot, so "/f10.md"
            // gives 10. Compared as text, it would sort before "/f9.md".
            return std::stoi(a.substr(2)) < std::stoi(b.substr(2));
        }));
    }
}

TEST(ImportSource, Checks) {
    TempDir dir;
    const std::string upper = dir.file("Report.DOCX"), doc = dir.file("old.doc"), txt = dir.file("t.txt");
    fs::create_directory(dir.path / "x.docx");
    fs::create_symlink(txt, dir.path / "link.docx");
    fs::create_symlink(upper, dir.path / "alias.docx");
    const std::string d = dir.path.string();

    // The row with "/../" leads to a file that exists and is still refused, so such a path is
    // turned down for its form. The folder named x.docx shows that the extension alone is not
    // enough.
    struct Case {
        std::string path;
        const char* code;  // nullptr: accepted
    } cases[] = {
        {upper, nullptr},
        {d + "/alias.docx", nullptr},
        {doc, "not-markdown"},
        {d + "/link.docx", "not-markdown"},  // the target's name counts too
        {d + "/x.docx", "not-found"},
        {d + "/missing.docx", "not-found"},
        {"Report.DOCX", "not-found"},
        {d + "/../" + dir.path.filename().string() + "/Report.DOCX", "not-found"},
        {"", "not-found"},
    };
    for (const auto& c : cases) {
        auto r = check_import_source(c.path);
        if (!c.code) {
            EXPECT_TRUE(r) << c.path;
            continue;
        }
        // Has to be an ASSERT, because error() may only be read when the result holds no value.
        ASSERT_FALSE(r) << c.path;
        EXPECT_STREQ(r.error().code, c.code) << c.path;
        // Only "not-found" carries a detail, the path exactly as it was given.
        if (std::string_view(c.code) == "not-found") EXPECT_EQ(r.error().detail, c.path);
        else EXPECT_FALSE(r.error().detail);
    }
    // The grant goes to what was checked: the link's target.
    EXPECT_EQ(*check_import_source(d + "/alias.docx"), fs::canonical(upper));
}

TEST(QuitViaKey, TriggerWindowAndConsumption) {
    // All times are offsets from this one point, so the window's edge can be tested to the
    // nanosecond: 2 s still counts, 2 s + 1 ns does not.
    const MonoTime t0 = std::chrono::steady_clock::now();
    struct Case {
        const char* what;
        bool armed;
        bool by_key;
        std::chrono::nanoseconds asked_after;
        bool answer;
    } cases[] = {
        {"key, at once", true, true, 0ns, true},
        {"key, exactly 2 s", true, true, 2s, true},
        {"key, just past 2 s", true, true, 2s + 1ns, false},
        {"key, 2.5 s", true, true, 2500ms, false},
        {"key, clock behind", true, true, -5ms, true},
        {"mouse", true, false, 10ms, false},
        {"nothing armed", false, false, 0ns, false},
    };
    for (const auto& c : cases) {
        framework::Managed<QuitTrigger> trigger{QuitTrigger{}};
        if (c.armed) arm_quit_trigger(trigger, t0, c.by_key);
        EXPECT_EQ(take_quit_trigger(trigger, t0 + c.asked_after), c.answer) << c.what;
        // The first question uses up the trigger, so the same question at the same instant now
        // gets false.
        EXPECT_FALSE(take_quit_trigger(trigger, t0 + c.asked_after)) << c.what << ": asked twice";
    }

    // A later activation replaces the earlier one.
    framework::Managed<QuitTrigger> trigger{QuitTrigger{}};
    arm_quit_trigger(trigger, t0, true);
    arm_quit_trigger(trigger, t0 + 1s, false);
    // The key press at t0 is only 1 s old and would have answered true, so false shows that the
    // mouse activation took its place.
    EXPECT_FALSE(take_quit_trigger(trigger, t0 + 1s));
    arm_quit_trigger(trigger, t0, false);
    arm_quit_trigger(trigger, t0 + 3s, true);
    // The key press at 3 s is 1 s old here and has replaced the mouse activation at t0.
    EXPECT_TRUE(take_quit_trigger(trigger, t0 + 4s));
}

TEST(TitlebarDoubleClick, ActionFromTheGtkSetting) {
    struct Case {
        const char* setting;
        TitlebarAction action;
    } cases[] = {
        {"toggle-maximize", TitlebarAction::Zoom},  {"toggle-maximize-horizontally", TitlebarAction::Zoom},
        {"  Minimize\t", TitlebarAction::Minimize}, {"none", TitlebarAction::Nothing},
        {"NONE", TitlebarAction::Nothing},          {"lower", TitlebarAction::Nothing},
        {"menu", TitlebarAction::Nothing},          {"", TitlebarAction::Zoom},
        {"something-new", TitlebarAction::Zoom},
    };
    // Spaces, tabs and letter case are ignored. An empty or unknown setting falls back to Zoom, so
    // only the known words for doing nothing yield Nothing.
    for (const auto& c : cases) EXPECT_EQ(titlebar_action(c.setting), c.action) << '"' << c.setting << '"';
}

namespace {

// A child in its own process group that ignores SIGTERM, as does the
// grandchild it starts. Reports both process ids once the trap is set.
struct StubbornChild {
    pid_t pid = -1;
    pid_t grandchild = -1;

    StubbornChild() {
        int fds[2];
        // Close-on-exec keeps both original pipe ends out of the shell. The copy that dup2 places
        // on its standard output does not inherit the flag and stays open.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid. Signals sent to -pid then
        // reach the shell and its sleep but not the test process.
        posix_spawnattr_setpgroup(&attr, 0);
        // An ignored signal stays ignored across fork and exec, so sleep ignores SIGTERM as well.
        // The trap comes before the echo, so once the number has been read the trap is in place.
        const char* argv[] = {"sh", "-c", "trap '' TERM; sleep 30 & echo $!; wait", nullptr};
        EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(fds[1]);
        char buf[32] = {};
        std::size_t got = 0;
        // Stops at the newline rather than at end of file, because sleep also holds the pipe's
        // write end and would delay that for up to 30 s. The last byte of buf stays zero for atoi.
        while (got < sizeof buf - 1) {
            ssize_t n = ::read(fds[0], buf + got, 1);
            if (n <= 0 || buf[got] == '\n') break;
            ++got;
        }
        ::close(fds[0]);
        // If nothing was read this gives 0, which the test rejects before using it as a process
        // id.
        grandchild = std::atoi(buf);
    }
    ~StubbornChild() {
        // Does its work when a test ends early. The test sets pid to -1 after the child has been
        // reaped, and the guard then skips the kill.
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, WNOHANG);
        }
    }
};

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool still_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The program name stands in parentheses and may itself contain spaces or a closing one, so
    // the last one is searched for. In "42 (sleep) S 1" the state S is two characters after it.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

}  // namespace

TEST(Shutdown, AChildIgnoringSigtermIsKilledWithItsGroupAtTheDeadline) {
    StubbornChild child;
    ASSERT_GT(child.pid, 0);
    ASSERT_GT(child.grandchild, 0);
    // Without this, a grandchild that had never run would pass the final check as well.
    ASSERT_TRUE(still_running(child.grandchild));

    std::vector<std::string> order;
    EngineShutdown engine{
        [&] {
            order.push_back("stop");
            // Both processes ignore this signal, so the finish step has to wait out its time and
            // then kill.
            platform::signal_group(child.pid, SIGTERM);
        },
        [&](std::chrono::milliseconds remaining) {
            order.push_back("finish");
            EXPECT_LE(remaining, kShutdownGrace);
            // False means that the child did not end by itself and its group had to be killed.
            bool by_itself = platform::wait_child_or_kill_group(child.pid, child.pid, remaining, kShutdownPoll);
            EXPECT_FALSE(by_itself);
        },
    };
    // A second engine that ends at once makes the order of the steps visible across engines.
    EngineShutdown quick{[&] { order.push_back("stop quick"); }, [&](auto) { order.push_back("finish quick"); }};

    auto start = std::chrono::steady_clock::now();
    std::vector<EngineShutdown> engines;
    engines.push_back(std::move(engine));
    engines.push_back(std::move(quick));
    run_shutdown(std::move(engines), {[&] { order.push_back("listener"); }});
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("[shutdown] ended after %.1f ms (deadline %lld ms)\n",
                std::chrono::duration<double, std::milli>(elapsed).count(),
                static_cast<long long>(kShutdownGrace.count()));

    EXPECT_LT(elapsed, 2s);
    // Every engine is told to stop before any is waited for, so their time to wind down overlaps.
    // The listener step comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"stop", "stop quick", "finish", "finish quick", "listener"}));
    // The child was reaped by the wait and died of SIGKILL, not of SIGTERM.
    errno = 0;
    // ECHILD means there is no such child left to wait for, so it has already been reaped.
    EXPECT_EQ(::waitpid(child.pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The grandchild is not this process's own child and cannot be waited for, so its state is
    // polled for about 1 s at most.
    for (int i = 0; i < 100 && still_running(child.grandchild); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(still_running(child.grandchild)) << "the SIGKILL went to the child's whole group";
    child.pid = -1;
}

TEST(Shutdown, WaitReportsAChildThatEndsByItselfAndItsStatus) {
    pid_t pid = -1;
    const char* argv[] = {"sh", "-c", "exit 3", nullptr};
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Returns the raw wait status, so WIFEXITED has to hold before WEXITSTATUS means anything.
    auto status = platform::wait_child_exit(pid, 5s, 10ms);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
}

// Time left is rounded up to whole milliseconds and never goes below zero: 100 us gives 1 ms, and
// 1 s past the deadline gives 0.
TEST(Shutdown, RemainingTimeAgainstOneDeadline) {
    const MonoTime d = std::chrono::steady_clock::now();
    EXPECT_EQ(remaining_until(d, d - 400ms), 400ms);
    EXPECT_EQ(remaining_until(d, d - 100us), 1ms);  // a part of a millisecond still gets a poll
    EXPECT_EQ(remaining_until(d, d), 0ms);
    EXPECT_EQ(remaining_until(d, d + 1s), 0ms);
}

/*
 * Runs the file helpers against real files in temporary folders: replacing a file in one step,
 * naming temporary files, random hex, private folders, the program's fixed folders and the
 * emptying of a temporary folder. Most tests build a small tree, make a call, then check contents,
 * modes and folder listings, so a stray temporary file counts as a failure. Several depend on
 * state shared by the whole process: the umask, the current folder, the environment and the
 * counter behind temporary names. The umask is set once before the first test, and guard objects
 * change the current folder and the environment for single tests.
 */
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/env_guard.hpp"
#include "../support/temp_dir.hpp"
#include "base/fs_util.hpp"

namespace fs = std::filesystem;
using namespace quelnor;

namespace {

// The default creation mode is read once per process, so the umask is fixed
// before the first test rather than inside one.
class Umask022 : public ::testing::Environment {
public:
    void SetUp() override { ::umask(022); }
};
// The initialiser registers the environment before main runs, which is early enough for googletest
// to set it up ahead of the tests. The variable exists only for that effect. Googletest takes
// ownership of the object, so it must not be deleted here.
[[maybe_unused]] auto* const kUmaskEnv = ::testing::AddGlobalTestEnvironment(new Umask022);

struct TempDir : quelnor::test_support::TempDir {
    TempDir() : quelnor::test_support::TempDir("quelnor-test", "/tmp") {}
};

// Runs a test with the current folder moved and moves it back afterwards.
class CwdGuard {
public:
    // The old folder is saved before the move. The current folder belongs to the whole process, so
    // no other thread may rely on relative paths meanwhile.
    explicit CwdGuard(const fs::path& to) : saved_(fs::current_path()) { fs::current_path(to); }
    // Tests declare the guard after their TempDir, so this runs first and the process has left the
    // folder by the time its owner is destroyed.
    ~CwdGuard() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

using quelnor::test_support::EnvGuard;

// A missing file gives an empty string, as an empty file does, so tests that expect text also
// prove that the file exists.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parent folders are not created; with a missing one no file appears and no error is raised, so
// tests make their folders first.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Looks at a link itself, not at its target. A failed lstat marks the test as failed but carries
// on, returning 0.
mode_t mode_of(const fs::path& p) {
    struct stat st = {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Folder order is unspecified, so the names are sorted to make lists comparable. Hidden names are
// included, which lets a full comparison catch leftover temporary files too.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& name : names_in(dir))
        if (name.starts_with(".quelnor-") && name.ends_with(".tmp")) out.push_back(name);
    return out;
}

// The counter value of a temporary name of this process; fails the test otherwise.
std::optional<unsigned long long> counter_of(const std::string& name) {
    // The matches point into name, so they must be used while it lives. A temporary passed by a
    // caller lasts until the whole call expression ends, which is long enough.
    std::smatch m;
    static const std::regex re(R"(\.quelnor-(\d+)-(\d+)\.tmp)");
    if (!std::regex_match(name, m, re)) {
        ADD_FAILURE() << "not a temporary name: " << name;
        // ADD_FAILURE records the failure without leaving the function, so callers still have to
        // check for an empty result before using the number.
        return std::nullopt;
    }
    EXPECT_EQ(m[1].str(), std::to_string(::getpid()));
    return std::stoull(m[2].str());
}

}  // namespace

// ---- atomic_write ----

TEST(AtomicWrite, ModeOfNewAndReplacedFiles) {
    struct Case {
        const char* name;
        // Empty means that the file does not exist before the write.
        std::optional<mode_t> existing;
        mode_t expected;
    } cases[] = {
        {"new.md", std::nullopt, 0644},  // 0666 without umask 022
        {"private.md", 0600, 0600},
        {"script.sh", 0755, 0755},
    };
    TempDir t;
    for (const auto& c : cases) {
        const fs::path p = t.path / c.name;
        if (c.existing) {
            // Longer than the new text, so writing over the old bytes without truncating would
            // leave a visible tail.
            write_file(p, "old contents that are longer");
            // Set explicitly, because the umask would keep a newly created file from getting these
            // exact modes.
            ASSERT_EQ(::chmod(p.c_str(), *c.existing), 0);
        }
        auto r = atomic_write(p, "new");
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(read_file(p), "new") << c.name;
        EXPECT_EQ(mode_of(p), c.expected) << c.name;
    }
    EXPECT_TRUE(leftovers(t.path).empty());
}

TEST(AtomicWrite, KeepsExtendedAttributes) {
    TempDir t;
    const fs::path p = t.path / "tagged.md";
    write_file(p, "old");
    const std::string value = "blue";
    // Some file systems do not support user attributes. The test is then skipped, since there
    // would be nothing to preserve.
    if (::setxattr(p.c_str(), "user.quelnor.test", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "user extended attributes refused here: " << std::strerror(errno);

    ASSERT_TRUE(atomic_write(p, "new"));
    char buf[64] = {};
    const ssize_t n = ::getxattr(p.c_str(), "user.quelnor.test", buf, sizeof buf);
    ASSERT_GE(n, 0) << std::strerror(errno);
    // The stored value has no terminating NUL, so the string is built from the returned length.
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), value);
    EXPECT_EQ(read_file(p), "new");
}

TEST(AtomicWrite, ThroughSymlinkReplacesTargetAndKeepsLink) {
    TempDir t;
    fs::create_directories(t.path / "real");
    fs::create_directories(t.path / "links");
    const fs::path real = t.path / "real" / "doc.md";
    const fs::path link = t.path / "links" / "doc.md";
    write_file(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // The link text is relative to the folder holding the link, not to the current folder, so the
    // writer has to resolve it from "links".
    fs::create_symlink("../real/doc.md", link);

    auto r = atomic_write(link, "new");
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_TRUE(fs::is_symlink(link));
    // The text of the link is compared too: a link replaced by an absolute one would still lead to
    // the right file.
    EXPECT_EQ(fs::read_symlink(link), fs::path("../real/doc.md"));
    EXPECT_EQ(read_file(real), "new");
    EXPECT_EQ(mode_of(real), 0600u);  // the linked file's status, not the link's
    // Both folders are searched, since a temporary file could have been placed beside the target
    // or beside the link.
    EXPECT_TRUE(leftovers(t.path / "real").empty());
    EXPECT_TRUE(leftovers(t.path / "links").empty());
}

TEST(AtomicWrite, RelativeNameIsWrittenInCurrentFolder) {
    TempDir t;
    CwdGuard cwd(t.path);
    // A bare name has an empty parent path, which must be taken as the current folder. The second
    // write covers replacing a file that is already there.
    ASSERT_TRUE(atomic_write("doc.md", "text"));
    ASSERT_TRUE(atomic_write("doc.md", "again"));
    EXPECT_EQ(read_file(t.path / "doc.md"), "again");
    EXPECT_EQ(names_in(t.path), std::vector<std::string>{"doc.md"});
}

TEST(AtomicWrite, PathsWithoutNameFailBeforeCreatingAnything) {
    TempDir t;
    fs::create_directories(t.path / "a");
    CwdGuard cwd(t.path);
    // The root folder may already hold such names from elsewhere, so it is compared with its
    // earlier state instead of being expected to have none.
    const auto root_before = leftovers("/");
    // These paths end in the root, in a dot component or in nothing, so there is no file name to
    // replace. Some of them, such as "a/..", do name an existing folder.
    for (const char* path : {"/", "//", "", ".", "./", "a/..", "a/../", "a/../."}) {
        auto r = atomic_write(path, "x");
        ASSERT_FALSE(r) << '"' << path << '"';
        EXPECT_STREQ(r.error().code, "write-failed") << path;
        // The path itself as detail shows the refusal came before any system call.
        EXPECT_EQ(r.error().detail, std::optional<std::string>(path)) << path;
    }
    EXPECT_EQ(names_in(t.path), std::vector<std::string>{"a"});
    EXPECT_TRUE(fs::is_empty(t.path / "a"));
    EXPECT_EQ(leftovers("/"), root_before);
}

TEST(AtomicWrite, FailuresLeaveNoTemporaryFile) {
    // The expected details are taken from the standard error codes, so they follow the platform's
    // own wording instead of a fixed text.
    struct Case {
        const char* what;
        const char* target;  // relative to the test folder
        std::string detail;
    } cases[] = {
        {"rename onto a folder", "folder", std::make_error_code(std::errc::is_a_directory).message()},
        {"missing parent folder", "missing/doc.md",
         std::make_error_code(std::errc::no_such_file_or_directory).message()},
        {"trailing slash on a new file", "new.md/", std::make_error_code(std::errc::not_a_directory).message()},
    };
    TempDir t;
    fs::create_directories(t.path / "folder");
    // Gives the folder contents, so the checks at the end can show that the failed rename left
    // them alone.
    write_file(t.path / "folder" / "inside.md", "keep");
    for (const auto& c : cases) {
        auto r = atomic_write(t.path / c.target, "x");
        ASSERT_FALSE(r) << c.what;
        EXPECT_STREQ(r.error().code, "write-failed") << c.what;
        EXPECT_EQ(r.error().detail, std::optional<std::string>(c.detail)) << c.what;
    }
    // No temporary file remains, and neither "missing" nor "new.md" was created along the way.
    EXPECT_EQ(names_in(t.path), std::vector<std::string>{"folder"});
    EXPECT_EQ(names_in(t.path / "folder"), std::vector<std::string>{"inside.md"});
    EXPECT_EQ(read_file(t.path / "folder" / "inside.md"), "keep");
}

TEST(TempNames, OneCounterForEveryTemporaryName) {
    auto a = counter_of(next_temp_name());
    auto b = counter_of(next_temp_name());
    ASSERT_TRUE(a && b);
    // Names drawn one after the other differ by exactly one, so nothing else in the process may
    // draw a name in between.
    EXPECT_EQ(*b, *a + 1);

    // atomic_write draws from the same counter as every other writer.
    TempDir t;
    ASSERT_TRUE(atomic_write(t.path / "doc.md", "x"));
    auto c = counter_of(next_temp_name());
    ASSERT_TRUE(c);
    // The write uses exactly one name. If a is 4 and b is 5, the write takes 6 and c is 7.
    EXPECT_EQ(*c, *b + 2);
}

TEST(WriteTempFile, NeverWritesIntoAnExistingFile) {
    TempDir t;
    const fs::path stale = t.path / next_temp_name();
    write_file(stale, "stale");
    // The name is already taken, so creation must be exclusive: the call fails and does not
    // truncate or extend the file.
    auto r = write_temp_file(stale, "fresh", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().cause, std::errc::file_exists);
    EXPECT_EQ(read_file(stale), "stale");
}

TEST(WriteTempFile, TakesModeOfPreviousStatus) {
    TempDir t;
    struct stat prev = {};
    // Filled in by hand, as no earlier file is needed. 0640 differs from the 0644 a new file would
    // get under this umask, so the mode can only come from this status.
    prev.st_mode = S_IFREG | 0640;
    const fs::path tmp = t.path / next_temp_name();
    // The long text is compared in full afterwards, so a write that stopped partway would be
    // noticed.
    ASSERT_TRUE(write_temp_file(tmp, std::string(100000, 'z'), prev));
    EXPECT_EQ(mode_of(tmp), 0640u);
    EXPECT_EQ(read_file(tmp), std::string(100000, 'z'));
}

// ---- fill_random ----

TEST(FillRandom, HexOfRequestedLength) {
    static const std::regex hex("[0-9a-f]*");
    // The argument counts random bytes, and each becomes two hex digits: 1 gives 2 characters and
    // 16 gives 32.
    for (std::size_t n : {1u, 4u, 8u, 16u}) {
        auto r = fill_random(n);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->size(), 2 * n);
        EXPECT_TRUE(std::regex_match(*r, hex)) << *r;
    }
    // Two draws of 128 bits are equal by chance so rarely that a match would mean the source is
    // not random.
    EXPECT_NE(*fill_random(16), *fill_random(16));
}

// The call runs in a child process, whose error output must contain this text. Googletest runs
// suites whose names end in DeathTest ahead of the others.
TEST(FillRandomDeathTest, ZeroCountIsAProgrammingError) { EXPECT_DEATH((void)fill_random(0), "count of 0"); }

// ---- ensure_private_dir ----

TEST(PrivateDir, TightensOwnFolderAndCreatesParents) {
    TempDir t;
    const fs::path open = t.path / "open";
    fs::create_directories(open);
    // Starts from a mode open to others, so the 0700 below shows that an existing folder is
    // tightened, not merely accepted.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    ASSERT_TRUE(ensure_private_dir(open));
    EXPECT_EQ(mode_of(open), 0700u);

    const fs::path deep = t.path / "a" / "b" / "c";
    auto r = ensure_private_dir(deep);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(mode_of(deep), 0700u);
    // Only the folder asked for is made private; new parents keep the usual mode.
    EXPECT_EQ(mode_of(t.path / "a"), 0755u);
    EXPECT_EQ(mode_of(t.path / "a" / "b"), 0755u);

    ASSERT_TRUE(ensure_private_dir(deep));  // an existing private folder is fine
}

TEST(PrivateDir, RefusesWhatIsNotARealFolder) {
    TempDir t;
    const fs::path real = t.path / "real";
    fs::create_directories(real);
    ASSERT_EQ(::chmod(real.c_str(), 0755), 0);
    fs::create_directory_symlink(real, t.path / "dir-link");
    write_file(t.path / "file", "x");
    // Creating a folder by following this link would make "nowhere", which the last check of the
    // test rules out.
    fs::create_symlink(t.path / "nowhere", t.path / "dangling");

    // A link to a real folder, a regular file and a link to nothing share one error, so callers
    // need not tell them apart.
    for (const char* name : {"dir-link", "file", "dangling"}) {
        auto r = ensure_private_dir(t.path / name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().cause, std::errc::not_a_directory) << name;
        EXPECT_EQ(r.error().message(), "not a directory") << name;
    }
    EXPECT_EQ(mode_of(real), 0755u);  // a link's folder is never repaired
    EXPECT_FALSE(fs::exists(t.path / "nowhere"));
}

TEST(PrivateDir, RefusesForeignFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    TempDir t;
    const fs::path theirs = t.path / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
    // Any owner other than the caller serves here. The mode is set beforehand, while the folder
    // still belongs to the test.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    auto r = ensure_private_dir(theirs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().cause, std::errc::permission_denied);
    EXPECT_EQ(r.error().message(), "directory owned by another user");
    // Root could have changed the mode, so the unchanged 0755 shows that the owner is checked
    // before any repair.
    EXPECT_EQ(mode_of(theirs), 0755u);
}

// ---- fixed folders and the start-up clean-up ----

TEST(Folders, FollowXdgAndRefuseRelativeBases) {
    EnvGuard env;
    env.set("HOME", "/home/ann");
    env.set("XDG_CACHE_HOME", nullptr);
    env.set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(*app_cache_dir(), fs::path("/home/ann/.cache/com.vardel.quelnor"));
    EXPECT_EQ(*untitled_base_dir(), fs::path("/home/ann/.cache/com.vardel.quelnor/untitled"));
    EXPECT_EQ(*share_temp_dir(), fs::path("/home/ann/.cache/com.vardel.quelnor/share"));
    EXPECT_EQ(*app_support_dir(), fs::path("/home/ann/.local/share/com.vardel.quelnor"));

    env.set("XDG_CACHE_HOME", "/var/c");
    env.set("XDG_DATA_HOME", "/var/d");
    EXPECT_EQ(*share_temp_dir(), fs::path("/var/c/com.vardel.quelnor/share"));
    EXPECT_EQ(*app_support_dir(), fs::path("/var/d/com.vardel.quelnor"));

    // A relative XDG value is ignored in favour of HOME; no HOME at all is an error, not a guess.
    env.set("XDG_CACHE_HOME", "rel/cache");
    EXPECT_EQ(*app_cache_dir(), fs::path("/home/ann/.cache/com.vardel.quelnor"));
    // An earlier step set this to an absolute path, which would let app_support_dir succeed
    // without HOME. The cache variable can stay, as its relative value is ignored.
    env.set("XDG_DATA_HOME", nullptr);
    // An empty HOME and a relative one are both useless as a base, so neither may produce a path.
    for (const char* home : {"", "home/ann"}) {
        env.set("HOME", home);
        auto missing = untitled_base_dir();
        ASSERT_FALSE(missing) << home;
        EXPECT_STREQ(missing.error().code, "no-cache-dir");
        EXPECT_FALSE(app_support_dir()) << home;
    }
}

TEST(Cleanup, EmptiesFolderWithoutFollowingLinks) {
    TempDir t;
    fs::path dir = t.path / "share";
    fs::path elsewhere = t.path / "elsewhere";
    fs::create_directories(dir / "sub" / "deeper");
    fs::create_directories(elsewhere);
    std::ofstream(dir / "file.txt") << "x";
    std::ofstream(dir / "sub" / "deeper" / "f") << "y";
    std::ofstream(elsewhere / "keep.md") << "keep";
    // Emptying the folder must remove this link without entering it, or keep.md would be lost.
    fs::create_directory_symlink(elsewhere, dir / "link");

    EXPECT_TRUE(remove_temp_dir(dir));
    // The folder itself stays; only its contents go.
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.md"));
}

TEST(Cleanup, MissingFolderAndSymlinkedFolderAreLeftAlone) {
    TempDir t;
    testing::internal::CaptureStderr();
    // A missing folder is a silent success and is not created, as the next two checks show.
    EXPECT_TRUE(remove_temp_dir(t.path / "missing"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(t.path / "missing"));

    fs::path real = t.path / "real";
    fs::create_directories(real);
    std::ofstream(real / "a") << "a";
    fs::create_directory_symlink(real, t.path / "share");
    testing::internal::CaptureStderr();
    // A link in place of the folder also returns true, so skipping is not a failure. The log is
    // what tells this case from a real clean-up.
    EXPECT_TRUE(remove_temp_dir(t.path / "share"));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("跳过清理"), std::string::npos);
    // Counting line breaks checks that the skip is reported in exactly one line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_TRUE(fs::exists(real / "a"));
}

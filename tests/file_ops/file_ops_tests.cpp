// The file operations of the tree and the remembered last folder, on real
// files in temporary folders. The Trash is the one under a temporary
// XDG_DATA_HOME, set before GLib first reads it.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"
#include "file_ops/entries.hpp"
#include "file_ops/last_folder.hpp"
#include "file_ops/names.hpp"
#include "file_ops/root.hpp"
#include "platform/trash.hpp"

using namespace quelnor;
using quelnor::test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// HOME and XDG_DATA_HOME point into one temporary folder for the whole run:
// GLib reads them once, and a test must never fill the developer's own Trash.
// HOME matters too: GIO uses the home Trash for files on the home's device.
class TrashHome : public ::testing::Environment {
public:
    // Runs before the first test, so both variables are in place before a test can make GLib read
    // them. The last argument of setenv replaces a value that is already set.
    void SetUp() override {
        home_ = std::make_unique<TempDir>("quelnor-trash-home");
        ::setenv("HOME", home_->path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_->path / "data").c_str(), 1);
    }
    // Removes the temporary Trash along with the folder, after the last test has finished.
    void TearDown() override { home_.reset(); }
    static fs::path data() { return fs::path(std::getenv("XDG_DATA_HOME")); }

private:
    std::unique_ptr<TempDir> home_;
};
// Registered during static initialisation, ahead of RUN_ALL_TESTS, which calls SetUp. GoogleTest
// owns the object and deletes it.
const auto* const kTrashHome = ::testing::AddGlobalTestEnvironment(new TrashHome);

// The stream is a temporary, so the file is flushed and closed at the end of the statement and the
// next line can read it. Existing content is replaced.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string code_of(const Error& e) { return e.code; }

// Turns a result into one string, so a table can list successes and failures in the same column.
// An error gives its code, with the detail after a colon if there is one, as in "not-found: /x".
// Paths and strings give their value, other types "ok". The branches need if constexpr, because
// returning the value as a string would not compile for the other types.
template <class T>
std::string outcome(const Result<T>& r) {
    if (!r) return r.error().detail ? code_of(r.error()) + ": " + *r.error().detail : code_of(r.error());
    if constexpr (std::is_void_v<T>) return "ok";
    else if constexpr (std::is_same_v<T, fs::path>) return r->string();
    else if constexpr (std::is_same_v<T, std::string>) return *r;
    else return "ok";
}

// A tree root with a few entries, canonical (the temporary folder may sit
// behind a link).
struct Tree {
    // Declared first because root and outside are built from it, and destroyed last. The two
    // folders are siblings, so the link "out" leaves the root while "link.md" points to a file
    // within it.
    TempDir tmp{"quelnor-file-ops"};
    fs::path root = fs::canonical(tmp.path) / "root";
    fs::path outside = fs::canonical(tmp.path) / "outside";
    Tree() {
        fs::create_directories(root / "sub");
        fs::create_directories(outside);
        write_file(root / "a.md", "A");
        write_file(root / "b.md", "B");
        write_file(outside / "secret.md", "S");
        fs::create_symlink(root / "a.md", root / "link.md");
        fs::create_symlink(outside, root / "out");
    }
    // Nothing is normalised, so "..", doubled and trailing slashes reach the tested code as
    // written. An empty rel gives the root with a slash at its end, which serves as another
    // spelling of the same folder.
    [[nodiscard]] std::string at(const std::string& rel) const { return (root / rel).string(); }
};

}  // namespace

// Blank names are refused first, then bad characters, then a leading dot. Names are judged as
// typed, without trimming: " .x" passes because its first byte is a space. The name with a zero
// byte is built with an explicit length, since a plain literal would end at that byte.
TEST(EntryNames, RulesInTheirOrder) {
    struct Case {
        std::string name;
        const char* result;
    } cases[] = {
        {std::string(255, 'a'), "ok"},
        {std::string(256, 'a'), "name-too-long"},
        {std::string(127, 'a') + "\xC3\xA9", "ok"},  // 129 bytes, 128 characters
        {"  ", "name-empty"},
        {"\t\xE3\x80\x80", "name-empty"},  // tab and ideographic space
        {"\xC2\x85", "name-empty"},        // NEL is white space before it is a control
        {"", "name-empty"},
        {"a:b", "name-bad-char"},
        {"a/b", "name-bad-char"},
        {"a\x7f", "name-bad-char"},
        {"a\xC2\x9B", "name-bad-char"},  // U+009B
        {std::string("a\0b", 3), "name-bad-char"},
        {".a:b", "name-bad-char"},  // bad characters are named before the dot
        {".hidden", "name-starts-with-dot"},
        {" .x", "ok"},
        {" Notes.md ", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(check_entry_name(c.name)), c.result);
    }
}

// A file gets the number before its last extension, a folder at the very end, and number 1 is the
// plain name. In " .profile" the dot is the second byte, so the stem is a single space; adding "
// 2" and then ".profile" gives two leading spaces.
TEST(EntryNames, NumberedCandidates) {
    struct Case {
        const char* name;
        int n;
        bool is_file;
        const char* result;
    } cases[] = {
        {"Notes.md", 1, true, "Notes.md"},     {"Notes.md", 2, true, "Notes 2.md"}, {"a.tar.gz", 2, true, "a.tar 2.gz"},
        {"Folder", 2, false, "Folder 2"},      {"v1.0", 12, false, "v1.0 12"},      {"README", 999, true, "README 999"},
        {" .profile", 2, true, "  2.profile"},  // the dot comes after the first byte
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.n, c.is_file), c.result) << c.name << " " << c.n;
}

// The first free number wins: with "Notes.md" and "Notes 2.md" present, the new file is "Notes
// 3.md". Files and folders block each other's names.
TEST(CreateEntry, NumbersTakenNamesAndMakesEmptyEntries) {
    struct Case {
        std::vector<std::string> taken;  // files, or folders when the name ends in "/"
        const char* name;
        bool is_file;
        const char* used;
    } cases[] = {
        {{}, "Notes.md", true, "Notes.md"},
        {{"Notes.md", "Notes 2.md"}, "Notes.md", true, "Notes 3.md"},
        {{"a.tar.gz"}, "a.tar.gz", true, "a.tar 2.gz"},
        {{"Folder/"}, "Folder", false, "Folder 2"},
        {{"Folder"}, "Folder", false, "Folder 2"},  // a file of the name counts as taken
        {{"x.md/"}, "x.md", true, "x 2.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so entries made by an earlier case do not count as taken.
        Tree t;
        for (const auto& name : c.taken) {
            if (name.ends_with('/')) fs::create_directory(t.root / "sub" / name);
            else write_file(t.root / "sub" / name, "taken");
        }
        auto used = create_entry(t.root, t.at("sub"), c.name, c.is_file);
        ASSERT_EQ(outcome(used), c.used);
        const fs::path made = t.root / "sub" / c.used;
        if (c.is_file) {
            EXPECT_TRUE(fs::is_regular_file(made));
            EXPECT_EQ(fs::file_size(made), 0u);
        } else {
            EXPECT_TRUE(fs::is_directory(made));
        }
        // Passing over a taken name must not open that file for writing, which could empty it.
        for (const auto& name : c.taken)
            if (!name.ends_with('/')) {
                EXPECT_EQ(read_file(t.root / "sub" / name), "taken");
            }
    }
}

// The candidates are "x.md", "x 2.md" and so on up to "x 999.md". numbered_name builds the same
// names here, so the whole range is occupied.
TEST(CreateEntry, GivesUpAfter999TakenNames) {
    Tree t;
    for (int n = 1; n <= 999; ++n) write_file(t.root / "sub" / numbered_name("x.md", n, true), "");
    EXPECT_EQ(outcome(create_entry(t.root, t.at("sub"), "x.md", true)), "too-many-untitled");
    EXPECT_FALSE(fs::exists(t.root / "sub" / "x 1000.md"));
}

TEST(CreateEntry, NamesAreCheckedBeforeTheFolderAndForEveryCandidate) {
    Tree t;
    // The folder does not exist: the name is refused first all the same.
    EXPECT_EQ(outcome(create_entry(t.root, t.at("missing"), ".hidden", true)), "name-starts-with-dot");
    // A valid name gets as far as the folder, and the detail repeats the path as it was sent.
    EXPECT_EQ(outcome(create_entry(t.root, t.at("missing"), "x", true)), "not-found: " + t.at("missing"));
    // 255 bytes fit; its second candidate does not.
    const std::string longest = std::string(252, 'n') + ".md";
    EXPECT_EQ(outcome(create_entry(t.root, t.at("sub"), longest, true)), longest);
    // The first call took the name itself, 252 + 3 = 255 bytes. The next candidate puts " 2"
    // before ".md" and comes to 257, so the search ends with a name error instead of trying
    // further numbers.
    EXPECT_EQ(outcome(create_entry(t.root, t.at("sub"), longest, true)), "name-too-long");
}

// A link is refused for renaming and trashing even when its target lies inside the root, as with
// "link.md". The root itself may receive new entries, but cannot be renamed or trashed.
TEST(OpenFolder, PathsOutsideTheRootAreRefused) {
    Tree t;
    struct Case {
        const char* what;
        std::string path;
        // A false flag leaves that operation untried; it does not say that the operation would
        // succeed.
        bool create, rename, trash;  // which operations the path is refused by
    } cases[] = {
        {"the root itself", t.root.string(), false, true, true},
        {"a link inside the tree", t.at("link.md"), false, true, true},
        {"a linked folder leading outside", t.at("out"), true, true, true},
        {"an entry behind that link", t.at("out/secret.md"), false, true, true},
        {"a .. component", t.at("sub/../../outside/secret.md"), false, true, true},
        {"a .. folder", t.at("sub/.."), true, true, true},
        {"a relative path", "root/a.md", true, true, true},
        {"the empty path", "", true, true, true},
        {"a folder outside", t.outside.string(), true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.create) {
            EXPECT_EQ(outcome(create_entry(t.root, c.path, "new.md", true)), "outside-root");
            EXPECT_EQ(outcome(create_entry(t.root, c.path, "New", false)), "outside-root");
        }
        if (c.rename) {
            EXPECT_EQ(outcome(rename_entry(t.root, c.path, "renamed.md")), "outside-root");
        }
        if (c.trash) {
            EXPECT_EQ(outcome(trash_entry_check(t.root, c.path)), "outside-root");
        }
    }
    // The refusals must also have had no effect: a create that followed "out" would have left its
    // entry in this folder.
    EXPECT_FALSE(fs::exists(t.outside / "new.md"));
    EXPECT_FALSE(fs::exists(t.outside / "New"));
    EXPECT_EQ(read_file(t.outside / "secret.md"), "S");
    // A missing name inside the root is not an outside path, so it gets its own error.
    EXPECT_EQ(outcome(trash_entry_check(t.root, t.at("gone.md"))), "not-found: " + t.at("gone.md"));
    // On success the checked path comes back without its trailing slash.
    EXPECT_EQ(outcome(trash_entry_check(t.root, t.at("sub/"))), t.at("sub"));
}

TEST(OpenFolder, AFolderSwappedForALinkAfterTheCheckIsNotFollowed) {
    // The swap stands in for another process replacing the folder between the check and its use.
    Tree t;
    // What the check approved is opened afresh, name by name, following no link.
    fs::rename(t.root / "sub", t.root / "sub.old");
    fs::create_symlink(t.outside, t.root / "sub");
    EXPECT_EQ(outcome(open_dir_nofollow(t.root / "sub")), "outside-root");
    // The moved folder still opens, so the refusal above is due to the link and not to the move.
    EXPECT_TRUE(open_dir_nofollow(t.root / "sub.old").has_value());
}

// A taken target is reported and both entries stay as they were, whether the target is a file or a
// folder. The bad and hidden names show that renaming applies the same name rules as creating.
TEST(RenameEntry, Outcomes) {
    struct Case {
        const char* what;
        const char* from;  // relative to the root
        const char* to;
        const char* error;                                       // none: renamed to `to`
        std::vector<std::pair<const char*, const char*>> after;  // name → content ("" for a folder)
    } cases[] = {
        {"a free name", "a.md", "c.md", nullptr, {{"c.md", "A"}, {"b.md", "B"}}},
        {"onto another file", "a.md", "b.md", "name-exists", {{"a.md", "A"}, {"b.md", "B"}}},
        {"onto a folder", "a.md", "sub", "name-exists", {{"a.md", "A"}, {"sub", ""}}},
        {"letter case only", "a.md", "A.md", nullptr, {{"A.md", "A"}, {"b.md", "B"}}},
        {"a folder", "sub", "Sub 2", nullptr, {{"Sub 2", ""}}},
        {"a bad name", "a.md", "x:y", "name-bad-char", {{"a.md", "A"}}},
        {"a hidden name", "a.md", ".a.md", "name-starts-with-dot", {{"a.md", "A"}}},
        {"a missing entry", "gone.md", "c.md", "not-found", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case renames for real, so it needs an untouched tree.
        Tree t;
        auto r = rename_entry(t.root, t.at(c.from), c.to);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_STREQ(r.error().code, c.error);
        } else {
            EXPECT_EQ(outcome(r), t.at(c.to));
            // For the change from "a.md" to "A.md" this holds only on a file system that tells
            // letter case apart.
            EXPECT_FALSE(fs::exists(t.root / c.from));
        }
        for (const auto& [name, content] : c.after) {
            ASSERT_TRUE(fs::exists(t.root / name)) << name;
            if (*content) {
                EXPECT_EQ(read_file(t.root / name), content);
            }
        }
    }
}

// Renaming an entry to its own name succeeds without a rename on disk. The inode alone would not
// show that, since a rename keeps it; the change time is compared because a rename can alter it.
TEST(RenameEntry, OwnNameTouchesNothingAndRepliesFromThePathAsSent) {
    Tree t;
    struct stat before = {}, after = {};
    ASSERT_EQ(::stat((t.root / "a.md").c_str(), &before), 0);
    EXPECT_EQ(outcome(rename_entry(t.root, t.at("a.md"), "a.md")), t.at("a.md"));
    ASSERT_EQ(::stat((t.root / "a.md").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);

    // The root as the page knows it, through a link: replies keep that spelling.
    fs::create_symlink(t.root, t.tmp.path / "via-link");
    // The link leads to the root from above, so it is accepted, unlike a link within the tree. The
    // reply swaps only the last name and drops the "/." before it, while the doubled slash stays
    // as sent: "//sub/./n.md" becomes "//sub/m.md".
    const std::string sent = (t.tmp.path / "via-link").string() + "//sub/./";
    write_file(t.root / "sub" / "n.md", "N");
    EXPECT_EQ(outcome(rename_entry(t.root, sent + "n.md", "m.md")), (t.tmp.path / "via-link").string() + "//sub/m.md");
    EXPECT_EQ(read_file(t.root / "sub" / "m.md"), "N");
}

TEST(RenameEntry, ExclusiveRenameAndItsFallbacks) {
    using Fn = Result<> (*)(int, const std::string&, const std::string&);
    // Both functions have the same signature and must keep the same contract, so one body runs
    // them in turn on separate trees.
    for (Fn rename : {static_cast<Fn>(&rename_exclusive), static_cast<Fn>(&rename_without_exclusive)}) {
        Tree t;
        auto dir = open_dir_nofollow(t.root);
        ASSERT_TRUE(dir.has_value());
        const int fd = dir->get();
        EXPECT_EQ(outcome(rename(fd, "a.md", "b.md")), "name-exists");
        EXPECT_EQ(read_file(t.root / "a.md"), "A");
        EXPECT_EQ(read_file(t.root / "b.md"), "B");
        EXPECT_EQ(outcome(rename(fd, "a.md", "c.md")), "ok");
        EXPECT_EQ(read_file(t.root / "c.md"), "A");
        EXPECT_FALSE(fs::exists(t.root / "a.md"));
        fs::create_directory(t.root / "empty");
        // A plain POSIX rename replaces an empty directory with another directory without an
        // error, so this case shows that the target really is protected.
        EXPECT_EQ(outcome(rename(fd, "sub", "empty")), "name-exists");
        EXPECT_TRUE(fs::is_directory(t.root / "sub"));
        EXPECT_EQ(outcome(rename(fd, "sub", "moved")), "ok");
        EXPECT_TRUE(fs::is_directory(t.root / "moved"));
        // The detail after the code depends on the system, so only the 15 characters of
        // "file-op-failed:" are compared.
        EXPECT_EQ(outcome(rename(fd, "gone", "x")).substr(0, 15), "file-op-failed:");
    }
    Tree t;
    auto dir = open_dir_nofollow(t.root);
    // The explicit length keeps the zero byte inside the name. Passed on as a C string it would
    // end there, and the file would be renamed to "x".
    EXPECT_EQ(outcome(rename_exclusive(dir->get(), "a.md", std::string("x\0y", 3))), "name-bad-char");
}

TEST(RenameEntry, CaseOnlyRenameGoesThroughATemporaryNameAndBackOnFailure) {
    Tree t;
    write_file(t.root / "readme.md", "r");
    auto dir = open_dir_nofollow(t.root);
    ASSERT_TRUE(dir.has_value());
    // The entry moves to a temporary name first and from there to the new spelling.
    EXPECT_EQ(outcome(case_only_rename(dir->get(), "readme.md", "README.md")), "ok");
    EXPECT_EQ(read_file(t.root / "README.md"), "r");
    EXPECT_FALSE(fs::exists(t.root / "readme.md"));

    // The second step fails: the entry is back under its old name.
    write_file(t.root / "Notes.md", "n");
    write_file(t.root / "NOTES.md", "other");
    // The two spellings are separate files here. The first step has already moved "Notes.md" away
    // when the second finds "NOTES.md" taken, so the entry has to be moved back and the other file
    // left alone.
    EXPECT_EQ(outcome(case_only_rename(dir->get(), "Notes.md", "NOTES.md")), "name-exists");
    EXPECT_EQ(read_file(t.root / "Notes.md"), "n");
    EXPECT_EQ(read_file(t.root / "NOTES.md"), "other");
    // Covers both calls above: neither success nor failure may leave an entry under the temporary
    // name.
    for (const auto& e : fs::directory_iterator(t.root))
        EXPECT_FALSE(e.path().filename().string().starts_with(".quelnor-rename-")) << e.path();
}

TEST(RenameOpenFile, TheFolderOfAnAllowedRegularFile) {
    Tree t;
    // Allows only paths directly in the outside folder. weakly_canonical also accepts a missing
    // file, so "gone.md" passes the permission and gets "not-found" instead of "outside-root".
    auto allow_outside = [&](const fs::path& p) { return fs::weakly_canonical(p).parent_path() == t.outside; };
    const std::string secret = (t.outside / "secret.md").string();
    struct Case {
        std::string from;
        std::string result;
    } cases[] = {
        {secret, t.outside.string()},
        {t.at("a.md"), "outside-root"},  // not allowed
        {t.outside.string() + "/", "outside-root"},
        {(t.outside / "gone.md").string(), "not-found: " + (t.outside / "gone.md").string()},
        {"outside/secret.md", "outside-root"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(open_file_folder(c.from, allow_outside)), c.result) << c.from;

    // Here everything is allowed, so the refusal comes from the entry being a folder: permission
    // alone is not enough.
    fs::create_directory(t.outside / "dir");
    EXPECT_EQ(outcome(open_file_folder((t.outside / "dir").string(), [](const fs::path&) { return true; })),
              "outside-root");
    auto folder = open_file_folder(secret, allow_outside);
    ASSERT_TRUE(folder.has_value());
    // The returned folder takes the place of the tree root, so rename_entry can work on an opened
    // file outside the tree under its usual rules.
    EXPECT_EQ(outcome(rename_entry(*folder, secret, "public.md")), (t.outside / "public.md").string());
    EXPECT_EQ(read_file(t.outside / "public.md"), "S");
}

TEST(Trash, TheEntryLandsInTheTrashWithItsOldPath) {
    Tree t;
    write_file(t.root / "sub" / "old.md", "old");
    // GIO uses the home Trash only for files on the home's device. Tree and TrashHome both take
    // TempDir's default place, which keeps them together.
    ASSERT_EQ(outcome(trash_entry(t.root, t.at("sub/old.md"), &platform::trash_file)), "ok");
    EXPECT_FALSE(fs::exists(t.root / "sub" / "old.md"));
    const fs::path trash = TrashHome::data() / "Trash";
    // The Trash is shared by the whole run and a clashing name would be stored under another one,
    // so no other test should trash an "old.md".
    EXPECT_EQ(read_file(trash / "files" / "old.md"), "old");
    const std::string info = read_file(trash / "info" / "old.md.trashinfo");
    // Trash info files store the path percent-encoded, so this plain search works only while the
    // temporary path has no characters that need escaping.
    EXPECT_NE(info.find("Path=" + t.at("sub/old.md") + "\n"), std::string::npos) << info;

    // Folders go whole; links and the root never.
    ASSERT_EQ(outcome(trash_entry(t.root, t.at("sub"), &platform::trash_file)), "ok");
    EXPECT_TRUE(fs::is_directory(trash / "files" / "sub"));
    EXPECT_EQ(outcome(trash_entry(t.root, t.at("out"), &platform::trash_file)), "outside-root");
    // Trashing through the link would have taken the outside folder with it.
    EXPECT_TRUE(fs::exists(t.outside / "secret.md"));
}

TEST(Trash, AFolderWhoseMountHasNoTrashRefuses) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
    // The second argument places the folder on the shared memory mount, away from the home Trash.
    // The test is skipped where that mount does not exist.
    TempDir shm("quelnor-file-ops", "/dev/shm");
    const fs::path root = fs::canonical(shm.path);
    write_file(root / "keep.md", "k");
    auto r = trash_entry(root, (root / "keep.md").string(), &platform::trash_file);
    ASSERT_FALSE(r.has_value());
    EXPECT_STREQ(r.error().code, "trash-failed");
    // The wording of the detail is left open; it only has to say something.
    EXPECT_FALSE(r.error().detail.value_or("").empty());
    // A failed move to the Trash must not fall back to deleting the file.
    EXPECT_EQ(read_file(root / "keep.md"), "k");
}

TEST(LastFolder, SavedCompactInKeyOrderOwnerOnly) {
    TempDir tmp;
    const fs::path dir = tmp.path / "data";
    // The data folder does not exist yet, so saving has to create it as well, which is why its
    // mode is checked too.
    ASSERT_TRUE(save_last_folder(dir, {"/r", {"/r", "/r/a"}}).has_value());
    EXPECT_EQ(read_file(dir / kLastFolderFile), R"({"path":"/r","expanded":["/r","/r/a"]})");
    struct stat st = {};
    ASSERT_EQ(::stat((dir / kLastFolderFile).c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    write_file(tmp.path / "file", "");
    // A regular file stands where the folder should be, so nothing can be saved in it.
    EXPECT_STREQ(save_last_folder(tmp.path / "file", {"/r", {}}).error().code, "last-folder-save");
}

// Two shapes are read: an object with both keys, in either order and with extra keys ignored, or
// an array of exactly path and list. One wrong item, a third element or invalid UTF-8 rejects the
// record as a whole, with no partial result.
TEST(LastFolder, ReadingAcceptsTheRecordOnly) {
    struct Case {
        std::string text;
        const char* result;  // path|expanded joined by ",", or "-" for none
    } cases[] = {
        {R"({"path":"/r","expanded":["/r","/r/a"],"extra":1})", "/r|/r,/r/a"},
        {R"(["/r",["/r"]])", "/r|/r"},
        {R"({"expanded":[],"path":"/r"})", "/r|"},
        {R"({"path":"/r"})", "-"},
        {R"({"path":"/r","expanded":[1]})", "-"},
        {R"(["/r"])", "-"},
        {R"(["/r",[],3])", "-"},
        {"{\"path\":\"/r\xff\",\"expanded\":[]}", "-"},
        {"not json", "-"},
        {"", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir tmp;
        write_file(tmp.path / kLastFolderFile, c.text);
        auto r = load_last_folder(tmp.path);
        std::string got = "-";
        if (r) {
            got = r->path + "|";
            // The bar sets the path apart, so an empty list shows as "/r|" and differs from "-",
            // where nothing was read.
            for (std::size_t i = 0; i < r->expanded.size(); ++i) got += (i ? "," : "") + r->expanded[i];
        }
        EXPECT_EQ(got, c.result);
    }
    TempDir empty;
    // A missing file gives the same answer as an unreadable record.
    EXPECT_FALSE(load_last_folder(empty.path).has_value());
}

// The root comes first in its own spelling, then the other paths in their order, without repeats.
// "/ra" only shares leading characters with "/r" and is dropped, as are relative paths and those
// with "..". Comparison is by bytes: for the root "/r/", the entry "/r" stays as a second
// spelling.
TEST(LastFolder, SanitizedExpandedLists) {
    struct Case {
        const char* root;
        std::vector<std::string> expanded;
        std::vector<std::string> kept;
    } cases[] = {
        {"/r",
         {"/r/a", "/ra", "/r", "/r/a", "r/a", "/r/../x", "/r//b", "/s/a", "/r/./c"},
         {"/r", "/r/a", "/r//b", "/r/./c"}},
        {"/r/", {"/r", "/r/a", "/r/"}, {"/r/", "/r", "/r/a"}},
        {"/", {"/a", "b", "/"}, {"/", "/a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_expanded(c.root, c.expanded), c.kept) << c.root;

    std::vector<std::string> many;
    // The limit of 500 includes the root, which leaves 499 places: "/r/d0" to "/r/d498".
    for (int i = 0; i < 600; ++i) many.push_back("/r/d" + std::to_string(i));
    auto kept = sanitize_expanded("/r", many);
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front(), "/r");
    EXPECT_EQ(kept.back(), "/r/d498");
}

TEST(LastFolder, SettingARootKeepsTheSameRootsList) {
    TempDir tmp;
    const fs::path dir = tmp.path / "data";
    remember_root(dir, "/r");
    EXPECT_EQ(read_file(dir / kLastFolderFile), R"({"path":"/r","expanded":["/r"]})");
    ASSERT_TRUE(save_last_folder(dir, {"/r", {"/r", "/r/a"}}).has_value());
    // Setting the same root again must leave the saved list alone; starting over would cut it to
    // one entry.
    remember_root(dir, "/r");
    EXPECT_EQ(load_last_folder(dir)->expanded, (std::vector<std::string>{"/r", "/r/a"}));
    remember_root(dir, "/r/");  // byte for byte: another spelling starts over
    EXPECT_EQ(read_file(dir / kLastFolderFile), R"({"path":"/r/","expanded":["/r/"]})");
}

// The stored root goes through a link, so the kept paths must come back in that spelling even
// though their folders resolve elsewhere.
TEST(LastFolder, RestoreKeepsWhatStillStands) {
    Tree t;
    const fs::path dir = t.tmp.path / "data";
    fs::create_directories(t.root / "sub" / "deep");
    fs::create_symlink(t.root, t.tmp.path / "via-link");
    const std::string root = (t.tmp.path / "via-link").string();
    ASSERT_TRUE(save_last_folder(dir, {root,
                                       {root, root + "/sub/deep", root + "/gone", root + "/a.md", root + "/out",
                                        root + "/sub", t.root.string() + "/sub"}})
                    .has_value());
    // Records each path that permission is asked for.
    std::vector<fs::path> granted;
    auto r = restore_last_folder(dir, [&](const fs::path& p) {
        granted.push_back(p);
        return true;
    });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->path, root);
    // Stored spellings, stored order; gone, files, links out and other roots' paths dropped.
    EXPECT_EQ(r->expanded, (std::vector<std::string>{root, root + "/sub/deep", root + "/sub"}));
    // Permission is asked once, for the root as stored, and not for the expanded folders.
    EXPECT_EQ(granted, std::vector<fs::path>{fs::path(root)});
    EXPECT_TRUE(fs::exists(dir / kLastFolderFile));
}

// A folder that is gone, is really a file or is refused makes restoring delete the record, so each
// case saves a new one first.
TEST(LastFolder, RestoreForgetsAFolderGoneOrRefusedAndLeavesAnUnreadableFile) {
    Tree t;
    const fs::path dir = t.tmp.path / "data";
    auto allow = [](const fs::path&) { return true; };

    ASSERT_TRUE(save_last_folder(dir, {t.at("gone"), {t.at("gone")}}).has_value());
    EXPECT_FALSE(restore_last_folder(dir, allow).has_value());
    EXPECT_FALSE(fs::exists(dir / kLastFolderFile));

    ASSERT_TRUE(save_last_folder(dir, {t.at("a.md"), {}}).has_value());  // a file, not a folder
    EXPECT_FALSE(restore_last_folder(dir, allow).has_value());
    EXPECT_FALSE(fs::exists(dir / kLastFolderFile));

    ASSERT_TRUE(save_last_folder(dir, {t.root.string(), {}}).has_value());
    EXPECT_FALSE(restore_last_folder(dir, [](const fs::path&) { return false; }).has_value());
    EXPECT_FALSE(fs::exists(dir / kLastFolderFile));

    // The record is valid and only padded with spaces, so its size is the one reason to turn it
    // down. Unlike the cases above, the file stays in place.
    const std::string record = R"({"path":")" + t.root.string() + R"(","expanded":[]})";
    write_file(dir / kLastFolderFile, record + std::string(300'000 - record.size(), ' '));
    EXPECT_FALSE(restore_last_folder(dir, allow).has_value());
    EXPECT_EQ(fs::file_size(dir / kLastFolderFile), 300'000u);
    // The limit itself is read.
    fs::resize_file(dir / kLastFolderFile, kLastFolderMaxBytes);
    // Shrinking the file cut off nothing but padding, so the record is still complete at the
    // limit.
    EXPECT_TRUE(restore_last_folder(dir, allow).has_value());
}

TEST(LastFolder, RememberExpandedOnlyForTheOpenFolder) {
    Tree t;
    const fs::path dir = t.tmp.path / "data";
    // An existing folder inside the root is refused too: only the open root itself may be
    // remembered. Neither refusal creates the data folder.
    EXPECT_EQ(outcome(remember_expanded(t.root, dir, t.at("sub"), {})), "outside-root");
    EXPECT_EQ(outcome(remember_expanded(t.root, dir, t.at("gone"), {})), "outside-root");
    EXPECT_FALSE(fs::exists(dir));
    // Without a data folder there is nowhere to save, which counts as success. The root is
    // recognised here despite its trailing slash.
    EXPECT_EQ(outcome(remember_expanded(t.root, std::nullopt, t.at(""), {})), "ok");
    EXPECT_FALSE(fs::exists(dir));
    // The folder as the page spells it is stored, with the list cleaned against that spelling.
    ASSERT_EQ(outcome(remember_expanded(t.root, dir, t.at(""), {t.at("sub"), "/elsewhere", t.at("sub")})), "ok");
    // The list starts with the root in the sent spelling, trailing slash included. "/elsewhere" is
    // dropped and the repeated "sub" is stored once.
    EXPECT_EQ(read_file(dir / kLastFolderFile),
              R"({"path":")" + t.at("") + R"(","expanded":[")" + t.at("") + R"(",")" + t.at("sub") + R"("]})");
}

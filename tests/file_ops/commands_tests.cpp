// Setting the tree root on the TreeRoot state: what is kept, what is
// remembered, what the watcher hears, and that every file operation is
// refused once the root is cleared.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "app/commands/file_ops.hpp"
#include "file_ops/entries.hpp"
#include "file_ops/last_folder.hpp"

using namespace quelnor;
using quelnor::test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// One call to the watcher callback: the root as sent paired with its resolved folder, or no pair
// when the root is cleared, and the start flag.
struct Told {
    std::optional<std::pair<std::string, fs::path>> root;
    bool start;
};

// The callbacks in env capture this, so a Fixture must stay where it was built. The data folder is
// only named here, not created, which lets a test tell from its absence that nothing was
// remembered.
struct Fixture {
    TempDir tmp{"quelnor-tree-root"};
    // canonical needs an existing path, and the constructor has not made "notes" yet, so the name
    // is added after resolving.
    fs::path real = fs::canonical(tmp.path) / "notes";
    fs::path link = tmp.path / "link";
    fs::path data = tmp.path / "data";
    framework::Managed<TreeRoot> state{TreeRoot{}};
    std::vector<Told> told;
    // Read at the time of each call, so a test can change the permission between two calls.
    bool allow = true;
    TreeRootEnv env{
        [this](const fs::path&) { return allow; },
        data,
        [this](SetRoot c, bool start) {
            told.push_back({std::move(c.root), start});
        },
    };
    Fixture() {
        fs::create_directories(real);
        fs::create_symlink(real, link);
    }
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(SetTreeRoot, ALinkedRootIsKeptCanonicalAndRememberedAsSent) {
    Fixture f;
    ASSERT_TRUE(set_tree_root(f.state, f.link.string(), f.env).has_value());
    EXPECT_EQ(tree_root_of(f.state).value(), f.real);
    // A root with no earlier record is remembered with itself as the one expanded folder.
    EXPECT_EQ(read_file(f.data / kLastFolderFile),
              R"({"path":")" + f.link.string() + R"(","expanded":[")" + f.link.string() + R"("]})");
    ASSERT_EQ(f.told.size(), 1u);
    EXPECT_TRUE(f.told[0].start);
    EXPECT_EQ(f.told[0].root, std::make_pair(f.link.string(), f.real));
    // Operations work inside it, with replies in the page's spelling.
    EXPECT_EQ(create_entry(tree_root_of(f.state).value(), f.link.string(), "Notes.md", true).value(), "Notes.md");
    EXPECT_TRUE(fs::exists(f.real / "Notes.md"));
}

// The first call succeeds and tells the watcher once. The count is still one at the end, so none
// of the refusals reached the watcher.
TEST(SetTreeRoot, RefusalsLeaveTheRootAsItWas) {
    Fixture f;
    ASSERT_TRUE(set_tree_root(f.state, f.real.string(), f.env).has_value());
    // The path with ".." leads back to the root already in force and is allowed, yet it is refused
    // for its spelling. The missing folder has an acceptable spelling and permission, so it gets
    // as far as "not-found".
    struct Case {
        std::string path;
        bool allowed;
        std::string result;
    } cases[] = {
        {f.real.string(), false, "outside-root"},  // never picked
        {"notes", true, "outside-root"},
        {f.real.string() + "/../notes", true, "outside-root"},
        {(f.real / "gone").string(), true, "not-found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        f.allow = c.allowed;
        auto r = set_tree_root(f.state, c.path, f.env);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, c.result);
        EXPECT_EQ(tree_root_of(f.state).value(), f.real);
    }
    EXPECT_EQ(f.told.size(), 1u);
}

// The first clear comes before any root was set. It still tells the watcher, with start false, and
// writes no record.
TEST(SetTreeRoot, ClearingRefusesEveryOperationAndNeverStartsTheWatcher) {
    Fixture f;
    ASSERT_TRUE(set_tree_root(f.state, std::nullopt, f.env).has_value());
    ASSERT_EQ(f.told.size(), 1u);
    EXPECT_FALSE(f.told[0].start);
    EXPECT_FALSE(f.told[0].root.has_value());
    EXPECT_FALSE(fs::exists(f.data));

    ASSERT_TRUE(set_tree_root(f.state, f.real.string(), f.env).has_value());
    ASSERT_TRUE(set_tree_root(f.state, std::nullopt, f.env).has_value());
    auto root = tree_root_of(f.state);
    ASSERT_FALSE(root.has_value());
    EXPECT_STREQ(root.error().code, "outside-root");
    // The same root set again keeps its remembered list.
    ASSERT_TRUE(save_last_folder(f.data, {f.real.string(), {f.real.string(), (f.real / "a").string()}}).has_value());
    ASSERT_TRUE(set_tree_root(f.state, f.real.string(), f.env).has_value());
    // Starting the list over would leave one entry, the root alone.
    EXPECT_EQ(load_last_folder(f.data)->expanded.size(), 2u);
}

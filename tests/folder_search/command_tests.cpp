// search_folder's glue: which roots are accepted and when a request takes a
// generation, the decoding of an override, and the reply's exact shape.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"
#include "app/commands/folder_search.hpp"

using namespace quelnor;
using quelnor::test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// These tests call the steps of a search request one after another: a sent root is accepted or
// refused, the accepted run is carried out, and the result is turned into JSON text; decoding of
// an override is checked separately. The accept tests work on a small folder tree on disk, with a
// sibling folder and a link to the root beside it. The generation counter is shared by the whole
// process, so expectations are relative to a value read just before the call. An accepted request
// raises that counter, and this is what makes an earlier run stale.
struct Tree {
    TempDir tmp{"quelnor-search-cmd"};
    // The canonical form matters because accepted roots are compared with this path; a temp folder
    // reached through a link would differ. It reads tmp, so tmp has to be declared first.
    fs::path root = fs::canonical(tmp.path) / "root";
    Tree() {
        fs::create_directories(root / "sub");
        fs::create_directories(tmp.path / "other");
        fs::create_symlink(root, tmp.path / "link");
        // The unnamed stream closes at the end of this statement, so the text is written out
        // before a search reads it.
        std::ofstream(root / "a.md") << "a needle\n";
    }
};

}  // namespace

TEST(FolderSearchCommand, OnlyTheOpenFolderIsSearchedAndOnlyAcceptedRequestsCount) {
    Tree t;
    const Result<fs::path> none = std::unexpected(Error::of("outside-root"));
    struct Case {
        const char* name;
        Result<fs::path> tree_root;
        std::string root;
    } cases[] = {
        {"no folder open", none, t.root.string()},
        {"another folder", t.root, (t.tmp.path / "other").string()},
        {"a folder inside it", t.root, (t.root / "sub").string()},
        {"a relative path", t.root, "root"},
        {"a parent component", t.root, (t.root / "sub/..").string()},
        {"a file", t.root, (t.root / "a.md").string()},
        {"empty", t.root, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each case: a refused request must leave the counter alone, or a mistyped
        // root would cancel a search that is still running.
        const auto before = search_generation().load();
        const auto r = accept_search(c.tree_root, c.root, "needle", true);
        ASSERT_FALSE(r.has_value());
        EXPECT_STREQ(r.error().code, "outside-root");
        EXPECT_EQ(search_generation().load(), before);
    }
    // Three spellings of one folder: as it is, with a trailing slash, and through a link.
    for (const std::string& sent : {t.root.string(), t.root.string() + "/", (t.tmp.path / "link").string()}) {
        SCOPED_TRACE(sent);
        const auto before = search_generation().load();
        auto r = accept_search(t.root, sent, "needle", false);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->root, t.root);
        // The sent spelling is kept beside the resolved root, since the reported paths are built
        // from it.
        EXPECT_EQ(r->run.root, sent);
        EXPECT_EQ(r->run.query, "needle");
        EXPECT_FALSE(r->run.case_sensitive);
        // The run carries the value the counter has just been raised to, so it counts as current
        // until the next accepted request.
        EXPECT_EQ(r->run.generation, before + 1);
        EXPECT_EQ(search_generation().load(), before + 1);
    }
}

TEST(FolderSearchCommand, ASecondRequestCancelsTheFirst) {
    Tree t;
    auto first = accept_search(t.root, t.root.string(), "needle", true);
    auto second = accept_search(t.root, (t.tmp.path / "link").string(), "needle", true);
    ASSERT_TRUE(first && second);
    // The second request has raised the counter by one, so the first run's generation is old
    // before it starts and a.md goes unreported.
    const auto cancelled = run_folder_search(std::move(first->run), first->root, {});
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.files.empty());
    const auto done = run_folder_search(std::move(second->run), second->root, {});
    EXPECT_FALSE(done.cancelled);
    ASSERT_EQ(done.files.size(), 1u);
    EXPECT_EQ(done.files[0].path, (t.tmp.path / "link/a.md").string());
}

TEST(FolderSearchCommand, OverrideDecoding) {
    struct Case {
        const char* json;
        const char* result;  // "path|text" or the rejection reason
    } cases[] = {
        {R"({"path":"/a.md","text":"x\ny","extra":1})", "/a.md|x\ny"},
        {R"({"path":"/a.md","text":""})", "/a.md|"},
        {R"({"text":"x"})", "missing field `path`"},
        {R"({"path":"/a.md"})", "missing field `text`"},
        {R"({"path":"/a.md","text":null})", "invalid type: null, expected a string"},
        {R"({"path":1,"text":"x"})", "invalid type: integer `1`, expected a string"},
        {R"(["/a.md","x"])", "invalid type: sequence, expected struct Override"},
    };
    // One string covers both outcomes. Unknown keys are ignored and an empty text is a valid
    // override, while a missing or null text is refused, and so is an array with the right values
    // in order.
    for (const auto& c : cases) {
        auto r = decode_override(nlohmann::json::parse(c.json));
        EXPECT_EQ(r ? r->path + "|" + r->text : r.error().message(), c.result) << c.json;
    }
}

TEST(FolderSearchCommand, ReplyKeysInOrder) {
    SearchResult empty;
    EXPECT_EQ(search_result_json(empty), R"({"files":[],"total":0,"truncated":false,"cancelled":false})");

    SearchResult r;
    r.total = 1;
    r.truncated = true;
    r.files.push_back({"/r/d/a.md", "d/a.md", true, {{2, 4, 9, 6, "the \"needle\"", 4, false, true}}});
    // Comparing text rather than parsed JSON pins the key order and the escaped quotes too.
    EXPECT_EQ(search_result_json(r),
              R"({"files":[{"path":"/r/d/a.md","rel":"d/a.md","unsaved":true,"hits":[{"line":2,"column":4,)"
              R"("offset":9,"len":6,"preview":"the \"needle\"","previewAt":4,"cutStart":false,"cutEnd":true}]}],)"
              R"("total":1,"truncated":true,"cancelled":false})");
}

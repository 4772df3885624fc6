// Folder search: hits, positions and previews within one text, then walks of
// real trees: what is searched and in which order, the unsaved texts, the hit
// limit and a newer request stopping an older one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "folder_search/folder_search.hpp"

using namespace quelnor;
using quelnor::test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// "line:column:offset:len|preview|previewAt|cutStart cutEnd", cuts as "<" and ">".
std::string show(const SearchHit& h) {
    return std::to_string(h.line) + ":" + std::to_string(h.column) + ":" + std::to_string(h.offset) + ":" +
           std::to_string(h.len) + "|" + h.preview + "|" + std::to_string(h.preview_at) + "|" +
           (h.cut_start ? "<" : "-") + (h.cut_end ? ">" : "-");
}

// Matches with the full hit limit and expects that nothing was left over, so it suits texts with
// few hits. The hits come back as strings, which makes a failed comparison readable.
std::vector<std::string> hits_of(std::string_view text, std::string_view query, bool case_sensitive) {
    TextMatcher m(query, case_sensitive);
    std::vector<SearchHit> hits;
    EXPECT_FALSE(m.match(text, kSearchMaxHits, hits));
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(show(h));
    return out;
}

// Creates missing parent folders, so a test can name a nested file directly. The stream closes on
// return, before a search opens the file. A failed stream ends the program, so that a broken setup
// is not taken for a search result.
void write(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    if (!out) std::abort();
}

// With n = 0 the result is empty, which gives a file without hits.
std::string lines(int n, std::string_view line) {
    std::string s;
    for (int i = 0; i < n; ++i) (s += line) += '\n';
    return s;
}

// A run that no other request can cancel.
SearchRun run_for(const fs::path& root, std::string query, bool case_sensitive = true) {
    SearchRun run;
    run.query = std::move(query);
    run.case_sensitive = case_sensitive;
    run.root = root.string();
    run.generation = 7;
    // A run goes on while this answer equals its generation, here 7 both times.
    run.latest = [] { return std::uint64_t{7}; };
    return run;
}

SearchResult search(const fs::path& root, std::string query, const std::vector<Override>& overrides = {},
                    bool case_sensitive = true) {
    // The same root serves twice: as text in the run, for the reported paths, and as the folder to
    // walk.
    return run_folder_search(run_for(root, std::move(query), case_sensitive), root, overrides);
}

// The mark for unsaved texts lets one comparison check the order of the files and where their text
// came from.
std::vector<std::string> rels(const SearchResult& r) {
    std::vector<std::string> out;
    for (const auto& f : r.files) out.push_back(f.rel + (f.unsaved ? " (unsaved)" : ""));
    return out;
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units

}  // namespace

TEST(FolderSearchLines, PositionsAndPreviews) {
    // A preview reaches 30 units before the hit and 30 after it. A hit at column 30 therefore
    // still shows the start of the line, while at column 31 the preview starts at unit 1 and is
    // marked as cut.
    const std::string x30(30, 'x');
    const std::string x31(31, 'x');
    // With 50 letters on either side of a one-unit hit, the preview covers units 20 up to 81 of
    // 101, so it is cut at both ends and the hit lies at 30 in it. Skipped leading blanks are not
    // marked as a cut: in "\t\tfoo bar" the preview starts at unit 2, which moves the hit from
    // column 6 to 4.
    struct Case {
        const char* name;
        std::string text;
        std::string query;
        bool case_sensitive;
        std::vector<std::string> hits;
    } cases[] = {
        {"column 30 shows the line from its start",
         x30 + "Hit end",
         "Hit",
         true,
         {"1:30:30:3|" + x30 + "Hit end|30|--"}},
        {"column 31 cuts one unit", x31 + "Hit", "Hit", true, {"1:31:31:3|" + x30 + "Hit|30|<-"}},
        {"cut at both ends",
         std::string(50, 'a') + "X" + std::string(50, 'b'),
         "X",
         true,
         {"1:50:50:1|" + std::string(30, 'a') + "X" + std::string(30, 'b') + "|30|<>"}},
        {"leading tabs are not shown", "\t\tfoo bar", "bar", true, {"1:6:6:3|foo bar|4|--"}},
        {"leading blanks never past the hit", " \t x", " \t", true, {"1:0:0:2| \t x|0|--"}},
        {"the start past blanks up to the hit", "  \t x", "\t", true, {"1:2:2:1|\t x|0|--"}},
        {"hits do not overlap", "aaaa", "aa", true, {"1:0:0:2|aaaa|0|--", "1:2:2:2|aaaa|2|--"}},
        {"an odd rest is no hit", "aaa", "aa", true, {"1:0:0:2|aaa|0|--"}},
        {"a character beyond the BMP counts two units",
         "ab\n" + kEmoji + "x",
         "x",
         true,
         {"2:2:5:1|" + kEmoji + "x|2|--"}},
        {"a query beyond the BMP",
         "a" + kEmoji + kEmoji,
         kEmoji,
         true,
         {"1:1:1:2|a" + kEmoji + kEmoji + "|1|--", "1:3:3:2|a" + kEmoji + kEmoji + "|3|--"}},
        {"CRLF: the carriage return counts but is not shown",
         "one\r\ntwo\r\n",
         "o",
         true,
         {"1:0:0:1|one|0|--", "2:2:7:1|two|2|--"}},
        {"CRLF: line 2 starts after both units", "one\r\ntwo\r\n", "two", true, {"2:0:5:3|two|0|--"}},
        {"the carriage return ending a line is not in it", "one\r\nxe\r", "e\r", true, {}},
        {"a carriage return inside a line is", "a\rb\r\n", "\r", true, {"1:1:1:1|a\rb|1|--"}},
        {"a line feed in the query never matches", "a\nb", "a\nb", true, {}},
        {"the piece after the last line feed is a line", "x\n\nx", "x", true, {"1:0:0:1|x|0|--", "3:0:3:1|x|0|--"}},
        {"case kept", "\xC3\xA4rger \xC3\x84RGER", "\xC3\x84RGER", true, {"1:6:6:5|\xC3\xA4rger \xC3\x84RGER|6|--"}},
        {"case ignored: \xC3\x84RGER finds \xC3\xA4rger",
         "Der \xC3\xA4rger",
         "\xC3\x84RGER",
         false,
         {"1:4:4:5|Der \xC3\xA4rger|4|--"}},
        {"case ignored: the preview is the text as written",
         "Der \xC3\x84RGER",
         "\xC3\xA4rger",
         false,
         {"1:4:4:5|Der \xC3\x84RGER|4|--"}},
        {"case ignored: \xC4\xB0STANBUL does not find istanbul", "istanbul", "\xC4\xB0STANBUL", false, {}},
        {"case ignored: nor istanbul \xC4\xB0STANBUL", "\xC4\xB0STANBUL", "istanbul", false, {}},
        {"case ignored: \xC4\xB0 finds itself",
         "\xC4\xB0stanbul",
         "\xC4\xB0STANBUL",
         false,
         {"1:0:0:8|\xC4\xB0stanbul|0|--"}},
        {"case ignored: the Kelvin sign is a k", "5 \xE2\x84\xAA", "k", false, {"1:2:2:1|5 \xE2\x84\xAA|2|--"}},
        {"case ignored beyond the BMP",
         kEmoji + "\xF0\x90\x90\x80!",
         "\xF0\x90\x90\xA8",
         false,
         {"1:2:2:2|" + kEmoji + "\xF0\x90\x90\x80!|2|--"}},
        {"case ignored with CRLF", "A\r\nbA\r\n", "a", false, {"1:0:0:1|A|0|--", "2:1:4:1|bA|1|--"}},
        {"an empty text", "", "a", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hits_of(c.text, c.query, c.case_sensitive), c.hits);
    }
}

// A cut never leaves half of a surrogate pair: the start moves one unit
// earlier, the end one unit later.
TEST(FolderSearchLines, CutsKeepSurrogatePairsWhole) {
    // The hit at column 32: the start s0 = 2 would be the second half of the emoji at 1.
    const std::string head = "a" + kEmoji + std::string(29, 'b');
    // The end e = 32 + 1 + 30 = 63 would be the second half of the emoji at 62.
    const std::string tail = std::string(29, 'c') + kEmoji + "zz";
    const auto hits = hits_of(head + "X" + tail, "X", true);
    ASSERT_EQ(hits.size(), 1u);
    // The head has 1 + 2 + 29 = 32 units. The start moves from 2 to 1, so the hit lies at 32 - 1 =
    // 31 in the preview instead of 30. The end moves from 63 to 64, and the a and the zz stay
    // outside, hence both cut marks.
    EXPECT_EQ(hits[0], "1:32:32:1|" + kEmoji + std::string(29, 'b') + "X" + std::string(29, 'c') + kEmoji + "|31|<>");
}

TEST(FolderSearchLines, TheLimitAndWhatLiesBeyondIt) {
    // The text has three hits. The return value tells whether one more exists beyond the limit, so
    // a limit of 3 gives false although it is used up, and a limit of 0 stores nothing but still
    // reports true. With a limit of 2 the hit beyond lies on the next line.
    struct Case {
        std::size_t limit;
        std::size_t hits;
        bool more;
    } cases[] = {{0, 0, true}, {2, 2, true}, {3, 3, false}, {5, 3, false}};
    for (bool case_sensitive : {true, false}) {
        for (const auto& c : cases) {
            TextMatcher m("a", case_sensitive);
            std::vector<SearchHit> hits;
            EXPECT_EQ(m.match("a a\nb a", c.limit, hits), c.more) << c.limit;
            EXPECT_EQ(hits.size(), c.hits) << c.limit;
        }
    }
}

TEST(FolderSearchLines, AnEmptyQueryMatchesNothing) {
    for (bool case_sensitive : {true, false}) {
        TextMatcher m("", case_sensitive);
        std::vector<SearchHit> hits;
        EXPECT_EQ(m.length(), 0u);
        // An empty string occurs in any text, so it has to be ruled out explicitly; otherwise
        // there would be a hit of length 0 at each position.
        EXPECT_FALSE(m.may_occur("abc"));
        EXPECT_FALSE(m.match("abc", 10, hits));
        EXPECT_TRUE(hits.empty());
    }
}

// may_occur looks at bytes only; it may say yes wrongly, never no.
TEST(FolderSearchLines, TheByteTestNeverMissesAHit) {
    // The two expectations are separate: may is the answer of the byte test, hits what matching
    // finds. Rows with may true and no hits are the permitted wrong yes, such as a\r split by a
    // line end. A row with may false and a hit would be a lost result.
    struct Case {
        std::string text;
        std::string query;
        bool case_sensitive;
        bool may;
        std::size_t hits;
    } cases[] = {
        {"\xC3\xA4rger", "\xC3\xA4r", true, true, 1},
        {"\xC3\x84rger", "\xC3\xA4r", true, false, 0},
        // The bytes occur, split over a carriage return ending the line: no hit.
        {"a\r\n", "a\r", true, true, 0},
        {"Needle", "needle", true, false, 0},
        {"a NeEdLe", "needle", false, true, 1},
        {"a NEEDLE", "Needle", false, true, 1},
        {"needl e", "needle", false, false, 0},
        // Bytes that differ from letters by 0x20 are no letters.
        {"`X", "@x", false, false, 0},
        {"@X", "@x", false, true, 1},
        // Characters beyond ASCII that fold into an ASCII query.
        {"5 \xE2\x84\xAA", "K", false, true, 1},
        {"\xC3\x84RGER", "\xC3\xA4rger", false, true, 1},
        {"\xC3\xA4rger", "\xC3\x84RGER", false, true, 1},
        {"ARGER", "\xC3\x84rger", false, false, 0},
        {"\xE1\xBA\x9E", "\xC3\x9F", false, true, 1},
        {"\xC3\x9F", "\xE1\xBA\x9E", false, true, 1},
        {"istanbul", "\xC4\xB0STANBUL", false, false, 0},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false, true, 1},
        {"\xF0\x90\x90\x80", "x\xF0\x90\x90\xA8", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.query);
        TextMatcher m(c.query, c.case_sensitive);
        std::vector<SearchHit> hits;
        // Matching runs whatever may_occur says, so a hit that the byte test would have hidden
        // still shows up in the count.
        m.match(c.text, 10, hits);
        EXPECT_EQ(hits.size(), c.hits);
        EXPECT_EQ(m.may_occur(c.text), c.may);
    }
}

TEST(FolderSearch, AnEmptyQueryFindsNothingWithoutReading) {
    TempDir tmp("quelnor-search");
    write(tmp.path / "a.md", "anything");
    // The second root does not exist. An empty query gives the same plain empty result there,
    // neither cancelled nor truncated, and the override does not change that.
    for (const fs::path& root : {tmp.path, tmp.path / "gone"}) {
        const auto r = search(root, "", {{(tmp.path / "a.md").string(), "x"}});
        EXPECT_TRUE(r.files.empty());
        EXPECT_EQ(r.total, 0u);
        EXPECT_FALSE(r.truncated);
        EXPECT_FALSE(r.cancelled);
    }
}

TEST(FolderSearchWalk, WhatIsSearchedAndInWhichOrder) {
    TempDir tmp("quelnor-search");
    const fs::path r = tmp.path / "root";
    for (const char* f : {
             "b.md",
             "a.md",
             "sub/z.md",
             "sub/deeper/y.md",
             "Sub2/x.txt",
             "Node_Modules/n.md",
             "docs.MD",
             "notes.markdown",
             "file10.md",
             "file7.md",
             "file007.md",
             // Never searched:
             ".git/config.md",
             ".hidden.md",
             ".dir/in.md",
             "node_modules/m.md",
             "sub/node_modules/m.md",
             "image.png",
             "readme",
             "notes.mdx",
             "plain.md.bak",
         })
        write(r / f, "a needle here\n");
    // This file holds the query but also a byte that is not valid UTF-8, and the whole file is
    // left out. The next one has valid text but such a byte in its name, and is left out as well.
    write(r / "bad.md", "needle \xFF\n");
    write(r / "bad\xFFname.md", "needle\n");
    write(r / "bom.md", "\xEF\xBB\xBFneedle\n");
    write(r / "empty.md", "");
    // Links met during the walk are not followed. link.md would report a.md a second time, sublink
    // would repeat the sub folder, and sub/loop leads back to its own parent, so following it
    // would descend again and again.
    fs::create_symlink("a.md", r / "link.md");
    fs::create_symlink("..", r / "sub/loop");
    fs::create_symlink(r / "sub", r / "sublink");
    // Opening a FIFO for reading normally blocks until a writer appears. The walk has to pass it
    // by although its name ends in .md, or this test would hang.
    ASSERT_EQ(::mkfifo((r / "fifo.md").c_str(), 0600), 0);

    const auto result = search(r, "needle");
    // At each level folders come before files, and both follow the natural order: sub before Sub2,
    // file7 before file10. Inside sub, deeper/y.md therefore precedes z.md. Extensions match in
    // any letter case, as docs.MD shows, but the skipped folder name does not: Node_Modules is
    // searched while node_modules is not.
    EXPECT_EQ(rels(result), (std::vector<std::string>{"Node_Modules/n.md", "sub/deeper/y.md", "sub/z.md", "Sub2/x.txt",
                                                      "a.md", "b.md", "bom.md", "docs.MD", "file007.md", "file7.md",
                                                      "file10.md", "notes.markdown"}));
    EXPECT_EQ(result.total, 12u);
    EXPECT_FALSE(result.truncated);
    EXPECT_FALSE(result.cancelled);
    for (const auto& f : result.files) {
        EXPECT_EQ(f.path, r.string() + "/" + f.rel);
        ASSERT_EQ(f.hits.size(), 1u);
    }
    // The byte-order mark of a file on disk is not part of its text.
    EXPECT_EQ(show(result.files[6].hits[0]), "1:0:0:6|needle|0|--");
}

TEST(FolderSearchWalk, PathsBeginWithTheRootAsSent) {
    TempDir tmp("quelnor-search");
    write(tmp.path / "real/d/a.md", "needle");
    fs::create_symlink(tmp.path / "real", tmp.path / "link");
    // The trailing slash in the second spelling must not lead to a double slash in the reported
    // path.
    for (const std::string& sent : {(tmp.path / "link").string(), (tmp.path / "link").string() + "/"}) {
        SearchRun run = run_for(tmp.path / "real", "needle");
        run.root = sent;
        // The walk runs on the real folder while the paths start with the link, so a client gets
        // back the spelling it sent.
        const auto result = run_folder_search(std::move(run), fs::canonical(tmp.path / "real"), {});
        ASSERT_EQ(result.files.size(), 1u);
        EXPECT_EQ(result.files[0].path, (tmp.path / "link").string() + "/d/a.md");
        EXPECT_EQ(result.files[0].rel, "d/a.md");
    }
}

TEST(FolderSearchWalk, SixtyFourLevelsDownAndNoFurther) {
    TempDir tmp("quelnor-search");
    fs::path dir = tmp.path;
    // One matching file at each depth from 1 to 65 makes the limit visible: at64.md is found,
    // at65.md is not, which leaves 64 files.
    for (int depth = 1; depth <= 65; ++depth) {
        dir /= "d" + std::to_string(depth);
        write(dir / ("at" + std::to_string(depth) + ".md"), "needle");
    }
    const auto result = search(tmp.path, "needle");
    ASSERT_EQ(result.files.size(), 64u);
    // Folders come before files, so the deepest file is reported first and the one nearest the
    // root last.
    EXPECT_TRUE(result.files.front().rel.ends_with("/d64/at64.md"));
    EXPECT_EQ(result.files.back().rel, "d1/at1.md");
}

TEST(FolderSearchWalk, SizeLimitOnDisk) {
    TempDir tmp("quelnor-search");
    std::string at_limit(kSearchMaxBytes, 'x');
    // The query sits in the last six bytes, so finding it shows that a file of exactly the
    // permitted size is read to its end. One byte more and the file is left out, although the
    // query is in it too.
    at_limit.replace(at_limit.size() - 6, 6, "needle");
    write(tmp.path / "a.md", at_limit);
    write(tmp.path / "b.md", at_limit + "x");
    EXPECT_EQ(rels(search(tmp.path, "needle")), std::vector<std::string>{"a.md"});
}

TEST(FolderSearchOverrides, TheUnsavedTextIsSearchedInsteadOfTheDisk) {
    TempDir tmp("quelnor-search");
    const fs::path r = tmp.path;
    // Larger than the limit on disk and without the text; the unsaved text has it.
    write(r / "big.md", std::string(kSearchMaxBytes + 10, 'x'));
    write(r / "a.md", "needle on disk\n");
    // A hard link gives one file two names, both of which the walk meets. The symbolic link below
    // has no document extension and serves just to name a.md in an override.
    ASSERT_EQ(::link((r / "a.md").c_str(), (r / "hard.md").c_str()), 0);
    fs::create_symlink("a.md", r / "alias");
    write(r / "c.md", "needle on disk\n");
    write(r / "d.md", "nothing\n");
    write(r / "e.md", "needle on disk\n");
    // An override replaces the text on disk even when it yields nothing: c.md has lost the query,
    // and the text for e.md is over the size limit, so neither falls back to its disk content. An
    // override does not add a file either: gone.md is not on disk and stays out of the result.
    const std::vector<Override> overrides = {
        {(r / "big.md").string(), "line\nthe needle\n"},
        // Named through a link: the file it names is meant.
        {(r / "alias").string(), "first\nneedle needle"},
        {(r / "c.md").string(), "no longer"},
        {(r / "d.md").string(), "\xEF\xBB\xBFneedle"},
        {(r / "e.md").string(), std::string(kSearchMaxBytes + 1, 'n') + "needle"},
        {(r / "gone.md").string(), "needle"},
    };
    const auto result = search(r, "needle", overrides);
    // hard.md is the same file as a.md: its override was used up there.
    EXPECT_EQ(rels(result),
              (std::vector<std::string>{"a.md (unsaved)", "big.md (unsaved)", "d.md (unsaved)", "hard.md"}));
    ASSERT_EQ(result.files.size(), 4u);
    EXPECT_EQ(result.files[0].hits.size(), 2u);
    EXPECT_EQ(show(result.files[0].hits[1]), "2:7:13:6|needle needle|7|--");
    EXPECT_EQ(show(result.files[1].hits[0]), "2:4:9:6|the needle|4|--");
    // An unsaved text keeps its byte-order mark: one unit before the hit.
    EXPECT_EQ(show(result.files[2].hits[0]), "1:1:1:6|\xEF\xBB\xBFneedle|1|--");
    EXPECT_EQ(show(result.files[3].hits[0]), "1:0:0:6|needle on disk|0|--");
}

TEST(FolderSearchLimits, ExactlyTheLimitIsNotTruncated) {
    struct Case {
        // Truncated means that a hit was left out, not that the limit was reached: 600 + 400 is
        // complete, 600 + 401 is not. A file with no kept hit gets no entry, which is why kept can
        // be shorter than per_file.
        std::vector<int> per_file;  // hits in a.md, b.md, c.md
        std::vector<std::size_t> kept;
        bool truncated;
    } cases[] = {
        {{1000, 0, 0}, {1000}, false},
        {{1001, 0, 0}, {1000}, true},
        {{600, 400, 0}, {600, 400}, false},
        {{600, 401, 5}, {600, 400}, true},
        // The limit is full: the next hit, in the next file, ends the search.
        {{1000, 0, 1}, {1000}, true},
    };
    for (bool case_sensitive : {true, false}) {
        for (const auto& c : cases) {
            // A new folder for each case keeps files of the previous one out of the count.
            TempDir tmp("quelnor-search");
            const char* names[] = {"a.md", "b.md", "c.md"};
            for (int i = 0; i < 3; ++i) write(tmp.path / names[i], lines(c.per_file[i], "hit"));
            const auto result = search(tmp.path, "hit", {}, case_sensitive);
            std::vector<std::size_t> kept;
            for (const auto& f : result.files) kept.push_back(f.hits.size());
            EXPECT_EQ(kept, c.kept);
            EXPECT_EQ(result.truncated, c.truncated);
            // The total counts the hits that were kept, so it stops at 1000 and does not tell how
            // many exist.
            EXPECT_EQ(result.total, std::min(1000, c.per_file[0] + c.per_file[1] + c.per_file[2]));
        }
    }
}

// More folders than the walk keeps open at once, each document read on
// whichever thread: the order and the cut are those of the walk.
TEST(FolderSearchLimits, ManyFoldersKeepTheWalkOrderAndTheCut) {
    TempDir tmp("quelnor-search");
    // Three hits per file: 333 files give 999, so file 334 adds one hit and reaches 1000. The
    // remaining 16 folders must not appear, and the names sort by number, f2 before f10.
    for (int i = 1; i <= 350; ++i) write(tmp.path / ("f" + std::to_string(i)) / "d.md", "hit\nhit hit\n");
    std::vector<std::string> want;
    for (int i = 1; i <= 334; ++i) want.push_back("f" + std::to_string(i) + "/d.md");
    for (bool case_sensitive : {true, false}) {
        // Threads may finish in a different order each time, so the search is repeated; the result
        // has to stay the same.
        for (int round = 0; round < 3; ++round) {
            const auto result = search(tmp.path, "hit", {}, case_sensitive);
            EXPECT_EQ(rels(result), want);
            EXPECT_TRUE(result.truncated);
            EXPECT_EQ(result.total, 1000u);
            ASSERT_EQ(result.files.size(), 334u);
            EXPECT_EQ(result.files[332].hits.size(), 3u);
            ASSERT_EQ(result.files[333].hits.size(), 1u);
            EXPECT_EQ(show(result.files[333].hits[0]), "1:0:0:3|hit|0|--");
        }
    }
}

// A newer request is seen at the next file: the older one answers with what
// it has, and no folder is entered after that.
TEST(FolderSearchCancel, ANewerRequestStopsTheWalkAtItsNextFile) {
    TempDir tmp("quelnor-search");
    for (const char* f : {"a/1.md", "a/2.md", "a/3.md", "b/4.md", "c/d/5.md", "top.md"}) write(tmp.path / f, "needle");
    // The number of files that are searched before the newer request shows up.
    for (int newer_after = 0; newer_after <= 3; ++newer_after) {
        SearchRun run = run_for(tmp.path, "needle");
        int asked = 0;
        // Answers 7, the run's own generation, for the first newer_after calls and 8 from then on.
        // With newer_after = 2 the third call reports the newer request, so a/1.md and a/2.md are
        // in the result and asked ends at 3.
        run.latest = [&] { return ++asked > newer_after ? std::uint64_t{8} : std::uint64_t{7}; };
        const auto result = run_folder_search(std::move(run), tmp.path, {});
        const std::vector<std::string> all = {"a/1.md", "a/2.md", "a/3.md", "b/4.md"};
        EXPECT_EQ(rels(result), std::vector<std::string>(all.begin(), all.begin() + newer_after));
        EXPECT_TRUE(result.cancelled);
        // Cancelled and truncated are separate: the hits found so far are returned without a claim
        // that the limit was reached.
        EXPECT_FALSE(result.truncated);
        EXPECT_EQ(result.total, static_cast<std::uint32_t>(newer_after));
        // The counter is asked once per file and not again after the answer that stops the run. An
        // extra check per folder or at the end would change this count.
        EXPECT_EQ(asked, newer_after + 1);
    }
}

TEST(FolderSearchCancel, TheProcessWideCounterStopsOlderRuns) {
    TempDir tmp("quelnor-search");
    write(tmp.path / "a.md", "needle");
    SearchRun older = run_for(tmp.path, "needle");
    older.latest = [] { return search_generation().load(); };
    // fetch_add returns the value before the addition, so adding 1 gives the number this run has
    // just taken.
    older.generation = search_generation().fetch_add(1) + 1;
    // The copy keeps the query, the root and the function reading the shared counter; the next
    // line gives it a later generation, which makes the older run stale.
    SearchRun newer = older;
    newer.generation = search_generation().fetch_add(1) + 1;
    const auto stopped = run_folder_search(std::move(older), tmp.path, {});
    // The older run is stale before it begins, so it stops at its first file and reports nothing,
    // while the newer one over the same folder finds a.md.
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.files.empty());
    const auto done = run_folder_search(std::move(newer), tmp.path, {});
    EXPECT_FALSE(done.cancelled);
    EXPECT_EQ(done.files.size(), 1u);
}

// Document paths, disk states, fingerprints and the guarded save, on real
// files in a temporary folder.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/fs_util.hpp"
#include "doc_io/doc_io.hpp"
#include "test_files.hpp"

using namespace quelnor;
using quelnor::testing::append_file;
using quelnor::testing::read_file;
using quelnor::testing::temp_files;
using quelnor::testing::TempDir;
using quelnor::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Puts everything in scope, so a refusal in a test that uses it must come from another rule.
const AllowFn kAllowAll = [](const fs::path&) { return true; };

// Allows only what lies inside `dir`.
AllowFn allow_under(fs::path dir) {
    // The folder is moved into the function, which outlives this call. Callers must pass it
    // already resolved, because only the path asked about is resolved here.
    return [dir = std::move(dir)](const fs::path& p) {
        // Resolves links, and also accepts paths whose last parts don't exist yet, as with a new
        // document.
        const std::string s = fs::weakly_canonical(p).string();
        // The added slash keeps a sibling out: for "/tmp/a", the path "/tmp/ab/x.md" doesn't
        // match.
        return s.starts_with(dir.string() + "/");
    };
}

DiskState text(std::string t) { return {DiskState::Kind::Text, std::move(t)}; }
const DiskState kMissing{DiskState::Kind::Missing, {}};
const DiskState kUnreadable{DiskState::Kind::Unreadable, {}};

// Turns a result into one string, so that tables can hold the error code and its detail together,
// as in "not-found: real.md".
std::string describe(const Result<>& r) { return r ? "ok" : r.error().to_string(); }

// Records every own-write note a save sends.
struct Notes {
    std::vector<std::pair<std::string, std::string>> seen;
    // The function points back to this object, which must live until the save returns. A
    // temporary, as in Notes().fn() within the call's arguments, lasts just long enough.
    OwnWriteFn fn() {
        return [this](const std::string& p, const std::string& h) { seen.emplace_back(p, h); };
    }
};

}  // namespace

// Nothing is created on disk here: paths under "/x" pass though no such file is made, so this
// check judges the path's text alone.
TEST(DocPaths, RequestPathRules) {
    // ".." is refused only as a whole path component: "/a/../b.md" fails while "/x/..md" passes. A
    // lone "." component and a trailing slash do no harm. "/x/.md" fails because a leading dot
    // starts a hidden name, not an extension. The last row has a byte in its extension that is not
    // UTF-8, and must be refused without trouble.
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {
        {"/a/../b.md", false},
        {"b.md", false},
        {"", false},
        {"/", false},
        {"/a/./b.md", true},
        {"/x/README.MD", true},
        {"/x/notes.Markdown", true},
        {"/x/plain.TxT", true},
        {"/x/.md", false},
        {"/x/notes", false},
        {"/x/a.md.bak", false},
        {"/x/a.", false},
        {"/x/notes.md/", true},
        {"/x/..", false},
        {"/x/..md", true},
        {"/x/ü.md", true},
        {"/x/a.m\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = check_request_path(c.path);
        EXPECT_EQ(r.has_value(), c.ok);
        if (!r) {
            // Each refusal gives the same error, even for a relative or empty path.
            EXPECT_EQ(r.error(), Error::of("not-markdown"));
        }
    }
}

// Both names must be document names, the one asked for and the one a link leads to. So
// "disguised.md" fails for its target and "link.html" for itself.
TEST(DocPaths, CheckDocPathLooksAtTheFileAndItsRealName) {
    TempDir d;
    write_file(d / "real.md", "x");
    write_file(d / "page.html", "x");
    fs::create_symlink(d / "page.html", d / "disguised.md");
    fs::create_symlink(d / "real.md", d / "link.html");
    // The name passes but a folder is not a file, so the answer is "not-found" rather than
    // "not-markdown".
    fs::create_directory(d / "folder.md");

    struct Case {
        std::string path;
        std::string result;
    } cases[] = {
        {d / "real.md", "ok"},
        {d / "disguised.md", "not-markdown"},
        {d / "link.html", "not-markdown"},
        {d / "page.html", "not-markdown"},
        {d / "folder.md", "not-found: " + (d / "folder.md")},
        {d / "absent.md", "not-found: " + (d / "absent.md")},
        {"real.md", "not-found: real.md"},
        {d / "sub/../real.md", "not-found: " + (d / "sub/../real.md")},
    };
    // Relative paths and paths with ".." come back as "not-found" here, with the path as it was
    // given, whereas check_request_path calls them "not-markdown".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(describe(check_doc_path(c.path)), c.result);
    }
}

TEST(ReadDiskState, SizeLimitByteOrderMarkAndUtf8) {
    TempDir d;
    // The limit is inclusive: kMaxDocBytes bytes are read, one more is unreadable. One leading
    // byte order mark is dropped, and a second one counts as text. Two of the mark's three bytes
    // are neither a mark nor valid UTF-8. Overlong forms and surrogate halves are refused as well,
    // and line endings come through unchanged.
    struct Case {
        const char* name;
        std::string bytes;
        DiskState expected;
    } cases[] = {
        {"limit.md", std::string(kMaxDocBytes, 'a'), text(std::string(kMaxDocBytes, 'a'))},
        {"over.md", std::string(kMaxDocBytes + 1, 'a'), kUnreadable},
        {"bom-only.md", "\xEF\xBB\xBF", text("")},
        {"half-bom.md", "\xEF\xBB", kUnreadable},
        {"bom.md", "\xEF\xBB\xBF# Title\n", text("# Title\n")},
        {"two-boms.md", "\xEF\xBB\xBF\xEF\xBB\xBFx", text("\xEF\xBB\xBFx")},
        {"crlf.md", "a\r\nb\r\n", text("a\r\nb\r\n")},
        {"empty.md", "", text("")},
        {"overlong.md", "a\xC0\x80", kUnreadable},
        {"surrogate.md", "\xED\xA0\x80", kUnreadable},
        {"latin1.md", "caf\xE9", kUnreadable},
        {"emoji.md", "\xF0\x9F\x98\x80", text("\xF0\x9F\x98\x80")},
        {"page.html", "<p>", kUnreadable},  // not a document name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(d / c.name, c.bytes);
        EXPECT_TRUE(read_disk_state(d / c.name, kAllowAll) == c.expected);
    }
}

TEST(ReadDiskState, MissingFoldersAndLinks) {
    TempDir d, outside;
    // A folder counts as missing, not as unreadable, even with a document's name.
    fs::create_directory(d / "folder.md");
    write_file(outside / "target.md", "linked");
    fs::create_symlink(outside / "target.md", d / "link.md");
    fs::create_symlink(d / "nowhere.md", d / "dangling.md");

    EXPECT_TRUE(read_disk_state(d / "folder.md", kAllowAll) == kMissing);
    EXPECT_TRUE(read_disk_state(d / "absent.md", kAllowAll) == kMissing);
    EXPECT_TRUE(read_disk_state(d / "dangling.md", kAllowAll) == kMissing);
    // The scope is asked about the link's target, not about the link.
    EXPECT_TRUE(read_disk_state(d / "link.md", kAllowAll) == text("linked"));
    // The link lies inside the allowed folder but its target doesn't, and the target decides. The
    // next line allows the target's folder instead, and the same link can be read.
    EXPECT_TRUE(read_disk_state(d / "link.md", allow_under(d.path())) == kUnreadable);
    EXPECT_TRUE(read_disk_state(d / "link.md", allow_under(outside.path())) == text("linked"));

    // Named like documents, but nothing to read: answered at once, never read.
    ASSERT_EQ(::mkfifo((d / "pipe.md").c_str(), 0600), 0);
    // Opening a pipe for reading can block until someone writes, and /dev/zero never ends, so an
    // implementation that opened or read these first would hang the test instead of failing an
    // assertion.
    fs::create_symlink("/dev/zero", d / "zero.md");
    for (const char* name : {"pipe.md", "zero.md", "folder.md"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_disk_state(d / name, kAllowAll) == kMissing);
        EXPECT_EQ(disk_fingerprint(d / name, kAllowAll).kind, DiskState::Kind::Missing);
        EXPECT_TRUE(check_doc_path(d / name).error() == Error::of("not-found", d / name));
    }
}

// disk_fingerprint must reach the same kind and hash as reading the whole text and hashing it,
// including the dropped mark and the UTF-8 check.
TEST(DiskFingerprint, StreamsWhatReadDiskStateWouldHash) {
    TempDir d;
    // Sequences cut by the 64 KiB pieces the file is read in must still count as UTF-8.
    std::string across(65535, 'a');
    // The first piece holds 65536 bytes: 65535 letters and then E2. The rest of that character, 9C
    // 93, opens the second piece, so the check must carry its state across.
    across += "\xE2\x9C\x93 tail";
    // "cut-at-end.md" is the opposite of "across.md": its last character lacks its third byte and
    // no further piece brings it, so the file must be unreadable at the end.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"plain.md", "hello\r\n"}, {"bom.md", "\xEF\xBB\xBFtitle"}, {"bom-only.md", "\xEF\xBB\xBF"},  {"tiny.md", "a"},
        {"across.md", across},     {"latin1.md", "caf\xE9"},        {"cut-at-end.md", "ok \xE2\x9C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(d / c.name, c.bytes);
        const DiskState state = read_disk_state(d / c.name, kAllowAll);
        const DiskFingerprint fp = disk_fingerprint(d / c.name, kAllowAll);
        EXPECT_EQ(fp.kind, state.kind);
        // A file that isn't text has an empty hash, so callers must look at the kind before they
        // compare hashes.
        EXPECT_EQ(fp.hash, state.kind == DiskState::Kind::Text ? text_fingerprint(state.text) : "");
    }
}

// The first two digests are the well-known SHA-256 values of the empty text and of "abc", so the
// fingerprint is plain SHA-256 in lower-case hex, with nothing mixed in.
TEST(Fingerprint, EqualsTheRecordedDigests) {
    // The page's sha256Hex must give the same values for these texts.
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a\r\nb\r\n", "58055bdcc73787eb88c78d36f0b4939e9c5dc1c3ad17e25cc85a6833cf1a0cab"},
        {"\xF0\x9F\x98\x80 emoji", "c5db20e64d86b693d8e312b379cfdd211311f63f3743831e6f4139344b39d762"},
        {"\xEF\xBF\xBD", "83d544ccc223c057d2bf80d3f2a32982c32c3c0db8e2674820da5064783fb097"},
        {"\xEF\xBB\xBFx", "84144a41283d6dc344addf4e83189d83fdd656439675abf54e6f44ccb73b4eb6"},
        {"caf\xC3\xA9 e\xCC\x81", "c0e85d7c818c1855411a087bfa771f1a8644d1ccfa00e7a7e9298807b4b87276"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_fingerprint(c.text), c.digest) << c.text;
}

// The web interface keeps its own table of texts and digests; both sides must
// agree with it.
TEST(Fingerprint, AgreesWithTheWebInterfacesTable) {
    std::ifstream in(QUELNOR_WEB_FINGERPRINT_CASES);
    // The path is set at build time. Where the table is absent the test is skipped, not failed.
    if (!in) GTEST_SKIP() << "no table at " << QUELNOR_WEB_FINGERPRINT_CASES;
    const auto table = nlohmann::json::parse(in);
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(table.at("cases").empty());
    for (const auto& c : table.at("cases"))
        EXPECT_EQ(text_fingerprint(c.at("text").get<std::string>()), c.at("sha256").get<std::string>())
            << c.at("name").get<std::string>();
}

// Compares the raw strings, not parsed JSON, so the order of the keys counts too. The kinds
// without text have no "text" key at all, not an empty one.
TEST(DiskStateJson, KindFirstAndExactShape) {
    EXPECT_EQ(disk_state_json(text("a \"q\"\n")), R"({"kind":"text","text":"a \"q\"\n"})");
    EXPECT_EQ(disk_state_json(kMissing), R"({"kind":"missing"})");
    EXPECT_EQ(disk_state_json(kUnreadable), R"({"kind":"unreadable"})");
}

// Runs a save under each kind of expectation, against files that match it and files that don't,
// and checks the result, the bytes left on disk and the note sent.
TEST(SaveDocument, TheExpectationGuardsTheFile) {
    enum class Exp { TextOf, Missing, Any };
    // No file and an empty file are different states: expecting "missing" succeeds for the first
    // and is refused for the second. An unreadable file matches neither Text nor Missing, not even
    // when the expected hash was made from its very bytes.
    struct Case {
        const char* name;
        std::optional<std::string> before;  // none: no file
        Exp kind;
        std::string hash_of;  // TextOf: the text whose fingerprint is expected
        const char* result;
    } cases[] = {
        {"text matches", "old", Exp::TextOf, "old", "ok"},
        {"stale hash", "old", Exp::TextOf, "older", "disk-changed"},
        {"text but gone", std::nullopt, Exp::TextOf, "", "disk-changed"},
        {"text of the bom-less content", "\xEF\xBB\xBFold", Exp::TextOf, "old", "ok"},
        {"text but unreadable", "\xFF", Exp::TextOf, "\xFF", "disk-changed"},
        {"missing and absent", std::nullopt, Exp::Missing, "", "ok"},
        {"missing but an empty file", "", Exp::Missing, "", "disk-changed"},
        {"missing but unreadable", "\xFF", Exp::Missing, "", "disk-changed"},
        {"any over a file", "old", Exp::Any, "", "ok"},
        {"any, new file", std::nullopt, Exp::Any, "", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const std::string path = d / "doc.md";
        if (c.before) write_file(path, *c.before);
        // Only a Text expectation carries a hash; the other two leave it empty.
        Expect expect{c.kind == Exp::TextOf    ? Expect::Kind::Text
                      : c.kind == Exp::Missing ? Expect::Kind::Missing
                                               : Expect::Kind::Any,
                      c.kind == Exp::TextOf ? text_fingerprint(c.hash_of) : ""};
        Notes notes;
        const std::string content = "new \xE2\x9C\x93 text\r\n";
        auto r = save_document(path, content, expect, kAllowAll, notes.fn());

        EXPECT_EQ(describe(r), c.result);
        const bool had_bom = c.before && c.before->starts_with("\xEF\xBB\xBF");
        // After a save the file holds the new content, with the mark put back if it had one. After
        // a refusal it must equal what was there before; where there was no file, read_file must
        // still find none.
        EXPECT_EQ(read_file(path), r ? std::optional((had_bom ? "\xEF\xBB\xBF" : "") + content) : c.before);
        EXPECT_TRUE(temp_files(d.path()).empty());
        if (r) {
            ASSERT_EQ(notes.seen.size(), 1u);
            EXPECT_EQ(notes.seen[0].first, path);
            // The hash in the note is that of the text without the mark, even where the file on
            // disk begins with one.
            EXPECT_EQ(notes.seen[0].second, text_fingerprint(content));
        } else {
            EXPECT_TRUE(notes.seen.empty()) << "the watcher must not hear of a write that did not happen";
        }
    }
}

// The expectation is Any throughout, so no refusal here can come from the file's content; the
// path, the scope or the write itself must cause it.
TEST(SaveDocument, RefusalsLeaveNothingBehind) {
    TempDir d, outside;
    write_file(d / "doc.md", "old");
    write_file(d / "page.html", "<p>");
    write_file(outside / "far.md", "far");
    fs::create_symlink(d / "page.html", d / "to-html.md");
    fs::create_symlink(outside / "far.md", d / "to-outside.md");
    const AllowFn scope = allow_under(d.path());

    // "to-html.md" passes as a name but leads to a page that is no document. save_document reports
    // that as "no-doc-permission", where check_doc_path says "not-markdown". The last row is in
    // scope, because missing folders can still be resolved, and fails only when the file is to be
    // written.
    struct Case {
        std::string path;
        const char* result;
    } cases[] = {
        {d / "sub/../doc.md", "not-markdown"},
        {"doc.md", "not-markdown"},
        {d / "page.html", "not-markdown"},
        {outside / "far.md", "no-doc-permission"},
        {d / "to-html.md", "no-doc-permission"},
        {d / "to-outside.md", "no-doc-permission"},
        {d / "no-folder/new.md", "write-failed: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Notes notes;
        EXPECT_EQ(describe(save_document(c.path, "new", Expect{Expect::Kind::Any, {}}, scope, notes.fn())), c.result);
        // This holds for the failed write too, so the note must come after the temporary file has
        // been created.
        EXPECT_TRUE(notes.seen.empty());
    }
    EXPECT_EQ(read_file(d / "doc.md"), "old");
    EXPECT_EQ(read_file(d / "page.html"), "<p>");
    EXPECT_EQ(read_file(outside / "far.md"), "far");
    EXPECT_TRUE(temp_files(d.path()).empty());
    // The other folder is checked as well, because a save through a link puts its temporary file
    // beside the target.
    EXPECT_TRUE(temp_files(outside.path()).empty());
}

TEST(SaveDocument, ThroughALinkTheTargetIsReplacedAndTheLinkKept) {
    TempDir a, b;
    write_file(b / "real.md", "old");
    fs::create_symlink(b / "real.md", a / "link.md");
    // Watch where the new content waits, still unnamed: beside the real file.
    auto open_files_in = [](const fs::path& dir) {
        int n = 0;
        // Linux lists one link here for each open descriptor. A file without a name still shows a
        // path inside its folder, so it can be counted though no directory listing has it.
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            // A descriptor may close while the list is read. The error code turns that into an
            // empty path, which doesn't match, instead of an exception.
            std::error_code ec;
            if (fs::read_symlink(e.path(), ec).parent_path() == dir) ++n;
        }
        return n;
    };
    int temps_in_b = 0;
    // The count is taken inside the note, since the save has its new content open then and not yet
    // in place. After the return there would be nothing to see.
    auto r = save_document(a / "link.md", "new", Expect{Expect::Kind::Text, text_fingerprint("old")}, kAllowAll,
                           [&](const std::string&, const std::string&) { temps_in_b = open_files_in(b.path()); });
    ASSERT_TRUE(r) << describe(r);
    EXPECT_TRUE(fs::is_symlink(a / "link.md"));
    EXPECT_EQ(fs::read_symlink(a / "link.md"), b / "real.md");
    EXPECT_EQ(read_file(b / "real.md"), "new");
    // Exactly one: the new content is waiting in the target's folder, where a rename stays within
    // one file system.
    EXPECT_EQ(temps_in_b, 1);
    EXPECT_TRUE(temp_files(a.path()).empty());
    EXPECT_TRUE(temp_files(b.path()).empty());
}

// The save puts a new file in the old one's place, so permissions and attributes survive only if
// they are copied over.
TEST(SaveDocument, ModeAndExtendedAttributesSurvive) {
    TempDir d;
    const std::string path = d / "doc.md";
    write_file(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Some file systems refuse user attributes. The result is remembered so that the permission
    // checks still run, and the test reports itself as skipped only at the end.
    const bool xattrs = ::setxattr(path.c_str(), "user.quelnor-test", "kept", 4, 0) == 0;

    ASSERT_TRUE(save_document(path, "new", Expect{Expect::Kind::Text, text_fingerprint("old")}, kAllowAll,
                              [](const std::string&, const std::string&) {}));
    struct stat st = {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (xattrs) {
        // The attribute was stored as four bytes without a terminator. The zeroed buffer supplies
        // one for the string comparison.
        char buf[16] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.quelnor-test", buf, sizeof buf), 4);
        EXPECT_STREQ(buf, "kept");
    }

    // A new document gets the ordinary creation mode.
    const std::string fresh = d / "fresh.md";
    ASSERT_TRUE(save_document(fresh, "x", Expect{Expect::Kind::Missing, {}}, kAllowAll,
                              [](const std::string&, const std::string&) {}));
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, default_create_mode());
    if (!xattrs) GTEST_SKIP() << "this file system refuses user extended attributes";
}

// Another program writes between the expectation check and the rename: the
// save must step back with "disk-changed" and keep the other program's bytes.
TEST(SaveDocument, AWriteLandingBeforeTheSwapIsNeverOverwritten) {
    // How other programs write: into the same file, or a new file renamed over it.
    enum class Writer { InPlace, Append, RenameOver };
    // The first two ways change the existing file; the third puts a different file under the same
    // name. A guard that watched just the content of the file it had opened would miss the third.
    const auto write_theirs = [](Writer w, const std::string& path) {
        switch (w) {
        case Writer::InPlace: write_file(path, "theirs"); break;
        case Writer::Append: append_file(path, " and theirs"); break;
        case Writer::RenameOver:
            write_file(path + ".new", "theirs");
            fs::rename(path + ".new", path);
            break;
        }
    };
    // With a Missing expectation there is no old file to compare, so the swap itself must refuse
    // to replace one that has appeared meanwhile. "text, appended" expects "old and theirs", which
    // shows that nothing of the other program's work is lost.
    struct Case {
        const char* name;
        std::optional<std::string> before;
        Expect::Kind kind;
        Writer writer;
        const char* result;
        const char* after;
    } cases[] = {
        {"text, in place", "old", Expect::Kind::Text, Writer::InPlace, "disk-changed", "theirs"},
        {"text, appended", "old", Expect::Kind::Text, Writer::Append, "disk-changed", "old and theirs"},
        {"text, renamed over", "old", Expect::Kind::Text, Writer::RenameOver, "disk-changed", "theirs"},
        {"missing", std::nullopt, Expect::Kind::Missing, Writer::InPlace, "disk-changed", "theirs"},
        {"missing, renamed over", std::nullopt, Expect::Kind::Missing, Writer::RenameOver, "disk-changed", "theirs"},
        // "any" is the user's explicit overwrite: it wins by design.
        {"any", "old", Expect::Kind::Any, Writer::RenameOver, "ok", "ours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const std::string path = d / "doc.md";
        if (c.before) write_file(path, *c.before);
        // The expectation matches the file when the save begins, so "disk-changed" can come only
        // from the write made during the note.
        const Expect expect{c.kind, c.before ? text_fingerprint(*c.before) : ""};
        // The note to the watcher is sent after the check, right before the
        // file is swapped: the last moment another program can get in.
        auto r = save_document(path, "ours", expect, kAllowAll, [&](const std::string&, const std::string&) {
            // The thread is joined before the note returns, so the other write is complete when
            // the save goes on, and the outcome doesn't depend on timing.
            std::thread other([&] { write_theirs(c.writer, path); });
            other.join();
        });
        EXPECT_EQ(describe(r), c.result);
        EXPECT_EQ(read_file(path), c.after);
        EXPECT_TRUE(temp_files(d.path()).empty());
    }
}

// Replacing a file by rename needs write permission on the folder, not on the file, so the system
// wouldn't stop this by itself; the save has to look at the file's mode.
TEST(SaveDocument, ReadOnlyFilesAreNotReplaced) {
    struct Case {
        mode_t mode;
        const char* result;
    } cases[] = {{0444, "read-only: "}, {0400, "read-only: "}, {0644, "ok"}, {0600, "ok"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir d;
        const std::string path = d / "doc.md";
        write_file(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        auto r = save_document(path, "new", Expect{Expect::Kind::Any, ""}, kAllowAll, Notes().fn());
        // The table holds the start of the message and the path is added here. The std::string
        // makes this a comparison of text and not of pointers.
        EXPECT_EQ(describe(r), c.result == std::string("ok") ? "ok" : c.result + path);
        EXPECT_EQ(read_file(path), r ? "new" : "old");
        struct stat st = {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Checked after refusals and successes alike: neither may change the mode.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_TRUE(temp_files(d.path()).empty());
    }
}

namespace {

// A process id that no longer exists: a child that has ended and been reaped.
pid_t ended_pid() {
    const pid_t child = ::fork();
    // _exit leaves at once, without running the test program's exit handlers or flushing its
    // buffers a second time.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The wait above matters: until it is reaped, an ended child keeps its process id and would
    // still look alive.
    return child;
}

}  // namespace

// A temporary name carries the process id and a counter, as in ".quelnor-123-3.tmp". The save
// tells by the id whether a leftover may be removed.
TEST(SaveDocument, LeftoversOfEndedProcessesGoAndLiveOnesStay) {
    TempDir d;
    const std::string path = d / "doc.md";
    write_file(path, "old");
    const std::string dead = ".quelnor-" + std::to_string(ended_pid()) + "-3.tmp";
    // The parent process is running during the test and is not this process, so its file stands
    // for another program's save in progress.
    const std::string alive = ".quelnor-" + std::to_string(::getppid()) + "-3.tmp";
    // Our own next names, taken by a file an earlier process with our id left.
    const std::string name = next_temp_name();
    // Takes the counter after the last dash; the conversion stops at ".tmp". The names that
    // follow, n + 1 to n + 5, are then occupied, so a save that wants one of them has to move on.
    const auto n = std::stoull(name.substr(name.rfind('-') + 1));
    std::vector<std::string> ours;
    for (auto k = n + 1; k <= n + 5; ++k)
        ours.push_back(".quelnor-" + std::to_string(::getpid()) + "-" + std::to_string(k) + ".tmp");
    for (const auto& f : ours) write_file(d / f, "leftover");
    write_file(d / dead, "half a save");
    write_file(d / alive, "in use");
    // "x" is not a process id, so the file doesn't fit the pattern and must be left alone.
    write_file(d / ".quelnor-x-3.tmp", "not ours");

    ASSERT_EQ(describe(save_document(path, "new", Expect{Expect::Kind::Text, text_fingerprint("old")}, kAllowAll,
                                     Notes().fn())),
              "ok");
    EXPECT_EQ(read_file(path), "new");
    EXPECT_FALSE(fs::exists(d / dead));
    EXPECT_EQ(read_file(d / alive), "in use");
    EXPECT_TRUE(fs::exists(d / ".quelnor-x-3.tmp"));
    // They carry our own id, which is alive, so they are neither cleaned up nor overwritten.
    for (const auto& f : ours) EXPECT_EQ(read_file(d / f), "leftover") << f;
}

TEST(SaveDocument, KilledMidSaveLeavesOldOrNewBytesAndNothingAfterTheNextSave) {
    TempDir d;
    const std::string path = d / "doc.md";
    // Same length, one repeated letter each: a half-written or mixed file can equal neither text.
    const std::string old_text(2'000'000, 'o'), new_text(2'000'000, 'n');
    write_file(path, old_text);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        if (child == 0) {
            // The child never leaves this loop by itself, so it can't go on into the rest of the
            // test; the signal below ends it.
            for (;;) {
                (void)save_document(path, new_text, Expect{Expect::Kind::Any, ""}, kAllowAll, [](auto&, auto&) {});
                (void)save_document(path, old_text, Expect{Expect::Kind::Any, ""}, kAllowAll, [](auto&, auto&) {});
            }
        }
        // The wait grows from 3 ms to 47 ms over the twelve rounds, so that the kill strikes at
        // different points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + round * 4));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const auto now = read_file(path);
        ASSERT_TRUE(now == old_text || now == new_text);
        // Puts a known text back, which the save after the loop relies on for its expectation.
        write_file(path, old_text);
    }
    // The killed children have been reaped, so this save sees their ids as ended and can remove
    // whatever they left behind.
    ASSERT_EQ(describe(save_document(path, "done", Expect{Expect::Kind::Text, text_fingerprint(old_text)}, kAllowAll,
                                     Notes().fn())),
              "ok");
    EXPECT_TRUE(temp_files(d.path()).empty());
}

// The read limit applies to opening a document, not to saving one. Without a fingerprint for such
// a file, each later save would be refused as changed on disk.
TEST(SaveDocument, AFileOurSaveTookPastTheReadLimitSavesAgain) {
    TempDir d;
    const std::string path = d / "doc.md";
    const std::string big(kMaxDocBytes + 1, 'a');
    write_file(path, "small");
    ASSERT_EQ(describe(save_document(path, big, Expect{Expect::Kind::Text, text_fingerprint("small")}, kAllowAll,
                                     Notes().fn())),
              "ok");
    // Too large to open again, yet the guard still knows it as ours.
    EXPECT_TRUE(read_disk_state(path, kAllowAll) == kUnreadable);
    EXPECT_EQ(disk_fingerprint(path, kAllowAll).hash, text_fingerprint(big));
    EXPECT_EQ(describe(save_document(path, big + "b", Expect{Expect::Kind::Text, text_fingerprint(big)}, kAllowAll,
                                     Notes().fn())),
              "ok");
    // The file now holds the big text plus "b", so the fingerprint of the big text alone is stale.
    // The guard still works above the limit and doesn't simply let large files through.
    EXPECT_EQ(
        describe(save_document(path, "x", Expect{Expect::Kind::Text, text_fingerprint(big)}, kAllowAll, Notes().fn())),
        "disk-changed");
    EXPECT_EQ(read_file(path)->size(), big.size() + 1);
}

TEST(SameFile, LinksCaseAndFilesNotYetThere) {
    TempDir d;
    write_file(d / "a.md", "a");
    write_file(d / "b.md", "b");
    // A hard link is a second name for the same file, with no link to follow, so comparing
    // resolved paths would not be enough.
    ASSERT_EQ(::link((d / "a.md").c_str(), (d / "hard.md").c_str()), 0);
    fs::create_symlink(d / "a.md", d / "soft.md");
    fs::create_directory(d / "sub");

    // Existing files are compared by what they are, so links and detours through "sub/.." count as
    // the same. For files not there yet the folder and the name must decide: "new.md" equals
    // "./new.md", but not the same name in "sub".
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {d / "a.md", d / "hard.md", true},
        {d / "a.md", d / "soft.md", true},
        {d / "a.md", d / "./a.md", true},
        {d / "a.md", d / "sub/../a.md", true},
        {d / "a.md", d / "b.md", false},
        // Neither exists yet: on a folder that tells case apart these are two files.
        {d / "New.md", d / "new.md", false},
        {d / "\xC3\x9C.md", d / "\xC3\xBC.md", false},  // Ü / ü
        {d / "new.md", d / "./new.md", true},
        {d / "new.md", d / "sub/new.md", false},
        {d / "gone/x.md", d / "gone/X.md", false},  // the folder does not exist either
        {"rel.md", "REL.md", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(same_file(c.a, c.b), c.same);
    }
}

TEST(SaveDocument, AByteOrderMarkIsKeptAndTheWatcherSeesTheTextAlone) {
    TempDir d;
    const std::string path = d / "bom.md";
    write_file(path, "\xEF\xBB\xBFold\r\n");
    // The disk state the page reads has no mark; its fingerprint is what a save expects.
    std::string noted;
    // The expected hash is made from "old" and its line ending without the mark, though the file
    // begins with one, and it must still match.
    auto r = save_document(path, "new\r\n", Expect{Expect::Kind::Text, text_fingerprint("old\r\n")}, kAllowAll,
                           [&](const std::string&, const std::string& hash) { noted = hash; });
    ASSERT_TRUE(r);
    EXPECT_EQ(read_file(path), "\xEF\xBB\xBFnew\r\n");
    EXPECT_EQ(noted, text_fingerprint("new\r\n"));
    // A second save still matches: the mark is never counted as text.
    ASSERT_TRUE(save_document(path, "again\r\n", Expect{Expect::Kind::Text, text_fingerprint("new\r\n")}, kAllowAll,
                              [](const std::string&, const std::string&) {}));
    // The literal is split after the mark because a hex escape takes in all hex digits that
    // follow: the "a" of "again" would become part of \xBF.
    EXPECT_EQ(read_file(path),
              "\xEF\xBB\xBF"
              "again\r\n");

    // A file without a mark never gains one.
    const std::string plain = d / "plain.md";
    write_file(plain, "x");
    ASSERT_TRUE(save_document(plain, "y", Expect{Expect::Kind::Any, {}}, kAllowAll,
                              [](const std::string&, const std::string&) {}));
    // Together with the saves above this shows that the mark comes from the file being replaced
    // and not from the new content.
    EXPECT_EQ(read_file(plain), "y");
}

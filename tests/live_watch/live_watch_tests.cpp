// The live watcher: its rules step by step with a virtual clock, and the
// running thread on real files with real inotify and a fake event sink.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../doc_io/test_files.hpp"
#include "doc_io/doc_io.hpp"
#include "live_watch/debounce.hpp"
#include "live_watch/live_watch.hpp"
#include "live_watch/live_watch_core.hpp"

using namespace quelnor;
using namespace std::chrono_literals;
using quelnor::testing::append_file;
using quelnor::testing::read_file;
using quelnor::testing::TempDir;
using quelnor::testing::write_file;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Tests the watcher on two levels that share Sink as the place where emitted events land. The
// CoreTest cases hand commands and file events to LiveWatchCore with invented times, then call
// post_process to let whatever is due go out. The WatcherTest cases send commands through
// send_live_watch to a running thread, change real files and wait on the sink. Silence cannot be
// waited for directly, so those tests change a second file, the sentinel, and look at the events
// for the document once the sentinel's own event has come.
constexpr auto kPatience = 10s;  // generous: only ever waited out when something is wrong

// Text and flag together give three states: text present means new content, no text with deleted
// set means the file is gone, and no text without it means the file is there but unreadable.
LiveEvent doc_changed(std::string path, std::optional<std::string> text, bool deleted = false) {
    return {LiveEvent::Kind::DocChanged, std::move(path), std::move(text), deleted};
}
LiveEvent tree_changed(std::string root) {
    return {LiveEvent::Kind::TreeChanged, std::move(root), std::nullopt, false};
}

// Keeps only the JSON payload and drops the event name. The overload for lists ends each event
// with a newline, which is why comparisons with a single event append "\n".
std::string show(const LiveEvent& e) { return encode_live_event(e).second; }
std::string show(const std::vector<LiveEvent>& es) {
    std::string s;
    for (const auto& e : es) s += show(e) + "\n";
    return s;
}

// A tree event carries its root in path, so passing the root's string here selects its refreshes.
std::vector<LiveEvent> about(const std::vector<LiveEvent>& es, const std::string& path) {
    std::vector<LiveEvent> out;
    for (const auto& e : es)
        if (e.path == path) out.push_back(e);
    return out;
}

// Collects what the watcher emits; thread-safe, with condition waits.
class Sink {
public:
    void push(const LiveEvent& e) {
        std::lock_guard lk(mu_);
        events_.push_back(e);
        cv_.notify_all();
    }
    // The predicate runs with the mutex held, and std::mutex cannot be locked twice by one thread,
    // so it must work on the list it is given and not call the Sink's own methods. Returns false
    // if the predicate still fails after kPatience.
    template <class Pred>
    bool wait_for(Pred pred) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, kPatience, [&] { return pred(events_); });
    }
    bool wait_for_event(const LiveEvent& e) {
        return wait_for([&](const auto& es) { return std::find(es.begin(), es.end(), e) != es.end(); });
    }
    // The leading :: is needed, as the member of the same name would otherwise hide the free
    // function.
    std::vector<LiveEvent> about(const std::string& path) {
        std::lock_guard lk(mu_);
        return ::about(events_, path);
    }
    // Waits until at least n events concern `path`.
    bool wait_count(const std::string& path, std::size_t n) {
        return wait_for([&](const auto& es) { return ::about(es, path).size() >= n; });
    }
    // Returns a copy, so the caller can look through it while the watcher goes on adding events.
    std::vector<LiveEvent> all() {
        std::lock_guard lk(mu_);
        return events_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<LiveEvent> events_;
};

// The callback holds its own shared_ptr, so the sink stays alive for as long as the callback does.
// The second function accepts every path.
LiveWatchEnv env_for(const std::shared_ptr<Sink>& sink) {
    return {[sink](const LiveEvent& e) { sink->push(e); }, [](const fs::path&) { return true; }};
}

FileEvent file_event(FsEventKind kind, std::vector<fs::path> paths, bool folder = false) {
    return FileEvent{FsEvent{kind, folder, false, std::move(paths)}};
}

}  // namespace

// ---- pure rules ----

TEST(Debouncer, QuietPeriodBoundedByTheMaximum) {
    const Clock::time_point t0{};
    // A key falls due at the earlier of last touch plus 100 ms and first touch plus 300 ms.
    // Touches at 0 and 150 give min(250, 300) = 250; touches at 0 and 290 give min(390, 300) =
    // 300.
    struct Case {
        std::vector<int> touches_ms;
        int due_ms;
    } cases[] = {
        {{0}, 100},
        {{0, 50}, 150},
        {{0, 50, 100, 150, 200, 250}, 300},  // a steady stream is cut off 300 ms after its start
        {{0, 290}, 300},
        {{0, 150}, 250},
    };
    for (const auto& c : cases) {
        Debouncer d(100ms, 300ms);
        // Nothing is taken between touches, so a key past its due time is still pending and a
        // later touch moves it on: with 0 and 150, the due time goes from 100 to 250.
        for (int t : c.touches_ms) d.touch("k", t0 + std::chrono::milliseconds(t));
        ASSERT_EQ(d.next_due(), t0 + std::chrono::milliseconds(c.due_ms));
        EXPECT_TRUE(d.take_due(t0 + std::chrono::milliseconds(c.due_ms - 1)).empty());
        // The due time itself counts as due, while one millisecond earlier yields nothing. Taking
        // a key also removes it, as the next check shows.
        EXPECT_EQ(d.take_due(t0 + std::chrono::milliseconds(c.due_ms)), std::vector<std::string>{"k"});
        EXPECT_TRUE(d.empty());
    }
}

TEST(TreeRelevance, WhatRefreshesTheTree) {
    TempDir d;
    const fs::path root = d.path();
    // Only some of the paths in the table exist on disk. notes/old, notes/gone and notes/ghost are
    // left out on purpose, to stand for things that have already vanished when their event is
    // handled.
    fs::create_directories(root / "notes/new");
    fs::create_directories(root / "notes/.cache");
    write_file(root / "notes/x.md", "x");
    write_file(root / "notes/image.png", "png");

    // A vanished name without an extension counts when it was renamed, even with the folder flag
    // off, but not when it was just created. The root-other case fails any check that compares
    // plain string prefixes instead of whole path components.
    struct Case {
        const char* what;
        FsEventKind kind;
        bool folder;
        fs::path path;
        bool relevant;
    } cases[] = {
        {"document in a hidden folder", FsEventKind::Create, false, root / "notes/.cache/x.md", false},
        {"document in build output", FsEventKind::Create, false, root / "build/out.md", false},
        {"document in node_modules", FsEventKind::Create, false, root / "node_modules/p/readme.md", false},
        {"hidden folder itself", FsEventKind::Create, true, root / "notes/.cache", false},
        {"new document", FsEventKind::Create, false, root / "notes/x.md", true},
        {"document edited", FsEventKind::ModifyData, false, root / "notes/x.md", true},
        {"new image", FsEventKind::Create, false, root / "notes/image.png", false},
        {"image edited", FsEventKind::ModifyData, false, root / "notes/image.png", false},
        {"new folder", FsEventKind::Create, true, root / "notes/new", true},
        {"folder attributes", FsEventKind::ModifyMetadata, true, root / "notes/new", false},
        {"folder deleted", FsEventKind::Remove, true, root / "notes/old", true},
        {"plain file deleted", FsEventKind::Remove, false, root / "notes/LICENSE", false},
        {"something without extension renamed away", FsEventKind::Rename, false, root / "notes/gone", true},
        {"image renamed away", FsEventKind::Rename, false, root / "notes/gone.png", false},
        {"created and gone at once", FsEventKind::Create, false, root / "notes/ghost", false},
        {"the root itself", FsEventKind::ModifyMetadata, true, root, true},
        {"outside the root", FsEventKind::Create, false, "/elsewhere/x.md", false},
        {"a sibling sharing the root's prefix", FsEventKind::Create, false, root.string() + "-other/x.md", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tree_path_relevant(FsEvent{c.kind, c.folder, false, {c.path}}, c.path, root), c.relevant);
    }
}

TEST(LiveEventJson, PayloadShapes) {
    using Encoded = std::pair<std::string_view, std::string>;
    // The whole string is compared, so key order matters as well as the values. In the raw
    // literal, \n is a backslash and an n, which is how JSON escapes the newline in the text.
    EXPECT_EQ(encode_live_event(doc_changed("/a.md", "x\n")),
              Encoded("doc-changed", R"({"path":"/a.md","text":"x\n","deleted":false})"));
    EXPECT_EQ(encode_live_event(doc_changed("/a.md", std::nullopt, true)),
              Encoded("doc-changed", R"({"path":"/a.md","text":null,"deleted":true})"));
    EXPECT_EQ(encode_live_event(doc_changed("/a.md", std::nullopt)),
              Encoded("doc-changed", R"({"path":"/a.md","text":null,"deleted":false})"));
    EXPECT_EQ(encode_live_event(tree_changed("/r")), Encoded("tree-changed", R"({"root":"/r"})"));
}

// ---- the thread's rules, step by step on a virtual clock ----

class CoreTest : public ::testing::Test {
protected:
    // Must be declared before core, whose initializer uses it; members are initialized in the
    // order of declaration.
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    // The real event watcher's own events are not used here: time and events
    // are fed in by hand.
    LiveWatchCore core{env_for(sink), [](const FileEvent&) {}};
    Clock::time_point t0 = Clock::now();
    // Turns the plain millisecond numbers in the tests into time points, so no test on this
    // fixture has to sleep.
    Clock::time_point at(int ms) const { return t0 + std::chrono::milliseconds(ms); }
};

TEST_F(CoreTest, ANewDocumentWhoseHashDiffersFromTheDiskIsReported) {
    TempDir d;
    const std::string a = d / "a.md", b = d / "b.md";
    write_file(a, "disk");
    write_file(b, "same");
    // The fingerprint says what the editor holds. For a it differs from the file's "disk", so an
    // event is due; for b it matches, so b stays silent.
    core.handle(SetDocs{{{a, text_fingerprint("editor")}, {b, text_fingerprint("same")}}}, at(0));
    // The first comparison waits out the same 100 ms quiet period as a file event: nothing at 99,
    // the report at 100.
    core.post_process(at(99));
    EXPECT_TRUE(sink->all().empty());
    core.post_process(at(100));
    EXPECT_EQ(show(sink->all()), show(doc_changed(a, "disk")) + "\n");
    // The 600 ms re-check after a change of watches finds nothing new.
    core.post_process(at(600));
    EXPECT_EQ(sink->all().size(), 1u);
    EXPECT_TRUE(core.watches(a));
    // Both documents lie in one folder, so they share a single target. Its flag is false, whereas
    // a tree root gets true.
    EXPECT_EQ(core.watch_targets(), (std::set<WatchTarget>{{d.path(), false}}));
}

TEST_F(CoreTest, SteadyEventsGiveRegularUpdatesAndOwnWritesStayQuiet) {
    TempDir d;
    const std::string a = d / "a.md";
    write_file(a, "v0");
    core.handle(SetDocs{{{a, text_fingerprint("v0")}}}, at(0));
    core.post_process(at(700));  // past the re-checks of the new watch
    ASSERT_TRUE(sink->all().empty());

    // Another program writes every 20 ms for a second.
    std::vector<int> emitted_at;
    // Time moves in 10 ms steps and writes come every 20 ms, so the 100 ms of quiet is never
    // reached and only the 300 ms cut-off can release an update.
    for (int t = 1000; t <= 2000; t += 10) {
        if (t % 20 == 0) {
            write_file(a, "v" + std::to_string(t));
            core.handle(file_event(FsEventKind::ModifyData, {a}), at(t));
        }
        const auto before = sink->all().size();
        core.post_process(at(t));
        if (sink->all().size() > before) emitted_at.push_back(t);
    }
    ASSERT_GE(emitted_at.size(), 3u);
    // The first write is at 1000, so the cut-off falls at 1300. The write at 1300 is handled
    // before post_process and belongs to that update; the next period starts with the write at
    // 1320 and ends at 1620, a gap of 320, which is where the extra 20 in the bound below comes
    // from.
    EXPECT_EQ(emitted_at.front(), 1300);
    for (std::size_t i = 1; i < emitted_at.size(); ++i)
        EXPECT_LE(emitted_at[i] - emitted_at[i - 1], 300 + 20) << "between updates " << i - 1 << " and " << i;

    // Our own write: noted first, then its file events. Silence.
    core.post_process(at(3000));
    // Counted only after the step to 3000, which flushes the update still pending from the last
    // writes up to 2000. Otherwise that update would be mistaken for a report of our own write.
    const auto count = sink->all().size();
    // The note stores the new fingerprint before the file event is checked. When the event from
    // 3001 falls due at 3101, the disk already matches and nothing is emitted.
    core.handle(OwnWrite{a, text_fingerprint("mine")}, at(3000));
    write_file(a, "mine");
    core.handle(file_event(FsEventKind::Rename, {a}), at(3001));
    core.post_process(at(3200));
    EXPECT_EQ(sink->all().size(), count);
    // A note about a document that is not watched changes nothing.
    core.handle(OwnWrite{d / "other.md", text_fingerprint("x")}, at(3300));
    EXPECT_FALSE(core.watches(d / "other.md"));
}

TEST_F(CoreTest, EventPathsMatchTheDocumentNameIgnoringCase) {
    TempDir d;
    const std::string a = d / "Notes.md";
    write_file(a, "v1");
    core.handle(SetDocs{{{a, text_fingerprint("v1")}}}, at(0));
    core.post_process(at(700));
    write_file(a, "v2");
    // The event spells the name in capitals, yet the report carries the watched path as it was
    // registered, with the text read from that file.
    core.handle(file_event(FsEventKind::ModifyData, {d.path() / "NOTES.MD"}), at(1000));
    core.handle(file_event(FsEventKind::ModifyData, {d.path() / "Notes.md.swp"}), at(1000));
    core.post_process(at(1100));
    EXPECT_EQ(show(sink->all()), show(doc_changed(a, "v2")) + "\n");
}

TEST_F(CoreTest, UnreadableIsReportedOnceAndRecoveryAgain) {
    TempDir d;
    const std::string a = d / "a.md";
    write_file(a, "ok");
    core.handle(SetDocs{{{a, text_fingerprint("ok")}}}, at(0));
    core.post_process(at(700));
    for (int i = 0; i < 2; ++i) {
        // Neither byte can occur in valid UTF-8. They differ so that the second round is a real
        // change of content, and still no second report follows while the file stays unreadable.
        write_file(a, i == 0 ? "\xFF" : "\xFE");
        core.handle(file_event(FsEventKind::ModifyData, {a}), at(1000 + 500 * i));
        core.post_process(at(1100 + 500 * i));
    }
    write_file(a, "ok again");
    core.handle(file_event(FsEventKind::ModifyData, {a}), at(2000));
    core.post_process(at(2100));
    EXPECT_EQ(show(sink->all()), show({doc_changed(a, std::nullopt), doc_changed(a, "ok again")}));
}

TEST_F(CoreTest, ABurstOfTreeEventsGivesOneRefresh) {
    TempDir d;
    core.handle(SetRoot{std::pair{d.path().string(), d.path()}}, at(0));
    // The events run from 0 to 95 ms, so the refresh falls due at 195, before the 300 ms cut-off,
    // and none of the steps inside the loop can release it. The files are never created; the .md
    // names are enough.
    for (int i = 0; i < 20; ++i) {
        core.handle(file_event(FsEventKind::Create, {d.path() / ("n" + std::to_string(i) + ".md")}), at(5 * i));
        core.post_process(at(5 * i));
    }
    core.post_process(at(1000));
    EXPECT_EQ(show(sink->all()), show(tree_changed(d.path().string())) + "\n");
    EXPECT_EQ(core.watch_targets(), (std::set<WatchTarget>{{d.path(), true}}));
}

TEST_F(CoreTest, SwitchingTheRootDropsTheOldRootsPendingRefresh) {
    TempDir a, b;
    core.handle(SetRoot{std::pair{a.path().string(), a.path()}}, at(0));
    core.handle(file_event(FsEventKind::Create, {a.path() / "x.md"}), at(10));
    // Comes at 20 ms, while the refresh for the first root is still waiting to fall due at 110.
    core.handle(SetRoot{std::pair{b.path().string(), b.path()}}, at(20));
    core.handle(file_event(FsEventKind::Create, {b.path() / "y.md"}), at(30));
    core.post_process(at(1000));
    EXPECT_EQ(show(sink->all()), show(tree_changed(b.path().string())) + "\n");

    // Without a root and documents nothing is watched any more.
    core.handle(SetRoot{std::nullopt}, at(1100));
    EXPECT_TRUE(core.watch_targets().empty());
    core.handle(file_event(FsEventKind::Create, {b.path() / "z.md"}), at(1200));
    core.post_process(at(2000));
    // The count is still the one from the second root, so the event at 1200 caused nothing.
    EXPECT_EQ(sink->all().size(), 1u);
}

// ---- the running thread, real files, real inotify ----

class WatcherTest : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    // Empty until the first command sent with the start flag on, which fills it with the channel
    // of a new thread.
    std::shared_ptr<LiveWatchChannel> slot;
    std::string doc = dir / "doc.md";
    std::string sentinel = dir / "sentinel.md";
    int sentinel_version = 0;

    // With start off, a command reaches a thread that is already running but never launches one.
    // The environment is passed as a factory because it is needed only when a thread starts.
    void send(LiveWatchCommand c, bool start = true) {
        send_live_watch(slot, std::move(c), start, [this] { return env_for(sink); });
    }

    // Watches doc and sentinel, and waits until a change is seen, so the
    // watches are in place.
    void watch_both(const std::string& doc_text) {
        // Both files are written before their fingerprints are sent, so the first comparison finds
        // them equal and emits nothing that a test would have to discount.
        write_file(doc, doc_text);
        write_file(sentinel, "s0");
        send(SetDocs{{{doc, text_fingerprint(doc_text)}, {sentinel, text_fingerprint("s0")}}});
        // A fatal assertion in a helper leaves only that helper. This wrapper makes the caller
        // stop too.
        ASSERT_NO_FATAL_FAILURE(bump_sentinel());
    }

    // Changes the sentinel and waits for its event. Events are handled in
    // order and the sentinel falls due last, so whatever an earlier change
    // of doc caused has been emitted by then.
    void bump_sentinel() {
        // The counter gives each round a text not used before, so the wait cannot be satisfied by
        // an event from an earlier round.
        const std::string text = "s" + std::to_string(++sentinel_version);
        write_file(sentinel, text);
        ASSERT_TRUE(sink->wait_for_event(doc_changed(sentinel, text))) << show(sink->all());
    }

    void TearDown() override {
        // drop_live_watch empties the slot, so a copy is kept to wait on. The thread must have
        // ended before the fixture's temporary folder is destroyed.
        std::shared_ptr<LiveWatchChannel> ch = slot;
        drop_live_watch(slot);
        if (ch) {
            EXPECT_TRUE(ch->wait_ended(kPatience));
        }
    }
};

TEST_F(WatcherTest, RenameOverGivesOneEventWithTheNewText) {
    ASSERT_NO_FATAL_FAILURE(watch_both("one"));
    write_file(dir / ".doc.md.swp", "two");
    fs::rename(dir / ".doc.md.swp", doc);
    ASSERT_TRUE(sink->wait_for_event(doc_changed(doc, "two"))) << show(sink->all());
    // Gives a possible second event for the rename, or one for the swap file, time to show up
    // before the exact comparison.
    ASSERT_NO_FATAL_FAILURE(bump_sentinel());
    EXPECT_EQ(show(sink->about(doc)), show(doc_changed(doc, "two")) + "\n");
}

TEST_F(WatcherTest, OwnSaveIsQuietAnotherWriteRightAfterIsReported) {
    ASSERT_NO_FATAL_FAILURE(watch_both("base"));
    // The save is made against the fingerprint of "base", the text now on disk. Its last argument
    // passes the path and hash on to the watcher as an OwnWrite, which is what keeps the save
    // quiet.
    auto r = save_document(
        doc, "mine", Expect{Expect::Kind::Text, text_fingerprint("base")}, [](const fs::path&) { return true; },
        [this](const std::string& p, const std::string& h) {
            send(OwnWrite{p, h}, false);
        });
    ASSERT_TRUE(r);
    ASSERT_NO_FATAL_FAILURE(bump_sentinel());
    EXPECT_TRUE(sink->about(doc).empty()) << show(sink->about(doc));
    write_file(doc, "theirs");
    ASSERT_TRUE(sink->wait_for_event(doc_changed(doc, "theirs"))) << show(sink->all());
    EXPECT_EQ(show(sink->about(doc)), show(doc_changed(doc, "theirs")) + "\n");
}

TEST_F(WatcherTest, SameBytesAgainChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(watch_both("same"));
    write_file(doc, "same");
    // A null times argument sets both timestamps to now, which adds a metadata change on top of
    // the rewrite. Content decides whether there is an event, not the modification time.
    ASSERT_EQ(::utimensat(AT_FDCWD, doc.c_str(), nullptr, 0), 0);
    ASSERT_NO_FATAL_FAILURE(bump_sentinel());
    EXPECT_TRUE(sink->about(doc).empty()) << show(sink->about(doc));
}

TEST_F(WatcherTest, DeletedRenamedAwayAndBack) {
    ASSERT_NO_FATAL_FAILURE(watch_both("text"));
    fs::rename(doc, dir / "elsewhere.md");
    ASSERT_TRUE(sink->wait_for_event(doc_changed(doc, std::nullopt, true))) << show(sink->all());
    fs::rename(dir / "elsewhere.md", doc);
    // The text is the same as before the rename, but it is reported because the last event said
    // the document was gone.
    ASSERT_TRUE(sink->wait_for_event(doc_changed(doc, "text"))) << show(sink->all());
    fs::remove(doc);
    // Waits for a count, because the expected event equals the first one and wait_for_event would
    // match that at once.
    ASSERT_TRUE(sink->wait_count(doc, 3)) << show(sink->all());
    EXPECT_EQ(show(sink->about(doc)), show({doc_changed(doc, std::nullopt, true), doc_changed(doc, "text"),
                                            doc_changed(doc, std::nullopt, true)}));
}

TEST_F(WatcherTest, ContinuousAppendsAreReportedWhileTheyGoOn) {
    ASSERT_NO_FATAL_FAILURE(watch_both(""));
    // Appends every few milliseconds never leave 100 ms of quiet; updates
    // must still come, each with a whole snapshot of what was written.
    std::string written;
    // Bounds the loop, so that a watcher which never reports makes the test fail instead of
    // running forever.
    const auto give_up = Clock::now() + kPatience;
    while (sink->about(doc).size() < 2 && Clock::now() < give_up) {
        const std::string line = "line " + std::to_string(written.size()) + "\n";
        append_file(doc, line);
        written += line;
        std::this_thread::sleep_for(5ms);
    }
    // Read after the loop, when written holds every appended line, so each snapshot must be a
    // prefix of it.
    const auto seen = sink->about(doc);
    ASSERT_GE(seen.size(), 2u) << "no update while the writer kept writing";
    for (const auto& e : seen) {
        ASSERT_TRUE(e.text);
        EXPECT_TRUE(written.starts_with(*e.text));
    }
}

TEST_F(WatcherTest, ABurstOfWritesIsCoalesced) {
    ASSERT_NO_FATAL_FAILURE(watch_both("start"));
    constexpr int kWrites = 50;
    // Writes 49 drafts and then "final", without a pause.
    for (int i = 0; i < kWrites; ++i) write_file(doc, i + 1 == kWrites ? "final" : "draft " + std::to_string(i));
    ASSERT_TRUE(sink->wait_for_event(doc_changed(doc, "final"))) << show(sink->all());
    ASSERT_NO_FATAL_FAILURE(bump_sentinel());
    const auto seen = sink->about(doc);
    // The limit leaves some room because this runs in real time: on a slow machine the writes may
    // outlast the 300 ms cut-off and give more than one update. Only the last event has to carry
    // the final text.
    EXPECT_LT(seen.size(), 5u) << show(seen);
    EXPECT_EQ(show(seen.back()), show(doc_changed(doc, "final")));
}

TEST_F(WatcherTest, TreeRootIncludingFoldersMadeLater) {
    const fs::path root = dir.path() / "root";
    const std::string root_key = root.string();
    fs::create_directory(root);
    send(SetRoot{std::pair{root_key, root}});
    // The sentinel lies outside the root; once its change is seen, the root
    // is watched (the thread handles messages in order).
    ASSERT_NO_FATAL_FAILURE(watch_both("d"));
    // Starting to watch a root does not count as a change of its tree.
    EXPECT_TRUE(sink->about(root_key).empty());

    write_file(root / "notes.md", "n");
    ASSERT_TRUE(sink->wait_count(root_key, 1)) << show(sink->all());
    fs::create_directories(root / "deep/a/b");
    // Waiting here, before the file in the new folder is written, keeps that write from being
    // merged into the refresh for the folders.
    ASSERT_TRUE(sink->wait_count(root_key, 2)) << show(sink->all());
    // Folders made after the watch began are watched too.
    write_file(root / "deep/a/b/c.md", "c");
    ASSERT_TRUE(sink->wait_count(root_key, 3)) << show(sink->all());
    EXPECT_EQ(show(sink->all().back()), show(tree_changed(root_key)));
}

TEST(LiveWatchLifecycle, StartedOnlyWhenAskedAndStoppedAtShutdown) {
    auto sink = std::make_shared<Sink>();
    std::shared_ptr<LiveWatchChannel> slot;
    // Counts calls of the factory, and so how often a thread was set up.
    int envs = 0;
    auto make_env = [&] {
        ++envs;
        return env_for(sink);
    };
    // A note or an empty list with the start flag off starts nothing.
    send_live_watch(slot, OwnWrite{"/a.md", "h"}, false, make_env);
    send_live_watch(slot, SetDocs{}, false, make_env);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(envs, 0);

    send_live_watch(slot, SetDocs{}, true, make_env);
    // This copy keeps the channel reachable after drop_live_watch has cleared the slot.
    auto channel = slot;
    ASSERT_NE(channel, nullptr);
    send_live_watch(slot, SetDocs{}, true, make_env);
    EXPECT_EQ(slot, channel) << "a running thread is reused";
    // Still one after the second send: the factory does not run again when the thread is reused.
    EXPECT_EQ(envs, 1);

    drop_live_watch(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(channel->wait_ended(kPatience));
    EXPECT_FALSE(channel->queue.send(Stop{})) << "commands for an ended thread are dropped";
}

// Figures for documents on disk: read_disk and write_doc of a 1 MB and a 9 MB
// Markdown file beside a plain read and a plain write+fsync+rename of the same
// bytes, and the time from another program's write to "doc-changed" for three
// kinds of writers. Prints figures only.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/live_watch.hpp"
#include "base/fs_util.hpp"
#include "doc_io/doc_io.hpp"
#include "live_watch/live_watch.hpp"
#include "timing.hpp"

using namespace quelnor;
using bench::Clock;
using bench::ms_since;
using bench::print;
using bench::stats;
using bench::time_runs;
namespace fs = std::filesystem;

namespace {

// Builds the text by repeating one numbered paragraph until it reaches the size asked for, then
// cuts it back. The multi-byte characters make the readers and the fingerprint work on real UTF-8,
// not plain ASCII.
std::string markdown_of_size(std::size_t bytes) {
    std::string s;
    // The loop stops at the first paragraph that reaches the size, so it overshoots by less than
    // one heading and paragraph; 200 spare bytes cover that without a reallocation.
    s.reserve(bytes + 200);
    for (int n = 0; s.size() < bytes; ++n) {
        if (n % 20 == 0) s += "## Section " + std::to_string(n / 20) + "\n\n";
        s += "Some *emphasis*, a [link](https://example.org/" + std::to_string(n) +
             "), `code` and plain words — with a little UTF-8: café, 東京.\n\n";
    }
    // The cut can land inside a character. If it leaves E6 9D of 東 (E6 9D B1), the next line drops
    // 9D and the one after drops the lead byte E6. A complete multi-byte character at the end goes
    // the same way, so the result may be up to 3 bytes short.
    s.resize(bytes);
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();  // whole characters
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
    return s;
}

// The caller's flag picks the kind of write: O_TRUNC replaces the content, O_APPEND adds to it.
void write_all(const fs::path& p, const std::string& bytes, int flags) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    // A short write counts as a failure too, and the program stops rather than print figures for
    // an incomplete file.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
}

// The floor for read_disk: the same bytes fetched in 64 KiB pieces, about 16 reads for 1 MB, into
// a string reserved at full size so that growing it costs nothing.
std::string plain_read(const fs::path& p) {
    std::string out;
    out.reserve(fs::file_size(p));
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

void plain_replace(const fs::path& p, const std::string& bytes) {
    // The temporary file sits beside the target because rename cannot cross filesystems. The data
    // is synced before the rename, so the name never points at content that has not been flushed.
    const fs::path tmp = p.parent_path() / ".plain.tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::fsync(fd);
    ::close(fd);
    ::rename(tmp.c_str(), p.c_str());
}

void bench_read_write(const fs::path& dir) {
    // Accepts every path, so the figures hold no cost for deciding what may be opened.
    const AllowFn allow = [](const fs::path&) { return true; };
    for (std::size_t mb : {1, 9}) {
        const std::string text = markdown_of_size(mb * 1'000'000);
        const fs::path doc = dir / ("doc-" + std::to_string(mb) + "mb.md");
        write_all(doc, text, O_TRUNC);
        const int runs = mb == 1 ? 40 : 15;
        std::printf("%zu MB document (%zu bytes), %d runs each\n", mb, text.size(), runs);

        // A result of any other kind would time a refusal or an error, not a read, so it ends the
        // program.
        print("read_disk", time_runs(runs, [&](int) {
                  if (read_disk_state(doc, allow).kind != DiskState::Kind::Text) std::abort();
              }));
        print("  reference: read()", time_runs(runs, [&](int) { (void)plain_read(doc); }));

        // Each save expects the text of the previous one, as the editor does.
        std::vector<std::string> versions = {text + "\n", text};
        // Run 0 saves the text with an extra newline over the plain text, run 1 puts the plain
        // text back, and so on. This relies on the runs being numbered one by one from 0; a
        // skipped or repeated number would make the expected text differ from the disk.
        print("write_doc (text expectation)", time_runs(runs, [&](int i) {
                  const std::string& next = versions[i % 2];
                  const std::string& prev = versions[(i + 1) % 2];
                  const std::string& expected = i == 0 ? text : prev;
                  // The expected text is fingerprinted inside the timed call, so its cost is part
                  // of the write_doc figure. The text_fingerprint line below shows that share
                  // alone.
                  auto r = save_document(doc, next, Expect{Expect::Kind::Text, text_fingerprint(expected)}, allow,
                                         [](const std::string&, const std::string&) {});
                  if (!r) {
                      std::fprintf(stderr, "save failed: %s\n", r.error().to_string().c_str());
                      std::abort();
                  }
              }));
        print("  reference: write+fsync+rename", time_runs(runs, [&](int i) { plain_replace(doc, versions[i % 2]); }));
        print("  text_fingerprint", time_runs(runs, [&](int) { (void)text_fingerprint(text); }));
    }
}

void bench_watcher(const fs::path& dir) {
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        int events = 0;
        Clock::time_point last;
    };
    // Held by shared_ptr because the watcher's callback keeps its own reference, so the counter
    // and the lock outlive any late event.
    auto shared = std::make_shared<Shared>();
    framework::Managed<LiveWatch> state{LiveWatch{}};
    auto make_env = [shared] {
        return LiveWatchEnv{[shared](const LiveEvent&) {
                                // The count and the time change under one lock, so the waiting
                                // loop reads a time that belongs to the count it saw.
                                std::lock_guard lk(shared->mu);
                                ++shared->events;
                                shared->last = Clock::now();
                                shared->cv.notify_all();
                            },
                            [](const fs::path&) { return true; }};
    };

    const fs::path doc = dir / "watched.md";
    std::string text = "# Watched\n";
    write_all(doc, text, O_TRUNC);
    // The watch starts from the fingerprint of the text just written, so the starting state
    // matches the disk.
    send_live_watch(state, SetDocs{{{doc.string(), text_fingerprint(text)}}}, true, make_env);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // past the re-checks of a new watch

    struct Writer {
        const char* name;
        // The run number goes into the written text, so each write differs from the one before it.
        std::function<void(int)> write;
    } writers[] = {
        {"rename-over",
         [&](int i) {
             const fs::path tmp = dir / ".watched.md.swp";
             write_all(tmp, text + "rename " + std::to_string(i) + "\n", O_TRUNC);
             ::rename(tmp.c_str(), doc.c_str());
         }},
        {"in-place", [&](int i) { write_all(doc, text + "in place " + std::to_string(i) + "\n", O_TRUNC); }},
        {"append", [&](int i) { write_all(doc, "appended " + std::to_string(i) + "\n", O_APPEND); }},
    };
    constexpr int kRuns = 30;
    std::printf("live watcher: external write → \"doc-changed\" (debounce floor 100 ms), %d runs each\n", kRuns);
    for (auto& w : writers) {
        std::vector<double> v;
        for (int i = 0; i < kRuns; ++i) {
            int before;
            {
                // The count is taken before the write. Taken afterwards, it could already include
                // the event, and the wait would run into its timeout.
                std::lock_guard lk(shared->mu);
                before = shared->events;
            }
            w.write(i);
            // The clock starts once the write has returned, so the writer's own time is left out
            // of the delay.
            const auto t0 = Clock::now();
            std::unique_lock lk(shared->mu);
            // The predicate is checked before sleeping, so an event that came in before the lock
            // was taken still counts. A timeout ends this kind of writer but keeps the samples it
            // already has.
            if (!shared->cv.wait_for(lk, std::chrono::seconds(5), [&] { return shared->events > before; })) {
                std::printf("  %s: no event within 5 s\n", w.name);
                break;
            }
            // Uses the time noted in the callback, not the moment this thread woke up.
            v.push_back(std::chrono::duration<double, std::milli>(shared->last - t0).count());
            // Released before the pause, or a callback would block on the mutex while this thread
            // sleeps.
            lk.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!v.empty()) print(w.name, stats(std::move(v)));
    }
    // Ends the watch before main deletes the directory that holds the document.
    drop_live_watch(state);
}

}  // namespace

int main() {
    // mkdtemp replaces the X's in place, so the template has to be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "quelnor-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    // Resolves symbolic links in the temporary path, so later paths name the real directory.
    const fs::path dir = fs::canonical(tmpl);
    bench_read_write(dir);
    bench_watcher(dir);
    // With an error code, a failed cleanup does not throw after the figures are printed.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}

// Figures for folder search over 10,000 generated documents (about 50 MB)
// with decoys it must pass over (.git, node_modules, files over 5 MiB, files
// that are not UTF-8): a rare literal with and without case, each beside
// ripgrep on the same tree in the same run, then how soon an older request
// answers "cancelled" once a newer one starts, and what the older one costs
// the newer. Warm caches; prints figures only.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "folder_search/folder_search.hpp"
#include "timing.hpp"

// Handed to posix_spawnp so that ripgrep runs with this process's environment.
extern char** environ;

using namespace quelnor;
using bench::Clock;
using bench::ms_since;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 15;
// Neither spelling occurs in kWords, so a hit can come only from the places where document() puts
// one. The two differ in case alone: a search that keeps case finds this one, a search that
// ignores it finds both.
constexpr const char* kRare = "quixotic-zephyr";
constexpr const char* kRareMixed = "Quixotic-Zephyr";

void write_file(const fs::path& p, std::string_view bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
}

// Mostly short English words, with some Markdown and words in other scripts, so that ignoring case
// has to deal with letters outside ASCII such as those in "ÄRGER" and "Привет". Adding or removing
// a word changes every generated document.
const char* const kWords[] = {
    "the",
    "of",
    "and",
    "a",
    "to",
    "in",
    "is",
    "you",
    "that",
    "it",
    "note",
    "for",
    "was",
    "on",
    "are",
    "as",
    "with",
    "his",
    "they",
    "at",
    "be",
    "this",
    "from",
    "have",
    "or",
    "by",
    "one",
    "had",
    "not",
    "but",
    "what",
    "all",
    "were",
    "when",
    "we",
    "there",
    "can",
    "an",
    "your",
    "which",
    "their",
    "said",
    "if",
    "do",
    "will",
    "each",
    "about",
    "how",
    "up",
    "out",
    "them",
    "then",
    "she",
    "many",
    "some",
    "so",
    "these",
    "would",
    "other",
    "into",
    "has",
    "more",
    "her",
    "two",
    "like",
    "him",
    "see",
    "time",
    "could",
    "no",
    "make",
    "than",
    "first",
    "been",
    "its",
    "who",
    "now",
    "people",
    "my",
    "made",
    "over",
    "did",
    "down",
    "only",
    "way",
    "find",
    "use",
    "may",
    "water",
    "long",
    "little",
    "very",
    "after",
    "words",
    "called",
    "just",
    "where",
    "most",
    "know",
    "Markdown",
    "*bold*",
    "`code`",
    "[link](https://example.org)",
    "Überblick",
    "café",
    "naïve",
    "Straße",
    "日本語",
    "テキスト",
    "Ωμέγα",
    "Привет",
    "ÄRGER",
    "résumé",
    "façade",
    "coöperate",
};

// One document of about `bytes` bytes: a heading, paragraphs and a list.
std::string document(std::mt19937& rng, std::size_t bytes, bool with_rare) {
    // The distribution includes both ends, hence the minus one to stay inside the array.
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> line_words(6, 16);
    std::string s = "# Notes\n\n";
    // npos stands for "nothing to place": no size reaches it, so the test in the loop stays false.
    std::size_t rare_at = with_rare ? bytes / 2 : std::string::npos;
    while (s.size() < bytes) {
        if (rng() % 7 == 0) s += "- ";
        const int n = line_words(rng);
        for (int i = 0; i < n; ++i) {
            if (i) s += ' ';
            s += kWords[word(rng)];
        }
        // The literal goes at the end of the first line that reaches half the size: for 4,000
        // bytes, the line that brings the text to 2,000 or more. The loop goes on to the full
        // size, so a document that asks for the literal gets it.
        if (s.size() >= rare_at) {
            s += ' ';
            // Two times in three the lowercase spelling, otherwise the mixed one, so a search that
            // keeps case should find fewer hits than one that ignores it.
            s += rng() % 3 ? kRare : kRareMixed;
            // Turned off after the first placement, which keeps it to one hit per document.
            rare_at = std::string::npos;
        }
        s += rng() % 5 == 0 ? "\n\n" : "\n";
    }
    return s;
}

// Counts for the genuine documents; the decoys are left out, so with_rare can be held against the
// hits that a search ignoring case reports.
struct Tree {
    int documents = 0;
    std::uint64_t bytes = 0;
    int with_rare = 0;
};

// 40 topics × 25 folders × 10 documents, plus decoys that hold the literal:
// .git and node_modules folders, two files over 5 MiB, non-UTF-8 files.
Tree generate(const fs::path& root) {
    // A fixed seed gives the same tree on each run with the same standard library, so figures from
    // different runs can be compared.
    std::mt19937 rng(12345);
    Tree t;
    // Used first for the folder and then for the file name; the folder is copied into dir before
    // the buffer is written again.
    char name[96];
    for (int topic = 0; topic < 40; ++topic) {
        for (int f = 0; f < 25; ++f) {
            std::snprintf(name, sizeof name, "topic %02d/folder %02d", topic, f);
            const fs::path dir = root / name;
            fs::create_directories(dir);
            for (int d = 0; d < 10; ++d) {
                // Picks documents 17, 348, 679 and so on up to 9,947: 31 of the 10,000, spread
                // over the whole tree.
                const bool rare = (t.documents % 331) == 17;
                // Of each ten files eight are .md, one is .markdown and one is .txt, so all three
                // extensions have to be in scope.
                const char* ext = d == 9 ? "txt" : d == 8 ? "markdown" : "md";
                std::snprintf(name, sizeof name, "note %d.%s", d, ext);
                const std::string doc = document(rng, 2'000 + rng() % 6'000, rare);
                write_file(dir / name, doc);
                t.bytes += doc.size();
                ++t.documents;
                t.with_rare += rare;
            }
        }
    }
    // The last one lies inside an ordinary topic folder, so skipping node_modules at the top level
    // alone would show up as extra hits.
    for (const char* decoy : {".git/objects", "node_modules/pkg", "topic 03/node_modules/dep"}) {
        fs::create_directories(root / decoy);
        for (int i = 0; i < 200; ++i)
            write_file(root / decoy / ("f" + std::to_string(i) + ".md"), document(rng, 4'000, true));
    }
    // One text of 6 MiB, above the 5 MiB limit, generated once and written under two topics.
    std::string big = document(rng, 6 * 1024 * 1024, true);
    write_file(root / "topic 07/big one.md", big);
    write_file(root / "topic 21/big two.md", big);
    // Five files in each of topics 10 to 19, next to genuine documents.
    for (int i = 0; i < 50; ++i) {
        std::string bad = document(rng, 4'000, true);
        // The byte 0xFF cannot occur in UTF-8, so one is enough to make the file invalid. It lands
        // at a third of the text, while the literal comes after the half, so the literal stays
        // whole.
        bad[bad.size() / 3] = '\xFF';
        write_file(root / ("topic 1" + std::to_string(i % 10) + "/latin1 " + std::to_string(i) + ".md"), bad);
    }
    return t;
}

// Takes the current generation without raising it, so repeated calls do not count as newer
// requests. cancellation() raises the number itself.
SearchResult search(const fs::path& root, const char* query, bool case_sensitive) {
    SearchRun run;
    run.query = query;
    run.case_sensitive = case_sensitive;
    run.root = root.string();
    run.generation = search_generation().load();
    return run_folder_search(std::move(run), root, {});
}

// Looks in three usual directories; without a hit, compare() prints the library's figure alone.
bool have_rg() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (::access((std::string(dir) + "/rg").c_str(), X_OK) == 0) return true;
    return false;
}

// ripgrep with the same files in scope: hidden entries skipped (its default),
// no ignore files, node_modules excluded, the three document extensions.
int run_rg(const fs::path& root, const char* query, bool ignore_case) {
    // The scope options must stay the same as in rg_hits, or the hit count would describe another
    // search than the one timed.
    std::vector<std::string> args = {"rg", "-F",           "--no-ignore", "--column", "-n", "-g", "*.{md,markdown,txt}",
                                     "-g", "!node_modules"};
    if (ignore_case) args.emplace_back("-i");
    // With -e the next argument is taken as the pattern even if it starts with a dash.
    args.emplace_back("-e");
    args.emplace_back(query);
    args.push_back(root.string());
    std::vector<char*> argv;
    // These pointers go into the strings of args, so args must be complete here; adding to it
    // later could move the strings and leave the pointers dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 1 is standard output. Sending it to /dev/null keeps the hits out of the printed
    // figures and leaves out the cost of a terminal or a reader.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // Returns an error number directly, so anything but 0 means that no process was started.
    if (posix_spawnp(&pid, "rg", &fa, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    // Waiting for the exit makes the timed call cover the whole process, from start to finish.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Lines ripgrep prints for the query, for a check that both found the same.
std::size_t rg_hits(const fs::path& root, const char* query, bool ignore_case) {
    std::string cmd = "rg -F --no-ignore --column -n -g '*.{md,markdown,txt}' -g '!node_modules' ";
    if (ignore_case) cmd += "-i ";
    // ripgrep prints one "path:count" line per file. awk adds up the last field after a colon, so
    // colons in a path do no harm: counts of 2 and 1 give 3. The "s+0" prints 0 when there are no
    // lines at all.
    cmd +=
        "--count-matches -e '" + std::string(query) + "' '" + root.string() + "' | awk -F: '{s+=$NF} END {print s+0}'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return 0;
    unsigned long n = 0;
    // Output that does not parse as a number counts as no hits.
    if (std::fscanf(p, "%lu", &n) != 1) n = 0;
    ::pclose(p);
    return n;
}

// The first call is not timed; it fills the file cache, so the measured runs start warm.
template <class F>
bench::Stats timed(F&& f) {
    f();
    return bench::time_runs(kRuns, [&](int) { f(); });
}

// Prints the library's hits and time, then ripgrep's, then the ratio of the two medians. A target
// of 0 means that no verdict is printed.
void compare(const fs::path& root, const char* label, const char* query, bool case_sensitive, bool rg, double target) {
    // This search is there for the hit counts and is not part of the timing.
    const auto r = search(root, query, case_sensitive);
    std::printf("\n%s: \"%s\"%s — %u hits in %zu documents\n", label, query, case_sensitive ? "" : " (-i)", r.total,
                r.files.size());
    const auto ours = timed([&] { search(root, query, case_sensitive); });
    bench::print("folder search (library)", ours, 40, 2);
    if (!rg) {
        std::printf("  ripgrep                                  not installed: its column is skipped\n");
        return;
    }
    const auto theirs = timed([&] { run_rg(root, query, !case_sensitive); });
    bench::print("rg -F (a process per run)", theirs, 40, 2);
    std::printf("  rg found %zu hits (it also reads the files over 5 MiB and those that are not UTF-8)\n",
                rg_hits(root, query, !case_sensitive));
    // Below 1 the folder search is the faster one. With a target of 1.5 and a ripgrep median of 20
    // ms, a median of up to 30 ms is "met".
    std::printf("  ratio folder search / rg: %.2f×", ours.median / theirs.median);
    if (target > 0)
        std::printf("   target ≤ %.1f×: %s", target, ours.median <= target * theirs.median ? "met" : "MISSED");
    std::printf("\n");
}

// An older request walking when a newer one is accepted: how long until the
// older one answers, and the newer one's time beside its time alone.
void cancellation(const fs::path& root) {
    std::printf("\nA newer request while an older one walks (case ignored, so the older one is busy):\n");
    std::vector<double> delays, newer_times;
    // Serves twice: it sets how long to wait before the newer request starts, and it is printed as
    // the time without a rival.
    const auto alone = timed([&] { search(root, kRare, false); });
    for (int i = 0; i < kRuns; ++i) {
        SearchRun older;
        older.query = kRare;
        older.case_sensitive = false;
        older.root = root.string();
        // fetch_add returns the number before the increase, so adding 1 gives this request the
        // counter's new value: from 7, both become 8.
        older.generation = search_generation().fetch_add(1) + 1;
        // The wait for a third of the way counts from the moment the thread runs, not from its
        // creation.
        std::atomic<bool> started{false};
        SearchResult older_result;
        Clock::time_point older_done;
        std::thread t([&] {
            started = true;
            older_result = run_folder_search(std::move(older), root, {});
            older_done = Clock::now();
        });
        while (!started) std::this_thread::yield();
        // Let it get a third of the way in.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(alone.median / 3));
        SearchRun newer;
        newer.query = kRare;
        newer.case_sensitive = false;
        newer.root = root.string();
        // Taken before the counter goes up, so both the older one's delay and the newer one's time
        // start at the moment of acceptance.
        const auto t0 = Clock::now();
        // Raising the counter leaves the older request with an outdated number; the older walk is
        // not signalled in any other way here.
        newer.generation = search_generation().fetch_add(1) + 1;
        // Runs on this thread while the older one is still winding down, so its time includes what
        // the two cost each other.
        run_folder_search(std::move(newer), root, {});
        newer_times.push_back(ms_since(t0));
        // older_result and older_done are written by the other thread without a lock, so they may
        // be read only after the join.
        t.join();
        if (!older_result.cancelled) std::printf("  (run %d: the older request ended before the newer began)\n", i);
        delays.push_back(std::chrono::duration<double, std::milli>(older_done - t0).count());
    }
    bench::print("newer accepted → older answers", bench::stats(delays), 40, 3);
    bench::print("newer request, older one stopping", bench::stats(newer_times), 40, 2);
    bench::print("the same request alone", alone, 40, 2);
}

}  // namespace

// With a directory as argument the tree is built in its "tree" folder and kept for inspection;
// without one it goes into a temporary directory that is removed at the end.
int main(int argc, char** argv) {
    char tmpl[] = "/tmp/quelnor-search-bench-XXXXXX";
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::path(::mkdtemp(tmpl));
    const fs::path root = base / "tree";
    // Clears what an earlier run left in the same directory, since old files would change the
    // hits. Anything already in a folder called "tree" there is deleted.
    fs::remove_all(root);
    const auto t0 = Clock::now();
    const Tree tree = generate(root);
    std::printf("Folder search over %d documents (%.1f MB, %d holding the literal) and decoys, generated in %.0f ms\n",
                tree.documents, static_cast<double>(tree.bytes) / 1e6, tree.with_rare, ms_since(t0));
    std::printf("warm medians of %d runs after one warm-up; %u hardware threads\n", kRuns,
                std::thread::hardware_concurrency());
    const bool rg = have_rg();
    // The target of 1.5 times ripgrep applies to the search that keeps case; the 0 in the next
    // call leaves the other without one.
    compare(root, "Rare literal, case kept", kRare, true, rg, 1.5);
    compare(root, "Rare literal, case ignored", kRare, false, rg, 0);
    cancellation(root);
    // Removes the base directory only if this run created it, never one given by the user.
    if (argc <= 1) fs::remove_all(base);
    return 0;
}

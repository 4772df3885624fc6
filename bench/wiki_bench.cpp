// Figures for wiki-link resolution over 10,000 generated notes in 502
// folders: a bare name matched only in the deepest folder (a full walk), a
// bare name that lies beside the document, and a path target, each beside
// `find ROOT -iname NAME` over the same tree in the same run. Prints figures only.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "timing.hpp"
#include "wiki_link/wiki_link.hpp"

extern char** environ;

using namespace quelnor;
using bench::Clock;
using bench::ms_since;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 31;

// Warms the caches with one call first.
template <class F>
bench::Stats timed(F&& f) {
    f();
    return bench::time_runs(kRuns, [&](int) { f(); });
}

void report(const char* what, const bench::Stats& s) { bench::print(what, s, 40, 3); }

void touch(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "# note\n", 7) != 7) std::abort();
    ::close(fd);
}

// 20 folders of 25 sub-folders, 20 notes in each sub-folder (one of them
// "Index.md"), and two more levels holding the one "Zettel.md".
void generate(const fs::path& root) {
    int n = 0;
    char name[64];
    for (int t = 0; t < 20; ++t) {
        for (int s = 0; s < 25; ++s) {
            std::snprintf(name, sizeof name, "topic %02d/sub %02d", t, s);
            const fs::path dir = root / name;
            fs::create_directories(dir);
            touch(dir / "Index.md");
            for (int i = 0; i < 19; ++i) {
                std::snprintf(name, sizeof name, "Note %05d.md", n++);
                touch(dir / name);
            }
        }
    }
    fs::create_directories(root / "topic 19/sub 24/deeper/deepest");
    touch(root / "topic 19/sub 24/deeper/deepest/Zettel.md");
}

// One run of find, its output thrown away; aborts unless it succeeds.
void run_find(const fs::path& root, const char* name) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string r = root.string();
    const char* argv[] = {"find", r.c_str(), "-iname", name, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void expect(const std::optional<std::string>& got, const fs::path& want) {
    if (got != want.string()) {
        std::fprintf(stderr, "wrong answer: %s, expected %s\n", got ? got->c_str() : "null", want.c_str());
        std::exit(1);
    }
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "quelnor-wiki-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path root = fs::canonical(tmpl);
    const auto t0 = Clock::now();
    generate(root);
    std::printf("== wiki links: 10,001 notes in 502 folders (generated in %.0f ms), %d runs each ==\n", ms_since(t0),
                kRuns);

    const std::optional<WikiRoot> open_root = WikiRoot{root, root.string()};
    const std::optional<std::string> doc = (root / "topic 05/sub 10/Note 02565.md").string();

    const bench::Stats walk = timed([&] {
        expect(resolve_wiki_target(std::nullopt, open_root, "zettel"),
               root / "topic 19/sub 24/deeper/deepest/Zettel.md");
    });
    const bench::Stats find_walk = timed([&] { run_find(root, "zettel.md"); });
    const bench::Stats beside =
        timed([&] { expect(resolve_wiki_target(doc, open_root, "index"), root / "topic 05/sub 10/Index.md"); });
    const bench::Stats find_beside = timed([&] { run_find(root, "index.md"); });
    const bench::Stats path = timed([&] {
        expect(resolve_wiki_target(doc, open_root, "topic 07/sub 03/Note 03382"),
               root / "topic 07/sub 03/Note 03382.md");
    });

    report("bare name, deepest only (full walk)", walk);
    report("find -iname zettel.md", find_walk);
    report("bare name beside the document", beside);
    report("find -iname index.md", find_beside);
    report("path target", path);
    std::printf("  full walk / find: %.2f (target at most 1.5); path target under 1 ms: %s\n",
                walk.median / find_walk.median, path.median < 1.0 ? "yes" : "no");

    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}

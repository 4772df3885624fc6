// Another program writes a document while we save it: trials per kind of
// writer, each landing at a random moment around the save. Prints, per kind,
// how often the other program's write was lost (our save answered ok and the
// file holds only our text), refused (the save answered "disk-changed" and
// their text is on disk) or ok (their write came after ours and is on disk).
// Prints figures only.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "doc_io/doc_io.hpp"

using namespace quelnor;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

void write_all(int fd, const std::string& s) {
    for (std::size_t off = 0; off < s.size();) {
        const ssize_t n = ::write(fd, s.data() + off, s.size() - off);
        if (n <= 0) std::abort();
        off += static_cast<std::size_t>(n);
    }
}

enum class Writer { RenameOver, InPlace, Append };

// The ways editors and tools write: a new file renamed over the old one, the
// old file truncated and rewritten, or text added at its end.
void write_theirs(Writer w, const std::string& path, const std::string& text) {
    switch (w) {
    case Writer::RenameOver: {
        const std::string tmp = path + ".theirs";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        write_all(fd, text);
        ::close(fd);
        ::rename(tmp.c_str(), path.c_str());
        break;
    }
    case Writer::InPlace: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        write_all(fd, text);
        ::close(fd);
        break;
    }
    case Writer::Append: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            write_all(fd, text);
            ::close(fd);
        }
        break;
    }
    }
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Counts {
    int lost = 0, refused = 0, ok = 0, other = 0;
};

Counts run(Writer kind, int trials, const fs::path& dir, const std::string& base, double save_us) {
    const std::string path = (dir / "doc.md").string();
    const AllowFn allow = [](const fs::path&) { return true; };
    std::mt19937 rng(42);
    // From before the save starts to a little after it ends.
    std::uniform_real_distribution<double> when(-0.2 * save_us, 1.2 * save_us);
    Counts c;
    for (int t = 0; t < trials; ++t) {
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << base; }
        const std::string ours = base + "ours " + std::to_string(t) + "\n";
        const std::string theirs = "theirs " + std::to_string(t) + "\n";
        const Expect expect{Expect::Kind::Text, text_fingerprint(base)};
        const double delay = when(rng);

        std::atomic<bool> go{false};
        std::thread other([&] {
            while (!go.load()) std::this_thread::yield();
            const auto until = Clock::now() + std::chrono::duration<double, std::micro>(std::max(0.0, delay));
            while (Clock::now() < until) {}
            write_theirs(kind, path, theirs);
        });
        if (delay < 0) {
            go = true;
            std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(-delay));
        }
        go = true;
        auto r = save_document(path, ours, expect, allow, [](const std::string&, const std::string&) {});
        other.join();

        const std::string now = read_all(path);
        const bool has_theirs = now.find(theirs) != std::string::npos;
        if (r && !has_theirs) ++c.lost;
        else if (!r && r.error().code == std::string_view("disk-changed") && has_theirs) ++c.refused;
        else if (r && has_theirs) ++c.ok;
        else ++c.other;
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 1000;
    char tmpl[] = "/tmp/quelnor-race-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = fs::canonical(tmpl);
    const std::string base(100'000, 'x');
    const AllowFn allow = [](const fs::path&) { return true; };

    // How long one save takes here, so writers land all over it.
    std::vector<double> times;
    const std::string path = (dir / "doc.md").string();
    for (int i = 0; i < 30; ++i) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << base;
        const auto t0 = Clock::now();
        (void)save_document(path, base + "x", Expect{Expect::Kind::Text, text_fingerprint(base)}, allow,
                            [](const std::string&, const std::string&) {});
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    const double save_us = times[times.size() / 2];

    std::printf("== an outside write racing a save (%d trials per writer, 100 KB document, save %.0f us) ==\n", trials,
                save_us);
    std::printf("  %-12s %6s %8s %6s %6s\n", "writer", "lost", "refused", "ok", "other");
    const std::pair<const char*, Writer> kinds[] = {
        {"rename-over", Writer::RenameOver}, {"in-place", Writer::InPlace}, {"append", Writer::Append}};
    for (const auto& [name, kind] : kinds) {
        const Counts c = run(kind, trials, dir, base, save_us);
        std::printf("  %-12s %6d %8d %6d %6d\n", name, c.lost, c.refused, c.ok, c.other);
    }
    fs::remove_all(dir);
    return 0;
}

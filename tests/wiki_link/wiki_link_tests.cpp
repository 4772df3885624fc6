// Wiki-link resolution on one real folder tree in a temporary folder: the
// candidate names, the name key, the path lookup, the name walk with its
// ranking and limits, and which folder a request may search.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "wiki_link/wiki_link.hpp"

using namespace quelnor;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

TEST(WikiCandidates, TheTargetOnlyWithAnInnerDotThenMdThenMarkdown) {
    struct Case {
        const char* target;
        std::vector<std::string> names;
    } cases[] = {
        {"Note", {"Note.md", "Note.markdown"}},
        {"release 2.0", {"release 2.0", "release 2.0.md", "release 2.0.markdown"}},
        {"a.md", {"a.md", "a.md.md", "a.md.markdown"}},
        {".profile", {".profile.md", ".profile.markdown"}},
        {"notes.", {"notes..md", "notes..markdown"}},
        {".", {"..md", "..markdown"}},
        {"a.b.", {"a.b..md", "a.b..markdown"}},
    };
    for (const auto& c : cases) EXPECT_EQ(wiki_candidates(c.target), c.names) << c.target;
}

TEST(WikiNameKey, ComposesThenLowerCasesWithoutFolding) {
    struct Case {
        std::string name, key;
    } cases[] = {
        {"Note.MD", "note.md"},
        {"Cafe\u0301.md", "caf\u00e9.md"},                         // decomposed é composes
        {"CAF\u00c9", "caf\u00e9"},                                // composed É lower-cases
        {"CAFE\u0301", "caf\u00e9"},                               // decomposed É: both steps
        {"Stra\u00dfe", "stra\u00dfe"},                            // ß stays ß ...
        {"STRASSE", "strasse"},                                    // ... so the two never meet
        {"\u212b", "\u00e5"},                                      // the Ångström sign is Å after NFC
        {"\u0130", "i\u0307"},                                     // full lower-casing, root locale (not Turkish)
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma in context
        {"a\xff", "a\ufffd"},
    };
    for (const auto& c : cases) EXPECT_EQ(wiki_name_key(c.name), c.key) << c.name;
}

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    ::close(fd);
}

// The one tree every case below resolves in, under `base`.
void build_tree(const fs::path& base) {
    const fs::path r = base / "root";
    for (const char* f : {
             "Note.md",
             "Root.md",
             "Cand.markdown",
             "c/Cand.md",
             "docs/current.md",
             "docs/Note.md",
             "docs/Guide.md",
             "docs/docs/Only.md",
             "docs/docs/Guide.md",
             "case/Mixed.MD",
             "case/LOUD.markdown",
             "pair/Pair.markdown",
             "pair/Pair.md",
             "a/Twin.md",
             "b/Twin.md",
             "x/y/Deep.md",
             "z/Deep.md",
             "rel/release 2.0",
             "rel/release 2.0.md",
             "rel/release 3.0.md",
             "p/.profile",
             "p/.profile.md",
             "p/.rc",
             "n/notes.",
             "n/notes..md",
             "n/plain.txt",
             "real/Target.md",
             "node_modules/Mod.md",
             ".hidden/Hid.md",
             "accent/Cafe\u0301.md",
             "accent/Cr\u00e8me.md",
             "s/Stra\u00dfe.md",
         })
        touch(r / f);
    fs::create_directories(r / "docs/sub.md");
    fs::create_directories(r / "lnk");
    fs::create_symlink("../real/Target.md", r / "lnk/Alias.md");
    fs::create_symlink(base / "outside", r / "escape");
    fs::create_symlink(r, base / "rootlink");
    for (const char* f : {"outside/o.md", "outside/Out.md", "outside/in/Inner.md"}) touch(base / f);
    fs::create_symlink(base / "outside", base / "outlink");
    fs::create_directories(base / "other");

    // Twenty-one folders deep: the twentieth level is walked, the twenty-first is not.
    fs::path deep = base / "deep";
    touch(deep / "doc.md");
    for (int i = 1; i <= 21; ++i) {
        deep /= "d" + std::to_string(i);
        if (i == 20) touch(deep / "At20.md");
        if (i == 21) touch(deep / "At21.md");
    }

    // 25,000 files; the 20,000th examined is cap/b/Far.md (root files, then a/, then b/),
    // the 20,001st would be cap/c/Farther.md.
    const fs::path cap = base / "cap";
    touch(cap / "doc.md");
    touch(cap / "readme.txt");
    fs::create_directories(cap / "a");
    for (int i = 0; i < 19'997; ++i) touch(cap / "a" / ("f" + std::to_string(i) + ".md"));
    touch(cap / "b/Far.md");
    touch(cap / "c/Farther.md");
    fs::create_directories(cap / "d");
    for (int i = 0; i < 4'999; ++i) touch(cap / "d" / ("g" + std::to_string(i) + ".md"));
}

TEST(WikiLinks, ResolveInOneTree) {
    const test_support::TempDir dir("quelnor-wiki");
    const fs::path base = fs::canonical(dir.path);
    build_tree(base);
    // "@" at the front stands for the temporary folder; null stays none.
    auto at = [&](const char* p) -> std::optional<std::string> {
        if (!p) return std::nullopt;
        std::string s = p;
        if (s.starts_with("@")) s = base.string() + s.substr(1);
        return s;
    };
    const char* R = "@/root";
    const char* D = "@/root/docs/current.md";
    struct Case {
        const char* doc;
        const char* root;  // as sent
        const char* tree;  // the open folder
        std::string target;
        const char* found;
    } cases[] = {
        // Beside the document beats shallower; candidate order; byte order of paths.
        {D, R, R, "Note", "@/root/docs/Note.md"},
        {nullptr, R, R, "Note", "@/root/Note.md"},
        {nullptr, R, R, "mixed", "@/root/case/Mixed.MD"},
        {nullptr, R, R, "loud", "@/root/case/LOUD.markdown"},
        {nullptr, R, R, "PAIR", "@/root/pair/Pair.md"},
        {nullptr, R, R, "twin", "@/root/a/Twin.md"},
        {nullptr, R, R, "Deep", "@/root/z/Deep.md"},
        {nullptr, R, R, "Cand", "@/root/Cand.markdown"},
        {nullptr, R, R, "release 2.0", "@/root/rel/release 2.0"},
        {nullptr, R, R, "release 3.0", "@/root/rel/release 3.0.md"},
        {nullptr, R, R, "notes.", "@/root/n/notes..md"},
        {nullptr, R, R, "plain.txt", "@/root/n/plain.txt"},
        // Hidden entries, links and node_modules are never walked.
        {nullptr, R, R, ".profile", nullptr},
        {nullptr, R, R, "Hid", nullptr},
        {nullptr, R, R, "Mod", nullptr},
        {nullptr, R, R, "Alias", nullptr},
        {nullptr, R, R, "Out", nullptr},
        // Names compare by key.
        {nullptr, R, R, "Caf\u00e9", "@/root/accent/Cafe\u0301.md"},
        {nullptr, R, R, "CRE\u0300ME", "@/root/accent/Cr\u00e8me.md"},
        {nullptr, R, R, "STRA\u00dfE", "@/root/s/Stra\u00dfe.md"},
        {nullptr, R, R, "STRASSE", nullptr},
        // White space around the target; blank targets.
        {nullptr, R, R, "  Root \t", "@/root/Root.md"},
        {nullptr, R, R, "\u3000Root\u00a0", "@/root/Root.md"},
        {nullptr, R, R, " \u3000 ", nullptr},
        {nullptr, R, R, "", nullptr},
        // Path lookups: the root before the document's folder, never a walk.
        {D, R, R, "docs/Guide", "@/root/docs/Guide.md"},
        {D, R, R, "docs/Only", "@/root/docs/docs/Only.md"},
        {nullptr, R, R, "/Root", "@/root/Root.md"},
        {nullptr, R, R, "///Root", "@/root/Root.md"},
        {nullptr, R, R, "/Guide", nullptr},
        {nullptr, R, R, "p/.profile", "@/root/p/.profile.md"},
        {nullptr, R, R, "p/.rc", nullptr},
        {nullptr, R, R, "docs/../Root", "@/root/Root.md"},
        {nullptr, R, R, "lnk/Alias", "@/root/real/Target.md"},
        {nullptr, R, R, "docs/sub", nullptr},
        {nullptr, R, R, "docs/", nullptr},
        {nullptr, R, R, "docs/..", nullptr},
        {nullptr, R, R, "/", nullptr},
        {nullptr, "@/root/", R, "/Root", "@/root/Root.md"},
        // Out of the searched folder through ".." or a link.
        {nullptr, R, R, "../outside/Out", nullptr},
        {D, R, R, "../../outside/Out", nullptr},
        {nullptr, R, R, "escape/Out", nullptr},
        // A NUL would end the path early at the system: "Root.md" would be taken.
        {nullptr, R, R, "Root.md\0/x"s, nullptr},
        // Answers begin with the root as sent.
        {nullptr, "@/rootlink", R, "Root", "@/rootlink/Root.md"},
        {D, "@/rootlink", R, "Note", "@/rootlink/docs/Note.md"},
        // A document outside the open folder searches its own folder, as sent.
        {"@/outlink/o.md", R, R, "Out", "@/outlink/Out.md"},
        {"@/outlink/o.md", R, R, "Inner", "@/outlink/in/Inner.md"},
        {"@/outlink/o.md", R, R, "in/Inner", "@/outlink/in/Inner.md"},
        {"@/outlink/o.md", R, R, "Note", nullptr},
        {"@/outside/o.md", R, R, "Out", "@/outside/Out.md"},
        // No usable root: the document's folder alone, or nothing.
        {D, nullptr, R, "Note", "@/root/docs/Note.md"},
        {D, nullptr, R, "Root", nullptr},
        {D, nullptr, R, "/Guide", "@/root/docs/Guide.md"},
        {D, R, "@/other", "Root", nullptr},
        {D, R, nullptr, "docs/Only", "@/root/docs/docs/Only.md"},
        {nullptr, R, "@/other", "Root", nullptr},
        {nullptr, R, nullptr, "Root", nullptr},
        {nullptr, "@/root/../root", R, "Root", nullptr},
        {nullptr, nullptr, R, "Root", nullptr},
        // An unusable document path counts as none; a missing folder answers none.
        {"@/root/docs/../docs/current.md", R, R, "Note", "@/root/Note.md"},
        {"root/docs/current.md", R, R, "Note", "@/root/Note.md"},
        {"@/root/nowhere/x.md", R, R, "Note", nullptr},
        {"/", R, R, "Note", nullptr},
        // Twenty levels deep are walked, not twenty-one; path lookups have no depth limit.
        {"@/deep/doc.md", nullptr, nullptr, "At20",
         "@/deep/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/d17/d18/d19/d20/At20.md"},
        {"@/deep/doc.md", nullptr, nullptr, "at21", nullptr},
        {"@/deep/doc.md", nullptr, nullptr,
         "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/d17/d18/d19/d20/d21/At21",
         "@/deep/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/d17/d18/d19/d20/d21/At21.md"},
        // The 20,000th file examined is still looked at; nothing after it.
        {"@/cap/doc.md", nullptr, nullptr, "Far", "@/cap/b/Far.md"},
        {"@/cap/doc.md", nullptr, nullptr, "Farther", nullptr},
        {"@/cap/doc.md", nullptr, nullptr, "c/Farther", "@/cap/c/Farther.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.doc ? c.doc : "-") + " | " + (c.root ? c.root : "-") + " | " +
                     (c.tree ? c.tree : "-") + " | [[" + c.target + "]]");
        const Result<fs::path> tree =
            c.tree ? Result<fs::path>(fs::canonical(*at(c.tree))) : std::unexpected(Error::of("outside-root"));
        const auto root = wiki_request_root(tree, at(c.root));
        EXPECT_EQ(resolve_wiki_target(at(c.doc), root, c.target), at(c.found));
    }
}

}  // namespace

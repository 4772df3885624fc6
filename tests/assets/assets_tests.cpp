// Files beside documents: names, targets, private untitled folders, saving
// without overwriting, and what a document may carry along when it moves.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "../support/env_guard.hpp"
#include "../support/temp_dir.hpp"
#include "assets/assets.hpp"
#include "base/fs_util.hpp"

using namespace quelnor;
namespace fs = std::filesystem;
using test_support::EnvGuard;
using test_support::TempDir;

namespace {

// Parent folders are made as needed, so a test can name a deep path in one call. The stream is a
// temporary, so it is flushed and closed before the function returns and the bytes can be read
// back at once. An existing file is truncated.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A missing file reads as an empty string instead of failing, so comparing with non-empty text
// also proves that the file exists.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Uses lstat, so a link reports its own mode and not that of what it points to. A path that cannot
// be read gives 0, which matches none of the modes expected below. The mask keeps the set-id and
// sticky bits, so a stray one fails the comparison too.
mode_t mode_of(const fs::path& p) {
    struct stat st = {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

const AllowFn kAllowAll = [](const fs::path&) { return true; };

// Folds success and failure into one string, so that a table can hold either in a single column. A
// string result shows its value, such as the name a file was saved under; other results show only
// "ok".
template <class T>
std::string outcome(const Result<T>& r) {
    if (r) {
        // The branches must be chosen at compile time: dereferencing a void result, or returning a
        // target struct as a string, would not compile if the branch were instantiated for those
        // types.
        if constexpr (std::is_void_v<T>) return "ok";
        else if constexpr (std::is_same_v<T, std::string>) return *r;
        else return "ok";
    }
    return r.error().to_string();
}

// The program's cache (and so its untitled folders) inside a test folder.
struct CacheHome {
    // Declared before env because the constructor needs its path, and because members are
    // destroyed in reverse order: env goes first, while the folder it names still has its owner.
    TempDir dir{"assets-cache"};
    EnvGuard env;
    CacheHome() { env.set("XDG_CACHE_HOME", dir.path.c_str()); }
    // Spelled out here instead of asking the program for it, so a change in the cache layout shows
    // up as a failing test.
    fs::path untitled() const { return dir.path / kBundleId / "untitled"; }
};

}  // namespace

TEST(AssetNames, NumberedNamesFileNamesIdsAndLabels) {
    // Number 0 means the plain name. Other numbers go before the last dot, so "a.b.c" with 1
    // becomes "a.b-1.c". A leading dot does not start an extension, which is why ".png" gets its
    // number at the end.
    const std::pair<std::pair<const char*, unsigned>, const char*> numbered[] = {
        {{"photo.png", 0}, "photo.png"}, {{"photo.png", 1}, "photo-1.png"},
        {{"a.b.c", 1}, "a.b-1.c"},       {{"a.", 2}, "a-2."},
        {{"README", 1}, "README-1"},     {{".png", 1}, ".png-1"},
        {{"x.png", 999}, "x-999.png"},
    };
    for (const auto& [in, out] : numbered) EXPECT_EQ(numbered_name(in.first, in.second), out) << in.first;

    // The length limit lies between 255 and 256 bytes. The NUL row passes its length explicitly,
    // since a plain literal would stop at the NUL and test the valid name "a". Names beginning
    // with a dot are refused, even when the rest looks like an extension.
    const std::pair<std::string, const char*> names[] = {
        {"photo.png", "ok"},
        {"图 1.png", "ok"},
        {"", "invalid-file-name: "},
        {".png", "invalid-file-name: .png"},
        {"a/b.png", "invalid-file-name: a/b.png"},
        {"..", "invalid-file-name: .."},
        {".", "invalid-file-name: ."},
        {std::string("a\0b", 3), "invalid-file-name: a"},
        {std::string(255, 'n'), "ok"},
        {std::string(256, 'n'), "invalid-file-name: nnn"},
    };
    // Only as many characters as the expected text has are compared. The 256-byte row therefore
    // needs just three of its n's written out, and the empty-name row checks the error code but
    // not that the detail is empty.
    for (const auto& [name, want] : names) {
        auto r = check_file_name(name);
        std::string got = r ? "ok" : r.error().to_string();
        // The NUL case's detail holds the NUL; compare up to it.
        EXPECT_EQ(got.substr(0, std::string(want).size()), want) << name;
    }

    // Accepted ids here consist of letters, digits and hyphens, up to 64 characters. The id
    // becomes a folder name below the base, so "a/b" or ".." would otherwise name a place other
    // than a direct child of it.
    const std::pair<std::string, bool> ids[] = {
        {"0b6e1c2a-9f4e-4c1d-8a7b-3e2f1d0c9b8a", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {"a_b", false},
        {"a/b", false},
        {"..", false},
    };
    for (const auto& [id, ok] : ids) {
        auto r = untitled_dir("/cache/untitled", id);
        EXPECT_EQ(r.has_value(), ok) << id;
        if (r) EXPECT_EQ(*r, fs::path("/cache/untitled") / id);
        else EXPECT_EQ(r.error().to_string(), "internal: invalid temporary folder id");
    }

    // A label is the last component of the path, but a path ending in ".." or consisting of the
    // root has no useful one and is shown whole. A byte that is not valid UTF-8 becomes U+FFFD,
    // the three bytes EF BF BD.
    EXPECT_EQ(file_label("/a/b/pic.png"), "pic.png");
    EXPECT_EQ(file_label("/a/b/.."), "/a/b/..");
    EXPECT_EQ(file_label("/"), "/");
    EXPECT_EQ(file_label("/a/\xff.png"), "\xEF\xBF\xBD.png");
}

TEST(SaveAssetFile, NumbersFreeNamesAndNeverOverwrites) {
    TempDir dir;
    // Neither level exists yet, so the first save also has to create "doc" and "assets".
    const fs::path folder = dir.path / "doc" / "assets";
    EXPECT_EQ(outcome(save_asset_file(folder, "photo.png", "one")), "photo.png");
    EXPECT_EQ(outcome(save_asset_file(folder, "photo.png", "two")), "photo-1.png");
    EXPECT_EQ(outcome(save_asset_file(folder, "photo.png", "three")), "photo-2.png");
    EXPECT_EQ(read(folder / "photo.png"), "one");
    EXPECT_EQ(read(folder / "photo-2.png"), "three");

    // A link in the way is a taken name too, never written through.
    fs::create_symlink(dir.path / "elsewhere.png", folder / "l.png");
    // The link's target does not exist, so a check that follows links would take l.png for a free
    // name, and writing to it would create elsewhere.png.
    EXPECT_EQ(outcome(save_asset_file(folder, "l.png", "x")), "l-1.png");
    EXPECT_FALSE(fs::exists(dir.path / "elsewhere.png"));

    const fs::path full = dir.path / "full";
    // Takes the plain name and each numbered one up to x-999.png, 1000 names in all, which leaves
    // none to try.
    for (unsigned n = 0; n < kMaxNumberedNames; ++n) write(full / numbered_name("x.png", n), "");
    EXPECT_EQ(outcome(save_asset_file(full, "x.png", "new")), "too-many-duplicates");
    // The count is unchanged, so the failed save left neither a new file nor a temporary one.
    EXPECT_EQ(std::distance(fs::directory_iterator(full), {}), 1000);

    // A folder that cannot be made.
    write(dir.path / "file", "");
    // A regular file stands where a parent folder is needed, so creating "assets" below it must
    // fail whatever the user's rights are.
    EXPECT_TRUE(save_asset_file(dir.path / "file" / "assets", "a.png", "x").error().is("save-asset-failed"));
}

TEST(AssetTarget, DocumentsAndUntitledFolders) {
    CacheHome cache;
    TempDir dir;
    write(dir.path / "notes.md", "# hi");
    write(dir.path / "plain.txt", "hi");
    write(dir.path / "pic.png", "");
    const std::string doc = (dir.path / "notes.md").string();
    // Permits the document alone. The row using it with notes.md still succeeds, so the assets
    // folder needs no permission of its own; the row with plain.txt fails although that file
    // exists.
    const AllowFn only_docs = [&](const fs::path& p) { return p == doc; };

    // The want column holds either a folder or an error text. A given document wins over an id, as
    // the "some-id" row shows; the id counts only when the document is empty. Documents that are
    // missing, relative, written with ".." or of an image type all give the same error.
    struct Case {
        std::string doc;
        std::optional<std::string> id;
        AllowFn allow;
        std::string want;
    } cases[] = {
        {doc, std::nullopt, kAllowAll, (dir.path / "assets").string()},
        {(dir.path / "plain.txt").string(), std::nullopt, kAllowAll, (dir.path / "assets").string()},
        {doc, "some-id", kAllowAll, (dir.path / "assets").string()},
        {doc, std::nullopt, only_docs, (dir.path / "assets").string()},
        {(dir.path / "plain.txt").string(), std::nullopt, only_docs, "no-doc-permission"},
        {(dir.path / "missing.md").string(), std::nullopt, kAllowAll, "no-doc-permission"},
        {(dir.path / "pic.png").string(), std::nullopt, kAllowAll, "no-doc-permission"},
        {"notes.md", std::nullopt, kAllowAll, "no-doc-permission"},
        {dir.path.string() + "/x/../notes.md", std::nullopt, kAllowAll, "no-doc-permission"},
        {"", "abc-1", kAllowAll, (cache.untitled() / "abc-1").string() + " untitled"},
        {"", "a_b", kAllowAll, "internal: invalid temporary folder id"},
        {"", std::nullopt, kAllowAll, "internal: missing target document"},
    };
    for (const auto& c : cases) {
        auto r = resolve_asset_target(c.doc, c.id, c.allow);
        // The untitled flag is appended to the folder, so one comparison covers the path, the flag
        // and the error.
        EXPECT_EQ(r ? r->folder.string() + (r->untitled ? " untitled" : "") : r.error().to_string(), c.want) << c.doc;
    }
}

TEST(AssetTarget, UntitledFoldersAreOwnerOnly) {
    CacheHome cache;
    // With this mask a folder made with the usual mode would come out as 0755, so the 0700 checked
    // below can only come from a deliberate choice of mode.
    const mode_t old_mask = ::umask(022);
    auto target = resolve_asset_target("", std::string("doc-1"), kAllowAll);
    ASSERT_TRUE(target);
    auto folder = prepare_asset_target(*target);
    ::umask(old_mask);
    ASSERT_TRUE(folder) << folder.error().to_string();
    // The prepared path is the canonical one, so the expected path is resolved too; otherwise a
    // link higher up in the temporary path would make equal folders compare unequal.
    EXPECT_EQ(*folder, fs::canonical(cache.untitled() / "doc-1"));
    // The base is private as well, not only the folder of the single document.
    EXPECT_EQ(mode_of(cache.untitled()), 0700u);
    EXPECT_EQ(mode_of(*folder), 0700u);
    EXPECT_EQ(outcome(save_asset_file(*folder, "pasted.png", "png")), "pasted.png");

    // An untitled folder that is a link to somewhere else is never written into.
    TempDir other;
    fs::create_symlink(other.path, cache.untitled() / "doc-2");
    // Resolving still succeeds for a link. The refusal comes from preparing the target, so a
    // caller must not write into a target that was only resolved.
    auto linked = resolve_asset_target("", std::string("doc-2"), kAllowAll);
    EXPECT_EQ(outcome(prepare_asset_target(*linked)), "unsafe-temp-dir");
    // A regular file in the folder's place gets the same refusal as a link.
    write(cache.untitled() / "doc-3", "a file");
    EXPECT_EQ(outcome(prepare_asset_target(*resolve_asset_target("", std::string("doc-3"), kAllowAll))),
              "unsafe-temp-dir");
}

TEST(AssetTarget, UntitledBaseThatIsALinkIsRefused) {
    CacheHome cache;
    TempDir other;
    // Only the parent is created, which leaves the name "untitled" free to become the link.
    fs::create_directories(cache.untitled().parent_path());
    fs::create_symlink(other.path, cache.untitled());
    auto target = resolve_asset_target("", std::string("doc-1"), kAllowAll);
    EXPECT_EQ(outcome(prepare_asset_target(*target)), "unsafe-temp-dir");
    // The refusal has to come before doc-1 is created, or a folder would appear at the far end of
    // the link.
    EXPECT_TRUE(fs::is_empty(other.path));
}

TEST(PrivateTempDir, RealFoldersDirectlyInsideTheBase) {
    TempDir dir;
    const fs::path base = dir.path / "base";
    // The base does not exist yet either, so this call makes both levels.
    auto made = make_private_temp_dir(base, base / "one", 0700);
    ASSERT_TRUE(made);
    EXPECT_EQ(mode_of(*made), 0700u);
    // An existing folder is taken as it is.
    ::chmod(made->c_str(), 0755);
    // Comparing the two results checks that both succeeded with the same path. The mode argument
    // applies to new folders only: 0755 stays, whereas ensure_private_dir would tighten it to
    // 0700.
    EXPECT_EQ(make_private_temp_dir(base, base / "one", 0700), made);
    EXPECT_EQ(mode_of(*made), 0755u);

    write(base / "file", "");
    EXPECT_EQ(outcome(make_private_temp_dir(base, base / "file")), "unsafe-temp-dir");
    // The missing parent "a" is not created to make this work; the folder's parent has to be the
    // base itself.
    EXPECT_EQ(outcome(make_private_temp_dir(base, base / "a" / "b")), "unsafe-temp-dir");  // not directly inside
    fs::create_symlink(base, dir.path / "link");
    // The link leads to a real folder, yet it is refused as a base, so the base is examined
    // without following links.
    EXPECT_EQ(outcome(make_private_temp_dir(dir.path / "link", dir.path / "link" / "x")), "unsafe-temp-dir");
}

TEST(ImportAsset, ChecksThenCopiesTheSource) {
    TempDir dir;
    write(dir.path / "notes.md", "");
    write(dir.path / "photo.png", "PNGDATA");
    // This folder and the pipe below carry image names, so their refusals must come from the kind
    // of file. Opening a pipe for reading normally blocks until a writer appears, so a check that
    // did so would hang the test.
    fs::create_directories(dir.path / "album.png");
    ::mkfifo((dir.path / "pipe.png").c_str(), 0600);
    const std::string doc = (dir.path / "notes.md").string();
    const std::string photo = (dir.path / "photo.png").string();

    // Lets the document through and stops only the photo, so the expected error is about reading
    // the source and not about the document.
    const AllowFn no_photo = [&](const fs::path& p) { return p != photo; };
    // The name under which the file will be stored is checked apart from the source path, so a
    // valid photo can still fail with ".photo.png". Errors about the source show its last
    // component only, not the full path.
    struct Case {
        std::string source, name;
        AllowFn allow;
        const char* want;
    } cases[] = {
        {photo, "photo.png", kAllowAll, "ok"},
        {photo, ".photo.png", kAllowAll, "invalid-file-name: .photo.png"},
        {(dir.path / "album.png").string(), "a.png", kAllowAll, "cannot-insert-folder: album.png"},
        {(dir.path / "pipe.png").string(), "a.png", kAllowAll, "no-read-permission: pipe.png"},
        {(dir.path / "missing.png").string(), "a.png", kAllowAll, "no-read-permission: missing.png"},
        {"photo.png", "a.png", kAllowAll, "no-read-permission: photo.png"},
        {photo, "a.png", no_photo, "no-read-permission: photo.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(check_import(doc, c.source, c.name, {}, c.allow)), c.want) << c.source;

    auto target = check_import(doc, photo, "photo.png", {}, kAllowAll);
    // The plain name is still free, so the successful check in the table above did not store
    // anything under it.
    EXPECT_EQ(outcome(import_asset_file(*target, photo, "photo.png")), "photo.png");
    // Importing the same bytes again gives a second, numbered file. Copying between document
    // folders differs: there an identical file is reused.
    EXPECT_EQ(outcome(import_asset_file(*target, photo, "photo.png")), "photo-1.png");
    EXPECT_EQ(read(dir.path / "assets" / "photo-1.png"), "PNGDATA");
}

TEST(TextHeaders, DecodedAndChecked) {
    // The first value is the percent-encoded UTF-8 of a Chinese character and a space. The others
    // are the same character as raw bytes, an escape that decodes to invalid UTF-8, and a plain
    // control character.
    const std::string cjk = "%E5%9B%BE%20one.png", raw_byte = "\xE5\x9B\xBE.png", ff = "%FF.png", tab = "a\tb";
    // An absent header is a success without a value, so callers can tell it from a malformed one.
    EXPECT_EQ(decode_text_header("x-file-name", nullptr).value(), std::nullopt);
    EXPECT_EQ(decode_text_header("x-file-name", &cjk).value(), "图 one.png");
    EXPECT_EQ(decode_text_header("x-file-name", &tab).value(), "a\tb");
    // A raw byte outside ASCII is refused before decoding and names the header. An escape that is
    // well formed but decodes to invalid UTF-8 gets the other error below.
    EXPECT_EQ(decode_text_header("x-file-name", &raw_byte).error().to_string(),
              "internal: invalid request header x-file-name");
    EXPECT_EQ(decode_text_header("x-file-name", &ff).error().to_string(), "invalid-header");
}

TEST(RelativePaths, PlainNamesOnly) {
    // Empty and "." components are dropped, so "./assets//p.png" yields the same two names as
    // "assets/p.png". If nothing remains, as with "./", the path is refused, as are "..", hidden
    // names, absolute paths and invalid UTF-8. The error repeats the input unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"assets/p.png", "assets|p.png"},
        {"./assets//p.png", "assets|p.png"},
        {"p.png", "p.png"},
        {"../notes.txt", "internal: invalid relative path: ../notes.txt"},
        {"assets/.hidden.png", "internal: invalid relative path: assets/.hidden.png"},
        {"/abs/p.png", "internal: invalid relative path: /abs/p.png"},
        {"", "internal: invalid relative path: "},
        {"./", "internal: invalid relative path: ./"},
        {"a/\xff.png", "internal: invalid relative path: a/\xff.png"},
    };
    for (const auto& [rel, want] : cases) {
        auto r = split_relative_path(rel);
        std::string got;
        if (!r) got = r.error().to_string();
        else
            for (const auto& n : *r) got += (got.empty() ? "" : "|") + n;
        // The names are joined with a bar, not a slash, so a component that was left unsplit would
        // show.
        EXPECT_EQ(got, want) << rel;
    }
}

// An old document with its files, a new folder to save it into, and an
// untitled folder in the program's cache.
struct Moving : ::testing::Test {
    CacheHome cache;
    TempDir dir;
    // These initialisers use dir, and the next line uses these, so the order of declaration
    // matters.
    fs::path old_dir = dir.path / "old", new_dir = dir.path / "new";
    std::string old_doc = (old_dir / "notes.md").string(), new_doc = (new_dir / "notes.md").string();

    // The new folder gets no document, since the place to save into need not hold the file yet.
    // The same notes.txt lies under assets and under docs to show that the location decides, and
    // album.png is a folder despite its name.
    void SetUp() override {
        write(old_dir / "notes.md", "![](assets/p.png)");
        write(old_dir / "assets" / "p.png", "PNG");
        write(old_dir / "assets" / "notes.txt", "text");
        write(old_dir / "docs" / "notes.txt", "text");
        write(old_dir / "img" / "q.jpg", "JPG");
        fs::create_directories(old_dir / "assets" / "album.png");
        fs::create_directories(new_dir);
    }
    // Runs the check and, if it passes, the copy, and returns the new relative path or the error.
    // Leaving out old means the fixture's old document, while an empty string means that there is
    // none. new_doc is read on each call, so tests may change it in between.
    std::string copy(const std::string& source, const std::string& rel, std::optional<std::string> old = {},
                     const AllowFn& allow = kAllowAll) {
        auto plan = check_copy_into_doc_dir(new_doc, source, rel, old ? old : std::optional(old_doc), allow);
        if (!plan) return plan.error().to_string();
        return outcome(copy_asset_file(plan->folder, plan->names, plan->source));
    }
    std::string from_old(const std::string& rel) { return (old_dir / rel).string(); }
};

TEST_F(Moving, FilesBesideTheOldDocument) {
    // Two links whose names and targets disagree about being an image: a.png leads to text,
    // link.txt leads to a picture. Both are refused, the first although link and target both lie
    // under assets.
    fs::create_symlink(old_dir / "assets" / "notes.txt", old_dir / "assets" / "a.png");
    fs::create_symlink(old_dir / "img" / "q.jpg", old_dir / "img" / "link.txt");
    // Each row gives the source as an absolute path and the relative path the new document will
    // use. The two must agree below the old document's folder, so img/q.jpg cannot be passed off
    // as assets/q.jpg. A text file passes under assets but not under docs.
    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{from_old("assets/p.png"), "assets/p.png"}, "assets/p.png"},
        {{from_old("img/q.jpg"), "./img//q.jpg"}, "img/q.jpg"},
        {{from_old("assets/notes.txt"), "assets/notes.txt"}, "assets/notes.txt"},
        {{from_old("docs/notes.txt"), "docs/notes.txt"},
         "internal: only images or files under assets can be copied: notes.txt"},
        {{from_old("assets/a.png"), "assets/a.png"},
         "internal: only images or files under assets can be copied: a.png"},
        {{from_old("img/link.txt"), "img/link.txt"},
         "internal: only images or files under assets can be copied: link.txt"},
        {{from_old("../notes.txt"), "../notes.txt"}, "internal: invalid relative path: ../notes.txt"},
        {{from_old("img/q.jpg"), "assets/q.jpg"},
         "internal: relative path doesn't match the source location: assets/q.jpg"},
        {{from_old("assets/album.png"), "assets/album.png"}, "internal: can't copy a folder: album.png"},
        {{from_old("assets/gone.png"), "assets/gone.png"}, "no-read-permission: gone.png"},
        {{"assets/p.png", "assets/p.png"}, "no-read-permission: p.png"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(copy(in.first, in.second), want) << in.second;
    EXPECT_EQ(read(new_dir / "img" / "q.jpg"), "JPG");

    // Without an old document, or one that is not a document, nothing leaves.
    EXPECT_EQ(copy(from_old("assets/p.png"), "assets/p.png", std::string()), "no-read-permission: p.png");
    // The old document named here has an image type, and the error still names the source file,
    // not this path.
    EXPECT_EQ(copy(from_old("assets/p.png"), "assets/p.png", from_old("assets/notes.txt.png")),
              "no-read-permission: p.png");
}

TEST_F(Moving, IdenticalFilesAreReusedOthersNumbered) {
    write(new_dir / "assets" / "p.png", "PNG");
    struct stat before = {};
    ::stat((new_dir / "assets" / "p.png").c_str(), &before);
    // The destination already holds the same bytes, so the name comes back without a number.
    EXPECT_EQ(copy(from_old("assets/p.png"), "assets/p.png"), "assets/p.png");
    struct stat after = {};
    ::stat((new_dir / "assets" / "p.png").c_str(), &after);
    // An untouched modification time shows that the file was not rewritten with its own contents,
    // which comparing the bytes could not reveal.
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(std::distance(fs::directory_iterator(new_dir / "assets"), {}), 1);

    write(new_dir / "img" / "q.jpg", "JPX");  // same size, other bytes
    // Both files are three bytes long, so only a comparison of contents can tell them apart and
    // lead to the numbered name.
    EXPECT_EQ(copy(from_old("img/q.jpg"), "img/q.jpg"), "img/q-1.jpg");
    EXPECT_EQ(read(new_dir / "img" / "q-1.jpg"), "JPG");
}

TEST_F(Moving, FilesOfAnUntitledFolderGoToAssets) {
    auto target = resolve_asset_target("", std::string("u-1"), kAllowAll);
    auto folder = prepare_asset_target(*target);
    ASSERT_TRUE(folder);
    write(*folder / "p.png", "PASTED");
    // One level too deep: only files directly inside the untitled folder may be taken.
    write(*folder / "sub" / "deep.png", "");
    const std::string pasted = (*folder / "p.png").string();
    // With no old document to compare against, the only accepted destination for such a file is
    // assets plus its own name.
    EXPECT_EQ(copy(pasted, "img/p.png", std::string()), "internal: temporary files can only be copied to assets/p.png");
    EXPECT_EQ(copy((*folder / "sub" / "deep.png").string(), "assets/deep.png", std::string()),
              "no-read-permission: deep.png");
    EXPECT_EQ(copy(pasted, "assets/p.png", std::string()), "assets/p.png");
    EXPECT_EQ(read(new_dir / "assets" / "p.png"), "PASTED");
}

TEST_F(Moving, TheNewPlaceMustBeAnAllowedDocumentFolder) {
    // Refuses the new document alone, so reading the source remains allowed and the error must
    // concern the destination.
    const AllowFn not_new = [&](const fs::path& p) { return p.string() != new_doc; };
    EXPECT_EQ(copy(from_old("assets/p.png"), "assets/p.png", {}, not_new), "no-doc-permission");
    // The fixture's new document is changed step by step: first its folder is missing, then its
    // type is wrong, then a folder carries its name.
    new_doc = (dir.path / "missing" / "notes.md").string();
    EXPECT_EQ(copy(from_old("assets/p.png"), "assets/p.png"), "no-doc-permission");
    new_doc = (new_dir / "notes.png").string();
    EXPECT_EQ(copy(from_old("assets/p.png"), "assets/p.png"), "no-doc-permission");
    new_doc = (new_dir / "folder.md").string();
    fs::create_directories(new_doc);
    EXPECT_EQ(copy(from_old("assets/p.png"), "assets/p.png"), "no-doc-permission");

    // A folder on the way that leads out of the new document's folder.
    new_doc = (new_dir / "notes.md").string();
    TempDir outside;
    fs::create_symlink(outside.path, new_dir / "assets");
    EXPECT_EQ(copy(from_old("assets/p.png"), "assets/p.png"), "no-doc-permission");
    // The refusal must come before any byte is written, otherwise the file would land outside.
    EXPECT_TRUE(fs::is_empty(outside.path));
}

TEST_F(Moving, AFailedCopyLeavesNothingBehind) {
    // The contents must differ from the source, because an identical file would be reused and the
    // copy would succeed.
    for (unsigned n = 0; n < kMaxNumberedNames; ++n) write(new_dir / "img" / numbered_name("q.jpg", n), "other");
    EXPECT_EQ(copy(from_old("img/q.jpg"), "img/q.jpg"), "internal: too many files with the same name: img/q.jpg");

    // Folders made for a copy that then fails go again: here the path grows
    // past the system's limit after some folders were made.
    auto plan = check_copy_into_doc_dir(new_doc, from_old("assets/p.png"), "assets/p.png", old_doc, kAllowAll);
    ASSERT_TRUE(plan);
    // Each name has 255 bytes, which a single folder name may have. Twenty of them with separators
    // come to 5120 bytes, beyond the 4096 Linux allows for a path, so the failure comes only after
    // several levels exist. The checked plan supplies the folder and source; only the names are
    // replaced.
    std::vector<std::string> names(20, std::string(255, 'd'));
    names.emplace_back("p.png");
    auto r = copy_asset_file(plan->folder, names, plan->source);
    EXPECT_EQ(outcome(r), "internal: copy failed: File name too long");
    // The other folders would be nested inside this one, so its absence shows that the whole chain
    // was removed.
    EXPECT_FALSE(fs::exists(new_dir / names[0]));
}

TEST(DiscardUntitled, RemovesOnlyRealFolders) {
    CacheHome cache;
    const fs::path base = cache.untitled();
    // Nothing to remove counts as success, so discarding the same folder twice does no harm.
    EXPECT_EQ(outcome(discard_untitled_dir(base, "nothing-here")), "ok");
    EXPECT_EQ(outcome(discard_untitled_dir(base, "a_b")), "internal: invalid temporary folder id");

    TempDir outside;
    write(outside.path / "keep.png", "keep");
    auto folder = prepare_asset_target(*resolve_asset_target("", std::string("u-1"), kAllowAll));
    ASSERT_TRUE(folder);
    write(*folder / "p.png", "");
    // Recursive removal must delete this link itself and not descend into the folder behind it.
    fs::create_symlink(outside.path, *folder / "link");
    EXPECT_EQ(outcome(discard_untitled_dir(base, "u-1")), "ok");
    EXPECT_FALSE(fs::exists(*folder));
    EXPECT_TRUE(fs::exists(outside.path / "keep.png"));

    fs::create_symlink(outside.path, base / "u-2");
    // When the untitled folder itself is a link, the call reports success but removes neither the
    // link nor anything behind it.
    EXPECT_EQ(outcome(discard_untitled_dir(base, "u-2")), "ok");
    EXPECT_TRUE(fs::exists(outside.path / "keep.png"));
    EXPECT_TRUE(fs::is_symlink(base / "u-2"));
}

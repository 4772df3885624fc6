// Which files are revealed instead of opened, the path checks, and what
// reaches the launcher and the file manager. The content types are GIO's
// real guesses; the launcher and the file manager are recorders.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "open/open.hpp"
#include "platform/content_type.hpp"

using namespace quelnor;
using quelnor::test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// The first bytes of an x86-64 ELF executable, a JPEG and a Finder alias.
const std::string kElf(
    "\x7f"
    "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0\x01\0\0\0",
    24);
const std::string kJpeg("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
// The 64 bytes after the signature make the file longer than the signature alone; a row below
// covers the opposite case, a file cut off after 15 bytes.
const std::string kAlias = std::string(kAliasSignature) + std::string(64, '\x01');

// Creates missing parent folders, so a row can name a nested file directly. The mode is set after
// the file is closed and does not depend on the umask.
void write(const fs::path& p, const std::string& bytes, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    fs::permissions(p, executable ? fs::perms(0755) : fs::perms(0644));
}

// Supplies the platform functions that open_local and reveal_in_finder call, and keeps the paths
// they hand on. Content types come from the real probes, while launching and revealing only append
// to a list.
struct Recorder {
    std::vector<fs::path> launched, revealed;
    // Read when the probe is called, so it may be set at any time before open_local.
    bool meaningless_x_bits = false;
    // When set, launch returns this error and leaves `launched` untouched.
    std::optional<Error> launch_error;

    // The lambdas capture `this`: the Recorder must outlive the returned platform and must not be
    // moved meanwhile.
    OpenPlatform platform() {
        return {
            .probes = {.guess_content_type = &platform::guess_content_type,
                       .content_type_is_a = &platform::content_type_is_a,
                       .execute_bits_meaningless = [this](const fs::path&) { return meaningless_x_bits; }},
            .launch = [this](const fs::path& p) -> Result<> {
                if (launch_error) return std::unexpected(*launch_error);
                launched.push_back(p);
                return {};
            },
            .reveal = [this](const fs::path& p) { revealed.push_back(p); },
        };
    }
};

struct Row {
    std::string what;
    std::function<void(const fs::path&)> make;  // builds it in the folder
    std::string path;                           // the path sent, relative to the folder
    std::string answer;                         // "opened" or "revealed"
    std::string target = {};                    // the canonical path handed on, when not `path`
};

// Runs each row in a temporary folder of its own, which is why several rows can use the same name,
// such as "tool" or "Report". It checks the outcome, the path handed on, and that the other list
// stayed empty.
void run_rows(const std::vector<Row>& rows, bool meaningless_x_bits = false) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir tmp("quelnor-open");
        // open_local hands on canonical paths. If the temporary folder were reached through a
        // link, a comparison with the uncanonical path would fail.
        const fs::path dir = fs::canonical(tmp.path);
        row.make(dir);
        Recorder r;
        r.meaningless_x_bits = meaningless_x_bits;
        auto got = open_local((dir / row.path).string(), r.platform());
        // ASSERT returns from this function, so the first row that yields an error also ends the
        // rows after it.
        ASSERT_TRUE(got.has_value()) << got.error().to_string();
        // For the row that sends doc.txt with target evil.app, the path sent is dir/doc.txt and
        // the one expected is dir/evil.app.
        const fs::path handed = dir / (row.target.empty() ? row.path : row.target);
        if (row.answer == "opened") {
            EXPECT_EQ(*got, OpenOutcome::Opened);
            EXPECT_EQ(r.launched, std::vector<fs::path>{handed});
            EXPECT_TRUE(r.revealed.empty());
        } else {
            EXPECT_EQ(*got, OpenOutcome::Revealed);
            EXPECT_EQ(r.revealed, std::vector<fs::path>{handed});
            EXPECT_TRUE(r.launched.empty());
        }
    }
}

// The lambda copies its arguments, because it runs long after this call has returned. The default
// content is plain text without execute bit, so a row that gives only a name tests the name alone.
auto file(std::string name, std::string bytes = "hello\n", bool executable = false) {
    return [=](const fs::path& d) { write(d / name, bytes, executable); };
}
auto folder(std::string name) {
    return [=](const fs::path& d) { fs::create_directories(d / name); };
}

}  // namespace

// Many rows come in pairs that differ in one property: execute bit on or off, a whole alias
// signature or one a byte short, a folder with or without extension. The FIFO row would hang if
// the file were opened for reading, since nothing ever writes to it.
TEST(OpenLocal, RevealsWhatWouldRunCodeAndOpensTheRest) {
    run_rows({
        {"a linked photo", file("photo.jpg", kJpeg), "photo.jpg", "opened"},
        {"an application folder", folder("Tool.app"), "Tool.app", "revealed"},
        {"a script, extension in capitals", file("script.SH"), "script.SH", "revealed"},
        {"a Terminal command", file("run.command"), "run.command", "revealed"},
        {"a disk image", file("disk.dmg"), "disk.dmg", "revealed"},
        {"a web location", file("page.webloc"), "page.webloc", "revealed"},
        {"a blank after the extension", file("evil.app "), "evil.app ", "revealed"},
        {"a dot after the extension", file("evil.app."), "evil.app.", "revealed"},
        {"an ideographic space and dots after it", file("evil.app\u3000.."), "evil.app\u3000..", "revealed"},
        {"a harmless link to an application: the canonical name decides",
         [](const fs::path& d) {
             write(d / "evil.app", "x");
             fs::create_symlink(d / "evil.app", d / "doc.txt");
         },
         "doc.txt", "revealed", "evil.app"},
        {"a link named like an application: the name sent decides",
         [](const fs::path& d) {
             // The target alone would be opened, so only the name of the link can cause the
             // reveal. What is handed on is still the canonical path, notes.txt.
             write(d / "notes.txt", "plain");
             fs::create_symlink(d / "notes.txt", d / "evil.app");
         },
         "evil.app", "revealed", "notes.txt"},
        {"no extension, execute bit on", file("tool", "hello\n", true), "tool", "revealed"},
        {"no extension, execute bit off", file("tool"), "tool", "opened"},
        {"an executable photo", file("photo.jpg", kJpeg, true), "photo.jpg", "revealed"},
        {"a Finder alias", file("Report", kAlias), "Report", "revealed"},
        {"a file too short to be an alias", file("Report", std::string(kAliasSignature).substr(0, 15)), "Report",
         "opened"},
        {"a zero-length file", file("empty", ""), "empty", "opened"},
        {"a folder with an extension", folder("Photos.photoslibrary"), "Photos.photoslibrary", "revealed"},
        {"a plain folder", folder("Projects"), "Projects", "opened"},
        {"a bundle without extension",
         [](const fs::path& d) { write(d / "Tool" / "Contents" / "Info.plist", "<plist/>"); }, "Tool", "revealed"},
        {"a folder named with a leading dot only", folder(".config"), ".config", "opened"},
        {"a FIFO is never read", [](const fs::path& d) { ::mkfifo((d / "pipe").c_str(), 0644); }, "pipe", "opened"},
    });
}

TEST(OpenLocal, LinuxLaunchersAndInstallersAreRevealed) {
    std::vector<Row> rows;
    // Walks the production list itself, so an extension added there is covered without a change
    // here.
    for (std::string_view ext : kLinuxUnsafeOpenExtensions) {
        const std::string name = "thing." + std::string(ext);
        // The content is the harmless default and the execute bit is off: nothing but the
        // extension can lead to "revealed".
        rows.push_back({name, file(name), name, "revealed"});
    }
    // Mixed case checks that the comparison ignores case.
    rows.push_back({"upper-case extension", file("Thing.AppImage"), "Thing.AppImage", "revealed"});
    run_rows(rows);
}

TEST(OpenLocal, TheContentTypeRevealsWhatTheNameHides) {
    // None of these files has the execute bit, and most have no extension, so the guessed content
    // type must make the difference. The last two rows guard against revealing ordinary text.
    run_rows({
        {"an ELF program without execute bit", file("tool", kElf), "tool", "revealed"},
        {"a shell script without extension", file("notes", "#!/bin/sh\necho hi\n"), "notes", "revealed"},
        {"a Perl script without extension", file("tidy", "#!/usr/bin/perl\nprint 1;\n"), "tidy", "revealed"},
        // GIO never takes a file for a desktop entry unless its name ends in
        // .desktop, so its launcher hands this one to a text editor.
        {"a desktop entry named otherwise", file("launcher", "[Desktop Entry]\nType=Application\nExec=xterm\n"),
         "launcher", "opened"},
        {"a Debian package by content", file("update", "!<arch>\ndebian-binary   1342943816  0     0     100644  4  "),
         "update", "revealed"},
        {"a shared library by name", file("libx.so", kElf), "libx.so", "revealed"},
        {"plain text without extension", file("README", "Read me first.\n"), "README", "opened"},
        {"a Markdown note", file("note.md", "# Title\n"), "note.md", "opened"},
    });
}

// FAT, exFAT, NTFS and SMB show execute bits on every file: there the content
// type alone decides.
TEST(OpenLocal, ExecuteBitsAreIgnoredWhereTheFileSystemSetsThemOnEverything) {
    // The final `true` sets meaningless_x_bits. The same executable photo is revealed in
    // RevealsWhatWouldRunCodeAndOpensTheRest, where the flag is off; here it opens, while the
    // program and the script are still caught by content and by name.
    run_rows(
        {
            {"an executable-looking photo", file("photo.jpg", kJpeg, true), "photo.jpg", "opened"},
            {"an executable-looking text", file("tool", "hello\n", true), "tool", "opened"},
            {"a real program", file("tool", kElf, true), "tool", "revealed"},
            {"a script by name", file("run.sh", "echo\n", true), "run.sh", "revealed"},
        },
        true);
}

TEST(OpenLocal, PathsThatAreNotFound) {
    TempDir tmp("quelnor-open");
    write(tmp.path / "a.jpg", kJpeg);
    // The length of 5 keeps the leading NUL. Read as a C string this path would end at a.jpg,
    // which exists, so the lookup must not stop at the NUL.
    const std::string nul_path = (tmp.path / "a.jpg").string() + std::string("\0.txt", 5);
    // The relative paths are refused even though a.jpg exists in the folder. "x/../a.jpg" fails
    // because x is missing: tidying the text alone would wrongly find the photo. The last but one
    // is "a.jpg/b", which treats a file as a folder.
    const std::string cases[] = {
        "",
        "a.jpg",
        "./a.jpg",
        (tmp.path / "x" / ".." / "a.jpg").string(),
        (tmp.path / "gone.jpg").string(),
        (tmp.path / "a.jpg" / "").string() + "b",
        nul_path,
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(path);
        Recorder r;
        auto opened = open_local(path, r.platform());
        ASSERT_FALSE(opened.has_value());
        // The error carries the path exactly as it was sent, not a resolved or shortened form.
        // Both commands must agree on this.
        EXPECT_EQ(opened.error(), Error::of("not-found", path));
        auto revealed = reveal_in_finder(path, r.platform());
        ASSERT_FALSE(revealed.has_value());
        EXPECT_EQ(revealed.error(), Error::of("not-found", path));
        EXPECT_TRUE(r.launched.empty());
        EXPECT_TRUE(r.revealed.empty());
    }
}

TEST(OpenLocal, LaunchFailuresAreOpenFailed) {
    TempDir tmp("quelnor-open");
    write(tmp.path / "a.jpg", kJpeg);
    Recorder r;
    r.launch_error = Error::of("open-failed", "No application is registered as handling this file");
    auto got = open_local((tmp.path / "a.jpg").string(), r.platform());
    ASSERT_FALSE(got.has_value());
    // The launcher's error comes back unchanged, code and detail alike.
    EXPECT_EQ(got.error(), *r.launch_error);
}

TEST(RevealInFinder, HandsOnTheCanonicalPathOfAnything) {
    TempDir tmp("quelnor-open");
    const fs::path dir = fs::canonical(tmp.path);
    write(dir / "notes" / "a.md", "# A\n");
    // The link points to a folder, so the first path below goes through it and the second names it
    // directly.
    fs::create_symlink(dir / "notes", dir / "link");
    Recorder r;
    for (const fs::path& p : {dir / "link" / "a.md", dir / "link", dir / "notes/./a.md"})
        ASSERT_TRUE(reveal_in_finder(p.string(), r.platform()).has_value());
    // One entry for each call, in call order: the link resolves inside the path, as the whole
    // path, and "." disappears. The folder `notes` is itself revealed and not opened.
    EXPECT_EQ(r.revealed, (std::vector<fs::path>{dir / "notes" / "a.md", dir / "notes", dir / "notes" / "a.md"}));
    EXPECT_TRUE(r.launched.empty());
}

TEST(UnsafeCheckExtension, WhatCountsAsTheExtension) {
    struct Case {
        std::string path;
        // No value means that the name has no extension. In the last row the invalid byte \xff
        // comes back as the UTF-8 bytes of U+FFFD.
        std::optional<std::string> ext;
    } cases[] = {
        {"/a/evil.app", "app"},      {"/a/evil.APP \t.\u00a0.", "APP"},
        {"/a/archive.tar.gz", "gz"}, {"/a/.app", std::nullopt},
        {"/a/..app", "app"},         {"/a/name.", std::nullopt},
        {"/a/...", std::nullopt},    {"/a/Tool.app/", "app"},
        {"/a/Tool.app/.", "app"},    {"/a/README", std::nullopt},
        {"/", std::nullopt},         {"/a/x.\xff", "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(unsafe_check_extension(c.path), c.ext);
    }
}

TEST(ExecuteBits, OnlyAFuseDriverOfADiskCountsAmongFuseMounts) {
    // The third field of each line is the device, major:minor, and the type follows the separate
    // "-". The last line has no optional field before the dash and little after the type, and must
    // still be understood.
    const std::string mountinfo =
        "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "98 22 0:48 / /media/usb rw,nosuid,nodev,relatime shared:52 - fuseblk /dev/sdb1 rw,user_id=0\n"
        "99 22 0:49 / /home/u/remote rw,nosuid,nodev shared:53 - fuse.sshfs u@host:/ rw,user_id=1000\n"
        "100 22 0:50 / /mnt/odd rw - fuseblk\n";
    EXPECT_TRUE(mountinfo_says_fuseblk(mountinfo, 0, 48));
    // fuse.sshfs is a FUSE mount too, but not of type fuseblk.
    EXPECT_FALSE(mountinfo_says_fuseblk(mountinfo, 0, 49));
    EXPECT_FALSE(mountinfo_says_fuseblk(mountinfo, 259, 2));
    // No line has device 0:4. It is a prefix of 0:48 and 0:49, so the numbers must be compared
    // whole.
    EXPECT_FALSE(mountinfo_says_fuseblk(mountinfo, 0, 4));
    EXPECT_TRUE(mountinfo_says_fuseblk(mountinfo, 0, 50));
    // The temporary folder is an ordinary Linux file system.
    TempDir tmp("quelnor-open");
    EXPECT_FALSE(execute_bits_meaningless(tmp.path));
}

// open_local and reveal_in_finder for real, through the command table: GIO
// launches a recorder program made the default application under private
// XDG folders, and a file manager of our own answers on a private session bus.
// GIO reads the XDG folders once per process, so they are set before any
// GIO call, by the test environment below.
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "open/open.hpp"

using namespace quelnor;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The length is passed because the bytes hold NULs. Built from the bare pointer, the string would
// end at the first one and keep four bytes instead of 20.
const std::string kJpeg("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
// "\x7f" is a literal of its own because E is a hex digit: written in one piece, the escape would
// take it in. The count of 24 keeps the NULs.
const std::string kElf(
    "\x7f"
    "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0\x01\0\0\0",
    24);

// Every type a wrong launch below could be made for: all go to the recorder.
constexpr const char* kRecordedTypes[] = {
    "image/jpeg",
    "inode/directory",
    "text/plain",
    "application/octet-stream",
    "application/x-shellscript",
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-desktop",
    "application/x-zerosize",
};

// Builds one private desktop for the whole test program: a folder tree under a temporary root, a
// recorder registered as the default application, and a session bus. The tests reach it through
// `world`.
class World : public ::testing::Environment {
public:
    // Empty until SetUp runs. Tests put their input under `files`; the recorder writes into
    // `runs`, which recorded_runs reads and clear_runs empties.
    fs::path root, files, runs;
    // Owned here: created and started in SetUp, released in TearDown. FakeFileManager asks it for
    // the address to connect to.
    GTestDBus* bus = nullptr;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quelnor-open-local-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs the writable buffer of a
        // non-const string.
        root = ::mkdtemp(tmpl.data());
        files = root / "files";
        runs = root / "runs";
        const fs::path data = root / "data", config = root / "config", sys = root / "sys";
        // root / "none" is not in this list, so XDG_CONFIG_DIRS below names a folder that does not
        // exist and no system-wide configuration is found.
        for (const auto& d : {files, runs, data / "applications", config, sys, root / "bin"}) fs::create_directories(d);
        // The machine's content types, but none of its applications or defaults.
        fs::create_directory_symlink("/usr/share/mime", sys / "mime");
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", sys.c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "", 1);

        // Each run leaves one file with one argument per line.
        const fs::path recorder = root / "bin" / "recorder";
        // The script writes to a name of its own from mktemp and renames it to .done as its last
        // step. A reader that looks only at .done files therefore never sees a half-written
        // argument list. "$@" in quotes keeps an argument with blanks on one line.
        std::ofstream(recorder) << "#!/bin/sh\n"
                                << "out=$(mktemp '" << runs.string() << "/run.XXXXXX')\n"
                                << "printf '%s\\n' \"$@\" > \"$out\"\n"
                                << "mv \"$out\" \"$out.done\"\n";
        // A file made by ofstream has no execute bit, and the recorder is started as a program.
        fs::permissions(recorder, fs::perms(0755));
        std::string types;
        // MimeType is a list with a semicolon after each entry: "image/jpeg;inode/directory;" and
        // so on.
        for (const char* t : kRecordedTypes) types += std::string(t) + ";";
        // %f stands for a single local path, not a URI, which is why the tests compare the
        // recorded argument with a plain path string.
        std::ofstream(data / "applications" / "recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
            << " %f\nMimeType=" << types << "\n";
        std::ofstream list(config / "mimeapps.list");
        list << "[Default Applications]\n";
        for (const char* t : kRecordedTypes) list << t << "=recorder.desktop\n";
        // Flushes the list now. The stream would otherwise stay open, perhaps with unwritten
        // lines, until SetUp returns.
        list.close();

        // Starting the test bus also points DBUS_SESSION_BUS_ADDRESS at it, so code that later
        // asks for the session bus gets this one and not the user's own.
        bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus);
    }

    void TearDown() override {
        // The singleton connection GIO keeps need not be gone for the bus to stop.
        g_test_dbus_stop(bus);
        g_object_unref(bus);
        // With an error code remove_all does not throw, so a file that cannot be deleted does not
        // turn a finished run into a failure.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Registered during static initialisation, hence before the tests start. GoogleTest owns the
// object and deletes it, so nothing here may. The pointer is valid early, but the fields only
// after SetUp.
World* const world = static_cast<World*>(::testing::AddGlobalTestEnvironment(new World));

// A file manager on the private bus that records each ShowItems call.
class FakeFileManager {
public:
    // URIs and startup id of each call, in order of arrival. GDBus delivers calls through the main
    // context, so the list grows only while that context runs, as in spin_until, and needs no
    // lock.
    std::vector<std::pair<std::vector<std::string>, std::string>> calls;

    // Uses a connection of its own, apart from the shared one GIO keeps. The object is registered
    // before the bus name is requested, so that no call can arrive under the name before there is
    // a handler for it.
    FakeFileManager() {
        GError* err = nullptr;
        // The message-bus flag makes the connection introduce itself to the bus and receive a
        // unique name. Without that step it could not ask for a well-known one.
        conn_ =
            g_dbus_connection_new_for_address_sync(g_test_dbus_get_bus_address(world->bus),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &err);
        if (!conn_) ADD_FAILURE() << err->message;
        // ADD_FAILURE only records the failure, so the constructor has to leave by itself. conn_
        // stays null, and the destructor checks for that.
        if (!conn_) return;
        // GDBus checks incoming calls against this description and rejects other methods or
        // argument types itself, so on_call can unpack an array of strings and a string without
        // checking.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
            "</method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
        // `this` is passed to on_call as a raw pointer, so the object must stay where it is until
        // it is unregistered.
        id_ = g_dbus_connection_register_object(conn_, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                                this, nullptr, nullptr);
        // The registration holds its own reference to the interface description.
        g_dbus_node_info_unref(node);
        // A synchronous call: the bus has answered the request for the name before the constructor
        // returns and the test sends its first command.
        GVariant* owned = g_dbus_connection_call_sync(
            conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
        if (!owned) ADD_FAILURE() << err->message;
        else g_variant_unref(owned);
    }
    // Closing the connection makes the bus give up the name.
    // RevealWithoutAFileManagerOpensTheFolder needs that when it runs later in the same process.
    ~FakeFileManager() {
        if (!conn_) return;
        g_dbus_connection_unregister_object(conn_, id_);
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
    }

private:
    GDBusConnection* conn_ = nullptr;
    guint id_ = 0;

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
        auto* fm = static_cast<FakeFileManager*>(self);
        std::vector<std::string> uris;
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        // The iterator is allocated and must be freed; "&s" only borrows the text from `params`.
        // The strings are therefore copied into `uris` and `calls` before the handler returns.
        g_variant_get(params, "(as&s)", &iter, &startup);
        for (const gchar* uri = nullptr; g_variant_iter_next(iter, "&s", &uri);) uris.emplace_back(uri);
        g_variant_iter_free(iter);
        if (std::string_view(method) == "ShowItems") fm->calls.emplace_back(std::move(uris), startup);
        // Null sends an empty reply. A caller that waits for one would otherwise sit until its
        // timeout. The call also takes over the reference to `invocation`.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
};

struct Answer {
    bool ok = false;
    std::string json;
};

// Sends one command and returns what its responder received. It does not wait: an answer that came
// later would leave the result at its defaults, not ok and empty. The responder shares ownership
// of `out`, so even then it would write to live memory.
Answer call(const std::string& cmd, const json& args) {
    auto out = std::make_shared<Answer>();
    framework::IpcRequest req;
    req.cmd = cmd;
    req.args = std::make_shared<const json>(args);
    req.responder = framework::Responder([out](bool ok, std::string j) { *out = {ok, std::move(j)}; });
    EXPECT_TRUE(dispatch_command(framework::AppHandle(), req));
    return *out;
}

// Runs the main context (the reveal answers through it) until `done` or 10 s.
template <class F>
bool spin_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Handles everything that is ready without blocking. The sleep that follows is needed
        // because the recorder is another process: its file appears without waking this context.
        while (g_main_context_iteration(nullptr, FALSE)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The arguments of each finished recorder run.
std::vector<std::vector<std::string>> recorded_runs() {
    // Directory order is unspecified, so a comparison of the whole result is only meaningful for
    // at most one run, which is how the tests use it.
    std::vector<std::vector<std::string>> out;
    for (const auto& e : fs::directory_iterator(world->runs)) {
        // A run still being written is called something like run.Ab12Cd, whose extension is
        // .Ab12Cd; only after the rename does it end in .done.
        if (e.path().extension() != ".done") continue;
        std::ifstream in(e.path());
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) args.push_back(line);
        out.push_back(std::move(args));
    }
    return out;
}

// The tests share one folder, so each that reads runs begins by emptying it.
void clear_runs() {
    for (const auto& e : fs::directory_iterator(world->runs)) fs::remove(e.path());
}

// Gives the form in which the file manager receives a path, with special characters escaped:
// "evil.app " ends in "%20". A path that cannot be converted yields an empty string.
std::string file_uri(const fs::path& p) {
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string s = uri ? uri : "";
    g_free(uri);
    return s;
}

// The base is made canonical so that expected paths also match where the temporary folder is
// reached through a link. Existing content is kept; the tests stay apart by using different names.
fs::path fresh_dir(const std::string& name) {
    const fs::path d = fs::canonical(world->files) / name;
    fs::create_directories(d);
    return d;
}

void write(const fs::path& p, const std::string& bytes, bool executable = false) {
    fs::create_directories(p.parent_path());
    // The unnamed stream is closed at the end of the statement, so the content is on disk before
    // the mode is set. Setting the mode explicitly keeps the umask out of it.
    std::ofstream(p, std::ios::binary) << bytes;
    fs::permissions(p, executable ? fs::perms(0755) : fs::perms(0644));
}

}  // namespace

TEST(OpenLocalForReal, AnOddNameReachesTheDefaultApplicationAsOneArgument) {
    clear_runs();
    // Blanks, quotes and $(c) would be split or expanded if the path went through a shell
    // unquoted. The recorder has to see them unchanged.
    const fs::path photo = fresh_dir("odd") / "a \"b\" $(c).jpg";
    write(photo, kJpeg);
    auto a = call("open_local", {{"path", photo.string()}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "\"opened\"");
    // The answer "opened" does not mean the recorder has finished, so its file is waited for.
    ASSERT_TRUE(spin_until([] { return !recorded_runs().empty(); }));
    EXPECT_EQ(recorded_runs(), (std::vector<std::vector<std::string>>{{photo.string()}}));
}

TEST(OpenLocalForReal, WhatWouldRunCodeGoesToTheFileManagerAndIsNeverLaunched) {
    clear_runs();
    FakeFileManager fm;
    const fs::path d = fresh_dir("unsafe");
    write(d / "script.SH", "echo hi\n");
    write(d / "run.command", "echo hi\n");
    write(d / "disk.dmg", "data");
    write(d / "page.webloc", "<plist/>");
    write(d / "evil.app ", "x");
    write(d / "evil.app", "x");
    fs::create_symlink(d / "evil.app", d / "doc.txt");
    write(d / "tool", "hello\n", true);
    write(d / "Report", std::string(kAliasSignature) + "rest of the alias");
    write(d / "program", kElf);
    write(d / "notes", "#!/bin/sh\nrm -rf ~\n");
    write(d / "start.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    write(d / "App.AppImage", kElf);
    write(d / "setup.run", "#!/bin/sh\n");
    fs::create_directories(d / "Tool.app");
    fs::create_directories(d / "Photos.photoslibrary");
    write(d / "Bundle" / "Contents" / "Info.plist", "<plist/>");

    // Each row is the name sent and the path the file manager should be shown. They differ only
    // for doc.txt, a link.
    const std::vector<std::pair<std::string, fs::path>> rows = {
        {"script.SH", d / "script.SH"},
        {"run.command", d / "run.command"},
        {"disk.dmg", d / "disk.dmg"},
        {"page.webloc", d / "page.webloc"},
        {"evil.app ", d / "evil.app "},
        {"doc.txt", d / "evil.app"},  // the canonical name decides
        {"tool", d / "tool"},
        {"Report", d / "Report"},
        {"program", d / "program"},
        {"notes", d / "notes"},
        {"start.desktop", d / "start.desktop"},
        {"App.AppImage", d / "App.AppImage"},
        {"setup.run", d / "setup.run"},
        {"Tool.app", d / "Tool.app"},
        {"Photos.photoslibrary", d / "Photos.photoslibrary"},
        {"Bundle", d / "Bundle"},
    };
    std::vector<std::string> expected;
    for (const auto& [name, shown] : rows) {
        SCOPED_TRACE(name);
        auto a = call("open_local", {{"path", (d / name).string()}});
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_EQ(a.json, "\"revealed\"");
        expected.push_back(file_uri(shown));
    }
    // Waits for at least 16 calls, one for each row. Surplus calls that have arrived by then make
    // the comparison below fail.
    ASSERT_TRUE(spin_until([&] { return fm.calls.size() >= rows.size(); })) << fm.calls.size();
    std::vector<std::string> shown;
    for (const auto& [uris, startup] : fm.calls) {
        ASSERT_EQ(uris.size(), 1u);
        EXPECT_EQ(startup, "");
        shown.push_back(uris[0]);
    }
    // Only the set of files matters, not the order of arrival. Sorting keeps duplicates, so a file
    // shown twice still fails.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);

    // A photo opened afterwards is the recorder's only run.
    write(d / "photo.jpg", kJpeg);
    // Shows that the recorder does work. Without this, an empty list of runs could also mean that
    // launching is broken.
    ASSERT_EQ(call("open_local", {{"path", (d / "photo.jpg").string()}}).json, "\"opened\"");
    ASSERT_TRUE(spin_until([] { return !recorded_runs().empty(); }));
    // Leaves time for a wrong launch from the rows above to finish late and show up as a second
    // run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(recorded_runs(), (std::vector<std::vector<std::string>>{{(d / "photo.jpg").string()}}));
}

TEST(OpenLocalForReal, RevealWithoutAFileManagerOpensTheFolder) {
    clear_runs();
    const fs::path d = fresh_dir("no-file-manager");
    write(d / "notes.md", "# Notes\n");
    write(d / "tool.sh", "echo\n");
    auto revealed = call("reveal_in_finder", {{"path", (d / "notes.md").string()}});
    ASSERT_TRUE(revealed.ok) << revealed.json;
    EXPECT_EQ(revealed.json, "null");
    ASSERT_TRUE(spin_until([] { return !recorded_runs().empty(); }));
    // With nobody owning the file manager's name, the folder goes to its default application. The
    // argument is the folder itself, not notes.md.
    EXPECT_EQ(recorded_runs(), (std::vector<std::vector<std::string>>{{d.string()}}));

    clear_runs();
    // open_local takes the same way out for a script: the recorder gets the folder and never
    // tool.sh.
    ASSERT_EQ(call("open_local", {{"path", (d / "tool.sh").string()}}).json, "\"revealed\"");
    ASSERT_TRUE(spin_until([] { return !recorded_runs().empty(); }));
    EXPECT_EQ(recorded_runs(), (std::vector<std::vector<std::string>>{{d.string()}}));
}

TEST(OpenLocalForReal, ErrorRecords) {
    const fs::path d = fresh_dir("errors");
    struct Case {
        const char* cmd;
        std::string path;
        // Compared as text, so key order counts. nlohmann's default object sorts its keys, which
        // puts "code" before "detail" in dump() too.
        std::string answer;
    } cases[] = {
        {"open_local", "notes/a.jpg", R"({"code":"not-found","detail":"notes/a.jpg"})"},
        {"open_local", "", R"({"code":"not-found","detail":""})"},
        {"reveal_in_finder", (d / "gone.md").string(),
         json{{"code", "not-found"}, {"detail", (d / "gone.md").string()}}.dump()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto a = call(c.cmd, {{"path", c.path}});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.json, c.answer);
    }
    // A type nothing is registered for: GIO's reason comes back.
    write(d / "sheet.ods", "PK\x03\x04");
    auto a = call("open_local", {{"path", (d / "sheet.ods").string()}});
    ASSERT_FALSE(a.ok);
    auto j = json::parse(a.json);
    EXPECT_EQ(j.at("code"), "open-failed");
    // The wording is GIO's and may vary with version or language, so only its presence is checked.
    EXPECT_FALSE(j.at("detail").get<std::string>().empty());
}

// The clipboard commands against a real X server: what this process writes is
// read back by xclip, another X client, while the test runs the main loop
// that answers it; what xclip writes is read by the commands.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"
#include "app/commands/clipboard.hpp"
#include "framework/ipc.hpp"

using namespace quelnor;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Runs the main loop until `done` answers true or the time is up; the answer of `done`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
}

struct Outcome {
    bool answered = false;
    bool ok = false;
    std::string json;
};

// Files on a thread of their own, the clipboard back on the main loop, as
// the application's blocking pool and main-thread posts do.
ClipboardThreads test_threads() {
    return {[](std::function<void()> job) { std::thread(std::move(job)).detach(); },
            [](std::function<void()> step) {
                g_idle_add(
                    [](gpointer data) -> gboolean {
                        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
                        (*run)();
                        return G_SOURCE_REMOVE;
                    },
                    new std::function<void()>(std::move(step)));
            }};
}

// Starts one command; its outcome fills in as the main loop runs.
std::shared_ptr<Outcome> start(const std::string& cmd, const json& args) {
    auto out = std::make_shared<Outcome>();
    framework::IpcRequest req;
    req.cmd = cmd;
    req.args = std::make_shared<const json>(args);
    req.responder = framework::Responder([out](bool ok, std::string j) {
        out->answered = true;
        out->ok = ok;
        out->json = std::move(j);
    });
    if (cmd == "copy_text") copy_text_command(req);
    else if (cmd == "copy_html") copy_html_command(req);
    else if (cmd == "copy_image") copy_image_command(test_threads(), req);
    else if (cmd == "read_clipboard_text") read_clipboard_text_command(req);
    else if (cmd == "clipboard_change_count") clipboard_change_count_command(req);
    else ADD_FAILURE() << "no such command " << cmd;
    return out;
}

Outcome finish(const std::shared_ptr<Outcome>& out) {
    EXPECT_TRUE(pump_until([&] { return out->answered; })) << "no answer";
    return *out;
}

Outcome call(const std::string& cmd, const json& args = json::object()) { return finish(start(cmd, args)); }

json resolved(const Outcome& o) {
    EXPECT_TRUE(o.answered && o.ok) << o.json;
    return o.answered && o.ok ? json::parse(o.json) : json();
}

std::int64_t change_count() { return resolved(call("clipboard_change_count")).get<std::int64_t>(); }

struct Run {
    int status = -1;
    std::string out;
};

// Runs a program to its end on a thread of its own while the main loop
// answers what it asks of our clipboard; gives up after 10 s. Its output is
// taken as text (g_spawn_sync gives no length): bytes go through a file.
Run run(std::vector<std::string> argv, bool keep_output = true) {
    argv.insert(argv.begin(), {"timeout", "10"});
    std::atomic<bool> done{false};
    Run result;
    std::thread runner([&] {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        gchar* out = nullptr;
        gint status = -1;
        auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                 (keep_output ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL));
        if (g_spawn_sync(nullptr, args.data(), nullptr, flags, nullptr, nullptr, keep_output ? &out : nullptr, nullptr,
                         &status, nullptr))
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (out) result.out = out;
        g_free(out);
        done = true;
    });
    pump_until([&] { return done.load(); }, std::chrono::seconds(15));
    runner.join();
    return result;
}

std::vector<std::string> xclip_targets() {
    auto r = run({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
    std::vector<std::string> targets;
    std::string line;
    for (char c : r.out) {
        if (c == '\n') targets.push_back(std::exchange(line, {}));
        else line += c;
    }
    if (!line.empty()) targets.push_back(line);
    return targets;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The bytes xclip reads for a target (or for its default text target when
// `target` is empty), exactly, through a file; nullopt when xclip fails.
std::optional<std::string> xclip_bytes(const fs::path& dir, const std::string& target = "") {
    const fs::path out = dir / "xclip.out";
    std::string cmd =
        "xclip -selection clipboard -o" + (target.empty() ? "" : " -t " + target) + " > '" + out.string() + "'";
    auto r = run({"sh", "-c", cmd}, false);
    if (r.status != 0) return std::nullopt;
    return read_file(out);
}

// xclip takes the clipboard with the file's bytes as `target` (and answers
// every format with them); returns once our change count saw it happen.
void xclip_takes(const fs::path& file, const std::string& target) {
    const auto before = change_count();
    auto r = run({"xclip", "-selection", "clipboard", "-t", target, "-i", file.string()}, false);
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(pump_until([&] { return change_count() != before; }, std::chrono::seconds(5)))
        << "xclip never took the clipboard";
}

GdkPixbuf* noise_picture(int width, int height, bool alpha, unsigned seed) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    std::mt19937 random(seed);
    guchar* pixels = gdk_pixbuf_get_pixels(p);
    const auto size = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(p)) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < size; ++i) pixels[i] = static_cast<guchar>(random() & 0xff);
    return p;
}

// A PNG that no re-encoding reproduces: stored uncompressed, with a comment.
void save_png(const fs::path& p, int width, int height) {
    GdkPixbuf* picture = noise_picture(width, height, true, 3);
    ASSERT_TRUE(
        gdk_pixbuf_save(picture, p.c_str(), "png", nullptr, "compression", "0", "tEXt::Comment", "kept", nullptr));
    g_object_unref(picture);
}

void save_jpeg(const fs::path& p, int width, int height) {
    GdkPixbuf* picture = noise_picture(width, height, false, 5);
    ASSERT_TRUE(gdk_pixbuf_save(picture, p.c_str(), "jpeg", nullptr, "quality", "90", nullptr));
    g_object_unref(picture);
}

struct Size {
    int width = 0, height = 0;
    bool png = false;
};

// Whether the bytes are a PNG, and its pixel size.
Size size_of(const std::string& bytes) {
    Size s;
    s.png = bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) {
            s.width = gdk_pixbuf_get_width(p);
            s.height = gdk_pixbuf_get_height(p);
        }
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return s;
}

class ClipboardWrite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
    test_support::TempDir dir{"quelnor-clip"};
};

}  // namespace

TEST_F(ClipboardWrite, CopyTextPutsOneTextItemAlsoWhenEmpty) {
    for (std::string text : {"", "héllo ✓\n\tzwei Zeilen "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(resolved(call("copy_text", {{"text", text}})), nullptr);
        auto targets = xclip_targets();
        EXPECT_TRUE(has(targets, "UTF8_STRING"));
        EXPECT_FALSE(has(targets, "text/html"));
        EXPECT_EQ(xclip_bytes(dir.path), text);
        EXPECT_EQ(resolved(call("read_clipboard_text")), text);
    }
}

TEST_F(ClipboardWrite, CopyHtmlGivesEachReaderItsOwnForm) {
    const std::string html = "<p>Ein <b>fetter</b> Satz</p>", text = "Ein fetter Satz";
    EXPECT_EQ(resolved(call("copy_html", {{"html", html}, {"text", text}})), nullptr);
    auto targets = xclip_targets();
    EXPECT_TRUE(has(targets, "text/html"));
    EXPECT_TRUE(has(targets, "UTF8_STRING"));
    EXPECT_EQ(xclip_bytes(dir.path, "text/html"), html);
    EXPECT_EQ(xclip_bytes(dir.path), text);
    EXPECT_EQ(resolved(call("read_clipboard_text")), text);
}

// The web view pastes through the default display's clipboard, the one we
// write on: it must get our contents in-process, each form by its format.
TEST_F(ClipboardWrite, TheWebViewsOwnPasteGetsOurCopy) {
    ASSERT_TRUE(call("copy_html", {{"html", "<i>schräg</i>"}, {"text", "schräg"}}).ok);
    GtkClipboard* page = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    std::optional<std::string> text, html;
    gtk_clipboard_request_text(
        page,
        [](GtkClipboard*, const gchar* t, gpointer data) {
            *static_cast<std::optional<std::string>*>(data) = t ? t : "(none)";
        },
        &text);
    gtk_clipboard_request_contents(
        page, gdk_atom_intern_static_string("text/html"),
        [](GtkClipboard*, GtkSelectionData* selection, gpointer data) {
            const gint length = gtk_selection_data_get_length(selection);
            const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
            *static_cast<std::optional<std::string>*>(data) =
                length >= 0 && bytes ? std::string(bytes, static_cast<std::size_t>(length)) : "(none)";
        },
        &html);
    ASSERT_TRUE(pump_until([&] { return text && html; }));
    EXPECT_EQ(*text, "schräg");
    EXPECT_EQ(*html, "<i>schräg</i>");
}

TEST_F(ClipboardWrite, CopyImagePutsAPngOfTheFile) {
    const fs::path png = dir.path / "source.png", jpeg = dir.path / "source.jpg";
    save_png(png, 29, 17);
    save_jpeg(jpeg, 37, 23);
    const std::string png_bytes = read_file(png);
    struct Case {
        std::string name;
        fs::path content;
        bool own_bytes;  // else a PNG converted from the content
        Size size;
    } cases[] = {
        {"X.PNG", png, true, {29, 17}},
        {"plain.png", png, true, {29, 17}},
        // No extension: a name whose only dot is its first character.
        {".png", png, false, {29, 17}},
        {"photo.jpg", jpeg, false, {37, 23}},
        // image/png holds a PNG even when the name promises one that is not.
        {"photo.png", jpeg, false, {37, 23}},
        {"link.png", "source.png", true, {29, 17}},  // a symbolic link, followed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path / "case" / c.name;
        fs::create_directories(path.parent_path());
        if (c.content.is_relative()) fs::create_symlink(dir.path / c.content, path);
        else fs::copy_file(c.content, path);

        auto count = resolved(call("copy_image", {{"path", path.string()}}));
        EXPECT_TRUE(count.is_number_integer());
        auto targets = xclip_targets();
        EXPECT_TRUE(has(targets, "image/png"));
        EXPECT_FALSE(has(targets, "image/tiff"));
        EXPECT_FALSE(has(targets, "UTF8_STRING"));
        auto bytes = xclip_bytes(dir.path, "image/png");
        ASSERT_TRUE(bytes);
        if (c.own_bytes) EXPECT_TRUE(*bytes == png_bytes) << "not byte for byte";
        else EXPECT_FALSE(*bytes == png_bytes);
        auto got = size_of(*bytes);
        EXPECT_TRUE(got.png);
        EXPECT_EQ(got.width, c.size.width);
        EXPECT_EQ(got.height, c.size.height);
        EXPECT_EQ(resolved(call("read_clipboard_text")), nullptr) << "a picture is no text";
        fs::remove_all(dir.path / "case");
    }
}

TEST_F(ClipboardWrite, CopyImageRefusesWhatIsNoPictureFile) {
    write_file(dir.path / "notes.png", "# not a picture\n");
    fs::create_directory(dir.path / "folder.png");
    fs::create_directory_symlink(dir.path / "folder.png", dir.path / "to-folder.png");
    ASSERT_TRUE(call("copy_text", {{"text", "kept"}}).ok);
    const auto before = change_count();
    struct Case {
        std::string path;
        std::string code;
    } cases[] = {
        {(dir.path / "notes.png").string(), "not-an-image"},
        {(dir.path / "folder.png").string(), "not-found"},
        {(dir.path / "to-folder.png").string(), "not-found"},
        {(dir.path / "missing.png").string(), "not-found"},
        {"relative/missing.png", "not-found"},
    };
    for (const auto& c : cases) {
        auto out = call("copy_image", {{"path", c.path}});
        EXPECT_FALSE(out.ok) << c.path;
        EXPECT_EQ(json::parse(out.json), json({{"code", c.code}, {"detail", c.path}}));
    }
    // Arguments are refused before the clipboard is touched.
    auto bad = call("copy_image", {{"path", 7}});
    EXPECT_EQ(json::parse(bad.json),
              "invalid args `path` for command `copy_image`: invalid type: integer `7`, "
              "expected a string");
    auto missing = call("copy_html", {{"text", "t"}});
    EXPECT_EQ(json::parse(missing.json),
              "invalid args `html` for command `copy_html`: command copy_html missing required key html");
    EXPECT_EQ(change_count(), before);
    EXPECT_EQ(xclip_bytes(dir.path), "kept");
}

TEST_F(ClipboardWrite, ReadClipboardTextFromAnotherProgram) {
    const fs::path png = dir.path / "p.png", text = dir.path / "t.txt";
    save_png(png, 5, 4);
    // xclip answers any format with the picture; only its list says what it is.
    xclip_takes(png, "image/png");
    EXPECT_EQ(resolved(call("read_clipboard_text")), nullptr);

    // Large enough to arrive in pieces; the reads asked meanwhile wait their turn.
    std::string big(3u << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 61) big[i] = '\n';
    big += "Ende ✓";
    write_file(text, big);
    xclip_takes(text, "UTF8_STRING");
    auto first = start("read_clipboard_text", json::object());
    auto second = start("read_clipboard_text", json::object());
    auto third = start("read_clipboard_text", json::object());
    for (auto* out : {&first, &second, &third}) {
        auto got = resolved(finish(*out));
        EXPECT_TRUE(got == big) << "a read came back " << (got.is_string() ? got.get<std::string>().size() : 0)
                                << " bytes long";
    }
}

TEST_F(ClipboardWrite, TheCountHoldsWhileTheClipboardHoldsOurPicture) {
    const fs::path png = dir.path / "p.png", other = dir.path / "other.txt";
    save_png(png, 6, 6);
    write_file(other, "from elsewhere");
    const auto written = resolved(call("copy_image", {{"path", png.string()}})).get<std::int64_t>();
    // GTK reports our own write later; it must not count as a change.
    pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(change_count(), written);
    EXPECT_EQ(change_count(), written);

    xclip_takes(other, "UTF8_STRING");
    const auto after_xclip = change_count();
    EXPECT_NE(after_xclip, written);

    ASSERT_TRUE(call("copy_text", {{"text", "ours again"}}).ok);
    const auto after_ours = change_count();
    EXPECT_NE(after_ours, after_xclip);

    // The web view's own copy goes through the same clipboard as ours.
    ASSERT_TRUE(call("copy_image", {{"path", png.string()}}).ok);
    const auto before_page = change_count();
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "copied by the page", -1);
    pump_for(std::chrono::milliseconds(300));
    EXPECT_NE(change_count(), before_page);
}

TEST_F(ClipboardWrite, CommandsTakeEffectInCallOrderBehindAPicture) {
    // Big enough that converting it takes a while on its thread.
    const fs::path jpeg = dir.path / "big.jpg", png = dir.path / "small.png";
    save_jpeg(jpeg, 2400, 1800);
    save_png(png, 3, 2);

    auto image = start("copy_image", {{"path", jpeg.string()}});
    auto count = start("clipboard_change_count", json::object());
    auto text = start("copy_text", {{"text", "copied after the picture"}});
    EXPECT_FALSE(image->answered || count->answered || text->answered) << "nothing may overtake the picture";
    auto image_count = resolved(finish(image));
    ASSERT_TRUE(pump_until([&] { return count->answered && text->answered; }));
    // The count asked right after the copy is the one the copy answered.
    EXPECT_EQ(resolved(*count), image_count);
    EXPECT_EQ(resolved(*text), nullptr);
    EXPECT_EQ(xclip_bytes(dir.path), "copied after the picture");
    EXPECT_FALSE(has(xclip_targets(), "image/png"));

    // Two pictures: the later one stays, whichever is converted first.
    auto slow = start("copy_image", {{"path", jpeg.string()}});
    auto fast = start("copy_image", {{"path", png.string()}});
    resolved(finish(slow));
    auto last = resolved(finish(fast));
    EXPECT_EQ(change_count(), last);
    auto bytes = xclip_bytes(dir.path, "image/png");
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(*bytes == read_file(png));
}

// The CLIPBOARD selection. Reads are asynchronous: a format's bytes are read
// on a thread of its own (on X11), lists of formats and text as selection
// requests answered on the main loop. Writes go through GtkClipboard, which
// offers their formats and answers each reader by format.
#include "platform/clipboard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "base/text.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/x11_selection.hpp"

namespace quelnor::platform {

namespace {

// ---- reading ----

using BytesDone = std::function<void(std::optional<std::string>)>;

// How long an owner may stay silent, before answering or between two pieces.
constexpr std::chrono::seconds kOwnerPatience{5};

// Reads one format on a thread of its own; `done` runs on the main loop.
void read_off_main_loop(std::string display_name, std::string format, BytesDone done) {
    struct Answer {
        BytesDone done;
        std::optional<std::string> bytes;
    };
    std::thread([display_name = std::move(display_name), format = std::move(format), done = std::move(done)]() mutable {
        auto* answer =
            new Answer{std::move(done), read_x11_selection(display_name, "CLIPBOARD", format, kOwnerPatience)};
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
                answer->done(std::move(answer->bytes));
                return G_SOURCE_REMOVE;
            },
            answer, nullptr);
    }).detach();
}

// The web view reads the same clipboard for its own paste, so on X11 ours go
// through a display connection of their own, and the two never wait on each
// other. (Elsewhere a second connection may not see the clipboard at all: the
// default one is used.)
GdkDisplay* reading_display() {
    static GdkDisplay* const own = []() -> GdkDisplay* {
        GdkDisplay* shared = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
        if (shared && GDK_IS_X11_DISPLAY(shared)) {
            if (GdkDisplay* mine = gdk_display_open(gdk_display_get_name(shared))) return mine;
        }
#endif
        return shared;
    }();
    return own;
}

// The reads wait in line: each is asked when the one before it has its
// answer, so the answers come in the order asked, and a read never has to
// share the selection machinery with a large transfer under way.
struct RequestLine {
    std::deque<std::function<void()>> waiting;
    bool busy = false;
};

RequestLine& request_line() {
    static RequestLine line;
    return line;
}

void ask_in_line(std::function<void()> ask) {
    auto& line = request_line();
    if (line.busy) {
        line.waiting.push_back(std::move(ask));
        return;
    }
    line.busy = true;
    ask();
}

// Called once the answer of the read under way has been delivered.
void next_in_line() {
    auto& line = request_line();
    if (line.waiting.empty()) {
        line.busy = false;
        return;
    }
    auto ask = std::move(line.waiting.front());
    line.waiting.pop_front();
    ask();
}

// What the owner answered for one format; null when the request failed.
using Received = std::function<void(GtkSelectionData*)>;

void on_received(GtkWidget* window, GtkSelectionData* selection, guint, gpointer data) {
    std::unique_ptr<Received> done(static_cast<Received*>(data));
    g_signal_handlers_disconnect_by_data(window, data);
    (*done)(selection);
    gtk_widget_destroy(window);
}

// Asks the owner of CLIPBOARD for one format, through a window made for this
// request alone. GtkClipboard's requests share one window, and on it a read
// that follows a large transfer and a list of formats comes back cut short or
// never; a fresh window carries no state from the reads before it. GTK gives
// up on an owner that does not answer, and `done` then sees a failed answer.
void convert(GdkAtom target, Received done) {
    GtkWidget* window = gtk_invisible_new_for_screen(gdk_display_get_default_screen(reading_display()));
    gtk_widget_realize(window);
    auto* pending = new Received(std::move(done));
    g_signal_connect(window, "selection-received", G_CALLBACK(on_received), pending);
    if (!gtk_selection_convert(window, GDK_SELECTION_CLIPBOARD, target, GDK_CURRENT_TIME)) {
        g_signal_handlers_disconnect_by_data(window, pending);
        gtk_widget_destroy(window);
        std::unique_ptr<Received> refused(pending);
        (*refused)(nullptr);
    }
}

std::vector<GdkAtom> targets_of(GtkSelectionData* selection) {
    GdkAtom* atoms = nullptr;
    gint count = 0;
    std::vector<GdkAtom> out;
    if (selection && gtk_selection_data_get_length(selection) > 0 &&
        gtk_selection_data_get_targets(selection, &atoms, &count)) {
        out.assign(atoms, atoms + count);
        g_free(atoms);
    }
    return out;
}

// The text formats to ask for, best first: the ones GTK turns into UTF-8
// that the owner lists; UTF8_STRING and STRING from an owner that lists
// nothing (too old to, or no owner at all). Only what the owner lists:
// some owners answer any format with whatever they hold, and a picture
// would come back as text.
std::vector<GdkAtom> text_formats(const std::vector<GdkAtom>& offered) {
    const GdkAtom utf8 = gdk_atom_intern_static_string("UTF8_STRING");
    const GdkAtom string = gdk_atom_intern_static_string("STRING");
    if (offered.empty()) return {utf8, string};
    const GdkAtom preferred[] = {utf8, gdk_atom_intern_static_string("text/plain;charset=utf-8"),
                                 gdk_atom_intern_static_string("COMPOUND_TEXT"), gdk_atom_intern_static_string("TEXT"),
                                 string};
    std::vector<GdkAtom> out;
    for (GdkAtom atom : preferred)
        if (std::find(offered.begin(), offered.end(), atom) != offered.end()) out.push_back(atom);
    for (GdkAtom atom : offered) {
        GdkAtom one[] = {atom};
        if (gtk_targets_include_text(one, 1) && std::find(out.begin(), out.end(), atom) == out.end())
            out.push_back(atom);
    }
    return out;
}

using TextDone = std::function<void(std::optional<std::string>)>;

// Tries the formats in turn until one gives text.
void read_text(std::shared_ptr<std::vector<GdkAtom>> formats, std::size_t next, std::shared_ptr<TextDone> done) {
    if (next >= formats->size()) {
        (*done)(std::nullopt);
        return next_in_line();
    }
    convert((*formats)[next], [formats, next, done](GtkSelectionData* selection) {
        GCharPtr text(selection ? reinterpret_cast<gchar*>(gtk_selection_data_get_text(selection)) : nullptr);
        if (!text) return read_text(formats, next + 1, done);
        (*done)(std::string(text.get()));
        next_in_line();
    });
}

// ---- writing ----

// Writes go through the default display, the connection on which the web
// view copies and pastes: its own copy replaces ours at once (our clear
// callback runs before the next command), and its paste of our data is
// answered in-process. Other programs, and our own reads on their separate
// connection, reach it through the X server like any owner.
struct Ownership {
    std::int64_t count = 0;
    // Set while the clipboard holds our last write; cleared by its clear callback.
    bool ours = false;
};

Ownership& ownership() {
    static Ownership o;
    return o;
}

// GTK reports every new owner, our own writes included, and ours only after
// the write has returned. Those were counted when made; only changes made by
// others (or the loss of the owner) move the count here.
void on_owner_change(GtkClipboard*, GdkEvent*, gpointer) {
    if (!ownership().ours) ++ownership().count;
}

GtkClipboard* writing_clipboard() {
    static GtkClipboard* const shared = [] {
        GtkClipboard* c = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
        g_signal_connect(c, "owner-change", G_CALLBACK(on_owner_change), nullptr);
        return c;
    }();
    return shared;
}

// What one write offers; the clipboard owns it until the next owner comes.
struct Contents {
    std::string text;
    std::string html;
    std::string png;
};

enum Offer : guint { kText = 1, kHtml = 2, kPng = 3 };

void put_bytes(GtkSelectionData* selection, const std::string& bytes) {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void contents_get(GtkClipboard*, GtkSelectionData* selection, guint offer, gpointer data) {
    const auto* contents = static_cast<const Contents*>(data);
    switch (offer) {
    case kText:
        gtk_selection_data_set_text(selection, contents->text.data(), static_cast<gint>(contents->text.size()));
        break;
    case kHtml: put_bytes(selection, contents->html); break;
    case kPng: put_bytes(selection, contents->png); break;
    default: break;
    }
}

void contents_clear(GtkClipboard*, gpointer data) {
    delete static_cast<Contents*>(data);
    ownership().ours = false;
}

Error clipboard_failed() { return Error::of("clipboard-failed"); }

// Replaces the clipboard with the offers of `list`, answered from `contents`.
Result<> put_on_clipboard(GtkTargetList* list, std::unique_ptr<Contents> contents) {
    // X carries a transfer's length as a signed 32-bit number.
    for (const std::string* part : {&contents->text, &contents->html, &contents->png})
        if (part->size() > static_cast<std::size_t>(G_MAXINT)) return std::unexpected(clipboard_failed());
    gint n = 0;
    GtkTargetEntry* table = gtk_target_table_new_from_list(list, &n);
    GtkClipboard* clipboard = writing_clipboard();
    // On success the clipboard owns the contents and frees them in contents_clear.
    const gboolean taken = gtk_clipboard_set_with_data(clipboard, table, static_cast<guint>(n), contents_get,
                                                       contents_clear, contents.get());
    gtk_target_table_free(table, n);
    if (!taken) return std::unexpected(clipboard_failed());
    (void)contents.release();
    ownership().ours = true;
    ++ownership().count;
    // A clipboard manager, where one runs, keeps the contents after we exit.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
}

using TargetListPtr = UniqueWith<GtkTargetList, gtk_target_list_unref>;

// "png", exactly three letters after the last dot, in any letter case; a
// name whose only dot is its first character has no extension.
bool named_png(const std::string& path) {
    std::string_view name = final_name(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return iequals_ascii(name.substr(dot + 1), "png");
}

std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::string clipboard_html_text(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        gsize written = 0;
        GCharPtr utf8(g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8", "UTF-16LE", nullptr,
                                &written, nullptr));
        if (utf8) return utf8_lossy(std::string_view(utf8.get(), written));
    }
    return utf8_lossy(bytes);
}

void request_clipboard_formats(std::function<void(std::vector<std::string>)> done) {
    ask_in_line([done = std::move(done)]() mutable {
        convert(gdk_atom_intern_static_string("TARGETS"), [done = std::move(done)](GtkSelectionData* selection) {
            std::vector<std::string> formats;
            for (GdkAtom atom : targets_of(selection)) {
                GCharPtr name(gdk_atom_name(atom));
                if (name) formats.emplace_back(name.get());
            }
            done(std::move(formats));
            next_in_line();
        });
    });
}

void request_clipboard_bytes(std::string_view format, std::function<void(std::optional<std::string>)> done) {
#ifdef GDK_WINDOWING_X11
    // A picture of tens of megabytes comes in hundreds of pieces; read on the
    // main loop, they hold up the window's frames for up to a second.
    if (GdkDisplay* shared = gdk_display_get_default(); shared && GDK_IS_X11_DISPLAY(shared)) {
        read_off_main_loop(gdk_display_get_name(shared), std::string(format), std::move(done));
        return;
    }
#endif
    GdkAtom target = gdk_atom_intern(std::string(format).c_str(), FALSE);
    ask_in_line([target, done = std::move(done)]() mutable {
        convert(target, [done = std::move(done)](GtkSelectionData* selection) {
            // A negative length is GTK's answer for a format the owner refused or never sent.
            const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
            const guchar* bytes = selection ? gtk_selection_data_get_data(selection) : nullptr;
            if (length < 0) done(std::nullopt);
            else if (length == 0 || !bytes) done(std::string());
            else done(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
            next_in_line();
        });
    });
}

void request_clipboard_text(std::function<void(std::optional<std::string>)> done) {
    auto pending = std::make_shared<TextDone>(std::move(done));
    ask_in_line([pending] {
        convert(gdk_atom_intern_static_string("TARGETS"), [pending](GtkSelectionData* selection) {
            read_text(std::make_shared<std::vector<GdkAtom>>(text_formats(targets_of(selection))), 0, pending);
        });
    });
}

Result<> copy_text(std::string text) {
    TargetListPtr list(gtk_target_list_new(nullptr, 0));
    gtk_target_list_add_text_targets(list.get(), kText);
    auto contents = std::make_unique<Contents>();
    contents->text = std::move(text);
    return put_on_clipboard(list.get(), std::move(contents));
}

Result<> copy_html(std::string html, std::string text) {
    TargetListPtr list(gtk_target_list_new(nullptr, 0));
    // HTML first: readers that take the first format they know get the rich one.
    gtk_target_list_add(list.get(), gdk_atom_intern_static_string("text/html"), 0, kHtml);
    gtk_target_list_add_text_targets(list.get(), kText);
    auto contents = std::make_unique<Contents>();
    contents->html = std::move(html);
    contents->text = std::move(text);
    return put_on_clipboard(list.get(), std::move(contents));
}

Result<std::string> clipboard_png_of_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(Error::of("not-found", path));
    auto not_an_image = [&] { return std::unexpected(Error::of("not-an-image", path)); };
    gint width = 0, height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
    if (!format) return not_an_image();
    GCharPtr format_name(gdk_pixbuf_format_get_name(format));
    // A file named .png whose content is some other format is converted like
    // any other picture: image/png must hold a PNG.
    if (named_png(path) && format_name && std::string_view(format_name.get()) == "png") {
        if (auto bytes = read_whole_file(path)) return std::move(*bytes);
    }
    GErrorPtr error;
    GError* raw_error = nullptr;
    GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new_from_file(path.c_str(), &raw_error));
    error.reset(raw_error);
    if (!picture) return not_an_image();
    gchar* buffer = nullptr;
    gsize size = 0;
    raw_error = nullptr;
    const gboolean saved = gdk_pixbuf_save_to_buffer(picture.get(), &buffer, &size, "png", &raw_error, nullptr);
    GCharPtr png(buffer);
    error.reset(raw_error);
    if (!saved || !png) return std::unexpected(clipboard_failed());
    return std::string(png.get(), size);
}

Result<std::int64_t> copy_image(std::string png) {
    TargetListPtr list(gtk_target_list_new(nullptr, 0));
    gtk_target_list_add(list.get(), gdk_atom_intern_static_string("image/png"), 0, kPng);
    auto contents = std::make_unique<Contents>();
    contents->png = std::move(png);
    TRY(put_on_clipboard(list.get(), std::move(contents)));
    return ownership().count;
}

std::int64_t clipboard_change_count() {
    GtkClipboard* clipboard = writing_clipboard();
    // Without change reports a count that stood still could claim our write
    // is still there after another program replaced it.
    if (!gdk_display_supports_selection_notification(gtk_clipboard_get_display(clipboard))) ++ownership().count;
    return ownership().count;
}

}  // namespace quelnor::platform

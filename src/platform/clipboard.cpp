// The CLIPBOARD selection through GtkClipboard's asynchronous requests: GTK
// reads a large transfer in steps from the main loop instead of waiting for it.
#include "platform/clipboard.hpp"

#include <memory>
#include <utility>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "base/text.hpp"
#include "platform/gobject_ptr.hpp"

namespace quelnor::platform {

namespace {

// A GtkClipboard takes one request at a time: while one is under way a
// second one is dropped without an answer. The web view reads the same
// clipboard for its own paste, so on X11 the requests go through a display
// connection of their own, whose clipboard nobody else uses. (Elsewhere a
// second connection may not see the clipboard at all: the default one is used.)
GtkClipboard* clipboard() {
    static GtkClipboard* const own = []() -> GtkClipboard* {
        GdkDisplay* shared = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
        if (shared && GDK_IS_X11_DISPLAY(shared)) {
            if (GdkDisplay* mine = gdk_display_open(gdk_display_get_name(shared)))
                return gtk_clipboard_get_for_display(mine, GDK_SELECTION_CLIPBOARD);
        }
#endif
        return gtk_clipboard_get_for_display(shared, GDK_SELECTION_CLIPBOARD);
    }();
    return own;
}

using FormatsDone = std::function<void(std::vector<std::string>)>;
using BytesDone = std::function<void(std::optional<std::string>)>;

void on_targets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
    std::unique_ptr<FormatsDone> done(static_cast<FormatsDone*>(data));
    std::vector<std::string> formats;
    for (gint i = 0; atoms && i < count; ++i) {
        GCharPtr name(gdk_atom_name(atoms[i]));
        if (name) formats.emplace_back(name.get());
    }
    (*done)(std::move(formats));
}

void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
    std::unique_ptr<BytesDone> done(static_cast<BytesDone*>(data));
    // A negative length is GTK's answer for a format the owner refused or never sent.
    gint length = selection ? gtk_selection_data_get_length(selection) : -1;
    if (length < 0) return (*done)(std::nullopt);
    const guchar* bytes = gtk_selection_data_get_data(selection);
    if (length == 0 || !bytes) return (*done)(std::string());
    (*done)(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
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
    gtk_clipboard_request_targets(clipboard(), on_targets, new FormatsDone(std::move(done)));
}

void request_clipboard_bytes(std::string_view format, std::function<void(std::optional<std::string>)> done) {
    GdkAtom target = gdk_atom_intern(std::string(format).c_str(), FALSE);
    gtk_clipboard_request_contents(clipboard(), target, on_contents, new BytesDone(std::move(done)));
}

}  // namespace quelnor::platform

// The system colour scheme on GTK: the settings portal over the session bus,
// GTK's own settings, and the prefer-dark setting the web view follows.
#include "platform/color_scheme.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "base/log.hpp"
#include "platform/gobject_ptr.hpp"

namespace quelnor::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// This one property is both an input and the output: GTK may change it, and apply() writes it. The
// `writing` flag in Impl tells the two apart.
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// A session bus to ask, without GIO's fallback of launching one: a program
// started outside a desktop session should not leave a bus daemon behind.
bool session_bus_known() {
    // An address that is set but empty counts as none; the bus socket in the user's runtime
    // directory is then looked for instead.
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = g_get_user_runtime_dir();
    if (!runtime) return false;
    GCharPtr socket(g_build_filename(runtime, "bus", nullptr));
    return g_file_test(socket.get(), G_FILE_TEST_EXISTS);
}

// The number inside a portal answer: ReadOne wraps it in one variant, Read in two.
std::optional<std::uint32_t> unwrap_uint(GVariant* v) {
    // Takes a reference of its own, so each turn of the loop can drop the layer it leaves while
    // `v` stays the caller's. A 1 wrapped twice takes two turns and gives 1; a value that is not a
    // uint32 once unwrapped gives none.
    GVariant* held = g_variant_ref(v);
    for (int depth = 0; depth < 3 && g_variant_is_of_type(held, G_VARIANT_TYPE_VARIANT); ++depth) {
        GVariant* inner = g_variant_get_variant(held);
        g_variant_unref(held);
        held = inner;
    }
    std::optional<std::uint32_t> out;
    if (g_variant_is_of_type(held, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(held);
    g_variant_unref(held);
    return out;
}

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

// The state behind ColorScheme and the GLib callbacks that change it. The start-up chain is
// on_bus, read("ReadOne"), take_reply, portal_answered; later changes come through
// on_setting_changed, on_theme_name and on_prefer_dark. Each of these ends in apply(), which works
// the scheme out afresh from the stored inputs. The callbacks hold a plain pointer to this struct,
// so the destructor must cancel or disconnect them.
struct ColorScheme::Impl {
    GtkSettings* settings = nullptr;
    // GTK's prefer-dark before the program wrote it; it changes only when GTK
    // itself changes it, never by the program's own writes.
    bool gtk_prefer_dark = false;
    // None both before the portal has answered and when it has no usable answer; either way GTK's
    // own settings decide.
    std::optional<std::uint32_t> portal;
    std::optional<bool> forced;
    // True only during the g_object_set in apply(), whose notification runs on_prefer_dark before
    // the call returns.
    bool writing = false;

    // Goes from false to true once, in mark_ready(), and is not reset.
    bool ready = false;
    std::vector<std::function<void()>> waiters;
    // The source id of the pending wait-cap timer, 0 when there is none.
    guint cap_timer = 0;

    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* bus = nullptr;
    guint signal_id = 0;
    gulong theme_handler = 0;
    gulong dark_handler = 0;

    bool system_dark() const {
        GCharPtr theme_name;
        // g_object_get hands over a copy of the name. `theme_name` owns it until the function
        // returns, since the GtkScheme below only holds views of it.
        if (settings) {
            gchar* name = nullptr;
            g_object_get(settings, "gtk-theme-name", &name, nullptr);
            theme_name.reset(name);
        }
        const char* env = g_getenv("GTK_THEME");
        return system_prefers_dark(portal, {.prefer_dark = gtk_prefer_dark,
                                            .theme_name = theme_name ? theme_name.get() : "",
                                            .gtk_theme_env = env ? env : ""});
    }

    // Writes the scheme to show, only when it differs: every write notifies
    // the web view and the window's listeners.
    void apply() {
        if (!settings) return;
        // A forced scheme wins over the system's: with `forced` false and the portal at 1, `dark`
        // is false, and the setting is written only if it is now true.
        bool dark = forced.value_or(system_dark());
        gboolean now = FALSE;
        g_object_get(settings, kPreferDark, &now, nullptr);
        if (bool(now) == dark) return;
        writing = true;
        g_object_set(settings, kPreferDark, dark ? TRUE : FALSE, nullptr);
        writing = false;
    }

    // Reached from the portal's answer and from the wait-cap timer; the first to come runs the
    // waiters and the second does nothing.
    void mark_ready() {
        if (ready) return;
        ready = true;
        if (cap_timer) g_source_remove(cap_timer), cap_timer = 0;
        // The list is emptied before any waiter runs, so a waiter may call when_ready() again:
        // `ready` is already true, and its function runs at once instead of growing the list being
        // walked.
        auto pending = std::move(waiters);
        waiters.clear();
        for (auto& fn : pending) fn();
    }

    // The setting is written before the waiters run, so what they start already sees the right
    // scheme.
    void portal_answered(std::optional<std::uint32_t> value) {
        portal = value;
        apply();
        mark_ready();
    }

    void read(const char* method);

    static void on_read_one(GObject* source, GAsyncResult* res, gpointer data) {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &raw);
        GErrorPtr error(raw);
        if (cancelled(error.get())) return;  // `data` is gone
        auto* self = static_cast<Impl*>(data);
        // Portals older than version 2 have only Read.
        if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
            // Readiness is not marked here: the waiters go on waiting for the second answer or the
            // timer.
            self->read("Read");
            return;
        }
        self->take_reply(reply, error.get());
    }

    // Unlike on_read_one, there is no further method to try, so an unknown method here is logged
    // and counts as no answer.
    static void on_read(GObject* source, GAsyncResult* res, gpointer data) {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &raw);
        GErrorPtr error(raw);
        if (cancelled(error.get())) return;
        static_cast<Impl*>(data)->take_reply(reply, error.get());
    }

    // Releases `reply`, a tuple "(v)" whose only child holds the value. A missing portal service
    // is an ordinary case and is not logged; other errors are. Each outcome reaches
    // portal_answered, so a failure also lets the waiters go.
    void take_reply(GVariant* reply, const GError* error) {
        std::optional<std::uint32_t> value;
        if (reply) {
            GVariant* child = g_variant_get_child_value(reply, 0);
            value = unwrap_uint(child);
            g_variant_unref(child);
            g_variant_unref(reply);
        } else if (error && !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) &&
                   !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
            log_line("color-scheme", std::string("the settings portal did not answer: ") + error->message);
        }
        portal_answered(value);
    }

    static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* params, gpointer data) {
        // g_variant_get needs a format that matches the value, so a signal of another shape is
        // dropped first. `ns` and `key` then point into `params`, while `value` is a new reference
        // to release.
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(params, "(&s&sv)", &ns, &key, &value);
        if (g_strcmp0(ns, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
            auto* self = static_cast<Impl*>(data);
            self->portal = unwrap_uint(value);
            self->apply();
        }
        g_variant_unref(value);
    }

    static void on_bus(GObject*, GAsyncResult* res, gpointer data) {
        GError* raw = nullptr;
        GDBusConnection* bus = g_bus_get_finish(res, &raw);
        GErrorPtr error(raw);
        if (cancelled(error.get())) return;
        auto* self = static_cast<Impl*>(data);
        if (!bus) {
            log_line("color-scheme", std::string("no session bus: ") + (error ? error->message : "unknown error"));
            self->portal_answered(std::nullopt);
            return;
        }
        // The reference from g_bus_get_finish is kept until the destructor.
        self->bus = bus;
        // Subscribed before the first read, so a change made while that read is under way is not
        // missed. The bus already filters on the namespace; the key is checked in the callback.
        self->signal_id =
            g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                               kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, self, nullptr);
        self->read("ReadOne");
    }

    static void on_theme_name(GObject*, GParamSpec*, gpointer data) { static_cast<Impl*>(data)->apply(); }

    static void on_prefer_dark(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->writing) return;  // the program's own write
        gboolean dark = FALSE;
        g_object_get(self->settings, kPreferDark, &dark, nullptr);
        // GTK's new value is recorded even when it does not win: with the portal at 1 and GTK
        // turning the setting off, `gtk_prefer_dark` becomes false and apply() turns the setting
        // on again.
        self->gtk_prefer_dark = dark;
        self->apply();
    }
};

void ColorScheme::Impl::read(const char* method) {
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, method,
                           g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable, g_str_equal(method, "ReadOne") ? on_read_one : on_read, this);
}

ColorScheme::ColorScheme(std::chrono::milliseconds wait_cap) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.settings = gtk_settings_get_default();
    if (s.settings) {
        g_object_ref(s.settings);
        gboolean dark = FALSE;
        g_object_get(s.settings, kPreferDark, &dark, nullptr);
        // Read before the first apply(), while the value is still GTK's own and not one written
        // here.
        s.gtk_prefer_dark = dark;
        s.theme_handler = g_signal_connect(s.settings, "notify::gtk-theme-name", G_CALLBACK(Impl::on_theme_name), &s);
        s.dark_handler = g_signal_connect(s.settings, "notify::gtk-application-prefer-dark-theme",
                                          G_CALLBACK(Impl::on_prefer_dark), &s);
    }
    if (!session_bus_known()) {
        // With no bus to wait for, the object is ready before the constructor returns, and no
        // timer is started.
        s.portal_answered(std::nullopt);
        return;
    }
    s.cap_timer = g_timeout_add(
        static_cast<guint>(wait_cap.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Impl*>(data);
            // Returning G_SOURCE_REMOVE ends this source, so the id is cleared first; otherwise
            // mark_ready() would remove it as well.
            self->cap_timer = 0;
            log_line("color-scheme", "the settings portal has not answered yet; going on with GTK's scheme");
            self->mark_ready();
            return G_SOURCE_REMOVE;
        },
        &s);
    g_bus_get(G_BUS_TYPE_SESSION, s.cancellable, Impl::on_bus, &s);
}

ColorScheme::~ColorScheme() {
    Impl& s = *impl_;
    // Cancelled calls still deliver their callbacks later, after the Impl is gone; those see the
    // cancelled error and return before touching `data`.
    g_cancellable_cancel(s.cancellable);
    g_object_unref(s.cancellable);
    if (s.cap_timer) g_source_remove(s.cap_timer);
    if (s.bus) {
        if (s.signal_id) g_dbus_connection_signal_unsubscribe(s.bus, s.signal_id);
        g_object_unref(s.bus);
    }
    if (s.settings) {
        // The GtkSettings object is shared and outlives this one, so its handlers must not be left
        // pointing at the Impl.
        if (s.theme_handler) g_signal_handler_disconnect(s.settings, s.theme_handler);
        if (s.dark_handler) g_signal_handler_disconnect(s.settings, s.dark_handler);
        g_object_unref(s.settings);
    }
}

void ColorScheme::when_ready(std::function<void()> fn) {
    if (impl_->ready) fn();
    else impl_->waiters.push_back(std::move(fn));
}

void ColorScheme::force(std::optional<bool> dark) {
    impl_->forced = dark;
    impl_->apply();
}

bool ColorScheme::system_dark() const { return impl_->system_dark(); }

}  // namespace quelnor::platform

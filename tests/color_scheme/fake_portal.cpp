// A stand-in for the desktop's settings portal, for tests: owns
// org.freedesktop.portal.Desktop on the session bus of its environment and
// answers "org.freedesktop.appearance" "color-scheme" with a value it is told.
//
//   fake_portal [--value N] [--read-only] [--delay-ms N]
//
// --value: the first answer (default 0, no preference); --read-only: a
// version 1 portal without ReadOne; --delay-ms: answers that long after a call.
// Prints "ready" once it owns the name. Reads lines from standard input:
// "set N" changes the value, emits SettingChanged and prints "ok"; the end of
// input ends it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gio/gio.h>

namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

// GDBus checks incoming calls against this description before it calls on_call, so a method not
// listed here, or arguments of another type, are refused without reaching our code.
const char* const kXmlV2 = R"(<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadAll"><arg type="as" name="namespaces" direction="in"/><arg type="a{sa{sv}}" name="value" direction="out"/></method>
  <method name="Read"><arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/><arg type="v" name="value" direction="out"/></method>
  <method name="ReadOne"><arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/><arg type="v" name="value" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>)";

// Leaving ReadOne out here is what makes a call to it fail with --read-only; on_call itself has no
// check for that. It must stay in step with the version that on_get_property reports.
const char* const kXmlV1 = R"(<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadAll"><arg type="as" name="namespaces" direction="in"/><arg type="a{sa{sv}}" name="value" direction="out"/></method>
  <method name="Read"><arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/><arg type="v" name="value" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>)";

// State shared by main and the callbacks. The callbacks run on the main loop in the main thread,
// so no lock is needed. main fills in bus and loop before the loop starts.
struct Portal {
    guint32 value = 0;
    bool read_only = false;
    guint delay_ms = 0;
    GDBusConnection* bus = nullptr;
    GMainLoop* loop = nullptr;
};

Portal portal;

// Sends the reply at once or after the delay. It takes over both arguments: returning a value ends
// the invocation, and a floating reply is consumed with it, so callers must not touch either
// afterwards.
void answer(GDBusMethodInvocation* invocation, GVariant* reply) {
    if (portal.delay_ms == 0) {
        g_dbus_method_invocation_return_value(invocation, reply);
        return;
    }
    struct Later {
        GDBusMethodInvocation* invocation;
        GVariant* reply;
    };
    // The reply arrives floating, with no owner. Sinking it gives us a reference that lasts until
    // the timer fires; the timer must then drop it itself, because returning a value no longer
    // consumes it.
    auto* later = new Later{invocation, g_variant_ref_sink(reply)};
    // A timer, not a sleep, so the loop goes on serving calls and standard input. The reply was
    // built when the call came in: with a value of 0 and a 500 ms delay, a "set 1" after 200 ms
    // sends its signal first, and the late answer still says 0.
    g_timeout_add(
        portal.delay_ms,
        [](gpointer data) -> gboolean {
            auto* l = static_cast<Later*>(data);
            g_dbus_method_invocation_return_value(l->invocation, l->reply);
            g_variant_unref(l->reply);
            delete l;
            // The timer must not run twice, as its data has just been deleted.
            return G_SOURCE_REMOVE;
        },
        later);
}

// Serves all three methods, and each path through it replies once. ReadAll doesn't look at the
// namespaces asked for and returns the one setting there is. Read and ReadOne share the rest,
// since both take two strings.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "ReadAll") == 0) {
        GVariantBuilder inner;
        g_variant_builder_init(&inner, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&inner, "{sv}", kKey, g_variant_new_uint32(portal.value));
        GVariantBuilder outer;
        g_variant_builder_init(&outer, G_VARIANT_TYPE("a{sa{sv}}"));
        // Passing a builder for an array ends and clears it, so neither builder needs freeing
        // here.
        g_variant_builder_add(&outer, "{sa{sv}}", kNamespace, &inner);
        answer(invocation, g_variant_new("(a{sa{sv}})", &outer));
        return;
    }
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    // "&s" lends pointers into params instead of copying. They must not be freed, nor used after
    // this call returns.
    g_variant_get(params, "(&s&s)", &ns, &key);
    if (g_strcmp0(ns, kNamespace) != 0 || g_strcmp0(key, kKey) != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                   "Requested setting not found");
        return;
    }
    GVariant* v = g_variant_new_uint32(portal.value);
    // Read wraps the value in one variant more than ReadOne.
    if (g_strcmp0(method, "Read") == 0) v = g_variant_new_variant(v);
    answer(invocation, g_variant_new("(v)", v));
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer) {
    if (g_strcmp0(name, "version") == 0) return g_variant_new_uint32(portal.read_only ? 1 : 2);
    return nullptr;
}

// There is no setter, because the one property is declared read-only.
const GDBusInterfaceVTable kVTable = {on_call, on_get_property, nullptr, {}};

// Handles one line of input for each wake-up. End of input and read errors both stop the main
// loop, so the process ends when the test closes its end of the pipe.
gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    if (status != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(portal.loop);
        return G_SOURCE_REMOVE;
    }
    // The length includes the line ending, which is stripped below. The copy lets the GLib buffer
    // go at once.
    std::string text(line, length);
    g_free(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // For "set 2" the number begins at offset 4.
    if (text.rfind("set ", 0) == 0) {
        portal.value = static_cast<guint32>(std::strtoul(text.c_str() + 4, nullptr, 10));
        // The new value is stored before the signal goes out, so a listener that reads again on
        // hearing it gets the new value. With no destination given, the signal is broadcast.
        g_dbus_connection_emit_signal(portal.bus, nullptr, kPath, kInterface, "SettingChanged",
                                      g_variant_new("(ssv)", kNamespace, kKey, g_variant_new_uint32(portal.value)),
                                      nullptr);
        // Pushes the signal out before "ok" is printed, so a test that has read "ok" knows the
        // signal has left this process.
        g_dbus_connection_flush_sync(portal.bus, nullptr, nullptr);
        std::printf("ok\n");
    } else {
        std::printf("unknown command: %s\n", text.c_str());
    }
    // Standard output to a pipe is held back in a buffer; without the flush the test would wait
    // for a line that never comes.
    std::fflush(stdout);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // If --value or --delay-ms comes last with no number after it, the length check fails and
        // it ends up as an unknown argument, with exit code 2.
        if (std::strcmp(argv[i], "--value") == 0 && i + 1 < argc) {
            portal.value = static_cast<guint32>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--read-only") == 0) {
            portal.read_only = true;
        } else if (std::strcmp(argv[i], "--delay-ms") == 0 && i + 1 < argc) {
            portal.delay_ms = static_cast<guint>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "fake_portal: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    GError* error = nullptr;
    portal.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!portal.bus) {
        std::fprintf(stderr, "fake_portal: no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(portal.read_only ? kXmlV1 : kXmlV2, &error);
    if (!node) {
        std::fprintf(stderr, "fake_portal: %s\n", error->message);
        return 1;
    }
    // The object is registered before the name is requested, so a client that sees the name appear
    // already finds the interface behind it.
    if (!g_dbus_connection_register_object(portal.bus, kPath, node->interfaces[0], &kVTable, nullptr, nullptr,
                                           &error)) {
        std::fprintf(stderr, "fake_portal: %s\n", error->message);
        return 1;
    }
    portal.loop = g_main_loop_new(nullptr, FALSE);
    // Without queueing, a name that is already owned is reported as lost at once and the process
    // exits with 1, instead of waiting silently for its turn. Both callbacks run from the main
    // loop, so "ready" can't appear before it runs.
    g_bus_own_name_on_connection(
        portal.bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            std::fprintf(stderr, "fake_portal: the portal name is taken\n");
            std::exit(1);
        },
        nullptr, nullptr);
    GIOChannel* in = g_io_channel_unix_new(0);
    // A closed pipe with no data left may report only a hang-up, so G_IO_IN alone could miss the
    // end of input.
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
    g_main_loop_run(portal.loop);
    g_io_channel_unref(in);
    g_dbus_node_info_unref(node);
    g_object_unref(portal.bus);
    return 0;
}

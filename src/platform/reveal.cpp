#include "platform/reveal.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/gobject_ptr.hpp"
#include "platform/launch.hpp"

namespace quelnor::platform {

namespace {

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

struct RevealJob {
    std::filesystem::path path;
};

// Without a file manager that selects, the folder holding the file is the
// nearest thing; a failure there has nobody to be told to.
void open_parent(const std::filesystem::path& path) {
    const auto parent = path.has_relative_path() ? path.parent_path() : path;
    (void)open_path(parent);
}

void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealJob> job(static_cast<RevealJob*>(data));
    GError* err = nullptr;
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err)) {
        g_variant_unref(reply);
        return;
    }
    GErrorPtr held(err);
    open_parent(job->path);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealJob> job(static_cast<RevealJob*>(data));
    GError* err = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &err));
    GErrorPtr held(err);
    GCharPtr uri(bus ? g_filename_to_uri(job->path.c_str(), nullptr, nullptr) : nullptr);
    if (!uri) return open_parent(job->path);
    const gchar* uris[] = {uri.get(), nullptr};
    // The bus may start a file manager that is installed but not running.
    g_dbus_connection_call(bus.get(), kFileManager, kFileManagerPath, kFileManager, "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_shown,
                           job.release());
}

}  // namespace

void reveal_path_in_finder(const std::filesystem::path& path) {
    // Asynchronous all the way: the caller is the main thread, which must not
    // wait for a bus or a file manager.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new RevealJob{path});
}

}  // namespace quelnor::platform

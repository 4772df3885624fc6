/*
 * Moves a path to the Trash with one blocking GIO call and turns a GError into the program's own
 * error, with a fixed text should GIO give none.
 */
#include "platform/trash.hpp"

#include <gio/gio.h>

#include "platform/gobject_ptr.hpp"

namespace quelnor::platform {

Result<> trash_file(const std::filesystem::path& path) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GError* err = nullptr;
    if (g_file_trash(file.get(), nullptr, &err)) return {};
    GErrorPtr held(err);
    return std::unexpected(Error::of("trash-failed", err ? err->message : "the Trash refused"));
}

}  // namespace quelnor::platform

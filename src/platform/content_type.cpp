/*
 * Answers content-type questions by passing names, leading bytes and type strings to GIO. Views
 * are copied into strings first, because GIO wants them null-terminated.
 */
#include "platform/content_type.hpp"

#include <gio/gio.h>

#include "platform/gobject_ptr.hpp"

namespace quelnor::platform {

std::string guess_content_type(std::string_view name, std::optional<std::string_view> head) {
    const std::string file_name(name);
    const auto* data = head ? reinterpret_cast<const guchar*>(head->data()) : nullptr;
    // A readable empty file is still sniffed (as empty); unread bytes are not.
    static constexpr guchar kNoBytes[1] = {0};
    // An empty view may hold a null pointer, which GIO would take as no data given; a non-null
    // pointer with size 0 keeps the two cases apart.
    if (head && head->empty()) data = kNoBytes;
    GCharPtr type(
        g_content_type_guess(file_name.empty() ? nullptr : file_name.c_str(), data, head ? head->size() : 0, nullptr));
    return type ? std::string(type.get()) : std::string("application/octet-stream");
}

bool content_type_is_a(std::string_view type, std::string_view super) {
    return g_content_type_is_a(std::string(type).c_str(), std::string(super).c_str());
}

}  // namespace quelnor::platform

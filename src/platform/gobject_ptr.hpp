#pragma once
// Owners for the GLib and GObject references held within one function: each
// releases what it holds once, on every way out.
#include <memory>

#include <glib-object.h>

namespace quelnor::platform {

// Calls Free on a held pointer; nothing for null.
template <class T, auto Free>
struct FreeWith {
    void operator()(T* p) const noexcept {
        if (p) Free(p);
    }
};

// A pointer released by a plain free function, e.g.
// UniqueWith<WebKitUserScript, webkit_user_script_unref>.
template <class T, auto Free>
using UniqueWith = std::unique_ptr<T, FreeWith<T, Free>>;

struct GObjectUnref {
    void operator()(gpointer p) const noexcept {
        if (p) g_object_unref(p);
    }
};

// One reference to a GObject of type T (a web view's settings, a stream, ...).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

using GBytesPtr = UniqueWith<GBytes, g_bytes_unref>;
using GErrorPtr = UniqueWith<GError, g_error_free>;
using GCharPtr = UniqueWith<gchar, g_free>;
using GStrvPtr = UniqueWith<gchar*, g_strfreev>;

}  // namespace quelnor::platform

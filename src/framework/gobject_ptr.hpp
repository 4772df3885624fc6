#pragma once
// The GLib owners of platform/, and the libsoup ones only the framework needs.
// Framework-internal: only src/framework includes it.
#include <libsoup/soup.h>

#include "platform/gobject_ptr.hpp"

namespace quelnor::framework {

using platform::GBytesPtr;
using platform::GCharPtr;
using platform::GErrorPtr;
using platform::GObjectPtr;
using platform::GStrvPtr;
using platform::UniqueWith;

using SoupHeadersPtr = UniqueWith<SoupMessageHeaders, soup_message_headers_unref>;

}  // namespace quelnor::framework

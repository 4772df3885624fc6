// The ICCCM selection transfer, as a requestor: ask the owner to convert the
// selection into a property of our window, read it, and follow the
// incremental (INCR) protocol for a transfer too large for one property.
#include "platform/x11_selection.hpp"

#include <poll.h>

#include <cerrno>
#include <climits>
#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quelnor::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct XFreeer {
    void operator()(unsigned char* data) const { XFree(data); }
};

// The next event of `window` that `wanted` accepts, or false once the
// deadline passed.
template <typename Wanted>
bool next_event(Display* display, Window window, Clock::time_point deadline, XEvent& event, Wanted wanted) {
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.xany.window == window && wanted(event)) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
}

struct Property {
    Atom type = None;
    std::string bytes;
};

// Reads the whole property (and deletes it, which tells an incremental owner
// to send the next piece). Only 8-bit data is read as bytes.
std::optional<Property> take_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &items,
                           &after, &raw) != Success)
        return std::nullopt;
    std::unique_ptr<unsigned char, XFreeer> data(raw);
    Property out{type, {}};
    if (format == 8 && data) out.bytes.assign(reinterpret_cast<const char*>(data.get()), items);
    else if (format != 0 && type != XInternAtom(display, "INCR", False)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> read_x11_selection(const std::string& display_name, const std::string& selection,
                                              const std::string& target, std::chrono::milliseconds patience) {
    std::unique_ptr<Display, DisplayCloser> connection(XOpenDisplay(display_name.c_str()));
    if (!connection) return std::nullopt;
    Display* display = connection.get();
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Property changes are how an incremental owner and its requestor take turns.
    XSelectInput(display, window, PropertyChangeMask);
    const Atom property = XInternAtom(display, "QUELNOR_SELECTION", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    XConvertSelection(display, XInternAtom(display, selection.c_str(), False),
                      XInternAtom(display, target.c_str(), False), property, window, CurrentTime);
    XFlush(display);

    XEvent event;
    const bool answered = next_event(display, window, Clock::now() + patience, event, [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window;
    });
    if (!answered || event.xselection.property == None) return std::nullopt;
    auto first = take_property(display, window, property);
    XFlush(display);
    if (!first) return std::nullopt;
    if (first->type != incr) return std::move(first->bytes);

    // Incremental: each new value is a piece, a piece of no bytes the end.
    std::string whole;
    for (;;) {
        const bool piece = next_event(display, window, Clock::now() + patience, event, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        });
        if (!piece) return std::nullopt;
        auto next = take_property(display, window, property);
        XFlush(display);
        if (!next) return std::nullopt;
        if (next->bytes.empty()) return whole;
        if (whole.empty()) whole = std::move(next->bytes);
        else whole += next->bytes;
    }
}

}  // namespace quelnor::platform

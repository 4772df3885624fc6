#pragma once
// One running program per user: the first process holds a lock and listens on
// a Unix socket in its data folder; a later launch hands over its files (or
// asks for the window back) and exits.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace quelnor::framework {

struct InstanceMessage {
    enum class Kind { Opened, Reopen } kind = Kind::Reopen;
    std::vector<std::string> paths;  // absolute paths, for Opened
};

// The first instance's lock and listening socket (both close-on-exec). When
// the socket could not be set up the lock is still held: listen_fd is -1 and
// listen_error says why.
struct PrimaryInstance {
    int lock_fd = -1;
    int listen_fd = -1;
    std::filesystem::path socket_path;
    std::string listen_error;
};

enum class HandOff { Delivered };

// Takes the lock in dir (which must exist and be private). When another process
// holds it, sends it the message and answers HandOff::Delivered; Busy when the
// holder has not acknowledged it within `patience` ("instance-busy"); "io"
// when the lock file cannot be used at all.
Result<std::variant<PrimaryInstance, HandOff>> claim_instance(
    const std::filesystem::path& dir, const InstanceMessage& message,
    std::chrono::milliseconds patience = std::chrono::seconds(5));

struct HandOverLimits {
    std::size_t max_open = 4;                 // connections read at once; more are closed at once
    std::chrono::milliseconds timeout{2000};  // for a connection to send its line
};

// Serves later launches on the default GLib main context: accepts on
// listen_fd, reads each connection without blocking (a line of JSON from a
// peer of the same user), acknowledges a valid message and hands it to
// `deliver` on that context's thread. Answers the listener's GLib source id.
unsigned watch_instance_socket(int listen_fd, std::function<void(InstanceMessage)> deliver, HandOverLimits limits = {});

// A message dialog for a launch that cannot go on, when a display can be
// opened; nothing otherwise. Returns once the user closed it.
void show_startup_error(const std::string& title, const std::string& detail);

std::string encode_instance_message(const InstanceMessage& m);
std::optional<InstanceMessage> decode_instance_message(std::string_view line);

}  // namespace quelnor::framework

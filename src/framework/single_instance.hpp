#pragma once
// One running program per user: the first process holds a lock and listens on
// a Unix socket in its data folder; a later launch hands over its files (or
// asks for the window back) and exits.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quelnor::framework {

struct InstanceMessage {
    enum class Kind { Opened, Reopen } kind = Kind::Reopen;
    std::vector<std::string> paths;  // absolute paths, for Opened
};

// The first instance's lock and listening socket (both close-on-exec).
struct PrimaryInstance {
    int lock_fd = -1;
    int listen_fd = -1;
    std::filesystem::path socket_path;
};

enum class HandOff { Delivered };

// Takes the lock in dir (which must exist and be private). When another process
// holds it, sends it the message and answers HandOff::Delivered; an error text
// when neither works.
std::expected<std::variant<PrimaryInstance, HandOff>, std::string> claim_instance(
    const std::filesystem::path& dir, const InstanceMessage& message,
    std::chrono::milliseconds patience = std::chrono::seconds(5));

// Reads one message from an accepted connection (a line of JSON) and
// acknowledges it; refuses peers of another user. Blocks at most `timeout`.
std::optional<InstanceMessage> receive_instance_message(int conn_fd, std::chrono::milliseconds timeout);

std::string encode_instance_message(const InstanceMessage& m);
std::optional<InstanceMessage> decode_instance_message(std::string_view line);

}  // namespace quelnor::framework

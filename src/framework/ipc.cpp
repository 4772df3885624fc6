#include "framework/ipc.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

namespace quelnor::framework {

struct Responder::Shared {
    Sink sink;
    std::atomic<bool> answered{false};

    bool claim() { return !answered.exchange(true); }

    ~Shared() {
        if (claim() && sink) sink(false, json_quote("IPC call ended without an answer"));
    }
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) {
    shared_->sink = std::move(sink);
}

void Responder::resolve(std::string json_value) const {
    if (shared_ && shared_->claim()) shared_->sink(true, std::move(json_value));
}

void Responder::reject(std::string json_value) const {
    if (shared_ && shared_->claim()) shared_->sink(false, std::move(json_value));
}

void Responder::reject_message(std::string_view message) const { reject(json_quote(message)); }

bool Responder::answered() const { return shared_ && shared_->answered.load(); }

const std::string* IpcRequest::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers)
        if (name == lower_name) return &value;
    return nullptr;
}

std::string json_quote(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quelnor::framework

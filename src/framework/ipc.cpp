/*
 * Makes sure an IPC call gets a single answer, and prepares the JSON text around such calls.
 * Copies of a Responder share one state, where the first answer claims the call and later ones are
 * dropped; if the last copy goes away unanswered, the call is rejected. The text helpers work on
 * raw JSON without parsing it, and the quoting helper turns messages into valid JSON strings.
 */
#include "framework/ipc.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

#include <atomic>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace quelnor::framework {

struct Responder::Shared {
    Sink sink;
    BytesSink bytes_sink;
    std::atomic<bool> answered{false};

    // The exchange returns the previous value, so even with several threads answering at once just
    // one gets true.
    bool claim() { return !answered.exchange(true); }

    // Runs on whichever thread drops the last copy.
    ~Shared() {
        if (claim() && sink) sink(false, json_quote("IPC call ended without an answer"));
    }
};

Responder::Responder(Sink sink, BytesSink bytes_sink) : shared_(std::make_shared<Shared>()) {
    shared_->sink = std::move(sink);
    shared_->bytes_sink = std::move(bytes_sink);
}

void Responder::resolve_bytes(std::string bytes) const {
    if (!shared_ || !shared_->claim()) return;
    // Without a bytes sink the data travels as a base64 JSON string.
    if (shared_->bytes_sink) shared_->bytes_sink(std::move(bytes));
    else shared_->sink(true, json_quote(base64_encode(bytes)));
}

void Responder::resolve(std::string json_value) const {
    if (shared_ && shared_->claim()) shared_->sink(true, std::move(json_value));
}

void Responder::reject(std::string json_value) const {
    if (shared_ && shared_->claim()) shared_->sink(false, std::move(json_value));
}

void Responder::reject_message(std::string_view message) const { reject(json_quote(message)); }

// A snapshot: another thread may answer right after it, so claim() remains the real gate.
bool Responder::answered() const { return shared_ && shared_->answered.load(); }

// Compares exactly, so stored names must be lower case too. The first of duplicate headers wins,
// and the pointer is valid only while the headers stay unchanged.
const std::string* IpcRequest::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers)
        if (name == lower_name) return &value;
    return nullptr;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at i, or -1.
int escape_unit(const std::string& s, std::size_t i) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int v = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        int h = hex_value(s[i + k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

}  // namespace

// Edits the JSON text in place. "FFFD" is as long as the digits it replaces, so later positions do
// not shift.
void replace_lone_surrogates(std::string& s) {
    if (s.find("\\u") == std::string::npos) return;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) continue;
        if (s[i + 1] != 'u') {
            ++i;  // an escaped character: "\\u..." is a backslash followed by text
            continue;
        }
        int u = escape_unit(s, i);
        // A malformed escape is left as it is for the parser to judge.
        if (u < 0) continue;
        if (u >= 0xD800 && u <= 0xDBFF) {
            int next = escape_unit(s, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 11;  // a proper pair
                continue;
            }
            s.replace(i + 2, 4, "FFFD");
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            s.replace(i + 2, 4, "FFFD");
        }
        i += 5;
    }
}

// With a limit of 1, "[[1]]" is too deep at the second bracket. Bracket kinds are not matched, and
// an unterminated string ends the scan with false, so this does not validate the JSON.
bool json_nests_deeper(std::string_view s, std::size_t max_depth) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            // Skip the string: a document's text is most of a large message.
            for (++i;; i += 2) {  // past a backslash and the character it escapes
                i = s.find_first_of("\"\\", i);
                if (i == std::string_view::npos) return false;
                if (s[i] == '"') break;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// If the call was already answered, the rejection is dropped and only the log line remains.
void reject_failed_call(const Responder& responder, std::string_view cmd, std::string_view what) {
    log_printf("ipc", "%.*s failed: %.*s", int(cmd.size()), cmd.data(), int(what.size()), what.data());
    responder.reject_message(std::string(cmd) + " failed: " + std::string(what));
}

// Invalid UTF-8 is replaced, since dump would otherwise throw, even out of the catch blocks that
// report a failed call.
std::string json_quote(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quelnor::framework

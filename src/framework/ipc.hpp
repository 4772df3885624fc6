#pragma once
// One IPC call from the page, as the framework hands it to the invoke handler.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quelnor::framework {

// One-shot answer channel to the page's pending call. Copies share the same
// channel; the first answer wins, later ones are ignored. Any thread may answer:
// delivery to the page is marshalled onto the main thread by the transport.
// A call whose last responder copy dies unanswered is rejected, so a page
// promise never hangs forever.
class Responder {
public:
    // ok = resolve; the text is the JSON value to settle the call with.
    using Sink = std::function<void(bool ok, std::string json)>;

    // Delivers a byte result; transports that carry bytes natively set one.
    using BytesSink = std::function<void(std::string bytes)>;

    Responder() = default;
    explicit Responder(Sink sink, BytesSink bytes_sink = nullptr);

    void resolve(std::string json_value) const;
    void reject(std::string json_value) const;
    // Resolves with bytes: an ArrayBuffer-like value in the page (Uint8Array).
    void resolve_bytes(std::string bytes) const;
    // Rejects with a plain message sent as a JSON string.
    void reject_message(std::string_view message) const;
    [[nodiscard]] bool answered() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

struct IpcRequest {
    enum class PayloadKind { Json, Raw };

    std::string cmd;
    PayloadKind kind = PayloadKind::Json;
    // The argument object for JSON calls (any JSON value; never null pointer).
    std::shared_ptr<const nlohmann::json> args;
    // The byte body for raw calls.
    std::string body;
    // Request headers of raw calls, names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;
    // Label of the window whose web view sent the call.
    std::string window;
    Responder responder;

    [[nodiscard]] const std::string* header(std::string_view lower_name) const;
};

// Rewrites \uD800-\uDFFF escapes that do not form a pair as \uFFFD, in place,
// the way the page's own text encoder treats lone surrogates. JSON text from
// the page may hold them (a half-deleted emoji in a document); a strict parser
// would refuse the whole call.
void replace_lone_surrogates(std::string& json_text);

// The deepest nesting of arrays and objects an IPC message may have. Printing,
// copying or comparing a JSON value recurses once per level, so a deeper one
// is refused before it is parsed, never built.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Whether JSON text nests arrays and objects deeper than max_depth (brackets
// inside strings do not count). Text that is not JSON may answer either way;
// the parser refuses it afterwards.
bool json_nests_deeper(std::string_view json_text, std::size_t max_depth);

// The last guard at the IPC boundary, for a body that threw: logs
// "[ipc] <cmd> failed: <what>" and rejects the call, which is otherwise lost.
void reject_failed_call(const Responder& responder, std::string_view cmd, std::string_view what);

// Quotes text as a JSON string literal (invalid UTF-8 is replaced).
std::string json_quote(std::string_view text);

}  // namespace quelnor::framework

#pragma once
// What the application URL scheme answers for a path: the file from the asset
// table (or the page itself, for paths that name no file), its MIME type and,
// for pages, the content-security policy with a fresh script nonce.

#include "base/text.hpp"
#include "framework/scheme/assets.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelnor::framework {

struct CspPolicy {
    // Directive name ("script-src") and its source expressions, in sending order.
    std::vector<std::pair<std::string, std::vector<std::string>>> directives;
    // Directives sent exactly as configured, never given hashes or a nonce.
    std::vector<std::string> untouched;
};

struct SchemeResponse {
    int status = 200;
    std::string mime;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Pages carry this text wherever the response's script nonce belongs.
inline constexpr std::string_view kScriptNoncePlaceholder = "__QUELNOR_SCRIPT_NONCE__";

// Answers a request for url_path (query and fragment are ignored). An error is a
// stream that does not unpack, or a table without "/index.html" to fall back to.
Result<SchemeResponse> serve_app_request(const AssetSource& assets, const CspPolicy& policy, std::string_view url_path,
                                         const std::function<std::uint64_t()>& random64);

// 64 bits from the system's entropy source; aborts if it cannot be read.
std::uint64_t system_random64();

}  // namespace quelnor::framework

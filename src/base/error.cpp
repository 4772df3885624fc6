/*
 * Captures errno as an Error and renders errors as plain text, debug text or JSON.
 */
#include "base/error.hpp"

#include <algorithm>
#include <cerrno>

#include <nlohmann/json.hpp>

namespace quelnor {

Error Error::last_system() { return system({errno, std::system_category()}); }

std::string Error::to_string() const { return detail ? std::string(code) + ": " + *detail : std::string(code); }

std::string Error::debug() const {
    nlohmann::json c = code;
    // JSON does the quoting, so quotes and line breaks come out escaped.
    std::string s = "Error { code: " + c.dump() + ", detail: ";
    if (detail)
        s += "Some(" + nlohmann::json(*detail).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
    else s += "None";
    return s + " }";
}

std::string encode_ipc_error(const Error& error) {
    const bool internal = std::ranges::any_of(kInternalErrorCodes, [&](const char* c) { return error.is(c); });
    nlohmann::ordered_json j;
    j["code"] = internal ? "internal" : error.code;
    if (error.detail) j["detail"] = *error.detail;
    // The replace handler puts U+FFFD for invalid UTF-8 in a detail; the default handler would
    // throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quelnor

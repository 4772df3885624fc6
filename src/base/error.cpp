#include "base/error.hpp"

#include <nlohmann/json.hpp>

namespace quelnor {

std::string AppError::to_string() const { return detail ? std::string(code) + ": " + *detail : std::string(code); }

std::string AppError::debug() const {
    nlohmann::json c = code;
    std::string s = "AppError { code: " + c.dump() + ", detail: ";
    if (detail) s += "Some(" + nlohmann::json(*detail).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
    else s += "None";
    return s + " }";
}

std::string encode_ipc_error(const AppError& error) {
    nlohmann::ordered_json j;
    j["code"] = error.code;
    if (error.detail) j["detail"] = *error.detail;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string IoError::message() const {
    if (auto* r = std::get_if<Rejected>(&v_)) return r->error.to_string();
    return std::get<std::error_code>(v_).message();
}

AppError recover(const IoError& error, const char* fallback_code) {
    if (auto* r = error.rejected()) return r->error;
    return AppError::of(fallback_code, error.message());
}

}  // namespace quelnor

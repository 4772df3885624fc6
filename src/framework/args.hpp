#pragma once
// Decoding of a command's arguments by key, in the order the body asks for
// them, with the framework's rejection texts. The first failure wins: later
// arguments are not examined and the body must not run.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "framework/ipc.hpp"

namespace quelnor::args {

using nlohmann::json;

// serde-style description of a value found where another type was expected.
std::string describe(const json& v);
// "unknown variant `x`, expected one of `a`, `b`"
std::string unknown_variant(std::string_view tag, std::initializer_list<std::string_view> accepted);
inline std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }
inline std::string invalid_type(const json& v, std::string_view expected) {
    return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// Decode<T>::from(value, reason) → the value, or nullopt with reason set.
template <class T>
struct Decode;

template <>
struct Decode<std::string> {
    static std::optional<std::string> from(const json& v, std::string& reason) {
        if (v.is_string()) return v.get<std::string>();
        reason = invalid_type(v, "a string");
        return std::nullopt;
    }
};

template <>
struct Decode<bool> {
    static std::optional<bool> from(const json& v, std::string& reason) {
        if (v.is_boolean()) return v.get<bool>();
        reason = invalid_type(v, "a boolean");
        return std::nullopt;
    }
};

template <>
struct Decode<std::uint64_t> {
    static std::optional<std::uint64_t> from(const json& v, std::string& reason) {
        if (v.is_number_unsigned()) return v.get<std::uint64_t>();
        if (v.is_number_integer()) {
            reason = "invalid value: " + describe(v) + ", expected u64";
            return std::nullopt;
        }
        reason = invalid_type(v, "u64");
        return std::nullopt;
    }
};

template <>
struct Decode<std::uint32_t> {
    static std::optional<std::uint32_t> from(const json& v, std::string& reason) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(v.get<std::uint64_t>());
        if (v.is_number_integer()) {
            reason = "invalid value: " + describe(v) + ", expected u32";
            return std::nullopt;
        }
        reason = invalid_type(v, "u32");
        return std::nullopt;
    }
};

template <>
struct Decode<double> {
    static std::optional<double> from(const json& v, std::string& reason) {
        if (v.is_number()) return v.get<double>();
        reason = invalid_type(v, "f64");
        return std::nullopt;
    }
};

// A string of at most Max bytes. Text bound for the window system (titles,
// labels, dialog texts) is refused here when it is too long to show: megabytes
// of it can take the whole program down on the way to the display.
template <std::size_t Max>
struct Text {
    std::string value;
};

template <std::size_t Max>
struct Decode<Text<Max>> {
    static std::optional<Text<Max>> from(const json& v, std::string& reason) {
        if (!v.is_string()) {
            reason = invalid_type(v, "a string");
            return std::nullopt;
        }
        const auto& s = v.get_ref<const std::string&>();
        if (s.size() > Max) {
            reason = "invalid length " + std::to_string(s.size()) + ", expected a string of at most " +
                     std::to_string(Max) + " bytes";
            return std::nullopt;
        }
        return Text<Max>{s};
    }
};

template <>
struct Decode<std::int64_t> {
    static std::optional<std::int64_t> from(const json& v, std::string& reason) {
        if (v.is_number_unsigned()) {
            if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(v.get<std::uint64_t>());
            reason = "invalid value: " + describe(v) + ", expected i64";
            return std::nullopt;
        }
        if (v.is_number_integer()) return v.get<std::int64_t>();
        reason = invalid_type(v, "i64");
        return std::nullopt;
    }
};

// Any JSON value, taken as it is.
template <>
struct Decode<json> {
    static std::optional<json> from(const json& v, std::string&) { return v; }
};

template <class T>
struct Decode<std::vector<T>> {
    static std::optional<std::vector<T>> from(const json& v, std::string& reason) {
        if (!v.is_array()) {
            reason = invalid_type(v, "a sequence");
            return std::nullopt;
        }
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& item : v) {
            auto d = Decode<T>::from(item, reason);
            if (!d) return std::nullopt;
            out.push_back(std::move(*d));
        }
        return out;
    }
};

// Optional members inside named object types: missing or null is absent.
template <class T>
struct Decode<std::optional<T>> {
    static std::optional<std::optional<T>> from(const json& v, std::string& reason) {
        if (v.is_null()) return std::optional<T>{};
        auto d = Decode<T>::from(v, reason);
        if (!d) return std::nullopt;
        return std::optional<std::optional<T>>(std::in_place, std::move(d));
    }
};

// The error of a decoder of a named object type: the reason is the rejection text.
inline Error bad_args(std::string reason) { return Error::of("bad-args", std::move(reason)); }

// Adapts a decoder of a named object type that answers the reason as an error.
template <class T, Result<T> (*Fn)(const json&)>
struct DecodeWith {
    static std::optional<T> from(const json& v, std::string& reason) {
        auto d = Fn(v);
        if (!d) {
            reason = d.error().message();
            return std::nullopt;
        }
        return std::move(*d);
    }
};

// Reads a required field of a named object type.
template <class T>
std::optional<T> field(const json& obj, std::string_view name, std::string& reason) {
    auto it = obj.find(name);
    if (it == obj.end()) {
        reason = missing_field(name);
        return std::nullopt;
    }
    return Decode<T>::from(*it, reason);
}

class Args {
public:
    explicit Args(const framework::IpcRequest& req) : req_(req) {}

    template <class T>
    T get(std::string_view key) {
        if (!error_.empty()) return T{};
        const json* v = find(key);
        if (!v) {
            if (error_.empty()) fail(key, "command " + req_.cmd + " missing required key " + std::string(key));
            return T{};
        }
        std::string reason;
        auto d = Decode<T>::from(*v, reason);
        if (!d) {
            fail(key, reason);
            return T{};
        }
        return std::move(*d);
    }

    template <class T>
    std::optional<T> opt(std::string_view key) {
        if (!error_.empty()) return std::nullopt;
        const json* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        std::string reason;
        auto d = Decode<T>::from(*v, reason);
        if (!d) {
            fail(key, reason);
            return std::nullopt;
        }
        return d;
    }

    // Checks a decoded name against the names the command takes; outside them
    // the key fails as an unknown variant and the answer is false.
    bool variant(std::string_view key, std::string_view tag, std::initializer_list<std::string_view> accepted);

    [[nodiscard]] bool failed() const { return !error_.empty(); }
    [[nodiscard]] const std::string& error() const { return error_; }
    // Rejects the call with the decoding failure.
    void reject() const { req_.responder.reject_message(error_); }

private:
    // The member, or null when absent; a bytes payload fails the first key asked for.
    const json* find(std::string_view key);
    void fail(std::string_view key, const std::string& reason);

    const framework::IpcRequest& req_;
    std::string error_;
};

}  // namespace quelnor::args

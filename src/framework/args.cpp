// The argument decoder shared by the framework's services and the program's
// commands: one set of rules and one set of rejection texts.
#include "framework/args.hpp"

namespace quelnor::args {

// Scalars are quoted with their value, arrays and objects by kind alone. Binary values and a
// discarded parse both land in the default case and read as bytes.
std::string describe(const json& v) {
    switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: {
        std::string s = v.dump();
        // A float whose text has neither a point nor an exponent gets ".0", so the message can't
        // show it looking like an integer.
        if (s.find_first_of(".eE") == std::string::npos) s += ".0";
        return "floating point `" + s + "`";
    }
    // With the replace handler, invalid UTF-8 in the string can't make dump throw while a
    // rejection text is being built.
    case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "bytes";
    }
}

std::string unknown_variant(std::string_view tag, std::initializer_list<std::string_view> accepted) {
    std::string s = "unknown variant `" + std::string(tag) + "`, expected ";
    if (accepted.size() == 0) return s + "nothing";
    if (accepted.size() == 1) return s + "`" + std::string(*accepted.begin()) + "`";
    if (accepted.size() == 2)
        return s + "`" + std::string(*accepted.begin()) + "` or `" + std::string(*(accepted.begin() + 1)) + "`";
    s += "one of ";
    bool first = true;
    for (auto a : accepted) {
        if (!first) s += ", ";
        s += "`" + std::string(a) + "`";
        first = false;
    }
    return s;
}

const json* Args::find(std::string_view key) {
    // get looks at error_ again after a null answer, so this text is kept and not replaced by the
    // missing-key one.
    if (req_.kind == framework::IpcRequest::PayloadKind::Raw) {
        fail(key, "command " + req_.cmd + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
        return nullptr;
    }
    // Arguments that are absent or not an object count as lacking the key: get then fails, while
    // opt answers nullopt.
    if (!req_.args || !req_.args->is_object()) return nullptr;
    auto it = req_.args->find(key);
    return it == req_.args->end() ? nullptr : &*it;
}

bool Args::variant(std::string_view key, std::string_view tag, std::initializer_list<std::string_view> accepted) {
    // After an earlier failure the tag may be a mere default, and checking it could overwrite the
    // first error.
    if (failed()) return false;
    for (auto a : accepted)
        if (a == tag) return true;
    fail(key, unknown_variant(tag, accepted));
    return false;
}

void Args::fail(std::string_view key, const std::string& reason) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + req_.cmd + "`: " + reason;
}

}  // namespace quelnor::args

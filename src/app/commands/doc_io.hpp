#pragma once
// read_disk, write_doc and same_file: the document routines of doc_io/ as
// commands, with their argument decoding and replies.
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "doc_io/doc_io.hpp"

namespace quelnor {

class CommandRegistry;

// The argument form {"kind":"text","hash"} | {"kind":"missing"} | {"kind":"any"};
// on failure the argument decoder's reason text.
Result<Expect> decode_expect(const nlohmann::json& value);

// read_disk, write_doc and same_file.
void register_doc_io_commands(CommandRegistry& registry);

}  // namespace quelnor

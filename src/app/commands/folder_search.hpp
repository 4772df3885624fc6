#pragma once
// search_folder: folder_search/ as a command, below the open folder read from
// the TreeRoot state.
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "folder_search/folder_search.hpp"

namespace quelnor {

class CommandRegistry;

// An accepted request: its run, with a generation of its own, and the
// canonical folder to walk.
struct SearchRequest {
    SearchRun run;
    std::filesystem::path root;
};

// `root` must be the open folder (`tree_root`, or its error when none is
// open); only then does the request take the next search generation, which
// stops every older request at its next file. "outside-root" otherwise.
Result<SearchRequest> accept_search(const Result<std::filesystem::path>& tree_root, std::string root, std::string query,
                                    bool case_sensitive);

// The argument form {"path": string, "text": string}; on failure the
// argument decoder's reason text.
Result<Override> decode_override(const nlohmann::json& value);

// The reply: {"files", "total", "truncated", "cancelled"}, each file
// {"path", "rel", "unsaved", "hits"}, each hit {"line", "column", "offset",
// "len", "preview", "previewAt", "cutStart", "cutEnd"}, in this order.
std::string search_result_json(const SearchResult& result);

void register_folder_search_commands(CommandRegistry& registry);

}  // namespace quelnor

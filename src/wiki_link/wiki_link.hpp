#pragma once
// Which file a wiki link [[target]] names: a target with a folder part is a
// path relative to the searched folder, a bare name is looked up by name below
// it, files beside the linking document first. Names compare by a key that
// ignores letter case and Unicode composition. The command resolve_wiki_link
// (app/commands/wiki_link.cpp) is a thin wrapper around these.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quelnor {

// A name walk examines at most this many files and descends at most this many
// folder levels below the searched folder.
inline constexpr std::size_t kWikiFileLimit = 20'000;
inline constexpr int kWikiMaxDepth = 20;

// The file names a target may stand for, in order of preference: the target
// itself when it has an extension (a "." that is neither its first nor its
// last character), then the target + ".md", then the target + ".markdown".
std::vector<std::string> wiki_candidates(std::string_view target);

// NFC, then full lower-casing in the root locale (lower-casing, not folding:
// "Straße" and "STRASSE" stay apart). Ill-formed UTF-8 is replaced first.
std::string wiki_name_key(std::string_view name);

// The open folder a request may search: `root` as sent, when it is the tree
// root (`tree_root`, or its error when none is open). Anything else is none,
// never an error: the request then goes on without a root.
struct WikiRoot {
    std::filesystem::path canonical;
    std::string display;  // as sent; answers begin with it
};
std::optional<WikiRoot> wiki_request_root(const Result<std::filesystem::path>& tree_root,
                                          const std::optional<std::string>& root);

// The path of the file `target` names, or none. `doc_path` is the linking
// document (unclean paths count as none), `root` the open folder as accepted
// by wiki_request_root. Answers are the searched folder's display form joined
// with the path below it, never a canonical path. Blocking: it reads the disk.
std::optional<std::string> resolve_wiki_target(const std::optional<std::string>& doc_path,
                                               const std::optional<WikiRoot>& root, std::string_view target);

}  // namespace quelnor

#pragma once
// Folder search: every occurrence of a text in the documents below the open
// folder, with its line, its position and a short preview line. Positions are
// UTF-16 code units, so the web interface uses them on its own strings as
// they are. Documents open in the editor are searched in their unsaved text
// (overrides), a newer request stops an older one, and a request stops after
// kSearchMaxHits hits. The command search_folder
// (app/commands/folder_search.cpp) is a thin wrapper around these.
#include <sys/types.h>

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quelnor {

// A walk descends at most this many folder levels below the root, reads no
// larger document (on disk or as unsaved text) and reports no more hits.
inline constexpr int kSearchMaxDepth = 64;
inline constexpr std::uint64_t kSearchMaxBytes = 5'242'880;
inline constexpr std::uint32_t kSearchMaxHits = 1000;

// The unsaved text of an open document.
struct Override {
    std::string path;
    std::string text;
};

struct SearchHit {
    std::uint32_t line = 0;    // 1-based
    std::uint32_t column = 0;  // start within the line
    std::uint32_t offset = 0;  // start within the whole text; "\r\n" counts two
    std::uint32_t len = 0;     // the query's length
    std::string preview;       // the line around the hit, without its "\r"
    std::uint32_t preview_at = 0;
    bool cut_start = false;  // the preview begins after the line does
    bool cut_end = false;    // the preview ends before the line does
    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct SearchFile {
    std::string path;  // the root as sent, joined with rel
    std::string rel;   // below the root, names joined with "/"
    bool unsaved = false;
    std::vector<SearchHit> hits;  // in text order, never empty
    friend bool operator==(const SearchFile&, const SearchFile&) = default;
};

struct SearchResult {
    std::vector<SearchFile> files;  // in walk order
    std::uint32_t total = 0;
    bool truncated = false;  // one more hit than the limit was found
    bool cancelled = false;  // a newer request started
};

// The preview of a hit at `column` (`len` units long) in `line`, all in
// UTF-16 units: up to 30 units on either side, never splitting a surrogate
// pair, and past the line's leading tabs and blanks when it starts with the
// line. Sets preview, preview_at, cut_start and cut_end of `hit`.
void set_preview(SearchHit& hit, std::u16string_view line, std::size_t column, std::size_t len);

// The hits of one text, line by line.
class TextMatcher {
public:
    TextMatcher(std::string_view query, bool case_sensitive);
    TextMatcher(const TextMatcher&) = delete;
    TextMatcher& operator=(const TextMatcher&) = delete;
    ~TextMatcher();

    // The query's length in UTF-16 units; an empty query matches nothing.
    [[nodiscard]] std::size_t length() const;
    // False when `text` surely has no hit, seen from its bytes alone, which is
    // much cheaper than matching: with case kept, the query's bytes occur
    // nowhere; with case ignored, an ASCII query occurs nowhere with its
    // letters in either case (nor does any other character that folds into
    // it), and for any other query no character folding to its first
    // character beyond ASCII occurs. Always false for an empty query.
    [[nodiscard]] bool may_occur(std::string_view text) const;
    // Appends the hits of `text` (well-formed UTF-8) in text order, at most
    // `limit` of them; true when one more hit lies beyond them.
    bool match(std::string_view text, std::size_t limit, std::vector<SearchHit>& hits);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A file by device and inode number: hard links and other names of it are the same file.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    friend auto operator<=>(const FileId&, const FileId&) = default;
};

// The process-wide count of accepted search requests. Each takes the next
// value as its own; an older request seeing another value stops.
std::atomic<std::uint64_t>& search_generation();

// One request, touched only by the thread that walks.
struct SearchRun {
    std::string query;
    bool case_sensitive = false;
    std::string root;  // as sent: the answers' paths begin with it
    std::uint64_t generation = 0;
    // The latest generation: search_generation() unless the caller counts elsewhere.
    std::function<std::uint64_t()> latest = [] { return search_generation().load(); };
    // Unsaved texts by the file they stand for; each is used at most once.
    std::map<FileId, std::string> overrides;
    SearchResult found;
    bool stop = false;  // the hit limit was passed, or a newer request started
};

// Enters each override by the file its path names (links followed); an
// override whose path cannot be examined is dropped.
void add_overrides(SearchRun& run, const std::vector<Override>& overrides);

// Searches the documents below `folder`, which is `prefix` below the root ("" for
// the root itself) and `depth` levels down: sub-folders first, then the
// folder's own documents, each group in natural order of names. Hidden
// entries, "node_modules", links and anything else that is neither a folder
// nor a regular document are passed over, as are folders that cannot be listed
// and documents that cannot be read, are not UTF-8 or are too large. Stops at
// the run's stop flag; at a newer generation it marks the run cancelled and
// stops. Helper threads read and match documents while the calling thread
// lists folders; it takes their results in walk order, so the outcome is that
// of a walk on one thread.
void walk_search_folder(SearchRun& run, const std::filesystem::path& folder, const std::string& prefix, int depth);

// The whole request below `root` (canonical): an empty query finds nothing
// without reading anything; otherwise the overrides are entered and the root walked.
SearchResult run_folder_search(SearchRun run, const std::filesystem::path& root,
                               const std::vector<Override>& overrides);

}  // namespace quelnor

#pragma once
// The web interface's files, built into the executable as a table of Brotli
// streams (see tools/embed_assets.mjs, which generates the table).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quelnor::framework {

class AssetSource {
public:
    virtual ~AssetSource() = default;

    // The unpacked bytes of the file with that key ("/index.html", "/assets/x.js"),
    // nullopt when there is none, an error text when its stream does not unpack.
    // Unpacked anew on every call.
    virtual Result<std::optional<std::string>> get_asset(std::string_view key) const = 0;

    // The script source expressions ('sha256-…') a page with that key may run:
    // its own inline scripts' (only "/index.html" has any) followed by those of
    // every script file.
    virtual std::vector<std::string_view> csp_hashes(std::string_view key) const = 0;
};

struct AssetEntry {
    std::string_view key;
    std::size_t offset = 0;  // of its Brotli stream in the blob
    std::size_t length = 0;
};

// A minimal perfect hash: the entry of a key sits at
//   slot = mix(hash(seed, key) ^ displacements[hash(seed, key) % displacements.size()]) % entries.size()
// so a lookup hashes the key once and compares one candidate.
struct AssetTable {
    std::span<const AssetEntry> entries;  // in slot order
    std::uint64_t seed = 0;
    std::span<const std::uint32_t> displacements;  // one per bucket
    std::span<const unsigned char> blob;
    std::span<const std::string_view> global_script_hashes;
    std::span<const std::string_view> page_script_hashes;  // of "/index.html"
};

class EmbeddedAssets final : public AssetSource {
public:
    // Aborts when the table is inconsistent (a stream outside the blob, entries without buckets).
    explicit EmbeddedAssets(AssetTable table);

    Result<std::optional<std::string>> get_asset(std::string_view key) const override;
    std::vector<std::string_view> csp_hashes(std::string_view key) const override;

    const AssetEntry* find(std::string_view key) const noexcept;
    std::span<const AssetEntry> entries() const noexcept { return table_.entries; }

private:
    AssetTable table_;
};

// Unpacks one complete Brotli stream; a stream cut short gives "Unexpected EOF".
Result<std::string> unpack_brotli(std::span<const unsigned char> stream);

}  // namespace quelnor::framework

// The table generated from the web build; defined by a library made with
// quelnor_embed_assets() in CMake.
const quelnor::framework::AssetSource& embedded_assets();

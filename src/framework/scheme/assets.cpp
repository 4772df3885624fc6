/*
 * Looks up files in a generated hash table and unpacks their Brotli streams on demand. The
 * constructor checks the table's bounds once, which lets find and get_asset index and slice it
 * without further tests. A lookup hashes the key, reads a displacement, and compares the one entry
 * that this leads to; get_asset then hands that entry's slice of the blob to the decoder.
 */
#include "framework/scheme/assets.hpp"
#include "base/log.hpp"

#include <brotli/decode.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quelnor::framework {
namespace {

constexpr std::string_view kPageKey = "/index.html";

// Must stay identical to keyHash/slotOf in tools/embed_assets.mjs.
constexpr std::uint64_t mix64(std::uint64_t z) noexcept {
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ULL;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return z;
}

constexpr std::uint64_t key_hash(std::uint64_t seed, std::string_view key) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    // The cast matters for bytes above 0x7f: where char is signed they would be sign-extended and
    // flip the upper bits of the hash, giving a different slot.
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return mix64(h);
}

[[noreturn]] void broken_table(const char* what) {
    log_printf("scheme", "broken asset table: %s", what);
    std::abort();
}

}  // namespace

EmbeddedAssets::EmbeddedAssets(AssetTable table) : table_(table) {
    // find takes a remainder by the number of displacements, which would be a division by zero
    // here.
    if (!table_.entries.empty() && table_.displacements.empty()) broken_table("entries without buckets");
    for (const AssetEntry& e : table_.entries) {
        // Subtracting avoids the overflow that offset + length could have. With a blob of 100
        // bytes, offset 90 and length 20, the test is 20 > 10 and the table is rejected.
        if (e.offset > table_.blob.size() || e.length > table_.blob.size() - e.offset) {
            broken_table("stream outside the blob");
        }
    }
}

const AssetEntry* EmbeddedAssets::find(std::string_view key) const noexcept {
    const std::size_t n = table_.entries.size();
    if (n == 0) return nullptr;
    const std::uint64_t h = key_hash(table_.seed, key);
    const std::uint32_t d = table_.displacements[h % table_.displacements.size()];
    const AssetEntry& candidate = table_.entries[mix64(h ^ d) % n];
    // Unknown keys land on some slot too, so the comparison is what tells a hit from a miss.
    return candidate.key == key ? &candidate : nullptr;
}

Result<std::optional<std::string>> EmbeddedAssets::get_asset(std::string_view key) const {
    const AssetEntry* entry = find(key);
    // A missing key is a successful result holding nullopt, so callers can try another key and
    // still tell this from a failed unpack.
    if (entry == nullptr) return std::optional<std::string>{};
    return std::optional<std::string>{TRY(unpack_brotli(table_.blob.subspan(entry->offset, entry->length)))};
}

// The returned views point at text the table refers to, not at copies, so that text must outlive
// them.
std::vector<std::string_view> EmbeddedAssets::csp_hashes(std::string_view key) const {
    std::vector<std::string_view> out;
    if (key == kPageKey) out.assign(table_.page_script_hashes.begin(), table_.page_script_hashes.end());
    out.insert(out.end(), table_.global_script_hashes.begin(), table_.global_script_hashes.end());
    return out;
}

Result<std::string> unpack_brotli(std::span<const unsigned char> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::unexpected(Error::of("internal", "Brotli decoder out of memory"));

    std::string out;
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    for (;;) {
        // With no output buffer offered, the decoder keeps the unpacked bytes in its own memory,
        // and the loop below fetches them from there.
        std::size_t available_out = 0;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
        while (BrotliDecoderHasMoreOutput(state.get())) {
            std::size_t size = 0;
            const std::uint8_t* chunk = BrotliDecoderTakeOutput(state.get(), &size);
            // Copied at once, because the chunk belongs to the decoder and is valid only until the
            // next call on it.
            out.append(reinterpret_cast<const char*>(chunk), size);
        }
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0)
                return std::unexpected(Error::of("internal", "Data after the end of the Brotli stream"));
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
        // The whole stream was offered on the first call, so a request for more input means it was
        // cut short.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return std::unexpected(Error::of("internal", "Unexpected EOF"));
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::unexpected(Error::of(
                "internal", "Invalid Brotli stream: " +
                                std::string(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())))));
        }
    }
}

}  // namespace quelnor::framework

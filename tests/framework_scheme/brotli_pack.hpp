/*
 * Compresses a text into one complete Brotli stream in a single call; a failed compression gives
 * an empty string.
 */
#pragma once
// Packs test data the way the generator does, for hand-made asset tables.

#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <string_view>

inline std::string brotli_pack(std::string_view text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    // Goes in as the capacity of the buffer and comes back as the number of bytes written.
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        return {};
    }
    out.resize(size);
    return out;
}

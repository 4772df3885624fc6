/*
 * Checks the embedded asset table and the generator that writes it. The table tests take the
 * fixture build linked into the program, look up its keys, unpack its files and recompute the
 * script hashes with OpenSSL to compare them with the stored ones. Damaged streams are tried in
 * one-entry tables made with brotli_pack. The generator test runs the Node tool through the shell
 * in a temporary folder and compares the bytes of its output between runs.
 */
#include "framework/scheme/assets.hpp"

#include "brotli_pack.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace quelnor::framework;
namespace fs = std::filesystem;

namespace {

// Gives a hash in the form a Content-Security-Policy source takes, single quotes included. The 32
// digest bytes become 44 Base64 characters, and EVP_EncodeBlock adds a closing zero byte, so 45 of
// the 64 bytes in the buffer are used.
std::string source_hash(std::string_view bytes) {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    unsigned char b64[64];
    const int len = EVP_EncodeBlock(b64, digest, static_cast<int>(size));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(len)) + "'";
}

// The lookup has two layers: an error when unpacking fails, and an empty optional when the key is
// unknown. Either one is recorded as a failure and yields an empty string, so the calling test
// carries on.
std::string asset(std::string_view key) {
    auto got = embedded_assets().get_asset(key);
    EXPECT_TRUE(got.has_value()) << key;
    EXPECT_TRUE(got && got->has_value()) << key;
    return got && *got ? **got : std::string{};
}

// The cast gives the tests entries() and find() of the concrete class. Being a cast to a
// reference, it throws std::bad_cast if the program is linked with another kind of asset source.
const EmbeddedAssets& fixture() { return dynamic_cast<const EmbeddedAssets&>(embedded_assets()); }

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened reads
// as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// std::system returns a wait status, not the exit code, so the code has to be taken out of it. A
// command ended by a signal gives -1, which differs from the codes 0 and 1 expected below.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and dollar signs literal in the shell. The path itself must not
// contain a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

TEST(AssetTable, EveryKeyIsFoundAndNearMissesAreNot) {
    const auto entries = fixture().entries();
    ASSERT_EQ(entries.size(), 22u);
    for (const AssetEntry& e : entries) {
        SCOPED_TRACE(std::string(e.key));
        const AssetEntry* found = fixture().find(e.key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->key, e.key);

        // Near misses that are not keys themselves ("/assets/font.woff2" cut short is one).
        const std::string key(e.key);
        // The four variants are one character too many, the last one missing, the first one
        // missing, and a doubled leading slash. A lookup that trusted a hash without comparing the
        // whole key could accept one of them.
        for (const std::string& miss : {key + "x", key.substr(0, key.size() - 1), key.substr(1), "/" + key}) {
            // A plain scan over the entries decides what is right, independently of the lookup
            // under test. "/assets/font.woff2" without its last character is "/assets/font.woff",
            // a key of its own, and must then be found as that key.
            const bool is_key =
                std::any_of(entries.begin(), entries.end(), [&](const AssetEntry& o) { return o.key == miss; });
            const AssetEntry* found = fixture().find(miss);
            EXPECT_EQ(found != nullptr, is_key) << miss;
            if (found) {
                EXPECT_EQ(found->key, miss);
            }
        }
    }
    // The table itself matches exactly: no index fallback, no case folding and no percent
    // decoding, all of which would be the caller's work.
    for (std::string_view absent : {"", "/", "/index", "/INDEX.HTML", "/assets/", "/assets/a%20b.txt"}) {
        EXPECT_EQ(fixture().find(absent), nullptr) << absent;
        auto got = fixture().get_asset(absent);
        // An unknown key is a successful lookup with an empty optional, which lets a caller try
        // the next candidate without treating it as an error.
        ASSERT_TRUE(got.has_value());
        EXPECT_FALSE(got->has_value()) << absent;
    }
}

TEST(AssetTable, UnpacksFilesExactly) {
    EXPECT_EQ(asset("/assets/chunk.mjs"), "export const chunk = 42;\n");
    EXPECT_EQ(asset("/assets/a b.txt"), "a file whose name has a space\n");
    const std::string png = asset("/assets/logo.png");
    EXPECT_EQ(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The length is given because the four bytes include zeros, at which a plain literal would
    // end.
    EXPECT_EQ(asset("/assets/font.ttf").substr(0, 4), std::string("\x00\x01\x00\x00", 4));
}

TEST(AssetTable, ScriptHashesMatchTheUnpackedFilesAndInlineScripts) {
    std::vector<std::string> global;
    for (const AssetEntry& e : fixture().entries()) {
        // The test is on the end of the key, so "/assets/app.js.map" does not count as a script.
        if (e.key.ends_with(".js") || e.key.ends_with(".mjs")) global.push_back(source_hash(asset(e.key)));
    }
    ASSERT_EQ(global.size(), 2u);

    // The inline scripts as written in the fixture page; the commented-out one
    // and the one with src are not among them.
    const std::string page = asset("/index.html");
    std::vector<std::string> inline_hashes;
    // The second tag has a > inside a quoted attribute; a scan that stopped at the first > would
    // hash the wrong text.
    for (std::string_view start_tag : {"<script nonce=\"__QUELNOR_SCRIPT_NONCE__\">", "<script data-note=\"a > b\">"}) {
        const std::size_t from = page.find(start_tag);
        ASSERT_NE(from, std::string::npos) << start_tag;
        const std::size_t body = from + start_tag.size();
        // Only the text between the tags is hashed. The nonce placeholder sits in the start tag,
        // so replacing it when the page is served leaves the hash valid.
        inline_hashes.push_back(source_hash(std::string_view(page).substr(body, page.find("</script>", body) - body)));
    }

    auto as_strings = [](const std::vector<std::string_view>& v) {
        return std::vector<std::string>(v.begin(), v.end());
    };
    const std::vector<std::string> page_csp = as_strings(fixture().csp_hashes("/index.html"));
    ASSERT_EQ(page_csp.size(), 4u);
    // Page hashes first, in document order, then the script files'.
    EXPECT_EQ(std::vector<std::string>(page_csp.begin(), page_csp.begin() + 2), inline_hashes);
    // The order among the script files' hashes is left open, so both sides are sorted before they
    // are compared. The inline hashes above are compared in order.
    std::vector<std::string> tail(page_csp.begin() + 2, page_csp.end());
    std::sort(tail.begin(), tail.end());
    std::sort(global.begin(), global.end());
    EXPECT_EQ(tail, global);

    // Keys without inline scripts of their own get the shared hashes alone, and so does a key that
    // is not a page.
    for (std::string_view other : {"/docs.html", "/sub/index.html", "/assets/app.js"}) {
        std::vector<std::string> got = as_strings(fixture().csp_hashes(other));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, global) << other;
    }
}

TEST(AssetTable, StreamsThatDoNotUnpackAreErrors) {
    const std::string text = "<!doctype html><p>" + std::string(2000, 'q') + "</p>";
    const std::string packed = brotli_pack(text);
    // The truncated case drops three bytes, so the stream has to be longer than that for a real
    // beginning to remain.
    ASSERT_GT(packed.size(), 4u);

    struct Case {
        const char* name;
        std::string stream;
        std::string error;  // empty: unpacks to text
    };
    const Case cases[] = {
        {"whole", packed, ""},
        {"truncated", packed.substr(0, packed.size() - 3), "Unexpected EOF"},
        {"empty", "", "Unexpected EOF"},
        {"trailing byte", packed + "x", "Data after the end of the Brotli stream"},
        {"garbage", std::string(16, '\xff'), "Invalid Brotli stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array entries{AssetEntry{"/index.html", 0, c.stream.size()}};
        const std::array<std::uint32_t, 1> displacements{0};
        const EmbeddedAssets assets(AssetTable{
            .entries = entries,
            .displacements = displacements,
            .blob = {reinterpret_cast<const unsigned char*>(c.stream.data()), c.stream.size()},
        });
        auto got = assets.get_asset("/index.html");
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().message();
            ASSERT_TRUE(got->has_value());
            EXPECT_EQ(**got, text);
        } else {
            ASSERT_FALSE(got.has_value());
            // Only the beginning of the message is fixed; further detail may follow it.
            EXPECT_TRUE(got.error().message().starts_with(c.error)) << got.error().message();
        }
    }
}

TEST(AssetGenerator, SameInputGivesIdenticalOutputAndIndexCanBeRequired) {
    // The process id keeps test runs that overlap in time out of each other's folder, and the
    // removal clears leftovers of an earlier process with the same id.
    const fs::path dir = fs::temp_directory_path() / ("quelnor_embed_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string tool = std::string(QUELNOR_NODE) + " " + quoted(QUELNOR_EMBED_TOOL) + " ";

    ASSERT_EQ(run(tool + quoted(QUELNOR_FIXTURE_DIST) + " " + quoted(dir / "out") + " 2>/dev/null"), 0);
    const std::string table = read_file(dir / "out" / "assets_table.cpp");
    const std::string blob = read_file(dir / "out" / "assets.bin");
    // With the first output gone, the files compared next can only come from the second run.
    fs::remove_all(dir / "out");
    ASSERT_EQ(run(tool + quoted(QUELNOR_FIXTURE_DIST) + " " + quoted(dir / "out") + " 2>/dev/null"), 0);
    EXPECT_EQ(read_file(dir / "out" / "assets_table.cpp"), table);
    EXPECT_EQ(read_file(dir / "out" / "assets.bin"), blob);
    EXPECT_EQ(read_file(QUELNOR_FIXTURE_BLOB), blob);  // the build's own run

    // No web build: an empty table, unless the page is required.
    fs::create_directories(dir / "empty");
    EXPECT_EQ(run(tool + quoted(dir / "empty") + " " + quoted(dir / "empty_out") + " 2>/dev/null"), 0);
    EXPECT_EQ(fs::file_size(dir / "empty_out" / "assets.bin"), 0u);
    EXPECT_NE(read_file(dir / "empty_out" / "assets_table.cpp").find("std::array<AssetEntry, 0>"), std::string::npos);
    // With --require-index the tool is given just the input folder, and the exit code is the
    // answer: 1 for an empty or a missing folder, 0 for the fixture with its page.
    EXPECT_EQ(run(tool + "--require-index " + quoted(dir / "empty") + " 2>/dev/null"), 1);
    EXPECT_EQ(run(tool + "--require-index " + quoted(dir / "missing") + " 2>/dev/null"), 1);
    EXPECT_EQ(run(tool + "--require-index " + quoted(QUELNOR_FIXTURE_DIST) + " 2>/dev/null"), 0);

    fs::remove_all(dir);
}

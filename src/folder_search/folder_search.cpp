#include "folder_search/folder_search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fs_util.hpp"
#include "base/syscall.hpp"
#include "base/text.hpp"
#include "doc_io/doc_io.hpp"
#include "folder_search/fold.hpp"
#include "folder_search/natural_order.hpp"

namespace quelnor {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPreviewContext = 30;

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-16 units of well-formed UTF-8: one per lead byte, two for four-byte sequences.
std::size_t utf16_length(const char* p, std::size_t n) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        units += static_cast<std::size_t>((b & 0xC0) != 0x80) + static_cast<std::size_t>(b >= 0xF0);
    }
    return units;
}

// Well-formed UTF-8 into `out` (its buffer reused).
void decode_utf8(std::string_view s, std::u16string& out) {
    out.resize_and_overwrite(s.size(), [s](char16_t* o, std::size_t) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        char16_t* const start = o;
        std::size_t i = 0;
        while (i < n) {
            std::uint64_t word;
            // Documents are mostly ASCII: eight bytes at a time.
            if (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080u) == 0)) {
                for (int k = 0; k < 8; ++k) o[k] = p[i + k];
                o += 8;
                i += 8;
                continue;
            }
            const unsigned char b = p[i];
            if (b < 0x80) {
                *o++ = b;
                i += 1;
            } else if (b < 0xE0) {
                *o++ = static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
                i += 2;
            } else if (b < 0xF0) {
                *o++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
                i += 3;
            } else {
                const char32_t c =
                    ((b & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
                *o++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                *o++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                i += 4;
            }
        }
        return static_cast<std::size_t>(o - start);
    });
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A cut excerpt may still hold half a pair of the text itself; it becomes U+FFFD.
std::string encode_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size() * 3);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (is_high(u) && i + 1 < s.size() && is_low(s[i + 1])) {
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (is_high(u) || is_low(u)) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// How common a byte is in Markdown prose, higher for commoner ones: the scan
// looks for the query's rarest byte and checks the rest around it.
constexpr std::array<std::uint8_t, 256> kByteRank = [] {
    std::array<std::uint8_t, 256> rank{};
    // UTF-8 continuation bytes are as common as the non-ASCII text they carry.
    for (int b = 0x80; b < 0xC0; ++b) rank[b] = 60;
    for (int b = 0xC0; b < 0x100; ++b) rank[b] = 30;
    constexpr std::string_view common = " etaoinsrhldcumfpgwybv,.\n-k#*TSAIMCx0)(1:/2PBjqz";
    for (std::size_t i = 0; i < common.size(); ++i)
        rank[static_cast<unsigned char>(common[i])] = static_cast<std::uint8_t>(250 - i * 4);
    return rank;
}();

std::size_t rarest_byte(std::string_view s) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (kByteRank[static_cast<unsigned char>(s[i])] < kByteRank[static_cast<unsigned char>(s[best])]) best = i;
    return best;
}

std::size_t rarest_unit(std::u16string_view s) {
    const auto rank = [](char16_t u) { return u < 0x80 ? kByteRank[u] : 30; };
    std::size_t best = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (rank(s[i]) < rank(s[best])) best = i;
    return best;
}

// The first `unit` in [p, end), or end.
const char16_t* find_unit(const char16_t* p, const char16_t* end, char16_t unit) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(static_cast<short>(unit));
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, needle));
        if (mask != 0) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
        p += 8;
    }
#endif
    for (; p < end; ++p)
        if (*p == unit) return p;
    return end;
}

// The first occurrence of `needle` in `hay` at or after `from`, scanning for
// its unit at `pivot`; npos when there is none.
template <class Char, class FindOne>
std::size_t find_from(std::basic_string_view<Char> hay, std::basic_string_view<Char> needle, std::size_t pivot,
                      std::size_t from, FindOne find_one) {
    const std::size_t n = needle.size();
    if (hay.size() < n || from > hay.size() - n) return std::basic_string_view<Char>::npos;
    const Char* const base = hay.data();
    const Char* p = base + from + pivot;
    const Char* const end = base + (hay.size() - n) + pivot + 1;  // past the last place the pivot can be
    while (p < end) {
        p = find_one(p, end, needle[pivot]);
        if (p == end) break;
        const Char* start = p - pivot;
        if (std::memcmp(start, needle.data(), n * sizeof(Char)) == 0) return static_cast<std::size_t>(start - base);
        ++p;
    }
    return std::basic_string_view<Char>::npos;
}

const char* find_byte(const char* p, const char* end, char byte) {
    const void* hit = std::memchr(p, byte, static_cast<std::size_t>(end - p));
    return hit ? static_cast<const char*>(hit) : end;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first byte in [p, end) that is the lower-case ASCII letter `lower` in
// either case (or one of a few punctuation bytes that differ from those by
// 0x20: the caller checks what it finds), or end.
const char* find_letter(const char* p, const char* end, char lower) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(lower);
    const __m128i bit = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bit);
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, needle));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if ((*p | 0x20) == lower) return p;
    return end;
}

// `text` holds `lower` (ASCII, letters in lower case) with its letters in either case.
bool holds_ascii_ignoring_case(std::string_view text, std::string_view lower, std::size_t pivot) {
    const std::size_t n = lower.size();
    if (text.size() < n) return false;
    const char* const base = text.data();
    const char* p = base + pivot;
    const char* const end = base + (text.size() - n) + pivot + 1;
    const char want = lower[pivot];
    while (p < end) {
        p = is_ascii_letter(want) ? find_letter(p, end, want) : find_byte(p, end, want);
        if (p == end) return false;
        const char* start = p - pivot;
        std::size_t k = 0;
        for (; k < n; ++k) {
            const char c = start[k];
            if (c != lower[k] && !(is_ascii_letter(c) && (c | 0x20) == lower[k])) break;
        }
        if (k == n) return true;
        ++p;
    }
    return false;
}

}  // namespace

void set_preview(SearchHit& hit, std::u16string_view line, std::size_t column, std::size_t len) {
    const std::size_t width = line.size();
    std::size_t s0 = 0;
    if (column > kPreviewContext) {
        s0 = column - kPreviewContext;
        if (is_low(line[s0])) --s0;
    }
    std::size_t e = std::min(width, column + len + kPreviewContext);
    if (e < width && is_low(line[e])) ++e;
    std::size_t s = s0;
    // An indented line shows from its text, never from past the hit.
    if (s0 == 0)
        while (s < column && (line[s] == u'\t' || line[s] == u' ')) ++s;
    hit.preview = encode_utf8(line.substr(s, e - s));
    hit.preview_at = static_cast<std::uint32_t>(column - s);
    hit.cut_start = s0 > 0;
    hit.cut_end = e < width;
}

struct TextMatcher::Impl {
    std::string bytes;  // the query as UTF-8
    std::u16string units;
    bool case_sensitive;
    std::size_t byte_pivot = 0;
    std::size_t unit_pivot = 0;
    // Case ignored, what a text must hold to have a hit: a query folded to
    // ASCII in `ascii` with its letters in either case, or else one of `forms`
    // (UTF-8): with an ASCII query, characters beyond ASCII that fold into it
    // (the Kelvin sign into k); otherwise every character that folds to the
    // query's first character beyond ASCII.
    std::string ascii;
    std::vector<std::string> forms;
    // Scratch reused from text to text: the text or a line in UTF-16, and the text folded.
    std::u16string text16;
    std::u16string folded;
    std::u16string line16;

    // A hit at `column` of `line` (UTF-16, without its "\r"), `offset` into the text.
    void record(std::vector<SearchHit>& hits, std::size_t line_no, std::u16string_view line, std::size_t column,
                std::size_t offset) const {
        SearchHit& h = hits.emplace_back();
        h.line = static_cast<std::uint32_t>(line_no);
        h.column = static_cast<std::uint32_t>(column);
        h.offset = static_cast<std::uint32_t>(offset);
        h.len = static_cast<std::uint32_t>(units.size());
        set_preview(h, line, column, units.size());
    }

    // Case-sensitive: on the bytes, which match exactly where the UTF-16
    // units do, decoding only the lines that hold a hit.
    bool match_bytes(std::string_view text, std::size_t limit, std::vector<SearchHit>& hits) {
        const std::string_view q = bytes;
        const char* const base = text.data();
        std::size_t line_no = 1;
        std::size_t line_start = 0;  // bytes
        std::size_t counted = 0;     // bytes before it are counted in `units_before`
        std::size_t units_before = 0;
        std::size_t line_units = 0;  // UTF-16 offset of the line start
        std::size_t decoded_line = std::string_view::npos;
        std::size_t found = 0;
        for (std::size_t pos = 0;;) {
            const std::size_t p = find_from<char>(text, q, byte_pivot, pos, find_byte);
            if (p == std::string_view::npos) return false;
            for (const char* nl; (nl = find_byte(base + line_start, base + p, '\n')) != base + p;) {
                line_start = static_cast<std::size_t>(nl - base) + 1;
                ++line_no;
            }
            const std::size_t line_end = static_cast<std::size_t>(find_byte(base + p, base + text.size(), '\n') - base);
            const std::size_t content_end =
                line_end > line_start && base[line_end - 1] == '\r' ? line_end - 1 : line_end;
            if (p + q.size() > content_end) {
                pos = p + 1;
                continue;
            }
            if (found == limit) return true;
            units_before += utf16_length(base + counted, line_start - counted);
            counted = line_start;
            line_units = units_before;
            if (decoded_line != line_start) {
                decode_utf8(text.substr(line_start, content_end - line_start), line16);
                decoded_line = line_start;
            }
            const std::size_t column = utf16_length(base + line_start, p - line_start);
            record(hits, line_no, line16, column, line_units + column);
            ++found;
            pos = p + q.size();
        }
    }

    // Case ignored: on the folded UTF-16 text, whose indexes are the offsets.
    bool match_folded(std::string_view text, std::size_t limit, std::vector<SearchHit>& hits) {
        decode_utf8(text, text16);
        fold_case_utf16_into(text16, folded);
        const std::u16string_view m = folded;
        const std::u16string_view q = units;
        const char16_t* const base = m.data();
        const char16_t* const end = base + m.size();
        std::size_t line_no = 1;
        std::size_t line_start = 0;
        std::size_t found = 0;
        for (std::size_t pos = 0;;) {
            const std::size_t p = find_from<char16_t>(m, q, unit_pivot, pos, find_unit);
            if (p == std::u16string_view::npos) return false;
            for (const char16_t* nl; (nl = find_unit(base + line_start, base + p, u'\n')) != base + p;) {
                line_start = static_cast<std::size_t>(nl - base) + 1;
                ++line_no;
            }
            const std::size_t line_end = static_cast<std::size_t>(find_unit(base + p, end, u'\n') - base);
            const std::size_t content_end =
                line_end > line_start && base[line_end - 1] == u'\r' ? line_end - 1 : line_end;
            if (p + q.size() > content_end) {
                pos = p + 1;
                continue;
            }
            if (found == limit) return true;
            const std::u16string_view line = std::u16string_view(text16).substr(line_start, content_end - line_start);
            record(hits, line_no, line, p - line_start, p);
            ++found;
            pos = p + q.size();
        }
    }
};

TextMatcher::TextMatcher(std::string_view query, bool case_sensitive) : impl_(std::make_unique<Impl>()) {
    impl_->bytes = is_valid_utf8(query) ? std::string(query) : utf8_lossy(query);
    impl_->case_sensitive = case_sensitive;
    decode_utf8(impl_->bytes, impl_->units);
    if (!case_sensitive) impl_->units = fold_case_utf16(impl_->units);
    impl_->byte_pivot = rarest_byte(impl_->bytes);
    impl_->unit_pivot = rarest_unit(impl_->units);
    if (case_sensitive || impl_->units.empty()) return;
    const std::u16string& q = impl_->units;
    const bool all_ascii = std::all_of(q.begin(), q.end(), [](char16_t u) { return u < 0x80; });
    const auto add_forms = [this](char32_t c, bool beyond_ascii_only) {
        for (char32_t p : fold_preimages(c)) {
            if (beyond_ascii_only && p < 0x80) continue;
            std::string form;
            append_utf8(form, p);
            impl_->forms.push_back(std::move(form));
        }
    };
    if (all_ascii) {
        for (char16_t u : q) impl_->ascii += static_cast<char>(u);
        for (char16_t u : q) add_forms(u, true);
        std::sort(impl_->forms.begin(), impl_->forms.end());
        impl_->forms.erase(std::unique(impl_->forms.begin(), impl_->forms.end()), impl_->forms.end());
        // Case ignored, the pivot is a byte of the folded query.
        impl_->byte_pivot = rarest_byte(impl_->ascii);
        return;
    }
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (q[i] < 0x80) continue;
        char32_t c = q[i];
        if (is_high(q[i]) && i + 1 < q.size() && is_low(q[i + 1]))
            c = 0x10000 + ((static_cast<char32_t>(q[i]) - 0xD800) << 10) + (q[i + 1] - 0xDC00);
        add_forms(c, false);
        break;
    }
}

TextMatcher::~TextMatcher() = default;

std::size_t TextMatcher::length() const { return impl_->units.size(); }

bool TextMatcher::may_occur(std::string_view text) const {
    if (impl_->units.empty()) return false;
    if (impl_->case_sensitive)
        return find_from<char>(text, impl_->bytes, impl_->byte_pivot, 0, find_byte) != std::string_view::npos;
    if (!impl_->ascii.empty() && holds_ascii_ignoring_case(text, impl_->ascii, impl_->byte_pivot)) return true;
    return std::any_of(impl_->forms.begin(), impl_->forms.end(), [text](const std::string& form) {
        return ::memmem(text.data(), text.size(), form.data(), form.size()) != nullptr;
    });
}

bool TextMatcher::match(std::string_view text, std::size_t limit, std::vector<SearchHit>& hits) {
    if (impl_->units.empty()) return false;
    return impl_->case_sensitive ? impl_->match_bytes(text, limit, hits) : impl_->match_folded(text, limit, hits);
}

std::atomic<std::uint64_t>& search_generation() {
    static std::atomic<std::uint64_t> generation{0};
    return generation;
}

void add_overrides(SearchRun& run, const std::vector<Override>& overrides) {
    for (const auto& o : overrides) {
        struct stat st {};
        if (o.path.find('\0') != std::string::npos || ::stat(o.path.c_str(), &st) != 0) continue;
        run.overrides.insert_or_assign(FileId{st.st_dev, st.st_ino}, o.text);
    }
}

namespace {

// One document of the walk, in walk order, and what its search found.
struct DocTask {
    enum class State : std::uint8_t { Queued, Taken, Done };
    std::shared_ptr<const UniqueFd> folder;  // open until the folder's documents are searched
    std::string name;
    std::string rel;
    State state = State::Queued;
    // Set by whoever searched it.
    bool listed = false;        // its metadata could be read
    bool has_override = false;  // an unsaved text may stand for it: decided in walk order
    FileId id;
    off_t size = 0;
    std::vector<SearchHit> hits;  // at most kSearchMaxHits
    bool more = false;            // and one more lies beyond them
};

// What one thread needs to search documents: its own matcher and buffer.
class DocSearcher {
public:
    DocSearcher(std::string_view query, bool case_sensitive) : matcher_(query, case_sensitive) {}

    // Reads the document from disk and matches it, up to `limit` hits.
    void search_disk(DocTask& t, std::size_t limit) {
        std::string_view text;
        if (!read_listed(t, text)) return;
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        // Most documents lack the query: passed over before their bytes are checked.
        if (!matcher_.may_occur(text) || !is_valid_utf8(text)) return;
        t.more = matcher_.match(text, limit, t.hits);
    }

    // Matches an unsaved text, which keeps any byte-order mark.
    void search_text(DocTask& t, std::string_view text, std::size_t limit) {
        if (!matcher_.may_occur(text)) return;
        t.more = matcher_.match(text, limit, t.hits);
    }

private:
    // The document's bytes as listed, or false when it is to be passed over.
    bool read_listed(const DocTask& t, std::string_view& text) {
        if (t.size < 0 || static_cast<std::uint64_t>(t.size) > kSearchMaxBytes) return false;
        // Not blocking, so a FIFO swapped in since the listing cannot hold the walk.
        UniqueFd fd(retry_eintr([&] {
            return ::openat(t.folder->get(), t.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        }));
        if (!fd) return false;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != t.id.device ||
            st.st_ino != t.id.inode || static_cast<std::uint64_t>(st.st_size) > kSearchMaxBytes)
            return false;
        const std::size_t cap = kSearchMaxBytes + 1;
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(cap);
        std::size_t got = 0;
        while (got < cap) {
            const ssize_t n = read_retry(fd.get(), buffer_.get() + got, cap - got);
            if (n < 0) return false;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
            // Reaching the size fstat saw is the end: no second call to learn it.
            if (got == static_cast<std::size_t>(st.st_size)) break;
        }
        if (got == cap) return false;
        text = std::string_view(buffer_.get(), got);
        return true;
    }

    TextMatcher matcher_;
    std::unique_ptr<char[]> buffer_;  // one document, and one byte more to tell a too large one
};

// The walk in the order of a single thread, its documents read and matched by
// helper threads meanwhile. Results are taken strictly in walk order by the
// walking thread, which alone touches the run: the files, hits, hit limit,
// overrides and cancellation are those of a one-thread walk. A document is
// searched again by the walking thread when an unsaved text may stand for it.
class Walk {
public:
    explicit Walk(SearchRun& run) : run_(run), own_(run.query, run.case_sensitive) {
        for (const auto& [id, text] : run.overrides) override_ids_.insert(id);
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
        for (unsigned i = 1; i < threads; ++i)
            helpers_.emplace_back([this, query = run.query, case_sensitive = run.case_sensitive] {
                help(DocSearcher(query, case_sensitive));
            });
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        abandoned_ = true;
        {
            std::lock_guard lock(mu_);
            closing_ = true;
        }
        work_cv_.notify_all();
        helpers_.clear();  // joins them
    }

    void walk_root(int fd, const std::string& prefix, int depth) {
        walk(fd, prefix, depth);
        take_results(0);
        if (auto failure = helper_failure()) std::rethrow_exception(failure);
    }

private:
    // More threads than this gain nothing: the walk is mostly system calls.
    static constexpr unsigned kMaxThreads = 8;
    // Documents listed ahead of the results taken; bounds the folders kept
    // open (each holds its descriptor until its documents' results are taken).
    static constexpr std::size_t kWindow = 256;
    static constexpr std::size_t kListingBytes = 64 * 1024;
    // Documents a helper takes at once: fewer hand-overs, still an even share.
    static constexpr std::size_t kBatch = 4;

    // Walks the folder open as `fd` (taken over), `prefix` below the root.
    void walk(int fd, const std::string& prefix, int depth) {
        auto folder = std::make_shared<const UniqueFd>(fd);
        std::vector<std::string> folders;
        std::vector<std::string> docs;
        // The entries straight from the system: no directory stream, so the
        // descriptor stays open for the folder's documents.
        for (;;) {
            const ssize_t n = retry_eintr([&] { return ::getdents64(fd, listing_.get(), kListingBytes); });
            if (n < 0) return;
            if (n == 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(listing_.get() + at);
                at += e->d_reclen;
                const std::string_view name = e->d_name;
                if (name.empty() || name.front() == '.' || !is_valid_utf8(name)) continue;
                unsigned char type = e->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat st {};
                    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    type = IFTODT(st.st_mode);
                }
                if (type == DT_DIR && name != "node_modules") folders.emplace_back(name);
                else if (type == DT_REG && has_doc_extension(name)) docs.emplace_back(name);
            }
        }
        const auto by_name = [](const std::string& a, const std::string& b) { return natural_order(a, b) < 0; };
        std::sort(folders.begin(), folders.end(), by_name);
        std::sort(docs.begin(), docs.end(), by_name);
        for (const auto& name : folders) {
            if (run_.stop) return;
            if (depth + 1 > kSearchMaxDepth) break;
            // Not through a link swapped in since the listing.
            const int sub = retry_eintr(
                [&] { return ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
            if (sub < 0) continue;
            walk(sub, join_rel(prefix, name), depth + 1);
        }
        if (run_.stop || docs.empty()) return;
        {
            std::lock_guard lock(mu_);
            for (auto& name : docs) {
                DocTask& t = tasks_.emplace_back();
                t.folder = folder;
                t.rel = join_rel(prefix, name);
                t.name = std::move(name);
            }
        }
        work_cv_.notify_one();
        take_results(kWindow);
    }

    static std::string join_rel(const std::string& prefix, std::string_view name) {
        std::string rel;
        rel.reserve(prefix.size() + 1 + name.size());
        rel = prefix;
        if (!rel.empty()) rel += '/';
        rel += name;
        return rel;
    }

    // Reads the listed metadata, then, unless an unsaved text may stand for
    // the document, reads and matches it. Any thread.
    void search(DocTask& t, DocSearcher& searcher) {
        struct stat st {};
        if (::fstatat(t.folder->get(), t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        t.listed = true;
        t.id = {st.st_dev, st.st_ino};
        t.size = st.st_size;
        if (override_ids_.contains(t.id)) {
            t.has_override = true;
            return;
        }
        searcher.search_disk(t, kSearchMaxHits);
    }

    void help(DocSearcher searcher) {
        std::array<DocTask*, kBatch> batch{};
        std::unique_lock lock(mu_);
        for (;;) {
            work_cv_.wait(lock, [this] { return closing_ || next_ < tasks_.size(); });
            if (next_ >= tasks_.size()) return;
            const std::size_t count = std::min(kBatch, tasks_.size() - next_);
            for (std::size_t i = 0; i < count; ++i) {
                batch[i] = &tasks_[next_++];
                batch[i]->state = DocTask::State::Taken;
            }
            lock.unlock();
            for (std::size_t i = 0; i < count && !abandoned_.load(std::memory_order_relaxed); ++i) {
                try {
                    search(*batch[i], searcher);
                } catch (...) {
                    std::lock_guard failed(failure_mu_);
                    if (!failure_) failure_ = std::current_exception();
                    abandoned_ = true;
                }
            }
            lock.lock();
            for (std::size_t i = 0; i < count; ++i) batch[i]->state = DocTask::State::Done;
            done_cv_.notify_one();
        }
    }

    // Takes the results in walk order: every one already there, then, waiting
    // for helpers or searching documents none has taken, until no more than
    // `ahead` documents are left listed without a result taken.
    void take_results(std::size_t ahead) {
        for (;;) {
            std::unique_lock lock(mu_);
            if (taken_ == tasks_.size()) return;
            DocTask& t = tasks_[taken_];
            if (t.state != DocTask::State::Done) {
                if (tasks_.size() - taken_ <= ahead) return;
                if (t.state == DocTask::State::Queued) {
                    ++next_;
                    t.state = DocTask::State::Taken;
                    lock.unlock();
                    if (!run_.stop && !abandoned_) search(t, own_);
                    lock.lock();
                    t.state = DocTask::State::Done;
                } else {
                    done_cv_.wait(lock, [&t] { return t.state == DocTask::State::Done; });
                }
            }
            ++taken_;
            lock.unlock();
            take(t);
            t = DocTask{};
            t.state = DocTask::State::Done;
        }
    }

    // One document's result into the run, as the one-thread walk would have it.
    void take(DocTask& t) {
        // A document whose metadata could not be read was never listed.
        if (run_.stop || !t.listed) return;
        if (helper_failure()) {
            run_.stop = true;
            return;
        }
        if (run_.latest() != run_.generation) {
            stop(true);
            return;
        }
        bool unsaved = false;
        if (t.has_override) {
            t.hits.clear();
            t.more = false;
            const std::size_t limit = kSearchMaxHits - run_.found.total;
            if (auto node = run_.overrides.extract(t.id)) {
                std::string& text = node.mapped();
                if (text.size() > kSearchMaxBytes) return;
                // The page sends UTF-8; anything else is read the way it would show it.
                if (!is_valid_utf8(text)) text = utf8_lossy(text);
                own_.search_text(t, text, limit);
                unsaved = true;
            } else {
                // Another name of a file whose unsaved text was used already.
                own_.search_disk(t, limit);
            }
        }
        const std::size_t room = kSearchMaxHits - run_.found.total;
        if (t.hits.size() > room || t.more) {
            t.hits.resize(std::min(t.hits.size(), room));
            run_.found.truncated = true;
            stop(false);
        }
        if (t.hits.empty()) return;
        run_.found.total += static_cast<std::uint32_t>(t.hits.size());
        SearchFile& f = run_.found.files.emplace_back();
        f.rel = std::move(t.rel);
        f.path = run_.root;
        if (f.path.empty() || f.path.back() != '/') f.path += '/';
        f.path += f.rel;
        f.unsaved = unsaved;
        f.hits = std::move(t.hits);
    }

    std::exception_ptr helper_failure() {
        std::lock_guard lock(failure_mu_);
        return failure_;
    }

    void stop(bool cancelled) {
        if (cancelled) run_.found.cancelled = true;
        run_.stop = true;
        abandoned_ = true;
    }

    SearchRun& run_;
    DocSearcher own_;
    std::set<FileId> override_ids_;
    // One folder's entries at a time: a folder is listed whole before the walk descends.
    std::unique_ptr<char[]> listing_ = std::make_unique_for_overwrite<char[]>(kListingBytes);

    std::mutex mu_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::deque<DocTask> tasks_;  // in walk order; elements stay where they are
    std::size_t next_ = 0;       // the first not taken by any thread
    std::size_t taken_ = 0;      // results taken into the run (walking thread only)
    bool closing_ = false;
    std::atomic<bool> abandoned_{false};  // nothing more is wanted: helpers pass documents over

    std::mutex failure_mu_;
    std::exception_ptr failure_;

    std::vector<std::jthread> helpers_;  // last: joined before the rest goes
};

}  // namespace

void walk_search_folder(SearchRun& run, const fs::path& folder, const std::string& prefix, int depth) {
    if (depth > kSearchMaxDepth) return;
    const int fd = open_retry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    Walk(run).walk_root(fd, prefix, depth);
}

SearchResult run_folder_search(SearchRun run, const fs::path& root, const std::vector<Override>& overrides) {
    if (run.query.empty()) return {};
    add_overrides(run, overrides);
    walk_search_folder(run, root, "", 0);
    return std::move(run.found);
}

}  // namespace quelnor

/*
 * Checks requests to add, import, carry along or discard a document's files, and then does the
 * file work. The checks come first: check_import and check_copy_into_doc_dir yield a target or a
 * plan, and import_asset_file and copy_asset_file take its parts and open the source themselves.
 * New files are made by exclusive creation under numbered names, in create_numbered or in
 * copy_asset_file's own loop, which can also settle for an identical file. Nothing is remembered
 * between calls. A failure travels back as an Error.
 */
#include "assets/assets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "base/fs_util.hpp"
#include "base/text.hpp"
#include "image_protocol/image_protocol.hpp"

namespace quelnor {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

Error internal(std::string detail) { return Error::of("internal", std::move(detail)); }

// stat follows links, so a link to a regular file counts as one. Every failure, a missing file
// included, reads as false.
bool is_regular(const fs::path& p) {
    struct stat st = {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const fs::path& p) {
    struct stat st = {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A document file the scope lets us reach, by its own name.
bool is_allowed_doc(std::string_view path, const AllowFn& allow) {
    return is_clean_absolute(path) && has_doc_extension(path) && is_regular(path) && allow(path);
}

// The names below `root` when `path` lies strictly inside it.
std::optional<std::vector<std::string>> names_below(const fs::path& root, const fs::path& path) {
    // Compares whole names, not characters: below "/a/b", "/a/b/c/x" gives {"c", "x"} while
    // "/a/bc/x" gives nothing. Links and ".." are not resolved here, so callers that rely on the
    // real location pass canonical paths.
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *r != *p) return std::nullopt;
    std::vector<std::string> names;
    for (; p != path.end(); ++p) names.push_back(p->string());
    // Equal paths give nothing as well, which is why copy_asset_file tests `real != base` on its
    // own.
    if (names.empty()) return std::nullopt;
    return names;
}

bool plain_visible(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && !name.starts_with('.');
}

// "assets" alone does not count; there must be a name below it.
bool under_assets(const std::vector<std::string>& names) { return names.size() >= 2 && names[0] == "assets"; }

// Tries each numbered name of `name` in `folder` with exclusive creation,
// never replacing a file, and fills the first free one through `fill`.
template <class Fill>
Result<std::string> create_numbered(const fs::path& folder, std::string_view name, Fill fill) {
    for (unsigned n = 0; n < kMaxNumberedNames; ++n) {
        const std::string candidate = numbered_name(name, n);
        const fs::path path = folder / candidate;
        // Catches a name that is more than one plain part before anything is created: "a/b.png"
        // would have the parent folder/a. The comparison also means `folder` must not end in a
        // slash.
        if (path.parent_path() != folder || path.filename() != candidate)
            return std::unexpected(Error::of("invalid-file-name", std::string(name)));
        // O_EXCL makes the test for a free name and the creation one step, so two writers cannot
        // both get the same name. A symbolic link at that name, even a dangling one, counts as
        // taken.
        UniqueFd fd(open_retry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd) {
            // Only a taken name leads to the next candidate. Other errors, such as a missing
            // permission, end the search at once.
            if (errno == EEXIST) continue;
            return std::unexpected(Error::of("save-asset-failed", errno_text(errno)));
        }
        Result<> written = fill(fd.get());
        // close can report a write error that was held back until then, so its result counts as
        // part of the write. release gives up the descriptor first, so the destructor does not
        // close it a second time.
        if (written && ::close(fd.release()) != 0) written = std::unexpected(Error::last_system());
        if (!written) {
            ::unlink(path.c_str());
            return std::unexpected(written.error().recode("save-asset-failed"));
        }
        return candidate;
    }
    return std::unexpected(Error::of("too-many-duplicates"));
}

// Copies the rest of `from` into `to` in small chunks.
Result<> copy_fd(int from, int to) {
    std::array<char, 8192> buf{};
    for (;;) {
        const ssize_t n = read_retry(from, buf.data(), buf.size());
        if (n < 0) return std::unexpected(Error::last_system());
        if (n == 0) return {};
        TRY(write_all(to, std::string_view(buf.data(), std::size_t(n))));
    }
}

// Whether two open files hold the same bytes (both read from their start).
bool same_content(int a, int b) {
    std::string x(65536, '\0'), y(65536, '\0');
    for (;;) {
        // A read may return fewer bytes than asked for. Exactly that many are then taken from `b`,
        // so both files stay at the same offset.
        const ssize_t n = read_retry(a, x.data(), x.size());
        if (n < 0) return false;
        if (n == 0) {
            // `a` has ended; one more byte in `b` would mean it is longer, so only its end counts
            // as equal.
            char probe = 0;
            return read_retry(b, &probe, 1) == 0;
        }
        if (!read_exact(b, y.data(), std::size_t(n))) return false;
        if (x.compare(0, std::size_t(n), y, 0, std::size_t(n)) != 0) return false;
    }
}

bool identical_file(const fs::path& existing, int source_fd, off_t source_size) {
    auto other = open_regular_file(existing);
    if (!other) return false;
    struct stat st = {};
    // Different sizes settle the question without reading either file.
    if (::fstat(other->get(), &st) != 0 || st.st_size != source_size) return false;
    // An earlier comparison may have left the source's offset part-way, and same_content reads
    // from wherever the descriptors stand.
    if (::lseek(source_fd, 0, SEEK_SET) != 0) return false;
    return same_content(source_fd, other->get());
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += '/';
        out += n;
    }
    return out;
}

}  // namespace

Result<fs::path> untitled_dir(const fs::path& base, std::string_view id) {
    bool ok = !id.empty() && id.size() <= 64;
    // Neither "/" nor "." is in the allowed set, so the id can only be a single name directly
    // below `base`.
    for (char c : id)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
    if (!ok) return std::unexpected(internal("invalid temporary folder id"));
    return base / std::string(id);
}

Result<> check_file_name(std::string_view name) {
    // A NUL has to be refused because c_str() would end the path there and a different name would
    // reach the system.
    const bool ok = !name.empty() && name != "." && name != ".." && !name.starts_with('.') &&
                    name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
                    name.size() < 256;
    if (!ok) return std::unexpected(Error::of("invalid-file-name", std::string(name)));
    return {};
}

std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    const auto dot = name.rfind('.');
    const std::string number = "-" + std::to_string(n);
    if (dot == std::string_view::npos || dot == 0) return std::string(name) + number;
    return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::string file_label(std::string_view path) {
    const auto name = final_name(path);
    return utf8_lossy(name.empty() ? path : name);
}

Result<AssetTarget> resolve_asset_target(std::string_view doc_path, const std::optional<std::string>& untitled_id,
                                         const AllowFn& allow) {
    // A document path wins: the untitled id is looked at only when the path is empty. For
    // "/n/a.md" the target is "/n/assets", which need not exist yet.
    if (!doc_path.empty()) {
        if (!is_allowed_doc(doc_path, allow)) return std::unexpected(Error::of("no-doc-permission"));
        return AssetTarget{fs::path(doc_path).parent_path() / "assets"};
    }
    if (!untitled_id) return std::unexpected(internal("missing target document"));
    auto base = TRY(untitled_base_dir());
    auto folder = TRY(untitled_dir(base, *untitled_id));
    return AssetTarget{std::move(folder), true, std::move(base)};
}

Result<fs::path> prepare_asset_target(const AssetTarget& target) {
    if (target.untitled) {
        // Pasted images of unsaved documents are nobody else's business.
        if (auto made = ensure_private_dir(target.untitled_base); !made) {
            // Decided by the system error kept in `cause`, since the code alone does not tell
            // these cases apart. Other failures become "create-temp-failed" and keep their detail.
            if (made.error().cause == std::errc::not_a_directory || made.error().cause == std::errc::permission_denied)
                return std::unexpected(Error::of("unsafe-temp-dir"));
            return std::unexpected(made.error().recode("create-temp-failed"));
        }
        return make_private_temp_dir(target.untitled_base, target.folder, 0700);
    }
    std::error_code ec;
    fs::create_directories(target.folder, ec);
    if (ec) return std::unexpected(Error::of("save-asset-failed", ec.message()));
    return target.folder;
}

Result<std::string> save_asset_file(const fs::path& folder, std::string_view name, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(Error::of("save-asset-failed", ec.message()));
    return create_numbered(folder, name, [&](int fd) { return write_all(fd, bytes); });
}

Result<AssetTarget> check_import(std::string_view doc_path, std::string_view source_path, std::string_view file_name,
                                 const std::optional<std::string>& untitled_id, const AllowFn& allow) {
    auto target = TRY(resolve_asset_target(doc_path, untitled_id, allow));
    TRY(check_file_name(file_name));
    // A relative, refused or missing source, or one that is neither file nor folder, falls through
    // to the same "no-read-permission". That a path is a folder is told only after `allow` has
    // accepted it.
    if (is_clean_absolute(source_path) && allow(source_path)) {
        if (is_dir(source_path)) return std::unexpected(Error::of("cannot-insert-folder", file_label(source_path)));
        if (is_regular(source_path)) return target;
    }
    return std::unexpected(Error::of("no-read-permission", file_label(source_path)));
}

Result<std::string> import_asset_file(const AssetTarget& target, const fs::path& source, std::string_view file_name) {
    // Opened without blocking and only as a regular file: a FIFO swapped in
    // after the checks cannot hang the pool.
    auto in = open_regular_file(source);
    if (!in) return std::unexpected(Error::of("no-read-permission", file_label(source.string())));
    // The source is already open at this point, so an unreadable one leaves no new folder behind.
    auto folder = TRY(prepare_asset_target(target));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(Error::of("save-asset-failed", ec.message()));
    // The copy runs at most once, because create_numbered calls it only for the name it managed to
    // create. The source therefore needs no rewind.
    return create_numbered(folder, file_name, [&](int fd) { return copy_fd(in->get(), fd); });
}

Result<std::optional<std::string>> decode_text_header(std::string_view name, const std::string* raw) {
    // An absent header gives no value; a present but empty one gives an empty string.
    if (!raw) return std::optional<std::string>{};
    // Looks at the raw text, so other characters must arrive percent-encoded: "caf%C3%A9" passes
    // and decodes to "café", while the bare bytes C3 A9 are refused.
    for (unsigned char c : *raw)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7e)))
            return std::unexpected(internal("invalid request header " + std::string(name)));
    std::string decoded = percent_decode(*raw);
    if (!is_valid_utf8(decoded)) return std::unexpected(Error::of("invalid-header"));
    return std::optional<std::string>(std::move(decoded));
}

Result<std::vector<std::string>> split_relative_path(std::string_view rel) {
    const auto invalid = [&] { return std::unexpected(internal("invalid relative path: " + std::string(rel))); };
    if (rel.starts_with('/')) return invalid();
    std::vector<std::string> names;
    std::size_t start = 0;
    // The "<=" lets a trailing "/" or an empty `rel` yield one last empty part, which is skipped.
    // "a//./b" gives {"a", "b"}; "" gives no names and is refused after the loop.
    while (start <= rel.size()) {
        auto end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        const auto part = rel.substr(start, end - start);
        start = end + 1;
        // Has to come before check_file_name, which refuses every name that starts with a dot.
        // That check also means ".." is refused, not resolved.
        if (part.empty() || part == ".") continue;
        if (!is_valid_utf8(part) || !check_file_name(part)) return invalid();
        names.emplace_back(part);
    }
    if (names.empty()) return invalid();
    return names;
}

Result<CopyPlan> check_copy_into_doc_dir(std::string_view new_doc_path, std::string_view source_path,
                                         std::string_view rel_path, const std::optional<std::string>& old_doc_path,
                                         const AllowFn& allow) {
    const auto no_doc = [] { return std::unexpected(Error::of("no-doc-permission")); };
    const auto no_read = [&] { return std::unexpected(Error::of("no-read-permission", file_label(source_path))); };

    // 1. The new document's place.
    if (!is_clean_absolute(new_doc_path) || !has_doc_extension(new_doc_path) || final_name(new_doc_path).empty())
        return no_doc();
    const fs::path new_doc(new_doc_path);
    std::error_code ec;
    // The parent is resolved instead of the document, because the document itself may not exist
    // yet.
    const fs::path folder = fs::canonical(new_doc.parent_path(), ec);
    if (ec || !is_dir(folder)) return no_doc();
    struct stat st = {};
    // lstat also sees a dangling link. It exists but is no regular file, so it is refused, while a
    // free name or an existing regular file passes.
    if (::lstat(new_doc.c_str(), &st) == 0 && !is_regular(new_doc)) return no_doc();
    // Both the path as given and the same name in the real folder must be allowed, so a link among
    // the parent folders cannot lead out of the scope.
    if (!allow(new_doc) || !allow(folder / new_doc.filename())) return no_doc();

    // 2. The relative path.
    auto names = TRY(split_relative_path(rel_path));
    const std::string rel = joined(names);

    // 3. The source.
    if (!is_clean_absolute(source_path)) return no_read();
    const fs::path source(source_path);
    const fs::path real = fs::canonical(source, ec);
    if (ec) return no_read();

    // 4. A file of an untitled folder goes to "assets/" only.
    std::optional<std::vector<std::string>> in_untitled;
    if (auto base = untitled_base_dir()) {
        // Both sides are canonical, so a link that leads into the untitled folders is recognised
        // too. If the base cannot be resolved, the source falls under rule 5.
        if (auto real_base = fs::canonical(*base, ec); !ec) in_untitled = names_below(real_base, real);
    }
    if (in_untitled) {
        const auto& below = *in_untitled;
        // Exactly two visible names are accepted: the document's untitled folder and a file
        // directly in it.
        if (below.size() != 2 || !plain_visible(below[0]) || !plain_visible(below[1])) return no_read();
        if (!is_valid_utf8(below[1])) return no_read();
        if (names.size() != 2 || names[0] != "assets" || names[1] != below[1])
            return std::unexpected(internal("temporary files can only be copied to assets/" + below[1]));
    } else {
        // 5. Anything else comes from beside the old document, by the same relative path.
        if (!old_doc_path || !is_allowed_doc(*old_doc_path, allow) || final_name(*old_doc_path).empty())
            return no_read();
        const fs::path old_folder = fs::path(*old_doc_path).parent_path();
        // With the old document "/n/a.md" and the relative path "img/x.png", the source must be
        // spelled "/n/img/x.png". This compares names only; where the file really lies is tested
        // next.
        std::string expected = old_folder.string();
        for (const auto& n : names) expected += "/" + n;
        if (path_components(expected) != path_components(source_path))
            return std::unexpected(internal("relative path doesn't match the source location: " + rel));
        const fs::path real_old = fs::canonical(old_folder, ec);
        if (ec) return no_read();
        // A source that matches by name can still be a link to somewhere else, so its real
        // location must lie below the real old folder too, with no hidden name on the way.
        auto below = names_below(real_old, real);
        if (!below) return no_read();
        for (const auto& n : *below)
            if (!plain_visible(n)) return no_read();
        const bool named_image = image_mime_for_path(source).has_value();
        const bool real_image = image_mime_for_path(real).has_value();
        // Under "assets" any type may go, but the name and the real file must agree: "pic.png"
        // linked to "notes.txt" is refused. Anywhere else both must be images.
        const bool allowed =
            under_assets(names) && under_assets(*below) ? named_image == real_image : named_image && real_image;
        if (!allowed)
            return std::unexpected(
                internal("only images or files under assets can be copied: " + file_label(source_path)));
    }

    // 6. Only a regular file.
    if (is_dir(source)) return std::unexpected(internal("can't copy a folder: " + file_label(source_path)));
    if (!is_regular(source)) return no_read();
    // The folder is canonical because copy_asset_file measures links against it. The source keeps
    // the path as given.
    return CopyPlan{folder, std::move(names), source};
}

Result<std::string> copy_asset_file(const fs::path& base, const std::vector<std::string>& names,
                                    const fs::path& source) {
    const std::string label = file_label(source.string());
    auto in = open_regular_file(source);
    if (!in) return std::unexpected(Error::of("no-read-permission", label));
    struct stat source_st = {};
    // Asks the open descriptor, so the size belongs to the file that is read even if the path is
    // replaced meanwhile.
    if (::fstat(in->get(), &source_st) != 0) return std::unexpected(Error::of("no-read-permission", label));

    std::vector<fs::path> created;
    const auto fail = [&](Error e) {
        // Folders made for this copy go again, deepest first, when still empty.
        for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
        return std::unexpected(std::move(e));
    };
    const auto copy_failed = [](const std::string& text) { return internal("copy failed: " + text); };

    fs::path current = base;
    // `names` must not be empty: end() - 1 here and back() below would be undefined.
    // split_relative_path never returns an empty list.
    std::vector<std::string> folders(names.begin(), names.end() - 1);
    for (const auto& name : folders) {
        const fs::path path = current / name;
        struct stat st = {};
        if (::stat(path.c_str(), &st) != 0) {
            // A dangling link also reads as ENOENT, but mkdir then fails because the name is
            // taken, so nothing is created through it.
            if (errno != ENOENT) return fail(copy_failed(errno_text(errno)));
            if (::mkdir(path.c_str(), 0777) != 0) return fail(copy_failed(errno_text(errno)));
            // Remembered so that `fail` can remove it. A folder just made here is no link, so it
            // skips the test below.
            created.push_back(path);
            current = path;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return fail(copy_failed(name + " is not a folder"));
        std::error_code ec;
        const fs::path real = fs::canonical(path, ec);
        if (ec) return fail(copy_failed(ec.message()));
        // A link among the folders must not lead the copy out of the document's folder.
        if (real != base && !names_below(base, real)) return fail(Error::of("no-doc-permission"));
        // Going on from the resolved folder keeps `current` canonical, which the parent_path
        // comparison and the next link test build on.
        current = real;
    }

    const std::string& last = names.back();
    // Built from the names asked for, not from resolved links, so the answer stays a path relative
    // to the document.
    std::string prefix = joined(folders);
    if (!prefix.empty()) prefix += '/';
    for (unsigned n = 0; n < kMaxNumberedNames; ++n) {
        const std::string candidate = numbered_name(last, n);
        const fs::path target = current / candidate;
        if (target.parent_path() != current || target.filename() != candidate)
            return fail(internal("invalid relative path: " + prefix + last));
        UniqueFd out(open_retry(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (out) {
            // identical_file may have moved the offset while comparing with a taken name. Without
            // the rewind the new file would lack its beginning.
            Result<> copied = ::lseek(in->get(), 0, SEEK_SET) == 0 ? copy_fd(in->get(), out.get())
                                                                   : std::unexpected(Error::last_system());
            if (copied && ::close(out.release()) != 0) copied = std::unexpected(Error::last_system());
            if (!copied) {
                ::unlink(target.c_str());
                return fail(internal("failed to copy " + label + ": " + copied.error().message()));
            }
            return prefix + candidate;
        }
        // errno still belongs to the failed open, so no other call may come between the two.
        if (errno != EEXIST) return fail(internal("failed to copy " + label + ": " + errno_text(errno)));
        // Keeps repeated saves from piling up copies. If "x.png" differs and "x-1.png" holds the
        // same bytes, the answer is "x-1.png" and nothing is written.
        if (identical_file(target, in->get(), source_st.st_size)) return prefix + candidate;
    }
    return fail(internal("too many files with the same name: " + prefix + last));
}

Result<> discard_untitled_dir(const fs::path& base, std::string_view id) {
    auto folder = TRY(untitled_dir(base, id));
    const auto failed = [](const std::string& text) {
        return std::unexpected(internal("failed to delete temporary folder: " + text));
    };
    auto go = check_cleanup_target({base, folder});
    if (!go) return failed(go.error().message());
    // A false answer means there is nothing to delete here, which counts as success.
    if (!*go) return {};
    std::error_code ec;
    // remove_all removes links as links, never what they point to.
    fs::remove_all(folder, ec);
    // A folder that vanished in the meantime is the wanted result, not a failure.
    if (ec && ec != std::errc::no_such_file_or_directory) return failed(ec.message());
    return {};
}

}  // namespace quelnor

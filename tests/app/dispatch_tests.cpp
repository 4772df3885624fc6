// The dispatcher and argument decoding, through the real dispatch_command with
// bodies registered under real command names.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/system.hpp"
#include "app/dispatch.hpp"
#include "base/error.hpp"
#include "framework/args.hpp"
#include "framework/ipc.hpp"

using namespace quelnor;
using framework::AppHandle;
using framework::IpcRequest;
using nlohmann::json;

namespace {

// What came back through the responder. Answers are counted rather than flagged, so a second reply
// to the same request shows up; ok and json hold the latest one.
struct Outcome {
    int answers = 0;
    bool ok = false;
    std::string json;
};

// What a test body saw: decoded values rendered as text, so cases compare simply.
std::string g_seen;

// A variant-tagged argument type, decoded the way named object types are.
struct Expectation {
    std::string kind;
    // Filled for the kind "text" and left empty for "any" and "missing".
    std::string hash;
};

}  // namespace

// The hook through which Args::get decodes an Expectation. A failure is an empty optional with the
// cause in `reason`, which the rejection text carries after its "invalid args" prefix.
template <>
struct quelnor::args::Decode<Expectation> {
    static std::optional<Expectation> from(const json& v, std::string& reason) {
        if (!v.is_object()) {
            reason = invalid_type(v, "internally tagged enum Expect");
            return std::nullopt;
        }
        // field writes the reason itself, for a missing member or a wrong type, so a failure is
        // simply passed on.
        auto kind = field<std::string>(v, "kind", reason);
        if (!kind) return std::nullopt;
        // The hash is not looked at for these kinds, so even one of the wrong type would be
        // accepted here.
        if (*kind == "any" || *kind == "missing") return Expectation{*kind, ""};
        if (*kind != "text") {
            // The order of this list is the order in the rejection text: expected one of `any`,
            // `missing`, `text`.
            reason = unknown_variant(*kind, {"any", "missing", "text"});
            return std::nullopt;
        }
        auto hash = field<std::string>(v, "hash", reason);
        if (!hash) return std::nullopt;
        return Expectation{*kind, *hash};
    }
};

namespace {

// get hands back a plain value even when decoding failed, so failed() must be asked before the
// value is used. Setting g_seen after that check is what lets the tests tell that a rejected call
// went no further.
void copy_text_body(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto text = a.get<std::string>("text");
    if (a.failed()) return a.reject();
    g_seen = text;
    reply_null(req);
}

// One check after both gets is enough, because the first failure sticks: {"html":5} is reported
// for html although text is missing too.
void copy_html_body(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto html = a.get<std::string>("html");
    auto text = a.get<std::string>("text");
    if (a.failed()) return a.reject();
    g_seen = html + "|" + text;
    reply_null(req);
}

void set_tree_root_body(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto path = a.opt<std::string>("path");
    if (a.failed()) return a.reject();
    g_seen = path ? *path : "<none>";
    reply_null(req);
}

void mcp_set_enabled_body(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto enabled = a.get<bool>("enabled");
    if (a.failed()) return a.reject();
    reply(req, enabled);
}

// Echoes the decoded number, so a test can see whether a large id survives both decoding and
// encoding.
void mcp_respond_body(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto id = a.get<std::uint64_t>("id");
    if (a.failed()) return a.reject();
    reply(req, id);
}

// One element that does not decode fails the whole list, so the count is sent back for complete
// lists alone.
void watch_docs_body(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto docs = a.get<std::vector<std::string>>("docs");
    if (a.failed()) return a.reject();
    reply(req, docs.size());
}

// Replies with an error once decoding has succeeded, to give the tests a failure raised by a body
// rather than by the argument decoder.
void create_dir_body(const AppHandle&, IpcRequest& req) {
    args::Args a(req);
    auto e = a.get<Expectation>("dir");
    if (a.failed()) return a.reject();
    g_seen = e.kind + ":" + e.hash;
    reply_error(req, Error::of("name-exists", "x"));
}

const CommandRegistry& test_registry() {
    static const CommandRegistry r = [] {
        CommandRegistry r;
        r.add("copy_text", &copy_text_body);
        r.add("copy_html", &copy_html_body);
        r.add("set_tree_root", &set_tree_root_body);
        r.add("mcp_set_enabled", &mcp_set_enabled_body);
        r.add("mcp_respond", &mcp_respond_body);
        r.add("watch_docs", &watch_docs_body);
        r.add("create_dir", &create_dir_body);
        return r;
    }();
    return r;
}

// `handled` is what dispatch_command returned, which is separate from whether the call succeeded:
// a rejected argument still counts as handled.
struct Call {
    bool handled;
    Outcome out;
};

// Sends one request through the real dispatcher and returns what came of it. The outcome is copied
// as soon as dispatching is over, so a body has to answer before it returns. With `raw` set,
// args_json is not read; otherwise it must be valid JSON, or parse throws.
Call call(const std::string& cmd, const std::string& args_json, bool raw = false) {
    // Shared with the responder's callback, so an answer lands in the same object that is read at
    // the end, however the responder is moved about.
    auto out = std::make_shared<Outcome>();
    IpcRequest req;
    req.cmd = cmd;
    if (raw) {
        req.kind = IpcRequest::PayloadKind::Raw;
        req.body = "bytes";
        // The arguments are an empty object, so the text about a bytes payload can come from the
        // payload kind alone and not from the missing key.
        req.args = std::make_shared<const json>(json::object());
    } else {
        req.args = std::make_shared<const json>(json::parse(args_json));
    }
    req.responder = framework::Responder([out](bool ok, std::string j) {
        out->answers++;
        out->ok = ok;
        out->json = std::move(j);
    });
    // The variable is global, so a value left by an earlier call would otherwise pass for one seen
    // by this call.
    g_seen.clear();
    bool handled = dispatch_command(test_registry(), AppHandle(), req);
    // This must come before *out is read, so that a rejection made by dropping the request is
    // still in the result.
    req = IpcRequest();  // drop our responder copy: an unanswered call would now be rejected
    return {handled, *out};
}

// Decoding failures arrive as a bare JSON string, while errors raised by a body arrive as an
// object. An object here fails the test and yields an empty text.
std::string rejection_text(const Outcome& o) {
    EXPECT_FALSE(o.ok);
    auto j = json::parse(o.json);
    EXPECT_TRUE(j.is_string()) << o.json;
    return j.is_string() ? j.get<std::string>() : "";
}

}  // namespace

TEST(Dispatch, DecodingFailuresUseTheFrameworkTexts) {
    struct Case {
        const char* cmd;
        const char* args;
        const char* text;
    } cases[] = {
        {"copy_text", "{}", "invalid args `text` for command `copy_text`: command copy_text missing required key text"},
        {"copy_text", R"({"text":null})",
         "invalid args `text` for command `copy_text`: invalid type: null, expected a string"},
        {"copy_text", "[1]",
         "invalid args `text` for command `copy_text`: command copy_text missing required key text"},
        // The first failure ends decoding: "text" is never looked at.
        {"copy_html", R"({"html":5})",
         "invalid args `html` for command `copy_html`: invalid type: integer `5`, expected a string"},
        {"copy_html", R"({"html":"<b>","text":false})",
         "invalid args `text` for command `copy_html`: invalid type: boolean `false`, expected a string"},
        {"mcp_set_enabled", R"({"enabled":"true"})",
         "invalid args `enabled` for command `mcp_set_enabled`: invalid type: string \"true\", expected a boolean"},
        {"mcp_respond", R"({"id":-1})",
         "invalid args `id` for command `mcp_respond`: invalid value: integer `-1`, expected u64"},
        {"mcp_respond", R"({"id":1.5})",
         "invalid args `id` for command `mcp_respond`: invalid type: floating point `1.5`, expected u64"},
        {"mcp_respond", R"({"id":{}})", "invalid args `id` for command `mcp_respond`: invalid type: map, expected u64"},
        {"watch_docs", R"({"docs":"a"})",
         "invalid args `docs` for command `watch_docs`: invalid type: string \"a\", expected a sequence"},
        {"watch_docs", R"({"docs":["a",2]})",
         "invalid args `docs` for command `watch_docs`: invalid type: integer `2`, expected a string"},
        {"create_dir", R"({"dir":{"kind":"maybe"}})",
         "invalid args `dir` for command `create_dir`: unknown variant `maybe`, expected one of `any`, `missing`, "
         "`text`"},
        {"create_dir", R"({"dir":{"kind":"text"}})",
         "invalid args `dir` for command `create_dir`: missing field `hash`"},
        {"create_dir", R"({"dir":[]})",
         "invalid args `dir` for command `create_dir`: invalid type: sequence, expected internally tagged enum Expect"},
    };
    // The texts are compared whole, prefix and reason. For an id, -1 is an invalid value, being an
    // integer outside u64, while 1.5 is an invalid type. An array in place of the argument object
    // counts as a missing key.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + c.args);
        auto r = call(c.cmd, c.args);
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.out.answers, 1);
        EXPECT_EQ(rejection_text(r.out), c.text);
        EXPECT_EQ(g_seen, "") << "the body must not run";
    }
}

TEST(Dispatch, BytesPayloadForAJsonCommand) {
    auto r = call("copy_text", "", true);
    EXPECT_EQ(rejection_text(r.out),
              "invalid args `text` for command `copy_text`: command copy_text expected a value "
              "for key text but the IPC call used a bytes payload");
}

TEST(Dispatch, SuccessfulCallsAndOptionalArguments) {
    auto r = call("copy_text", R"({"text":"  keep spaces ","extra":1})");  // extra members are ignored
    EXPECT_TRUE(r.out.ok);
    EXPECT_EQ(r.out.json, "null");
    EXPECT_EQ(g_seen, "  keep spaces ");

    EXPECT_TRUE(call("set_tree_root", R"({"path":null})").out.ok);
    EXPECT_EQ(g_seen, "<none>");
    EXPECT_TRUE(call("set_tree_root", "{}").out.ok);
    EXPECT_EQ(g_seen, "<none>");
    EXPECT_TRUE(call("set_tree_root", R"({"path":"/x"})").out.ok);
    EXPECT_EQ(g_seen, "/x");

    // This is 2^64 - 1, the largest u64. A double holds integers exactly only up to 2^53, so a
    // detour through floating point on either side would change the digits.
    EXPECT_EQ(call("mcp_respond", R"({"id":18446744073709551615})").out.json, "18446744073709551615");
    EXPECT_EQ(call("watch_docs", R"({"docs":[]})").out.json, "0");
}

TEST(Dispatch, BodyErrorsAreRejectedWithTheErrorRecord) {
    // Decoding succeeds here, so g_seen is set and the single answer comes from the body.
    // Comparing the JSON as text also fixes the order of its members.
    auto r = call("create_dir", R"({"dir":{"kind":"text","hash":"ab"}})");
    EXPECT_EQ(g_seen, "text:ab");
    EXPECT_EQ(r.out.answers, 1);
    EXPECT_FALSE(r.out.ok);
    EXPECT_EQ(r.out.json, R"({"code":"name-exists","detail":"x"})");
}

// Names must match exactly, including case and trailing spaces. The two alphabet strings have 8
// and 26 letters, just outside the lengths of 9 to 25 that the command table test allows.
TEST(Dispatch, OnlyExactNamesOfBuiltCommandsAreHandled) {
    for (const char* name : {"Copy_Text", "COPY_TEXT", "copy_tex", "abcdefgh", "abcdefghijklmnopqrstuvwxyz",
                             "copy_text ", "", "plugin:fs|read", "ai_panel_send"}) {
        auto r = call(name, "{}");
        EXPECT_FALSE(r.handled) << name;
    }
}

TEST(CommandTable, NamesModesAndWhatIsBuilt) {
    std::set<std::string_view> names;
    int sync = 0;
    for (const auto& c : kCommandTable) {
        EXPECT_TRUE(names.insert(c.name).second) << "duplicate " << c.name;
        EXPECT_GE(c.name.size(), 9u) << c.name;
        EXPECT_LE(c.name.size(), 25u) << c.name;
        // The comparison adds 1 for a synchronous command and 0 otherwise.
        sync += c.mode == CommandMode::Sync;
    }
    // Both totals are fixed numbers, so adding a command or changing its mode means updating them
    // here.
    EXPECT_EQ(names.size(), 91u);
    EXPECT_EQ(sync, 33);

    // The commands whose bodies exist today; grows as subsystems land.
    std::vector<std::string_view> built;
    // Collected in table order and compared as a sequence, so a newly built command has to be
    // entered below at its place in the table.
    for (const auto& c : kCommandTable)
        if (command_registry().built(c.name)) built.push_back(c.name);
    // clang-format off
    const std::vector<std::string_view> expected = {
        "allow_import_source", "allow_markdown", "clipboard_change_count", "copy_html", "copy_image", "copy_text",
        "default_app_status", "open_external", "quit_via_key", "read_clipboard_text", "set_default_app",
        "show_main_window", "system_info", "system_locales", "take_opened_files",
        "titlebar_double_click", "update_can_install", "check_images", "copy_into_doc_dir", "create_dir",
        "create_file", "discard_untitled_dir", "edit_action", "export_image_data", "image_root", "import_asset",
        "open_local", "probe_clipboard_image", "read_disk", "remember_expanded", "rename_open_file", "rename_path", "resolve_wiki_link",
        "restore_last_folder", "reveal_in_finder", "same_file", "save_asset_bytes", "save_clipboard_image", "search_folder",
        "set_tree_root", "trash_path", "untitled_dir_path", "watch_docs", "write_doc"};
    // clang-format on
    EXPECT_EQ(built, expected);
}

// The web interface types its calls from its own list of the commands; both
// must name the same commands, with the same modes, in the same order.
TEST(CommandTable, AgreesWithTheWebInterfacesList) {
    std::ifstream in(QUELNOR_WEB_COMMANDS);
    if (!in) GTEST_SKIP() << "no list at " << QUELNOR_WEB_COMMANDS;
    // ordered_json keeps the members in file order. The plain json type would sort them by name,
    // and the order could not be compared.
    const auto list = nlohmann::ordered_json::parse(in).at("commands");
    std::vector<std::pair<std::string, std::string>> web, native;
    for (const auto& item : list.items()) web.emplace_back(item.key(), item.value().get<std::string>());
    for (const auto& c : kCommandTable)
        native.emplace_back(std::string(c.name), c.mode == CommandMode::Sync ? "sync" : "async");
    EXPECT_EQ(web, native);
}

TEST(CommandTableDeathTest, RegisteringOutsideTheTableOrWithAnotherModeAborts) {
    // EXPECT_DEATH runs the statement in a child process and matches the text against its error
    // output, so the abort does not end the test run.
    EXPECT_DEATH({ CommandRegistry().add("no_such_command", &copy_text_body); }, "not in the command table");
    // read_disk is in the table, so this gets past the name check and fails on the mode.
    EXPECT_DEATH({ CommandRegistry().add("read_disk", &copy_text_body); }, "wrong mode");
}

TEST(AppErrorRecord, EncodingAndTextForms) {
    // An absent detail and an empty one are different: the first leaves the member out, the second
    // is encoded as "" and still puts ": " after the code in to_string.
    EXPECT_EQ(encode_ipc_error(Error::of("write-failed")), R"({"code":"write-failed"})");
    EXPECT_EQ(encode_ipc_error(Error::of("write-failed", "")), R"({"code":"write-failed","detail":""})");
    EXPECT_EQ(Error::of("write-failed", "").to_string(), "write-failed: ");
    EXPECT_EQ(Error::of("not-found").to_string(), "not-found");
    EXPECT_EQ(Error::of("not-found", "/a b").debug(), R"(Error { code: "not-found", detail: Some("/a b") })");
    EXPECT_EQ(Error::of("internal").debug(), R"(Error { code: "internal", detail: None })");

    // Mixes characters that JSON must escape with text beyond ASCII. Parsing the result back must
    // give the same string, and the count of two members shows that the quote did not break out of
    // the detail.
    std::string odd = "quote\" back\\ ctl\x01 tab\t 漢字 é";
    auto j = json::parse(encode_ipc_error(Error::of("internal", odd)));
    EXPECT_EQ(j["detail"], odd);
    EXPECT_EQ(j.size(), 2u);
}

// Lower-case letters and single inner dashes are accepted; digits are not.
TEST(AppErrorRecord, CodesAreKebabCase) {
    std::set<std::string_view> seen;
    for (std::string_view code : kErrorCodes) {
        EXPECT_TRUE(seen.insert(code).second) << code;
        EXPECT_FALSE(code.empty());
        EXPECT_NE(code.front(), '-');
        EXPECT_NE(code.back(), '-');
        EXPECT_EQ(code.find("--"), std::string_view::npos) << code;
        for (char c : code) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << code;
    }
}

// The web interface shows a text for each code it knows; a code raised here
// and missing there would reach the user as a bare code.
TEST(AppErrorRecord, EveryCodeRaisedIsInTheListAndKnownToTheWebInterface) {
    std::ifstream in(QUELNOR_WEB_ERROR_CODES);
    ASSERT_TRUE(in) << QUELNOR_WEB_ERROR_CODES;
    const auto web = json::parse(in).get<std::set<std::string>>();
    std::set<std::string> listed(kErrorCodes.begin(), kErrorCodes.end());
    // This check runs before the internal codes join the set, because the web interface need not
    // know those. It goes one way: extra codes on the web side are accepted.
    for (const auto& code : listed) EXPECT_TRUE(web.contains(code)) << code;
    listed.insert(kInternalErrorCodes.begin(), kInternalErrorCodes.end());

    // Finds codes written as a literal directly inside Error::of. A code passed in a variable or
    // given to recode is not seen. The "re" delimiter is needed because the pattern itself
    // contains a bracket followed by a quote, which would end a plain raw string.
    const std::regex raised(R"re(Error::of\("([a-z-]+)")re");
    int found = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(QUELNOR_SOURCE_DIR)) {
        if (!e.is_regular_file() || (e.path().extension() != ".cpp" && e.path().extension() != ".hpp")) continue;
        std::ifstream file(e.path());
        // A named string, because the regex matches point into it and it must outlive the loop
        // below.
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        for (std::sregex_iterator m(text.begin(), text.end(), raised), end; m != end; ++m, ++found)
            EXPECT_TRUE(listed.contains((*m)[1].str())) << (*m)[1].str() << " in " << e.path();
    }
    // Guards against a scan that finds next to nothing, say from a wrong folder, and so passes
    // without checking much.
    EXPECT_GT(found, 10);
}

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return std::unexpected(Error::of("bad-args", std::string(1, c)));
    return c - '0';
}

// TRY yields the digit, or returns the error from this function at once. For "1x2y" the sum stops
// at x, and y is never parsed.
Result<int> sum_of_digits(std::string_view text) {
    int sum = 0;
    for (char c : text) sum += TRY(parse_digit(c));
    return sum;
}

TEST(AppErrorRecord, TryReturnsTheFirstFailureAndYieldsValuesOtherwise) {
    EXPECT_EQ(sum_of_digits("123"), 6);
    auto failed = sum_of_digits("1x2y");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), Error::of("bad-args", "x"));
}

TEST(AppErrorRecord, SystemErrorsKeepTheirCauseThroughARecode) {
    const auto denied = std::make_error_code(std::errc::permission_denied);
    const Error sys = Error::system(denied);
    EXPECT_STREQ(sys.code, "io");
    EXPECT_EQ(sys.message(), denied.message());

    // recode replaces the code but keeps the system's text as detail and the error code as cause,
    // so a caller can still tell a refused permission from other failures.
    const Error recoded = sys.recode("save-asset-failed");
    EXPECT_STREQ(recoded.code, "save-asset-failed");
    EXPECT_EQ(recoded.detail, denied.message());
    EXPECT_EQ(recoded.cause, std::errc::permission_denied);
}

// A code meant for the program itself must never reach the page as if the
// web interface had a text for it.
TEST(AppErrorRecord, InternalCodesReachThePageAsInternal) {
    for (std::string_view code : kInternalErrorCodes) {
        EXPECT_EQ(std::find(kErrorCodes.begin(), kErrorCodes.end(), code), kErrorCodes.end()) << code;
        // Passing data() drops the length, so entries of this list must end in a null, as views of
        // whole literals do.
        auto j = json::parse(encode_ipc_error(Error::of(code.data(), "why")));
        EXPECT_EQ(j["code"], "internal") << code;
        EXPECT_EQ(j["detail"], "why") << code;
    }
    EXPECT_EQ(encode_ipc_error(Error::system(std::make_error_code(std::errc::io_error)).recode("write-failed")),
              R"({"code":"write-failed","detail":")" + std::make_error_code(std::errc::io_error).message() + R"("})");
}

TEST(LoneSurrogates, BecomeReplacementCharacters) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"("a\ud800b")", R"("a\uFFFDb")"},
        {R"("\udc00")", R"("\uFFFD")"},
        {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},  // a proper pair stays
        {R"("\ud83d\ud83d\ude00")", R"("\uFFFD\ud83d\ude00")"},
        {R"("\\ud800")", R"("\\ud800")"},  // an escaped backslash, then text
        {R"("\u00e9 \n")", R"("\u00e9 \n")"},
        {R"("\ud800)", R"("\uFFFD)"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        framework::replace_lone_surrogates(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
    std::string text = R"({"t":"x\udbff"})";
    framework::replace_lone_surrogates(text);
    // After parsing, the replacement is the character U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(json::parse(text)["t"], "x\xEF\xBF\xBD");
}

TEST(OpenExternal, LinkRules) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://example.com", true},
        {"HTTPS://example.com/a?b", true},
        {"http://x", true},
        {"mailto:ann@example.com?subject=hi", true},
        {"mailto:", false},
        {"https://", false},
        {"https:x", false},
        {"https:/x", false},
        {"https://a b", false},
        {"https://a\tb", false},
        {"https://a\xC2\xA0"
         "b",
         false},
        {"https://a\xE3\x80\x80", false},
        {"https://a\x7f", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://x.org", false},
        {"example.com", false},
        {"", false},
        {"httpx://a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_openable_link(c.url), c.ok) << c.url;
}

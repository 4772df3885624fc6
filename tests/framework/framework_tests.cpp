// Framework pieces that need no display.
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/args.hpp"
#include "framework/bridge_script.hpp"
#include "framework/commands.hpp"
#include "framework/ipc.hpp"
#include "framework/state.hpp"

using namespace quelnor::framework;

// Eight threads race on copies of one responder, and all copies must share a single answer. The
// string is written without a lock because only the winning call may reach the callback; the joins
// come before it is read.
TEST(Responder, AnswersExactlyOnceEvenUnderRaces) {
    std::atomic<int> calls{0};
    std::string first;
    {
        Responder r([&](bool ok, std::string json) {
            calls++;
            first = (ok ? "ok:" : "err:") + json;
        });
        std::vector<std::thread> ts;
        for (int i = 0; i < 8; ++i) ts.emplace_back([r, i] { r.resolve(std::to_string(i)); });
        for (auto& t : ts) t.join();
        // A rejection after the answer has to be ignored, so the stored text keeps its "ok:"
        // prefix.
        r.reject_message("late");
        EXPECT_TRUE(r.answered());
    }
    // Checked after the block has ended, so the count also covers the responder's destruction: it
    // must not add a rejection to a call already answered.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(first.starts_with("ok:"));
}

TEST(Responder, DroppedUnansweredRejects) {
    // Starts as true so that the false below can only come from the callback.
    bool ok = true;
    std::string json;
    {
        // This is the only copy, and the end of the block destroys it. Destruction then answers
        // with ok=false and a message that is itself JSON, a quoted string, which is why the test
        // parses it.
        Responder r([&](bool o, std::string j) { ok = o, json = std::move(j); });
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(nlohmann::json::parse(json), "IPC call ended without an answer");
}

TEST(JsonQuote, EscapesAndReplacesInvalidUtf8) {
    EXPECT_EQ(json_quote("a\"b\n"), R"("a\"b\n")");
    // The byte FF can never occur in UTF-8. It is replaced by U+FFFD, encoded as EF BF BD, instead
    // of making the quoting fail, and the text around it is kept.
    EXPECT_EQ(nlohmann::json::parse(json_quote("bad \xff byte")).get<std::string>(), "bad \xEF\xBF\xBD byte");
}

TEST(BridgeScript, CarriesTokenAndEmitsWithJson) {
    std::string s = bridge_script("abc123");
    // The token must appear as a quoted string literal, and the next check makes sure no
    // placeholder is left behind.
    EXPECT_NE(s.find("\"abc123\""), std::string::npos);
    EXPECT_EQ(s.find("@TOKEN@"), std::string::npos);
    // Both arguments are already JSON text and are pasted in as they are, so a caller has to quote
    // the event name first. The && makes the script do nothing in a page where the emit function
    // is not defined.
    EXPECT_EQ(event_script(R"("doc-changed")", R"({"a":1})"),
              R"(window.__QUELNOR_IPC_EMIT__&&window.__QUELNOR_IPC_EMIT__("doc-changed",{"a":1});)");
}

// The limit itself is still accepted; only nesting beyond it counts as deeper. In
// {"a":[{"b":1}],"c":{}} the deepest point is object, array, object, which is 3: limit 3 gives
// false and limit 2 gives true. Siblings do not add up, and brackets in a string that never closes
// are not counted either.
TEST(JsonDepth, BracketsCountOutsideStringsOnly) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool deeper;
    } cases[] = {
        {"42", 0, false},
        {"[]", 1, false},
        {"[[]]", 1, true},
        {R"({"a":[{"b":1}],"c":{}})", 3, false},
        {R"({"a":[{"b":1}],"c":{}})", 2, true},
        {R"(["[[[{{{", "\"[[["])", 1, false},  // brackets and an escaped quote inside strings
        {R"(["\\", [[]]])", 2, true},          // an escaped backslash, then the string ends
        {R"(["unterminated [[[)", 1, false},
        {std::string(100000, '[') + std::string(100000, ']'), kMaxJsonDepth, true},
        {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), kMaxJsonDepth, false},
    };
    // The text is cut to 40 characters because one case is 200000 brackets long and would flood
    // the failure message.
    for (const auto& c : cases) EXPECT_EQ(json_nests_deeper(c.text, c.limit), c.deeper) << c.text.substr(0, 40);
}

TEST(ArgsDecoder, FrameworkArgumentTypes) {
    using nlohmann::json;
    using quelnor::args::Decode;
    using quelnor::args::Text;
    // The decoded value as text, or the rejection reason.
    auto run = [](auto decode, const json& v) {
        std::string reason;
        auto d = decode(v, reason);
        if (!d) return "error: " + reason;
        std::ostringstream out;
        // Text keeps its string in a value member while the number decoders yield the plain value,
        // so the branch is chosen at compile time by whether that member exists.
        if constexpr (requires { d->value; }) out << d->value;
        else out << *d;
        return out.str();
    };
    auto u32 = [](const json& v, std::string& r) { return Decode<std::uint32_t>::from(v, r); };
    auto f64 = [](const json& v, std::string& r) { return Decode<double>::from(v, r); };
    auto text4 = [](const json& v, std::string& r) { return Decode<Text<4>>::from(v, r); };
    // 4294967295 is the largest value 32 bits can hold. One more must be refused as an invalid
    // value, not wrapped to 0.
    EXPECT_EQ(run(u32, 4294967295u), "4294967295");
    EXPECT_EQ(run(u32, 4294967296u), "error: invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(run(u32, -1), "error: invalid value: integer `-1`, expected u32");
    // A wrong kind of JSON value is reported as "invalid type", whereas an integer outside the
    // range is an "invalid value". A fraction is refused, not rounded.
    EXPECT_EQ(run(u32, 1.5), "error: invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(run(u32, "5"), "error: invalid type: string \"5\", expected u32");
    // An integer is accepted where a double is wanted, though the reverse is refused above.
    EXPECT_EQ(run(f64, 3), "3");
    EXPECT_EQ(run(f64, -0.5), "-0.5");
    EXPECT_EQ(run(f64, nullptr), "error: invalid type: null, expected f64");
    EXPECT_EQ(run(text4, "abcd"), "abcd");
    // The limit is inclusive and counts bytes: four pass, and five are rejected with the actual
    // length instead of being cut to fit.
    EXPECT_EQ(run(text4, "abcde"), "error: invalid length 5, expected a string of at most 4 bytes");
    EXPECT_EQ(run(text4, true), "error: invalid type: boolean `true`, expected a string");
}

TEST(ArgsDecoder, NamesOutsideTheAcceptedSetAreUnknownVariants) {
    IpcRequest req;
    req.cmd = "plugin:window|set_theme";
    req.args = std::make_shared<const nlohmann::json>(nlohmann::json{{"value", "sepia"}});
    quelnor::args::Args a(req);
    auto value = a.get<std::string>("value");
    // The second argument is the value being tested; the first only names the argument in the
    // error. So "dark" passes here although the request carries "sepia", and passing leaves no
    // error behind.
    EXPECT_TRUE(a.variant("value", "dark", {"light", "dark"}));
    EXPECT_FALSE(a.failed());
    // A miss both returns false and records the error, which is built from the argument name, the
    // request's command and the accepted names in the order given.
    EXPECT_FALSE(a.variant("value", value, {"light", "dark"}));
    EXPECT_EQ(a.error(),
              "invalid args `value` for command `plugin:window|set_theme`: unknown variant `sepia`, expected `light` "
              "or `dark`");
}

// A type of its own, because the registry finds a state by its type alone.
struct Counter {
    int n = 0;
};

TEST(StateRegistry, LookupByTypeAndLockedAccess) {
    StateRegistry reg;
    reg.manage(Counter{5});
    EXPECT_TRUE(reg.has<Counter>());
    EXPECT_FALSE(reg.has<int>());
    // The threads share this reference into the registry, so they must be joined before the
    // registry goes out of scope.
    auto& m = reg.get<Counter>();
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            // The increment is not atomic by itself and relies on the lock held for the duration
            // of the callback. Four threads add 1000 each to the initial 5, giving 4005; a lost
            // update would leave the total lower.
            for (int k = 0; k < 1000; ++k) m.with([](Counter& c) { c.n++; });
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(m.lock()->n, 4005);
}

TEST(StateRegistryDeathTest, DuplicateAndMissingStatesAreFatal) {
    // The statement runs in a child process, so the fatal exit does not end the test program, and
    // the text is matched against what the child wrote to stderr.
    EXPECT_DEATH(
        {
            StateRegistry reg;
            reg.manage(Counter{});
            reg.manage(Counter{});
        },
        "already managed");
    EXPECT_DEATH(
        {
            StateRegistry reg;
            (void)reg.get<Counter>();
        },
        "not managed");
}

// ---- file-system scope -----------------------------------------------------

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/capability.hpp"
#include "framework/fs_scope.hpp"
#include "framework/internal.hpp"

namespace fs = std::filesystem;

namespace {

// A fresh tree for each test, with files inside the folder to be granted, beside it and above it,
// so both sides of every boundary can be probed.
struct ScopeDir {
    fs::path root;
    ScopeDir() {
        // A writable array, not a pointer to a literal, because mkdtemp fills in the X characters
        // in place.
        char tmpl[] = "/tmp/quelnor-scope-XXXXXX";
        // Made canonical so the root has no links of its own, and a path built from it differs
        // from its resolved form only where a test makes it so.
        root = fs::canonical(::mkdtemp(tmpl));
        fs::create_directories(root / "granted" / "sub" / "deep");
        fs::create_directories(root / "outside");
        std::ofstream(root / "granted" / "a.md") << "a";
        std::ofstream(root / "granted" / "sub" / "b.md") << "b";
        std::ofstream(root / "granted" / "sub" / "deep" / "c.md") << "c";
        std::ofstream(root / "outside" / "secret.md") << "s";
        std::ofstream(root / "top.md") << "t";
    }
    // Links that a test has created are removed themselves; their targets are not followed.
    ~ScopeDir() { fs::remove_all(root); }
};

}  // namespace

TEST(GlobMatch, ComponentsAndDepth) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    } cases[] = {
        {"/a/b", "/a/b", true},          {"/a/b", "/a/b/c", false},
        {"/a/**", "/a/b/c", true},       {"/a/**", "/a", false},
        {"/a/*", "/a/b", true},          {"/a/*", "/a/b/c", false},
        {"/a/*.md", "/a/x.md", true},    {"/a/*.md", "/a/d/x.md", false},
        {"/a/**/x.md", "/a/x.md", true}, {"/a/**/x.md", "/a/b/c/x.md", true},
        {"/a/?", "/a/b", true},          {"/a/?", "/a/bc", false},
        {"/a\\*b", "/a*b", true},        {"/a\\*b", "/axb", false},
        {"/a\\*b/**", "/a*b/c", true},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}

TEST(FsScope, GrantsStaticEntriesAndDenials) {
    ScopeDir d;
    FsScope scope;
    // An empty scope allows nothing; access starts with a grant.
    EXPECT_FALSE(scope.is_allowed(d.root / "top.md"));

    // A single file, resolved when granted.
    EXPECT_TRUE(scope.allow_file(d.root / "top.md"));
    EXPECT_TRUE(scope.is_allowed(d.root / "top.md"));
    // The path is resolved before the comparison, so this spelling with ".." is the same file as
    // the one granted.
    EXPECT_TRUE(scope.is_allowed(d.root / "granted" / ".." / "top.md"));
    // A grant needs an existing file to resolve, and the next line shows that it needs an absolute
    // path. Both refusals are reported by the return value.
    EXPECT_FALSE(scope.allow_file(d.root / "missing.md"));
    EXPECT_FALSE(scope.allow_file("relative.md"));

    // Non-recursive: the folder and its direct children only.
    FsScope flat;
    EXPECT_TRUE(flat.allow_directory(d.root / "granted", false));
    EXPECT_TRUE(flat.is_allowed(d.root / "granted"));
    EXPECT_TRUE(flat.is_allowed(d.root / "granted" / "a.md"));
    EXPECT_TRUE(flat.is_allowed(d.root / "granted" / "sub"));
    // The subfolder itself is a direct child and allowed, but this file lies one level further
    // down.
    EXPECT_FALSE(flat.is_allowed(d.root / "granted" / "sub" / "b.md"));
    EXPECT_FALSE(flat.is_allowed(d.root));

    // Recursive: everything beneath, never the parent or a sibling.
    FsScope deep;
    EXPECT_TRUE(deep.allow_directory(d.root / "granted", true));
    EXPECT_TRUE(deep.is_allowed(d.root / "granted" / "sub" / "deep" / "c.md"));
    EXPECT_TRUE(deep.is_allowed(d.root / "granted" / "new-file.md"));  // not created yet
    EXPECT_FALSE(deep.is_allowed(d.root / "top.md"));
    // Shares its leading characters with the granted folder, so a plain string prefix comparison
    // would wrongly let it in.
    EXPECT_FALSE(deep.is_allowed(d.root / "granted-other"));
    // Begins with the granted folder as written, but resolves to a file outside it.
    EXPECT_FALSE(deep.is_allowed(d.root / "granted" / ".." / "outside" / "secret.md"));

    // A link inside the granted folder that points out of it is refused.
    fs::create_symlink(d.root / "outside" / "secret.md", d.root / "granted" / "link.md");
    fs::create_directory_symlink(d.root / "outside", d.root / "granted" / "dirlink");
    EXPECT_FALSE(deep.is_allowed(d.root / "granted" / "link.md"));
    // Here the link is a folder in the middle of the path, so checking just the last component for
    // links would not be enough.
    EXPECT_FALSE(deep.is_allowed(d.root / "granted" / "dirlink" / "secret.md"));

    // Static entries with denials: the web views' own data stays out.
    FsScope app;
    app.allow_tree(d.root / "granted");
    // The denied tree lies within the allowed one and takes precedence over it, for the folder
    // itself as well as for its contents.
    app.deny_tree(d.root / "granted" / "sub");
    EXPECT_TRUE(app.is_allowed(d.root / "granted"));
    EXPECT_TRUE(app.is_allowed(d.root / "granted" / "a.md"));
    EXPECT_FALSE(app.is_allowed(d.root / "granted" / "sub"));
    EXPECT_FALSE(app.is_allowed(d.root / "granted" / "sub" / "b.md"));
    EXPECT_FALSE(app.is_allowed(""));
    // Relative paths are refused outright and are not looked up against the granted entries.
    EXPECT_FALSE(app.is_allowed("granted/a.md"));
}

// The grant is tied to what the link pointed at, top.md, and not to the name doc.md. Each check
// resolves the path anew, so once the link leads to outside/secret.md the same name no longer
// matches the grant.
TEST(FsScope, LinkSwappedAfterAGrantDoesNotFollow) {
    ScopeDir d;
    fs::create_symlink(d.root / "top.md", d.root / "doc.md");
    FsScope scope;
    ASSERT_TRUE(scope.allow_file(d.root / "doc.md"));
    EXPECT_TRUE(scope.is_allowed(d.root / "doc.md"));
    fs::remove(d.root / "doc.md");
    fs::create_symlink(d.root / "outside" / "secret.md", d.root / "doc.md");
    EXPECT_FALSE(scope.is_allowed(d.root / "doc.md"));
}

// Access is decided per pair of service and command, so granting a service's one command says
// nothing about its others: fs may write_text_file but not write_file, and window may hide but not
// show.
TEST(Capability, GrantedSetOnly) {
    for (auto [svc, cmd] : std::initializer_list<std::pair<const char*, const char*>>{{"fs", "read_file"},
                                                                                      {"fs", "read_text_file"},
                                                                                      {"fs", "stat"},
                                                                                      {"fs", "write_text_file"},
                                                                                      {"fs", "read_dir"},
                                                                                      {"fs", "exists"},
                                                                                      {"fs", "mkdir"},
                                                                                      {"dialog", "open"},
                                                                                      {"dialog", "save"},
                                                                                      {"dialog", "message"},
                                                                                      {"window", "hide"},
                                                                                      {"window", "minimize"},
                                                                                      {"window", "set_fullscreen"},
                                                                                      {"window", "start_dragging"},
                                                                                      {"menu", "set_as_app_menu"},
                                                                                      {"menu", "popup"},
                                                                                      {"event", "listen"},
                                                                                      {"app", "version"}})
        EXPECT_TRUE(capability_allows(svc, cmd)) << svc << "|" << cmd;
    for (auto [svc, cmd] : std::initializer_list<std::pair<const char*, const char*>>{{"fs", "copy_file"},
                                                                                      {"fs", "remove"},
                                                                                      {"fs", "rename"},
                                                                                      {"fs", "watch"},
                                                                                      {"fs", "write_file"},
                                                                                      {"window", "create"},
                                                                                      {"window", "set_size"},
                                                                                      {"window", "close"},
                                                                                      {"window", "show"},
                                                                                      {"webview", "create_webview"},
                                                                                      {"app", "exit"},
                                                                                      {"opener", "open_url"},
                                                                                      {"updater", "check"}})
        EXPECT_FALSE(capability_allows(svc, cmd)) << svc << "|" << cmd;
}

// Key names are translated to GDK's: B becomes the lower-case b, ArrowUp becomes Up and Backquote
// becomes grave. Shift is reported only as a modifier, so Shift with Equal stays equal and does
// not turn into plus. Ctrl written next to CmdOrCtrl is expected as Control plus Mod1.
TEST(Accelerators, ParseToGtkKeysAndModifiers) {
    struct Case {
        const char* text;
        const char* key;
        unsigned mods;
    } cases[] = {
        {"CmdOrCtrl+B", "b", GDK_CONTROL_MASK},
        {"Shift+CmdOrCtrl+G", "g", GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {"Alt+CmdOrCtrl+F", "f", GDK_CONTROL_MASK | GDK_MOD1_MASK},
        {"Ctrl+CmdOrCtrl+Backquote", "grave", GDK_CONTROL_MASK | GDK_MOD1_MASK},
        {"CmdOrCtrl+Minus", "minus", GDK_CONTROL_MASK},
        {"Shift+CmdOrCtrl+Equal", "equal", GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {"CmdOrCtrl+Backslash", "backslash", GDK_CONTROL_MASK},
        {"Alt+CmdOrCtrl+ArrowUp", "Up", GDK_CONTROL_MASK | GDK_MOD1_MASK},
        {"F8", "F8", 0},
        {"CmdOrCtrl+1", "1", GDK_CONTROL_MASK},
        {"CmdOrCtrl+/", "slash", GDK_CONTROL_MASK},
    };
    for (const auto& c : cases) {
        unsigned key = 0, mods = 0;
        ASSERT_TRUE(parse_accelerator(c.text, key, mods)) << c.text;
        EXPECT_EQ(key, gdk_keyval_from_name(c.key)) << c.text;
        EXPECT_EQ(mods, c.mods) << c.text;
    }
    unsigned key = 0, mods = 0;
    // An unknown modifier, an unknown key and an empty text each make the whole parse fail.
    EXPECT_FALSE(parse_accelerator("Hyper+X", key, mods));
    EXPECT_FALSE(parse_accelerator("CmdOrCtrl+NoSuchKey", key, mods));
    EXPECT_FALSE(parse_accelerator("", key, mods));
}

namespace {

// Runs one call through the table; "ok <json>", "err <json>", or "none" when no body took it.
std::string run_through(const CommandTable& table, const std::string& cmd) {
    // Stays in place if a body was found but gave no answer, which keeps that case apart from
    // "none". It is declared before the request because dropping an unanswered responder still
    // calls back and writes here.
    std::string answer = "unanswered";
    IpcRequest req;
    req.cmd = cmd;
    req.args = std::make_shared<const nlohmann::json>(nlohmann::json::object());
    req.responder = Responder([&](bool ok, std::string text) { answer = (ok ? "ok " : "err ") + text; });
    // False means that no body has this name. The empty handle is enough because the bodies in
    // these tests do not use it.
    if (!run_command(table, AppHandle(), req)) return "none";
    return answer;
}

}  // namespace

TEST(CommandTable, ServiceAndProgramCommandsShareOneTable) {
    CommandTable program;
    program.add_sync("write_doc", [](const AppHandle&, IpcRequest& req) { req.responder.resolve("1"); });
    program.add_sync("boom", [](const AppHandle&, IpcRequest&) { throw std::runtime_error("bad"); });
    CommandTable table;
    table.add_sync("plugin:app|name", [](const AppHandle&, IpcRequest& req) { req.responder.resolve(R"("Q")"); });
    // After the merge, service names such as plugin:app|name and bare program names are looked up
    // in the same way.
    table.merge(program);

    EXPECT_EQ(run_through(table, "plugin:app|name"), R"(ok "Q")");
    EXPECT_EQ(run_through(table, "write_doc"), "ok 1");
    // Names match byte for byte.
    EXPECT_EQ(run_through(table, "Write_doc"), "none");
    // One trailing space is enough to miss; names are not trimmed.
    EXPECT_EQ(run_through(table, "plugin:app|name "), "none");
    // A body that throws has its call rejected; the table goes on serving.
    EXPECT_EQ(run_through(table, "boom"), "err " + nlohmann::json("boom failed: bad").dump());
    EXPECT_EQ(run_through(table, "write_doc"), "ok 1");
}

TEST(CommandTableDeathTest, ANameGetsOneBody) {
    auto body = [](const AppHandle&, IpcRequest&) {};
    // The clash lies between two tables that are each valid alone, so it is the merge that has to
    // notice it. Neither body may silently replace the other.
    EXPECT_DEATH(
        {
            CommandTable a;
            CommandTable b;
            a.add_sync("plugin:fs|stat", body);
            b.add_sync("plugin:fs|stat", body);
            a.merge(b);
        },
        "registered twice");
    // A missing body is fatal at registration, before any call could reach it.
    EXPECT_DEATH({ CommandTable().add_sync("x", nullptr); }, "without a body");
}

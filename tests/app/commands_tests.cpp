// The glue of the document and live-watch commands: the argument decoders,
// what they accept and the reasons they give for what they refuse, and the
// watcher's channel kept in the LiveWatch state.
#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/doc_io.hpp"
#include "app/commands/live_watch.hpp"

using namespace quelnor;

// Success and failure are flattened to one string, so a single table covers both. The "missing"
// case sends a hash and expects none back, which shows that the decoder drops it, while "text"
// insists on a hash that is a string. Kinds match by exact letter case.
TEST(ExpectDecoding, VariantsAndRejectionTexts) {
    struct Case {
        const char* json;
        const char* result;  // "kind:hash" or the rejection reason
    } cases[] = {
        {R"({"kind":"any"})", "any:"},
        {R"({"kind":"missing","hash":"ignored"})", "missing:"},
        {R"({"kind":"text","hash":"ab12"})", "text:ab12"},
        {R"({"kind":"text"})", "missing field `hash`"},
        {R"({"kind":"text","hash":5})", "invalid type: integer `5`, expected a string"},
        {R"({"hash":"ab"})", "missing field `kind`"},
        {R"({"kind":"Text","hash":"ab"})", "unknown variant `Text`, expected one of `text`, `missing`, `any`"},
        {R"("any")", "invalid type: string \"any\", expected internally tagged enum Expect"},
        {"null", "invalid type: null, expected internally tagged enum Expect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = decode_expect(nlohmann::json::parse(c.json));
        std::string got;
        if (!r) got = r.error().message();
        else
            got = std::string(r->kind == Expect::Kind::Any       ? "any"
                              : r->kind == Expect::Kind::Missing ? "missing"
                                                                 : "text") +
                  ":" + r->hash;
        EXPECT_EQ(got, c.result);
    }
}

// A null hash and an absent one both decode to no value, shown as "-". The path has no such
// default and must be present.
TEST(WatchDocDecoding, FieldsAndRejectionTexts) {
    struct Case {
        const char* json;
        const char* result;
    } cases[] = {
        {R"({"path":"/a.md","hash":"ab"})", "/a.md|ab"},
        {R"({"path":"/a.md","hash":null})", "/a.md|-"},
        {R"({"path":"/a.md"})", "/a.md|-"},
        {R"({"hash":"ab"})", "missing field `path`"},
        {R"({"path":"/a.md","hash":1})", "invalid type: integer `1`, expected a string"},
        {R"("/a.md")", "invalid type: string \"/a.md\", expected struct WatchDoc"},
    };
    for (const auto& c : cases) {
        auto r = decode_watch_doc(nlohmann::json::parse(c.json));
        EXPECT_EQ(r ? r->path + "|" + r->hash.value_or("-") : r.error().message(), c.result) << c.json;
    }
}

TEST(LiveWatchState, TheChannelLivesInTheStateUntilShutdown) {
    framework::Managed<LiveWatch> state{LiveWatch{}};
    // The callbacks ignore events and accept whatever path they are given, since this test looks
    // at the channel's lifetime alone.
    auto make_env = [] {
        return LiveWatchEnv{[](const LiveEvent&) {}, [](const std::filesystem::path&) { return true; }};
    };
    // With false as the third argument no channel is made; with true one is.
    send_live_watch(state, SetDocs{}, false, make_env);
    EXPECT_EQ(state.lock()->channel, nullptr);
    send_live_watch(state, SetDocs{}, true, make_env);
    // This copy is needed after drop_live_watch has cleared the state's own pointer, to ask
    // whether the watcher ended.
    auto channel = state.lock()->channel;
    ASSERT_NE(channel, nullptr);
    drop_live_watch(state);
    EXPECT_EQ(state.lock()->channel, nullptr);
    // The wait is bounded, so a watcher that fails to stop fails the test instead of hanging it.
    EXPECT_TRUE(channel->wait_ended(std::chrono::seconds(10)));
}

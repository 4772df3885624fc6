// Framework pieces that need no display.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/bridge_script.hpp"
#include "framework/ipc.hpp"
#include "framework/state.hpp"

using namespace quelnor::framework;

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
        r.reject_message("late");
        EXPECT_TRUE(r.answered());
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(first.starts_with("ok:"));
}

TEST(Responder, DroppedUnansweredRejects) {
    bool ok = true;
    std::string json;
    { Responder r([&](bool o, std::string j) { ok = o, json = std::move(j); }); }
    EXPECT_FALSE(ok);
    EXPECT_EQ(nlohmann::json::parse(json), "IPC call ended without an answer");
}

TEST(JsonQuote, EscapesAndReplacesInvalidUtf8) {
    EXPECT_EQ(json_quote("a\"b\n"), R"("a\"b\n")");
    EXPECT_EQ(nlohmann::json::parse(json_quote("bad \xff byte")).get<std::string>(), "bad \xEF\xBF\xBD byte");
}

TEST(BridgeScript, CarriesTokenAndEmitsWithJson) {
    std::string s = bridge_script("abc123");
    EXPECT_NE(s.find("\"abc123\""), std::string::npos);
    EXPECT_EQ(s.find("@TOKEN@"), std::string::npos);
    EXPECT_EQ(event_script(R"("doc-changed")", R"({"a":1})"),
              R"(window.__QUELNOR_IPC_EMIT__&&window.__QUELNOR_IPC_EMIT__("doc-changed",{"a":1});)");
}

struct Counter {
    int n = 0;
};

TEST(StateRegistry, LookupByTypeAndLockedAccess) {
    StateRegistry reg;
    reg.manage(Counter{5});
    EXPECT_TRUE(reg.has<Counter>());
    EXPECT_FALSE(reg.has<int>());
    auto& m = reg.get<Counter>();
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 1000; ++k) m.with([](Counter& c) { c.n++; });
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(m.lock()->n, 4005);
}

TEST(StateRegistryDeathTest, DuplicateAndMissingStatesAreFatal) {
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

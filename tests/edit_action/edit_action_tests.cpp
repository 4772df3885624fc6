// The edit actions the page may ask for, and the answers of edit_action
// before anything reaches a web view.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "edit_action/edit_action.hpp"

using namespace quelnor;
using nlohmann::json;

// Matching is byte for byte: another letter case, a trailing space or an empty string gives no
// action. An accepted name must also come back unchanged as the editing command name.
TEST(EditAction, OnlyTheThreeExactNames) {
    struct Case {
        const char* text;
        std::optional<EditAction> action;
    } cases[] = {
        {"cut", EditAction::Cut}, {"copy", EditAction::Copy},   {"paste", EditAction::Paste}, {"Copy", std::nullopt},
        {"CUT", std::nullopt},    {"select-all", std::nullopt}, {"selectAll", std::nullopt},  {"undo", std::nullopt},
        {"cut ", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_edit_action(c.text), c.action);
        if (c.action) {
            EXPECT_EQ(editing_command_name(*c.action), c.text);
        }
    }
}

namespace {

// Sends the arguments through dispatch_command and returns the success flag and JSON text given to
// the responder. The pair is shared with the lambda, so it stays valid however long the responder
// is kept. It is read straight after the dispatch, so the answer has to arrive before
// dispatch_command returns.
std::pair<bool, std::string> call(const json& args) {
    auto out = std::make_shared<std::pair<bool, std::string>>();
    framework::IpcRequest req;
    req.cmd = "edit_action";
    req.window = "main";
    req.args = std::make_shared<const json>(args);
    req.responder = framework::Responder([out](bool ok, std::string j) { *out = {ok, std::move(j)}; });
    // True is expected even where the command answers with an error.
    EXPECT_TRUE(dispatch_command(framework::AppHandle(), req));
    return *out;
}

}  // namespace

// The action name is judged before the application: "Copy" is unsupported although there is no
// application either.
TEST(EditActionCommand, Answers) {
    struct Case {
        json args;
        bool ok;
        std::string answer;
    } cases[] = {
        {{{"action", "Copy"}}, false, R"({"code":"unsupported"})"},
        {{{"action", "select-all"}}, false, R"({"code":"unsupported"})"},
        // Nothing to post the edit to.
        {{{"action", "cut"}}, false, R"({"code":"internal","detail":"no application"})"},
        {json::object(), false,
         R"("invalid args `action` for command `edit_action`: command edit_action missing required key action")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto [ok, answer] = call(c.args);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(answer, c.answer);
    }
}

/*
 * Table-driven checks of two functions on URLs: one decides from a web view's label and a target
 * URL whether the view may go there, the other cuts a URL down for logging. Both are called with
 * plain strings, so no window or web engine is needed. The label selects the rules, so a URL
 * accepted in one view can be refused in another.
 */
#include <gtest/gtest.h>

#include "app/nav_guard.hpp"

using namespace quelnor;

// The host must match as a whole: quelnor.localhost.evil.com is refused although it begins with
// the accepted host, which a prefix test would miss. Letter case and a port make no difference.
TEST(NavGuard, RulesPerWebView) {
    struct Case {
        const char* label;
        const char* url;
        bool allowed;
    } cases[] = {
        // The main window stays on the program's own origin.
        {"main", "quelnor://localhost/index.html", true},
        {"main", "quelnor://localhost/", true},
        {"main", "QUELNOR://LOCALHOST/x?y#z", true},
        {"main", "http://quelnor.localhost/index.html", true},
        {"main", "https://quelnor.localhost:8443/a", true},
        {"main", "about:srcdoc", true},
        {"main", "about:blank", false},
        {"main", "https://example.com/", false},
        {"main", "file:///etc/passwd", false},
        {"main", "data:text/html,hi", false},
        {"main", "blob:quelnor://localhost/1234", false},
        {"main", "qelimg://localhost/%2Ftmp%2Fa.png", false},
        {"main", "quelnor://evil/index.html", false},
        {"main", "https://quelnor.localhost.evil.com/", false},
        {"main", "javascript:alert(1)", false},
        // Import views may visit the web, never the program.
        {"web-article-1", "https://example.com/post", true},
        {"web-article-1", "http://example.com/redirected", true},
        {"web-article-7", "about:blank", true},
        {"web-article-7", "about:blank#x", true},
        {"web-article-1", "https://quelnor.localhost/index.html", false},
        {"web-article-1", "about:srcdoc", false},
        {"web-article-1", "javascript:void(0)", false},
        {"web-article-1", "quelnor://localhost/index.html", false},
        // Without the trailing hyphen it is an ordinary view.
        {"web-article", "https://example.com/post", false},
        {"web-article", "quelnor://localhost/", true},
        // Export views stay on their blank page, exactly.
        {"pdf-export-1", "about:blank", true},
        {"png-export-3", "about:blank", true},
        {"pdf-export-1", "about:blank#top", false},
        {"pdf-export-1", "quelnor://localhost/", false},
        {"png-export-2", "https://example.com/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(allow_navigation(c.label, c.url), c.allowed) << c.label << " " << c.url;
}

TEST(NavGuard, LogLinesDropUserInfoAndQuery) {
    // Scheme, host, port and path survive, while user:pw@, ?token=1 and #frag go. The file URL
    // keeps its empty host, hence three slashes.
    EXPECT_EQ(url_for_log("https://user:pw@example.com:8080/a/b?token=1#frag"), "https://example.com:8080/a/b");
    EXPECT_EQ(url_for_log("about:blank"), "about:blank");
    EXPECT_EQ(url_for_log("file:///etc/passwd?x"), "file:///etc/passwd");
}

// The "qelimg" scheme's handler through a request that records its answer:
// the label check before any disk access, then the file work on the runner
// with the status, headers and body of each kind of file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/image_protocol.hpp"
#include "image_files.hpp"

using namespace quelnor;
using framework::SchemeResponse;
using quelnor::test_support::image_url;
using quelnor::test_support::ImageFiles;
using quelnor::test_support::kPngBytes;

namespace {

// Runs serve_image_request against a fake request and checks what comes back. RecordingRequest
// stores responses and failures under a mutex, since they may arrive from another thread, and
// answer() waits for the first of them. ThreadRunner supplies the runner that takes the file work
// and counts the jobs, so a test can tell an immediate answer from one that went through the
// runner. In each test the files are made first, then the pool, then the request, so the pool
// joins its threads while the files still exist.
class RecordingRequest final : public framework::SchemeRequest {
public:
    RecordingRequest(std::string uri, std::string label) : uri_(std::move(uri)), label_(std::move(label)) {}
    const std::string& uri() const override { return uri_; }
    const std::string& method() const override { return method_; }
    std::string web_view_label() const override { return label_; }
    // Appends instead of overwriting, so a second answer to the same request stays visible to
    // answer().
    void respond(SchemeResponse response) override {
        std::lock_guard lock(mutex_);
        responses_.push_back(std::move(response));
        answered_.notify_all();
    }
    void fail(std::string message) override {
        std::lock_guard lock(mutex_);
        failures_.push_back(std::move(message));
        answered_.notify_all();
    }
    // The one answer, once it has come within the time; none otherwise.
    std::optional<SchemeResponse> answer(std::chrono::seconds within) {
        std::unique_lock lock(mutex_);
        answered_.wait_for(lock, within, [&] { return !responses_.empty() || !failures_.empty(); });
        // The streamed message is evaluated only when the check fails, so front() is not reached
        // on an empty list.
        EXPECT_TRUE(failures_.empty()) << failures_.front();
        // Two responses count as none, so a handler that answers twice fails the caller's
        // has_value() check just as a silent one does.
        if (responses_.size() != 1) return std::nullopt;
        return responses_.front();
    }

private:
    std::string uri_, label_, method_ = "GET";
    std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<SchemeResponse> responses_;
    std::vector<std::string> failures_;
};

// The blocking pool's stand-in: a thread per job, joined at the end.
struct ThreadRunner {
    std::vector<std::thread> threads;
    int calls = 0;
    BlockingRunner runner() {
        // The returned function keeps a pointer to this object, so the ThreadRunner must outlive
        // every use of it.
        return [this](std::function<void()> job) {
            ++calls;
            threads.emplace_back(std::move(job));
        };
    }
    // Destroying a std::thread that is still joinable ends the program, so each job is waited for
    // here. A job that never returns would hang the test at this point.
    ~ThreadRunner() {
        for (auto& t : threads) t.join();
    }
};

// Joins the values of a repeated header with a bar, so one sent twice reads "nosniff|nosniff" and
// fails the comparison. A missing header gives an empty string, and names must match in exact
// case.
std::string header(const SchemeResponse& r, std::string_view name) {
    std::string found;
    for (const auto& [k, v] : r.headers)
        if (k == name) found += found.empty() ? v : "|" + v;
    return found;
}

void expect_security_headers(const SchemeResponse& r) {
    EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header(r, "Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");
    EXPECT_EQ(header(r, "Content-Type"), "");
    // The count catches any extra header, including a Content-Type with an empty value, which the
    // line above cannot tell from a missing one.
    EXPECT_EQ(r.headers.size(), 2u);
}

}  // namespace

TEST(ImageScheme, AnswersByWhatThePathNames) {
    ImageFiles f;
    struct Case {
        const char* name;
        std::string uri;
        int status;
        const char* mime;  // 200 only
    } cases[] = {
        {"an image", image_url(f.path("pic.PNG")), 200, "image/png"},
        {"query and fragment ignored", image_url(f.path("pic.PNG")) + "?v=2#x", 200, "image/png"},
        {"a link to an image", image_url(f.path("good-link.png")), 200, "image/png"},
        {"an empty image", image_url(f.path("empty.png")), 200, "image/png"},
        {"a relative path", "qelimg://localhost/relative.png", 400, ""},
        {"not UTF-8", "qelimg://localhost/%FF", 400, ""},
        {"no path", "qelimg://localhost", 400, ""},
        {"a link pic.png to notes.txt", image_url(f.path("linked/pic.png")), 403, ""},
        {"a name without a type", image_url(f.path("noext")), 403, ""},
        {"a missing file", image_url(f.path("gone.png")), 404, ""},
        {"a broken link", image_url(f.path("broken.png")), 404, ""},
        {"a parent component to a missing folder", image_url(f.path("nowhere/../pic.PNG")), 404, ""},
        {"a folder album.png", image_url(f.path("album.png")), 404, ""},
        {"a FIFO x.png", image_url(f.path("x.png")), 404, ""},
        {"one byte over the limit", image_url(f.path("big.png")), 404, ""},
        {"a NUL in the path", image_url(f.path("pic.PNG") + std::string(1, '\0') + ".txt"), 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadRunner pool;
        auto request = std::make_shared<RecordingRequest>(c.uri, "main");
        serve_image_request(request, pool.runner());
        // At once for every case: a FIFO is never waited on.
        const auto r = request->answer(std::chrono::seconds(10));
        // Must come before the assertion: a failed ASSERT_TRUE returns from the test, and the
        // pool's destructor then waits for a job that may still be stuck on the FIFO.
        if (!r) f.release_fifo();
        ASSERT_TRUE(r.has_value());
        // The 400 and 403 cases go through the runner too; only a refused label is answered
        // without it.
        EXPECT_EQ(pool.calls, 1);
        EXPECT_EQ(r->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r->mime, c.mime);
            EXPECT_EQ(header(*r, "X-Content-Type-Options"), "nosniff");
            EXPECT_EQ(header(*r, "Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");
            // The name is turned into a std::string because == on two char pointers would compare
            // addresses.
            EXPECT_EQ(r->body, std::string(c.name) == "an empty image" ? "" : kPngBytes);
        } else {
            EXPECT_EQ(r->mime, "");
            EXPECT_EQ(r->body, "");
            expect_security_headers(*r);
        }
    }
}

// The limit is inclusive: kMaxImageBytes bytes give 200 here, and one byte more gives 404 in the
// table above.
TEST(ImageScheme, AFileOfExactlyTheLimitIsServedWhole) {
    ImageFiles f;
    ThreadRunner pool;
    auto request = std::make_shared<RecordingRequest>(image_url(f.path("exact.png")), "main");
    serve_image_request(request, pool.runner());
    const auto r = request->answer(std::chrono::seconds(30));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.size(), kMaxImageBytes);
}

// The bare prefix "web-article-" is refused as well, and the comparison respects case, since
// "Web-Article-1" is served.
TEST(ImageScheme, WebArticleViewsGetNothingFromTheDisk) {
    ImageFiles f;
    for (const char* label : {"web-article-1", "web-article-"}) {
        SCOPED_TRACE(label);
        ThreadRunner pool;
        auto request = std::make_shared<RecordingRequest>(image_url(f.path("pic.PNG")), label);
        serve_image_request(request, pool.runner());
        // Answered inside the call, before any file work could run.
        const auto r = request->answer(std::chrono::seconds(0));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(pool.calls, 0);
        EXPECT_EQ(r->status, 403);
        EXPECT_EQ(r->body, "");
        expect_security_headers(*r);
    }
    // Other labels, the prefix elsewhere in them included, are served.
    for (const char* label : {"main", "", "x-web-article-1", "Web-Article-1"}) {
        SCOPED_TRACE(label);
        ThreadRunner pool;
        auto request = std::make_shared<RecordingRequest>(image_url(f.path("pic.PNG")), label);
        serve_image_request(request, pool.runner());
        const auto r = request->answer(std::chrono::seconds(10));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(pool.calls, 1);
        EXPECT_EQ(r->status, 200);
    }
}

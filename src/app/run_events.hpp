#pragma once
// The event loop's run events: files another launch asks us to open, the
// request for the window back, and the shutdown at exit. Opened files reach
// the web interface once each: as the event "open-files" when the page is
// listening, otherwise through the Inbox and take_opened_files.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/states.hpp"
#include "base/error.hpp"
#include "framework/app.hpp"
#include "framework/state.hpp"

namespace quelnor {

// The payload of "open-files" and the reply of take_opened_files.
struct OpenFilesPayload {
    std::vector<std::string> paths;        // accepted files, full paths
    std::vector<std::string> unsupported;  // refused files, names only
    [[nodiscard]] bool empty() const { return paths.empty() && unsupported.empty(); }
    friend bool operator==(const OpenFilesPayload&, const OpenFilesPayload&) = default;
};
// {"paths":[…],"unsupported":[…]}, compact, invalid UTF-8 replaced.
std::string encode_open_files(const OpenFilesPayload& payload);

// Sorts the paths of one open request: documents and DOCX import sources are
// accepted, once `grant` has admitted them to the file-system scope; anything
// else is refused by name. Paths that are not absolute are skipped. Logs each
// refusal.
OpenFilesPayload sort_opened_files(const std::vector<std::string>& paths,
                                   const std::function<bool(const std::string&)>& grant);

// Files a batch under the Inbox lock. When the page is ready for events the
// batch comes back to be emitted; otherwise it waits in the Inbox.
std::optional<OpenFilesPayload> file_into_inbox(framework::Managed<Inbox>& inbox, OpenFilesPayload batch);
// take_opened_files: marks the page ready and empties the Inbox.
OpenFilesPayload take_from_inbox(framework::Managed<Inbox>& inbox);
// A new page is loading: until it takes its files, batches wait in the Inbox.
void forget_page_ready(framework::Managed<Inbox>& inbox);

// A DOCX file to import: an absolute path without ".." naming an existing
// regular file whose own name and canonical name both end in .docx. Answers
// the canonical path; "not-found" (detail: the path) or "not-markdown".
Result<std::filesystem::path> check_import_source(std::string_view path);

// Unminimises, shows and focuses the window "main", if there is one. Main thread.
void reveal_main_window(const framework::AppHandle& app);

// The run-event callback of the event loop.
void on_run_event(const framework::AppHandle& app, framework::RunEvent& event);
// The web-view hook that notices the main page starting a new load.
void on_page_load_started(const framework::AppHandle& app, const framework::WebViewEvent& event);

// ---- Shutdown ---------------------------------------------------------------

// One shared deadline for every engine still running at exit, checked this often.
inline constexpr std::chrono::milliseconds kShutdownGrace{400};
inline constexpr std::chrono::milliseconds kShutdownPoll{15};

// What the shutdown needs from one running engine (an AI panel session).
struct EngineShutdown {
    // Asks it to stop with the reason "closed" (an earlier reason stays).
    std::function<void()> stop;
    // Stops it again, waits at most `remaining` for it to end (polling every
    // kShutdownPoll) and kills what outlives the wait.
    std::function<void(std::chrono::milliseconds remaining)> finish;
};

// Time left until the deadline, zero once it has passed.
std::chrono::milliseconds remaining_until(MonoTime deadline, MonoTime now);

// Stops every engine, then finishes each against one deadline kShutdownGrace
// after the stop requests, then runs the listener stops. Returns at once when
// there is no engine.
void run_shutdown(std::vector<EngineShutdown> engines, const std::vector<std::function<void()>>& listener_stops);

}  // namespace quelnor

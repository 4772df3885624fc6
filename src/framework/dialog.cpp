// The dialog service: open and save file dialogs (picked paths are granted in
// the fs scope) and message dialogs with the page's own button labels.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "framework/args.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/internal.hpp"

namespace quelnor::framework {

using nlohmann::json;
using Text = args::Text<kMaxTextArg>;

// One entry of a file dialog's file-type list.
struct DialogFilter {
    std::string name;
    // Written without the leading dot, since add_filters puts "*." in front.
    std::vector<std::string> extensions;
};

// Both members are required, and the first one that is missing or wrong decides the error. Its
// message is the bare reason, which DecodeWith hands on to Args for the full rejection text.
Result<DialogFilter> decode_filter(const json& value) {
    std::string reason;
    if (!value.is_object()) return std::unexpected(args::bad_args(args::invalid_type(value, "struct DialogFilter")));
    // Read as Text so that an overlong name is refused before it gets near GTK.
    auto name = args::field<Text>(value, "name", reason);
    if (!name) return std::unexpected(args::bad_args(reason));
    auto extensions = args::field<std::vector<Text>>(value, "extensions", reason);
    if (!extensions) return std::unexpected(args::bad_args(reason));
    DialogFilter f{std::move(name->value), {}};
    for (auto& e : *extensions) f.extensions.push_back(std::move(e.value));
    return f;
}

}  // namespace quelnor::framework

// Lets Args decode a vector of filters through the generic vector decoder. It has to stand before
// file_dialog, whose call to opt instantiates Decode for this type.
template <>
struct quelnor::args::Decode<quelnor::framework::DialogFilter>
    : quelnor::args::DecodeWith<quelnor::framework::DialogFilter, &quelnor::framework::decode_filter> {};

namespace quelnor::framework {

namespace {

// Under WebDriver, answers can come from a file instead of a person: a JSON
// array whose first element answers the next dialog.
std::optional<json> scripted_answer(const AppCore& core) {
    // The answers file is looked at only in automation mode; otherwise nullopt tells the caller to
    // show a real dialog.
    if (!core.config.automation) return std::nullopt;
    const char* file = std::getenv("QUELNOR_DIALOG_ANSWERS");
    if (!file || !*file) return std::nullopt;
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    // Passing false turns exceptions off, so bad JSON gives a discarded value instead of throwing.
    json answers = json::parse(ss.str(), nullptr, false);
    // A missing, malformed or used-up file yields a JSON null, not nullopt: the dialog counts as
    // cancelled and no window opens that nobody would close.
    if (answers.is_discarded() || !answers.is_array() || answers.empty()) return json();
    json first = answers.front();
    answers.erase(answers.begin());
    // Writing the rest back makes each answer serve once: ["/a",null] answers "/a" and leaves
    // [null] for the next dialog.
    std::ofstream(file, std::ios::trunc) << answers.dump();
    return first;
}

// Takes the answer in any shape a dialog gives: an array, a single path, or null after a cancel,
// which grants nothing because it is not a string.
void grant(AppCore& core, const json& answer, bool directory, bool recursive, bool may_not_exist) {
    auto grant_one = [&](const json& p) {
        if (!p.is_string()) return;
        std::filesystem::path path = p.get<std::string>();
        // For a file, the plain grant is tried first; only if that fails, and only for a save, is
        // the path granted as a file yet to be created.
        if (directory) core.scope->allow_directory(path, recursive);
        else if (!core.scope->allow_file(path) && may_not_exist) core.scope->allow_new_file(path);
    };
    if (answer.is_array())
        for (const auto& p : answer) grant_one(p);
    else grant_one(answer);
}

// State that outlives file_dialog while the user chooses. The weak pointer keeps a dialog left
// open from holding the application core alive.
struct FileDialogJob {
    std::weak_ptr<AppCore> core;
    IpcRequest req;
    bool multiple = false, directory = false, recursive = false, save = false;
};

// The chooser hands over both the list and its strings, so both are freed.
void free_filenames(GSList* files) { g_slist_free_full(files, g_free); }

// Takes back ownership of the job released in file_dialog, so it must run at most once for each
// dialog.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<FileDialogJob> job(static_cast<FileDialogJob*>(data));
    // The reference the dialog was created with ends with this answer.
    GObjectPtr<GtkNativeDialog> held(dialog);
    json answer;
    if (response == GTK_RESPONSE_ACCEPT) {
        UniqueWith<GSList, free_filenames> files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
        json list = json::array();
        for (GSList* f = files.get(); f; f = f->next) list.push_back(static_cast<char*>(f->data));
        // With multiple set the page gets an array even for one file, otherwise a plain string.
        // Any response but accept leaves the answer null in both modes.
        if (job->multiple) answer = list;
        else if (!list.empty()) answer = list[0];
    }
    // Paths are granted before the reply goes out, so the page can use them as soon as it learns
    // them. If the core is gone, the call is still answered.
    auto core = job->core.lock();
    if (core) grant(*core, answer, job->directory, job->recursive, job->save);
    // File names on disk need not be valid UTF-8; the replace handler keeps dump from throwing out
    // of a GTK callback.
    job->req.responder.resolve(answer.dump(-1, ' ', false, json::error_handler_t::replace));
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            // Extensions match in any letter case.
            std::string pattern = "*.";
            // Each letter becomes a two-letter class: "Mp3" gives "*.[mM][pP]3". Other characters
            // are copied as they are, so an extension of "*" gives "*.*".
            for (char c : ext) {
                if (std::isalpha(static_cast<unsigned char>(c)))
                    pattern += std::string("[") + char(std::tolower(c)) + char(std::toupper(c)) + "]";
                else pattern += c;
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        // The chooser takes ownership of the filter, so it is not released here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void file_dialog(AppCore& core, Window& win, IpcRequest& req, bool save) {
    args::Args a(req);
    auto job = std::make_unique<FileDialogJob>();
    job->core = core.self;
    job->save = save;
    std::string title = a.opt<Text>("title").value_or(Text{}).value;
    // For a save these three keys are not even read and stay false.
    if (!save) {
        job->multiple = a.opt<bool>("multiple").value_or(false);
        job->directory = a.opt<bool>("directory").value_or(false);
        job->recursive = a.opt<bool>("recursive").value_or(false);
    }
    auto default_path = a.opt<Text>("defaultPath");
    auto filters = a.opt<std::vector<DialogFilter>>("filters").value_or(std::vector<DialogFilter>{});
    // One check after all the reads is enough, because Args keeps the first failure and returns
    // defaults from then on. It must come before any grant or dialog.
    if (a.failed()) return a.reject();
    // A scripted answer gets the same grants as a picked path, so file commands behave alike under
    // automation.
    if (auto scripted = scripted_answer(core)) {
        grant(core, *scripted, job->directory, job->recursive, save);
        req.responder.resolve(scripted->dump());
        return;
    }
    GtkFileChooserAction action = save             ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : job->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), win.window, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, job->multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, filters);
    if (default_path) {
        std::filesystem::path def = default_path->value;
        // The error_code overloads don't throw; a path that can't be examined simply counts as not
        // being a directory.
        std::error_code ec;
        if (std::filesystem::is_directory(def, ec)) {
            gtk_file_chooser_set_current_folder(chooser, def.c_str());
        } else {
            if (def.has_parent_path() && std::filesystem::is_directory(def.parent_path(), ec))
                gtk_file_chooser_set_current_folder(chooser, def.parent_path().c_str());
            // A save for "/tmp/out.txt" opens in /tmp with "out.txt" typed in, whether or not the
            // file exists. Opening preselects the path only if it exists.
            if (save && def.has_filename()) gtk_file_chooser_set_current_name(chooser, def.filename().c_str());
            else if (std::filesystem::exists(def, ec)) gtk_file_chooser_set_filename(chooser, def.c_str());
        }
    }
    // Moved only now, since the rejection and the scripted reply above still need req; after this
    // line neither req nor a may be used.
    job->req = std::move(req);
    // From here the response handler owns the job, so everything in it has to be set before this
    // call.
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), job.release());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageJob {
    IpcRequest req;
    // The position of a label is also its GTK response id, which the response handler uses to find
    // the text again.
    std::vector<std::string> labels;
};

void message_dialog(AppCore& core, Window& win, IpcRequest& req) {
    args::Args a(req);
    auto job = std::make_unique<MessageJob>();
    std::string message = a.get<Text>("message").value;
    std::string title = a.opt<Text>("title").value_or(Text{}).value;
    std::string kind = a.opt<std::string>("kind").value_or("info");
    // The result can be ignored, as an unknown kind also sets the error that failed() reports
    // below.
    a.variant("kind", kind, {"info", "warning", "error"});
    for (auto& b : a.opt<std::vector<Text>>("buttons").value_or(std::vector<Text>{}))
        job->labels.push_back(std::move(b.value));
    if (a.failed()) return a.reject();
    // Without a button the user could only close the dialog, so a missing or empty list becomes a
    // single "OK".
    if (job->labels.empty()) job->labels.push_back("OK");
    if (auto scripted = scripted_answer(core)) {
        // One line per question, so a test can tell which question got the answer.
        log_printf("dialog", "scripted answer %s to title %s message %s", scripted->dump().c_str(),
                   json_quote(title).c_str(), json_quote(message).c_str());
        req.responder.resolve(scripted->dump());
        return;
    }
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                                            : GTK_MESSAGE_INFO;
    // The title is shown as the primary text, or the message if there is no title. Page text goes
    // in through "%s" so that percent signs in it are not read as format directives.
    GtkWidget* dialog =
        gtk_message_dialog_new(win.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               GTK_BUTTONS_NONE, "%s", title.empty() ? message.c_str() : title.c_str());
    if (!title.empty() && !message.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    // The last label is the default (the first is usually the affirmative one on
    // the right of a GTK button row): add in reverse so the first sits rightmost.
    for (std::size_t i = job->labels.size(); i-- > 0;)
        gtk_dialog_add_button(GTK_DIALOG(dialog), job->labels[i].c_str(), static_cast<int>(i));
    // Response 0 is the first label. With three labels the loop adds ids 2, 1, 0, so the default
    // button is the one added last.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    job->req = std::move(req);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         std::unique_ptr<MessageJob> job(static_cast<MessageJob*>(data));
                         json answer;  // closed without a choice: null
                         // GTK's own codes, such as the one for closing the window, are negative,
                         // so they match no label and the answer stays null.
                         if (response >= 0 && static_cast<std::size_t>(response) < job->labels.size())
                             answer = job->labels[static_cast<std::size_t>(response)];
                         // The dialog is taken down before the reply, so it no longer blocks the
                         // window when the page continues.
                         gtk_widget_destroy(GTK_WIDGET(d));
                         job->req.responder.resolve(answer.dump());
                     }),
                     job.release());
    gtk_widget_show(dialog);
}

}  // namespace

// Expects the bare command name. False means the name is unknown and req is untouched; true means
// the request was taken over, even if its arguments were rejected or the answer comes later.
bool dialog_service(AppCore& core, Window& win, std::string_view cmd, IpcRequest& req) {
    if (cmd == "open") file_dialog(core, win, req, false);
    else if (cmd == "save") file_dialog(core, win, req, true);
    else if (cmd == "message") message_dialog(core, win, req);
    else return false;
    return true;
}

}  // namespace quelnor::framework

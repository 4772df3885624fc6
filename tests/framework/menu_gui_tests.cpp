// The menu service on a real GTK menu bar: a change inside one submenu
// rebuilds that submenu only, once per main-loop turn, and leaves every other
// widget (an open menu among them) as it was. Also the About dialog and the
// item rectangles end-to-end tests click by.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/internal.hpp"

using namespace quelnor::framework;
using nlohmann::json;

namespace {

// Each test drives the menu and app services directly on an AppCore and one real window put
// together by hand, with no App or Builder. The usual order is build_bar(), take widget pointers,
// change entries through call(), settle(), then compare. Entries are named by the numeric rid that
// make() returns, and widget() leads from a rid to what is on screen, so a test can tell an
// updated widget from a rebuilt one by its pointer.
class MenuGui : public ::testing::Test {
protected:
    // gtk_init_check reports a missing display through its result, where gtk_init would end the
    // process.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display"; }

    void SetUp() override {
        core_ = std::make_shared<AppCore>();
        core_->self = core_;
        core_->config.product_name = "QuelnorTest";
        core_->config.version = "1.2.3";
        // Keeps the ids in order of activation, so comparing the whole list catches an extra
        // activation as well as a missing one.
        core_->menu_hooks.emplace_back([this](const AppHandle&, const MenuEvent& ev) { activated_.push_back(ev.id); });
        auto w = std::make_unique<Window>();
        w->label = "main";
        w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_default_size(w->window, 640, 400);
        // This reference belongs to the fixture, as the window takes one of its own; TearDown
        // gives it back.
        w->accel = gtk_accel_group_new();
        gtk_window_add_accel_group(w->window, w->accel);
        w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_end(GTK_BOX(w->box), gtk_label_new("page"), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(w->window), w->box);
        gtk_widget_show_all(GTK_WIDGET(w->window));
        // The core takes ownership two lines down. Moving a unique_ptr leaves the object where it
        // is, so this borrowed pointer stays good while the core keeps the window.
        win_ = w.get();
        core_->windows.push_back(std::move(w));
        settle();
    }

    void TearDown() override {
        // Only set when a test left the dialog open. The widgets go first and the main loop is
        // drained while the core still exists; core_ is released last.
        if (win_->about) gtk_widget_destroy(win_->about);
        gtk_widget_destroy(GTK_WIDGET(win_->window));
        g_object_unref(win_->accel);
        settle();
        core_.reset();
    }

    // Runs the main loop until nothing is left to do, layout and drawing
    // (paced by the frame clock) included.
    static void settle() {
        // Draining pending events alone could return between two frames, before layout has run.
        // The blocking loop therefore turns for at least 50 ms, and the second loop takes what is
        // still queued. The timer may point at this local because the loop cannot end before the
        // callback has run, and the callback runs once.
        bool waited = false;
        g_timeout_add(
            50, [](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &waited);
        while (!waited) gtk_main_iteration_do(TRUE);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }

    // One call of the service as the page makes it: {"ok": value} or {"err": message}.
    json call(std::string_view service, const std::string& cmd, json args = json::object()) {
        // The responder writes here by reference, so only an answer given before the service
        // function returns is seen; without one the result stays null.
        json out;
        IpcRequest req;
        // For example "plugin:menu|append". The service function also gets the bare command,
        // "append", as its own argument.
        req.cmd = "plugin:" + std::string(service) + "|" + cmd;
        req.window = "main";
        req.args = std::make_shared<const json>(std::move(args));
        // The answer arrives as JSON text in both cases, so an error message is a quoted string
        // that has to be parsed too.
        req.responder = Responder([&](bool ok, std::string text) {
            out = json{{ok ? "ok" : "err", json::parse(text)}};
        });
        // Every service name but "app" goes to menu_service, which is how "resources" with "close"
        // gets there. The result says whether the command is known, not whether it worked: a
        // refused command still counts as known.
        bool known = service == "app" ? app_service(*core_, *win_, cmd, req) : menu_service(*core_, *win_, cmd, req);
        EXPECT_TRUE(known) << cmd;
        return out;
    }

    std::uint32_t make(json args) {
        json r = call("menu", "new", std::move(args));
        EXPECT_TRUE(r.contains("ok")) << r.dump();
        // An error answer has been recorded as a failure above and yields 0 here, so the test runs
        // on with that rid.
        return r.value("ok", 0u);
    }
    std::uint32_t item(const std::string& id, const std::string& text) {
        return make({{"kind", "item"}, {"id", id}, {"text", text}});
    }
    // Children are passed by rid, so they have to be made before the submenu that holds them.
    std::uint32_t submenu(const std::string& id, const std::string& text, const std::vector<std::uint32_t>& items) {
        return make({{"kind", "submenu"}, {"id", id}, {"text", text}, {"items", items}});
    }

    // The only live widget of an entry.
    GtkWidget* widget(std::uint32_t rid) {
        // One window shows the bar, so an entry in it has exactly one widget. Any other count is a
        // failure, and with none the caller gets null.
        auto all = menu_widgets(*core_->menus, rid);
        EXPECT_EQ(all.size(), 1u) << "rid " << rid;
        return all.empty() ? nullptr : all.front();
    }
    GtkWidget* submenu_of(std::uint32_t rid) { return gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget(rid))); }

    static std::vector<GtkWidget*> children(GtkWidget* shell) {
        std::vector<GtkWidget*> out;
        // The list is a fresh copy owned by the caller, but the widgets in it still belong to the
        // shell, so only the list is freed.
        GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
        for (GList* c = list; c; c = c->next) out.push_back(static_cast<GtkWidget*>(c->data));
        g_list_free(list);
        return out;
    }
    // What the user reads: the labels of a shell's items ("—" for a separator).
    static std::vector<std::string> shown(GtkWidget* shell) {
        std::vector<std::string> out;
        for (GtkWidget* w : children(shell)) {
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
            // The label's text is what is drawn, after GTK has taken out mnemonic marks: a label
            // set as "late__item" reads "late_item" here.
            out.emplace_back(GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "—");
        }
        return out;
    }

    // A bar shaped like the program's: File with Open Recent, Edit with Find.
    void build_bar() {
        recent_a_ = item("recent-a", "a.md");
        recent_b_ = item("recent-b", "b.md");
        recent_ = submenu("open-recent", "Open Recent", {recent_a_, recent_b_});
        new_ = item("new", "New");
        file_ = submenu("file-menu", "File", {new_, recent_, make({{"kind", "separator"}}), item("save", "Save")});
        find_ = submenu("find-menu", "Find", {item("find-find", "Find…")});
        edit_ = submenu("edit-menu", "Edit", {item("select-all", "Select All"), find_});
        bar_ = make({{"kind", "menu"}, {"items", {file_, edit_}}});
        // A failed ASSERT leaves only build_bar(), not the test that called it.
        ASSERT_EQ(call("menu", "set_as_app_menu", {{"rid", bar_}}), json({{"ok", nullptr}}));
        settle();
    }

    // Opens a menu of the bar the way its mnemonic does.
    void open(std::uint32_t top) {
        // The item is selected on the bar itself, so `top` must be one of the bar's direct
        // entries, such as file_ or edit_.
        gtk_menu_shell_select_item(GTK_MENU_SHELL(win_->menubar), widget(top));
        gtk_menu_item_activate(GTK_MENU_ITEM(widget(top)));
        settle();
    }

    std::shared_ptr<AppCore> core_;
    Window* win_ = nullptr;
    std::vector<std::string> activated_;
    // Rids of the entries the tests come back to; they are 0 until build_bar() has run.
    std::uint32_t bar_ = 0, file_ = 0, new_ = 0, recent_ = 0, recent_a_ = 0, recent_b_ = 0, edit_ = 0, find_ = 0;
};

}  // namespace

// One Open Recent update as the page makes it: remove every entry, append the
// new ones, free the old ones.
TEST_F(MenuGui, SubmenuChangeRebuildsThatSubmenuOnly) {
    build_bar();
    // These pointers are compared again after the sync. Labels alone would not show a rebuild,
    // since a rebuilt menu reads the same.
    GtkWidget* bar = win_->menubar;
    const auto tops = children(bar);
    GtkWidget* file_menu = submenu_of(file_);
    GtkWidget* recent_menu = submenu_of(recent_);
    GtkWidget* new_item = widget(new_);
    GtkWidget* find_menu = submenu_of(find_);
    const auto edit_items = children(submenu_of(edit_));
    // Open Recent sits under File, so a change there has no reason to touch the open Edit menu.
    open(edit_);
    ASSERT_TRUE(gtk_widget_get_mapped(submenu_of(edit_))) << "the Edit menu did not open";

    std::vector<std::uint32_t> fresh;
    for (auto old : {recent_a_, recent_b_}) call("menu", "remove", {{"rid", recent_}, {"item", old}});
    for (const char* name : {"c.md", "d_e.md", "f.md"}) {
        fresh.push_back(item(std::string("recent-") + name, name));
        call("menu", "append", {{"rid", recent_}, {"items", {fresh.back()}}});
    }
    // Removing an entry only takes it out of its menu and leaves its rid usable; closing the rid
    // is what frees it.
    for (auto old : {recent_a_, recent_b_}) call("resources", "close", {{"rid", old}});
    // The page reads the new list at once, before the widgets follow.
    json listed = call("menu", "items", {{"rid", recent_}})["ok"];
    ASSERT_EQ(listed.size(), 3u);
    // The text comes back as the page wrote it, without the doubled underscore that the widget's
    // label needs.
    EXPECT_EQ(listed[1]["text"], "d_e.md");
    settle();

    EXPECT_EQ(shown(recent_menu), (std::vector<std::string>{"c.md", "d_e.md", "f.md"}));
    // The menu widget itself is kept and only its items are exchanged.
    EXPECT_EQ(submenu_of(recent_), recent_menu);
    EXPECT_EQ(children(bar), tops);
    EXPECT_EQ(submenu_of(file_), file_menu);
    EXPECT_EQ(widget(new_), new_item);
    EXPECT_EQ(submenu_of(find_), find_menu);
    EXPECT_EQ(children(submenu_of(edit_)), edit_items);
    EXPECT_TRUE(gtk_widget_get_mapped(submenu_of(edit_))) << "the open Edit menu was closed";
    EXPECT_TRUE(menu_widgets(*core_->menus, recent_a_).empty()) << "a freed entry keeps a widget";
}

// Many changes to one submenu within one turn build its widgets once, from
// the state at the end of the turn.
TEST_F(MenuGui, ChangesWithinOneTurnAreSyncedOnce) {
    build_bar();
    GtkWidget* recent_menu = submenu_of(recent_);
    int inserted = 0;
    // The signal fires once for each item put into this very menu widget, so it counts the items
    // built by the sync.
    g_signal_connect(recent_menu, "insert",
                     G_CALLBACK(+[](GtkMenuShell*, GtkWidget*, gint, gpointer n) { ++*static_cast<int*>(n); }),
                     &inserted);
    auto passing = item("passing", "Passing");
    auto staying = item("staying", "Staying");
    // The list goes from a, b to a, b, passing, staying; the two removals leave b, staying;
    // inserting at 2 then gives b, staying, a. The position counts in the list as it stands after
    // the removals.
    call("menu", "append", {{"rid", recent_}, {"items", {passing, staying}}});
    call("menu", "remove", {{"rid", recent_}, {"item", passing}});
    call("menu", "remove", {{"rid", recent_}, {"item", recent_a_}});
    call("menu", "insert", {{"rid", recent_}, {"items", {recent_a_}}, {"position", 2u}});
    EXPECT_EQ(shown(recent_menu), (std::vector<std::string>{"a.md", "b.md"})) << "synced before the turn ended";
    settle();
    EXPECT_EQ(shown(recent_menu), (std::vector<std::string>{"b.md", "Staying", "a.md"}));
    // b.md keeps its widget, and Passing came and went within the turn, so it never gets one.
    EXPECT_EQ(inserted, 2) << "only Staying and the moved a.md are built";
    EXPECT_TRUE(menu_widgets(*core_->menus, passing).empty());
}

// A change to the bar itself keeps the top-level menus that stay.
TEST_F(MenuGui, BarChangeKeepsTheMenusThatStay) {
    build_bar();
    GtkWidget* file_menu = submenu_of(file_);
    auto help = submenu("help-menu", "Help", {item("about", "About QuelnorTest")});
    call("menu", "append", {{"rid", bar_}, {"items", {help}}});
    settle();
    EXPECT_EQ(shown(win_->menubar), (std::vector<std::string>{"File", "Edit", "Help"}));
    EXPECT_EQ(submenu_of(file_), file_menu);
    EXPECT_EQ(shown(submenu_of(help)), std::vector<std::string>{"About QuelnorTest"});
}

// GTK reads "_" as a mnemonic mark; the page's texts have none.
TEST_F(MenuGui, UnderscoresShowAsWritten) {
    build_bar();
    // Covers both ways a text reaches a widget: "late" gets its text when its widget is built,
    // while recent_a_ already has a widget when set_text changes it.
    auto late = item("late", "late_item");
    call("menu", "append", {{"rid", recent_}, {"items", {late}}});
    call("menu", "set_text", {{"rid", recent_a_}, {"text", "__init__.md"}});
    settle();
    EXPECT_EQ(shown(submenu_of(recent_)), (std::vector<std::string>{"__init__.md", "b.md", "late_item"}));
    // get_label returns the raw string, where the underscore is doubled so that GTK draws one
    // instead of marking a mnemonic.
    EXPECT_EQ(gtk_menu_item_get_label(GTK_MENU_ITEM(widget(late))), std::string("late__item"));
}

// Text, enabled, checked and accelerator change on the live widget.
TEST_F(MenuGui, ItemStateChangesInPlace) {
    build_bar();
    // Starts checked, so the unchecked state read below can only come from set_checked.
    auto check = make({{"kind", "check"}, {"id", "view-toolbar"}, {"text", "Toolbar"}, {"checked", true}});
    call("menu", "append", {{"rid", edit_}, {"items", {check}}});
    settle();
    GtkWidget* check_item = widget(check);
    GtkWidget* new_item = widget(new_);
    call("menu", "set_checked", {{"rid", check}, {"checked", false}});
    call("menu", "set_enabled", {{"rid", new_}, {"enabled", false}});
    call("menu", "set_accelerator", {{"rid", new_}, {"accelerator", "CmdOrCtrl+N"}});
    settle();
    EXPECT_EQ(widget(check), check_item);
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(check_item)));
    EXPECT_EQ(widget(new_), new_item);
    EXPECT_FALSE(gtk_widget_get_sensitive(new_item));

    // GTK does not activate an insensitive item by its accelerator, so the item is enabled first.
    // Nothing settles between these calls, so each change has to take effect at once.
    call("menu", "set_enabled", {{"rid", new_}, {"enabled", true}});
    gtk_accel_groups_activate(G_OBJECT(win_->window), GDK_KEY_n, GDK_CONTROL_MASK);
    call("menu", "set_accelerator", {{"rid", new_}, {"accelerator", "CmdOrCtrl+Shift+N"}});
    gtk_accel_groups_activate(G_OBJECT(win_->window), GDK_KEY_n, GDK_CONTROL_MASK);  // no longer bound
    gtk_accel_groups_activate(G_OBJECT(win_->window), GDK_KEY_n, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    settle();
    // One "new" from the first Ctrl+N and one from Ctrl+Shift+N. Had the old binding survived,
    // there would be three.
    EXPECT_EQ(activated_, (std::vector<std::string>{"new", "new"}));
}

// An item taken out of its menu no longer acts, though its widget lives
// until the sync.
TEST_F(MenuGui, RemovedItemDoesNotActBeforeTheSync) {
    build_bar();
    // Taken before the removal, to activate the leftover widget directly. No settle may come in
    // between, or the sync would run first.
    GtkWidget* a = widget(recent_a_);
    call("menu", "remove", {{"rid", recent_}, {"item", recent_a_}});
    gtk_menu_item_activate(GTK_MENU_ITEM(a));
    // The neighbour still acts, which shows that the missing "recent-a" is due to the removal and
    // not to activation failing altogether.
    gtk_menu_item_activate(GTK_MENU_ITEM(widget(recent_b_)));
    settle();
    EXPECT_EQ(activated_, std::vector<std::string>{"recent-b"});
}

TEST_F(MenuGui, ItemRectIsRefusedWithoutAutomation) {
    build_bar();
    // The entry exists in the bar, so the error comes from automation being off and not from a
    // failed lookup.
    EXPECT_EQ(call("menu", "item_rect", {{"id", "file-menu"}}), json({{"err", "menu.item_rect not allowed"}}));
}

TEST_F(MenuGui, ItemRectUnderAutomation) {
    core_->config.automation = true;
    build_bar();
    // A top-level menu by its id and by its text: the same place on the bar.
    json by_id = call("menu", "item_rect", {{"id", "file-menu"}});
    ASSERT_TRUE(by_id.contains("ok")) << by_id.dump();
    EXPECT_EQ(call("menu", "item_rect", {{"text", "File"}}), by_id);
    int ox = 0, oy = 0;
    // Rectangles are in screen coordinates: the window's origin plus the bar's place inside the
    // window. File is the first entry, so its corner is the bar's corner.
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(win_->window)), &ox, &oy);
    GtkAllocation bar{};
    gtk_widget_get_allocation(win_->menubar, &bar);
    EXPECT_EQ(by_id["ok"]["x"], ox + bar.x);
    EXPECT_EQ(by_id["ok"]["y"], oy + bar.y);
    EXPECT_GT(by_id["ok"]["width"].get<int>(), 0);
    EXPECT_GT(by_id["ok"]["height"].get<int>(), 0);

    // Save has an entry but its menu is closed, so there is no place to click. This error differs
    // from the one for an unknown id below.
    EXPECT_EQ(call("menu", "item_rect", {{"id", "save"}}), json({{"err", "menu item save is not shown"}}));
    open(file_);
    json save = call("menu", "item_rect", {{"id", "save"}});
    ASSERT_TRUE(save.contains("ok")) << save.dump();
    EXPECT_GT(save["ok"]["y"].get<int>(), by_id["ok"]["y"].get<int>()) << "the File menu opens below the bar";

    EXPECT_EQ(call("menu", "item_rect", {{"id", "nothing"}}), json({{"err", "no menu item nothing"}}));
    EXPECT_EQ(call("menu", "item_rect", {{"text", "Save"}}), json({{"err", "no submenu Save"}}))
        << "text names submenus";
    EXPECT_EQ(call("menu", "item_rect", json::object()),
              json({{"err", "menu.item_rect takes either an id or a text"}}));
}

TEST_F(MenuGui, AboutDialogShowsNameVersionAndIcon) {
    // An opaque white 16 by 16 icon with four bytes per pixel, hence rows of 64 bytes.
    std::vector<unsigned char> px(16 * 16 * 4, 0xff);
    GBytes* bytes = g_bytes_new(px.data(), px.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4);
    gtk_window_set_icon(win_->window, icon);
    // The window and the pixbuf hold their own references, so the test can drop its own at once.
    g_object_unref(icon);
    g_bytes_unref(bytes);

    EXPECT_EQ(call("app", "show_about"), json({{"ok", nullptr}}));
    ASSERT_NE(win_->about, nullptr);
    auto* about = GTK_ABOUT_DIALOG(win_->about);
    EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "QuelnorTest");
    EXPECT_STREQ(gtk_about_dialog_get_version(about), "1.2.3");
    ASSERT_NE(gtk_about_dialog_get_logo(about), nullptr);
    // The icon set above is 16 pixels wide, so the service has scaled it up for the dialog.
    EXPECT_EQ(gdk_pixbuf_get_width(gtk_about_dialog_get_logo(about)), 64);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), win_->window);

    GtkWidget* first = win_->about;
    EXPECT_EQ(call("app", "show_about"), json({{"ok", nullptr}}));
    EXPECT_EQ(win_->about, first) << "a second About dialog";
    // The response GTK sends when the user closes a dialog's window. Afterwards `about` must be
    // null again, as TearDown destroys whatever it still points to.
    gtk_dialog_response(GTK_DIALOG(first), GTK_RESPONSE_DELETE_EVENT);
    settle();
    EXPECT_EQ(win_->about, nullptr);
}

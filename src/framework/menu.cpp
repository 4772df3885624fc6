// The menu service: menus the page builds item by item, installed as the
// window's menu bar or popped up at the pointer. Activations go back to the
// page as "quelnor://menu" and to the program's menu hooks.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "framework/args.hpp"
#include "framework/internal.hpp"

namespace quelnor::framework {

using nlohmann::json;

// Keeps menus as a table of numbered nodes and shows them as GTK widgets. menu_service checks each
// page call, changes the table and answers; the widgets are copies of it, built by build_item and
// its helpers for a menu bar or a popup. Changes to a menu's entries mark it dirty, and one idle
// callback brings its live shells in line, while text, state and accelerator changes go straight
// to the widgets. A click comes back through on_activate, which finds its node by number. Since
// the table holds bare widget pointers, "destroy" handlers must remove each one as its widget
// dies.
struct MenuNode {
    std::string kind;  // menu, submenu, item, check, predefined, separator
    std::string id;
    std::string text;
    std::string accelerator;
    std::string predefined;  // for kind "predefined": undo, redo, cut, copy, paste, selectAll, separator, quit
    bool enabled = true;
    bool checked = false;
    // Children in menu order. The same number may appear twice, and one may outlive its freed
    // node, so readers look each one up and skip those that are gone.
    std::vector<std::uint32_t> items;
};

// A live GtkMenuShell showing a container's entries: the menu bar, the GtkMenu
// of a submenu item, or a popup.
struct MenuShell {
    // Not owned: forget_shell drops the entry when GTK destroys the widget.
    GtkWidget* widget;
    // A label instead of a pointer, so the window is looked up again at each sync and may have
    // closed since.
    std::string window;
};

struct MenuTable {
    std::map<std::uint32_t, MenuNode> nodes;
    // Counting starts at 1, which leaves 0 free to mean "no node" in app_menu and in rid_of.
    std::uint32_t next = 1;
    // The menu install_menubar shows. At 0, or once its node is freed, the lookup there fails and
    // the window gets no bar.
    std::uint32_t app_menu = 0;
    // Live widgets of each node (menu bar and open popups).
    std::multimap<std::uint32_t, GtkWidget*> widgets;
    // Live shells of each container.
    std::multimap<std::uint32_t, MenuShell> shells;
    // Containers whose shells wait for the next sync: the page's calls change
    // the table at once, the widgets follow once per main-loop turn.
    std::set<std::uint32_t> dirty;
    // The pending idle callback, 0 when none is scheduled. It makes mark_dirty schedule one sync
    // for a whole run of changes.
    guint sync_source = 0;
    std::weak_ptr<AppCore> core;
    // Set while the code itself changes check items. GTK emits "activate" for such a change too,
    // and on_activate returns early on this flag; otherwise a set_checked call would be reported
    // to the page as a click.
    bool updating = false;

    MenuTable() = default;
    // Signal handlers and the idle callback hold this table's address, so it must not be copied
    // and has to outlive the widgets connected to it.
    MenuTable(const MenuTable&) = delete;
    MenuTable& operator=(const MenuTable&) = delete;
    ~MenuTable() {
        // The idle callback was given a bare pointer to this table and would run on freed memory
        // if it stayed scheduled.
        if (sync_source) g_source_remove(sync_source);
    }
};

std::shared_ptr<MenuTable> make_menu_table() { return std::make_shared<MenuTable>(); }

// The pointers are a snapshot and carry no reference: a later sync or a closing popup may destroy
// the widgets behind them.
std::vector<GtkWidget*> menu_widgets(const MenuTable& table, std::uint32_t rid) {
    std::vector<GtkWidget*> out;
    auto range = table.widgets.equal_range(rid);
    for (auto w = range.first; w != range.second; ++w) out.push_back(w->second);
    return out;
}

// Splits the text at each "+": the last part is the key, the parts before it must be modifiers, in
// any letter case. "CmdOrCtrl+Shift+S" gives the key s with Control and Shift; "Ctrl+Cmd+K" gives
// k with Control and Alt. Empty text, an unknown part or a missing key returns false, and then key
// and mods must not be used, since they may be half filled.
bool parse_accelerator(std::string_view text, unsigned& key, unsigned& mods) {
    key = 0;
    mods = 0;
    bool ctrl = false, cmd = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        // Searching from the second character keeps a leading "+" as a part of its own: "Ctrl++"
        // splits into "Ctrl" and then "+", which the table below turns into plus.
        auto plus = rest.find('+', 1);  // "+" itself may be the key
        std::string part(rest.substr(0, plus));
        rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
        std::string lower;
        for (char c : part) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Text remains after this part, so it has to be a modifier; "S+Ctrl" fails here at "s".
        if (!rest.empty()) {
            if (lower == "ctrl" || lower == "control") ctrl = true;
            else if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "cmd" || lower == "command")
                cmd = true;
            else if (lower == "alt" || lower == "option") mods |= GDK_MOD1_MASK;
            else if (lower == "shift") mods |= GDK_SHIFT_MASK;
            else if (lower == "super" || lower == "meta") mods |= GDK_SUPER_MASK;
            else return false;
            continue;
        }
        // Lower-case key names and punctuation mapped to the names GDK knows. Names from the
        // page's key codes, such as "arrowup", share the table with the characters themselves, so
        // "minus" and "-" give the same key.
        static const std::map<std::string, std::string> names = {
            {"backquote", "grave"},
            {"minus", "minus"},
            {"equal", "equal"},
            {"backslash", "backslash"},
            {"arrowup", "Up"},
            {"arrowdown", "Down"},
            {"arrowleft", "Left"},
            {"arrowright", "Right"},
            {"plus", "plus"},
            {"slash", "slash"},
            {"comma", "comma"},
            {"period", "period"},
            {"semicolon", "semicolon"},
            {"quote", "apostrophe"},
            {"bracketleft", "bracketleft"},
            {"bracketright", "bracketright"},
            {"enter", "Return"},
            {"return", "Return"},
            {"escape", "Escape"},
            {"tab", "Tab"},
            {"space", "space"},
            {"backspace", "BackSpace"},
            {"delete", "Delete"},
            {"home", "Home"},
            {"end", "End"},
            {"pageup", "Page_Up"},
            {"pagedown", "Page_Down"},
            {"=", "equal"},
            {"-", "minus"},
            {"`", "grave"},
            {"\\", "backslash"},
            {"/", "slash"},
            {"+", "plus"},
            {",", "comma"},
            {".", "period"},
        };
        // The table goes first, then the patterns: "S" becomes "s", "f5" becomes "F5", "Digit5"
        // becomes "5" and "KeyS" becomes "s". Letters end up in lower case because Shift is
        // carried in the modifiers, not in the key.
        std::string name;
        if (auto it = names.find(lower); it != names.end()) name = it->second;
        else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) name = lower;
        else if (lower.size() >= 2 && lower[0] == 'f' && std::isdigit(static_cast<unsigned char>(lower[1])))
            name = "F" + lower.substr(1);
        else if (lower.starts_with("digit") && lower.size() == 6) name = lower.substr(5);
        else if (lower.starts_with("key") && lower.size() == 4) name = lower.substr(3);
        else return false;
        // The function-key pattern only looks at the first digit, so a name like "F99" gets this
        // far and is refused because GDK does not know it.
        key = gdk_keyval_from_name(name.c_str());
        if (key == GDK_KEY_VoidSymbol || key == 0) return false;
    }
    // Command maps to Ctrl; Ctrl together with Command maps to Ctrl+Alt.
    if (cmd) mods |= GDK_CONTROL_MASK;
    if (ctrl) mods |= cmd ? GDK_MOD1_MASK : GDK_CONTROL_MASK;
    // Still 0 when the text was empty and the loop never ran.
    return key != 0;
}

namespace {

// Resolves the call with v as JSON text. The replace handler matters because labels and ids are
// arbitrary strings: by default dump throws on invalid UTF-8.
void ok(const IpcRequest& req, const json& v) {
    req.responder.resolve(v.dump(-1, ' ', false, json::error_handler_t::replace));
}

using Text = args::Text<kMaxTextArg>;

// A walk over a menu tree may meet a menu inside itself (the table refuses to
// make one, but a walk does not rely on it) or one shared many times over:
// it skips a menu already open above it and stops after a fixed number of
// levels and of entries.
constexpr std::size_t kMaxMenuDepth = 32;
// Counts the entries built in one walk over all its levels, since a small table of shared submenus
// can unfold into a very large number of widgets.
constexpr std::size_t kMaxMenuEntries = 4096;

// The state of one build, passed by reference through the recursion so that all branches draw on
// the same budget.
struct Walk {
    // A path, not a set of everything visited: a submenu listed in two places is built twice, but
    // one met again inside itself is refused.
    std::vector<std::uint32_t> open;  // the menus from the root down to here
    std::size_t budget = kMaxMenuEntries;

    // The root counts as a level, so with 32 menus open the next container is refused, and
    // build_item leaves out its entry altogether.
    [[nodiscard]] bool may_enter(std::uint32_t rid) const {
        return open.size() < kMaxMenuDepth && std::find(open.begin(), open.end(), rid) == open.end();
    }
};

// Menu labels use "_" for mnemonics in GTK; the page's text has none.
std::string gtk_label(const std::string& text) {
    // Doubling is GTK's escape for a literal underscore: "save_as" becomes "save__as" and shows as
    // "save_as". Left single, it would vanish and underline the "a".
    std::string out;
    for (char c : text) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

// Which node a menu widget shows, kept on the widget itself.
constexpr const char* kRidKey = "quelnor-rid";

std::uint32_t rid_of(GtkWidget* w) {
    // A widget without the key yields 0, which matches no node because numbering starts at 1.
    return static_cast<std::uint32_t>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), kRidKey)));
}

// Both kinds open a list of entries: a "menu" placed inside another menu is built just like a
// "submenu".
bool is_container(const MenuNode& n) { return n.kind == "submenu" || n.kind == "menu"; }

void on_activate(GtkMenuItem* item, gpointer data);

// What a click needs, owned by the signal connection and freed with it. The core is held weakly
// and the window by label, so a widget that outlives either one does nothing harmful when
// activated.
struct ActivateData {
    std::weak_ptr<AppCore> core;
    std::uint32_t rid;
    std::string window;
};

// Runs on a widget's "destroy". The map is keyed by node number, not by widget, so the whole map
// is searched. Any loop that destroys widgets must therefore not be iterating over this map at the
// same time.
void forget_widget(GtkWidget* w, gpointer data) {
    auto* table = static_cast<MenuTable*>(data);
    for (auto it = table->widgets.begin(); it != table->widgets.end();) {
        if (it->second == w) it = table->widgets.erase(it);
        else ++it;
    }
}

// The counterpart for shells. Destroying an item takes its submenu with it, so a single destroy
// can remove several entries; sync_dirty works on a copy for this reason.
void forget_shell(GtkWidget* w, gpointer data) {
    auto* table = static_cast<MenuTable*>(data);
    for (auto it = table->shells.begin(); it != table->shells.end();) {
        if (it->second.widget == w) it = table->shells.erase(it);
        else ++it;
    }
}

// Records a shell under its container, so that mark_dirty and sync_shell can find it, and ties the
// entry's life to the widget's.
void add_shell(MenuTable& table, std::uint32_t rid, GtkWidget* shell, const Window& win) {
    table.shells.emplace(rid, MenuShell{shell, win.label});
    g_signal_connect(shell, "destroy", G_CALLBACK(forget_shell), &table);
}

GtkWidget* build_item(AppCore& core, Window& win, std::uint32_t rid, Walk& walk);

// The entries of the menu `rid`, whose node is `node`, appended to `shell`.
void build_entries(AppCore& core, Window& win, std::uint32_t rid, const MenuNode& node, GtkWidget* shell, Walk& walk) {
    // Open only while its own children are built; popping afterwards lets a sibling branch show
    // the same menu again.
    walk.open.push_back(rid);
    // A null widget means the entry was freed, would nest too deep or inside itself, or came after
    // the budget ran out; it is left out and the others are still built.
    for (auto child : node.items)
        if (GtkWidget* w = build_item(core, win, child, walk)) gtk_menu_shell_append(GTK_MENU_SHELL(shell), w);
    walk.open.pop_back();
}

GtkWidget* build_menu(AppCore& core, Window& win, std::uint32_t rid, const MenuNode& node, Walk& walk) {
    GtkWidget* menu = gtk_menu_new();
    // GTK shows shortcut text beside the entries from the group set here.
    if (win.accel) gtk_menu_set_accel_group(GTK_MENU(menu), win.accel);
    build_entries(core, win, rid, node, menu, walk);
    // Registered after the entries are in. Nested menus pass through here too, so every open level
    // can be synced on its own.
    add_shell(*core.menus, rid, menu, win);
    return menu;
}

void add_accelerator(GtkWidget* w, GtkAccelGroup* accel, const std::string& text) {
    // An empty or unreadable accelerator is no error: the item just has no shortcut.
    unsigned key = 0, mods = 0;
    if (accel && !text.empty() && parse_accelerator(text, key, mods))
        gtk_widget_add_accelerator(w, "activate", accel, key, GdkModifierType(mods), GTK_ACCEL_VISIBLE);
}

// Takes the text the shortcut was added with and parses it again to find the same key and
// modifiers, so callers must pass the old text, not the new one.
void remove_accelerator(GtkWidget* w, GtkAccelGroup* accel, const std::string& text) {
    unsigned key = 0, mods = 0;
    if (accel && !text.empty() && parse_accelerator(text, key, mods))
        gtk_widget_remove_accelerator(w, accel, key, GdkModifierType(mods));
}

// Builds the widget for one node, and for a container the whole menu below it through build_menu
// and build_entries, which call back here. Returns null when the entry is to be left out. The
// caller inserts the widget into a shell, which then owns it.
GtkWidget* build_item(AppCore& core, Window& win, std::uint32_t rid, Walk& walk) {
    auto& table = *core.menus;
    auto it = table.nodes.find(rid);
    if (it == table.nodes.end() || walk.budget == 0) return nullptr;
    const MenuNode& n = it->second;
    const bool container = is_container(n);
    if (container && !walk.may_enter(rid)) return nullptr;
    // Charged only for entries that are really built.
    --walk.budget;
    GtkWidget* w = nullptr;
    // Two spellings of the same thing: a node of kind "separator", or a predefined one that names
    // it.
    if (n.kind == "separator" || (n.kind == "predefined" && n.predefined == "separator")) {
        w = gtk_separator_menu_item_new();
    } else if (n.kind == "check") {
        w = gtk_check_menu_item_new_with_mnemonic(gtk_label(n.text).c_str());
        table.updating = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), n.checked);
        table.updating = false;
    } else {
        w = gtk_menu_item_new_with_mnemonic(gtk_label(n.text).c_str());
    }
    // Set on separators as well: sync_shell recognises the widgets it can keep by this number
    // alone.
    g_object_set_data(G_OBJECT(w), kRidKey, GUINT_TO_POINTER(rid));
    if (!GTK_IS_SEPARATOR_MENU_ITEM(w)) {
        gtk_widget_set_sensitive(w, n.enabled);
        if (container) {
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), build_menu(core, win, rid, n, walk));
        } else {
            add_accelerator(w, win.accel, n.accelerator);
            // Each window has its own accelerator group. set_accelerator reaches an item's widgets
            // in several windows at once and needs the group each was built with, which may be
            // null.
            g_object_set_data(G_OBJECT(w), "quelnor-accel", win.accel);
            auto* data = new ActivateData{core.self, rid, win.label};
            g_signal_connect_data(
                w, "activate", G_CALLBACK(on_activate), data,
                [](gpointer d, GClosure*) { delete static_cast<ActivateData*>(d); }, GConnectFlags(0));
        }
        // Separators stay out of this map, so the set_* commands and item_rect do not meet them.
        table.widgets.emplace(rid, w);
        g_signal_connect(w, "destroy", G_CALLBACK(forget_widget), &table);
    }
    gtk_widget_show(w);
    return w;
}

// Brings one shell of the container `rid` in line with the table: entries
// still listed keep their widgets (an open submenu among them stays open),
// removed ones are destroyed and new ones built in place.
void sync_shell(AppCore& core, Window& win, std::uint32_t rid, GtkWidget* shell) {
    auto& table = *core.menus;
    auto node = table.nodes.find(rid);
    // Entries that should be shown, without freed ones. If the container itself is gone the list
    // stays empty and every child widget is destroyed.
    std::vector<std::uint32_t> wanted;
    if (node != table.nodes.end())
        for (auto r : node->second.items)
            if (table.nodes.contains(r)) wanted.push_back(r);
    const std::set<std::uint32_t> listed(wanted.begin(), wanted.end());

    // Surviving widgets in their present order. Destroying during the loop is fine because GTK
    // returns a separate list of children, which is freed below without touching the widgets.
    std::vector<GtkWidget*> current;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* c = children; c; c = c->next) {
        auto* w = static_cast<GtkWidget*>(c->data);
        if (listed.contains(rid_of(w))) current.push_back(w);
        else gtk_widget_destroy(w);
    }
    g_list_free(children);

    // Starts with this container open, so an entry leading back to it is refused. Levels count
    // from here, and kept widgets use no budget.
    Walk walk;
    walk.open.push_back(rid);
    std::size_t cursor = 0;
    int pos = 0;
    // One forward pass through both lists. With widgets A, C and wanted A, B, C: A is kept, B is
    // built at position 1, C is kept. With widgets A, B, C and wanted C, A, B: C is found at index
    // 2, A and B are destroyed, then built anew at positions 1 and 2.
    for (auto r : wanted) {
        // Searching only from the cursor means no widget is matched twice, so a number listed
        // twice needs two widgets.
        auto found = std::find_if(current.begin() + static_cast<std::ptrdiff_t>(cursor), current.end(),
                                  [&](GtkWidget* w) { return rid_of(w) == r; });
        if (found != current.end()) {
            // Entries passed over were moved; they are built again where they now stand.
            auto at = static_cast<std::size_t>(found - current.begin());
            for (std::size_t i = cursor; i < at; ++i) gtk_widget_destroy(current[i]);
            cursor = at + 1;
            ++pos;
        } else if (GtkWidget* w = build_item(core, win, r, walk)) {
            gtk_menu_shell_insert(GTK_MENU_SHELL(shell), w, pos++);
        }
    }
    // What was never matched is surplus, such as the second A when A, A became A through
    // remove_at.
    for (std::size_t i = cursor; i < current.size(); ++i) gtk_widget_destroy(current[i]);
}

gboolean sync_dirty(gpointer data) {
    auto* table = static_cast<MenuTable*>(data);
    // Cleared first, since returning G_SOURCE_REMOVE ends this source; a stale number would stop
    // later changes from scheduling a sync.
    table->sync_source = 0;
    auto core = table->core.lock();
    std::set<std::uint32_t> dirty;
    // Taken out whole, so the loop runs over a set nothing else changes.
    dirty.swap(table->dirty);
    if (!core) return G_SOURCE_REMOVE;
    for (auto rid : dirty) {
        // Syncing one shell may destroy others (a submenu removed from its parent).
        std::vector<MenuShell> shells;
        auto range = table->shells.equal_range(rid);
        for (auto s = range.first; s != range.second; ++s) shells.push_back(s->second);
        for (const auto& s : shells) {
            // The copied pointer is only compared, not followed, until the table confirms that the
            // shell still exists.
            bool alive = false;
            for (auto again = table->shells.equal_range(rid); again.first != again.second; ++again.first)
                alive = alive || again.first->second.widget == s.widget;
            Window* win = core->find(s.window);
            if (alive && win) sync_shell(*core, *win, rid, s.widget);
        }
    }
    return G_SOURCE_REMOVE;
}

// The container `rid` changed its entries: its shells follow at the next sync,
// once however many changes come before it.
void mark_dirty(AppCore& core, std::uint32_t rid) {
    auto& table = *core.menus;
    // Nothing on screen shows this menu, and a later build reads the table directly.
    if (!table.shells.contains(rid)) return;
    table.dirty.insert(rid);
    if (table.sync_source) return;
    // Stored here for sync_dirty, which receives only the table; weak, so a waiting sync does not
    // keep the core alive.
    table.core = core.self;
    // Before GTK lays out and draws, so a changed menu never shows stale.
    table.sync_source = g_idle_add_full(G_PRIORITY_HIGH_IDLE, sync_dirty, &table, nullptr);
}

}  // namespace

void run_predefined(Window& win, std::string_view what) {
    if (!win.view) return;
    const char* cmd = nullptr;
    if (what == "undo") cmd = WEBKIT_EDITING_COMMAND_UNDO;
    else if (what == "redo") cmd = WEBKIT_EDITING_COMMAND_REDO;
    else if (what == "cut") cmd = WEBKIT_EDITING_COMMAND_CUT;
    else if (what == "copy") cmd = WEBKIT_EDITING_COMMAND_COPY;
    else if (what == "paste") cmd = WEBKIT_EDITING_COMMAND_PASTE;
    else if (what == "selectAll") cmd = WEBKIT_EDITING_COMMAND_SELECT_ALL;
    // "quit", "separator" and unknown names leave cmd null and do nothing here; on_activate passes
    // "quit" on to the page and the hooks.
    if (cmd) webkit_web_view_execute_editing_command(win.view, cmd);
}

namespace {

// Whether the menu holding this item widget still lists its node: a widget
// removed from the table lives on until the next sync.
bool still_listed(const MenuTable& table, GtkWidget* item) {
    // An item's parent is the shell it sits in, so this checks that one menu and not others that
    // may still list the same node.
    GtkWidget* parent = gtk_widget_get_parent(item);
    for (const auto& [rid, shell] : table.shells) {
        if (shell.widget != parent) continue;
        auto node = table.nodes.find(rid);
        if (node == table.nodes.end()) return false;
        const auto& items = node->second.items;
        return std::find(items.begin(), items.end(), rid_of(item)) != items.end();
    }
    // The parent is not a recorded shell, so there is no list to check against.
    return true;
}

void on_activate(GtkMenuItem* item, gpointer data) {
    auto* d = static_cast<ActivateData*>(data);
    auto core = d->core.lock();
    if (!core) return;
    auto& table = *core->menus;
    if (table.updating) return;
    auto it = table.nodes.find(d->rid);
    // Covers the turn between a change and its sync: an item just freed or removed can still be
    // clicked but has no effect.
    if (it == table.nodes.end() || !still_listed(table, GTK_WIDGET(item))) return;
    MenuNode& n = it->second;
    Window* win = core->find(d->window);
    if (n.kind == "check") {
        // GTK has already toggled the widget when this handler runs, so the table takes over its
        // state.
        n.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
        // Keep the item's other widgets (menu bar vs popup) in step.
        table.updating = true;
        auto range = table.widgets.equal_range(d->rid);
        for (auto w = range.first; w != range.second; ++w)
            if (w->second != GTK_WIDGET(item) && GTK_IS_CHECK_MENU_ITEM(w->second))
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w->second), n.checked);
        table.updating = false;
    }
    if (n.kind == "predefined") {
        if (win) run_predefined(*win, n.predefined);
        // Editing commands end here and are not reported; only "quit" goes on as an ordinary
        // activation.
        if (n.predefined != "quit") return;
    }
    // Copied out of the node before the page and the hooks are told. A "quit" item without an id
    // reports "quit"; with the id "exit" it reports "exit".
    std::string id = n.id.empty() ? n.predefined : n.id;
    // With the window gone the page is not told, but the hooks below still run.
    if (win) emit_to_window(*win, "quelnor://menu", json{{"id", id}}.dump());
    MenuEvent ev{id};
    auto h = core->handle();
    for (auto& hook : core->menu_hooks) hook(h, ev);
}

// Replaces the window's bar with a fresh one built from app_menu. The old bar goes first, and the
// pointer is cleared because the function may return without making a new one, which is also how a
// bar disappears once its menu is freed.
void install_menubar(AppCore& core, Window& win) {
    if (win.menubar) {
        gtk_widget_destroy(win.menubar);
        win.menubar = nullptr;
    }
    auto it = core.menus->nodes.find(core.menus->app_menu);
    if (it == core.menus->nodes.end() || !win.box) return;
    GtkWidget* bar = gtk_menu_bar_new();
    Walk walk;
    build_entries(core, win, it->first, it->second, bar, walk);
    add_shell(*core.menus, it->first, bar, win);
    gtk_box_pack_start(GTK_BOX(win.box), bar, FALSE, FALSE, 0);
    // Packing appends, so the bar is moved to the top of the box, above the page.
    gtk_box_reorder_child(GTK_BOX(win.box), bar, 0);
    gtk_widget_show(bar);
    win.menubar = bar;
}

// Whether `target` is `from` or lies anywhere beneath it.
bool reaches(const MenuTable& t, std::uint32_t from, std::uint32_t target) {
    // Starting with `from` itself makes a menu appended to itself count as a cycle. The seen set
    // expands each node once, however many menus share it.
    std::vector<std::uint32_t> stack{from};
    std::set<std::uint32_t> seen;
    while (!stack.empty()) {
        auto r = stack.back();
        stack.pop_back();
        if (r == target) return true;
        if (!seen.insert(r).second) continue;
        if (auto it = t.nodes.find(r); it != t.nodes.end())
            stack.insert(stack.end(), it->second.items.begin(), it->second.items.end());
    }
    return false;
}

// The first entry beneath root (depth first, in menu order) whose id is `id`.
std::optional<std::uint32_t> find_by_id(const MenuTable& t, std::uint32_t root, const std::string& id) {
    std::vector<std::uint32_t> stack{root};
    std::set<std::uint32_t> seen;
    while (!stack.empty()) {
        auto r = stack.back();
        stack.pop_back();
        // Marked when taken off the stack, not when pushed; marking earlier would spoil the menu
        // order for an entry listed twice.
        if (!seen.insert(r).second) continue;
        auto it = t.nodes.find(r);
        if (it == t.nodes.end()) continue;
        if (r != root && it->second.id == id) return r;
        // Pushed in reverse so that the first entry is taken next: for items 2 and 3, everything
        // beneath 2 is searched before 3.
        stack.insert(stack.end(), it->second.items.rbegin(), it->second.items.rend());
    }
    return std::nullopt;
}

// Where a mapped widget is, in root-window device pixels (what xdotool takes).
json screen_rect(GtkWidget* w) {
    GtkWidget* top = gtk_widget_get_toplevel(w);
    int x = 0, y = 0, ox = 0, oy = 0;
    if (top != w) gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y);
    if (GdkWindow* gw = gtk_widget_get_window(top)) gdk_window_get_origin(gw, &ox, &oy);
    const int scale = gtk_widget_get_scale_factor(w);
    // Sums are in GTK units and scaled last: origin 100, offset 10 and scale 2 give x = 220.
    return json{{"x", (ox + x) * scale},
                {"y", (oy + y) * scale},
                {"width", gtk_widget_get_allocated_width(w) * scale},
                {"height", gtk_widget_get_allocated_height(w) * scale}};
}

// The item with this id (by_id), or the submenu with this text, as shown now:
// the menu bar or an open menu. End-to-end tests click items through it.
void item_rect(const MenuTable& t, bool by_id, const std::string& name, const IpcRequest& req) {
    // Separates the two refusals: a widget exists but is hidden, as in a closed submenu, or no
    // widget matches at all. The loop sees live widgets only, so a node shown in no menu counts as
    // the second.
    bool exists = false;
    for (const auto& [rid, w] : t.widgets) {
        auto node = t.nodes.find(rid);
        if (node == t.nodes.end()) continue;
        const MenuNode& n = node->second;
        if (by_id ? n.id != name : !(is_container(n) && n.text == name)) continue;
        exists = true;
        if (gtk_widget_get_mapped(w)) {
            ok(req, screen_rect(w));
            return;
        }
    }
    const std::string what = (by_id ? "menu item " : "submenu ") + name;
    req.responder.reject_message(exists ? what + " is not shown" : "no " + what);
}

json describe(const MenuTable& t, std::uint32_t rid) {
    // Throws for an unknown number, so the caller checks that the node exists first.
    const auto& n = t.nodes.at(rid);
    return json{{"rid", rid}, {"kind", n.kind}, {"id", n.id}, {"text", n.text}};
}

}  // namespace

// Returns false, with the request untouched, when the command belongs to no menu call. True means
// the request has been answered here, by a result or a rejection. Arguments are read and checked
// before the table changes, so a rejected call leaves it as it was.
bool menu_service(AppCore& core, Window& win, std::string_view cmd, IpcRequest& req) {
    static constexpr std::string_view kCommands[] = {"new",
                                                     "close",
                                                     "set_as_windows_menu_for_nsapp",
                                                     "set_as_help_menu_for_nsapp",
                                                     "set_icon",
                                                     "append",
                                                     "prepend",
                                                     "insert",
                                                     "remove",
                                                     "remove_at",
                                                     "items",
                                                     "get",
                                                     "text",
                                                     "set_text",
                                                     "set_enabled",
                                                     "set_checked",
                                                     "set_accelerator",
                                                     "is_enabled",
                                                     "is_checked",
                                                     "set_as_app_menu",
                                                     "set_as_window_menu",
                                                     "popup",
                                                     "item_rect"};
    if (std::find(std::begin(kCommands), std::end(kCommands), cmd) == std::end(kCommands)) return false;
    auto& t = *core.menus;
    args::Args a(req);
    auto rejected = [&] {
        if (a.failed()) a.reject();
        return a.failed();
    };
    // Returns true so that a branch can reject and leave in one statement.
    auto not_found = [&](std::uint32_t rid) {
        req.responder.reject_message("menu resource " + std::to_string(rid) + " not found");
        return true;
    };
    // Entries handed in must exist already: then no menu names one made later,
    // and only an append or insert could make a menu contain itself.
    auto unknown_entry = [&](const std::vector<std::uint32_t>& items) {
        for (auto r : items)
            if (!t.nodes.contains(r)) return not_found(r);
        return false;
    };

    if (cmd == "new") {
        MenuNode n;
        n.kind = a.opt<std::string>("kind").value_or("item");
        a.variant("kind", n.kind, {"menu", "submenu", "item", "check", "predefined", "separator"});
        n.id = a.opt<Text>("id").value_or(Text{}).value;
        n.text = a.opt<Text>("text").value_or(Text{}).value;
        n.accelerator = a.opt<Text>("accelerator").value_or(Text{}).value;
        if (auto predefined = a.opt<std::string>("predefined")) {
            a.variant("predefined", *predefined,
                      {"undo", "redo", "cut", "copy", "paste", "selectAll", "separator", "quit"});
            n.predefined = std::move(*predefined);
        }
        n.enabled = a.opt<bool>("enabled").value_or(true);
        n.checked = a.opt<bool>("checked").value_or(false);
        n.items = a.opt<std::vector<std::uint32_t>>("items").value_or(std::vector<std::uint32_t>{});
        if (rejected() || unknown_entry(n.items)) return true;
        // Taken only after all checks, so a refused call uses up no number.
        std::uint32_t rid = t.next++;
        t.nodes.emplace(rid, std::move(n));
        ok(req, rid);
        return true;
    }

    if (cmd == "item_rect") {
        // Only for a program driven by tests: it tells where the user's menus are.
        if (!core.config.automation) {
            req.responder.reject_message("menu.item_rect not allowed");
            return true;
        }
        auto id = a.opt<Text>("id");
        auto text = a.opt<Text>("text");
        if (rejected()) return true;
        if (id && !text) item_rect(t, true, id->value, req);
        else if (text && !id) item_rect(t, false, text->value, req);
        else req.responder.reject_message("menu.item_rect takes either an id or a text");
        return true;
    }

    // Every other command names the menu or item it works on.
    auto rid = a.get<std::uint32_t>("rid");
    if (rejected()) return true;
    if (cmd == "close") {  // resources|close: free a menu or item
        // Menus that still list a freed entry drop its widgets at the next sync.
        if (t.widgets.contains(rid))
            for (const auto& [parent, node] : t.nodes)
                if (std::find(node.items.begin(), node.items.end(), rid) != node.items.end()) mark_dirty(core, parent);
        // Parents keep the number in their lists, where it is skipped from now on. Freeing comes
        // before the lookup below, so closing an unknown or already freed number still resolves.
        t.nodes.erase(rid);
        ok(req, nullptr);
        return true;
    }
    auto node = t.nodes.find(rid);
    if (node == t.nodes.end()) return not_found(rid);
    MenuNode* n = &node->second;

    if (cmd == "set_as_windows_menu_for_nsapp" || cmd == "set_as_help_menu_for_nsapp" || cmd == "set_icon") {
        // No counterpart in a GTK menu bar.
        ok(req, nullptr);
    } else if (cmd == "append" || cmd == "prepend" || cmd == "insert") {
        auto items = a.get<std::vector<std::uint32_t>>("items");
        // Only "insert" reads a position, and a missing or malformed one is caught by the check
        // that follows.
        std::uint64_t pos = cmd == "append" ? n->items.size() : cmd == "prepend" ? 0 : a.get<std::uint64_t>("position");
        if (rejected() || unknown_entry(items)) return true;
        // Checked for all entries before any is inserted. If menu 1 lists menu 2, appending 1 to 2
        // is refused because 1 already reaches 2.
        for (auto item : items)
            if (reaches(t, item, rid)) {
                req.responder.reject_message("menu resource " + std::to_string(rid) + " cannot contain itself");
                return true;
            }
        // A position past the end appends: 9 in a menu of 3 entries becomes 3. It also keeps the
        // iterator arithmetic below in range.
        pos = std::min<std::uint64_t>(pos, n->items.size());
        n->items.insert(n->items.begin() + static_cast<std::ptrdiff_t>(pos), items.begin(), items.end());
        mark_dirty(core, rid);
        ok(req, nullptr);
    } else if (cmd == "remove") {
        auto item = a.get<std::uint32_t>("item");
        if (rejected()) return true;
        // Drops every occurrence, and resolves even if there was none. The node itself stays in
        // the table and can be added again.
        std::erase(n->items, item);
        mark_dirty(core, rid);
        ok(req, nullptr);
    } else if (cmd == "remove_at") {
        auto pos = a.get<std::uint64_t>("position");
        if (rejected()) return true;
        // A position past the end is no error: it answers null where a removal answers the removed
        // number.
        if (pos >= n->items.size()) {
            ok(req, nullptr);
        } else {
            std::uint32_t removed = n->items[pos];
            n->items.erase(n->items.begin() + static_cast<std::ptrdiff_t>(pos));
            mark_dirty(core, rid);
            ok(req, removed);
        }
    } else if (cmd == "items") {
        json list = json::array();
        for (auto child : n->items)
            if (t.nodes.contains(child)) list.push_back(describe(t, child));
        ok(req, list);
    } else if (cmd == "get") {
        auto id = a.get<Text>("id");
        if (rejected()) return true;
        auto found = find_by_id(t, rid, id.value);
        ok(req, found ? json(*found) : json());
    } else if (cmd == "text") {
        ok(req, n->text);
    } else if (cmd == "set_text" || cmd == "set_enabled" || cmd == "set_checked" || cmd == "set_accelerator") {
        if (cmd == "set_text") {
            auto text = a.get<Text>("text");
            if (rejected()) return true;
            n->text = std::move(text.value);
        } else if (cmd == "set_enabled") {
            auto enabled = a.get<bool>("enabled");
            if (rejected()) return true;
            n->enabled = enabled;
        } else if (cmd == "set_checked") {
            auto checked = a.get<bool>("checked");
            if (rejected()) return true;
            n->checked = checked;
        } else {
            auto accelerator = a.opt<Text>("accelerator");  // null removes it
            if (rejected()) return true;
            // The old text is kept because removing a shortcut means parsing it again. Containers
            // store the text too, but their widgets carry no shortcut.
            std::string old = std::exchange(n->accelerator, accelerator ? std::move(accelerator->value) : "");
            if (!is_container(*n)) {
                auto range = t.widgets.equal_range(rid);
                for (auto w = range.first; w != range.second; ++w) {
                    auto* accel = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(w->second), "quelnor-accel"));
                    remove_accelerator(w->second, accel, old);
                    add_accelerator(w->second, accel, n->accelerator);
                }
            }
        }
        // These changes reach the node's widgets in all windows at once, with no sync, as the list
        // of entries is the same.
        t.updating = true;
        auto range = t.widgets.equal_range(rid);
        for (auto w = range.first; w != range.second; ++w) {
            // The items read "_" as a mnemonic mark, so new text needs the same escaping as at
            // build time.
            if (cmd == "set_text") gtk_menu_item_set_label(GTK_MENU_ITEM(w->second), gtk_label(n->text).c_str());
            if (cmd == "set_enabled") gtk_widget_set_sensitive(w->second, n->enabled);
            if (cmd == "set_checked" && GTK_IS_CHECK_MENU_ITEM(w->second))
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w->second), n->checked);
        }
        t.updating = false;
        ok(req, nullptr);
    } else if (cmd == "is_enabled") {
        ok(req, n->enabled);
    } else if (cmd == "is_checked") {
        ok(req, n->checked);
    } else if (cmd == "set_as_app_menu" || cmd == "set_as_window_menu") {
        // One number serves the whole program, but only the calling window's bar is rebuilt here.
        t.app_menu = rid;
        install_menubar(core, win);
        ok(req, nullptr);
    } else if (cmd == "popup") {
        // A point of the page; without one the menu opens at the pointer.
        auto x = a.opt<double>("x");
        auto y = a.opt<double>("y");
        if (rejected()) return true;
        Walk walk;
        GtkWidget* menu = build_menu(core, win, rid, *n, walk);
        // Our own reference keeps the popup valid until the idle callback below has destroyed it
        // and gives the reference back.
        g_object_ref_sink(menu);
        g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                             // Destroy after the activation signal of the chosen item has run.
                             g_idle_add(
                                 [](gpointer p) -> gboolean {
                                     gtk_widget_destroy(GTK_WIDGET(p));
                                     g_object_unref(p);
                                     return G_SOURCE_REMOVE;
                                 },
                                 m);
                         }),
                         nullptr);
        if (x && y && win.view) {
            // Converting a double outside int's range is undefined, so values are clamped to a
            // million either way and NaN or infinity becomes 0; 12.7 becomes 12.
            auto coord = [](double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e6, 1e6)) : 0; };
            GdkRectangle rect{coord(*x), coord(*y), 1, 1};
            gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(GTK_WIDGET(win.view)), &rect,
                                   GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
        } else {
            gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
        }
        // Answers as soon as the menu is asked to open; the user's choice arrives later through
        // on_activate.
        ok(req, nullptr);
    }
    return true;
}

}  // namespace quelnor::framework

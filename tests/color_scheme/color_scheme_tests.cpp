// The system colour-scheme decision: the portal's answer against GTK's own settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/color_scheme.hpp"

namespace {

using quelnor::platform::gtk_prefers_dark;
using quelnor::platform::GtkScheme;
using quelnor::platform::system_prefers_dark;

// One row pairs the portal's answer and GTK's three settings with the verdict they must give
// together. An empty optional differs from 0: the first means nobody answered, the second that the
// portal answered without a preference.
struct Row {
    std::optional<std::uint32_t> portal;  // none: no portal or no session bus
    bool gtk_prefer_dark;
    const char* theme_name;
    const char* gtk_theme_env;
    bool dark;
};

// Spells out a row's inputs for the failure message, since all rows share one assertion. A missing
// portal reads "absent", so it can't be mistaken for the value 0.
std::string describe(const Row& r) {
    return "portal " + (r.portal ? std::to_string(*r.portal) : std::string("absent")) + ", prefer-dark " +
           (r.gtk_prefer_dark ? "true" : "false") + ", theme \"" + r.theme_name + "\", GTK_THEME \"" + r.gtk_theme_env +
           "\"";
}

TEST(SystemScheme, PortalAnswerElseGtkOwn) {
    // The same theme can go both ways: "Adwaita-dark" is light when the portal says 2, but dark
    // when it says 0 or is absent. "Adwaita-darker" and "Dark" stay light, so the name must end in
    // "-dark"; containing the word is not enough.
    const Row rows[] = {
        // The portal's preference wins over GTK's.
        {1, false, "Adwaita", "", true},
        {1, true, "Adwaita", "", true},
        {2, false, "Adwaita", "", false},
        {2, true, "Adwaita", "", false},
        {2, false, "Adwaita-dark", "", false},
        // No preference, an unknown value, no portal: GTK's own prefer-dark.
        {0, false, "Adwaita", "", false},
        {0, true, "Adwaita", "", true},
        {7, true, "Adwaita", "", true},
        {7, false, "Adwaita", "", false},
        {std::nullopt, false, "Adwaita", "", false},
        {std::nullopt, true, "Adwaita", "", true},
        // ... then the theme name and GTK_THEME.
        {0, false, "Adwaita-dark", "", true},
        {std::nullopt, false, "Adwaita-dark", "", true},
        {std::nullopt, false, "Adwaita-darker", "", false},
        {std::nullopt, false, "Dark", "", false},
        {std::nullopt, false, "", "", false},
        {std::nullopt, false, "Adwaita", "Adwaita:dark", true},
        {std::nullopt, false, "Adwaita", "Adwaita-dark", true},
        {std::nullopt, false, "Adwaita", "Adwaita", false},
        {0, false, "Adwaita", "Adwaita:dark", true},
        {2, false, "Adwaita", "Adwaita:dark", false},
    };
    for (const Row& r : rows) {
        GtkScheme gtk{.prefer_dark = r.gtk_prefer_dark, .theme_name = r.theme_name, .gtk_theme_env = r.gtk_theme_env};
        EXPECT_EQ(system_prefers_dark(r.portal, gtk), r.dark) << describe(r);
    }
}

TEST(SystemScheme, GtkOwnIgnoresThePortal) {
    // Default settings must mean light. The lines below rely on this, as they set one field apiece
    // and leave the others at their defaults.
    EXPECT_FALSE(gtk_prefers_dark({}));
    EXPECT_TRUE(gtk_prefers_dark({.prefer_dark = true}));
    EXPECT_TRUE(gtk_prefers_dark({.theme_name = "Yaru-dark"}));
    EXPECT_TRUE(gtk_prefers_dark({.gtk_theme_env = "Yaru:dark"}));
    // In GTK_THEME the variant follows the colon, so "dark" in front of it is just a theme's name.
    EXPECT_FALSE(gtk_prefers_dark({.gtk_theme_env = "dark:Yaru"}));
}

}  // namespace

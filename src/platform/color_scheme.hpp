#pragma once
// The system's colour scheme for the web view. WebKitGTK takes the page's
// prefers-color-scheme from GtkSettings (the prefer-dark setting, or a theme
// whose name ends "-dark") and not from the desktop's settings portal, so the
// program decides the scheme itself and writes it to the prefer-dark setting:
// the portal's "org.freedesktop.appearance" "color-scheme" when it states a
// preference, else what GTK said before the program wrote anything.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quelnor::platform {

// The portal's color-scheme values.
inline constexpr std::uint32_t kPortalNoPreference = 0;
inline constexpr std::uint32_t kPortalDark = 1;
inline constexpr std::uint32_t kPortalLight = 2;

// What GTK itself says, before the program writes the prefer-dark setting.
struct GtkScheme {
    bool prefer_dark = false;        // settings.ini, XSETTINGS
    std::string_view theme_name;     // "gtk-theme-name"
    std::string_view gtk_theme_env;  // $GTK_THEME, "Name" or "Name:variant"
};

// True when GTK's own settings ask for dark: the prefer-dark setting, a theme
// name ending "-dark", or $GTK_THEME naming a dark theme or the dark variant.
bool gtk_prefers_dark(const GtkScheme& gtk);

// True when the system asks for dark. `portal` is the portal's answer, none
// when there is no portal or no session bus: 1 is dark and 2 light; 0 (no
// preference) and any other value leave it to GTK's own settings.
bool system_prefers_dark(std::optional<std::uint32_t> portal, const GtkScheme& gtk);

// Main thread only, after GTK is initialised; one per process. Reads the
// portal without blocking the main loop, follows its SettingChanged signal and
// GTK's theme name, and keeps the prefer-dark setting on the system's scheme
// unless a scheme is forced. Without a session bus it goes by GTK alone.
class ColorScheme {
public:
    // `wait_cap`: how long `when_ready` waits for the portal at most.
    explicit ColorScheme(std::chrono::milliseconds wait_cap);
    ~ColorScheme();
    ColorScheme(const ColorScheme&) = delete;
    ColorScheme& operator=(const ColorScheme&) = delete;

    // Runs `fn` on the main loop once the portal has answered (or is known to
    // be absent) or the wait cap has passed, whichever comes first; at once
    // when that is already so. A later portal answer is still applied.
    void when_ready(std::function<void()> fn);

    // true forces dark, false light; none follows the system again.
    void force(std::optional<bool> dark);

    // The system's scheme as known now (forcing aside).
    bool system_dark() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quelnor::platform

// Reading the clipboard through the platform layer against a real X server:
// this process offers a picture and HTML on the clipboard of its usual
// display connection, and the reads go through the X server as any other
// program's would, a large picture in pieces.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

#include "platform/clipboard.hpp"
#include "platform/x11_selection.hpp"

using namespace quelnor;

namespace {

struct Offer {
    std::string png;
    std::string html;
};

void offer_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto* offer = static_cast<const Offer*>(data);
    const std::string& bytes = info == 0 ? offer->png : offer->html;
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void offer_on_clipboard(const Offer& offer) {
    static GtkTargetEntry targets[] = {{const_cast<gchar*>("image/png"), 0, 0},
                                       {const_cast<gchar*>("text/html"), 0, 1}};
    ASSERT_TRUE(gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, 2, offer_get, nullptr,
                                            const_cast<Offer*>(&offer)));
}

// Runs the main loop until `done` is set (or gives up after 20 s).
void run_until(const bool& done) {
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
}

std::vector<std::string> formats() {
    std::vector<std::string> out;
    bool done = false;
    platform::request_clipboard_formats([&](std::vector<std::string> f) {
        out = std::move(f);
        done = true;
    });
    run_until(done);
    EXPECT_TRUE(done) << "the formats never came";
    return out;
}

std::optional<std::string> bytes_of(std::string_view format) {
    std::optional<std::string> out;
    bool done = false;
    platform::request_clipboard_bytes(format, [&](std::optional<std::string> b) {
        out = std::move(b);
        done = true;
    });
    run_until(done);
    EXPECT_TRUE(done) << "the bytes of " << format << " never came";
    return out;
}

class ClipboardRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
    void TearDown() override { gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)); }
};

}  // namespace

TEST_F(ClipboardRead, ALargePictureArrivesWholeAndInOrderTimeAfterTime) {
    Offer offer;
    // 12 MB without repeats: far over what one X request carries.
    offer.png.resize(12u << 20);
    std::mt19937 random(7);
    for (auto& c : offer.png) c = static_cast<char>(random() & 0xff);
    offer.html = "<img src=\"a.png\">";
    offer_on_clipboard(offer);

    auto offered = formats();
    EXPECT_NE(std::find(offered.begin(), offered.end(), "image/png"), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "text/html"), offered.end());
    for (int round = 0; round < 2; ++round) {
        auto png = bytes_of("image/png");
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->size(), offer.png.size());
        EXPECT_TRUE(*png == offer.png) << "round " << round;
    }
    EXPECT_EQ(bytes_of("text/html"), offer.html);
}

// Pastes of one picture in a row, each asking for the formats and, on their
// answer, for the picture, as a paste does. A list of formats asked right
// after a large transfer must not spoil the next one.
TEST_F(ClipboardRead, EveryPasteOfALargePictureGetsItWhole) {
    Offer offer;
    offer.png.resize(3u << 20);
    std::mt19937 random(11);
    for (auto& c : offer.png) c = static_cast<char>(random() & 0xff);
    offer_on_clipboard(offer);
    for (int paste = 0; paste < 3; ++paste) {
        std::optional<std::string> png;
        bool done = false;
        platform::request_clipboard_formats([&](std::vector<std::string> offered) {
            EXPECT_NE(std::find(offered.begin(), offered.end(), "image/png"), offered.end());
            platform::request_clipboard_bytes("image/png", [&](std::optional<std::string> bytes) {
                png = std::move(bytes);
                done = true;
            });
        });
        run_until(done);
        ASSERT_TRUE(done) << "paste " << paste << " never came";
        ASSERT_TRUE(png.has_value()) << "paste " << paste;
        EXPECT_EQ(png->size(), offer.png.size()) << "paste " << paste;
        EXPECT_TRUE(*png == offer.png) << "paste " << paste;
    }
}

TEST_F(ClipboardRead, AFormatNotOfferedIsNothing) {
    Offer offer{"png", "<b>x</b>"};
    offer_on_clipboard(offer);
    EXPECT_EQ(bytes_of("image/jpeg"), std::nullopt);
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    EXPECT_EQ(bytes_of("image/png"), std::nullopt);
}

TEST(ClipboardHtmlText, Utf16WithAByteOrderMarkAndIllFormedUtf8) {
    const std::string utf16("\xFF\xFE<\0b\0>\0\xE9\0", 10);
    EXPECT_EQ(platform::clipboard_html_text(utf16), "<b>\xC3\xA9");
    EXPECT_EQ(platform::clipboard_html_text("a\xFF"
                                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(platform::clipboard_html_text("<p>plain</p>"), "<p>plain</p>");
}

// An owner that takes the selection and never answers: the read gives up
// after the patience it was given, instead of waiting for ever.
TEST_F(ClipboardRead, AnOwnerThatNeverAnswersIsNothing) {
    const std::string name = gdk_display_get_name(gdk_display_get_default());
    Display* silent = XOpenDisplay(name.c_str());
    ASSERT_NE(silent, nullptr);
    const Window window = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), window, CurrentTime);
    XSync(silent, False);
    EXPECT_EQ(platform::read_x11_selection(name, "CLIPBOARD", "image/png", std::chrono::milliseconds(300)),
              std::nullopt);
    XCloseDisplay(silent);
}

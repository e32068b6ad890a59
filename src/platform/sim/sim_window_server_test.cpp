#include "platform/sim/sim_window_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/appkit/cg_window_list.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace quillet::sim {
namespace {

constexpr std::uint32_t kOneWindow = kCGWindowListOptionIncludingWindow;
constexpr std::uint32_t kWindowImage = kCGWindowImageBoundsIgnoreFraming | kCGWindowImageBestResolution;

const std::uint8_t* pixel(const CGImage& image, std::size_t x, std::size_t y) {
    return image.pixelData().data() + y * image.bytesPerRow() + x * image.bytesPerPixel();
}

// The longest run of dark pixels (text ink on a light field) in a row, as [first, end).
std::pair<int, int> darkRun(const CGImage& image, std::size_t row) {
    int best = -1, bestLength = 0, start = -1;
    for (int x = 0; x <= static_cast<int>(image.width()); ++x) {
        const bool dark = x < static_cast<int>(image.width()) && pixel(image, static_cast<std::size_t>(x), row)[0] < 40;
        if (dark && start < 0) start = x;
        if (!dark && start >= 0) {
            if (x - start > bestLength) best = start, bestLength = x - start;
            start = -1;
        }
    }
    return {best, best + bestLength};
}

class SimWindowServerTest : public SimTest {
protected:
    SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    SimWindow& window = app.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});

    std::optional<CGImage> capture(const SimWindow& w, CGRect rect = CGRect::null()) {
        return CGWindowListCreateImage(rect, kOneWindow, w.windowNumber(), kWindowImage);
    }
};

// The full block at offset 2 fills exactly the box the accessibility bounds give it, in the
// captured pixels at scale 2, for the grid and the font metric, on a first, a wrapped and a
// scrolled line; the annotation of its line says the line's text where the line stands.
TEST_F(SimWindowServerTest, PixelsAnnotationsAndAccessibilityBoundsAgree) {
    struct Case {
        const char* name;
        TextFieldSpec field;
        bool area;
        std::int64_t scrolled;
        std::int64_t block;  // the block's offset
        std::string line;    // the annotated text of the block's line
    };
    const std::vector<Case> cases{
        {"grid field", {.frame = CGRect{120, 150, 400, 24}, .text = "ab\u2588cd"}, false, 0, 2, "ab\u2588cd"},
        {"font field",
         {.frame = CGRect{120, 150, 400, 24}, .text = "AV\u2588 Tea", .font = SimFont{"Helvetica", 15}},
         false,
         0,
         2,
         "AV\u2588 Tea"},
        {"wrapped second line",
         {.frame = CGRect{120, 150, 120, 200}, .text = "first words and \u2588then", .font = SimFont{"Menlo", 13}},
         true,
         0,
         16,
         "\u2588then"},
        {"scrolled by a line",
         {.frame = CGRect{120, 150, 300, 40}, .text = "one\ntwo\u2588\nthree\nfour", .fontSize = 16},
         true,
         1,
         7,
         "two\u2588"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimElement& field = c.area ? window.addTextArea(c.field) : window.addTextField(c.field);
        if (c.scrolled) field.text()->scrollToLine(c.scrolled);
        const auto image = capture(window);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width(), 1200u);
        ASSERT_EQ(image->height(), 800u);

        const CGRect box = field.text()->characterBox(c.block);
        const auto row = static_cast<std::size_t>((box.midY() - 100) * 2);
        const auto run = darkRun(*image, row);
        EXPECT_NEAR(run.first, (box.minX() - 100) * 2, 1.0);
        EXPECT_NEAR(run.second, (box.maxX() - 100) * 2, 1.0);

        const CGImage::TextAnnotation* line = nullptr;
        for (const auto& a : image->textAnnotations()) {
            if (a.string == c.line) line = &a;
            EXPECT_NE(a.string, "one") << "a line scrolled out is not drawn";
        }
        ASSERT_NE(line, nullptr);
        EXPECT_LE(line->rect.minY(), (box.midY() - 100) * 2);
        EXPECT_GE(line->rect.maxY(), (box.midY() - 100) * 2);
        EXPECT_LE(line->rect.minX(), (box.minX() - 100) * 2 + 1e-6);
        EXPECT_GE(line->rect.maxX(), (box.maxX() - 100) * 2 - 1e-6);
        field.remove();
    }
}

// The one window alone, whatever lies in front of it; the options that take more windows;
// sizes at the screen's scale or the nominal one; and every case that gives no image.
TEST_F(SimWindowServerTest, CapturesTakeTheWindowsTheOptionNames) {
    SimApp& other = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    SimWindow& front = other.addWindow({.title = "Inbox", .frame = {400, 100, 400, 300}});
    sim.desktop().activate(other);
    runtime.runUntilIdle();

    const auto alone = capture(window);
    ASSERT_TRUE(alone);
    std::vector<std::string> titles;
    for (const auto& a : alone->textAnnotations()) titles.push_back(a.string);
    EXPECT_EQ(titles, std::vector<std::string>{"Untitled"});
    EXPECT_EQ(alone->alphaInfo(), CGImageAlphaInfo::premultipliedLast);

    // A rectangle past the window's right edge: transparent there with the window alone, the
    // front window's pixels with every window on screen.
    const CGRect band{600, 200, 300, 50};
    const auto part = capture(window, band);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width(), 600u);
    EXPECT_EQ(pixel(*part, 300, 50)[3], 0);
    EXPECT_EQ(pixel(*part, 100, 50)[3], 255);
    const auto all = CGWindowListCreateImage(band, kCGWindowListOptionOnScreenOnly, kCGNullWindowID, kWindowImage);
    ASSERT_TRUE(all);
    EXPECT_EQ(pixel(*all, 300, 50)[3], 255);
    EXPECT_EQ(pixel(*all, 500, 50)[3], 0) << "past both windows";
    const auto above =
        CGWindowListCreateImage(CGRect::null(), kCGWindowListOptionOnScreenAboveWindow, window.windowNumber(), 0);
    ASSERT_TRUE(above);
    EXPECT_EQ(above->width(), 800u) << "the front window's bounds alone";
    EXPECT_FALSE(CGWindowListCreateImage(CGRect::null(), kCGWindowListOptionOnScreenAboveWindow, front.windowNumber(),
                                         kWindowImage))
        << "nothing is above the front window";

    const auto nominal =
        CGWindowListCreateImage(CGRect::null(), kOneWindow, window.windowNumber(), kCGWindowImageNominalResolution);
    EXPECT_EQ(nominal->width(), 600u);
    const auto opaque =
        CGWindowListCreateImage(band, kOneWindow, window.windowNumber(), kWindowImage | kCGWindowImageShouldBeOpaque);
    EXPECT_EQ(pixel(*opaque, 300, 50)[3], 255);

    const CGFloat nan = std::numeric_limits<CGFloat>::quiet_NaN();
    EXPECT_FALSE(capture(window, {100, 100, 0, 10})) << "empty";
    EXPECT_FALSE(capture(window, {nan, 100, 10, 10}));
    EXPECT_FALSE(CGWindowListCreateImage(CGRect::null(), kOneWindow, 9999, kWindowImage)) << "no such window";
    window.minimize();
    EXPECT_FALSE(capture(window)) << "off screen";
    window.unminimize();
    EXPECT_TRUE(capture(window));
    EXPECT_FALSE(capture(window, {0, 0, 1e6, 1e6})) << "larger than any bitmap";

    // A screen at scale 1 takes the window's pixels one to one.
    sim.desktop().setScreens({ScreenSpec{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 1}});
    EXPECT_EQ(capture(window)->width(), 600u);
}

TEST_F(SimWindowServerTest, WithoutScreenRecordingThereIsNoImageAndNobodyIsAsked) {
    sim.desktop().permissions().screenRecording = false;
    EXPECT_FALSE(capture(window));
    EXPECT_FALSE(CGWindowListCreateImage(CGRect{0, 0, 100, 100}, kCGWindowListOptionOnScreenOnly, 0, kWindowImage));
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 0);
    // The server's own renders are for looking at and need no permission.
    EXPECT_TRUE(sim.desktop().windowServer().renderWindow(window));
}

// The focused field of the frontmost application shows its caret where the accessibility
// caret is; a secure field shows bullets, also to the recogniser; a placeholder shows in an
// empty field; labels and buttons are annotated with their texts.
TEST_F(SimWindowServerTest, CaretBulletsPlaceholdersAndLabels) {
    SimElement& field = window.addTextField({.frame = CGRect{120, 150, 300, 24}, .text = "hello"});
    window.addSecureField({.frame = CGRect{120, 190, 300, 24}, .text = "hunter2"});
    window.addTextField({.frame = CGRect{120, 230, 300, 24}, .placeholder = "Search"});
    window.addStaticText("Name:", CGRect{120, 270, 100, 20});
    window.addButton("Send", {}, CGRect{120, 300, 80, 28});
    field.text()->select({2, 0});
    sim.desktop().activate(app);
    app.focus(field);
    runtime.runUntilIdle();

    const auto image = capture(window);
    ASSERT_TRUE(image);
    std::vector<std::string> texts;
    for (const auto& a : image->textAnnotations()) texts.push_back(a.string);
    EXPECT_EQ(texts, (std::vector<std::string>{"Untitled", "hello", "\u2022\u2022\u2022\u2022\u2022\u2022\u2022",
                                               "Search", "Name:", "Send"}));

    const CGRect caret = field.text()->caretRect();
    const auto x = static_cast<std::size_t>((caret.minX() - 100) * 2 + 1);  // inside its two pixels
    const auto y = static_cast<std::size_t>((caret.maxY() - 100) * 2 - 2);  // below the letters' ink
    EXPECT_LT(pixel(*image, x, y)[0], 40) << "the caret";
    EXPECT_GT(pixel(*image, x + 6, y)[0], 200) << "the field beside it";

    // Another application in front: the field is no longer focused and shows no caret.
    SimApp& other = sim.desktop().launch({.name = "Other"});
    sim.desktop().activate(other);
    runtime.runUntilIdle();
    EXPECT_GT(pixel(*capture(window), x, y)[0], 200);
}

// A field shows what fits in its frame, and the recogniser reads what is shown; a sheet has no
// title bar.
TEST_F(SimWindowServerTest, FieldsClipTheirTextAndSheetsHaveNoTitleBar) {
    // Cells of 6 points from x = 120: "0123456789" fits in 60 points, "abc" falls outside.
    window.addTextField({.frame = CGRect{120, 150, 62, 20}, .text = "0123456789abc", .fontSize = 10});
    window.addTextField(
        {.frame = CGRect{120, 180, 60, 20}, .text = "a long line in a font", .font = SimFont{"Helvetica", 13}});
    const auto image = capture(window);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->textAnnotations().size(), 3u);
    EXPECT_EQ(image->textAnnotations()[1].string, "0123456789");
    EXPECT_NEAR(image->textAnnotations()[1].rect.maxX(), 2 * (180 - 100), 1e-6);
    const std::string fontLine = image->textAnnotations()[2].string;
    EXPECT_EQ(fontLine.rfind("a long", 0), 0u) << fontLine;
    EXPECT_LT(fontLine.size(), 15u) << fontLine;
    // The window's background just past the field: no ink leaked there.
    const std::uint8_t* beside = pixel(*image, 2 * (183 - 100), 2 * (160 - 100));
    EXPECT_GT(beside[0], 200);

    // A label wraps at its frame's width, one recorded line per laid-out line.
    window.addStaticText("Meeting moved to room 12, see you there", CGRect{120, 220, 130, 60});
    const auto wrapped = capture(window);
    std::vector<std::string> lines;
    for (const auto& a : wrapped->textAnnotations()) lines.push_back(a.string);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3].rfind("Meeting", 0), 0u) << lines[3];
    std::string joined;
    for (std::size_t i = 3; i < lines.size(); ++i) joined += (i > 3 ? " " : "") + lines[i];
    EXPECT_EQ(joined, "Meeting moved to room 12, see you there");

    SimWindow& sheet = app.addWindow({.frame = {150, 128, 400, 200}, .subrole = "AXSheet"});
    sheet.addStaticText("Save changes?", CGRect{170, 140, 200, 20});
    const auto sheetImage = capture(sheet);
    ASSERT_EQ(sheetImage->textAnnotations().size(), 1u);
    EXPECT_EQ(sheetImage->textAnnotations()[0].string, "Save changes?");
}

// A painter takes the element's drawing over, with what it needs to draw a cell grid, and may
// read the desktop while it paints; an empty painter gives the role's drawing back.
TEST_F(SimWindowServerTest, APainterDrawsTheElementInsteadOfItsRole) {
    SimElement& area = window.addTextArea({.frame = CGRect{120, 150, 400, 200}, .text = "$ ls"});
    std::vector<SimElementPaint> calls;
    std::string readWhilePainting;
    sim.desktop().windowServer().setPainter(area, [&](const SimElementPaint& paint) {
        calls.push_back(paint);
        readWhilePainting = area.text()->text();
        paint.context.setFillColor(CGColor::srgb(1, 0, 0, 1));
        paint.context.fill(paint.frame);
        paint.context.drawText(u"cells", FontRegistry::monospacedSystemFont(), 13, CGColor::gray(1, 1),
                               {paint.frame.minX(), paint.frame.minY() + 12});
    });
    sim.desktop().setDarkMode(true);
    const auto image = capture(window);
    ASSERT_TRUE(image);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].frame, (CGRect{120, 150, 400, 200}));
    EXPECT_EQ(calls[0].scale, 2);
    EXPECT_TRUE(calls[0].darkMode);
    EXPECT_EQ(calls[0].text, u"$ ls");
    EXPECT_EQ(readWhilePainting, "$ ls");
    const std::uint8_t* inside = pixel(*image, 100, 200);
    EXPECT_EQ((std::array{inside[0], inside[1], inside[2]}), (std::array<std::uint8_t, 3>{255, 0, 0}));
    ASSERT_EQ(image->textAnnotations().size(), 2u);
    EXPECT_EQ(image->textAnnotations()[1].string, "cells");
    EXPECT_NEAR(image->textAnnotations()[1].rect.minX(), 40, 1e-6);

    sim.desktop().windowServer().setPainter(area, {});
    EXPECT_EQ(capture(window)->textAnnotations()[1].string, "$ ls");
    EXPECT_EQ(calls.size(), 1u);
}

// Whole screens, light and dark, saved to look at.
TEST_F(SimWindowServerTest, ScreensRenderAtTheirScale) {
    window.addStaticText("To:", CGRect{120, 140, 40, 20});
    window.addTextField(
        {.frame = CGRect{160, 140, 400, 22}, .text = "team@example.com", .font = SimFont{"Helvetica", 13}});
    SimElement& body = window.addTextArea({.frame = CGRect{120, 180, 560, 260},
                                           .text = "Hello all,\nthe meeting moved to room 12.\n\nBest, Ana",
                                           .font = SimFont{"Helvetica", 13}});
    window.addButton("Send", {}, CGRect{600, 450, 80, 28});
    SimApp& other = sim.desktop().launch({.name = "Terminal"});
    other.addWindow({.title = "zsh", .frame = {760, 300, 500, 300}})
        .addTextArea({.frame = CGRect{770, 340, 480, 250}, .text = "$ make test\n100% tests passed"});
    sim.desktop().activate(app);
    app.focus(body);
    runtime.runUntilIdle();

    for (const bool dark : {false, true}) {
        sim.desktop().setDarkMode(dark);
        const auto screen = sim.desktop().windowServer().renderScreen(0);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->width(), 2880u);
        EXPECT_EQ(screen->height(), 1800u);
        const std::uint8_t field = pixel(*screen, 2 * 121, 2 * 185)[0];
        EXPECT_EQ(field > 128, !dark);
        EXPECT_TRUE(screen->writePNG(testing::renderPath("platform_sim_tests", dark ? "screen_dark" : "screen_light")));
    }
    // A picture behind the windows, upright: its top row at the top of the screen.
    const auto picture = CGImage::make(1, 2, 4, Bytes{255, 0, 0, 255, 0, 0, 255, 255});
    sim.desktop().windowServer().setDesktopBackground(*picture);
    const auto pictured = sim.desktop().windowServer().renderScreen(0);
    EXPECT_EQ(pixel(*pictured, 2000, 100)[0], 255);
    EXPECT_EQ(pixel(*pictured, 2000, 1700)[2], 255);
    sim.desktop().windowServer().setDesktopBackground(CGColor::srgb(0, 1, 0, 1));
    EXPECT_EQ(pixel(*sim.desktop().windowServer().renderScreen(0), 2000, 1700)[1], 255);

    EXPECT_FALSE(sim.desktop().windowServer().renderScreen(1));
    sim.desktop().setScreens({});
    EXPECT_FALSE(sim.desktop().windowServer().renderScreen(0));
}

}  // namespace
}  // namespace quillet::sim

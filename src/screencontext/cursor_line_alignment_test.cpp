/*
 * Measures text in simulated windows and checks how far the drawn line sits from the caret the
 * field reports. The tests follow a run from its parts to the whole: capturing a strip of the
 * window around the line by one of three paths, turning a match in pixels into an offset in
 * points, deciding whether to capture at all, and finally serving the result through the cache.
 * The settings, the overrides store and the number of the debug images outlive a single test, so
 * the fixture resets them. Simulated captures can be made to fail, which is how several tests
 * prove that a run did or did not capture.
 */
#include "screencontext/cursor_line_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/image_io.h"
#include "platform/appkit/text/font_registry.h"
#include "platform/concurrency/executor.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"
#include "preferences/urlcommands/outside_preference_policy.h"
#include "screencontext/cursor_line_alignment_cache.h"
#include "screencontext/screen_context_preference_keys.h"
#include "storage/overrides/app_overrides_store.h"
#include "support/test_env.h"

namespace quillet::CursorLineAlignment {
namespace {

using namespace std::chrono_literals;

constexpr CGFloat kNaN = std::numeric_limits<CGFloat>::quiet_NaN();
constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();
// 43 characters long, so index 43 is the end of the line and the caret placed there has the whole
// text before it.
const std::string kLine = "The quick brown fox jumps over the lazy dog";

// The settings are reached through static accessors and keep their values between tests. One that
// a test of the fixture below starts to change has to be added here, or it leaks into the next
// test.
void resetSettings() {
    Settings::useWindowListStripCapture().reset();
    Settings::captureStripRectDirectly().reset();
    Settings::stripVerticalMargin().reset();
    Settings::alignmentDiagnosticLogging().reset();
    Settings::alignmentDebugDirectory().reset();
    Settings::alignmentFontSizeSearchEnabled().reset();
}

class AlignmentRunTest : public sim::SimTest {
protected:
    void SetUp() override {
        previousStore = setOverridesStore(&overrides);
        resetDebugNumberForTesting();
    }
    void TearDown() override {
        setOverridesStore(previousStore);
        resetSettings();
        resetDebugNumberForTesting();
    }

    // The insets of 6 put the text's top left corner at (126, 106) in the default frame; tests
    // that place lines or expect tops rely on these numbers.
    sim::SimElement& editor(const std::string& text, CGFloat size = 15, CGRect frame = {120, 100, 640, 160}) {
        return window.addTextArea({.frame = frame,
                                   .text = text,
                                   .insets = NSEdgeInsets{6, 6, 6, 6},
                                   .font = sim::SimFont{"DejaVu Sans", size}});
    }
    template <class T>
    T await(Task<T> task) {
        // The task is moved into a shared pointer so that the lambda can be copied even if the
        // task cannot. The clock is not advanced here: a task that sleeps stays unfinished and
        // fails the expectation below, which is an EXPECT because ASSERT needs a function
        // returning void.
        auto handle = Task<T>::spawn(mainQueue(), [t = std::make_shared<Task<T>>(std::move(task))]() -> Task<T> {
            co_return co_await std::move(*t);
        });
        runtime.runUntilIdle();
        EXPECT_TRUE(handle.isFinished());
        return handle.get();
    }
    // An absent window number stands for the fixture's window here. To run without any window, a
    // test has to call runAlignment itself.
    std::optional<CLAR> run(sim::SimElement& field, CGRect caret, CGFloat size = 15,
                            std::optional<std::uint32_t> windowNumber = std::nullopt,
                            const std::string& bundleIdentifier = "com.example.editor") {
        return await(runAlignment(field.element(), caret, NSFont::fontWithName("DejaVu Sans", size).value(),
                                  windowNumber.value_or(window.windowNumber()), bundleIdentifier));
    }
    WindowStrip strip(CGRect line) { return await(captureWindowStrip(window.windowNumber(), "001", line)); }

    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.example.editor", .name = "Editor"});
    sim::SimWindow& window = app.addWindow({.title = "Doc", .frame = {100, 60, 700, 300}});
    AppOverridesStore overrides{nullptr};
    AppOverridesStore* previousStore = nullptr;
};

// Outside input never sets where debug images go, the diagnostics, or the cache's ages.
TEST(CursorLineAlignmentKeys, PathsDiagnosticsAndAgesAreRefusedByTheirWords) {
    using Keys = ScreenContextPreferenceKeys;
    for (const std::string_view key : {Keys::alignmentDebugDirectory, Keys::alignmentDiagnosticLogging,
                                       Keys::alignmentCacheMaxAge, Keys::alignmentRefreshAge}) {
        EXPECT_TRUE(OutsidePreferencePolicy::isRefusedByItsWords(key)) << key;
    }
    for (const std::string_view key :
         {Keys::useWindowListStripCapture, Keys::captureStripRectDirectly, Keys::stripVerticalMargin,
          Keys::useScreenshotsForAppearance, Keys::alignmentCacheEnabled, Keys::alignmentStableLineLength}) {
        EXPECT_FALSE(OutsidePreferencePolicy::isRefusedByItsWords(key)) << key;
    }
}

// ---- The strip ---------------------------------------------------------------------------------

TEST_F(AlignmentRunTest, TheDirectPathTakesTheScalesItCanTrust) {
    const CGRect line{130, 120, 200, 17};
    struct Case {
        CGFloat scale;
        bool accepted;
    };
    for (const Case c : {Case{1, true}, Case{2, true}, Case{2.5, false}}) {
        sim.desktop().windowServer().setCaptureScale(window.windowNumber(), c.scale);
        const WindowStrip s = captureStripFromScreenRect(window.windowNumber(), line, 1);
        EXPECT_EQ(s.image.has_value(), c.accepted) << c.scale;
        if (!c.accepted) continue;
        EXPECT_EQ(s.scale, c.scale);
        EXPECT_EQ(s.topInset, 1);
        // One point of margin above and below the 17-point line makes 19 points: 19 pixels at
        // scale 1 and 38 at scale 2.
        EXPECT_EQ(s.image->height(), static_cast<std::size_t>(19 * c.scale));
    }
    // A left edge off the pixel grid makes the image a pixel wider than the rectangle: at 1
    // pixel per point on a 5-point rectangle that is 0.2 off the height's ratio.
    sim.desktop().windowServer().setCaptureScale(window.windowNumber(), 1);
    EXPECT_FALSE(captureStripFromScreenRect(window.windowNumber(), {130.5, 120, 5, 17}, 1).image);
    EXPECT_TRUE(captureStripFromScreenRect(window.windowNumber(), {130, 120, 5, 17}, 1).image);
}

TEST_F(AlignmentRunTest, TheDirectPathsTopInsetFollowsTheLinesFraction) {
    // At 2 pixels per point, the fraction 0.7 holds one whole pixel, half a point, and the inset
    // grows from 1 to 1.5. The fraction 0.4 holds none and leaves it at 1.
    EXPECT_EQ(captureStripFromScreenRect(window.windowNumber(), {130, 100.7, 100, 17}, 1).topInset, 1.5);
    EXPECT_EQ(captureStripFromScreenRect(window.windowNumber(), {130, 100.4, 100, 17}, 1).topInset, 1.0);
}

TEST_F(AlignmentRunTest, CroppingKeepsTheStripInsideTheWindow) {
    const CGImage image =
        CGImage::make(1400, 600, 1400, Bytes(1400 * 600, 200), CGImageAlphaInfo::none, CGColorSpace::deviceGray())
            .value();
    const CGRect windowRect{100, 60, 700, 300};
    // 0.4 below the window's top: only 0.4 of margin above.
    WindowStrip s = cropStrip(image, windowRect, 2, {130, 60.4, 100, 17}, 1);
    ASSERT_TRUE(s.image);
    EXPECT_NEAR(s.topInset, 0.4, 1e-9);
    // The 0.4 left above, the line's 17 and the full margin of 1 below make 18.4 points, or 36.8
    // pixels, which round up to 37. Rounding down would cut into the last row.
    EXPECT_EQ(s.image->height(), static_cast<std::size_t>(std::ceil((0.4 + 17 + 1) * 2)));
    EXPECT_EQ(s.image->width(), 200u);
    s = cropStrip(image, windowRect, 2, {130, 200, 100, 17}, 1);
    EXPECT_EQ(s.topInset, 1);
    EXPECT_EQ(s.image->height(), 38u);
    // Near the bottom edge the margin below shrinks too.
    EXPECT_TRUE(cropStrip(image, windowRect, 2, {130, 60 + 300 - 17.5, 100, 17}, 1).image);

    // Each rectangle crosses one edge of the window, which spans 100 to 800 across and 60 to 360
    // down: the top at 59.5, the bottom at 367, the left at 99, the right at 850. A margin may
    // shrink, but a line that does not fit gives no strip instead of a clipped one.
    for (const CGRect outside :
         {CGRect{130, 59.5, 100, 17}, CGRect{130, 350, 100, 17}, CGRect{99, 200, 100, 17}, CGRect{750, 200, 100, 17}}) {
        EXPECT_FALSE(cropStrip(image, windowRect, 2, outside, 1).image) << outside.minX() << "," << outside.minY();
    }
    EXPECT_FALSE(cropStrip(image, windowRect, kNaN, {130, 200, 100, 17}, 1).image);
}

TEST_F(AlignmentRunTest, TheThreePathsAgreeAndEachFailsByItself) {
    auto& field = editor(kLine);
    const CGRect line = field.text()->reportedBounds(CFRange{0, 10});
    auto& server = sim.desktop().windowServer();

    const WindowStrip direct = strip(line);
    // The settings build on each other: the default takes the direct path, turning this one off
    // takes the whole window and cuts the strip out, and turning the list off as well goes to the
    // capture framework.
    Settings::captureStripRectDirectly().setValue(false);
    const WindowStrip whole = strip(line);
    Settings::useWindowListStripCapture().setValue(false);
    const WindowStrip kit = strip(line);
    for (const WindowStrip* s : {&direct, &whole, &kit}) {
        ASSERT_TRUE(s->image);
        EXPECT_EQ(s->scale, 2);
        EXPECT_EQ(s->topInset, 1);
    }
    // The direct strip is left out of the size comparison, since its image can be a pixel wider
    // when the line starts off the pixel grid.
    EXPECT_EQ(whole.image->height(), kit.image->height());
    EXPECT_EQ(whole.image->width(), kit.image->width());

    // Breaks one capture path, tries a strip under the given settings and mends the path again, so
    // that the checks do not affect each other. The two settings stay as the last call left them.
    const auto failing = [&](sim::SimCapturePath path, bool useList, bool directly) {
        server.fail(path);
        Settings::useWindowListStripCapture().setValue(useList);
        Settings::captureStripRectDirectly().setValue(directly);
        const bool failed = !strip(line).image;
        server.fail(path, false);
        return failed;
    };
    // No path falls back on another. The window image serves both ways of the list setting, the
    // window list just the whole-window way, and the shareable content and the screenshot just the
    // framework, which in turn does not notice a broken window image.
    EXPECT_TRUE(failing(sim::SimCapturePath::windowImage, true, true));
    EXPECT_TRUE(failing(sim::SimCapturePath::windowImage, true, false));
    EXPECT_TRUE(failing(sim::SimCapturePath::windowList, true, false));
    EXPECT_FALSE(failing(sim::SimCapturePath::windowList, true, true)) << "the direct path needs no list";
    EXPECT_TRUE(failing(sim::SimCapturePath::shareableContent, false, true));
    EXPECT_TRUE(failing(sim::SimCapturePath::screenshot, false, true));
    EXPECT_FALSE(failing(sim::SimCapturePath::windowImage, false, true));

    // The last call of failing left the list setting off, so the refused permission is checked on
    // the capture framework's path.
    sim.desktop().permissions().screenRecording = false;
    EXPECT_FALSE(strip(line).image);
    sim.desktop().permissions().screenRecording = true;
}

TEST_F(AlignmentRunTest, TheCaptureFrameworksPathAtItsScalesAndWithNonFiniteGeometry) {
    auto& field = editor(kLine);
    const CGRect line = field.text()->reportedBounds(CFRange{0, 10});
    Settings::useWindowListStripCapture().setValue(false);
    Settings::alignmentDiagnosticLogging().setValue(true);
    auto& server = sim.desktop().windowServer();
    for (const CGFloat scale : {1.0, 2.0, 2.5}) {
        server.setCaptureScale(window.windowNumber(), scale);
        const WindowStrip s = strip(line);
        ASSERT_TRUE(s.image) << scale;
        EXPECT_EQ(s.scale, scale);
        // The small subtraction keeps a product that rounding errors put just above a whole number
        // from counting as one more pixel.
        EXPECT_EQ(s.image->width(), static_cast<std::size_t>(std::ceil(line.width() * scale - 1e-9)));
    }
    server.setCaptureScale(window.windowNumber(), std::nullopt);
    // An absent rectangle keeps the window's own while the scale is replaced. Converting NaN or
    // infinity to an integer is undefined in C++, and a scale of 0 leaves no pixels, so such
    // geometry has to end without a strip before any pixel count is computed.
    for (const auto& [rect, scale] :
         std::vector<std::pair<std::optional<CGRect>, std::optional<CGFloat>>>{{std::nullopt, kNaN},
                                                                               {std::nullopt, kInfinity},
                                                                               {std::nullopt, 0.0},
                                                                               {CGRect{100, 60, kInfinity, 300}, 2.0},
                                                                               {CGRect{100, kNaN, 700, 300}, 2.0}}) {
        server.setFilterGeometry(window.windowNumber(), rect, scale);
        EXPECT_FALSE(strip(line).image);
    }
    server.setFilterGeometry(window.windowNumber(), std::nullopt, std::nullopt);
    EXPECT_TRUE(strip(line).image);
}

// ---- The run's decisions -----------------------------------------------------------------------

TEST_F(AlignmentRunTest, AManualOffsetAnswersWithoutAnyCapture) {
    AppOverrides manual;
    manual.verticalAlignmentOffset = 3.5;
    overrides.setOverrides("app:com.example.editor", manual);
    // With the capture broken, a run that tried one would return nothing. The answer therefore
    // shows that the manual offset is looked up first; it counts as certain, with 1 for both
    // scores and a line length of 0.
    sim.desktop().windowServer().fail(sim::SimCapturePath::windowImage);
    auto& field = editor(kLine);
    EXPECT_EQ(run(field, field.text()->caretRect()), (CLAR{3.5, 1, 1, std::nullopt, std::nullopt, true, 0}));
}

TEST_F(AlignmentRunTest, NothingIsMeasuredWithoutAWindowForAnExcludedApplicationOrForASmallLine) {
    auto& field = editor(kLine);
    field.text()->select(CFRange{43, 0});
    const CGRect caret = field.text()->caretRect();
    EXPECT_TRUE(run(field, caret)) << "the fixture measures";
    EXPECT_FALSE(await(runAlignment(field.element(), caret, NSFont::fontWithName("DejaVu Sans", 15).value(),
                                    std::nullopt, "com.example.editor")));
    EXPECT_FALSE(run(field, caret, 15, std::nullopt, "com.1password.1password"));
    // A line of 6.9 points: too narrow to measure.
    field.text()->replaceBounds(CFRange{0, 43}, CGRect{126, 106, 6.9, caret.height()});
    EXPECT_FALSE(run(field, caret));
}

TEST_F(AlignmentRunTest, TheCaptureRectangleIsCutAtTheCaret) {
    const CGRect line{100, 50, 200, 17};
    struct Case {
        CGFloat caretRight;
        CGFloat width;
    };
    // The line spans 100 to 300. A caret ending at 296, 4 points before the end, leaves it whole,
    // while one at 295.9 cuts it to 195.9. The last argument is the least width a cut may leave:
    // 107 gives exactly 7 and is cut, 106.9 would give 6.9, so the full 200 is kept.
    const std::vector<Case> cases{{296, 200}, {295.9, 195.9}, {107, 7}, {106.9, 200}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(captureRectangle(line, CGRect{c.caretRight - 2, 50, 2, 17}, 7).width(), c.width)
            << c.caretRight;
    }
}

TEST_F(AlignmentRunTest, WeakOrImplausibleMatchesGiveNothing) {
    const WindowStrip s{std::nullopt, 2, 1};
    const CGRect caret{300, 100, 2, 17};
    const CGRect wide{100, 100, 200, 17};
    struct Case {
        const char* name;
        CGFloat confidence, quality;
        std::optional<CGFloat> margin;
        std::int64_t characters;
        CGRect capture;
        bool result, meets;
        std::optional<bool> dark;
    };
    // The rows sit on both sides of the limits. Confidence 0.79 or quality 0.69 gives no result,
    // whereas 0.85 with 0.8 gives one marked as below the thresholds. So do two characters or a
    // capture 25 points wide, however strong the match. A capture may lie 17 points from the
    // caret, which is the caret's height, but not 17.1 in either direction.
    const std::vector<Case> cases{
        {"confidence 0.79", 0.79, 0.9, 0.5, 20, wide, false, false, std::nullopt},
        {"quality 0.69", 0.95, 0.69, 0.5, 20, wide, false, false, std::nullopt},
        {"0.85 and 0.8: below the thresholds", 0.85, 0.8, 0.5, 20, wide, true, false, std::nullopt},
        {"strong", 0.95, 0.9, 0.5, 20, wide, true, true, true},
        {"no polarity margin", 0.95, 0.9, std::nullopt, 20, wide, true, true, std::nullopt},
        {"a small margin", 0.95, 0.9, 0.19, 20, wide, true, true, std::nullopt},
        {"two characters", 0.95, 0.9, 0.5, 2, wide, true, false, std::nullopt},
        {"25 points wide", 0.95, 0.9, 0.5, 20, CGRect{100, 100, 25, 17}, true, false, std::nullopt},
        {"17 points above", 0.95, 0.9, 0.5, 20, CGRect{100, 83, 200, 17}, true, true, true},
        {"17.1 points above", 0.95, 0.9, 0.5, 20, CGRect{100, 82.9, 200, 17}, false, false, std::nullopt},
        {"17.1 points below", 0.95, 0.9, 0.5, 20, CGRect{100, 117.1, 200, 17}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        VA match;
        match.offset = 8;
        match.confidence = c.confidence;
        match.quality = c.quality;
        match.polarityMargin = c.margin;
        // Dark in each row, so an absent verifiedDarkMode means unverified, not light. It is
        // withheld when the result misses the thresholds, and when the margin is absent or as
        // small as 0.19.
        match.isDarkMode = true;
        match.screenshotContrast = 0.5;
        const auto r = resultOfMatch(match, c.characters, c.capture, caret, s);
        ASSERT_EQ(r.has_value(), c.result) << c.name;
        if (!r) continue;
        EXPECT_EQ(r->meetsQualityThresholds, c.meets) << c.name;
        EXPECT_EQ(r->verifiedDarkMode, c.dark) << c.name;
        // The match is in pixels from the strip's top: 8 / 2 = 4 points, less the inset of 1,
        // gives 3. The distance between the capture's top and the caret's is then added, so a
        // capture 17 points above gives 3 - 17 = -14.
        EXPECT_DOUBLE_EQ(r->offset, 8 / 2.0 - 1 + (c.capture.minY() - caret.minY())) << c.name;
    }
}

TEST_F(AlignmentRunTest, DebugLabelsFollowTheDirectorysNumbers) {
    EXPECT_EQ(debugLabel(1), "001");
    EXPECT_EQ(debugLabel(42), "042");
    EXPECT_EQ(debugLabel(1234), "1234");
    const auto directory = testing::renderPath("screencontext_tests", "alignment_debug").parent_path() / "debug_run";
    // Images left by an earlier run of this test would raise the number the seed finds.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "041_screenshot.png") << "x";
    std::ofstream(directory / "notes.txt") << "x";
    std::ofstream(directory / "7_other.png") << "x";
    // The seed is the highest number in use, compared as a number: 7_other.png sorts after
    // 041_screenshot.png as text but does not win, and notes.txt has none.
    EXPECT_EQ(debugNumberSeed(directory.string()), 41);
    EXPECT_EQ(debugNumberSeed(""), 0);
    EXPECT_EQ(debugNumberSeed((directory / "missing").string()), 0);

    // The first run after the seed is 042; its strip lands there with diagnostics on.
    Settings::alignmentDebugDirectory().setValue(directory.string());
    Settings::alignmentDiagnosticLogging().setValue(true);
    auto& field = editor(kLine);
    field.text()->select(CFRange{43, 0});
    (void)run(field, field.text()->caretRect());
    EXPECT_TRUE(std::filesystem::exists(directory / "042_screenshot.png"));
    EXPECT_TRUE(std::filesystem::exists(directory / "042_search_side_by_side.png")) << "the aligner's images";
    // Without diagnostics nothing is written, and the number still counts.
    Settings::alignmentDiagnosticLogging().setValue(false);
    (void)run(field, field.text()->caretRect());
    EXPECT_FALSE(std::filesystem::exists(directory / "043_screenshot.png"));
    Settings::alignmentDiagnosticLogging().setValue(true);
    (void)run(field, field.text()->caretRect());
    EXPECT_TRUE(std::filesystem::exists(directory / "044_screenshot.png"));

    resetDebugNumberForTesting();
    Settings::alignmentDebugDirectory().reset();
    EXPECT_EQ(debugNumberSeed(Settings::alignmentDebugDirectory().value()), 0) << "unset: the first label is 001";
}

TEST_F(AlignmentRunTest, ASizeFactorForcesTheSingleSizeAligner) {
    auto& field = editor(kLine);
    field.text()->select(CFRange{43, 0});
    const CGRect caret = field.text()->caretRect();
    const auto searched = run(field, caret);
    ASSERT_TRUE(searched);
    EXPECT_EQ(searched->detectedFontSize, 15);
    AppOverrides factor;
    factor.fontSizeAdjustmentFactor = 1.1;
    overrides.setOverrides("app:com.example.editor", factor);
    const auto single = run(field, caret);
    ASSERT_TRUE(single);
    // The single-size aligner reports no size, which is how the test tells which aligner ran. Its
    // offset still has to agree with the search's to within half a point.
    EXPECT_EQ(single->detectedFontSize, std::nullopt);
    EXPECT_NEAR(single->offset, searched->offset, 0.5);
}

// ---- On simulated fields -----------------------------------------------------------------------

TEST_F(AlignmentRunTest, FieldsInBothThemesAtBothScalesAndInABrowser) {
    enum class Path { direct, wholeWindow, captureFramework };
    struct Case {
        const char* name;
        bool dark;
        CGFloat scale;
        bool browser;
        CGFloat glyphOffset;
        Path path;
        CGFloat top;  // of the field's line box, 0.4 below the window's top edge for the last
    };
    const std::vector<Case> cases{
        {"light", false, 2, false, 0, Path::direct, 106},
        {"dark", true, 2, false, 0, Path::direct, 106},
        {"light at 1", false, 1, false, 0, Path::direct, 106},
        {"dark at 1", true, 1, false, 0, Path::direct, 106},
        {"browser", false, 2, true, 0, Path::direct, 106},
        {"glyphs a point low", false, 2, false, 1, Path::direct, 106},
        {"whole window", false, 2, false, 0, Path::wholeWindow, 106},
        {"capture framework at 2.5", true, 2.5, false, 0, Path::captureFramework, 106},
        {"at the window's top edge", false, 2, false, 0, Path::wholeWindow, 60.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.desktop().setDarkMode(c.dark);
        sim.desktop().windowServer().setCaptureScale(window.windowNumber(), c.scale);
        // The list setting chooses between the framework and the other two paths; the second
        // setting then separates the direct path from the whole window.
        Settings::useWindowListStripCapture().setValue(c.path != Path::captureFramework);
        Settings::captureStripRectDirectly().setValue(c.path == Path::direct);
        const std::string text = kLine + "\nand a line past the caret\nand one more";
        // The frame starts 6 points above the wanted top to make up for the inset. In the last
        // case the line is at 60.4 in a window that begins at 60, so the strip gets 0.4 of margin
        // above instead of 1.
        const sim::TextFieldSpec shape{.frame = CGRect{120, c.top - 6, 640, 160},
                                       .text = text,
                                       .insets = NSEdgeInsets{6, 6, 6, 6},
                                       .font = sim::SimFont{"DejaVu Sans", 15}};
        sim::SimElement& field =
            c.browser ? window.addWebArea("https://example.com/", CGRect{110, 90, 680, 200}).addTextArea(shape)
                      : window.addTextArea(shape);
        sim.desktop().windowServer().setGlyphOffset(field, c.glyphOffset);
        field.text()->select(CFRange{43, 0});
        const CGRect caret = field.text()->caretRect();
        ASSERT_NEAR(caret.minY(), c.top, 1e-9);
        const auto r = run(field, caret);
        ASSERT_TRUE(r);
        // The tolerance is one captured pixel in points: 1 at scale 1, 0.5 at scale 2 and 0.4 at
        // scale 2.5.
        EXPECT_NEAR(r->offset, c.glyphOffset, 1 / c.scale);
        EXPECT_EQ(r->detectedFontSize, 15);
        EXPECT_TRUE(r->meetsQualityThresholds);
        EXPECT_EQ(r->verifiedDarkMode, c.dark);
        EXPECT_EQ(r->actualLineLength, 43);
        // The cases share one window, and a field left behind would lie under the next one and be
        // captured with it.
        field.remove();
    }
}

// A run that would capture what the last one measured answers its finding instead. Each case
// measures once, then makes every capture fail and changes one thing: a run that captures
// again finds nothing, one that answers the last finding finds what it found.
TEST_F(AlignmentRunTest, ARunCapturesOnlyWhenWhatItMeasuredCanHaveChanged) {
    std::string text = kLine;
    for (int i = 0; i < 12; ++i) text += "\nline " + std::to_string(i);
    auto& field = editor(text);
    struct Case {
        const char* name;
        // Receives the first run's caret and may also change the clock, the window or the field
        // before it returns the second run's caret.
        std::function<CGRect(CGRect caret)> change;  // the caret of the second run
        CGFloat size;
        bool captures;
    };
    const auto caretAt = [&](std::int64_t index) {
        field.text()->select(CFRange{index, 0});
        return field.text()->caretRect();
    };
    // The first caret is at index 36, so 42 and 43 stand for growth by 6 and by 7. Index 50 is the
    // end of the second line: the first ends at 43 and the next one's six characters begin at 44.
    const std::vector<Case> cases{
        {"nothing", [](CGRect caret) { return caret; }, 15, false},
        {"the line grown by 6 characters", [&](CGRect) { return caretAt(42); }, 15, false},
        {"the line grown by 7 characters", [&](CGRect) { return caretAt(43); }, 15, true},
        {"9 s later", [&](CGRect caret) { return runtime.advance(9s), caret; }, 15, false},
        {"10 s later", [&](CGRect caret) { return runtime.advance(10s), caret; }, 15, true},
        {"the font's size", [](CGRect caret) { return caret; }, 16, true},
        {"the window resized",
         [&](CGRect caret) {
             return window.resize({720, 300}), caret;
         },
         15, true},
        {"the window moved",
         [&](CGRect) {
             return window.move({110, 60}), caretAt(36);
         },
         15, true},
        {"the field scrolled", [&](CGRect) { return field.text()->scrollToLine(1), caretAt(36); }, 15, true},
        {"the caret on another line", [&](CGRect) { return caretAt(50); }, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field.text()->scrollToLine(0);
        // Starts empty in each case, so the first run has nothing to answer from and must capture.
        // This also keeps a window resized or moved by one case from mattering to the next.
        std::optional<LastMeasurement> last;
        const auto measure = [&](CGRect caret, CGFloat size) {
            return await(runAlignment(field.element(), caret, NSFont::fontWithName("DejaVu Sans", size).value(),
                                      window.windowNumber(), "com.example.editor", &last));
        };
        sim.desktop().windowServer().fail(sim::SimCapturePath::windowImage, false);
        const auto first = measure(caretAt(36), 15);
        ASSERT_TRUE(first) << "the fixture measures";
        ASSERT_TRUE(last);
        EXPECT_EQ(last->result, first);
        // From here a run that captures returns nothing and one that answers from last returns the
        // first result, so the return value alone tells them apart.
        sim.desktop().windowServer().fail(sim::SimCapturePath::windowImage);
        const CGRect caret = c.change(caretAt(36));
        const auto second = measure(caret, c.size);
        EXPECT_EQ(second, c.captures ? std::nullopt : first);
        // What a failed capture found is remembered too: the same run again captures nothing.
        sim.desktop().windowServer().fail(sim::SimCapturePath::windowImage, false);
        // Captures work again, so where the second run had failed, a new capture would find a
        // result. Getting nothing once more shows that the empty finding was kept in last and
        // answered from there.
        EXPECT_EQ(measure(caret, c.size), second);
    }
    sim.desktop().windowServer().fail(sim::SimCapturePath::windowImage, false);
}

// Typing along a line whose text sits 3 points below the caret the field reports: one run, the
// display's lookup gets the offset and the size, and a refresh after 10 s, started once a
// suggestion is drawn, replaces the entry.
TEST_F(AlignmentRunTest, EndToEndThroughTheCache) {
    auto& field = editor(kLine + "\nsecond line");
    const NSFont font = NSFont::fontWithName("DejaVu Sans", 15).value();
    int runs = 0;
    CLAC::Run previous;
    mainQueue().enqueue([&] {
        CLAC::shared().removeAll();
        // Counts the runs and passes each one on to the real runAlignment, without a last
        // measurement to answer from. What is reused in this test is therefore the cache's doing.
        previous = CLAC::shared().setRun([&runs](CLAC::Request r) {
            ++runs;
            return runAlignment(std::move(r.element), r.caretRect, std::move(r.font), r.windowNumber,
                                std::move(r.bundleIdentifier));
        });
    });
    runtime.runUntilIdle();
    const auto caretAt = [&](std::int64_t index) {
        field.text()->select(CFRange{index, 0});
        CGRect caret = field.text()->caretRect();
        // Coordinates grow downwards, so subtracting 3 puts the reported caret above the text, and
        // the measured offset comes out near +3.
        caret.origin.y -= 3;
        return caret;
    };
    const auto type = [&](std::int64_t index) {
        await(
            alignCaretLine(field.element(), caretAt(index), font, window.windowNumber(), "com.example.editor", index));
    };
    // From 20 to 26 the line grows by 6, one short of the growth that has a short line measured
    // again, and the clock stands still meanwhile.
    for (std::int64_t index = 20; index <= 26; ++index) type(index);
    EXPECT_EQ(runs, 1) << "one run serves the whole line";

    const CGRect caret = caretAt(26);
    const auto found = await(awaitAlignment(window.windowNumber(), font, caret));
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->offset, 3, 0.5);
    EXPECT_EQ(found->detectedFontSize, 15);

    runtime.advance(10s);
    type(27);
    EXPECT_EQ(runs, 1) << "the refresh waits for the suggestion to be drawn";
    mainQueue().enqueue([] { armWaitingRefresh(); });
    runtime.advance(CLAC::kRefreshQuietPeriod);
    EXPECT_EQ(runs, 2) << "refreshed after 10 s, once the typing paused";
    EXPECT_TRUE(await(awaitAlignment(window.windowNumber(), font, caret)));

    // The strip as captured, and a suggestion drawn on it at the reported offset.
    const CGRect line = field.text()->reportedBounds(CFRange{0, 27});
    const WindowStrip s = strip(line);
    ASSERT_TRUE(s.image);
    ASSERT_TRUE(s.image->writePNG(testing::renderPath("screencontext_tests", "caret_line_strip")));
    // Twice the strip's height, to hold two copies. The origin is at the bottom left, so the one
    // drawn at y = height is the upper copy; it stays as captured, for comparison with the lower
    // one that gets the suggestion.
    auto context = CGContext::bitmap(s.image->width(), s.image->height() * 2, 8, CGColorSpace::sRGB(),
                                     CGImageAlphaInfo::premultipliedLast);
    ASSERT_TRUE(context);
    context->draw(*s.image, CGRect(0, static_cast<CGFloat>(s.image->height()), static_cast<CGFloat>(s.image->width()),
                                   static_cast<CGFloat>(s.image->height())));
    context->draw(*s.image,
                  CGRect(0, 0, static_cast<CGFloat>(s.image->width()), static_cast<CGFloat>(s.image->height())));
    // Top-left points of the strip, the lower copy: the suggestion's line top at the caret's
    // top plus the offset.
    context->translateBy(0, static_cast<CGFloat>(s.image->height() * 2));
    // Flips the vertical axis and scales to points, so that the positions below can be given from
    // the top in the units of the measurement.
    context->scaleBy(s.scale, -s.scale);
    const CGFloat stripTop = line.minY() - s.topInset;
    // The caret's top plus the offset is the text's top on the screen. Taking off the strip's top
    // makes it relative to the strip, and the strip's height in points moves it to the lower copy.
    // With the text at 106, the caret at 103, an offset of 3 and an inset of 1, that is 103 + 3 -
    // 105 = 1 point below the lower copy's top.
    const CGFloat top = caret.minY() + found->offset - stripTop + static_cast<CGFloat>(s.image->height()) / s.scale;
    const FontFace face = FontRegistry::resolve("DejaVu Sans").value();
    // Text is placed by its baseline, so the ascender is added to the line's top.
    context->drawText(u"The quick brown fox jumps over", face, *found->detectedFontSize,
                      CGColor::srgb(0.8, 0.1, 0.1, 1), {0, top + font.ascender()});
    const auto sideBySide = context->makeImage();
    ASSERT_TRUE(sideBySide);
    ASSERT_TRUE(sideBySide->writePNG(testing::renderPath("screencontext_tests", "caret_line_suggestion")));

    // The installed run refers to the local counter, so it has to be replaced, and the queue
    // drained, before this function returns.
    mainQueue().enqueue([&] {
        CLAC::shared().setRun(previous);
        CLAC::shared().removeAll();
    });
    runtime.runUntilIdle();
}

}  // namespace
}  // namespace quillet::CursorLineAlignment

/*
 * Drives the simulated terminal as a program and a user would, then checks it from three sides:
 * its own rows and input, the answers of the accessibility interface, and the pixels it draws. The
 * fixture's helpers query the focused field through accessibility calls, so they cover the text
 * model that publish fills as well as the terminal's state. The drawing tests render the current
 * snapshot into a bitmap at scale 2, or the whole window through the window server, and compare
 * brightness in chosen cells. Two of them also write the image out as a PNG.
 */
#include "platform/sim/sim_terminal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/image_io.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_layout.h"
#include "platform/sim/sim_text_model.h"
#include "support/test_env.h"

namespace quillet::sim {
namespace {

// The border character is three bytes in UTF-8, so the string constructor that repeats a single
// char can't build it.
std::string repeated(const char* piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

class SimTerminalTest : public SimTest {
protected:
    // What the accessibility interface answers for the focused terminal field.
    std::string axText(const SimTerminal& t) {
        CFType value;
        EXPECT_EQ(AXUIElementCopyAttributeValue(t.field().element(), NSAccessibilityValueAttribute, value),
                  kAXErrorSuccess);
        return value.string().value_or("");
    }
    // A missing value comes back as {-1, -1}, which no valid caret position equals, so the
    // comparison in the test fails visibly.
    CFRange axSelection(const SimTerminal& t) {
        CFType value;
        EXPECT_EQ(AXUIElementCopyAttributeValue(t.field().element(), NSAccessibilitySelectedTextRangeAttribute, value),
                  kAXErrorSuccess);
        const auto v = value.axValue();
        return v ? AXValueGetValue<CFRange>(*v).value_or(CFRange{-1, -1}) : CFRange{-1, -1};
    }
    // Location and length are in UTF-16 units of the joined text, where every line feed between
    // rows counts as one.
    CGRect axBounds(const SimTerminal& t, std::int64_t location, std::int64_t length = 1) {
        CFType out;
        EXPECT_EQ(AXUIElementCopyParameterizedAttributeValue(t.field().element(),
                                                             NSAccessibilityBoundsForRangeParameterizedAttribute,
                                                             CFType(AXValue(CFRange{location, length})), out),
                  kAXErrorSuccess);
        const auto v = out.axValue();
        return v ? AXValueGetValue<CGRect>(*v).value_or(CGRect()) : CGRect();
    }
};

TEST_F(SimTerminalTest, RowsAreCellsAndWideCharactersTakeTwo) {
    SimTerminal t(sim.desktop(), {.columns = 10, .rows = 4, .fontSize = 10});
    t.print("ab\n\u6F22x");
    // Lets pending work finish before the text is read through accessibility.
    runtime.runUntilIdle();
    EXPECT_EQ(axText(t), "ab\n\u6F22x");
    const CGRect a = axBounds(t, 0);
    const CGRect wide = axBounds(t, 3);
    const CGRect x = axBounds(t, 4);
    EXPECT_DOUBLE_EQ(a.width(), t.cellWidth());
    EXPECT_DOUBLE_EQ(wide.width(), 2 * t.cellWidth());
    EXPECT_DOUBLE_EQ(wide.minX(), a.minX());
    EXPECT_DOUBLE_EQ(wide.minY(), a.minY() + t.lineHeight());
    EXPECT_DOUBLE_EQ(x.minX(), a.minX() + 2 * t.cellWidth());

    // Output wider than the terminal wraps at its columns; a wide character that would
    // straddle the edge goes to the next row.
    t.print("123456789\u6F22" + std::string(12, 'y'));
    EXPECT_EQ(t.row(2), "123456789");
    // Nine digits and a wide character would need 11 cells. On the next row the wide character
    // takes two cells and eight letters fill it to ten, which leaves four of the twelve for row 4.
    EXPECT_EQ(t.row(3), "\u6F22yyyyyyyy");
    EXPECT_EQ(t.row(4), "yyyy");
}

TEST_F(SimTerminalTest, ASecondCellMarkTakesNoCellOfItsOwn) {
    SimTerminal t(sim.desktop(), {.columns = 10, .fontSize = 10, .marksWideSecondCells = true});
    // The length is given because the string holds a NUL that would end it early: three bytes for
    // the wide character, then x, NUL and y.
    t.print(std::string("\u6F22x\0y", 6));
    // The first U+0000 is the mark added after the wide character; the second is the one that was
    // printed.
    EXPECT_EQ(t.utf16Text(), std::u16string(u"\u6F22\0x\0y", 5));
    const CGRect wide = axBounds(t, 0);
    EXPECT_DOUBLE_EQ(axBounds(t, 1).width(), 0) << "the mark after the wide character";
    EXPECT_DOUBLE_EQ(axBounds(t, 2).minX(), wide.minX() + 2 * t.cellWidth());
    EXPECT_DOUBLE_EQ(axBounds(t, 3).width(), t.cellWidth()) << "a NUL after a Latin letter is an empty cell";
}

TEST_F(SimTerminalTest, TypingEditsOnlyThePromptRow) {
    SimTerminal t(sim.desktop(), {.columns = 20});
    t.print("$ claude");
    t.showAgent({.output = {"Hello."}});
    const std::string border = repeated("\u2500", 20);
    // The rows are now the command, the output, a border, the prompt at row 3, a border and the
    // hint.
    t.type("fix it");
    EXPECT_EQ(t.text(), "$ claude\nHello.\n" + border + "\n\u276F fix it\n" + border + "\n  ? for shortcuts");
    EXPECT_EQ(t.input(), "fix it");
    EXPECT_EQ(axSelection(t).location, t.cursorOffset());

    // Puts the cursor between "fix " and "it", so the letter typed next gives "fix sit".
    t.moveCursor(-2);
    t.type("s");
    EXPECT_EQ(t.input(), "fix sit");
    // Five characters stand before the cursor; the other five calls have to do nothing and leave
    // the prompt's own two units alone.
    for (int i = 0; i < 10; ++i) t.deleteBackward();
    EXPECT_EQ(t.input(), "it") << "deleting stops at the input's start";
    EXPECT_EQ(t.row(3), "\u276F it");

    // The agent redraws its screen with more output: the input and the cursor stay.
    t.showAgent({.output = {"Hello.", "Working\u2026"}});
    // One more output row moves the prompt from row 3 to row 4.
    EXPECT_EQ(t.row(4), "\u276F it");
    EXPECT_EQ(t.row(2), "Working\u2026");
    // The cursor was at the input's start, two units from its end, and the redraw keeps that
    // distance, so the new character lands in front.
    t.type("!");
    EXPECT_EQ(t.input(), "!it");
    // Row 6 is the hint under the lower border; rewriting it must not touch the input.
    t.setRow(6, "  esc to interrupt");
    EXPECT_EQ(t.row(6), "  esc to interrupt");
    EXPECT_EQ(t.input(), "!it");
}

TEST_F(SimTerminalTest, TheAgentInterfaces) {
    SimTerminal t(sim.desktop(), {.columns = 12});
    t.showAgent({.kind = AgentInterface::chevronPrompt, .output = {"Done."}});
    t.type("next");
    // The hint is far longer than the 12 columns and still stays one row, as hints are not
    // wrapped.
    EXPECT_EQ(t.text(), "Done.\n\n\u203A next\n\n  \u23CE send \u00B7 ctrl+j newline \u00B7 esc to interrupt");

    SimTerminal menu(sim.desktop(), {.columns = 12});
    // Empty braces leave the optional without a value, so the menu shows its own hints. The
    // explicit empty vector further down asks for none.
    menu.showAgent({.kind = AgentInterface::choiceMenu, .output = {"Proceed?"}, .choices = {"Yes", "No"}, .hints = {}});
    menu.type("wait");
    EXPECT_EQ(menu.text(), "Proceed?\n  1. Yes\n  2. No\n\u276F 3. wait\n" + repeated("\u2500", 12) +
                               "\n  Esc to cancel \u00B7 Tab to amend");
    menu.showAgent({.kind = AgentInterface::choiceMenu,
                    .output = {"Proceed?"},
                    .choices = {"Yes"},
                    .hints = std::vector<std::string>{}});
    // With one choice left the selected entry is renumbered from 3 to 2, while the typed answer is
    // carried over.
    EXPECT_EQ(menu.text(), "Proceed?\n  1. Yes\n\u276F 2. wait\n" + repeated("\u2500", 12));
}

TEST_F(SimTerminalTest, DroppedTrailingSpacesStillMoveTheCursor) {
    for (const bool drops : {false, true}) {
        SimTerminal t(sim.desktop(), {.columns = 20, .fontSize = 10, .dropsTrailingSpaces = drops});
        t.showAgent({.output = {"out"}});
        t.type("ab   ");
        const std::string shown = drops ? "\u276F ab" : "\u276F ab   ";
        const std::string border = repeated("\u2500", 20);
        EXPECT_EQ(t.text(), "out\n" + border + "\n" + shown + "\n" + border + "\n  ? for shortcuts");
        EXPECT_EQ(t.row(2), "\u276F ab   ") << "the terminal itself keeps the spaces";
        // The offset of the letter b, found in the text itself so that it holds in both variants.
        const std::int64_t b = static_cast<std::int64_t>(t.utf16Text().find(u"ab")) + 1;
        const CGRect box = axBounds(t, b);
        // Three typed spaces follow b, so the cursor's cell is three cells beyond b's right edge
        // whether or not the text shows them.
        EXPECT_DOUBLE_EQ(t.cursorCell().minX(), box.maxX() + 3 * t.cellWidth()) << drops;
        EXPECT_DOUBLE_EQ(t.cursorCell().minY(), box.minY());
        // The caret stands where the cursor is, even past the row's text.
        EXPECT_EQ(t.cursorOffset(), b + 4);
        // One unit for b and three for the spaces. With the spaces dropped this offset falls among
        // the border's units below, still inside the whole text, so the limit in publish doesn't
        // change it.
        EXPECT_EQ(axSelection(t).location, b + 4);
    }
}

TEST_F(SimTerminalTest, TheAccessibilityCaretCanBeScripted) {
    SimTerminal t(sim.desktop(), {.columns = 20});
    t.showAgent({.kind = AgentInterface::chevronPrompt});
    t.type("abc");
    // The text begins with the blank row's line feed and the two-unit prompt, so offset 3 is just
    // before "abc" while the cursor is after it.
    t.setAccessibilityCaret(3);
    runtime.runUntilIdle();
    EXPECT_EQ(axSelection(t).location, 3);
    t.type("d");
    EXPECT_EQ(axSelection(t).location, 3) << "a scripted caret stays where it was put";
    t.setAccessibilityCaret(1000);
    // An offset beyond the text is held to its end.
    EXPECT_EQ(axSelection(t).location, static_cast<std::int64_t>(t.utf16Text().size()));
    t.setAccessibilityCaret(std::nullopt);
    EXPECT_EQ(axSelection(t).location, t.cursorOffset());
}

TEST_F(SimTerminalTest, TheScrollbackScrollsToItsLastPage) {
    SimTerminal t(sim.desktop(), {.columns = 20, .rows = 5, .fontSize = 10});
    // Each call adds one row, although the strings have no line feed. The agent's screen adds five
    // more, so there are 35 rows and the page of five starts at row 30.
    for (int i = 0; i < 30; ++i) t.print("line " + std::to_string(i));
    t.showAgent({.output = {"answer"}});
    t.type("q");
    EXPECT_EQ(t.firstVisibleRow(), static_cast<std::int64_t>(t.rowCount()) - 5);
    // The default window origin plus the height of the title bar.
    const CGFloat areaTop = 100 + 28;
    EXPECT_LT(t.field().text()->characterBox(0).minY(), areaTop) << "the first rows are scrolled away";
    // The cursor's row is on the page, inside the window.
    const CGRect cell = t.cursorCell();
    const SimTextLayout lay = t.layout();
    const CFRange visible = lay.visibleRange();
    EXPECT_GE(t.cursorOffset(), visible.location);
    EXPECT_LE(t.cursorOffset(), visible.location + visible.length);
    EXPECT_GT(cell.minY(), areaTop);
    // The 8 is the inset of 4 points above and below the five rows.
    EXPECT_LT(cell.maxY(), areaTop + 5 * t.lineHeight() + 8 + 1e-9);
}

// The text area drawn at scale 2, user space in the desktop's top-left points.
CGImage drawn(const SimTerminal& t) {
    constexpr CGFloat kScale = 2;
    const CGRect area = t.textAreaFrame();
    auto context = CGContext::bitmap(static_cast<std::size_t>(area.width() * kScale),
                                     static_cast<std::size_t>(area.height() * kScale), 8, CGColorSpace::sRGB(),
                                     CGImageAlphaInfo::premultipliedLast);
    // A bitmap context has its origin at the bottom left. Moving up by the full height and
    // flipping y puts it at the top left, and the last shift brings the text area's corner there,
    // so desktop points can be used directly.
    context->translateBy(0, area.height() * kScale);
    context->scaleBy(kScale, -kScale);
    context->translateBy(-area.minX(), -area.minY());
    SimTerminal::draw(*context, *t.appearance());
    return *context->makeImage();
}

// The mean of the red, green and blue bytes over a rectangle in points, 0 to 1.
double meanBrightness(const CGImage& image, const SimTerminal& t, const CGRect& points) {
    const CGRect area = t.textAreaFrame();
    // The factor 2 has to match the scale used in drawn. The rectangle must lie inside the image
    // and cover at least one pixel, since the sum is divided by the pixel count.
    const auto x0 = static_cast<std::size_t>((points.minX() - area.minX()) * 2);
    const auto y0 = static_cast<std::size_t>((points.minY() - area.minY()) * 2);
    const auto x1 = static_cast<std::size_t>((points.maxX() - area.minX()) * 2);
    const auto y1 = static_cast<std::size_t>((points.maxY() - area.minY()) * 2);
    double sum = 0;
    for (std::size_t y = y0; y < y1; ++y) {
        for (std::size_t x = x0; x < x1; ++x) {
            // Rows are stepped by bytesPerRow, which may exceed four bytes a pixel times the
            // width; the fourth byte, alpha, is left out of the sum.
            const std::uint8_t* p = image.pixelData().data() + y * image.bytesPerRow() + 4 * x;
            sum += p[0] + p[1] + p[2];
        }
    }
    return sum / (3.0 * 255 * static_cast<double>((x1 - x0) * (y1 - y0)));
}

TEST_F(SimTerminalTest, TheCaretIsDrawnInItsCellInEachSchemeAndPhase) {
    struct Case {
        const char* name;
        bool dark;
        TerminalCaretShape shape;
        bool blinkOn;
        // A bar covers a quarter of the cell, so in the dark scheme the mean is 0.12 + 0.25 * 0.68
        // = 0.29.
        double caretCell;  // brightness of the cursor's cell, the background being 0.12 or 1
    };
    const Case cases[] = {
        {"dark block", true, TerminalCaretShape::block, true, 0.8},
        {"dark bar", true, TerminalCaretShape::bar, true, 0.12 + 0.25 * (0.8 - 0.12)},
        {"dark blink off", true, TerminalCaretShape::block, false, 0.12},
        {"light block", false, TerminalCaretShape::block, true, 0.2},
        {"light blink off", false, TerminalCaretShape::block, false, 1.0},
    };
    for (const Case& c : cases) {
        SimTerminal t(sim.desktop(), {.columns = 20, .rows = 6, .caretShape = c.shape, .darkScheme = c.dark});
        t.showAgent({.output = {"Hello \u6F22\u5B57"}});
        // The trailing space puts the cursor on an empty cell, with no glyph in it or right after
        // it to disturb the measured brightness.
        t.type("ab ");
        t.setBlinkOn(c.blinkOn);
        const CGImage image = drawn(t);
        const CGRect cursor = t.cursorCell();
        const double background = c.dark ? 0.12 : 1.0;
        EXPECT_NEAR(meanBrightness(image, t, cursor), c.caretCell, 0.02) << c.name;
        // The block's antialiased edge reaches a little into the next cell.
        EXPECT_NEAR(meanBrightness(image, t, cursor.offsetBy(t.cellWidth(), 0)), background, 0.04) << c.name;
        // Two cells on, the caret's edge no longer has any influence, so the tolerance is tighter.
        EXPECT_NEAR(meanBrightness(image, t, cursor.offsetBy(2 * t.cellWidth(), 0)), background, 0.01) << c.name;
        // The typed letters show: their cells differ from the background.
        const CGRect b = t.field().text()->characterBox(static_cast<std::int64_t>(t.utf16Text().find(u"ab")) + 1);
        EXPECT_GT(std::abs(meanBrightness(image, t, b) - background), 0.05) << c.name;
        if (std::string(c.name) == "dark block") {
            auto data = std::make_shared<Bytes>();
            auto destination = CGImageDestinationCreateWithData(data, kUTTypePNG, 1);
            CGImageDestinationAddImage(destination, image);
            ASSERT_TRUE(CGImageDestinationFinalize(destination));
            std::ofstream(testing::renderPath("platform_sim_tests", "terminal_agent_prompt"), std::ios::binary)
                .write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
        }
    }
}

TEST_F(SimTerminalTest, TheWindowServerDrawsTheTerminalsCells) {
    SimTerminal t(sim.desktop(), {.columns = 40, .rows = 8, .darkScheme = false});
    t.showAgent({.kind = AgentInterface::choiceMenu,
                 .output = {"Edit src/parser.cpp?"},
                 .choices = {"Yes", "Yes, and don't ask again"}});
    t.type("only the header");
    const auto window = sim.desktop().windowServer().renderWindow(t.window());
    ASSERT_TRUE(window);
    // The window's pixels over the cursor's cell show the light scheme's caret, and those of
    // the cell after it the background.
    auto pixel = [&](CGPoint p) {
        // The window's corner is at the default origin (100, 100) and the image has two pixels a
        // point. Reading the first byte is enough, as the colours compared are pure greys.
        const auto x = static_cast<std::size_t>((p.x - 100) * 2), y = static_cast<std::size_t>((p.y - 100) * 2);
        return window->pixelData()[y * window->bytesPerRow() + 4 * x];
    };
    const CGRect cursor = t.cursorCell();
    // The light scheme's caret is 0.2, and 0.2 * 255 = 51; its white background gives 255.
    EXPECT_EQ(pixel(CGPoint{cursor.midX(), cursor.midY()}), 51);
    EXPECT_EQ(pixel(CGPoint{cursor.midX() + t.cellWidth(), cursor.midY()}), 255);
    auto data = std::make_shared<Bytes>();
    auto destination = CGImageDestinationCreateWithData(data, kUTTypePNG, 1);
    CGImageDestinationAddImage(destination, *window);
    ASSERT_TRUE(CGImageDestinationFinalize(destination));
    std::ofstream(testing::renderPath("platform_sim_tests", "terminal_choice_menu"), std::ios::binary)
        .write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
}

TEST_F(SimTerminalTest, ABlockOverACharacterShowsTheCharacterInverted) {
    SimTerminal t(sim.desktop(), {.columns = 20, .rows = 6});
    t.showAgent({});
    t.type("MMM");
    // Leaves the cursor on the second of the three letters, so the block has a character under it.
    t.moveCursor(-2);
    const CGImage image = drawn(t);
    const CGRect cursor = t.cursorCell();
    const double onLetter = meanBrightness(image, t, cursor);
    // A bare block would measure 0.8 and a bare background about 0.12. A mean between the two
    // limits shows that both the block and the dark letter on it were drawn.
    EXPECT_LT(onLetter, 0.75) << "the letter is cut out of the block";
    EXPECT_GT(onLetter, 0.3);
}

}  // namespace
}  // namespace quillet::sim

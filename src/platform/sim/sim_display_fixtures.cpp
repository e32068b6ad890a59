/*
 * Builds screen layouts, fields and sample texts with fixed geometry, so that tests can work out
 * caret positions by hand. The element builders add a window to the given application and return
 * the field inside it, while the texts are static strings that stay valid by reference.
 */
#include "platform/sim/sim_display_fixtures.h"

namespace quillet::sim {

std::vector<ScreenSpec> DisplayFixtures::secondScreenRightOfPrimary() {
    return {{{0, 0, 1440, 900}, std::nullopt, 2}, {{1440, 0, 1920, 1080}, std::nullopt, 1}};
}

std::vector<ScreenSpec> DisplayFixtures::secondScreenLeftOfPrimary() {
    return {{{0, 0, 1440, 900}, std::nullopt, 2}, {{-1920, 0, 1920, 1080}, std::nullopt, 1}};
}

SimElement& DisplayFixtures::addSingleLineFieldNearRightEdge(SimApp& app, CGFloat screenMaxX, const std::string& text) {
    // With a screen edge at 1440 the window spans x 1040 to 1420 and the field 1120 to 1420.
    SimWindow& window = app.addWindow({.title = "Search", .frame = {screenMaxX - 400, 200, 380, 120}});
    return window.addTextField({.frame = CGRect{screenMaxX - 320, 240, 300, 22}, .text = text});
}

SimElement& DisplayFixtures::addWrappedParagraphArea(SimApp& app, CGPoint origin) {
    SimWindow& window = app.addWindow({.title = "Notes", .frame = {origin.x, origin.y, 440, 320}});
    SimElement& area =
        window.addTextArea({.frame = CGRect{origin.x + 20, origin.y + 40, 400, 260}, .text = wrappedParagraphText()});
    return area;
}

const std::string& DisplayFixtures::mixedDirectionLine() {
    static const std::string line = "\u05e9\u05dc\u05d5\u05dd Quillet \u05e2\u05d5\u05dc\u05dd ";
    return line;
}

const std::string& DisplayFixtures::wrappedParagraphText() {
    // A 400-point line holds at most 51 cells of 7.8 points, and the second paragraph has 87
    // characters, so it must wrap.
    static const std::string text =
        "A first paragraph.\n  The second paragraph runs on for long enough that it wraps at least once in the area ";
    return text;
}

}  // namespace quillet::sim

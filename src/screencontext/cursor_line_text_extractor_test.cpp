#include "screencontext/cursor_line_text_extractor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/accessibility/ax_names.h"
#include "platform/accessibility/ax_value.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_marker.h"

namespace quillet::CursorLineTextExtractor {
namespace {

TEST(CursorLineTextExtractor, SplitAfterTheLastInvisibleCharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<InvisibleSplit> expected;
    };
    const std::vector<Case> cases{
        {"none", "plain text", std::nullopt},
        {"empty", "", std::nullopt},
        {"object replacement", "ab\uFFFCcd", InvisibleSplit{3, 3, 2, 2}},
        {"the last of two", "a\u200Bb\u2060cd", InvisibleSplit{4, 4, 2, 2}},
        {"the replacement character counts here", "x\uFFFDy", InvisibleSplit{2, 2, 1, 1}},
        {"list marker", "\uE507Item", InvisibleSplit{1, 1, 4, 4}},
        {"only invisible", "\u200B\uFEFF", InvisibleSplit{2, 2, 0, 0}},
        // A joiner joins the character before it: the offset after it starts the next one.
        {"joiner ends a cluster", "a\u200Db", InvisibleSplit{2, 1, 1, 1}},
        // A joiner followed by a combining mark ends inside a cluster: the character counts.
        {"inside a cluster", "a\u200D\u0301b", InvisibleSplit{2, 1, 2, 1}},
        {"after a surrogate pair", "\U0001F600\uFEFFx", InvisibleSplit{3, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitAfterLastInvisibleCharacter(c.text), c.expected) << c.name;
    }
    EXPECT_EQ(invisibleCodeUnits().size(), 12u);
}

class LineReaders : public sim::SimTest {
protected:
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.example.editor", .name = "Editor"});
    sim::SimWindow& window = app.addWindow({.title = "Doc", .frame = {100, 100, 700, 400}});

    sim::SimElement& field(const std::string& text) {
        return window.addTextArea({.frame = CGRect{120, 150, 640, 300},
                                   .text = text,
                                   .insets = NSEdgeInsets{6, 6, 6, 6},
                                   .font = sim::SimFont{"DejaVu Sans", 15}});
    }
    static CGRect bounds(sim::SimElement& f, std::int64_t location, std::int64_t length) {
        return f.text()->reportedBounds(CFRange{location, length});
    }
    static CGFloat lineHeight(sim::SimElement& f) { return f.text()->characterBox(0).height(); }
    std::optional<LineExtraction> byIndex(sim::SimElement& f, std::int64_t caret, std::int64_t step = 5,
                                          std::optional<CGFloat> caretHeight = std::nullopt) {
        f.text()->select(CFRange{caret, 0});
        return extractLineUsingIndices(f.element(), std::nullopt, step, 5, std::nullopt,
                                       caretHeight.value_or(lineHeight(f)));
    }
    AXTextMarker marker(sim::SimElement& f, std::int64_t offset) { return sim::makeSimTextMarker(f.node(), offset); }
};

TEST_F(LineReaders, IndexWalkFindsTheLineStartToTheStepsResolution) {
    auto& f = field("Hello world, again\nsecond line here");
    // Probes 7, 2 and 0 all lie on the caret's line.
    auto line = byIndex(f, 12);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "Hello world,");
    EXPECT_EQ(line->rect, bounds(f, 0, 12));
    EXPECT_EQ(line->lineStartInfo, LineStartInfo(IndexLineStart{0}));

    // On the second line (from 19): probes 30, 25, 20, 15; 15 lies on the first line.
    line = byIndex(f, 35);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->lineStartInfo, LineStartInfo(IndexLineStart{20}));
    EXPECT_EQ(line->text, "econd line here");
    // With step 1 the walk stops after five probes.
    line = byIndex(f, 35, 1);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->lineStartInfo, LineStartInfo(IndexLineStart{30}));
}

TEST_F(LineReaders, IndexReaderRefusesTheLineStartAndMismatchedHeights) {
    auto& f = field("Hello world, again\nsecond line here");
    EXPECT_FALSE(byIndex(f, 0)) << "caret index 0";
    // Before the caret lies the first line's break: the walk would measure the line above.
    EXPECT_FALSE(byIndex(f, 19)) << "the caret at the second line's start";
    const CGFloat height = lineHeight(f);
    EXPECT_TRUE(byIndex(f, 12, 5, height - 2)) << "2 points off";
    EXPECT_TRUE(byIndex(f, 12, 5, height + 2));
    EXPECT_FALSE(byIndex(f, 12, 5, height - 3)) << "3 points off";
    EXPECT_FALSE(byIndex(f, 12, 5, height + 3));
}

TEST_F(LineReaders, AFailingProbeIsTakenAsTheLineStart) {
    auto& f = field("Hello world, again");
    f.answerWith(NSAccessibilityBoundsForRangeParameterizedAttribute, AXValue(CFRange{7, 1}), CFType("junk"));
    const auto line = byIndex(f, 12);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "orld,");
    EXPECT_EQ(line->lineStartInfo, LineStartInfo(IndexLineStart{7}));
}

TEST_F(LineReaders, IndexReaderKeepsWhatFollowsTheLastInvisibleCharacter) {
    auto& f = field("ab\uFFFCcd");
    const auto line = byIndex(f, 5);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "cd");
    EXPECT_EQ(line->rect, bounds(f, 3, 2));
    EXPECT_EQ(line->lineStartInfo, LineStartInfo(IndexLineStart{0}));

    auto& blank = field("\u200B\u200B\u200B");
    blank.text()->select(CFRange{3, 0});
    EXPECT_FALSE(extractLineUsingIndices(blank.element(), std::nullopt, 5, 5, std::nullopt, lineHeight(blank)));
}

TEST_F(LineReaders, MarkerReaderReadsFromTheLineStartToTheCaret) {
    auto& f = field("Hello world, again\nsecond line here");
    const CGFloat height = lineHeight(f);
    auto line = extractLineUsingTextMarkers(f.element(), std::nullopt, std::nullopt, marker(f, 31), height);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "second line ");
    EXPECT_EQ(line->rect, bounds(f, 19, 12));
    EXPECT_EQ(line->lineStartInfo, LineStartInfo(TextMarkerLineStart{marker(f, 19)}));
    // The caret marker wins over the fallback.
    line = extractLineUsingTextMarkers(f.element(), std::nullopt, marker(f, 25), marker(f, 31), height);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "second");

    EXPECT_FALSE(extractLineUsingTextMarkers(f.element(), std::nullopt, std::nullopt, std::nullopt, height));
    EXPECT_FALSE(extractLineUsingTextMarkers(f.element(), marker(f, 19), marker(f, 19), std::nullopt, height))
        << "the caret at the line start";
    EXPECT_FALSE(extractLineUsingTextMarkers(f.element(), std::nullopt, std::nullopt, marker(f, 31), height + 3));
    EXPECT_TRUE(extractLineUsingTextMarkers(f.element(), std::nullopt, std::nullopt, marker(f, 31), height + 2));
}

TEST_F(LineReaders, MarkerReaderStepsPastTheLastInvisibleCharacter) {
    // Near the line start: forward from it, as many markers as the character offset.
    auto& near = field("ab\uFFFCcd");
    const CGFloat height = lineHeight(near);
    auto line = extractLineUsingTextMarkers(near.element(), std::nullopt, std::nullopt, marker(near, 5), height);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "cd");
    EXPECT_EQ(line->rect, bounds(near, 3, 2));
    EXPECT_EQ(line->lineStartInfo, LineStartInfo(TextMarkerLineStart{marker(near, 0)}));

    // Far into the line: back from the caret, at most five markers.
    auto& far = field("0123456789ab\u200Bcdefghij");
    line = extractLineUsingTextMarkers(far.element(), std::nullopt, std::nullopt, marker(far, 21), height);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "fghij");
    EXPECT_EQ(line->lineStartInfo, LineStartInfo(TextMarkerLineStart{marker(far, 0)}));

    // A step that fails makes the whole read fail.
    far.answerWith(kAXPreviousTextMarkerForTextMarkerParameterizedAttribute, marker(far, 19), CFType("junk"));
    EXPECT_FALSE(extractLineUsingTextMarkers(far.element(), std::nullopt, std::nullopt, marker(far, 21), height));

    auto& blank = field("\u200B\u200B");
    EXPECT_FALSE(extractLineUsingTextMarkers(blank.element(), std::nullopt, std::nullopt, marker(blank, 2), height));
}

}  // namespace
}  // namespace quillet::CursorLineTextExtractor

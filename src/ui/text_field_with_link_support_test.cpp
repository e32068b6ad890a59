/*
 * Tests a text field's links from markup to effect: where their rectangles lie, which cursor they
 * get, and what a click opens and records. The fixture puts a wrapping label into a borderless
 * window and sends mouse clicks through the simulated desktop, so a click takes the path through
 * mouseUp(). Results are read from the desktop's list of opened URLs and from the analytics
 * recorder. Both gather entries over a whole test, so a check on a single click must first clear
 * them or note where they stood.
 */
#include "ui/text_field_with_link_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/view_tree_test_support.h"
#include "platform/sim/sim_test.h"
#include "ui/light_markdown.h"
#include "ui/pinned_edges.h"

namespace quillet {
namespace {

// Used to turn window points, with y up, into the mouse's screen points, with y down.
constexpr CGFloat kScreenHeight = 900;

// A title rectangle moved off the drawing rectangle, to show that links follow the cell.
class IndentedCell : public NSTextFieldCell {
public:
    // Bounds of (0, 0, 360, 32) give a title rectangle of (30, 5, 330, 32).
    CGRect titleRect(const CGRect& bounds) const override {
        return CGRect(bounds.minX() + 30, bounds.minY() + 5, bounds.width() - 30, bounds.height());
    }
};

class TextFieldWithLinkSupportTest : public sim::SimTest {
protected:
    // A wrapping label of light markup, `width` wide, at the top left of a window.
    std::shared_ptr<TextFieldWithLinkSupport> show(const std::string& markup, CGFloat width = 360) {
        auto field = std::make_shared<TextFieldWithLinkSupport>();
        field->setEditable(false);
        field->setBezeled(false);
        field->setDrawsBackground(false);
        field->setLineBreakMode(NSLineBreakMode::byWordWrapping);
        field->setMaximumNumberOfLines(0);
        field->setAttributedStringValue(
            fromLightMarkdown({{NSAttributedString::NSFontAttributeName, NSFont::systemFont(13)}}, markup));
        // Each call replaces the window, and click() works out its screen point from the current
        // one, so only the field shown last can be clicked.
        window = std::make_unique<NSWindow>(CGRect(100, 100, 400, 200), NSWindow::borderless);
        window->contentView()->addSubview(field);
        // Only two edges are pinned: the width comes from the constraint below and the height from
        // the wrapped text.
        View::pinToSuperviewEdges(*field, PinnedEdges::leading() | PinnedEdges::top(), {10, 10, 0, 0});
        field->widthAnchor().constraintEqualToConstant(width)->setActive(true);
        window->orderFront(nullptr);
        runtime.runUntilIdle();
        return field;
    }

    // The link rectangles in the field's coordinates.
    static std::vector<std::pair<std::string, CGRect>> linkRects(const TextFieldWithLinkSupport& field) {
        std::vector<std::pair<std::string, CGRect>> rects;
        // The order is that of the enumeration, and the tests pick links by index from it.
        field.enumerateLinkRects([&](const std::string& link, const CGRect& r) { rects.emplace_back(link, r); });
        return rects;
    }

    // A simulated click at a point of the field.
    void click(const TextFieldWithLinkSupport& field, CGPoint point) {
        const CGPoint inWindow = field.convertTo(point, nullptr);
        const CGRect frame = window->frame();
        // With the window at (100, 100), a window point of (50, 180) becomes (150, 900 - 280),
        // that is (150, 620) on the screen.
        sim.desktop().mouse().click(CGPoint{frame.minX() + inWindow.x, kScreenHeight - (frame.minY() + inWindow.y)});
        runtime.runUntilIdle();
    }

    static CGPoint middle(const CGRect& r) { return CGPoint{r.midX(), r.midY()}; }

    std::vector<std::string> opened() {
        // The desktop's list covers the whole test so far, not just the last click.
        std::vector<std::string> out;
        for (const auto& url : sim.desktop().openedURLs()) out.push_back(url.absoluteString());
        return out;
    }
    std::vector<std::string> events() { return analytics.recorder().eventNames(); }

    std::unique_ptr<NSWindow> window;
    testing::RecordedAnalytics analytics;
};

TEST_F(TextFieldWithLinkSupportTest, LinksGetThePointingHandAndNothingElseDoes) {
    auto field = show("Read the [Terms](https://example.com/terms) and the [Privacy Policy](privacy) first.");
    const auto rects = linkRects(*field);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].first, "https://example.com/terms");
    EXPECT_EQ(rects[1].first, "privacy");
    // The cursor rectangles are the link rectangles.
    ASSERT_EQ(field->cursorRects().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Each entry pairs a rectangle with its cursor. Exact equality holds because both lists
        // come from the same enumeration.
        EXPECT_EQ(field->cursorRects()[i].first, rects[i].second);
        EXPECT_EQ(field->cursorRects()[i].second, NSCursor::pointingHand());
        EXPECT_TRUE(field->hasLink(middle(rects[i].second)));
    }
    // "Read" is no link.
    const CGPoint plain{rects[0].second.minX() - 20, rects[0].second.midY()};
    EXPECT_FALSE(field->hasLink(plain));
    EXPECT_FALSE(testing::cursorAt(*window, field->convertTo(plain, nullptr)));

    // A wrapped link: one rectangle per line, each with the hand.
    auto wrapped = show("Go [to the long link target](https://example.com/long) please", 150);
    // At 150 points wide the link breaks across two lines, and so the one link is reported twice.
    EXPECT_EQ(linkRects(*wrapped).size(), 2u) << testing::dumpViewTree(*window);
    EXPECT_EQ(wrapped->cursorRects().size(), 2u);

    // The links follow the cell's title rectangle.
    auto moved = show("[Terms](terms)");
    const CGRect before = linkRects(*moved).at(0).second;
    // No layout is needed before asking again, as the rectangles are computed at each call from
    // the cell the field has then.
    moved->setCell(std::make_shared<IndentedCell>());
    const CGRect after = linkRects(*moved).at(0).second;
    EXPECT_EQ(after.minX(), before.minX() + 30);
    EXPECT_EQ(after.minY(), before.minY() + 5);
}

TEST_F(TextFieldWithLinkSupportTest, FieldsWithoutTextLinksHaveNoRectanglesAndClicksRecordNothing) {
    auto none = show("No links at all, only **strong** words.");
    EXPECT_TRUE(linkRects(*none).empty());
    EXPECT_TRUE(none->cursorRects().empty());
    // The point lies near the start of the text, so the click lands on the field itself and the
    // silence is not due to missing it.
    click(*none, CGPoint{20, 8});
    EXPECT_TRUE(events().empty());

    // A link value of another kind (our attributed strings hold no URL objects; a number stands
    // for one) gets no rectangle and cannot be clicked.
    auto other = show("");
    NSAttributedString text("Open the page", {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(13)}});
    // The range covers all 13 characters of "Open the page", so wherever the text is clicked, the
    // attribute is there.
    text.addAttribute(NSAttributedString::NSLinkAttributeName, std::int64_t{1}, NSRange{0, 13});
    other->setAttributedStringValue(text);
    // The text was set after show() had run its layout, so the window is laid out again before the
    // cursor rectangles are read.
    window->layoutIfNeeded();
    EXPECT_TRUE(linkRects(*other).empty());
    EXPECT_TRUE(other->cursorRects().empty());
    click(*other, CGPoint{20, 8});
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(opened().empty());
}

TEST_F(TextFieldWithLinkSupportTest, AClickOnALinkOpensIt) {
    // The second address has a letter in its port, "8o", which keeps it from being a valid URL
    // while the markup still makes a link of it.
    auto field = show("See [the guide](https://example.com/guide) or [help](https://example.com:8o/) or [support](" +
                      std::string(LinkTextSupport::supportLink) + ").");
    const auto rects = linkRects(*field);
    ASSERT_EQ(rects.size(), 3u);

    struct Case {
        const char* name;
        CGPoint point;
        std::vector<std::string> events;
        std::vector<std::string> opened;
    };
    const std::string open = "TextFieldWithLinkSupport.open";
    // The events are listed in the order they are recorded: the opening comes first, whatever the
    // link then leads to.
    const Case cases[] = {
        {"outside every link", CGPoint{rects[0].second.minX() - 15, rects[0].second.midY()}, {}, {}},
        {"a URL", middle(rects[0].second), {open}, {"https://example.com/guide"}},
        // Recorded though it then turns out not to be a URL.
        {"not a URL", middle(rects[1].second), {open}, {}},
        {"support",
         middle(rects[2].second),
         {open, "TRHelper.createSupportRequest", "TextFieldWithLinkSupport.createSupportRequest"},
         {}},
    };
    for (const auto& c : cases) {
        analytics.recorder().clear();
        const auto before = opened();
        click(*field, c.point);
        EXPECT_EQ(events(), c.events) << c.name;
        const auto after = opened();
        // The recorder can be cleared but the list of opened URLs only grows, so just its new tail
        // is compared. In the "not a URL" case one URL is there before and after the click, which
        // leaves an empty tail.
        EXPECT_EQ(std::vector<std::string>(after.begin() + std::ptrdiff_t(before.size()), after.end()), c.opened)
            << c.name;
    }
    // The event names the link, and only the link.
    analytics.recorder().clear();
    click(*field, middle(rects[1].second));
    ASSERT_EQ(analytics.recorder().events().size(), 1u);
    EXPECT_EQ(analytics.recorder().events()[0].attributes, (AnalyticsAttributes{{"url", "https://example.com:8o/"}}));
}

TEST_F(TextFieldWithLinkSupportTest, TheOwnersHandlerAndHandleLinkClick) {
    auto field = show("[Next page](https://example.com/next)");
    const CGPoint onLink = middle(linkRects(*field).at(0).second);
    std::vector<std::string> handled;
    bool answer = true;
    // The handler captures the answer by reference, so the test can change its reply without
    // installing a new one.
    field->setCustomLinkHandler([&](const std::string& link) {
        handled.push_back(link);
        return answer;
    });
    click(*field, onLink);
    EXPECT_EQ(handled, std::vector<std::string>{"https://example.com/next"});
    // A handler that answers true has dealt with the link, and nothing is opened.
    EXPECT_TRUE(opened().empty());
    answer = false;
    click(*field, onLink);
    // With false the handler is still asked, hence the second entry, and then the link is opened
    // as usual.
    EXPECT_EQ(handled.size(), 2u);
    EXPECT_EQ(opened(), std::vector<std::string>{"https://example.com/next"});

    // handleLinkClick answers whether a link was under the event's window location.
    field->setCustomLinkHandler({});
    NSEvent event;
    event.type = NSEvent::EventType::leftMouseUp;
    // handleLinkClick() reads only the location from the event, in window coordinates, so the
    // field's point is converted first.
    event.locationInWindow = field->convertTo(onLink, nullptr);
    EXPECT_TRUE(field->handleLinkClick(event));
    EXPECT_EQ(opened().size(), 2u);
    // 40 points further down or up is well clear of a link on a single line of 13-point text, so
    // the count of opened URLs must stay at two.
    event.locationInWindow = field->convertTo(CGPoint{onLink.x, onLink.y + 40}, nullptr);
    EXPECT_FALSE(field->handleLinkClick(event));
    EXPECT_EQ(opened().size(), 2u);
}

}  // namespace
}  // namespace quillet

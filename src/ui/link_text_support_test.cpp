/*
 * Checks both halves of LinkTextSupport: where links lie and what opening one does. The rectangle
 * tests go through linkRects, which also counts requests for the title rectangle and so shows
 * whether a layout was needed. The opening test runs a table of cases in a simulated desktop and
 * compares the recorded events, the URLs opened and whether the handler was called.
 */
#include "ui/link_text_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "platform/appkit/ns_font.h"
#include "platform/sim/sim_test.h"
#include "ui/light_markdown.h"

namespace quillet {
namespace {

using Rects = std::vector<std::pair<std::string, CGRect>>;

// The texts and the strings measured for comparison share this font; with different fonts the
// expected widths would not match.
NSAttributedString::Attributes base() { return {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(13)}}; }

// The rectangles, and how many times the title rectangle was asked for.
std::pair<Rects, int> linkRects(const NSAttributedString& text, std::optional<CGRect> title) {
    Rects rects;
    int asked = 0;
    // The comma expression raises the counter first and then returns the title, so a request that
    // is answered with none counts as well.
    LinkTextSupport::enumerateLinkRects(
        text, [&] { return ++asked, title; },
        [&](const std::string& link, const CGRect& rect) { rects.emplace_back(link, rect); });
    return {rects, asked};
}

TEST(LinkTextSupportTest, TextWithoutLinksBuildsNoLayout) {
    // A usable title rectangle is supplied, so the empty result can only come from the text having
    // no link, bold run or not.
    const auto [rects, asked] = linkRects(fromLightMarkdown(base(), "No **links** here"), CGRect(0, 0, 200, 40));
    EXPECT_TRUE(rects.empty());
    EXPECT_EQ(asked, 0);
    // An empty text takes the same way out and yields no rectangles.
    EXPECT_TRUE(linkRects(NSAttributedString(), CGRect(0, 0, 200, 40)).first.empty());
}

TEST(LinkTextSupportTest, LinkRectanglesLieInTheTitleRectangle) {
    const auto text = fromLightMarkdown(base(), "Read the [Terms](terms) now");
    const CGRect title(4, 3, 300, 20);
    const auto [rects, asked] = linkRects(text, title);
    // One request is enough for the whole text; the rectangle is not asked for again per link.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].first, "terms");
    const CGRect& r = rects[0].second;
    // After "Read the " and the padding, inside the title rectangle, as wide as "Terms".
    const CGFloat before = NSAttributedString("Read the ", base()).size().width;
    // The left edge is the title's 4, plus 2 of line fragment padding, plus the measured width of
    // the words before the link. Half a point of tolerance absorbs small layout differences.
    EXPECT_NEAR(r.minX(), title.minX() + 2 + before, 0.5);
    EXPECT_NEAR(r.width(), NSAttributedString("Terms", base()).size().width, 0.5);
    EXPECT_GE(r.minY(), title.minY());
    EXPECT_LE(r.maxY(), title.maxY() + 0.5);

    // A label without a cell has none.
    EXPECT_TRUE(linkRects(text, std::nullopt).first.empty());
}

TEST(LinkTextSupportTest, AWrappedLinkGivesOneRectanglePerLineAndOtherValuesAreSkipped) {
    const auto text = fromLightMarkdown(base(), "Go [to the long link target](long) please");
    // A width of 150 is too narrow for the sentence, so the line break falls inside the link; the
    // height of 100 leaves room for both lines.
    const auto [rects, asked] = linkRects(text, CGRect(0, 0, 150, 100));
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].first, "long");
    EXPECT_EQ(rects[1].first, "long");
    // Rectangles arrive in reading order, and the upper line has the smaller y because y runs down
    // here.
    EXPECT_LT(rects[0].second.minY(), rects[1].second.minY());

    // A link whose value is not a text gets no rectangle, though the layout is made.
    NSAttributedString other("Open it", base());
    // The range covers the four letters of "Open". The link attribute is present, which is why the
    // title is asked for once, but its integer value gives the block no text to receive.
    other.addAttribute(NSAttributedString::NSLinkAttributeName, std::int64_t{7}, NSRange{0, 4});
    const auto [none, askedForOther] = linkRects(other, CGRect(0, 0, 200, 20));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(askedForOther, 1);
}

class LinkOpeningTest : public sim::SimTest {
protected:
    // Returns every URL the simulated desktop has opened so far, as text. The list grows from case
    // to case, so callers must compare only the part added since their own start.
    std::vector<std::string> opened() {
        std::vector<std::string> out;
        for (const auto& url : sim.desktop().openedURLs()) out.push_back(url.absoluteString());
        return out;
    }
    testing::RecordedAnalytics analytics;
};

TEST_F(LinkOpeningTest, WhatOpeningALinkDoes) {
    using Event = testing::RecordingAnalyticsAdapter::Event;
    // Builds the event expected first in each case, since opening is recorded before the handler
    // or the support check is reached.
    const auto open = [](const std::string& link) {
        return Event{"TextFieldWithLinkSupport.open", AnalyticsAttributes{{"url", link}}, {}};
    };
    struct Case {
        const char* link;
        // Three states matter: no handler, one that takes the link (true) and one that declines it
        // (false).
        std::optional<bool> handlerAnswer;  // none: no handler
        std::vector<Event> events;
        std::vector<std::string> opened;
        bool handlerCalled;
    };
    const std::vector<Case> cases = {
        {"https://example.com/terms",
         std::nullopt,
         {open("https://example.com/terms")},
         {"https://example.com/terms"},
         false},
        // Not a URL (a port that breaks the grammar): only the event.
        {"https://example.com:8o/", std::nullopt, {open("https://example.com:8o/")}, {}, false},
        {LinkTextSupport::supportLink,
         std::nullopt,
         {open(LinkTextSupport::supportLink), Event{"TRHelper.createSupportRequest", std::nullopt, {}},
          Event{"TextFieldWithLinkSupport.createSupportRequest", std::nullopt, {}}},
         {},
         false},
        // The handler that takes the link stops everything after the event, the support check too.
        {LinkTextSupport::supportLink, true, {open(LinkTextSupport::supportLink)}, {}, true},
        {"https://example.com/a", true, {open("https://example.com/a")}, {}, true},
        // One that declines lets the default handling run.
        {"https://example.com/b", false, {open("https://example.com/b")}, {"https://example.com/b"}, true},
    };
    for (const auto& c : cases) {
        // The events are cleared for each case, while the opened URLs are kept and told apart by
        // their count.
        analytics.recorder().clear();
        const auto before = opened().size();
        bool called = false;
        // Stays empty when the case has no answer, which exercises the path without a handler.
        LinkTextSupport::LinkHandler handler;
        if (c.handlerAnswer) {
            // The answer is copied into the handler; the rest is captured by reference, which
            // holds because the handler is used only within this pass of the loop.
            handler = [&, answer = *c.handlerAnswer](const std::string& link) {
                EXPECT_EQ(link, c.link);
                called = true;
                return answer;
            };
        }
        LinkTextSupport::openLink(c.link, handler);
        // Lets pending work finish before the results are compared.
        runtime.runUntilIdle();
        EXPECT_EQ(analytics.recorder().events(), c.events) << c.link;
        const auto now = opened();
        // Skips the URLs of earlier cases. The first case opens one and the next four none, so the
        // last case starts with a count of 1 and compares only what follows.
        EXPECT_EQ(std::vector<std::string>(now.begin() + static_cast<std::ptrdiff_t>(before), now.end()), c.opened)
            << c.link;
        EXPECT_EQ(called, c.handlerCalled) << c.link;
    }
}

}  // namespace
}  // namespace quillet

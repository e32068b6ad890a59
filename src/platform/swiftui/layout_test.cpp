/*
 * Hosts small view trees in an NSHostingView and checks the sizes it answers for a proposal and
 * the frames its views end up with. The tests built on host() give the tree fixed bounds and run a
 * pass before anything is read, then look at the result from outside, through sizeThatFits, the
 * inspector and, for cut text, the strings drawn by the simulated window server. The last test
 * leaves the host's size to window constraints instead, so there the width comes from the window
 * and the height from the content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_paragraph_style.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_server.h"
#include "platform/swiftui/inspector/view_inspector.h"
#include "platform/swiftui/ns_hosting_view.h"

namespace quillet {
namespace {

// Takes whatever size it is proposed and answers 10 by 10 when nothing is proposed, which the
// fixed size case in the table relies on. A box's frame therefore shows directly what the layout
// offered it.
AnyView box() { return RoundedRectangle{0}.fill(Color(NSColor::white(0.5, 1))); }

// Fractions are cut off, not rounded: a width of 66.7 reads as 66. Cases that compare these
// strings should use numbers that divide evenly, or a small error could go unnoticed.
std::string show(const CGRect& r) {
    return "(" + std::to_string(int(r.minX())) + "," + std::to_string(int(r.minY())) + "," +
           std::to_string(int(r.width())) + "," + std::to_string(int(r.height())) + ")";
}

class LayoutTest : public sim::SimTest {
protected:
    // The frame is set before the pass, because the pass lays the tree out in the host's bounds.
    // The caller must keep the returned pointer for as long as it uses views found in the host.
    std::shared_ptr<NSHostingView> host(AnyView root, CGSize size) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(CGRect(0, 0, size.width, size.height));
        h->update();
        return h;
    }
    // The frames of the shapes, in the host's (flipped) coordinates.
    static std::vector<std::string> shapeFrames(NSHostingView& h) {
        std::vector<std::string> out;
        // Only shapes are listed, so a spacer or an empty slot leaves no entry: a row of box,
        // spacer and box gives two strings.
        for (const auto* r : ViewInspector(h).findAll("Shape")) out.push_back(show(r->view->frame()));
        return out;
    }
};

struct LayoutCase {
    const char* name;
    AnyView root;
    CGSize bounds;
    // May be smaller than the bounds, when the content does not fill them, or larger, when its
    // minimum does not fit.
    CGSize fits;  // what the tree answers for the bounds as a proposal
    std::vector<std::string> frames;
};

TEST_F(LayoutTest, ProposalsSizesAndPlacesInTable) {
    // Some of the sums: the pushed child starts at 170 because the spacer gets 200 - 50 - 30 - 2 *
    // 10 = 100, and 50 + 10 + 100 + 10 = 170. With no room the row answers 50 + 40 + 30 = 120
    // although only 100 was proposed. The clamped frame puts its 80 wide box at (200 - 80) / 2 =
    // 60. Padding leaves 100 - 2 * 16 = 68 by 40 - 2 * 10 = 20. The empty slot costs nothing, so
    // the column is 10 + 8 + 10 = 28 high; a second gap would make it 36.
    const std::vector<LayoutCase> cases = {
        {"a fixed child first, the flexible one takes the rest",
         HStack(VerticalAlignment::center, 0, {box().frame(50, 10), box()}),
         {200, 10},
         {200, 10},
         {"(0,0,50,10)", "(50,0,150,10)"}},
        {"a spacer pushes the last child to the trailing edge",
         HStack(VerticalAlignment::center, 10, {box().frame(50, 10), Spacer(), box().frame(30, 10)}),
         {200, 10},
         {200, 10},
         {"(0,0,50,10)", "(170,0,30,10)"}},
        {"a spacer keeps its minimum when there is no room",
         HStack(VerticalAlignment::center, 0, {box().frame(50, 10), Spacer(40), box().frame(30, 10)}),
         {100, 10},
         {120, 10},
         {"(0,0,50,10)", "(90,0,30,10)"}},
        {"two flexible children share equally",
         VStack(HorizontalAlignment::leading, 0, {box(), box()}),
         {40, 100},
         {40, 100},
         {"(0,0,40,50)", "(0,50,40,50)"}},
        {"a maximum width clamps and the frame centres its content",
         box().frame(FrameLimits{.maxWidth = 80}),
         {200, 50},
         {80, 50},
         {"(60,0,80,50)"}},
        {"a minimum width widens the frame, not its fixed content",
         box().frame(50, 10).frame(FrameLimits{.minWidth = 120, .alignment = Alignment::leading()}),
         {200, 10},
         {120, 10},
         {"(0,0,50,10)"}},
        {"an unbounded maximum takes the whole proposal",
         box().frame(50, 10).frame(FrameLimits{.maxWidth = 1e9, .alignment = Alignment::leading()}),
         {300, 10},
         {300, 10},
         {"(0,0,50,10)"}},
        {"fixed size takes the ideal size", box().fixedSize(), {200, 50}, {10, 10}, {"(0,0,10,10)"}},
        {"padding insets on the edges named",
         box().padding(Edge::horizontal, 16).padding(Edge::vertical, 10),
         {100, 40},
         {100, 40},
         {"(16,10,68,20)"}},
        {"an empty slot takes no room and no spacing",
         VStack(HorizontalAlignment::leading, 8, {box().frame(10, 10), EmptyView(), box().frame(10, 10)}),
         {10, 100},
         {10, 28},
         {"(0,0,10,10)", "(0,18,10,10)"}},
    };
    for (const auto& c : cases) {
        auto h = host(c.root, c.bounds);
        // The proposal equals the bounds the host was laid out in, so the answered size and the
        // placed frames describe the same situation.
        const CGSize fits = h->sizeThatFits({c.bounds.width, c.bounds.height});
        EXPECT_EQ(fits.width, c.fits.width) << c.name;
        EXPECT_EQ(fits.height, c.fits.height) << c.name;
        EXPECT_EQ(shapeFrames(*h), c.frames) << c.name;
    }
}

TEST_F(LayoutTest, WrappedTextAtANarrowProposalGrowsInHeightAndStaysInItsWidth) {
    const std::string sentence = "A description long enough to need several lines at a narrow width";
    auto h = host(Text::verbatim(sentence).font(Font::system(11)), {120, 400});
    // An empty proposal leaves both dimensions open and gives the ideal size, here a single
    // unwrapped line.
    const CGSize oneLine = h->sizeThatFits({});
    // Only the width is fixed. The height stays open so that the text can answer with as many
    // lines as it needs.
    const CGSize narrow = h->sizeThatFits({120, std::nullopt});
    EXPECT_GT(oneLine.width, 120);
    EXPECT_LE(narrow.width, 120);
    EXPECT_GE(narrow.height, 3 * oneLine.height);
    // One line does not wrap.
    auto single = host(Text::verbatim(sentence).lineLimit(1), {120, 400});
    EXPECT_EQ(single->sizeThatFits({120, std::nullopt}).height, single->sizeThatFits({}).height);
}

// A one-line text is cut where its truncation mode, else its paragraph style, says; two long
// names that differ near the end stay apart when cut in the middle.
TEST_F(LayoutTest, AOneLineTextIsCutWhereItsModeOrItsParagraphStyleSays) {
    // The two names share their first 30 characters and their last four, so a cut at the tail
    // hides the difference while a cut in the middle can keep it.
    const std::string first = "docs.internal.example-company-one.com";
    const std::string second = "docs.internal.example-company-two.com";
    // Sets the mode through the paragraph style alone, with no modifier and no line limit, so that
    // the cases can add either and show which one decides.
    const auto middleStyled = [](const std::string& text) {
        NSParagraphStyle paragraph;
        paragraph.lineBreakMode = NSLineBreakMode::byTruncatingMiddle;
        return Text::attributed(
            NSAttributedString(text, {{NSAttributedString::NSParagraphStyleAttributeName, paragraph}}));
    };
    struct Case {
        const char* name;
        std::function<AnyView(const std::string&)> make;
        NSLineBreakMode mode;
    };
    // The middle and head cases apply the mode after and before the line limit, which shows that
    // the order of the two does not matter. In the last case there is no line limit, and the text
    // wraps even though its style asks for truncation.
    const std::vector<Case> cases = {
        {"plain", [](const std::string& t) { return Text::verbatim(t).lineLimit(1); },
         NSLineBreakMode::byTruncatingTail},
        {"middle modifier",
         [](const std::string& t) { return Text::verbatim(t).lineLimit(1).truncationMode(TruncationMode::middle); },
         NSLineBreakMode::byTruncatingMiddle},
        {"head modifier",
         [](const std::string& t) { return Text::verbatim(t).truncationMode(TruncationMode::head).lineLimit(1); },
         NSLineBreakMode::byTruncatingHead},
        {"paragraph style", [&](const std::string& t) { return middleStyled(t).lineLimit(1); },
         NSLineBreakMode::byTruncatingMiddle},
        {"modifier over style",
         [&](const std::string& t) { return middleStyled(t).lineLimit(1).truncationMode(TruncationMode::tail); },
         NSLineBreakMode::byTruncatingTail},
        {"wrapping", [&](const std::string& t) { return middleStyled(t); }, NSLineBreakMode::byWordWrapping},
    };
    for (const Case& c : cases) {
        std::vector<std::string> shown;
        for (const std::string& text : {first, second}) {
            // The fixed 120 point width is what forces the cut; at its ideal width a name would be
            // drawn whole.
            auto h = host(VStack(HorizontalAlignment::leading, 0, {c.make(text)}).frame(120, 20), {120, 20});
            NSWindow window(CGRect(100, 100, 120, 20), NSWindow::borderless);
            window.setContentView(h);
            window.orderFront(nullptr);
            // The pass in host() ran before the view had a window; this one runs with the view
            // inside it, ahead of the drawing.
            h->update();
            // The cast is unchecked and relies on a text being shown by an NSTextField.
            auto* label = static_cast<NSTextField*>(ViewInspector(*h).find(text).view.get());
            EXPECT_EQ(label->lineBreakMode(), c.mode) << c.name;
            const auto image = sim.desktop().windowServer().renderWindow(window);
            ASSERT_TRUE(image);
            // The line's pieces, as drawn.
            std::string drawn;
            for (const auto& annotation : image->textAnnotations()) drawn += annotation.string;
            shown.push_back(drawn);
        }
        // Only middle and tail cuts are compared as drawn. The head and wrapping cases rest on the
        // label's line break mode alone.
        if (c.mode == NSLineBreakMode::byTruncatingMiddle) {
            EXPECT_NE(shown[0], shown[1]) << c.name << ": " << shown[0];
            // Without the ellipsis check, two names drawn in full would also differ and pass.
            EXPECT_NE(shown[0].find("\u2026"), std::string::npos) << c.name << ": " << shown[0];
        } else if (c.mode == NSLineBreakMode::byTruncatingTail) {
            EXPECT_EQ(shown[0], shown[1]) << c.name << ": cut before the names differ";
        }
    }
}

TEST_F(LayoutTest, FirstBaselineAlignmentLinesUpElevenAndThirteenPointText) {
    auto h = host(HStack(VerticalAlignment::firstTextBaseline, 6,
                         {Text::verbatim("small").font(Font::system(11)), Text::verbatim("Body").font(Font::body())}),
                  {300, 60});
    ViewInspector inspector(*h);
    auto* small = static_cast<NSTextField*>(inspector.find("small").view.get());
    auto* body = static_cast<NSTextField*>(inspector.find("Body").view.get());
    // The offset is measured from the label's top and the host's coordinates are flipped, so
    // adding it to minY gives the baseline's distance from the top of the host.
    const CGFloat smallBaseline = small->frame().minY() + small->firstBaselineOffsetFromTop();
    const CGFloat bodyBaseline = body->frame().minY() + body->firstBaselineOffsetFromTop();
    EXPECT_EQ(smallBaseline, bodyBaseline) << inspector.dump();
    EXPECT_GT(small->frame().minY(), body->frame().minY()) << "the smaller text sits lower";

    // Centred instead, the baselines of 11 and 17 point text differ.
    auto centred =
        host(HStack(VerticalAlignment::center, 6,
                    {Text::verbatim("small").font(Font::system(11)), Text::verbatim("Body").font(Font::title2())}),
             {300, 60});
    // The counter-check: the equality above has to come from the alignment, not from fonts whose
    // baselines happen to agree.
    ViewInspector c(*centred);
    auto* s2 = static_cast<NSTextField*>(c.find("small").view.get());
    auto* b2 = static_cast<NSTextField*>(c.find("Body").view.get());
    EXPECT_NE(s2->frame().minY() + s2->firstBaselineOffsetFromTop(),
              b2->frame().minY() + b2->firstBaselineOffsetFromTop());
}

TEST_F(LayoutTest, TheHostTakesItsIdealHeightForTheWidthTheWindowGivesIt) {
    NSWindow window(CGRect(100, 100, 240, 400), NSWindow::titled);
    auto content = std::make_shared<NSView>(CGRect(0, 0, 240, 400));
    window.setContentView(content);
    auto h = std::make_shared<NSHostingView>(VStack(
        HorizontalAlignment::leading, 4,
        {Text::verbatim("Title"), Text::verbatim("A description that wraps onto more than one line in a narrow window")
                                      .font(Font::system(11))}));
    // Otherwise the constraints made from the autoresizing mask would compete with the ones
    // activated below.
    h->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(h);
    // Leading and trailing fix the width at 240. Nothing ties the bottom, so the height has to
    // come from the host's own content.
    NSLayoutConstraint::activate({h->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
                                  h->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
                                  h->topAnchor().constraintEqualTo(content->topAnchor())});
    window.layoutIfNeeded();
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
    EXPECT_EQ(h->frame().width(), 240);
    // The host's height is rounded up to a whole point, hence the ceil on the measured side.
    EXPECT_EQ(h->frame().height(), std::ceil(h->sizeThatFits({240, std::nullopt}).height));
    EXPECT_GT(h->frame().height(), h->sizeThatFits({}).height) << "the description wraps at the window's width";
}

}  // namespace
}  // namespace quillet

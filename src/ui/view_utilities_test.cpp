/*
 * Exercises small view helpers: deferred background colour, thickness constraints, views that do
 * not clip, notification tokens, orientation coding, pasteboard names and dark appearance
 * matching. The background tests draw through the fixture's display helper, because a stored
 * colour reaches the layer only when the view is displayed. The constraint, decoding and
 * appearance tests are driven by tables; constraint rows build on the ones before them, while rows
 * of the other tables stand alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/concurrency/manual_runtime.h"
#include "ui/not_clipping_view.h"
#include "ui/notification_token.h"
#include "ui/pasteboard_markers.h"
#include "ui/solid_background_view.h"
#include "ui/view_orientation.h"

namespace quillet {
namespace {

class ViewUtilitiesTest : public testing::Test {
protected:
    // Draws the view once, as a window's display would.
    static void display(NSView& view) {
        auto context = CGContext::bitmap(40, 40, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        // A failed assertion returns from this helper only; the test that called it carries on.
        ASSERT_TRUE(context);
        view.displayHierarchy(*context);
    }

    // Built before each test body and destroyed after it, so it outlives the views and the
    // notification centre that a test makes as locals.
    ManualRuntime runtime;
};

TEST_F(ViewUtilitiesTest, ASolidBackgroundShowsItsColourAtTheNextLayerUpdate) {
    SolidBackgroundView view(CGRect(0, 0, 20, 20));
    view.setWantsLayer(true);
    const NSColor red = NSColor::srgbRed(1, 0, 0, 1);

    view.setBackgroundColor(red);
    EXPECT_FALSE(view.layer()->backgroundColor()) << "setting the colour only stores it";
    display(view);
    EXPECT_EQ(view.layer()->backgroundColor(), red.cgColor());

    view.setBackgroundColor(std::nullopt);
    // Clearing is deferred just as setting is: the layer keeps the red until the next display.
    EXPECT_TRUE(view.layer()->backgroundColor());
    display(view);
    EXPECT_FALSE(view.layer()->backgroundColor());

    // A dynamic colour resolves under the view's own appearance.
    view.setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    const NSColor background = *NSColor::system("controlBackground");
    view.setBackgroundColor(background);
    display(view);
    // The view has no superview to inherit from, so its own dark setting decides, and the expected
    // value is the colour's dark variant.
    EXPECT_EQ(view.layer()->backgroundColor(), background.resolved(true).cgColor());

    // Without a layer there is nothing to fill.
    SolidBackgroundView bare(CGRect(0, 0, 20, 20));
    bare.setBackgroundColor(red);
    display(bare);
    EXPECT_FALSE(bare.layer());
}

// The thickness constraint each setting leaves, applied in order to one view in a container.
TEST_F(ViewUtilitiesTest, ASolidBackgroundHoldsItsThicknessInItsOrientation) {
    const auto container = std::make_shared<NSView>(CGRect(0, 0, 100, 100));
    const auto bar = std::make_shared<SolidBackgroundView>();
    container->addSubview(bar);
    EXPECT_FALSE(bar->dimensionConstraint()) << "none until a setting, though horizontal and 1 by default";
    EXPECT_EQ(bar->orientation(), NSViewOrientation::horizontal);
    EXPECT_EQ(bar->dimension(), 1.0);
    EXPECT_TRUE(bar->translatesAutoresizingMaskIntoConstraints());

    // One step of the table. In orientation the outer optional says whether to call the setter and
    // the inner one is the value passed, so an engaged outer with an empty inner clears the
    // orientation. A bare std::nullopt would mean "leave it alone", which is why the clearing row
    // spells out the inner type.
    struct Row {
        std::optional<CGFloat> dimension;                             // set when present
        std::optional<std::optional<NSViewOrientation>> orientation;  // set when present
        std::optional<NSLayoutConstraint::Attribute> constrained;     // none: no constraint
        CGFloat constant;
    };
    using A = NSLayoutConstraint::Attribute;
    // State carries over from row to row. The default thickness 1 becomes width 1 once vertical,
    // then width 2, then height 2 when turned horizontal. Clearing the orientation drops the
    // constraint, 60 is then stored without making one, and the last row shows it was remembered
    // by giving height 60. Reordering rows changes the expected values.
    const std::vector<Row> rows = {
        {std::nullopt, NSViewOrientation::vertical, A::width, 1},
        {2, std::nullopt, A::width, 2},
        {std::nullopt, NSViewOrientation::horizontal, A::height, 2},
        {std::nullopt, std::optional<NSViewOrientation>{}, std::nullopt, 0},
        {60, std::nullopt, std::nullopt, 0},
        {std::nullopt, NSViewOrientation::horizontal, A::height, 60},
    };
    // Shares ownership of the last constraint seen, so it can still be inspected after the bar has
    // let go of it.
    std::shared_ptr<NSLayoutConstraint> previous;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (row.dimension) bar->setDimension(*row.dimension);
        if (row.orientation) bar->setOrientation(*row.orientation);
        const auto& constraint = bar->dimensionConstraint();
        // Even a change of thickness alone, such as width 1 to width 2, must retire the old
        // constraint and not just alter its constant. Rows without a constraint leave previous as
        // it was, so the later rows check the same old one again.
        if (previous) {
            EXPECT_FALSE(previous->isActive()) << "row " << i << ": the old one is gone";
        }
        if (!row.constrained) {
            EXPECT_FALSE(constraint) << "row " << i;
            continue;
        }
        ASSERT_TRUE(constraint) << "row " << i;
        EXPECT_TRUE(constraint->isActive());
        EXPECT_EQ(constraint->firstAttribute(), *row.constrained) << "row " << i;
        EXPECT_EQ(constraint->constant(), row.constant) << "row " << i;
        EXPECT_EQ(bar->constraints().size(), 1u) << "row " << i << ": one thickness constraint at a time";
        EXPECT_FALSE(bar->translatesAutoresizingMaskIntoConstraints());
        previous = constraint;
    }
    // Laid out, the vertical bar is exactly as wide as its dimension.
    bar->setOrientation(NSViewOrientation::vertical);
    bar->setDimension(2);
    // Top and bottom pins give the height of 100 and the leading pin fixes the position. Nothing
    // pins the trailing edge, so the width of 2 can come only from the bar's own thickness
    // constraint.
    bar->topAnchor().constraintEqualTo(container->topAnchor())->setActive(true);
    bar->bottomAnchor().constraintEqualTo(container->bottomAnchor())->setActive(true);
    bar->leadingAnchor().constraintEqualTo(container->leadingAnchor())->setActive(true);
    container->layoutSubtreeIfNeeded();
    EXPECT_EQ(bar->frame().size, (CGSize{2, 100}));
}

TEST_F(ViewUtilitiesTest, NotClippingLayersAndViewsNeverClip) {
    NotClippingLayer layer;
    // Asking for masking must have no effect: the getter still answers false after a true was set.
    layer.setMasksToBounds(true);
    EXPECT_FALSE(layer.masksToBounds());

    NotClippingView view(CGRect(0, 0, 10, 10));
    EXPECT_TRUE(view.wantsLayer());
    ASSERT_TRUE(view.layer());
    EXPECT_TRUE(std::dynamic_pointer_cast<NotClippingLayer>(view.layer()));
    view.layer()->setMasksToBounds(true);
    EXPECT_FALSE(view.layer()->masksToBounds());
    EXPECT_FALSE(view.wantsDefaultClipping());
    // A plain view is the control: it does want clipping, so the false above comes from
    // NotClippingView.
    EXPECT_TRUE(NSView().wantsDefaultClipping());

    // A subview reaching past the edge draws there.
    auto context = CGContext::bitmap(30, 30, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    ASSERT_TRUE(context);
    // Covers 5 to 25 on both axes while the outer view ends at 10, so the point (20, 20) is inside
    // this view and outside its parent.
    auto inner = std::make_shared<NSView>(CGRect(5, 5, 20, 20));
    inner->setWantsLayer(true);
    inner->layer()->setBackgroundColor(NSColor::srgbRed(0, 0, 1, 1).cgColor());
    auto outer = std::make_shared<NotClippingView>(CGRect(0, 0, 10, 10));
    outer->addSubview(inner);
    outer->displayHierarchy(*context);
    const auto image = context->makeImage();
    ASSERT_TRUE(image);
    // (20, 20) from the bitmap's lower left lies outside the outer view; rows count from the top.
    const std::uint8_t* blue = image->pixelData().data() + (30 - 1 - 20) * image->bytesPerRow() + 20 * 4;
    // The sampled pixel is in row 30 - 1 - 20 = 9 from the top, 20 * 4 = 80 bytes along. Alpha
    // comes last in this bitmap, so the bytes run red, green, blue, alpha and index 2 is blue.
    EXPECT_EQ(blue[2], 255);
}

TEST_F(ViewUtilitiesTest, ANotificationTokenEndsItsObserverWhenItGoes) {
    NSNotificationCenter centre;
    int received = 0;
    auto token = std::make_unique<NotificationToken>(
        centre, centre.addObserver(std::string("ended"), nullptr, nullptr, [&](const NSNotification&) { ++received; }));
    centre.post("ended");
    // A post under another name must not reach the observer, so two posts leave the count at 1.
    centre.post("other");
    EXPECT_EQ(received, 1);
    // Destroying the token is the only step taken to stop observing; the centre lives on and the
    // next post must find no observer.
    token.reset();
    centre.post("ended");
    EXPECT_EQ(received, 1);
}

TEST(ViewOrientationTest, EncodesAsOneKeyHoldingAnEmptyObject) {
    EXPECT_EQ(NSViewOrientationCoding::encode(NSViewOrientation::horizontal).dump(), R"({"horizontal":{}})");
    EXPECT_EQ(NSViewOrientationCoding::encode(NSViewOrientation::vertical).dump(), R"({"vertical":{}})");
    for (const auto orientation : {NSViewOrientation::horizontal, NSViewOrientation::vertical}) {
        // Decoding is called without a path here, which uses the empty default.
        EXPECT_EQ(NSViewOrientationCoding::decode(NSViewOrientationCoding::encode(orientation)), orientation);
    }
    // Keys that name no case are not counted.
    EXPECT_EQ(NSViewOrientationCoding::decode(nlohmann::json::parse(R"({"vertical":{},"extra":1})")),
              NSViewOrientation::vertical);
}

// The paths tell the two kinds of failure apart: a wrong outer value or key count is reported at
// "stored", a case whose value is not an object at "stored", "vertical". The "Vertical" row also
// pins down that key names are matched with case.
TEST(ViewOrientationTest, DamagedValuesThrowTheDecodingError) {
    struct Case {
        const char* json;
        DecodingError::Kind kind;
        CodingPath path;
        const char* description;  // empty: not checked
    };
    const char* keys = "Invalid number of keys found, expected one.";
    const Case cases[] = {
        {R"({})", DecodingError::Kind::typeMismatch, {"stored"}, keys},
        {R"({"horizontal":{},"vertical":{}})", DecodingError::Kind::typeMismatch, {"stored"}, keys},
        {R"({"diagonal":{}})", DecodingError::Kind::typeMismatch, {"stored"}, keys},
        {R"({"Vertical":{}})", DecodingError::Kind::typeMismatch, {"stored"}, keys},
        // The case's value must open as an object.
        {R"({"vertical":1})", DecodingError::Kind::typeMismatch, {"stored", "vertical"}, ""},
        {R"({"vertical":null})", DecodingError::Kind::typeMismatch, {"stored", "vertical"}, ""},
        {R"("vertical")", DecodingError::Kind::typeMismatch, {"stored"}, ""},
        {R"([{"vertical":{}}])", DecodingError::Kind::typeMismatch, {"stored"}, ""},
    };
    for (const auto& c : cases) {
        try {
            NSViewOrientationCoding::decode(nlohmann::json::parse(c.json), {"stored"});
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.json << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
            EXPECT_EQ(error.codingPath(), c.path) << c.json;
            if (*c.description) {
                EXPECT_EQ(error.debugDescription(), c.description) << c.json;
            }
        }
    }
}

// Programs that follow the convention compare these strings exactly, so a changed letter would
// make a marker go unnoticed.
TEST(PasteboardMarkersTest, NamesAreThePublicConventionsTypes) {
    EXPECT_EQ(NSPasteboardType::transient, "org.nspasteboard.TransientType");
    EXPECT_EQ(NSPasteboardType::autoGenerated, "org.nspasteboard.AutoGeneratedType");
    EXPECT_EQ(NSPasteboardType::source, "org.nspasteboard.source");
    EXPECT_EQ(NSPasteboardType::concealed, "org.nspasteboard.ConcealedType");
}

// Only the two plain names are offered to bestMatch, so the vibrant and high contrast appearances
// must fall back to the nearer of them. isDark has to agree with that choice for each row.
TEST(AppearanceIsDarkTest, DarkIsABestMatchOfDarkAqua) {
    const std::vector<std::string> names{NSAppearanceNameAqua, NSAppearanceNameDarkAqua};
    struct Case {
        const char* name;
        bool dark;
    };
    const Case cases[] = {
        {NSAppearanceNameAqua, false},
        {NSAppearanceNameDarkAqua, true},
        {NSAppearanceNameVibrantLight, false},
        {NSAppearanceNameVibrantDark, true},
        {NSAppearanceNameAccessibilityHighContrastAqua, false},
        {NSAppearanceNameAccessibilityHighContrastDarkAqua, true},
    };
    for (const auto& c : cases) {
        const auto appearance = NSAppearance::named(c.name);
        ASSERT_TRUE(appearance) << c.name;
        EXPECT_EQ(appearance->isDark(), c.dark) << c.name;
        EXPECT_EQ(appearance->bestMatch(names) == std::string(NSAppearanceNameDarkAqua), c.dark) << c.name;
    }
}

}  // namespace
}  // namespace quillet

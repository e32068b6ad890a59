/*
 * Checks that performWithEffectiveAppearance runs its body once with the view's appearance
 * current, hands the body's value back and restores the earlier appearance afterwards. A dark
 * outer view holds an inner one, so the inner view is tried first inheriting its look and then
 * with one of its own.
 */
#include "ui/view_effective_appearance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_view.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class ViewEffectiveAppearanceTest : public sim::SimTest {};

TEST_F(ViewEffectiveAppearanceTest, TheBodyRunsOnceUnderTheViewsAppearanceAndItsValueComesBack) {
    auto outer = std::make_shared<NSView>(CGRect(0, 0, 40, 40));
    auto inner = std::make_shared<NSView>(CGRect(5, 5, 20, 20));
    outer->addSubview(inner);
    outer->setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    const std::string before = NSAppearance::current()->name();

    int runs = 0;
    const std::string seen = performWithEffectiveAppearance(*inner, [&] {
        ++runs;
        return NSAppearance::current()->name();
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, NSAppearanceNameDarkAqua) << "inherited from the superview";
    EXPECT_EQ(NSAppearance::current()->name(), before) << "put back after the call";

    // The inner view's own setting now wins over the dark one above it. This body returns nothing,
    // so the void branch is covered too.
    inner->setAppearance(NSAppearance::named(NSAppearanceNameAqua));
    bool dark = true;
    performWithEffectiveAppearance(*inner, [&] { dark = NSAppearance::current()->isDark(); });
    EXPECT_FALSE(dark);
    EXPECT_TRUE(performWithEffectiveAppearance(*outer, [] { return NSAppearance::current()->isDark(); }));
}

}  // namespace
}  // namespace quillet

/*
 * Checks transaction nesting, the order of completion blocks and the opacity animations that
 * transactions start. Each test first creates a ManualRuntime, and the animation test advances its
 * time by hand. The transaction stack is static and outlives a test, so a test has to commit
 * whatever it begins or the next one would start nested.
 */
#include "platform/appkit/ca_transaction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/appkit/ca_layer.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

TEST(CATransactionTest, NestedTransactionsKeepTheirSettingsAndRestoreTheOuterOnes) {
    ManualRuntime runtime;  // the main thread's
    EXPECT_EQ(CATransaction::depth(), 0);
    EXPECT_FALSE(CATransaction::disableActions());
    EXPECT_EQ(CATransaction::animationDuration(), 0.25);
    // Outside a transaction nothing is kept.
    CATransaction::setDisableActions(true);
    EXPECT_FALSE(CATransaction::disableActions());

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    CATransaction::setAnimationDuration(0.1);
    CATransaction::begin();  // starts from the outer settings
    EXPECT_EQ(CATransaction::depth(), 2);
    EXPECT_TRUE(CATransaction::disableActions());
    CATransaction::setDisableActions(false);
    CATransaction::setAnimationDuration(-1);  // refused
    // The 0.1 was copied from the outer transaction by begin, and the refused value did not
    // replace it.
    EXPECT_EQ(CATransaction::animationDuration(), 0.1);
    CATransaction::commit();
    EXPECT_TRUE(CATransaction::disableActions());
    CATransaction::commit();
    EXPECT_FALSE(CATransaction::disableActions());
    EXPECT_EQ(CATransaction::animationDuration(), 0.25);
    // A commit without a begin changes nothing.
    CATransaction::commit();
    EXPECT_EQ(CATransaction::depth(), 0);
}

TEST(CATransactionTest, CompletionBlocksRunAtTheOutermostCommit) {
    ManualRuntime runtime;
    std::string ran;
    CATransaction::setCompletionBlock([&] { ran += "outside;"; });
    EXPECT_EQ(ran, "outside;");

    CATransaction::begin();
    CATransaction::setCompletionBlock([&] {
        ran += "outer;";
        // A block may run a transaction of its own.
        CATransaction::begin();
        CATransaction::setCompletionBlock([&] { ran += "inside the block;"; });
        CATransaction::commit();
    });
    CATransaction::begin();
    CATransaction::setCompletionBlock([&] { ran += "inner;"; });
    CATransaction::commit();
    // The inner commit only went from depth 2 to 1, so its block is still pending.
    EXPECT_EQ(ran, "outside;");
    CATransaction::commit();
    // Blocks run in the order they were set. The stack is already empty when the first one runs,
    // so the transaction it opens is an outermost one and finishes before the next block gets its
    // turn.
    EXPECT_EQ(ran, "outside;outer;inside the block;inner;");
    EXPECT_EQ(CATransaction::depth(), 0);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// A standalone layer's opacity change in a transaction animates, and the completion waits for
// it; a view's layer, a transaction without actions and a change outside one show at once.
TEST(CATransactionAnimationTest, StandaloneLayersAnimateAndTheCompletionWaits) {
    ManualRuntime runtime;
    const auto layer = std::make_shared<CALayer>();
    const auto backing = std::make_shared<CALayer>();
    backing->setBackingLayer(true);
    bool completed = false;
    CATransaction::begin();
    CATransaction::setAnimationDuration(0.5);
    CATransaction::setCompletionBlock([&] { completed = true; });
    layer->setOpacity(0);
    backing->setOpacity(0);
    CATransaction::commit();
    EXPECT_EQ(layer->opacity(), 0);
    // The layer's own value is already 0, while the presentation still shows where the animation
    // starts.
    EXPECT_EQ(layer->presentation().opacity, 1);
    EXPECT_EQ(backing->presentation().opacity, 0) << "a view's layer changes at once";
    EXPECT_FALSE(completed);
    // Halfway through the 0.5 seconds. The checks accept anything strictly between the ends, so
    // they do not depend on the timing curve.
    runtime.advance(fromSeconds(0.25));
    runtime.runUntilIdle();
    EXPECT_GT(layer->presentation().opacity, 0);
    EXPECT_LT(layer->presentation().opacity, 1);
    EXPECT_FALSE(completed);
    // 0.25 and 0.26 make 0.51 seconds, just past the end; running the queue then delivers the
    // delayed completion.
    runtime.advance(fromSeconds(0.26));
    runtime.runUntilIdle();
    EXPECT_EQ(layer->presentation().opacity, 0);
    EXPECT_TRUE(completed);

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    layer->setOpacity(1);
    CATransaction::commit();
    layer->setOpacity(0.5);
    EXPECT_EQ(layer->presentation().opacity, 0.5);
    // Covers both changes above: the one with actions disabled and the one outside a transaction.
    EXPECT_TRUE(layer->animationKeys().empty());
}

}  // namespace
}  // namespace quillet

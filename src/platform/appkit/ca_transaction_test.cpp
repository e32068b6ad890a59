#include "platform/appkit/ca_transaction.h"

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(ran, "outside;");
    CATransaction::commit();
    EXPECT_EQ(ran, "outside;outer;inside the block;inner;");
    EXPECT_EQ(CATransaction::depth(), 0);
}

}  // namespace
}  // namespace quillet

#include "accessibility/catch_ns_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillet {
namespace {

TEST(CatchNSException, HandsBackWhatTheBlockRaised) {
    const auto caught =
        catchNSException([] { throw NSException(NSException::NSRangeException, "index 4 beyond bounds"); });
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->name(), "NSRangeException");
    EXPECT_EQ(caught->reason(), "index 4 beyond bounds");

    bool ran = false;
    EXPECT_EQ(catchNSException([&] { ran = true; }), std::nullopt);
    EXPECT_TRUE(ran);
}

TEST(CatchNSException, OtherExceptionsPassThrough) {
    EXPECT_THROW(catchNSException([] { throw std::runtime_error("not a framework fault"); }), std::runtime_error);
}

TEST(CatchNSException, AMissingReasonReadsAsNil) {
    EXPECT_STREQ(NSException("NSGenericException", std::nullopt).what(), "NSGenericException: nil");
}

}  // namespace
}  // namespace quillet

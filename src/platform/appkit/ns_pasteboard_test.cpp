#include "platform/appkit/ns_pasteboard.h"

#include <gtest/gtest.h>

#include "platform/appkit/pasteboard_types.h"

namespace quillet {
namespace {

TEST(NSPasteboardTest, ClearingRaisesTheChangeCountAndWritesDoNot) {
    NSPasteboard pasteboard;
    EXPECT_EQ(pasteboard.changeCount(), 0);
    EXPECT_EQ(pasteboard.clearContents(), 1);
    pasteboard.setString("first", NSPasteboardTypeString);
    pasteboard.setString("second", NSPasteboardTypeString);  // replaces, same type
    pasteboard.setData(Bytes{1, 2}, kPasteboardTypeTransient);
    EXPECT_EQ(pasteboard.changeCount(), 1);
    EXPECT_EQ(pasteboard.string(NSPasteboardTypeString), "second");
    EXPECT_EQ(pasteboard.types(), (std::vector<std::string>{NSPasteboardTypeString, kPasteboardTypeTransient}));

    EXPECT_EQ(pasteboard.clearContents(), 2);
    EXPECT_EQ(pasteboard.string(NSPasteboardTypeString), std::nullopt);
    EXPECT_TRUE(pasteboard.types().empty());
}

TEST(NSPasteboardTest, StringsOnlyForUtf8Data) {
    NSPasteboard pasteboard;
    pasteboard.setData(Bytes{0xFF, 0xFE}, NSPasteboardTypeString);
    EXPECT_EQ(pasteboard.string(NSPasteboardTypeString), std::nullopt);
    EXPECT_EQ(pasteboard.data(NSPasteboardTypeString), (Bytes{0xFF, 0xFE}));
}

}  // namespace
}  // namespace quillet

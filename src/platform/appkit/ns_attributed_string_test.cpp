#include "platform/appkit/ns_attributed_string.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(NSAttributedStringTest, RunsInUtf16UnitsMergeWhenAlike) {
    const NSAttributedString::Attributes plain{
        {NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(0, 0, 0, 0.5)}};
    auto linked = plain;
    linked[NSAttributedString::NSLinkAttributeName] = std::string("https://example.org/");
    NSAttributedString text("Caf\u00e9 ", plain);
    text.append("\U0001F600", plain);  // two UTF-16 units, merged into the first run
    text.append("terms", linked);
    text.append("", plain);  // nothing to add
    text.append(".", plain);
    EXPECT_EQ(text.string(), "Caf\u00e9 \U0001F600terms.");
    EXPECT_EQ(text.length(), 13);
    ASSERT_EQ(text.runs().size(), 3u);
    EXPECT_EQ(text.runs()[0].range, (NSRange{0, 7}));
    EXPECT_EQ(text.runs()[1].range, (NSRange{7, 5}));
    EXPECT_EQ(text.runs()[2].range, (NSRange{12, 1}));
    EXPECT_EQ(text.attributesAt(8), linked);
    EXPECT_EQ(text.attributesAt(12), plain);
    EXPECT_TRUE(text.attributesAt(13).empty());
    EXPECT_TRUE(NSAttributedString().runs().empty());
}

}  // namespace
}  // namespace quillet

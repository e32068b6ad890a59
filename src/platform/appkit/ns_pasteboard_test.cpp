/*
 * Exercises the pasteboard through its public calls: change counting, item order and bytes, the
 * fault switch for the item list, and the counter of string reads. Each test builds its own
 * NSPasteboard instead of using general(), so no contents, options or counts pass from one test to
 * another. Within a test the order of calls matters, since later expectations rest on the counts
 * and items that earlier calls left behind.
 */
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
    // The second string replaced the first in place, so the string type is listed once and keeps
    // its position ahead of the type written after it.
    EXPECT_EQ(pasteboard.types(), (std::vector<std::string>{NSPasteboardTypeString, kPasteboardTypeTransient}));

    EXPECT_EQ(pasteboard.clearContents(), 2);
    EXPECT_EQ(pasteboard.string(NSPasteboardTypeString), std::nullopt);
    EXPECT_TRUE(pasteboard.types().empty());
}

TEST(NSPasteboardTest, StringsOnlyForUtf8Data) {
    NSPasteboard pasteboard;
    // The byte 0xFF cannot occur in UTF-8, so string() must answer none while data() still returns
    // both bytes untouched.
    pasteboard.setData(Bytes{0xFF, 0xFE}, NSPasteboardTypeString);
    EXPECT_EQ(pasteboard.string(NSPasteboardTypeString), std::nullopt);
    EXPECT_EQ(pasteboard.data(NSPasteboardTypeString), (Bytes{0xFF, 0xFE}));
}

// Builds an item whose type order is the order of the braces, since types are kept as first
// written.
NSPasteboardItem item(std::initializer_list<std::pair<std::string, Bytes>> entries) {
    NSPasteboardItem made;
    for (const auto& entry : entries) made.setData(entry.second, entry.first);
    return made;
}

TEST(NSPasteboardTest, ItemsKeepEveryTypeAndByteAndTheirOrder) {
    NSPasteboard pasteboard;
    EXPECT_EQ(pasteboard.pasteboardItems(), std::vector<NSPasteboardItem>{});  // empty, not none
    // The zero in the middle and the 0xFF at the end would show up any handling that stops at a
    // null byte or takes the data for text.
    const Bytes png{0x89, 'P', 'N', 'G', 0, 0xFF};
    auto rich = item({{"public.rtf", Bytes{'{', '}'}}, {"public.png", png}});
    rich.setString("text", NSPasteboardTypeString);
    // A type with no bytes is still present: types() must list it, and data() must return empty
    // Bytes, not none.
    rich.setData(Bytes{}, kPasteboardTypeConcealed);
    const auto second = item({{NSPasteboardTypeString, Bytes{'2'}}});
    EXPECT_EQ(rich.types(),
              (std::vector<std::string>{"public.rtf", "public.png", NSPasteboardTypeString, kPasteboardTypeConcealed}));

    // The count is taken after the preparation has raised it, so the check after writeObjects
    // shows that writing two items adds nothing.
    const auto count = pasteboard.prepareForNewContents(NSPasteboard::ContentsOptions::currentHostOnly);
    EXPECT_TRUE(pasteboard.writeObjects({rich, second}));
    EXPECT_EQ(pasteboard.changeCount(), count);
    EXPECT_EQ(pasteboard.contentsOptions(), NSPasteboard::ContentsOptions::currentHostOnly);
    const auto items = pasteboard.pasteboardItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0], rich);
    EXPECT_EQ((*items)[0].data("public.png"), png);
    EXPECT_EQ((*items)[0].data(kPasteboardTypeConcealed), Bytes{});
    EXPECT_EQ((*items)[1].string(NSPasteboardTypeString), "2");
    // The pasteboard's own calls read the first item.
    EXPECT_EQ(pasteboard.string(NSPasteboardTypeString), "text");
    EXPECT_EQ(pasteboard.types(), rich.types());

    // Written back as they were read: the same items, byte for byte.
    pasteboard.clearContents();
    // The items read earlier are copies, so they outlast this clearing and can be written back
    // below.
    EXPECT_EQ(pasteboard.contentsOptions(), NSPasteboard::ContentsOptions::none);
    pasteboard.writeObjects(*items);
    EXPECT_EQ(pasteboard.pasteboardItems(), items);
}

TEST(NSPasteboardTest, AnItemListThatCannotBeReadIsNone) {
    NSPasteboard pasteboard;
    pasteboard.setString("x", NSPasteboardTypeString);
    pasteboard.failItemList(true);
    EXPECT_EQ(pasteboard.pasteboardItems(), std::nullopt);
    // The fault touches the item list alone; reading from the first item goes on working.
    EXPECT_EQ(pasteboard.string(NSPasteboardTypeString), "x");
    pasteboard.failItemList(false);
    ASSERT_TRUE(pasteboard.pasteboardItems());
    // One item, because setString on an empty pasteboard made the first item itself.
    EXPECT_EQ(pasteboard.pasteboardItems()->size(), 1u);
}

TEST(NSPasteboardTest, TheAccessBehaviourKeepsThePlatformsValuesAndStringReadsAreCounted) {
    NSPasteboard pasteboard;
    EXPECT_EQ(pasteboard.accessBehavior(), NSPasteboard::AccessBehavior::defaultBehavior);
    const std::vector<std::pair<NSPasteboard::AccessBehavior, std::int64_t>> raw{
        {NSPasteboard::AccessBehavior::defaultBehavior, 0},
        {NSPasteboard::AccessBehavior::ask, 1},
        {NSPasteboard::AccessBehavior::alwaysAllow, 2},
        {NSPasteboard::AccessBehavior::alwaysDeny, 3},
    };
    for (const auto& [behavior, value] : raw) {
        pasteboard.setAccessBehavior(behavior);
        EXPECT_EQ(std::int64_t(pasteboard.accessBehavior()), value);
    }

    // Asking for the behaviour, the types or the data reads no string; every string read
    // counts, an empty pasteboard's too.
    EXPECT_EQ(pasteboard.stringReadCount(), 0);
    (void)pasteboard.string(NSPasteboardTypeString);
    pasteboard.setString("secret", NSPasteboardTypeString);
    (void)pasteboard.types();
    (void)pasteboard.data(NSPasteboardTypeString);
    EXPECT_EQ(pasteboard.stringReadCount(), 1);
    // The macro evaluates its argument once, so this is a single read and the count goes from 1 to
    // 2.
    EXPECT_EQ(pasteboard.string(NSPasteboardTypeString), "secret");
    EXPECT_EQ(pasteboard.stringReadCount(), 2);
}

}  // namespace
}  // namespace quillet

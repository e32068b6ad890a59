/*
 * Checks what the event calls answer while no simulated desktop is installed. The desktop tests
 * use plain TEST rather than the SimTest fixture, so their calls reach the built-in default
 * backend: queries give fixed answers and posting is accepted without effect. The last test needs
 * no desktop, as it only maps keyboard type numbers to layout classes.
 */
#include <gtest/gtest.h>

#include "platform/events/cg_event_post.h"
#include "platform/events/cg_event_tap.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/secure_event_input.h"
#include "platform/events/text_input_source.h"

namespace quillet {
namespace {

// While no desktop is installed.
TEST(DefaultDesktopTest, NoTapsAndAUsLayoutOnAnAnsiKeyboard) {
    // Starting at 99 shows that the call itself writes the zero.
    std::uint32_t count = 99;
    EXPECT_EQ(CGGetEventTapList(0, nullptr, &count), CGError::success);
    EXPECT_EQ(count, 0u);
    // The count is required even when no list is asked for, so null is an error, not an empty
    // answer.
    EXPECT_EQ(CGGetEventTapList(0, nullptr, nullptr), CGError::illegalArgument);

    const auto source = TISCopyCurrentKeyboardLayoutInputSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(TISGetInputSourceProperty(*source, kTISPropertyInputSourceID), "com.apple.keylayout.US");
    EXPECT_EQ(TISGetInputSourceProperty(*source, kTISPropertyLocalizedName), "U.S.");
    EXPECT_EQ(TISGetInputSourceProperty(*source, "TISPropertyUnicodeKeyLayoutData"), std::nullopt);
    EXPECT_EQ(KBGetLayoutType(LMGetKbdType()), kKeyboardANSI);
    EXPECT_FALSE(IsSecureEventInputEnabled());
    const auto session = CGSessionCopyCurrentDictionary();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->contains(kCGSSessionSecureInputPID));
}

// Nothing else runs here to receive a posted key; posting is harmless.
TEST(DefaultDesktopTest, PostedEventsGoNowhere) {
    const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    ASSERT_TRUE(source);
    const auto event = CGEventCreateKeyboardEvent(&*source, kVK_ANSI_A, true);
    ASSERT_TRUE(event);
    CGEventPost(CGEventTapLocation::hidEventTap, *event);
    CGEventPostToPid(1, *event);
}

TEST(KeyboardTypeTest, LayoutClassesOfTheKnownTypes) {
    EXPECT_EQ(kKeyboardANSI, 0x414E5349u);  // 'ANSI'
    EXPECT_EQ(kKeyboardISO, 0x49534F20u);   // 'ISO '
    EXPECT_EQ(KBGetLayoutType(kKeyboardTypeISO), kKeyboardISO);
    EXPECT_EQ(KBGetLayoutType(kKeyboardTypeJIS), kKeyboardJIS);
    // A number outside the known types must give unknown, not fall back to ANSI.
    EXPECT_EQ(KBGetLayoutType(7), kKeyboardUnknown);
}

}  // namespace
}  // namespace quillet

/*
 * Checks how key codes turn into text under the simulated desktop's keyboard layouts, from the raw
 * UCKeyTranslate call up to the list of input sources. The tests about characters choose a layout
 * through sim.desktop().keyboard() and then ask the fixture's typed(), which looks the current
 * layout up afresh on each call, so a change takes effect at once. The tests about dead keys and
 * failures call UCKeyTranslate directly, because they need the dead-key state, the length or the
 * status that typed() folds away.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/text/unicode.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/text_input_source.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class KeyTranslationTest : public sim::SimTest {
protected:
    // What the key types in the current layout, as the layout queries ask (display, no dead keys).
    std::optional<std::string> typed(CGKeyCode keyCode, std::uint32_t state = 0,
                                     OptionBits options = kUCKeyTranslateNoDeadKeysMask) {
        // No layout source, no layout data and a status other than noErr all end in nullopt, so
        // one EXPECT_EQ can compare either the text or the failure. A successful call that types
        // nothing gives an empty string instead.
        const auto source = TISCopyCurrentKeyboardLayoutInputSource();
        if (!source) return std::nullopt;
        const auto layout = TISGetInputSourceKeyLayoutData(*source);
        if (!layout) return std::nullopt;
        UniChar buffer[4] = {};
        UniCharCount length = 0;
        // Starts at 0 on each call, so no pending dead key carries over from one query to the
        // next.
        std::uint32_t dead = 0;
        if (UCKeyTranslate(layout.get(), keyCode, kUCKeyActionDisplay, state, LMGetKbdType(), options, &dead, 4,
                           &length, buffer) != noErr) {
            return std::nullopt;
        }
        return unicode::fromUtf16(std::u16string_view(buffer, length));
    }
};

TEST_F(KeyTranslationTest, EachLayoutTypesItsOwnCharactersAtBothLevels) {
    struct Case {
        const char* layout;
        CGKeyCode key;
        const char* base;
        const char* shift;
    };
    // The key names follow the US positions, not what is typed: kVK_ANSI_Grave gives "`" in the US
    // layout but "<" in the German one, and the French kVK_ANSI_1 needs Shift to give its digit.
    const Case cases[] = {
        {"com.apple.keylayout.US", kVK_ANSI_Grave, "`", "~"},
        {"com.apple.keylayout.US", kVK_ANSI_A, "a", "A"},
        {"com.apple.keylayout.US", kVK_ANSI_2, "2", "@"},
        {"com.apple.keylayout.British", kVK_ISO_Section, "§", "±"},
        {"com.apple.keylayout.British", kVK_ANSI_3, "3", "£"},
        {"com.apple.keylayout.German", kVK_ISO_Section, "^", "°"},  // a dead key, as its spacing character
        {"com.apple.keylayout.German", kVK_ANSI_Y, "z", "Z"},
        {"com.apple.keylayout.German", kVK_ANSI_Grave, "<", ">"},
        {"com.apple.keylayout.French", kVK_ISO_Section, "@", "#"},
        {"com.apple.keylayout.French", kVK_ANSI_Q, "a", "A"},
        {"com.apple.keylayout.French", kVK_ANSI_1, "&", "1"},
        {"com.apple.keylayout.Russian", kVK_ANSI_V, "м", "М"},
        {"com.apple.keylayout.Russian", kVK_ANSI_Backslash, "ё", "Ё"},
        {"com.apple.keylayout.ABC", kVK_JIS_Yen, "¥", "|"},
    };
    for (const auto& c : cases) {
        sim.desktop().keyboard().setLayout(c.layout);
        // EXPECT lets the loop go on after a mismatch, so the layout and key are streamed to tell
        // which row failed.
        EXPECT_EQ(typed(c.key), c.base) << c.layout << " " << c.key;
        EXPECT_EQ(typed(c.key, kUCModifierShift), c.shift) << c.layout << " " << c.key;
    }
}

TEST_F(KeyTranslationTest, KeysWithoutCharactersGiveThePlatformsControlCharacters) {
    // A Latin and a Cyrillic layout have to agree on these keys.
    for (const char* layout : {"com.apple.keylayout.US", "com.apple.keylayout.Russian"}) {
        sim.desktop().keyboard().setLayout(layout);
        EXPECT_EQ(typed(kVK_Return), "\r");
        EXPECT_EQ(typed(kVK_Tab), "\t");
        EXPECT_EQ(typed(kVK_Delete), "\x08");
        EXPECT_EQ(typed(kVK_Escape), "\x1b");
        // Arrow and function keys give a control character too, not an empty text, so empty text
        // is no way to recognise them.
        EXPECT_EQ(typed(kVK_LeftArrow), "\x1c");
        EXPECT_EQ(typed(kVK_F5), "\x10");
        EXPECT_EQ(typed(kVK_Space), " ");
        EXPECT_EQ(typed(kVK_ANSI_Keypad1), "1");
    }
}

TEST_F(KeyTranslationTest, CapsLockUpperCasesLettersOnly) {
    sim.desktop().keyboard().setLayout("com.apple.keylayout.Russian");
    EXPECT_EQ(typed(kVK_ANSI_V, kUCModifierAlphaLock), "М");
    EXPECT_EQ(typed(kVK_ANSI_Backslash, kUCModifierAlphaLock), "Ё");
    // Caps Lock is not Shift: it raises letters, even the "ё" on the Backslash key, but leaves the
    // digit as it is.
    EXPECT_EQ(typed(kVK_ANSI_1, kUCModifierAlphaLock), "1");
}

TEST_F(KeyTranslationTest, DeadKeysStartASequenceUnlessSwitchedOff) {
    sim.desktop().keyboard().setLayout("com.apple.keylayout.German");
    const auto layout = TISGetInputSourceKeyLayoutData(*TISCopyCurrentKeyboardLayoutInputSource());
    UniChar buffer[4] = {};
    // Starts at 9 so that the check for 0 below shows the call wrote the length.
    UniCharCount length = 9;
    std::uint32_t dead = 0;
    // Options of 0 leave dead keys on: the first press types nothing and only leaves a state in
    // dead.
    ASSERT_EQ(UCKeyTranslate(layout.get(), kVK_ISO_Section, kUCKeyActionDown, 0, 0, 0, &dead, 4, &length, buffer),
              noErr);
    EXPECT_EQ(length, 0u);
    EXPECT_NE(dead, 0u);
    // The same dead goes back in, so Space completes the sequence: the accent and the space come
    // out together and the state returns to 0.
    ASSERT_EQ(UCKeyTranslate(layout.get(), kVK_Space, kUCKeyActionDown, 0, 0, 0, &dead, 4, &length, buffer), noErr);
    EXPECT_EQ(unicode::fromUtf16(std::u16string_view(buffer, length)), "^ ");
    EXPECT_EQ(dead, 0u);
}

TEST_F(KeyTranslationTest, FailuresAndKeysTheLayoutLacks) {
    const auto layout = TISGetInputSourceKeyLayoutData(*TISCopyCurrentKeyboardLayoutInputSource());
    UniChar buffer[1] = {};
    UniCharCount length = 0;
    std::uint32_t dead = 0;
    EXPECT_EQ(UCKeyTranslate(nullptr, 0, kUCKeyActionDown, 0, 0, 0, &dead, 1, &length, buffer), paramErr);
    // A key the layout lacks is no error: the status is noErr and only the length of 0 tells, so a
    // caller has to look at both.
    EXPECT_EQ(UCKeyTranslate(layout.get(), 0x7F, kUCKeyActionDown, 0, 0, 0, &dead, 1, &length, buffer), noErr);
    EXPECT_EQ(length, 0u);
    // The capacity passed is 0, which has no room even for the single "a".
    EXPECT_EQ(UCKeyTranslate(layout.get(), kVK_ANSI_A, kUCKeyActionDown, 0, 0, 0, &dead, 0, &length, buffer),
              kUCOutputBufferTooSmall);
    sim.desktop().keyboard().removeLayout();
    EXPECT_EQ(typed(kVK_ANSI_A), std::nullopt);
}

TEST_F(KeyTranslationTest, TheSourceListHoldsEnabledLayoutsOrEveryInstalledOne) {
    const TISInputSourceFilter keyboardLayouts{kTISCategoryKeyboardInputSource, kTISTypeKeyboardLayout, true};
    // With all set, the filter is empty and installed layouts count too; otherwise only enabled
    // keyboard layouts are asked for.
    auto ids = [&](bool all) {
        std::vector<std::string> out;
        const auto sources = TISCreateInputSourceList(all ? TISInputSourceFilter{} : keyboardLayouts, all);
        for (const auto& source : *sources) {
            out.push_back(*TISGetInputSourceProperty(*source, kTISPropertyInputSourceID));
        }
        return out;
    };
    EXPECT_EQ(ids(false), std::vector<std::string>{"com.apple.keylayout.US"});
    sim.desktop().keyboard().setEnabledLayouts({"com.apple.keylayout.French"});
    // The US layout stays listed although the call names the French one alone.
    EXPECT_EQ(ids(false), (std::vector<std::string>{"com.apple.keylayout.US", "com.apple.keylayout.French"}));
    EXPECT_EQ(ids(true).size(), KeyboardLayoutTable::builtIn().size());
    // A filter that matches nothing gives an empty list, unlike the missing list at the end of
    // this test.
    EXPECT_TRUE(
        TISCreateInputSourceList({"TISCategoryPaletteInputSource", std::nullopt, std::nullopt}, false)->empty());
    EXPECT_THROW(sim.desktop().keyboard().setEnabledLayouts({"com.example.none"}), std::invalid_argument);

    sim.desktop().keyboard().setEnabledLayouts({});
    sim.desktop().keyboard().removeLayout();
    EXPECT_EQ(TISCreateInputSourceList(keyboardLayouts, false), std::nullopt);
}

}  // namespace
}  // namespace quillet

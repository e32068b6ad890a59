/*
 * Pins down the stored form of a shortcut: the exact JSON it writes, the modifiers it keeps and
 * the input it rejects. Shortcuts already saved are read back through this format, so a change
 * here affects existing settings.
 */
#include "platform/events/shortcuts/shortcut.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/events/modifier_flags.h"

namespace quillet {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(ShortcutTest, TheArchiveIsThePackagesJson) {
    const Shortcut tabWithOption(kVK_Tab, ModifierFlags::option);
    const Bytes archive = tabWithOption.archive();
    // Key order and spacing are compared too; 524288 is 0x80000, the Option bit.
    EXPECT_EQ(std::string(archive.begin(), archive.end()), R"({"KeyCode":48,"ModifierFlags":524288})");
    EXPECT_EQ(Shortcut::unarchive(archive), tabWithOption);
}

TEST(ShortcutTest, OnlyShiftControlOptionAndCommandAreKept) {
    const Shortcut s(kVK_Space, ModifierFlags::command | ModifierFlags::shift | ModifierFlags::capsLock |
                                    ModifierFlags::function | 0x1);
    EXPECT_EQ(s.modifierFlags(), ModifierFlags::command | ModifierFlags::shift);
    // 9437184 is 0x900000, Command (0x100000) plus the function bit (0x800000); reading drops the
    // latter just as the constructor does.
    EXPECT_EQ(Shortcut::unarchive(bytesOf(R"({"KeyCode":49,"ModifierFlags":9437184})")),
              Shortcut(kVK_Space, ModifierFlags::command));
}

TEST(ShortcutTest, DataThatIsNoShortcutUnarchivesToNone) {
    // Covers missing fields, wrong types, cut-off text and numbers outside the range: 65536 is one
    // more than a 16-bit key code can hold.
    for (const char* text : {"", "{}", "[48,524288]", "not json", R"({"KeyCode":48})", R"({"ModifierFlags":0})",
                             R"({"KeyCode":"48","ModifierFlags":0})", R"({"KeyCode":-1,"ModifierFlags":0})",
                             R"({"KeyCode":65536,"ModifierFlags":0})", R"({"KeyCode":48.5,"ModifierFlags":0})",
                             R"({"KeyCode":48,"ModifierFlags":524288)"}) {
        EXPECT_FALSE(Shortcut::unarchive(bytesOf(text))) << text;
    }
    const Bytes notUtf8 = {0xff, 0xfe, '{', '}'};
    EXPECT_FALSE(Shortcut::unarchive(notUtf8));
    // Field order does not matter and unknown fields are ignored.
    EXPECT_EQ(Shortcut::unarchive(bytesOf(R"({"ModifierFlags":0,"KeyCode":53,"Other":true})")),
              Shortcut(kVK_Escape, 0));
}

}  // namespace
}  // namespace quillet

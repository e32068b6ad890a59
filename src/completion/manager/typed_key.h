// FTK: one key typed in another application, as a keystroke monitor saw it, and the rule both
// monitors use to tell a typed character: exactly one Unicode scalar that is a space or a
// letter, number, punctuation or symbol and not default-ignorable. A key that types no such
// character (a caret move, a deletion, a shortcut) is a record too, with no character: the
// field changes with it all the same. A key one of our hot keys takes reaches no field and
// makes none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct FTK {
    enum class Source { nsEvent, cgTap };

    std::string character;  // one scalar; empty for a key that types none
    std::uint16_t keyCode = 0;
    bool hasShift = false;
    double timestamp = 0;  // media time when the monitor received the event
    Source source = Source::nsEvent;
    bool hasCommandOptionOrControl = false;

    friend bool operator==(const FTK&, const FTK&) = default;

    // The record's character for a key's text, none when the rule rejects it.
    static std::optional<std::string> typedCharacter(std::string_view utf8);
    static std::optional<std::string> typedCharacter(std::u16string_view utf16);
    // The record of a key that types no character, none when a hot key of ours takes it.
    static std::optional<FTK> keyWithoutCharacter(std::uint16_t keyCode, std::uint64_t modifierFlags, double timestamp,
                                                  Source source);
};

}  // namespace quillet

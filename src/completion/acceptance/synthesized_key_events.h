// Typing text into another application with synthetic keyboard events, and finding which key of
// the current keyboard layout types a character. Main thread only: the layout maps are cached in
// one unlocked process-wide table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/events/cg_event.h"
#include "platform/events/uc_key_translate.h"

namespace quillet {

// Where events go: none posts at the HID tap (the frontmost application), a pid to that process.
using EventTarget = std::optional<pid_t>;

struct KeyStroke {
    CGKeyCode keyCode = 0;
    bool shift = false;
    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// A one-character string, lower-cased, to the key that types it without modifiers.
using KeyMap = std::unordered_map<std::string, CGKeyCode>;

// Unicode-string events ride on the Space key.
inline constexpr CGKeyCode kUnicodeStringCarrierKeyCode = 49;
inline constexpr CGEventFlags kSyntheticShiftFlag = 0x20000;

// Asked before each key-down and key-up pair is posted; false stops the posting there, for the
// rest of the text. An empty gate lets everything through.
using PostGate = std::function<bool()>;

// Types the text. Chunk size 1 types key by key through the current layout and is false, with
// nothing posted, when a character has no key there; any other size sends Unicode-string events
// of at most that many UTF-16 units (a grapheme is never split), pausing `delay` seconds between
// each key-down and its key-up and between chunks. The pauses block the calling thread. A gate
// that stops the posting part-way still makes the result true: the text took this path.
bool postTextAsKeyEvents(std::string_view text, EventTarget target, int chunkSize, double delay,
                         const PostGate& gate = {});

// The text's UTF-16 units in runs of at most maxUnits, cut only between graphemes; a grapheme
// longer than maxUnits is a run of its own.
std::vector<std::u16string> utf16Chunks(std::string_view text, int maxUnits);

// The key of each character, Shift for upper case; none when some character has no key in the
// current layout (one that needs Shift or Option to type, such as "!" on US, has none).
std::optional<std::vector<KeyStroke>> keyStrokes(std::string_view text);

// The key that types the character, lower-cased, in the current layout.
std::optional<CGKeyCode> keyCode(std::string_view character);

// One key-down and its key-up with these flags; false when the gate refused them.
bool postKey(CGKeyCode keyCode, CGEventFlags flags, EventTarget target, const PostGate& gate = {});

// The current layout's map, built once per input source identifier; null when there is no
// layout, no identifier or no Unicode key layout data. The map lives as long as the process.
const KeyMap* currentLayoutKeyMap();

// Keys 0 to 127 at the base level; when several keys type one character the highest code wins.
KeyMap buildKeyMap(const UCKeyboardLayout& layout);

}  // namespace quillet

/*
 * Types text into an application by posting synthetic keyboard events, either key by key through
 * the current layout or as Unicode strings carried on one fixed key. The typing function picks the
 * path from the chunk size, has the text turned into key strokes or UTF-16 chunks, and posts a
 * down and up pair for each, asking the gate before every pair. Key lookups go through a map built
 * from the current layout and cached by input source identifier. That cache is shared and has no
 * lock, which is why the entry points that reach it check for the main thread.
 */
#include "completion/acceptance/synthesized_key_events.h"

#include <memory>

#include "foundation/text/unicode.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/cg_event_post.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/text_input_source.h"

namespace quillet {
namespace {

void post(const CGEvent& event, EventTarget target) {
    if (target) {
        CGEventPostToPid(*target, event);
    } else {
        CGEventPost(CGEventTapLocation::hidEventTap, event);
    }
}

// Calling an empty std::function throws, so emptiness is tested first and counts as open.
bool gateOpen(const PostGate& gate) { return !gate || gate(); }

void pause(double delay) {
    if (delay > 0) blockFor(fromSeconds(delay));
}

// A refused source still lets the events be made (the platform accepts none as a source), so
// the text is typed all the same.
const CGEventSource* sourceOrNull(const std::optional<CGEventSource>& source) { return source ? &*source : nullptr; }

// The same flags go on both events, so the key-up matches its key-down. They are set even when
// zero, replacing any modifiers the new event took from its source, such as a key still held down.
void postKeyPair(const CGEventSource* source, CGKeyCode code, CGEventFlags flags, EventTarget target) {
    auto down = CGEventCreateKeyboardEvent(source, code, true);
    auto up = CGEventCreateKeyboardEvent(source, code, false);
    if (down) {
        CGEventSetFlags(*down, flags);
        post(*down, target);
    }
    if (up) {
        CGEventSetFlags(*up, flags);
        post(*up, target);
    }
}

// The receiver takes the text from the attached string; the key code is only a carrier. Flags are
// cleared so that a held modifier does not turn the text into a shortcut.
void postUnicodeEvent(const CGEventSource* source, bool keyDown, const std::u16string& units, EventTarget target) {
    auto event = CGEventCreateKeyboardEvent(source, kUnicodeStringCarrierKeyCode, keyDown);
    if (!event) return;
    CGEventSetFlags(*event, 0);
    CGEventKeyboardSetUnicodeString(*event, static_cast<UniCharCount>(units.size()), units.data());
    post(*event, target);
}

// Never shrinks: a map handed out stays valid.
std::unordered_map<std::string, std::unique_ptr<const KeyMap>>& keyMapCache() {
    // A null value marks a layout that gave no Unicode key data.
    static std::unordered_map<std::string, std::unique_ptr<const KeyMap>> cache;
    return cache;
}

}  // namespace

// Chunk sizes of zero or below take the Unicode path too, where each grapheme then becomes its own
// chunk. The delay has no effect on the key-by-key path.
bool postTextAsKeyEvents(std::string_view text, EventTarget target, int chunkSize, double delay, const PostGate& gate) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (text.empty()) return true;
    if (chunkSize == 1) {
        // The whole text is resolved before the first post. Resolving while posting would leave
        // "Hi" typed when the "!" of "Hi!" turns out to have no key.
        const auto strokes = keyStrokes(text);
        if (!strokes) return false;
        for (const auto& stroke : *strokes) {
            if (!gateOpen(gate)) return true;
            const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
            postKeyPair(sourceOrNull(source), stroke.keyCode, stroke.shift ? kSyntheticShiftFlag : 0, target);
        }
        return true;
    }
    const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    const auto chunks = utf16Chunks(text, chunkSize);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // The gate is asked between pairs, not inside one, so a stop never leaves a key-down
        // without its key-up.
        if (!gateOpen(gate)) return true;
        postUnicodeEvent(sourceOrNull(source), true, chunks[i], target);
        pause(delay);
        postUnicodeEvent(sourceOrNull(source), false, chunks[i], target);
        if (i + 1 < chunks.size()) pause(delay);
    }
    return true;
}

std::vector<std::u16string> utf16Chunks(std::string_view text, int maxUnits) {
    std::vector<std::u16string> chunks;
    std::u16string current;
    const auto limit = static_cast<std::size_t>(maxUnits < 0 ? 0 : maxUnits);
    const auto boundaries = unicode::graphemeBoundaries(text);
    // The boundaries include both ends of the text, so n graphemes give n + 1 offsets. Writing the
    // test as i + 1 < size also avoids unsigned wrap-around on an empty list.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const auto units = unicode::toUtf16(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
        // With a limit of 4, "caf" holds 3 units and an "e" with a combining accent adds 2; 5
        // exceeds 4, so "caf" is closed first. The check for an empty run keeps an oversized first
        // grapheme from pushing an empty chunk.
        if (!current.empty() && current.size() + units.size() > limit) {
            chunks.push_back(std::move(current));
            current = units;
        } else {
            current += units;
        }
    }
    if (!current.empty()) chunks.push_back(std::move(current));
    return chunks;
}

std::optional<std::vector<KeyStroke>> keyStrokes(std::string_view text) {
    const KeyMap* map = currentLayoutKeyMap();
    if (!map || map->empty()) return std::nullopt;
    std::vector<KeyStroke> strokes;
    const auto boundaries = unicode::graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const auto character = text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
        // The map holds lower-cased characters, so "A" and "a" find the same key and differ only
        // in the Shift flag.
        const auto found = map->find(unicode::lowercased(character));
        if (found == map->end()) return std::nullopt;
        strokes.push_back({found->second, unicode::isUppercaseCharacter(character)});
    }
    return strokes;
}

std::optional<CGKeyCode> keyCode(std::string_view character) {
    const auto lower = unicode::lowercased(character);
    const KeyMap* map = currentLayoutKeyMap();
    if (!map || map->empty()) return std::nullopt;
    const auto found = map->find(lower);
    if (found == map->end()) return std::nullopt;
    return found->second;
}

bool postKey(CGKeyCode keyCode, CGEventFlags flags, EventTarget target, const PostGate& gate) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!gateOpen(gate)) return false;
    const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    postKeyPair(sourceOrNull(source), keyCode, flags, target);
    return true;
}

const KeyMap* currentLayoutKeyMap() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto source = TISCopyCurrentKeyboardLayoutInputSource();
    if (!source) return nullptr;
    const auto identifier = TISGetInputSourceProperty(*source, kTISPropertyInputSourceID);
    if (!identifier) return nullptr;
    auto& cache = keyMapCache();
    if (const auto found = cache.find(*identifier); found != cache.end()) return found->second.get();
    const auto layout = TISGetInputSourceKeyLayoutData(*source);
    // The entry is made even without layout data, so later calls for this identifier return the
    // stored null and do not ask again.
    auto& entry = cache[*identifier];
    if (layout) entry = std::make_unique<const KeyMap>(buildKeyMap(*layout));
    return entry.get();
}

KeyMap buildKeyMap(const UCKeyboardLayout& layout) {
    KeyMap map;
    const auto keyboardType = LMGetKbdType();
    // Codes rise, and a later key overwrites an earlier one, which is how the highest code wins.
    for (CGKeyCode code = 0; code <= 127; ++code) {
        UniChar buffer[4] = {};
        UniCharCount length = 0;
        // Reset for each key, so a dead key cannot change how the next one translates.
        std::uint32_t deadKeyState = 0;
        if (UCKeyTranslate(&layout, code, kUCKeyActionDisplay, 0, keyboardType, 0, &deadKeyState, 4, &length, buffer) !=
            noErr) {
            continue;
        }
        // Dead keys end here as well: they only set the dead-key state and yield no units.
        if (length == 0) continue;
        const auto character = unicode::fromUtf16(std::u16string_view(buffer, length));
        if (character.empty() || unicode::graphemeCount(character) != 1) continue;
        map[unicode::lowercased(character)] = code;
    }
    return map;
}

}  // namespace quillet

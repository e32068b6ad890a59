// The desktop's keyboard: routing typed and posted keys to this process's taps, hot keys and
// monitors, and into the frontmost (or the addressed) application's focused field.
#include <string>

#include "foundation/text/unicode.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/events/cg_event.h"
#include "platform/events/event_routing.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_keyboard_layouts.h"
#include "platform/sim/sim_terminal.h"
#include "platform/sim/sim_text_model.h"

namespace quillet::sim {

namespace {

// Only Shift and Caps Lock reach the layout. Command, Control and Option are dropped, so Command-V
// still translates to "v", and callers must test the flags before treating the result as typing.
// With dead keys switched off, no accent state carries over to the next call. A null layout or a
// failed translation gives empty text.
std::u16string translate(const UCKeyboardLayout* layout, CGKeyCode keyCode, std::uint64_t flags,
                         std::uint8_t keyboardType) {
    if (!layout) return {};
    std::uint32_t state = 0;
    if (flags & ModifierFlags::shift) state |= kUCModifierShift;
    if (flags & ModifierFlags::capsLock) state |= kUCModifierAlphaLock;
    UniChar buffer[8] = {};
    UniCharCount length = 0;
    std::uint32_t deadKeyState = 0;
    if (UCKeyTranslate(layout, keyCode, kUCKeyActionDown, state, keyboardType, kUCKeyTranslateNoDeadKeysMask,
                       &deadKeyState, 8, &length, buffer) != noErr) {
        return {};
    }
    return std::u16string(buffer, length);
}

// Empty text becomes nullopt, so an event for a key that types nothing has no characters at all
// rather than an empty string.
std::optional<std::string> textOf(const std::u16string& units) {
    if (units.empty()) return std::nullopt;
    return unicode::fromUtf16(units);
}

// Exactly one scalar that shows: a letter, number, punctuation, symbol or the space.
bool typesPrintable(const std::u16string& text) {
    // Counting is done in scalars because one character beyond the BMP takes two UTF-16 units and
    // must still count as one.
    const auto scalars = unicode::toScalars(unicode::fromUtf16(text));
    if (scalars.size() != 1) return false;
    const char32_t scalar = scalars.front();
    // The space needs its own test, since it is a separator and the category check below covers
    // only letters, numbers, punctuation and symbols.
    if (scalar == U' ') return true;
    return !unicode::isDefaultIgnorable(scalar) && unicode::isLetterNumberPunctuationOrSymbol(scalar);
}

// The letter a Command key stands for: the one the layout types on the key, or, where that is
// no ASCII letter (a Cyrillic layout), the letter of the key's ANSI position, as the system's
// shortcut handling does.
std::optional<char> commandLetter(const UCKeyboardLayout* layout, CGKeyCode keyCode, std::uint8_t keyboardType) {
    const auto letterOf = [](const std::u16string& text) -> std::optional<char> {
        if (text.size() != 1 || text[0] >= 0x80) return std::nullopt;
        const char c = static_cast<char>(text[0]);
        if (c >= 'a' && c <= 'z') return c;
        if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
        return std::nullopt;
    };
    // Translated with no flags, so Shift and Caps Lock cannot change the answer:
    // Command-Option-Shift-V still yields 'v'.
    const std::u16string typed = translate(layout, keyCode, 0, keyboardType);
    // An ASCII character that is no letter ends the search here. On Dvorak the key in the ANSI Z
    // position types ';', so the result is nullopt and not 'z'. Only empty or non-ASCII text goes
    // on to the ANSI layout.
    if (!typed.empty() && typed[0] < 0x80) return letterOf(typed);
    static const UCKeyboardLayoutRef ansi = builtInKeyLayout("com.apple.keylayout.US");
    return letterOf(translate(ansi.get(), keyCode, 0, keyboardType));
}

// The character before a UTF-16 offset is white space (or there is none).
bool whiteSpaceOrNothingBefore(const std::string& text, std::int64_t utf16Offset) {
    const auto byte = unicode::byteOffsetFromUtf16Offset(text, static_cast<std::size_t>(utf16Offset));
    // An offset that maps to no byte position counts as the start of the text, so the paste code
    // adds no space for it.
    if (!byte || *byte == 0) return true;
    return unicode::isWhiteSpace(unicode::decodeScalarBefore(text, *byte).value);
}

// Text a key types into a field: none for the control characters of keys that type nothing
// (arrows, Escape, function keys).
bool typesText(const std::u16string& text) {
    // One control unit anywhere rejects the whole text, and so does empty text, which is what
    // translate returns on failure.
    if (text.empty()) return false;
    for (const char16_t unit : text) {
        if (unit < 0x20 || unit == 0x7f) return false;
    }
    return true;
}

bool beginsWithWhiteSpace(const std::string& text) {
    return !text.empty() && unicode::isWhiteSpace(unicode::decodeScalar(text, 0).value);
}

// Caps Lock is left out on purpose: the shortcut tests compare the masked flags for equality, and
// Command-V must still match while Caps Lock is on.
constexpr std::uint64_t kShortcutModifiers =
    ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option | ModifierFlags::command;

}  // namespace

void SimDesktop::Keyboard::press(CGKeyCode keyCode, std::uint64_t flags) { desktop_.routeKey(keyCode, flags, nullptr); }

// Each scalar becomes its own key press where the current layout has a key for it, and an event
// carrying the character where it has none. The layout is read once, so a layout change midway
// does not affect which keys are picked.
void SimDesktop::Keyboard::type(std::string_view text) {
    UCKeyboardLayoutRef layout;
    {
        std::lock_guard lock(desktop_.mutex_);
        if (desktop_.layout_) layout = desktop_.layout_->layoutData;
    }
    for (const char32_t scalar : unicode::toScalars(text)) {
        // Newline and tab go out as real keys so that the receiver applies its Return and Tab
        // rules. A single-line field ignores them, whereas a carried "\n" would be inserted as
        // text.
        if (scalar == U'\n') {
            press(kVK_Return);
            continue;
        }
        if (scalar == U'\t') {
            press(kVK_Tab);
            continue;
        }
        const std::u16string wanted = unicode::toUtf16(unicode::fromScalar(scalar));
        std::optional<std::pair<CGKeyCode, std::uint64_t>> key;
        if (layout) {
            // The lowest key code that types the character wins, even if it needs Shift and a
            // higher code would not. Dead entries are passed over, so a character found only on a
            // dead key is sent as a string.
            for (CGKeyCode code = 0; code < 128 && !key; ++code) {
                const auto found = layout->keys.find(code);
                if (found == layout->keys.end()) continue;
                if (found->second.base == wanted && !found->second.baseIsDead) {
                    key = std::pair{code, std::uint64_t{0}};
                } else if (found->second.shift == wanted && !found->second.shiftIsDead) {
                    key = std::pair{code, ModifierFlags::shift};
                }
            }
        }
        if (key) {
            press(key->first, key->second);
        } else {
            desktop_.routeKey(0, 0, &wanted);
        }
    }
}

// The whole text travels in one key-down, counted once. Newlines in it arrive as text and not as
// Return presses.
void SimDesktop::Keyboard::typeAsOneEvent(std::string_view text) {
    const std::u16string units = unicode::toUtf16(text);
    desktop_.routeKey(0, 0, &units);
}

// A non-null pointer marks the event as carrying its own text, even if that text is empty. Down
// must be routed before up, because the up looks for the mark that a hot key left on the down.
void SimDesktop::routeKey(CGKeyCode keyCode, std::uint64_t flags, const std::u16string* unicodeText) {
    CGEvent down;
    down.type = kCGEventKeyDown;
    down.keyCode = keyCode;
    down.flags = flags;
    if (unicodeText) down.unicodeString = *unicodeText;
    down.timestamp = CACurrentMediaTime();
    CGEvent up = down;
    up.type = kCGEventKeyUp;
    {
        std::lock_guard lock(mutex_);
        ++typedKeyDowns_;
    }
    routeEvent(down, unicodeText != nullptr, true);
    routeEvent(up, unicodeText != nullptr, true);
}

// Returns the other application the event went to, or nullopt if a hot key took it or no other
// application is frontmost. A key-up also reports that application, although only key-downs are
// applied to it. Secure input matters only for typed events; posted ones pass false and take the
// ordinary path.
std::optional<pid_t> SimDesktop::routeEvent(CGEvent event, bool carriesString, bool typed) {
    UCKeyboardLayoutRef layout;
    std::uint8_t keyboardType = 0;
    std::optional<pid_t> frontOther;
    bool secure = false;
    {
        // Everything needed from the shared state is copied here, so the lock is free again before
        // taps, hot keys and monitors are called.
        std::lock_guard lock(mutex_);
        if (layout_) layout = layout_->layoutData;
        keyboardType = keyboardType_;
        if (frontmost_ && frontmost_ != apps_.front().get()) frontOther = frontmost_->pid_;
        secure = typed && secureInputOnLocked();
    }
    const bool keyDown = event.type == kCGEventKeyDown;
    if (!carriesString) event.unicodeString = translate(layout.get(), event.keyCode, event.flags, keyboardType);
    const ArrivedKey arrived{event.keyCode, event.flags, event.unicodeString, carriesString};

    if (secure) {
        // Nobody listens while secure input is on. A hot key still fires unless it is a plain
        // key that types a printable character: that one is typing, and the field gets it.
        const bool plainPrintable = (event.flags & kShortcutModifiers) == 0 && typesPrintable(event.unicodeString);
        // A plain "a" is never offered to the hot keys here, but Shift-A is, since Shift counts as
        // a shortcut modifier. takeKey stands last so that it runs only for keys that qualify.
        const bool taken = keyDown && !carriesString && !plainPrintable &&
                           ShortcutMonitor::shared().takeKey(event.keyCode, event.flags);
        if (taken || !frontOther) return std::nullopt;
        if (keyDown) deliverToApp(*frontOther, arrived);
        return frontOther;
    }

    const bool trusted = permissions_.accessibility.load();
    NSEvent ns;
    ns.type = keyDown ? NSEvent::EventType::keyDown : NSEvent::EventType::keyUp;
    ns.modifierFlags = event.flags;
    ns.keyCode = event.keyCode;
    ns.characters = textOf(event.unicodeString);
    // Shift is kept and the rest dropped: with Caps Lock on, the A key gives characters "A" but
    // "a" here.
    ns.charactersIgnoringModifiers =
        carriesString
            ? textOf(event.unicodeString)
            : textOf(translate(layout.get(), event.keyCode, event.flags & ModifierFlags::shift, keyboardType));
    ns.timestamp = event.timestamp;

    // Taps come before the hot keys, so they also see the keys that a hot key goes on to take.
    EventRouting::deliverToTaps(event);
    bool taken = false;
    if (keyDown) {
        taken = !carriesString && ShortcutMonitor::shared().takeKey(event.keyCode, event.flags);
        std::lock_guard lock(mutex_);
        // The key code is remembered so that the matching key-up is withheld as well. Erasing it
        // on that key-up lets the next ordinary release of the same key through.
        if (taken) keysTakenByHotKeys_.insert(event.keyCode);
    } else if (event.type == kCGEventKeyUp) {
        std::lock_guard lock(mutex_);
        taken = keysTakenByHotKeys_.erase(event.keyCode) > 0;
    }
    if (!taken && !frontOther && keyDown) deliverToOwnKeyWindow(ns);
    if (taken || !frontOther) return std::nullopt;
    // Global monitors hear a key only when another application is frontmost and accessibility
    // permission is granted.
    if (trusted) EventRouting::deliverToGlobalMonitors(ns);
    if (keyDown) deliverToApp(*frontOther, arrived);
    return frontOther;
}

void SimDesktop::deliverToOwnKeyWindow(const NSEvent& event) {
    {
        // Checked again because the mutex was released since routeEvent read the frontmost
        // application, and a tap may have run in between.
        std::lock_guard lock(mutex_);
        if (frontmost_ != apps_.front().get()) return;
    }
    // The event is captured by value since the job may run after the caller has returned. The key
    // window is looked up when the job runs, not when it is queued.
    const auto deliver = [event] {
        NSWindow* window = NSWindow::keyWindow();
        if (!window || !window->isVisible()) return;
        // Local monitors first (they may consume or change the event), then key equivalents,
        // depth first in subview order, then the first responder.
        const std::optional<NSEvent> passed = EventRouting::deliverToLocalMonitors(event);
        if (!passed) return;
        if (window->contentView()->performKeyEquivalent(*passed)) return;
        window->firstResponder()->keyDown(*passed);
    };
    // On the main queue the key is handled before this returns; from elsewhere it is only queued,
    // so the caller cannot count on its effect yet.
    if (mainQueue().isCurrent()) {
        deliver();
    } else {
        mainQueue().enqueue(deliver);
    }
}

// An event addressed to a pid goes straight to that application, past taps, hot keys and monitors,
// and the pid wins if a tap is given too. An event with only a tap takes the full route. Either
// way it is recorded, with receivedBy left empty when nobody got it.
void SimDesktop::postEvent(std::optional<CGEventTapLocation> tap, std::optional<pid_t> pid, const CGEvent& event) {
    PostedEvent record{tap, pid, event.type, event.keyCode, event.flags, event.unicodeString, Clock::now(), {}};
    const bool carriesString = !event.unicodeString.empty();
    if (event.type == kCGEventKeyDown) {
        std::lock_guard lock(mutex_);
        ++postedKeyDowns_;
    }
    if (pid) {
        bool running = false;
        {
            std::lock_guard lock(mutex_);
            running = liveApp(*pid) != nullptr;
        }
        if (running) {
            record.receivedBy = pid;
            if (event.type == kCGEventKeyDown) {
                UCKeyboardLayoutRef layout;
                std::uint8_t keyboardType = 0;
                {
                    std::lock_guard lock(mutex_);
                    if (layout_) layout = layout_->layoutData;
                    keyboardType = keyboardType_;
                }
                ArrivedKey key{event.keyCode, event.flags, event.unicodeString, carriesString};
                // Translated at posting time, so a layout change during the application's apply
                // delay does not alter the text.
                if (!carriesString) key.text = translate(layout.get(), event.keyCode, event.flags, keyboardType);
                deliverToApp(*pid, std::move(key));
            }
        }
    } else if (tap) {
        record.receivedBy = routeEvent(event, carriesString, false);
    }
    std::lock_guard lock(mutex_);
    // Recorded last, once receivedBy is known.
    postedEvents_.push_back(std::move(record));
}

void SimDesktop::deliverToApp(pid_t pid, ArrivedKey key) {
    Duration delay{0};
    {
        std::lock_guard lock(mutex_);
        const SimApp* app = liveApp(pid);
        if (!app) return;
        delay = app->spec_.behaviour.eventApplyDelay;
    }
    // Without a delay the key is applied before this returns. Otherwise the job holds only the
    // pid, never the SimApp pointer, because the application may be gone by then; applyToApp looks
    // it up again.
    if (delay <= Duration::zero()) {
        applyToApp(pid, key);
        return;
    }
    mainQueue().enqueueAfter(delay, whileAlive(weakHandles_, [pid, key = std::move(key)](SimDesktop& desktop) {
                                 desktop.applyToApp(pid, key);
                             }));
}

// Focus is resolved when the key is applied, so a delayed key lands in whatever is focused by
// then. With no focused element it is dropped unrecorded.
void SimDesktop::applyToApp(pid_t pid, const ArrivedKey& key) {
    UCKeyboardLayoutRef layout;
    std::uint8_t keyboardType = 0;
    SimTextModel* field = nullptr;
    SimTerminal* terminal = nullptr;
    bool smartInsert = false;
    {
        std::lock_guard lock(mutex_);
        SimApp* app = liveApp(pid);
        if (!app) return;
        SimElement* focused = liveNode(app->focused_);
        if (!focused) return;
        // Recorded before checking that the element takes text, so keys sent to other focused
        // elements are listed too. Events carrying text are not.
        if (!key.unicodeEvent) deliveredKeys_.push_back(DeliveredKey{pid, key.keyCode, key.flags});
        // An element may have both a terminal and a text model; the terminal then takes precedence
        // in every branch below.
        if (const auto found = terminals_.find(focused->node_); found != terminals_.end()) terminal = found->second;
        field = focused->text();
        smartInsert = app->spec_.behaviour.smartInsert;
        if (layout_) layout = layout_->layoutData;
        keyboardType = keyboardType_;
    }
    if (!terminal && !field) return;
    const std::string text = unicode::fromUtf16(key.text);

    // The pasteboard is read when the key is applied, not when it was posted, so contents replaced
    // during the delay are what gets pasted.
    const auto paste = [&](bool plainText) {
        std::optional<std::string> pasted = NSPasteboard::general().string(NSPasteboardTypeString);
        if (pasted && terminal) {
            terminal->type(*pasted);
        } else if (pasted && !pasted->empty()) {
            // With smart insert, pasting "world" right after "Hello" inserts " world". Nothing is
            // added at the start of the text, after white space, or when the pasted text itself
            // begins with white space.
            if (smartInsert && !beginsWithWhiteSpace(*pasted) &&
                !whiteSpaceOrNothingBefore(field->text(), field->selection().location)) {
                pasted = std::string(" ").append(*pasted);
            }
            field->insert(*pasted);
        }
        std::lock_guard lock(mutex_);
        // Recorded even if the pasteboard held no string, and including any space added above.
        // plainText is only noted; it does not change what is inserted.
        pastes_.push_back(Paste{pid, plainText, std::move(pasted)});
    };

    // Carried text is inserted as it is, before any look at key code or flags, so it can never
    // trigger a shortcut.
    if (key.unicodeEvent) {
        if (terminal) {
            terminal->type(text);
            terminal->redrawInput();
        } else {
            field->insert(text);
        }
        return;
    }
    const std::uint64_t modifiers = key.flags & kShortcutModifiers;
    if (key.flags & ModifierFlags::command) {
        const auto letter = commandLetter(layout.get(), key.keyCode, keyboardType);
        if (letter == 'v' && modifiers == ModifierFlags::command) {
            paste(false);
        } else if (letter == 'v' &&
                   modifiers == (ModifierFlags::command | ModifierFlags::option | ModifierFlags::shift)) {
            paste(true);
        } else if (letter == 'a' && modifiers == ModifierFlags::command && field && !terminal) {
            // Selections count UTF-16 units, so the length must be the UTF-16 length and not the
            // byte size of the string.
            field->select(CFRange{0, static_cast<std::int64_t>(unicode::utf16Length(field->text()))});
        } else if ((key.keyCode == kVK_LeftArrow || key.keyCode == kVK_RightArrow) &&
                   modifiers == ModifierFlags::command && field && !terminal) {
            // The caret to the start or the end of its line (line breaks end lines; wrapping does not).
            const std::u16string units = unicode::toUtf16(field->text());
            const CFRange selection = field->selection();
            // Left starts from the selection's start, Right from its end. In "ab\ncd" with the
            // caret at 4, Left stops at 3, just after the break, and Right stops at 5, the end of
            // the text.
            std::size_t caret = static_cast<std::size_t>(selection.location);
            if (key.keyCode == kVK_LeftArrow) {
                while (caret > 0 && units[caret - 1] != u'\n' && units[caret - 1] != u'\r') --caret;
            } else {
                caret = static_cast<std::size_t>(selection.location + selection.length);
                while (caret < units.size() && units[caret] != u'\n' && units[caret] != u'\r') ++caret;
            }
            field->select(CFRange{static_cast<std::int64_t>(caret), 0});
        }
        if (terminal) terminal->redrawInput();
        // Every Command key ends here, handled or not. Its translated text ignores Command, so
        // falling through would type "c" for Command-C.
        return;
    }
    // Control keys are dropped for the same reason. Option is not, so an Option key types the text
    // it has without Option.
    if (key.flags & ModifierFlags::control) return;

    if (terminal) {
        switch (key.keyCode) {
            case kVK_Delete:
                terminal->deleteBackward();
                break;
            case kVK_LeftArrow:
            case kVK_RightArrow:
                terminal->moveCursor(key.keyCode == kVK_RightArrow ? 1 : -1);
                break;
            default:
                if (typesText(key.text)) terminal->type(text);
                break;
        }
        terminal->redrawInput();
        return;
    }

    switch (key.keyCode) {
        case kVK_Delete:
            field->deleteBackward();
            return;
        case kVK_ForwardDelete:
            field->deleteForward();
            return;
        case kVK_LeftArrow:
        case kVK_RightArrow: {
            const bool forward = key.keyCode == kVK_RightArrow;
            const CFRange selection = field->selection();
            if (modifiers == ModifierFlags::shift) {
                // The selection grows by one character on the arrow's side.
                if (forward) {
                    const std::int64_t end = field->graphemeBoundary(selection.location + selection.length, true);
                    // The start stays put and the end moves on; to the left the end stays and the
                    // length is recomputed. Selection {3, 2} with a boundary at 2 becomes {2, 3}.
                    field->select(CFRange{selection.location, end - selection.location});
                } else {
                    const std::int64_t start = field->graphemeBoundary(selection.location, false);
                    field->select(CFRange{start, selection.location + selection.length - start});
                }
                return;
            }
            // An arrow first collapses a selection to its edge without moving further: from {3,
            // 2}, Right puts the caret at 5 and Left at 3. Only an empty selection moves by a
            // grapheme, which may span several UTF-16 units.
            std::int64_t caret = forward ? selection.location + selection.length : selection.location;
            if (selection.length == 0) {
                caret = field->graphemeBoundary(caret, forward);
            }
            field->select(CFRange{caret, 0});
            return;
        }
        case kVK_Return:
        case kVK_ANSI_KeypadEnter:
            // Returns even if nothing was inserted, so a single-line field simply ignores the key.
            if (!field->isSingleLine()) field->insert("\n");
            return;
        case kVK_Tab:
            if (!field->isSingleLine()) field->insert("\t");
            return;
        default:
            break;
    }
    if (typesText(key.text)) field->insert(text);
}

}  // namespace quillet::sim

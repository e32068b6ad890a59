// The settings of putting accepted text into other applications and of reconciling those edits
// with what the field shows, and the fixed identifiers the insertion asks for. Each observer is
// built on first use and read at every use unless its comment says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/outside_input.h"
#include "preferences/preference_observer.h"
#include "preferences/set_preference_observer.h"

namespace quillet {

// The user-defaults keys. Stored settings are found by their key, so a key never changes once
// it has shipped.
struct InsertionPreferenceKeys {
    // Integer, default 20: UTF-16 units per typed Unicode-string event where the application's
    // overrides set no chunk size (1 types key codes, 0 and below paste).
    static constexpr std::string_view defaultStringInjectionChunkSize = "CompletionInserter_defaultChunkSize";
    // Double seconds, default 0.001: the pause inside and between Unicode-string events.
    static constexpr std::string_view stringInjectionDelay = "CompletionInserter_stringInjectionDelay";
    // Boolean, default off, read once per process: every application gets key events at the HID tap.
    static constexpr std::string_view postsKeyEventsToHIDTapForAllApps = "CompletionInserter_postsKeyEventsToHIDTap";
    // A list of bundle identifiers that get key events at the HID tap ("-" before one removes it).
    static constexpr std::string_view hidTapBundleIdentifiers = "CompletionInserter_hidTapBundleIdentifiers";
    // Boolean, unset by default, read at every paste: whether the paste shortcut goes to the HID tap.
    static constexpr std::string_view pastesShortcutGlobally = "CompletionInserter_pastesShortcutGlobally";
    // Double seconds, default 1.0: how long an edit of ours may stay unseen in the field.
    static constexpr std::string_view pendingEditTimeout = "InsertionReconciliation_pendingEditTimeout";

    // Timing bounds are refused to outside input; where key events and the shortcut go is asked
    // first. (The diagnostics switch of insertion is autocorrection's, refused in its table.)
    static constexpr OutsideInputKey outsideInput[] = {
        {defaultStringInjectionChunkSize, OutsideInput::confirmFirst},
        {stringInjectionDelay, OutsideInput::refused},
        {postsKeyEventsToHIDTapForAllApps, OutsideInput::confirmFirst},
        {hidTapBundleIdentifiers, OutsideInput::confirmFirst},
        {pastesShortcutGlobally, OutsideInput::confirmFirst},
        {pendingEditTimeout, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

struct InsertionSettings {
    static PreferenceObserver<std::int64_t>& defaultStringInjectionChunkSize();  // 20
    static PreferenceObserver<double>& stringInjectionDelay();                   // 0.001
    static SetPreferenceObserver<std::string>& hidTapBundleIdentifiers();        // empty base set
    static PreferenceObserver<double>& pendingEditTimeout();                     // 1.0
    // The stored value, read at the first call of the process and kept.
    static bool postsKeyEventsToHIDTapForAllApps();
    // The stored value now; none when unset.
    static std::optional<bool> pastesShortcutGlobally();
};

// An application whose key events are taken by a helper process of its own, which has a bundle
// identifier of its own: events for the host's fields go to the helper.
inline constexpr std::string_view kKeyEventHostBundleIdentifier = "app.quillet.fixtures.SplitInputHost";
inline constexpr std::string_view kKeyEventHelperBundleIdentifier = "app.quillet.fixtures.SplitInputHost.KeyHelper";

// A clipboard manager that watches the paste shortcut at the HID tap: while it runs, the shortcut
// goes to the target process instead.
inline constexpr std::string_view kTapWatchingClipboardManagerBundleIdentifier = "com.plumamazing.copypastepro";

}  // namespace quillet

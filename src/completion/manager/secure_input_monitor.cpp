/*
 * Reads the Secure Event Input flag first and goes on to the session dictionary, the workspace or
 * the stored shortcuts only while it is on. One path turns the holder's process identifier into a
 * status, the other turns stored shortcuts into the characters their keys type. The two can
 * disagree: with this process as the holder the status is unlocked, yet the shortcut list is still
 * filled.
 */
#include "completion/manager/secure_input_monitor.h"

#include <cmath>
#include <limits>

#include "build_config.h"
#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "completion/manager/typed_key.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/events/secure_event_input.h"
#include "platform/system/process_info.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

// Covers bits 16 to 31; flags set only in the lower 16 bits do not make a shortcut count as
// modified.
constexpr std::uint64_t kDeviceIndependentModifierBits = 0xffff0000;
constexpr int kRegularActivationPolicy = 0;
constexpr std::string_view kLoginWindowBundleIdentifier = "com.apple.loginwindow";

// The number's 32-bit value, as the platform's intValue truncates it.
std::optional<std::int32_t> int32Value(const PropertyList& entry) {
    if (const auto* integer = entry.getIf<std::int64_t>()) return static_cast<std::int32_t>(*integer);
    if (const auto* real = entry.getIf<double>()) {
        // NaN has to go here: it compares false with both limits below and would reach the cast,
        // which is undefined for it.
        if (!std::isfinite(*real)) return std::nullopt;
        const double truncated = std::trunc(*real);
        // The range is checked after truncation, so 2147483647.9 passes as 2147483647 while
        // 2147483648.0 gives none.
        if (truncated < std::numeric_limits<std::int32_t>::min() ||
            truncated > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(truncated);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> SecureInputMonitor::secureInputHolderPID() {
    const auto session = CGSessionCopyCurrentDictionary();
    if (!session) return std::nullopt;
    const auto found = session->find(kCGSSessionSecureInputPID);
    if (found == session->end()) return std::nullopt;
    const auto pid = int32Value(found->second);
    if (!pid || *pid < 1) return std::nullopt;
    return pid;
}

SecureInputMonitor::Status SecureInputMonitor::currentStatus() {
    if (!IsSecureEventInputEnabled()) return {};
    const auto pid = secureInputHolderPID();
    if (pid && *pid == ProcessInfo::processInfo().processIdentifier()) return {};

    // Without an identifier, or with one that matches no running application, the status still
    // locks but carries no name.
    const auto holder = pid ? NSRunningApplication::runningApplication(*pid) : nullptr;
    Status status;
    status.isLocked = true;
    status.offendingPID = pid;
    if (!holder) return status;

    const auto frontmost = NSWorkspace::shared().frontmostApplication();
    const bool isFrontmost = frontmost && frontmost->processIdentifier() == holder->processIdentifier();
    // A holder without a bundle identifier compares unequal here, so the other two checks decide
    // about it.
    const bool isLoginWindow = holder->bundleIdentifier() == kLoginWindowBundleIdentifier;
    const bool isRegular = holder->activationPolicy() == kRegularActivationPolicy;
    status.reportedAppName = holder->localizedName();
    // The confident name needs all three checks to fail: a background agent gets both names, a
    // regular application only the reported one.
    if (!isFrontmost && !isLoginWindow && !isRegular) status.offendingAppName = holder->localizedName();
    return status;
}

std::optional<std::string> SecureInputMonitor::keyGlyph(const Shortcut& shortcut) {
    // Checked before the layout is asked, so Shift-grave gives none although it would type a
    // character.
    if (shortcut.modifierFlags() & kDeviceIndependentModifierBits) return std::nullopt;
    const auto text = ShortcutListener::character(shortcut.keyCode(), false);
    if (!text) return std::nullopt;
    return FTK::typedCharacter(*text);
}

void SecureInputMonitor::affectedAcceptShortcuts(std::string_view settingKey, AffectedAcceptShortcut::Role role,
                                                 std::vector<AffectedAcceptShortcut>& list) {
    // Missing data, data that does not unarchive and a key without a glyph each leave the list as
    // it was.
    const auto data = MainAppPreferences::sharedInstance().storedData(settingKey);
    if (!data) return;
    const auto shortcut = Shortcut::unarchive(*data);
    if (!shortcut) return;
    auto glyph = keyGlyph(*shortcut);
    if (!glyph) return;
    list.push_back({role, std::move(*glyph)});
}

std::vector<SecureInputMonitor::AffectedAcceptShortcut> SecureInputMonitor::allAffectedAcceptShortcuts() {
    std::vector<AffectedAcceptShortcut> list;
    if (!IsSecureEventInputEnabled()) return list;
    using Role = AffectedAcceptShortcut::Role;
    affectedAcceptShortcuts(ShortcutPreferenceKeys::acceptFullCompletionShortcutKey, Role::full, list);
    affectedAcceptShortcuts(ShortcutPreferenceKeys::acceptNextWordShortcutKey, Role::partial, list);
    return list;
}

std::optional<std::string> SecureInputMonitor::helpURL(std::string_view host) {
    if (host.empty()) return std::nullopt;
    return "https://" + std::string(host) +
           "/help/troubleshooting?utm_source=app&utm_medium=link&utm_campaign=secureInput#secure-input";
}

std::optional<std::string> SecureInputMonitor::helpURL() {
    // Built on the first call and kept for the life of the process.
    static const std::optional<std::string> url = helpURL(QUILLET_WEB_HOST);
    return url;
}

}  // namespace quillet

/*
 * Shows the screenshot and clipboard settings together with the state of the permissions behind
 * them. ContextPermissions keeps two published flags; refresh updates them when it is made and on
 * each activation, and a real change of the clipboard switch goes through
 * pasteboardContextChanged. The pane observes that model and the three preferences, so a change in
 * one of them leads to a new body. Switch values and permission flags stay separate: losing a
 * permission does not alter a stored choice.
 */
#include "settings/panes/context_settings_pane.h"

#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/executor.h"
#include "platform/net/url.h"
#include "platform/system/ns_notification_center.h"
#include "platform/system/process_info.h"
#include "preferences/preference_observer.h"
#include "preferences/urlcommands/web_link.h"
#include "screencontext/cursor_line_alignment.h"
#include "screencontext/text_field_context_capture.h"
#include "settings/kit/settings_rows.h"
#include "settings/setupactions/setup_actions.h"

namespace quillet {

namespace {

// Only an outright denial counts; asking, allowing and the default behaviour do not. Both callers
// first check that the system reports the behaviour.
bool accessDenied() { return NSPasteboard::general().accessBehavior() == NSPasteboard::AccessBehavior::alwaysDeny; }

// A description's closing privacy link, with its leading space and final full stop.
std::string privacyLink(std::string_view campaign) {
    const auto url = productWebLink("/help/privacy", {"app", "link", campaign});
    // With no link the result is empty, so the description simply ends with its own last sentence.
    // The leading space belongs to the link text for that reason: no description is left with a
    // trailing blank.
    if (!url) return {};
    return " [Learn more about how Quillet protects your privacy](" + *url + ").";
}

}  // namespace

ContextPermissions::ContextPermissions() {
    auto& pasteboardSwitch = TextFieldContextCapture::pasteboardContextEnabled();
    // Must be recorded before the subscription below, whose first delivery is the current value.
    // With the default false and a switch already on, that delivery would look like a change and
    // read the clipboard whenever the pane opens.
    lastPasteboardSwitch_ = pasteboardSwitch.value();
    refresh();
    // The handler runs from the main queue and reaches the model through a weak handle, so it does
    // not keep the model alive.
    becameActive_ = NSNotificationCenter::defaultCenter().addObserver(
        NSApplicationDidBecomeActiveNotification, nullptr, &mainQueue(),
        whileAlive(weakHandles_, [](ContextPermissions& self, const NSNotification&) { self.refresh(); }));
    // The published copy changes on the main queue; its first value is the current one.
    pasteboardSwitch_ = pasteboardSwitch.publishedValue().publisher().sink([this](const bool& on) {
        // Lets only real changes through: the first delivery and a repeated value equal the
        // remembered one and stop here, while off to on is remembered and then handled.
        if (on == lastPasteboardSwitch_) return;
        lastPasteboardSwitch_ = on;
        pasteboardContextChanged(on);
    });
}

// The body runs before the members are destroyed. weakHandles_ is declared before the observer
// token and would by itself be destroyed after it, so the handles are ended here first.
ContextPermissions::~ContextPermissions() { weakHandles_.invalidate(); }

bool ContextPermissions::systemReportsPasteboardAccess() {
    return ProcessInfo::processInfo().isOperatingSystemAtLeast(OperatingSystemVersion{15, 4, 0});
}

// Only asks for the current state and never reads the clipboard's contents, so returning to the
// application causes no clipboard request. Each flag is set only when it differs, which spares the
// observing pane a change when nothing changed. With the clipboard switch off the denial flag is
// left alone, as switching off has already cleared it.
void ContextPermissions::refresh() {
    const bool screen = CGPreflightScreenCaptureAccess();
    if (screenRecordingAvailable.get() != screen) screenRecordingAvailable.set(screen);
    if (TextFieldContextCapture::pasteboardContextEnabled().value() && systemReportsPasteboardAccess()) {
        const bool denied = accessDenied();
        if (pasteboardAccessDenied.get() != denied) pasteboardAccessDenied.set(denied);
    }
}

// Switching on reads first and asks for the behaviour afterwards, because the answer to the
// system's request may decide it. The read comes before the version check, so older systems get it
// too, though their flag stays false. Switching off clears the flag without touching the
// clipboard.
void ContextPermissions::pasteboardContextChanged(bool on) {
    if (!on) {
        if (pasteboardAccessDenied.get()) pasteboardAccessDenied.set(false);
        return;
    }
    // Read and dropped: only so that the system asks for this application now.
    (void)NSPasteboard::general().string(NSPasteboardTypeString);
    if (!systemReportsPasteboardAccess()) return;
    const bool denied = accessDenied();
    if (pasteboardAccessDenied.get() != denied) pasteboardAccessDenied.set(denied);
}

// Both variants share the clause from SetupActions, so the privacy promise about the screen is
// worded in one place. The campaign differs, which tells apart links followed with and without the
// permission.
std::string ContextSettingsPane::screenshotsDescription(bool screenRecordingAvailable) {
    const std::string clause = SetupActions::screenContentsPrivacyClause();
    if (screenRecordingAvailable) {
        return "When enabled, Quillet reads your screen to understand the surrounding context and provide more "
               "relevant completions. " +
               clause + privacyLink("contextSettingsScreenshots");
    }
    return "Reading your screen requires Screen Recording permission. " + clause +
           privacyLink("contextSettingsScreenshotsNeedPermission");
}

// Makes its own, stronger promise instead of using the screen clause; the two must not be merged,
// as this one speaks of the clipboard alone.
std::string ContextSettingsPane::clipboardDescription() {
    return "When enabled, Quillet reads your clipboard when suggesting completions to understand what you're working "
           "with. Clipboard contents are processed locally on your Mac and are never stored or sent anywhere." +
           privacyLink("contextSettingsClipboard");
}

AnyView ContextSettingsPane::body(ViewContext& ctx) const {
    auto permissions =
        ctx.stateObject<ContextPermissions>("permissions", [] { return std::make_shared<ContextPermissions>(); });
    // The flags change outside the pane, on activation or after a switch change, so the model must
    // be observed for its rows to follow.
    ctx.observe(*permissions);
    auto& screenshots = TextFieldContextCapture::screenshotContextEnabled();
    auto& alignment = CursorLineAlignment::Settings::useScreenshotsForAppearance();
    auto& clipboard = TextFieldContextCapture::pasteboardContextEnabled();
    ctx.observe(screenshots);
    ctx.observe(alignment);
    ctx.observe(clipboard);

    const bool screenRecording = permissions->screenRecordingAvailable.get();
    std::vector<AnyView> screenRows;
    // Without the permission the switches are left out rather than shown as off. Nothing is
    // written to the preferences, so the stored choices return when the permission does.
    if (screenRecording) {
        screenRows.push_back(AnyView(
            ToggleSettingRow{"Use screenshots for context", screenshotsDescription(true), screenshots.binding()}));
        // Indented and disabled because it depends on the switch above. Its own value is kept
        // while disabled and applies again once screenshots are switched on.
        screenRows.push_back(AnyView(ToggleSettingRow{"Use screenshots to improve suggestion appearance",
                                                      "Uses screenshots to improve how suggestions integrate with "
                                                      "their surroundings. This may occasionally cause a purple "
                                                      "Screen Recording notice to appear in the menu bar. Feel free "
                                                      "to disable this if you are uncomfortable with that.",
                                                      alignment.binding()})
                                 .padding(Edge::leading, 20)
                                 .disabled(!screenshots.value()));
    } else {
        // The button only opens the way to the permission. The row gives way to the switches when
        // the application next becomes active and refresh finds the permission granted.
        screenRows.push_back(AnyView(SettingRow{"Use screenshots for context", screenshotsDescription(false),
                                                Button("Open System Settings", [] {
                                                    SetupActions::openScreenRecordingSettings();
                                                }).buttonStyle(ButtonStyle::bordered)}));
    }
    std::vector<AnyView> clipboardRows{
        AnyView(ToggleSettingRow{"Use clipboard for context", clipboardDescription(), clipboard.binding()})};
    // An extra row below the switch, which stays on and usable: the user's choice and the system's
    // denial are both shown. It has no title because it belongs to the row above.
    if (permissions->pasteboardAccessDenied.get()) {
        clipboardRows.push_back(AnyView(SettingRow{
            std::nullopt,
            "Quillet does not have permission to read the clipboard. You can grant access in System Settings > "
            "Privacy & Security > Paste from Other Apps.",
            Button("Open System Settings", [] {
                if (const auto url = URL::string(kPasteboardSettingsURL)) NSWorkspace::shared().openURL(*url);
            }).buttonStyle(ButtonStyle::bordered)}));
    }
    return AnyView(SettingsContainer{{
        AnyView(SettingsGroup{"Screenshot Settings", EmptyView(), std::move(screenRows)}),
        AnyView(SettingsGroup{"Clipboard Settings", EmptyView(), std::move(clipboardRows)}),
    }});
}

}  // namespace quillet

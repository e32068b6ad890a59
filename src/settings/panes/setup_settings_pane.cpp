/*
 * Draws the Setup pane and carries out what its buttons do. On each render body gathers the
 * system's answers, the clipboard preference and the model repository into one SetupStates, asks
 * SetupChecklist what to show, and builds the header, the five rows and, if needed, the
 * troubleshooting note from it. The permission and prediction states are re-read by
 * PermissionStates::refresh, on appearing, on activation and after the Disable button; the
 * repository and the clipboard preference are observed instead. Texts with a link or a model name
 * are put together as Markdown and shown through secondaryText.
 */
#include "settings/panes/setup_settings_pane.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "attention/attention_center.h"
#include "models/model_repository.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/executor.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/notification_publisher.h"
#include "platform/swiftui/view_context.h"
#include "platform/system/localized_string.h"
#include "platform/system/ns_notification_center.h"
#include "preferences/preference_observer.h"
#include "preferences/system/inline_prediction_setting.h"
#include "preferences/urlcommands/web_link.h"
#include "screencontext/text_field_context_capture.h"
#include "settings/kit/markdown_escaping.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/sidebar_items.h"
#include "settings/panes/setup_checklist.h"

namespace quillet {

namespace {

constexpr std::string_view kPrivacyHelpPath = "/help/privacy";

// The privacy phrase, linked to the help page with the campaign, or as plain text without a
// web host.
std::string privacyPhrase(std::string_view campaign) {
    const std::string label =
        NSLocalizedString("Learn more about how Quillet protects your privacy", "Settings, Setup: privacy link.");
    // The campaign goes into the link, so that a visit can be told apart by the text it came from.
    // The callers add the full stop themselves, which keeps it outside the link.
    const auto link = productWebLink(kPrivacyHelpPath, WebLinkCampaign{"app", "link", campaign});
    if (!link) return label;
    return "[" + label + "](" + *link + ")";
}

// Shared by refresh, which posts at once, and by enableClipboardContext, which queues the post for
// a later turn.
void postIssuesMayHaveChanged() { NSNotificationCenter::defaultCenter().post(AttentionCenter::issuesMayHaveChanged); }

// The three facts that body has no object to observe for, so they change on screen when refresh
// runs and not by themselves. The button and appearance closures capture this struct by value,
// which lets them set the states after body has returned.
struct PermissionStates {
    State<bool> accessibility;
    State<bool> screenRecording;
    State<bool> inlinePrediction;

    // Asks without a prompt, then lets the attention issues look again.
    void refresh() const {
        // false keeps the system's prompt away. refresh runs on each activation, so a prompt here
        // would come up again and again while the permission is missing.
        accessibility.set(AXIsProcessTrustedWithOptions(false));
        // The preflight call checks for access without requesting it, for the same reason.
        screenRecording.set(CGPreflightScreenCaptureAccess());
        inlinePrediction.set(NSSpellChecker::isAutomaticInlinePredictionEnabled());
        // Posted on each refresh, whether or not a value changed, and after the three states are
        // set.
        postIssuesMayHaveChanged();
    }
};

// Picks the symbol beside the title. allSet leaves the switch and gets the green checkmark below,
// so a new header state without a case of its own would show as finished.
AnyView headerSymbol(SetupHeaderState state) {
    switch (state) {
        case SetupHeaderState::setupRequired:
            return Image::systemName("exclamationmark.triangle.fill")
                .font(Font::body())
                .foregroundStyle(ForegroundStyle::of(*NSColor::system("systemOrange")));
        case SetupHeaderState::optionalStepsLeft:
            // A plain dot fills its whole glyph, so it is drawn at 7 points, smaller than the
            // body-sized symbols of the other two states.
            return Image::systemName("circle.fill")
                .font(Font::system(7))
                .foregroundStyle(ForegroundStyle::of(NSColor::secondaryLabelColor()));
        case SetupHeaderState::allSet:
            break;
    }
    return Image::systemName("checkmark.circle.fill")
        .font(Font::body())
        .foregroundStyle(ForegroundStyle::of(*NSColor::system("systemGreen")));
}

// The label from SetupChecklist::row serves as the localisation key here. Rewording a label there
// therefore also changes the key that translations are looked up by.
AnyView rowButton(const SetupRowState& state, std::function<void()> action) {
    return Button(NSLocalizedString(state.buttonLabel, "Settings, Setup: a checklist button."), std::move(action))
        .disabled(state.disabled);
}

// Reads its argument as Markdown, so a plain value placed in it has to be escaped first, as
// headerDescription does with the model's name. The fixedSize arguments leave the width flexible
// and the height at its ideal, so long text wraps instead of being cut off.
AnyView secondaryText(const std::string& markdown) {
    return Text::localized(markdown)
        .font(Font::system(13))
        .foregroundStyle(ForegroundStyle::secondary())
        .fixedSize(false, true);
}

}  // namespace

// Follows SetupChecklist::explanation, so the text belongs to the first open step even when
// several are open: with accessibility and the model both missing it speaks of accessibility. The
// model's name is used in the model case alone. Sentences that are continued by another piece end
// in a space, which the joined text needs.
std::string SetupSettingsPane::headerDescription(const SetupStates& s, const std::string& defaultModelName) {
    switch (SetupChecklist::explanation(s)) {
        case SetupExplanation::accessibility:
            return NSLocalizedString(
                       "To provide auto-complete functionality, Quillet needs permission to use your Mac's "
                       "Accessibility system.\n\nQuillet only uses these permissions to provide completions. All "
                       "processing happens locally on your Mac, and your writing stays private to you. ",
                       "Settings, Setup: the header while accessibility is missing.") +
                   privacyPhrase("permissionsSettingsAccessibilityWarning") + ".";
        // The name sits between two separately translated halves, whose brackets close around it.
        // It is escaped because the result is read as Markdown: without that, a name such as
        // "Tiny_Model *2B*" would lose its stars and turn partly italic.
        case SetupExplanation::model:
            return NSLocalizedString(
                       "Great! Accessibility permission is granted.\n\nTo start using Quillet, you need to "
                       "download an AI model. The recommended model (",
                       "Settings, Setup: the header while no model is there, before its name.") +
                   markdownEscaped(defaultModelName) +
                   NSLocalizedString(
                       ") will be downloaded automatically when you click the button below.\n\nThe "
                       "download may take a few minutes depending on your internet connection.",
                       "Settings, Setup: the header while no model is there, after its name.");
        // Three pieces are joined: the advice, the shared privacy clause and the linked phrase.
        // The clause is fetched and not written out here, so that its wording stays the same as in
        // the row below.
        case SetupExplanation::screenRecording:
            return NSLocalizedString(
                       "For better suggestions based on the app you're typing in, we recommend granting Screen "
                       "Recording permission and then relaunching Quillet.\n\nThis permission helps Quillet "
                       "understand the context of your writing better, but basic completions will be available even "
                       "without it. ",
                       "Settings, Setup: the header while screen recording is missing.") +
                   screenContentsPrivacyClause() + " " + privacyPhrase("permissionsSettingsScreenRecordingWarning") +
                   ".";
        case SetupExplanation::inlinePrediction:
            return NSLocalizedString(
                "We recommend disabling the text suggestions built into macOS, as they can interfere with the "
                "(better 😉) suggestions provided by Quillet.\n\nYou can re-enable these built-in suggestions at any "
                "time in the \"Keyboard\" pane of System Settings.",
                "Settings, Setup: the header while the system's inline predictions are on.");
        case SetupExplanation::clipboardContext:
            return NSLocalizedString(
                "Clipboard context is still off. When enabled, Quillet reads your clipboard so completions fit what "
                "you're working on. Contents are processed locally on your Mac and are never stored or sent "
                "anywhere.\n\nYou can skip this, and change it later in Context settings.",
                "Settings, Setup: the header while clipboard context is off.");
        // Leaves the switch for the closing text, which also serves a value outside the enum.
        case SetupExplanation::ready:
            break;
    }
    return NSLocalizedString(
        "Quillet is set up and ready to use. You can now close this window or continue to the other settings.",
        "Settings, Setup: the header when everything is done.");
}

// Built like the header's screen recording text but with a campaign of its own, because both links
// can be on screen at the same time.
std::string SetupSettingsPane::screenRecordingRowDescription() {
    return NSLocalizedString("Recommended for better context-aware suggestions. ",
                             "Settings, Setup: the screen recording row, before the privacy clause.") +
           screenContentsPrivacyClause() + " " + privacyPhrase("permissionsSettingsScreenRecording") + ".";
}

// The result is dropped on purpose: body observes the repository and reads downloadTask and the
// error message from it, so progress and failure reach the row that way.
void SetupSettingsPane::downloadDefaultModel(ModelRepository& repository) {
    (void)repository.downloadModel(repository.defaultModel());
}

void SetupSettingsPane::enableClipboardContext() {
    // body observes this preference, so the row turns to "Enabled" without a refresh of the
    // permission states.
    TextFieldContextCapture::pasteboardContextEnabled().setValue(true);
    // Read once and dropped: the system then lists the program among the clipboard's readers.
    (void)NSPasteboard::general().string(NSPasteboardTypeString);
    // Queued, so the listeners run after the click's handler has returned and find the preference
    // already set.
    mainQueue().enqueue([] { postIssuesMayHaveChanged(); });
}

// Reads first and builds afterwards: the whole pane is drawn from the one snapshot s, so header,
// rows and note can't contradict each other within a render. The button actions are static
// functions or closures holding their own copies, because they run long after this call has ended.
AnyView SetupSettingsPane::body(ViewContext& ctx) const {
    // The states start as false, so the first render shows "Setup Required" even on a finished
    // setup, until the refresh in onAppear has read the system.
    const PermissionStates permissions{ctx.state<bool>("accessibilityAvailable", false),
                                       ctx.state<bool>("screenRecordingAvailable", false),
                                       ctx.state<bool>("inlinePredictionEnabled", false)};
    ModelRepository& repository = services->modelRepository();
    // Brings a new render when the repository announces a change, such as a download that starts,
    // fails or ends.
    ctx.observe(repository);
    auto& clipboardContext = TextFieldContextCapture::pasteboardContextEnabled();
    ctx.observe(clipboardContext);

    const ModelSpec defaultModel = repository.defaultModel();
    SetupStates s;
    s.accessibilityAvailable = permissions.accessibility.get();
    s.screenRecordingAvailable = permissions.screenRecording.get();
    s.inlinePredictionEnabled = permissions.inlinePrediction.get();
    s.clipboardContextEnabled = clipboardContext.value();
    s.modelAvailable = repository.currentModelAvailable();
    // A task that exists counts as a running download, and row gives it precedence over
    // modelAvailable.
    s.downloading = repository.downloadTask != nullptr;

    AnyView header = VStack(HorizontalAlignment::leading, 16,
                            {HStack(VerticalAlignment::center, 8,
                                    {headerSymbol(SetupChecklist::headerState(s)),
                                     Text::verbatim(SetupChecklist::headerTitle(s)).font(Font::headline())}),
                             secondaryText(headerDescription(s, defaultModel.displayName))});

    // Captures s by reference, so it may be used while body runs but must not be stored in a
    // button's action.
    const auto row = [&s](SetupRow r) { return SetupChecklist::row(r, s); };
    // A list and not a single view, because an error and the licence terms can be added below the
    // row. The action copies services, so the repository is still reachable when the button is
    // clicked.
    std::vector<AnyView> modelRow{AnyView(SettingRow{
        NSLocalizedString("AI model download", "Settings, Setup: row title."),
        NSLocalizedString("Download the AI model required for completions.", "Settings, Setup: row description."),
        rowButton(row(SetupRow::modelDownload),
                  [shared = services] { downloadDefaultModel(shared->modelRepository()); })})};
    // Asked for the default model, the one the button downloads, so the notice stands right under
    // the button that tries again.
    if (const auto error = repository.downloadErrorMessage(defaultModel)) {
        modelRow.push_back(AnyView(ModelNotice{ModelNotice::Severity::error, *error}));
    }
    // Both conditions matter: another family has no such terms to show, and once the model is
    // there the notice goes away.
    if (defaultModel.family == ModelFamily::gemma3 && !s.modelAvailable)
        modelRow.push_back(AnyView(GemmaTermsNotice{}));

    // The rows stand in a fixed order: accessibility, screen recording, model, predictions,
    // clipboard. The required and optional steps are mixed, so the order differs from that of the
    // explanations, where the model comes before screen recording.
    const std::vector<AnyView> checklist{
        AnyView(SettingRow{
            NSLocalizedString("Accessibility permission", "Settings, Setup: row title."),
            NSLocalizedString("Required for Quillet to provide completions.", "Settings, Setup: row description."),
            rowButton(row(SetupRow::accessibility), &SetupSettingsPane::openAccessibilitySettings)}),
        AnyView(SettingRow{NSLocalizedString("Screen Recording permission", "Settings, Setup: row title."),
                           screenRecordingRowDescription(),
                           rowButton(row(SetupRow::screenRecording), &SetupSettingsPane::openScreenRecordingSettings)}),
        VStack(HorizontalAlignment::leading, 4, std::move(modelRow)),
        AnyView(SettingRow{NSLocalizedString("macOS text suggestions", "Settings, Setup: row title."),
                           NSLocalizedString("Disable built-in suggestions to avoid conflicts with Quillet.",
                                             "Settings, Setup: row description."),
                           rowButton(row(SetupRow::inlinePrediction),
                                     [permissions] {
                                         // Has to come before the refresh, which reads the setting
                                         // back. Nothing observes this system setting, so without
                                         // the refresh the row would keep saying "Disable" until
                                         // the next activation.
                                         InlinePredictionSetting::disableSystemInlinePrediction();
                                         permissions.refresh();
                                     })}),
        AnyView(SettingRow{
            NSLocalizedString("Clipboard context", "Settings, Setup: row title."),
            NSLocalizedString("Enable clipboard context for more relevant completions. When enabled, Quillet reads "
                              "your clipboard to better understand what you're working on. Clipboard contents are "
                              "processed locally and are never stored or sent anywhere. You can change this later in "
                              "Context settings.",
                              "Settings, Setup: row description."),
            rowButton(row(SetupRow::clipboardContext), &SetupSettingsPane::enableClipboardContext)
                .buttonStyle(ButtonStyle::bordered)}),
    };

    std::vector<AnyView> groups{AnyView(SettingsGroup{std::nullopt, EmptyView(), {header}}),
                                AnyView(SettingsGroup{std::nullopt, EmptyView(), checklist})};
    // Depends on the two permissions alone, so the group is gone as soon as a refresh finds both
    // granted, even if a model is still missing.
    if (SetupChecklist::showsTroubleshooting(s)) {
        groups.push_back(AnyView(SettingsGroup{
            std::nullopt,
            EmptyView(),
            {VStack(HorizontalAlignment::leading, 8,
                    {Text::verbatim(NSLocalizedString("Troubleshooting", "Settings, Setup: a heading."))
                         .font(Font::headline()),
                     secondaryText(NSLocalizedString(
                         "After granting permissions, please come back here. If a permission still does not show up "
                         "as granted, try removing Quillet from the permission list via the \"-\" button in its "
                         "bottom left corner, then add it again by dragging its icon from the Applications folder "
                         "onto the list.",
                         "Settings, Setup: the troubleshooting note."))})}}));
    }

    // Permissions are granted in System Settings, outside the program, so coming back to it is the
    // moment to read them again. Both closures hold copies of the state handles and not this pane,
    // which is rebuilt on later renders.
    return AnyView(SettingsContainer{std::move(groups)})
        .onAppear([permissions] { permissions.refresh(); })
        .onReceive(NotificationCenter::publisher(NSApplicationDidBecomeActiveNotification),
                   [permissions](const NSNotification&) { permissions.refresh(); });
}

}  // namespace quillet

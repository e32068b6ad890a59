/*
 * Builds the page's views, hands them to the stacked-element base class, and on completion turns
 * what the person entered into stored preferences and one analytics event. Parts::make() reads the
 * system's inline-prediction state and the stored instructions once, and the constructor keeps
 * both as snapshots beside the views. complete() then compares the editor and check boxes with
 * those snapshots to decide what to write and what to report. The order there matters: the
 * settings are written first, the event reads them back, and the completion callback runs last.
 * Skipping logs the event but writes no preference.
 */
#include "onboarding/pages/custom_prompt_onboarding_controller.h"

#include <cmath>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "history/history_settings.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/pages/page_text_element.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/system/localized_string.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/inline_prediction_setting.h"
#include "preferences/urlcommands/web_link.h"
#include "preferences/user_prompt.h"
#include "ui/appearance.h"
#include "ui/light_markdown.h"
#include "ui/text_field_with_link_support.h"

namespace quillet {

namespace {

using State = NSButton::StateValue;

constexpr WebLinkCampaign kPrivacyCampaign{"app", "link", "customPromptOnboarding"};

NSFont descriptionFont() { return NSFont::monospacedDigitSystemFont(13, NSFont::Weight::regular()); }

// A check box with its description under it, indented to the box's title.
std::shared_ptr<NSView> checkboxRow(const std::shared_ptr<NSButton>& checkbox, const std::string& description) {
    // The row and the two views in it are placed by the constraints below, so each has its
    // autoresizing translation turned off; a translated frame would add constraints that conflict
    // with them.
    auto row = std::make_shared<NSView>();
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSParagraphStyle paragraph;
    paragraph.alignment = NSTextAlignment::left;
    paragraph.lineBreakMode = NSLineBreakMode::byWordWrapping;
    paragraph.paragraphSpacing = 0;
    auto text = std::make_shared<TextFieldWithLinkSupport>();
    text->setBezeled(false);
    text->setDrawsBackground(false);
    text->setEditable(false);
    text->setLineBreakMode(NSLineBreakMode::byWordWrapping);
    // Zero means no line limit, so a long translation wraps onto as many lines as it needs.
    text->setMaximumNumberOfLines(0);
    // The font, colour and paragraph style are the base attributes for the whole description; they
    // have to travel in the attributed string because that is what the field draws.
    text->setAttributedStringValue(
        fromLightMarkdown({{NSAttributedString::NSFontAttributeName, descriptionFont()},
                           {NSAttributedString::NSForegroundColorAttributeName, NSColor::secondaryLabelColor()},
                           {NSAttributedString::NSParagraphStyleAttributeName, paragraph}},
                          description));
    // Low horizontal resistance lets the row narrow the text so that it wraps instead of widening
    // the page, while required vertical resistance keeps the wrapped lines from being clipped.
    text->setContentCompressionResistancePriority(250, NSView::Orientation::horizontal);
    text->setContentCompressionResistancePriority(1000, NSView::Orientation::vertical);
    text->setTranslatesAutoresizingMaskIntoConstraints(false);
    checkbox->setTranslatesAutoresizingMaskIntoConstraints(false);
    row->addSubview(checkbox);
    row->addSubview(text);
    // The vertical chain runs from the row's top through the check box, a 4-point gap and the text
    // to the row's bottom, so the row's height follows from its content. Without the last link the
    // row would have no height of its own. The check box's trailing edge is only bounded, which
    // leaves the box at its natural width.
    NSLayoutConstraint::activate({
        checkbox->topAnchor().constraintEqualTo(row->topAnchor()),
        checkbox->leadingAnchor().constraintEqualTo(row->leadingAnchor()),
        checkbox->trailingAnchor().constraintLessThanOrEqualTo(row->trailingAnchor()),
        text->topAnchor().constraintEqualTo(checkbox->bottomAnchor(), 4),
        text->leadingAnchor().constraintEqualTo(row->leadingAnchor(), 22),
        text->trailingAnchor().constraintEqualTo(row->trailingAnchor()),
        text->bottomAnchor().constraintEqualTo(row->bottomAnchor()),
    });
    return row;
}

// The square brackets in the string mark the phrase that becomes the link, so a translation has to
// keep a bracketed phrase.
std::string smallPrint() {
    return linkingBracketedPhrase(
        NSLocalizedString(
            "You can disable personalization for specific apps via the Quillet menu bar icon, and delete the recorded "
            "text at any time in Settings. [Learn more about how Quillet protects your privacy].",
            "Onboarding: Privacy small print for the customize-Quillet screen. The bracketed phrase links to the "
            "privacy help page."),
        CustomPromptOnboardingController::kPrivacyHelpPath, kPrivacyCampaign);
}

// Wraps a view as a page element with the same layout properties as text elements; the check box
// rows and the editor all go through here.
std::shared_ptr<const StackedElement> customView(std::shared_ptr<NSView> view) {
    return std::make_shared<const CustomViewElement>(std::move(view), kTextElementProperties, NSStackView::Gravity::top,
                                                     false);
}

}  // namespace

// Everything that has to exist before the base class is constructed. The base takes the finished
// element list, at a time when this class's own members do not exist yet, so the views are made
// here first. The elements and the controller's members then share them through shared pointers.
struct CustomPromptOnboardingController::Parts {
    std::shared_ptr<NSScrollView> scrollView;
    std::shared_ptr<NSTextView> textView;
    std::shared_ptr<NSButton> personalization;
    // Created even when its row is left out, so the accessor and complete() never meet a null
    // pointer.
    std::shared_ptr<NSButton> inlinePrediction;
    // The system's setting as it was when the page was made; it decides the row, the editor's
    // height and whether complete() may turn predictions off.
    bool inlineEnabled = false;
    // Empty when no instructions were stored, even though the editor then shows the sample.
    // complete() needs that difference.
    std::optional<std::string> prompt;
    StackedElements elements;

    static Parts make() {
        Parts parts;
        // Both values are read once, up front, because the layout and the editor's text below
        // depend on them.
        parts.inlineEnabled = NSSpellChecker::isAutomaticInlinePredictionEnabled();
        parts.prompt = userPrompt(MainAppPreferences::sharedInstance());

        // A reference to the field, so the assignment on the next line fills parts.textView
        // itself; scroll and elements below work the same way.
        auto& text = parts.textView;
        text = std::make_shared<NSTextView>();
        text->setEditable(true);
        text->setSelectable(true);
        text->setAllowsUndo(true);
        // Plain text only: the instructions are stored as a string, so pasted styling would be
        // lost anyway.
        text->setRichText(false);
        text->setFont(NSFont::monospacedDigitSystemFont(
            NSFont::systemFontSize() + static_cast<CGFloat>(Appearance::fonts::sizeAdjustment()),
            NSFont::Weight::regular()));
        text->setTextColor(NSColor::textColor());
        text->setBackgroundColor(Appearance::colors::onboardingTextFieldBackground());
        text->setDrawsBackground(true);
        text->setTextContainerInset(CGSize{8, 8});
        // The container's width of 0 is just a start, since it tracks the text view, which in turn
        // follows the scroll view through its autoresizing mask. Height is not tracked and is
        // unlimited, so lines wrap at the visible width and the text view grows downwards and
        // scrolls.
        text->setContainerSize(CGSize{0, NSTextView::kUnlimited});
        text->setWidthTracksTextView(true);
        text->setHeightTracksTextView(false);
        text->setHorizontallyResizable(false);
        text->setVerticallyResizable(true);
        text->setMinSize(CGSize{0, 0});
        text->setMaxSize(CGSize{NSTextView::kUnlimited, NSTextView::kUnlimited});
        text->setAutoresizingMask(NSView::widthSizable);
        text->setContentCompressionResistancePriority(1000, NSView::Orientation::vertical);
        // The sample is put in the editor without being recorded in parts.prompt, so an untouched
        // sample still counts as new instructions when the page completes.
        text->setString(parts.prompt ? *parts.prompt : defaultUserPrompt());

        auto& scroll = parts.scrollView;
        scroll = std::make_shared<NSScrollView>();
        scroll->setHasVerticalScroller(true);
        scroll->setAutohidesScrollers(true);
        scroll->setScrollerStyle(NSScrollView::ScrollerStyle::overlay);
        scroll->setBorderType(NSScrollView::BorderType::lineBorder);
        scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
        scroll->setWantsLayer(true);
        scroll->layer()->setCornerRadius(8);
        scroll->layer()->setMasksToBounds(true);
        // The inline-prediction row takes vertical space, so the editor gives some up: 160 points
        // with the row, 250 without it.
        const auto height = scroll->heightAnchor().constraintEqualToConstant(
            parts.inlineEnabled ? kEditorHeightWithInlineRow : kEditorHeight);
        // Below the required priority of 1000, so a short window can squeeze the editor instead of
        // breaking the layout. It is set before activation, so the constraint is never active as a
        // required one.
        height->setPriority(749);
        height->setActive(true);
        scroll->setDocumentView(text);

        parts.personalization = NSButton::checkbox(NSLocalizedString(
            "Personalize completions to my writing", "Onboarding: Enable personalization checkbox label"));
        // Starts checked whatever the recording setting currently holds.
        parts.personalization->setState(State::on);
        parts.inlinePrediction =
            NSButton::checkbox(NSLocalizedString("Turn off macOS’s built-in text suggestions",
                                                 "Onboarding: Disable macOS inline-prediction checkbox label"));
        // Also on when the row is left out, so the state of this box alone does not show that the
        // person agreed to anything; complete() checks the snapshot as well.
        parts.inlinePrediction->setState(State::on);

        StackedElements& elements = parts.elements;
        elements.push_back(TextElement::title(NSLocalizedString("Get the most out of Quillet", "Onboarding."),
                                              NSStackView::Gravity::top));
        elements.push_back(std::make_shared<const SpacerElement>(24));
        elements.push_back(pageTextElement(
            NSLocalizedString(
                "**Customize how Quillet completes your text** by providing instructions below. We have already "
                "prepared a basic example based on your Mac’s settings; feel free to adjust it. Don’t worry about "
                "getting this exactly right — Quillet can also learn your voice from how you write (see the option "
                "below), and you can always edit your instructions later in Settings.",
                "Onboarding: Custom prompt instructions"),
            13, NSColor::textColor(), 0, NSStackView::Gravity::top, 1.05));
        elements.push_back(std::make_shared<const SpacerElement>(24));
        elements.push_back(customView(checkboxRow(
            parts.personalization,
            NSLocalizedString("Quillet will record what you type in the fields where it suggests text, so its "
                              "completions match your own words and phrases. The recorded text is encrypted and "
                              "stays on your Mac. Turn this off if you regularly write particularly sensitive "
                              "material.",
                              "Onboarding: Description of personalization (training-data) opt-in"))));
        // The row comes with its own spacer, so leaving it out leaves no double gap: the list has
        // 11 elements with it and 9 without.
        if (parts.inlineEnabled) {
            elements.push_back(std::make_shared<const SpacerElement>(8));
            elements.push_back(customView(
                checkboxRow(parts.inlinePrediction,
                            NSLocalizedString("macOS’s grey-text suggestions can conflict with Quillet’s.",
                                              "Onboarding: Description of why to disable macOS inline prediction"))));
        }
        elements.push_back(std::make_shared<const SpacerElement>(24));
        elements.push_back(customView(scroll));
        elements.push_back(std::make_shared<const SpacerElement>(8));
        elements.push_back(
            pageTextElement(smallPrint(), 13, NSColor::secondaryLabelColor(), 0, NSStackView::Gravity::bottom));
        return parts;
    }
};

// Delegates so that make() has finished before the base class is initialised from its result.
CustomPromptOnboardingController::CustomPromptOnboardingController()
    : CustomPromptOnboardingController(Parts::make()) {}

// The base is initialised first and moves out only the element list; the members then move the
// other fields, which are still intact.
CustomPromptOnboardingController::CustomPromptOnboardingController(Parts parts)
    : StackedElementsViewController(std::move(parts.elements), false),
      scrollView_(std::move(parts.scrollView)),
      promptTextView_(std::move(parts.textView)),
      personalizationCheckbox_(std::move(parts.personalization)),
      inlinePredictionCheckbox_(std::move(parts.inlinePrediction)),
      inlinePredictionEnabledAtPresentation_(parts.inlineEnabled),
      userPromptAtPresentation_(std::move(parts.prompt)) {}

CustomPromptOnboardingController::~CustomPromptOnboardingController() = default;

// Adding 50 before the integer division rounds to the nearest hundred: 149 gives 199 / 100 * 100 =
// 100, while 150 gives 200. Anything below 50 is reported as 0.
std::int64_t CustomPromptOnboardingController::reportedLength(std::size_t characters) {
    return static_cast<std::int64_t>((characters + 50) / 100 * 100);
}

// Reads the views, applies the choices unless skipping, logs the outcome and then calls back with
// true in either case.
void CustomPromptOnboardingController::complete(bool skipping, std::function<void(bool)> completion) {
    const PreferencesHolder& preferences = MainAppPreferences::sharedInstance();
    // Blank text becomes an empty string, and storing that removes the instructions, so the sample
    // is offered again next time.
    const std::string text = nonEmptyTrimmed(promptTextView_->string()).value_or("");
    const bool personalize = personalizationCheckbox_->state() == State::on;
    const bool turnOffInline = inlinePredictionCheckbox_->state() == State::on;
    // A reference to the live setting, so the value() call in the event below sees a change made
    // here.
    auto& recording = HistorySettings::trainingDataEnabled();
    if (!skipping) {
        setUserPrompt(preferences, text);
        // An unchecked box leaves recording as it was: this page never turns it off.
        if (personalize && !recording.value()) recording.setValue(true);
        // Only a box the person saw turns a setting of every application off.
        if (turnOffInline && inlinePredictionEnabledAtPresentation_ &&
            NSSpellChecker::isAutomaticInlinePredictionEnabled()) {
            InlinePredictionSetting::disableSystemInlinePrediction();
        }
    }
    // Compared with the snapshot, because the store may already hold the new text. With text
    // present, having had no instructions counts as an edit, so the untouched sample gives true;
    // with blank text, only having had some does.
    const bool editedInSession = text.empty() ? userPromptAtPresentation_.has_value()
                                              : (!userPromptAtPresentation_ || *userPromptAtPresentation_ != text);
    // Logged after the writes, so personalizationEnabled and inlinePredictionDisabled report the
    // resulting state, while the two Checked values report the boxes. The length counts grapheme
    // clusters, not bytes, so an accented letter counts as one.
    AnalyticsWrapper::logEvent("CustomPromptOnboardingController.goForward",
                               AnalyticsAttributes{
                                   {"isSkipping", skipping},
                                   {"personalizationCheckboxChecked", personalize},
                                   {"inlineCheckboxChecked", turnOffInline},
                                   {"personalizationEnabled", recording.value()},
                                   {"inlinePredictionEnabledAtPresentation", inlinePredictionEnabledAtPresentation_},
                                   {"inlinePredictionDisabled", !NSSpellChecker::isAutomaticInlinePredictionEnabled()},
                                   {"userPromptLength", reportedLength(unicode::graphemeCount(text))},
                                   {"userPromptEditedFromSample", text.empty() || text != defaultUserPrompt()},
                                   {"userPromptEditedInSession", editedInSession},
                               },
                               AnalyticsWrapper::Flags(), 1.0);
    // A skipped page is neither marked as completed nor recorded as a finished first run.
    if (!skipping) {
        markOnboardingStepCompleted(preferences, *this);
        // What the launch reads as a finished first run.
        preferences.setInt(OnboardingPreferenceKeys::kCompletedVersion, OnboardingPreferenceKeys::onboardingVersion);
    }
    // Last, so whoever is called finds the preferences already written. An empty callback is
    // passed over, since calling it would throw.
    if (completion) completion(true);
}

}  // namespace quillet

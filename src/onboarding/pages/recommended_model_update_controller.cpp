/*
 * Builds and drives one onboarding page that moves the person to the recommended model. Everything
 * the page shows is derived in refresh() from state_, the recommendation of the moment and the
 * last download error, so the code that changes one of these calls refresh() afterwards. The main
 * button selects the model and then either finishes at once or starts a download. From there
 * repository and progress observers queue work on the main queue that moves the bar, completes the
 * page or returns it to needsAction. The page and the window's forward button share the Return
 * key, which is handed out anew at each refresh and when the page appears or becomes current.
 */
#include "onboarding/pages/recommended_model_update_controller.h"

#include <utility>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/log.h"
#include "models/cpu_tier.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/pages/model_setup_onboarding_controller.h"
#include "onboarding/pages/page_text_element.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_progress_indicator.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/localized_string.h"
#include "platform/system/process_info.h"
#include "platform/system/progress.h"

namespace quillet {

namespace {

// Recomputed at each use: memory and chip are read afresh.
ModelSpec recommendedModel() {
    // Bytes divided by 2^30, in floating point so that a fraction survives: 8589934592 bytes give
    // 8.0.
    const double memoryGB = static_cast<double>(ProcessInfo::processInfo().physicalMemory()) / (1ull << 30);
    return ModelRecommendation::recommend(ModelSpec::recommendationCandidates(), CPUTier::current(), memoryGB).ideal;
}

// Swaps the words and keeps the look: the attributes of the first character are applied to the
// whole new text. A field with no text has no character to read them from, so the new text then
// gets no attributes.
void replaceText(NSTextField& field, const std::string& text) {
    const NSAttributedString current = field.attributedStringValue();
    NSAttributedString::Attributes attributes;
    if (current.length() > 0) attributes = current.attributesAt(0);
    field.setAttributedStringValue(NSAttributedString(text, std::move(attributes)));
}

// Renders the element and keeps its view as a text field, so the page can rewrite the text later.
// The result is null if the element makes another kind of view.
std::shared_ptr<NSTextField> fieldOf(const std::shared_ptr<const TextElement>& element) {
    return std::dynamic_pointer_cast<NSTextField>(element->makeView());
}

std::shared_ptr<const StackedElement> centredRow(std::shared_ptr<NSView> view) {
    return std::make_shared<const AlignedElement>(
        std::make_shared<const CustomViewElement>(std::move(view), kTextElementProperties, NSStackView::Gravity::center,
                                                  false),
        nullptr, AlignedElement::Alignment::center);
}

}  // namespace

// These strings are sent as the currentState attribute of the analytics events, so renaming one
// changes the reported data.
std::string RecommendedModelUpdateController::description(State state) {
    switch (state) {
        case State::needsAction:
            return "needsAction";
        case State::downloading:
            return "downloading";
        case State::actionCompleted:
            return "actionCompleted";
    }
    return "needsAction";
}

std::shared_ptr<RecommendedModelUpdateController> RecommendedModelUpdateController::makeIfNeeded(
    const OnboardingServices& services) {
    // Models are compared by key alone. A null result means there is nothing to offer, and the
    // caller has to check for it.
    if (services.modelRepository().defaultModel().key() == recommendedModel().key()) return nullptr;
    return std::make_shared<RecommendedModelUpdateController>(services);
}

// Holds the views between their creation and the end of construction. The base class needs the
// finished element list before the page's own members exist, so the views are made here first. The
// elements and the page then share the same objects, and what refresh() changes is what the stack
// shows.
struct RecommendedModelUpdateController::Parts {
    std::shared_ptr<NSTextField> intro;
    std::shared_ptr<NSTextField> warning;
    std::shared_ptr<NSButton> button;
    std::shared_ptr<NSProgressIndicator> bar;
    StackedElements elements;

    static Parts make() {
        Parts parts;
        // The dash is a placeholder that refresh() replaces. It must not be empty, because
        // replaceText() takes the style from the first character already in the field.
        parts.intro = fieldOf(TextElement::body("-", NSStackView::Gravity::top));
        parts.warning = fieldOf(pageTextElement("-", 13, NSColor::secondaryLabelColor(), 0, std::nullopt));
        parts.warning->setHidden(true);
        parts.button = NSButton::withTitle("-");
        parts.button->setBezelStyle(NSButton::BezelStyle::push);
        parts.button->setControlSize(NSControl::ControlSize::large);
        parts.button->setContentHuggingPriority(750, NSView::Orientation::horizontal);
        parts.button->setKeyEquivalent("\r");
        parts.bar = std::make_shared<NSProgressIndicator>();
        parts.bar->setIndeterminate(false);
        // The range matches the fraction from 0 to 1 that the download observer passes on
        // unscaled: half done is 0.5.
        parts.bar->setMinValue(0);
        parts.bar->setMaxValue(1);
        // Otherwise constraints made from the view's frame could conflict with the fixed width set
        // next.
        parts.bar->setTranslatesAutoresizingMaskIntoConstraints(false);
        parts.bar->widthAnchor()
            .constraintEqualToConstant(ModelSetupOnboardingController::kProgressWidth)
            ->setActive(true);
        parts.bar->setHidden(true);

        StackedElements& elements = parts.elements;
        elements.push_back(TextElement::title(
            NSLocalizedString("Model Update Recommended", "Onboarding heading for recommended model update screen"),
            NSStackView::Gravity::top));
        elements.push_back(std::make_shared<const SpacerElement>(24));
        elements.push_back(std::make_shared<const CustomViewElement>(parts.intro, kTextElementProperties,
                                                                     NSStackView::Gravity::top, false));
        elements.push_back(std::make_shared<const SpacerElement>(24));
        // The button and the bar sit in neighbouring rows and take turns: refresh() hides the
        // button whenever it shows the bar.
        elements.push_back(centredRow(parts.button));
        elements.push_back(centredRow(parts.bar));
        elements.push_back(std::make_shared<const CustomViewElement>(parts.warning, kTextElementProperties,
                                                                     NSStackView::Gravity::bottom, false));
        // Decided once, when the page is built. refresh() changes texts and visibility but does
        // not add or remove elements.
        if (recommendedModel().family == ModelFamily::gemma3) {
            elements.push_back(gemmaTermsNoticeElement());
        }
        return parts;
    }
};

// Delegates so that a single Parts object can feed both the base class and the members.
RecommendedModelUpdateController::RecommendedModelUpdateController(const OnboardingServices& services)
    : RecommendedModelUpdateController(services.modelRepository(), Parts::make()) {}

// The base class is initialised first and takes only the element list. The other fields of parts
// are untouched by that move and go to the members afterwards.
RecommendedModelUpdateController::RecommendedModelUpdateController(ModelRepository& repository, Parts parts)
    : StackedElementsViewController(std::move(parts.elements), false),
      repository_(repository),
      introTextField_(std::move(parts.intro)),
      validationWarningTextField_(std::move(parts.warning)),
      mainButton_(std::move(parts.button)),
      progressIndicator_(std::move(parts.bar)) {
    // The action is tied to the page's weak handle, not to an owning pointer, so the button does
    // not keep its own page alive.
    mainButton_->setAction(
        whileAlive(weakHandles_, [](RecommendedModelUpdateController& page, NSControl&) { page.mainButtonAction(); }));
    // Hidden rows leave the layout, so the hidden button, bar or warning leaves no gap.
    stackView()->setDetachesHiddenViews(true);
    // This observation lasts as long as the page, unlike the two that are set up per download. It
    // reads the repository through a raw pointer, so the repository must outlive it.
    downloadErrorObserver_ = repository.observe(
        "lastDownloadErrorMessage", [weak = weakHandles_.handle(), models = &repository](const std::string&) {
            // The message is copied here and travels with the queued work, which therefore shows
            // this error even if the repository's field changes meanwhile. A change to no message
            // is ignored.
            const std::optional<std::string> message = models->lastDownloadErrorMessage;
            if (!message) return;
            mainQueue().enqueue(whileAlive(weak, [message](RecommendedModelUpdateController& self) {
                // Tested when the queued work runs, not when the error was reported. An error that
                // arrives while the page is not downloading leaves it as it is.
                if (self.state_ != State::downloading) return;
                self.downloadErrorMessage_ = message;
                // The failed download's observers go before the button returns; another click
                // installs new ones.
                self.fractionCompletedObserver_.reset();
                self.currentModelAvailableObserver_.reset();
                self.state_ = State::needsAction;
                self.refresh();
            }));
        });
    // state_ starts as needsAction, so this first refresh replaces the placeholders with the
    // offer.
    view();
    refresh();
}

// The handles are invalidated first, so work already queued for this page no longer finds it.
// After that the observers are dropped and queue nothing new.
RecommendedModelUpdateController::~RecommendedModelUpdateController() {
    weakHandles_.invalidate();
    fractionCompletedObserver_.reset();
    currentModelAvailableObserver_.reset();
    downloadErrorObserver_.reset();
}

// Sets every changing part of the page from the current values and so can be repeated at will.
// Disk and memory are checked again on each call, so the same state_ can give another text or
// button later.
void RecommendedModelUpdateController::refresh() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const ModelSpec recommended = recommendedModel();
    // A model already on disk can be selected whatever the resource check says. One still to be
    // downloaded is blocked by an errorMessage, but not by a warningMessage.
    const bool downloaded = recommended.isDownloaded();
    const ModelResourceCheck check = recommended.resourceWarning();
    // Only a disk shortfall blocks; a memory warning is a note under the button.
    const bool canProceed = downloaded || !check.errorMessage;
    switch (state_) {
        case State::needsAction:
            if (canProceed) {
                replaceText(
                    *introTextField_,
                    stringWithFormat(NSLocalizedString("A new recommended AI model, %@, is available!\nIt generally "
                                                       "offers better performance and quality compared to your current "
                                                       "model.\nWe recommend switching to it for the best experience.",
                                                       "Onboarding: Recommended model update intro"),
                                     {recommended.displayName}));
            } else {
                replaceText(*introTextField_,
                            stringWithFormat(
                                NSLocalizedString("A new recommended AI model, %@, is available!\nIt would give you "
                                                  "better completions, but requires %@ of free disk space, which "
                                                  "doesn't appear to be available on your system right now.\n"
                                                  "Please free up some disk space, then switch to the new model "
                                                  "from Settings.",
                                                  "Onboarding: Recommended model update intro — disk too full"),
                                {recommended.displayName, ModelSetupOnboardingController::modelSizeText(recommended)}));
            }
            break;
        case State::downloading:
            replaceText(*introTextField_,
                        NSLocalizedString("Downloading the model. You can close this window; Quillet will continue to "
                                          "download in the background.\nThe new model will be used automatically once "
                                          "the download has finished.",
                                          "Onboarding: Model downloading"));
            break;
        case State::actionCompleted:
            replaceText(*introTextField_, NSLocalizedString("Great choice! Quillet is now ready to use the new model.",
                                                            "Onboarding: Model selected and downloaded"));
            break;
    }
    // Nothing is left to press here. The warning is hidden as well, so a note from needsAction
    // does not stay beside the bar or the closing words.
    if (state_ != State::needsAction) {
        mainButton_->setHidden(true);
        mainButton_->setEnabled(false);
        validationWarningTextField_->setHidden(true);
    } else {
        mainButton_->setTitle(
            downloaded
                ? NSLocalizedString("Select Recommended Model", "Onboarding: Select recommended model button")
                : NSLocalizedString("Download Recommended Model", "Onboarding: Download recommended model button"));
        // Hidden and disabled change together, and both must be set before assignReturnKey()
        // below, which reads them.
        mainButton_->setHidden(!canProceed);
        mainButton_->setEnabled(canProceed);
        std::optional<std::string> warning;
        // A failed download takes precedence over the resource note and is shown word for word,
        // without the hint about skipping.
        if (downloadErrorMessage_) {
            warning = downloadErrorMessage_;
        } else if (!downloaded && canProceed) {
            if (const auto& note = check.warningMessage ? check.warningMessage : check.errorMessage) {
                warning = *note + " " +
                          NSLocalizedString("You can skip this update and try again later from Settings.",
                                            "Onboarding: Hint shown when recommended model has a warning");
            }
        }
        // The field is rewritten only when there is something to say. Hiding it with its old text
        // keeps a character from which replaceText() can take the style next time.
        validationWarningTextField_->setHidden(!warning);
        if (warning) replaceText(*validationWarningTextField_, *warning);
    }
    progressIndicator_->setHidden(state_ != State::downloading);
    // The forward button's title follows state_, so the window is told about it on every refresh.
    // There may be no delegate yet, as the constructor refreshes too.
    const auto window = delegate();
    if (window) window->willChangeForwardButtonTitle();
    assignReturnKey();
    if (window) window->didChangeForwardButtonTitle();
}

void RecommendedModelUpdateController::assignReturnKey() {
    const bool mainOwnsReturn = !mainButton_->isHidden() && mainButton_->isEnabled();
    mainButton_->setKeyEquivalent(mainOwnsReturn ? "\r" : "");
    // The page may always set the key of its own button. The forward button is shared with the
    // other pages, so a late refresh of a page that was left must stop here.
    if (!isCurrent_) return;
    const auto window = std::dynamic_pointer_cast<OnboardingWindowControllerV2>(delegate());
    if (window && window->forwardButton) window->forwardButton->setKeyEquivalent(mainOwnsReturn ? "" : "\r");
}

void RecommendedModelUpdateController::viewWillAppear() {
    StackedElementsViewController::viewWillAppear();
    // If the page is not current yet, this settles only the main button's key.
    assignReturnKey();
}

void RecommendedModelUpdateController::didBecomeCurrent() {
    // The flag has to be set first, or assignReturnKey() would return before reaching the forward
    // button.
    isCurrent_ = true;
    assignReturnKey();
}

void RecommendedModelUpdateController::willResignCurrent() { isCurrent_ = false; }

// Selects first and downloads second, because the download takes whatever model the repository
// then has as its default. A failed selection or a download that does not start leaves state_ at
// needsAction.
void RecommendedModelUpdateController::mainButtonAction() {
    // A further call during a download or after completion does nothing, so no second download is
    // started from here.
    if (state_ != State::needsAction) return;
    const ModelSpec recommended = recommendedModel();
    // Read once before anything changes, so the logged attribute and the branch taken below agree.
    const bool downloaded = recommended.isDownloaded();
    AnalyticsWrapper::logEvent("RecommendedModelUpdateController.mainButtonAction",
                               AnalyticsAttributes{{"recommendedModelIsDownloaded", downloaded}},
                               AnalyticsWrapper::Flags(), 1.0);
    // Without the recommended entry, another model would be downloaded under this page's words.
    if (!ModelSetupOnboardingController::selectModelWithKey(repository_, recommended.key())) return;
    if (downloaded) {
        state_ = State::actionCompleted;
        refresh();
        return;
    }
    ModelRepository& repository = repository_;
    // defaultModel() is read after the selection above, so it yields the model just chosen.
    const std::shared_ptr<Progress> progress = repository.downloadModel(repository.defaultModel());
    if (!progress) {
        Log::log(LogLevel::error, "Failed to start download for recommended model.");
        return;
    }
    // A retry starts afresh: the old error must not return with a later refresh, and the bar may
    // still stand where the failed attempt stopped.
    downloadErrorMessage_.reset();
    progressIndicator_->setDoubleValue(0);
    // Set before the observers are installed, since the completion and error handlers ignore
    // anything that arrives outside downloading.
    state_ = State::downloading;
    refresh();
    const WeakHandle<RecommendedModelUpdateController> weak = weakHandles_.handle();
    // A weak pointer, so that the callback does not itself keep the progress it watches alive.
    const std::weak_ptr<Progress> watched = progress;
    fractionCompletedObserver_ = progress->observe("fractionCompleted", [weak, watched](const std::string&) {
        const auto shown = watched.lock();
        if (!shown) return;
        // The number is read here and passed by value, so the queued update needs no access to the
        // progress object.
        const double fraction = shown->fractionCompleted();
        Log::log(LogLevel::debug,
                 [fraction] { return "Recommended Model download progress: " + std::to_string(fraction); });
        mainQueue().enqueue(whileAlive(weak, [fraction](RecommendedModelUpdateController& page) {
            page.progressIndicator_->setDoubleValue(fraction);
        }));
    });
    currentModelAvailableObserver_ =
        repository.observe("currentModelAvailable", [weak, models = &repository](const std::string&) {
            // A notification alone does not mean success; the page finishes only if the model is
            // available at that moment.
            if (!models->currentModelAvailable()) return;
            // The observers are released in the queued work, not in the observer's own callback.
            // The state check also drops a second completion that was queued before the first one
            // ran.
            mainQueue().enqueue(whileAlive(weak, [](RecommendedModelUpdateController& self) {
                if (self.state_ != State::downloading) return;
                self.state_ = State::actionCompleted;
                self.refresh();
                self.fractionCompletedObserver_.reset();
                self.currentModelAvailableObserver_.reset();
            }));
        });
}

std::optional<std::string> RecommendedModelUpdateController::forwardButtonTitle() const {
    // No title of its own means that the window uses its usual one: with the model selected or
    // downloading there is nothing left to skip.
    if (state_ != State::needsAction) return std::nullopt;
    return NSLocalizedString("Skip", "Onboarding: Skip recommended model update button");
}

// Lets the window move on in every state, even during a download, which this does not cancel. The
// completion may be empty.
void RecommendedModelUpdateController::complete(bool skipping, std::function<void(bool)> completion) {
    AnalyticsWrapper::logEvent("RecommendedModelUpdateController.goForward",
                               AnalyticsAttributes{{"isSkipping", skipping}, {"currentState", description(state_)}},
                               AnalyticsWrapper::Flags(), 1.0);
    if (completion) completion(true);
}

// Only records the state in which the page was left; a running download is not touched.
void RecommendedModelUpdateController::onboardingWillAbort() {
    AnalyticsWrapper::logEvent("RecommendedModelUpdateController.willAbortOnboarding",
                               AnalyticsAttributes{{"currentState", description(state_)}}, AnalyticsWrapper::Flags(),
                               1.0);
}

bool RecommendedModelUpdateController::shouldStretchToFullWidth(const StackedElement& element) const {
    if (const auto* custom = dynamic_cast<const CustomViewElement*>(&element)) {
        // Compared by identity with the page's own views: the button and the bar keep their width,
        // while the texts stretch.
        if (custom->view == mainButton_ || custom->view == progressIndicator_) return false;
    }
    return true;
}

}  // namespace quillet

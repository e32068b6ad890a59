/*
 * Shows the page on which the user downloads the AI model chosen for this Mac. Parts::make() picks
 * the model, selects it in the repository and builds the views; the constructor then subscribes to
 * the repository. The page moves from needsDownload to downloading and on to downloaded, and a
 * failed download takes it back to needsDownload with the error as its text. Each change sets
 * state_ and then calls updateForState(), which brings the views and the forward button into line.
 * Download errors and progress reach the page through the main queue, guarded by weak handles.
 */
#include "onboarding/pages/model_setup_onboarding_controller.h"

#include <cstdio>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/log.h"
#include "models/cpu_tier.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/pages/page_text_element.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_progress_indicator.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/files.h"
#include "platform/system/localized_string.h"
#include "platform/system/process_info.h"
#include "platform/system/progress.h"
#include "preferences/preferences_holder.h"
#include "ui/light_markdown.h"

namespace quillet {

namespace {

// Works in units of 2^30 bytes, so 8589934592 bytes of memory become 8.0. The cast comes before
// the division to keep fractions, which an integer division would drop.
ModelRecommendation recommendation() {
    const double memoryGB = static_cast<double>(ProcessInfo::processInfo().physicalMemory()) / (1ull << 30);
    return ModelRecommendation::recommend(ModelSpec::recommendationCandidates(), CPUTier::current(), memoryGB);
}

// A plain text in the attributes of the field's first character, so the field keeps its style.
void replaceText(NSTextField& field, const std::string& text) {
    const NSAttributedString current = field.attributedStringValue();
    NSAttributedString::Attributes attributes;
    // An empty field has no first character to ask, so its new text gets no attributes.
    if (current.length() > 0) attributes = current.attributesAt(0);
    field.setAttributedStringValue(NSAttributedString(text, std::move(attributes)));
}

}  // namespace

std::shared_ptr<const TextElement> gemmaTermsNoticeElement() {
    NSParagraphStyle paragraph;
    paragraph.alignment = NSTextAlignment::left;
    paragraph.lineBreakMode = NSLineBreakMode::byWordWrapping;
    paragraph.paragraphSpacing = 0;
    return std::make_shared<const TextElement>(
        ModelSpec::gemmaTermsNoticeText(
            {{NSAttributedString::NSFontAttributeName,
              NSFont::monospacedDigitSystemFont(13, NSFont::Weight::regular())},
             {NSAttributedString::NSForegroundColorAttributeName, NSColor::secondaryLabelColor()},
             {NSAttributedString::NSParagraphStyleAttributeName, paragraph}}),
        kTextElementProperties, NSStackView::Gravity::bottom);
}

// The names go into the analytics event as modelState, so renaming one changes the reported data.
std::string ModelSetupOnboardingController::description(State state) {
    switch (state) {
        case State::needsDownload:
            return "needsDownload";
        case State::downloading:
            return "downloading";
        case State::downloaded:
            return "downloaded";
    }
    // Reached only by a value outside the enumerators; the switch has no default, which lets
    // compilers warn about a new state.
    return "needsDownload";
}

// Divides by 2^30 and rounds to one decimal: 2500000000 bytes give "2.3 GB". A model without a
// known size gets a localized text instead.
std::string ModelSetupOnboardingController::modelSizeText(const ModelSpec& model) {
    if (!model.size) return NSLocalizedString(ModelSpec::unknownSizeText(), "Model size: unknown");
    // Large enough for 64-bit sizes: a value near 2^64 prints as "17179869184.0 GB", 16
    // characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(*model.size) / (1ull << 30));
    return text;
}

// The repository selects by position, so the key is first turned into an index in its current
// list. When the key is missing the selection is left as it was and false is returned.
bool ModelSetupOnboardingController::selectModelWithKey(ModelRepository& repository, const std::string& key) {
    const std::vector<ModelSpec> models = repository.availableModels();
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (models[i].key() == key) {
            repository.setIndexOfSelectedModel(static_cast<int>(i));
            return true;
        }
    }
    // Selecting another entry would download one model under a button that names another.
    Log::log(LogLevel::error, [&] { return "The model " + key + " is not among the available models"; });
    return false;
}

// Everything the constructor needs before the base class exists. The base takes the finished
// element list, while the page keeps pointers to some of the same views, so both have to come out
// of one step.
struct ModelSetupOnboardingController::Parts {
    std::shared_ptr<NSTextField> intro;
    std::shared_ptr<const TextElement> notice;
    std::shared_ptr<NSButton> button;
    std::shared_ptr<NSProgressIndicator> bar;
    State state = State::needsDownload;
    StackedElements elements;

    static Parts make(ModelRepository& repository) {
        Parts parts;
        const ModelRecommendation recommended = recommendation();
        const std::optional<std::uint64_t> free = volumeAvailableCapacity(ModelRepository::modelsDirectoryPath());
        // The best choice for the chip and memory can be too large for the disk, so the free space
        // may lead to a smaller model than recommended.ideal.
        const ModelSpec chosen = recommended.bestFittingModel(free);
        // Without the chosen entry the repository keeps its own model, which the button then names.
        const ModelSpec offered = selectModelWithKey(repository, chosen.key()) ? chosen : repository.defaultModel();

        // The dash is a placeholder that is never meant to be read. It gives the field a first
        // character whose attributes replaceText() carries over to the real text; an empty field
        // would lose the style.
        const auto introElement = TextElement::body("-", NSStackView::Gravity::top);
        parts.intro = std::dynamic_pointer_cast<NSTextField>(introElement->makeView());
        // Compares with the model really offered, so the notice also appears when the chosen one
        // could not be selected and the default is another than the ideal. The notice names the
        // ideal model's size, the button the offered one's.
        if (offered.key() != recommended.ideal.key()) {
            parts.notice = pageTextElement(
                stringWithFormat(
                    NSLocalizedString("For better performance, a larger model would be recommended, but it "
                                      "requires %@ of free disk space. You can switch to a different model in "
                                      "Settings later once more space is available.",
                                      "Onboarding: Suboptimal model notice with size of the larger recommended "
                                      "model"),
                    {modelSizeText(recommended.ideal)}),
                13, NSColor::secondaryLabelColor(), 0, NSStackView::Gravity::top);
        }
        parts.button = NSButton::withTitle(
            stringWithFormat(NSLocalizedString("Download AI Model (%@)", "Onboarding: Download model button with size"),
                             {modelSizeText(offered)}));
        parts.button->setBezelStyle(NSButton::BezelStyle::push);
        parts.button->setControlSize(NSControl::ControlSize::large);
        parts.button->setContentHuggingPriority(750, NSView::Orientation::horizontal);
        parts.bar = std::make_shared<NSProgressIndicator>();
        parts.bar->setStyle(NSProgressIndicator::Style::bar);
        // A determinate bar from 0 to 1 matches fractionCompleted, which is passed on without
        // scaling.
        parts.bar->setIndeterminate(false);
        parts.bar->setMinValue(0);
        parts.bar->setMaxValue(1);
        parts.bar->setTranslatesAutoresizingMaskIntoConstraints(false);
        parts.bar->widthAnchor().constraintEqualToConstant(kProgressWidth)->setActive(true);
        // Read after the selection above, because the answer depends on which model is current.
        parts.state = repository.currentModelAvailable() ? State::downloaded : State::needsDownload;

        StackedElements& elements = parts.elements;
        elements.push_back(
            TextElement::title(NSLocalizedString("One more thing…", "Onboarding."), NSStackView::Gravity::top));
        elements.push_back(std::make_shared<const SpacerElement>(24));
        elements.push_back(std::make_shared<const CustomViewElement>(parts.intro, kTextElementProperties,
                                                                     NSStackView::Gravity::top, false));
        if (parts.notice) {
            elements.push_back(std::make_shared<const SpacerElement>(8));
            elements.push_back(parts.notice);
        }
        // The button and the bar keep their own widths, centred in rows that span the page (the
        // stack pins the leading edge of what it holds).
        for (const std::shared_ptr<NSView>& view :
             {std::shared_ptr<NSView>(parts.button), std::shared_ptr<NSView>(parts.bar)}) {
            // Both rows are always in the list. updateForState() decides which of the two views is
            // visible, so the list never has to be rebuilt.
            elements.push_back(std::make_shared<const AlignedElement>(
                std::make_shared<const CustomViewElement>(view, kTextElementProperties, NSStackView::Gravity::center,
                                                          false),
                nullptr, AlignedElement::Alignment::center));
        }
        // Depends on the offered model, not the ideal one, since the terms concern what is about
        // to be downloaded.
        if (offered.family == ModelFamily::gemma3) elements.push_back(gemmaTermsNoticeElement());
        return parts;
    }
};

ModelSetupOnboardingController::ModelSetupOnboardingController(const OnboardingServices& services)
    : ModelSetupOnboardingController(services.modelRepository(), Parts::make(services.modelRepository())) {}

// The base is initialised first and takes only parts.elements; the other fields are still intact
// when the members move them out. The repository is kept by reference and must outlive the page.
ModelSetupOnboardingController::ModelSetupOnboardingController(ModelRepository& repository, Parts parts)
    : StackedElementsViewController(std::move(parts.elements), false),
      repository_(repository),
      introTextField_(std::move(parts.intro)),
      suboptimalNoticeElement_(std::move(parts.notice)),
      downloadButton_(std::move(parts.button)),
      progressIndicator_(std::move(parts.bar)),
      state_(parts.state) {
    downloadButton_->setAction(
        whileAlive(weakHandles_, [](ModelSetupOnboardingController& page, NSControl&) { page.startModelDownload(); }));
    // Hidden views then leave the layout instead of keeping an empty gap.
    stackView()->setDetachesHiddenViews(true);
    // With the model already there no change is left to wait for, so nothing is observed.
    if (state_ != State::downloaded) {
        currentModelAvailableObserver_ =
            repository.observe("currentModelAvailable",
                               whileAlive(weakHandles_, [](ModelSetupOnboardingController& page, const std::string&) {
                                   // The repository reports it on the main thread, where the page lives.
                                   QUILLET_DCHECK_ON_MAIN_THREAD();
                                   page.currentModelAvailableDidChange();
                               }));
        downloadErrorObserver_ = repository.observe(
            "lastDownloadErrorMessage", [weak = weakHandles_.handle(), models = &repository](const std::string&) {
                // The message is copied at the time of the notification, so the queued step shows
                // this error even if the repository's field changes before it runs.
                const std::optional<std::string> message = models->lastDownloadErrorMessage;
                // Clearing the message also notifies, and that is no failure.
                if (!message) return;
                mainQueue().enqueue(whileAlive(weak, [message](ModelSetupOnboardingController& page) {
                    // Checked again on the main queue, because the state can change while the step
                    // waits. An error that arrives after the page reached downloaded must not
                    // bring the button back.
                    if (page.state_ != State::downloading) return;
                    page.downloadErrorMessage_ = message;
                    page.state_ = State::needsDownload;
                    page.updateForState();
                }));
            });
    }
    view();
    updateForState();
}

// Handles are invalidated first, so steps already waiting on the main queue find no page and do
// nothing. Dropping the observations alone would not stop those.
ModelSetupOnboardingController::~ModelSetupOnboardingController() {
    weakHandles_.invalidate();
    releaseObservations();
}

bool ModelSetupOnboardingController::isObserving() const {
    return currentModelAvailableObserver_ || fractionCompletedObserver_ || downloadErrorObserver_;
}

void ModelSetupOnboardingController::releaseObservations() {
    currentModelAvailableObserver_.reset();
    fractionCompletedObserver_.reset();
    downloadErrorObserver_.reset();
}

void ModelSetupOnboardingController::currentModelAvailableDidChange() {
    // A change to unavailable is ignored, so the page never falls back from downloaded.
    if (!repository_.currentModelAvailable()) return;
    // Taken from either earlier state, so a model that becomes available without a click here also
    // completes the page.
    state_ = State::downloaded;
    updateForState();
}

// Changes are announced in a will and did pair around the new value, and an unchanged value is not
// announced. Going from downloading to downloaded therefore sends nothing, as forward is enabled
// in both.
void ModelSetupOnboardingController::setForwardEnabled(bool enabled) {
    if (enabled == forwardButtonEnabled()) return;
    const auto window = delegate();
    if (window) window->willChangeButtonStates();
    setForwardButtonEnabled(enabled);
    if (window) window->didChangeButtonStates();
}

// Derives all visible parts from state_ and downloadErrorMessage_, so both must be set before the
// call. Every case sets every view, which lets it be called from any earlier state.
void ModelSetupOnboardingController::updateForState() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    switch (state_) {
        case State::needsDownload:
            replaceText(*introTextField_, downloadErrorMessage_
                                              ? *downloadErrorMessage_
                                              : NSLocalizedString("We need to download an AI model in order to show "
                                                                  "completions.",
                                                                  "Onboarding: Model setup intro"));
            downloadButton_->setHidden(false);
            // Return starts the download here. The other states clear the key, as the button is
            // hidden there and Return should not belong to it.
            downloadButton_->setKeyEquivalent("\r");
            progressIndicator_->setHidden(true);
            setForwardEnabled(false);
            break;
        case State::downloading:
            replaceText(*introTextField_,
                        NSLocalizedString("Downloading the AI model. You can proceed with the next step; Quillet will "
                                          "continue to download in the background.\nCompletions will start appearing "
                                          "automatically once the download has finished.",
                                          "Onboarding: Model downloading"));
            downloadButton_->setHidden(true);
            downloadButton_->setKeyEquivalent("");
            progressIndicator_->setHidden(false);
            // The download belongs to the repository, not the page, so the user may move on while
            // it runs.
            setForwardEnabled(true);
            break;
        case State::downloaded:
            replaceText(*introTextField_,
                        NSLocalizedString("All set! The AI model is ready, and Quillet will now show completions.",
                                          "Onboarding: Model setup completion"));
            downloadButton_->setHidden(true);
            downloadButton_->setKeyEquivalent("");
            progressIndicator_->setHidden(true);
            // No transition leaves downloaded, so later notifications have nothing to tell the
            // page.
            releaseObservations();
            setForwardEnabled(true);
            break;
    }
}

void ModelSetupOnboardingController::startModelDownload() {
    // Stops a second action from starting another download while one runs or after the model is
    // there.
    if (state_ != State::needsDownload) return;
    ModelRepository& repository = repository_;
    const std::shared_ptr<Progress> progress = repository.downloadModel(repository.defaultModel());
    // Without a progress object no download was started; the page stays as it is, including an
    // earlier error message.
    if (!progress) return;
    downloadErrorMessage_.reset();
    // After a failure the bar still shows the old value. A retry following a stop at 0.4 has to
    // begin at 0 again.
    progressIndicator_->setDoubleValue(0);
    state_ = State::downloading;
    updateForState();
    // Weak, so that the observer's callback does not keep alive the very progress it watches.
    const std::weak_ptr<Progress> watched = progress;
    // The assignment also replaces the observation left over from an earlier attempt.
    fractionCompletedObserver_ =
        progress->observe("fractionCompleted", [weak = weakHandles_.handle(), watched](const std::string&) {
            const auto shown = watched.lock();
            if (!shown) return;
            const double fraction = shown->fractionCompleted();
            Log::log(LogLevel::info, [fraction] { return "Model download progress: " + std::to_string(fraction); });
            // The number is read before the hop and passed by value, so the queued step needs the
            // page but no longer the progress.
            mainQueue().enqueue(whileAlive(weak, [fraction](ModelSetupOnboardingController& page) {
                page.progressIndicator_->setDoubleValue(fraction);
            }));
        });
}

bool ModelSetupOnboardingController::shouldStretchToFullWidth(const StackedElement& element) const {
    // Their rows span the page; the button and the bar themselves keep their widths.
    if (const auto* custom = dynamic_cast<const CustomViewElement*>(&element)) {
        // Compares the views themselves, because the intro text sits in the same kind of element
        // and should stretch.
        if (custom->view == downloadButton_ || custom->view == progressIndicator_) return false;
    }
    return true;
}

// Adds to the base class's own condition: the download must at least have been started.
bool ModelSetupOnboardingController::shouldGoForward() {
    return StackedElementsViewController::shouldGoForward() && state_ != State::needsDownload;
}

// The completion runs first and always gets true; the check for going forward is made in
// shouldGoForward(). The lines after it still use members, so the caller has to keep the page
// alive until this returns.
void ModelSetupOnboardingController::complete(bool skipping, std::function<void(bool)> completion) {
    if (completion) completion(true);
    const ModelSpec model = repository_.defaultModel();
    // modelState is the page's view and modelDownloaded asks the model itself. The ideal model is
    // worked out afresh here, so fellBackFromIdealModel compares it with the repository's current
    // default, not with what the button offered.
    AnalyticsWrapper::logEvent("ModelSetupOnboardingController.goForward",
                               AnalyticsAttributes{
                                   {"isSkipping", skipping},
                                   {"modelState", description(state_)},
                                   {"modelDownloaded", model.isDownloaded()},
                                   {"selectedModelFullyQualifiedName", model.key()},
                                   {"fellBackFromIdealModel", model.key() != recommendation().ideal.key()},
                               },
                               AnalyticsWrapper::Flags(), 1.0);
    // A skipped page is not marked as completed. Leaving while the download is still running does
    // count.
    if (!skipping) markOnboardingStepCompleted(MainAppPreferences::sharedInstance(), *this);
}

}  // namespace quillet

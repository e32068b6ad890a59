/*
 * Builds the onboarding page that asks for an email address and signs it up with a web service.
 * Edits flow from the field through FieldBinding into the stored address; shouldGoForward judges
 * it, and complete either ends the step at once or posts the address. The reply hops to the main
 * queue, is read as JSON and ends in finishSubscription, which frees the form, logs the outcome
 * and answers the caller's completion. Separately, three lifecycle callbacks feed one sequence,
 * and the field takes the focus once all three have arrived.
 */
#include "onboarding/pages/newsletter_onboarding_controller.h"

#include <nlohmann/json.hpp>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/log.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/centered_text_field_cell.h"
#include "onboarding/pages/newsletter_address.h"
#include "onboarding/pages/page_text_element.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_image.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/executor.h"
#include "platform/net/url.h"
#include "platform/net/url_request.h"
#include "platform/net/url_session.h"
#include "platform/ns_error.h"
#include "platform/system/bundle.h"
#include "platform/system/localized_string.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/web_link.h"

namespace quillet {

namespace {

constexpr StackedElementSharedProperties kProperties{std::nullopt, std::nullopt, 0.4, 0.6};
constexpr WebLinkCampaign kPrivacyCampaign{"app", "link", "newsletterPrivacy"};

std::string placeholder() {
    return NSLocalizedString("Your email address", "Onboarding: Newsletter: email field placeholder.");
}

// Doubles as a marker: handleSubscribeResponse logs "unexpected reply" when the reason is still
// this text.
std::string fallbackReason() {
    return NSLocalizedString("The newsletter service returned an unexpected response.",
                             "Onboarding: Newsletter: fallback error when the response can't be parsed.");
}

std::string errorDomain() {
    const std::string& identifier = Bundle::main().bundleIdentifier();
    return identifier.empty() ? "app.quillet.Quillet" : identifier;
}

// The small print with its bracketed phrase linked to the privacy page, or as plain text in a
// build without a web host.
std::string smallPrint() {
    return linkingBracketedPhrase(
        NSLocalizedString(
            "We’ll only use your email to send you the occasional tip — no spam, unsubscribe anytime. [Learn more].",
            "Onboarding: Newsletter: privacy small print. The bracketed phrase links to the privacy page."),
        NewsletterOnboardingController::kPrivacyPath, kPrivacyCampaign);
}

std::shared_ptr<NSTextField> makeEmailTextField() {
    auto field = std::make_shared<NSTextField>();
    field->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto cell = std::make_shared<CenteredTextFieldCell>();
    cell->setHorizontalInset(16);
    // The cell goes in before the other settings because an AppKit text field keeps its font,
    // placeholder and editability in its cell; set earlier, they would stay with the replaced one.
    field->setCell(cell);
    field->setMaximumNumberOfLines(1);
    field->setBezeled(false);
    field->setDrawsBackground(false);
    field->setEditable(true);
    field->setFont(NSFont::monospacedDigitSystemFont(15, NSFont::Weight::regular()));
    field->setPlaceholderString(placeholder());
    field->heightAnchor().constraintEqualToConstant(42)->setActive(true);
    // A view has no layer until it asks for one, so this must come before the layer() calls.
    field->setWantsLayer(true);
    field->layer()->setBorderWidth(2);
    field->layer()->setCornerRadius(5);
    field->layer()->setMasksToBounds(true);
    StackedFormElementsViewController::applyStyle(*field, StackedFormElementsViewController::FieldStyle::normal);
    return field;
}

// The field passed in is the very object the controller keeps, so what is typed on the page is
// what the controller reads, styles and disables.
StackedElements pageElements(const std::shared_ptr<NSTextField>& field) {
    const StackedElements icon{
        std::make_shared<const ImageElement>(NSImage::named("onboarding_mail_icon"), true, NSStackView::Gravity::center,
                                             kProperties),
        std::make_shared<const SpacerElement>(24),
        std::make_shared<const InsetElement>(
            std::make_shared<const CustomViewElement>(field, kProperties, NSStackView::Gravity::center, false),
            NSEdgeInsets{0, 60, 0, 60}, nullptr),
        std::make_shared<const SpacerElement>(24),
    };
    return {
        TextElement::title(NSLocalizedString("Type even faster", "Onboarding: Newsletter: heading."),
                           NSStackView::Gravity::top),
        std::make_shared<const SpacerElement>(24),
        TextElement::subtitle(NSLocalizedString("Want to get even more out of Quillet?",
                                                "Onboarding: Newsletter: subheading pitching more value."),
                              NSStackView::Gravity::top),
        std::make_shared<const SpacerElement>(8),
        pageTextElement(NSLocalizedString("Get occasional tips and tricks from the developer, starting with the one "
                                          "habit that makes it really click.",
                                          "Onboarding: Newsletter: body text pitching tips and tricks."),
                        15, NSColor::textColor(), 0, NSStackView::Gravity::top),
        std::make_shared<const SubstackElement>(icon, NSStackView::Gravity::center, kProperties, NSEdgeInsets{}),
        pageTextElement(smallPrint(), 13, NSColor::secondaryLabelColor(), 0, NSStackView::Gravity::bottom),
    };
}

// The service's address: https on the web host; this machine's own address, the transport's
// one exception, in the clear. None without a host.
std::optional<URL> subscribeURL() {
    const std::string host = URLCommand::webHost();
    if (host.empty()) return std::nullopt;
    const std::string path(NewsletterOnboardingController::kSubscribePath);
    auto url = URL::string("https://" + host + path);
    if (!url) return std::nullopt;
    if (url->host() == "127.0.0.1" || url->host() == "::1" || url->host() == "[::1]") {
        url = URL::string("http://" + host + path);
    }
    return url;
}

}  // namespace

// The field's value binding: every edit a person makes lands in emailAddress.
class NewsletterOnboardingController::FieldBinding final : public NSTextFieldDelegate {
public:
    // The page owns this object through binding_, so the plain back pointer adds no ownership
    // cycle.
    explicit FieldBinding(NewsletterOnboardingController* page) : page_(page) {}
    void controlTextDidChange(NSTextField& field) override { page_->setEmailAddress(field.stringValue()); }

private:
    NewsletterOnboardingController* page_;
};

// The field is made first because the base class needs the finished element list, which contains
// it, before any member of this class exists.
NewsletterOnboardingController::NewsletterOnboardingController()
    : NewsletterOnboardingController(makeEmailTextField()) {}

// The base is initialised before the members, so pageElements copies the pointer before it is
// moved into emailTextField_.
NewsletterOnboardingController::NewsletterOnboardingController(std::shared_ptr<NSTextField> field)
    : StackedFormElementsViewController(pageElements(field), false),
      emailTextField_(std::move(field)),
      binding_(std::make_shared<FieldBinding>(this)) {
    emailTextField_->setDelegate(binding_);
}

NewsletterOnboardingController::~NewsletterOnboardingController() = default;

// Keeps the text exactly as typed; trimming happens on each read, so the field's content is never
// rewritten under the person's cursor.
void NewsletterOnboardingController::setEmailAddress(std::optional<std::string> address) {
    emailAddress_ = std::move(address);
}

// None both when nothing was ever typed and when only white space was, so callers treat the two
// alike.
std::optional<std::string> NewsletterOnboardingController::trimmedEmailAddress() const {
    if (!emailAddress_) return std::nullopt;
    return NewsletterAddress::trimmed(*emailAddress_);
}

void NewsletterOnboardingController::focusEmailTextField() {
    // Asking for view() would load it, so an unloaded page is left alone. Without a window there
    // is no first responder to set.
    if (!isViewLoaded()) return;
    if (NSWindow* window = view()->window()) window->makeFirstResponder(emailTextField_.get());
}

std::optional<std::string> NewsletterOnboardingController::forwardButtonTitle() const {
    return NSLocalizedString("Send Me Tips", "Onboarding: Newsletter: forward button title to subscribe.");
}

bool NewsletterOnboardingController::shouldGoForward() {
    // An earlier complaint goes first, so that a corrected address does not leave with the old
    // error still showing.
    clearValidationError();
    if (const auto address = trimmedEmailAddress(); address && NewsletterAddress::isValid(*address)) return true;
    showValidationError(emailTextField_,
                        NSLocalizedString("Please enter a valid email address.",
                                          "Onboarding: Newsletter: invalid email validation message."));
    return false;
}

// Skipping, or having no address, ends the step at once with true and sends nothing, even if an
// address was typed. Otherwise the completion runs when the sign-up has ended. Validity is not
// checked again here; that is shouldGoForward's part.
void NewsletterOnboardingController::complete(bool skipping, std::function<void(bool)> completion) {
    const auto address = trimmedEmailAddress();
    if (!skipping && address) {
        // Keeps a second press from starting another sign-up while this one runs;
        // finishSubscription enables the form again.
        setFormEnabled(false);
        // Set before the call because subscribe can fail without sending anything, and its log
        // event already reads this flag.
        subscribeAttempted_ = true;
        subscribe(*address, std::move(completion));
        return;
    }
    markOnboardingStepCompleted(MainAppPreferences::sharedInstance(), *this);
    logSignUp(skipping);
    if (completion) completion(true);
}

void NewsletterOnboardingController::setSetupCallbackSequence(SetupCallbackSequence sequence) {
    const bool wasComplete = setupCallbackSequence_.isComplete();
    setupCallbackSequence_ = sequence;
    // Acts only on the step from incomplete to complete. If layout and appearance come first,
    // didBecomeCurrent completes the sequence; the layout passes that follow find it complete and
    // do not steal the focus again.
    if (wasComplete || !sequence.isComplete()) return;
    // Queued so that the focus moves after the running callback has returned; whileAlive drops the
    // call if the page is gone by then.
    mainQueue().enqueue(
        whileAlive(weakHandles_, [](NewsletterOnboardingController& page) { page.focusEmailTextField(); }));
}

void NewsletterOnboardingController::viewDidAppear() {
    StackedFormElementsViewController::viewDidAppear();
    // The flag is set on a copy, so the setter can still compare the old sequence with the new
    // one.
    SetupCallbackSequence next = setupCallbackSequence_;
    next.didAppear = true;
    setSetupCallbackSequence(next);
}

void NewsletterOnboardingController::viewDidLayout() {
    StackedFormElementsViewController::viewDidLayout();
    // A layout pass before the views are built does not count, as there is no field to focus yet.
    if (!viewsBuilt()) return;
    SetupCallbackSequence next = setupCallbackSequence_;
    next.didLayoutWithBuiltViews = true;
    setSetupCallbackSequence(next);
}

void NewsletterOnboardingController::didBecomeCurrent() {
    SetupCallbackSequence next = setupCallbackSequence_;
    next.didTransitionIn = true;
    setSetupCallbackSequence(next);
}

// Clears all three flags, so a page that becomes current again has to collect them afresh before
// it takes the focus.
void NewsletterOnboardingController::willResignCurrent() { setSetupCallbackSequence(SetupCallbackSequence{}); }

void NewsletterOnboardingController::setFormEnabled(bool enabled) {
    emailTextField_->setEnabled(enabled);
    const auto window = delegate();
    // The two notifications must enclose the change of the forward button; a page without a
    // delegate changes it silently.
    if (window) window->willChangeButtonStates();
    setForwardButtonEnabled(enabled);
    if (window) window->didChangeButtonStates();
}

// Problems found before sending finish within this call; a request that goes out finishes later,
// on the main queue.
void NewsletterOnboardingController::subscribe(const std::string& address, std::function<void(bool)> completion) {
    const auto body = NewsletterAddress::requestBody(address);
    if (!body) {
        finishSubscription(NSLocalizedString("The email address could not be encoded.",
                                             "Onboarding: Newsletter: error when the address cannot be sent."),
                           std::move(completion));
        return;
    }
    const auto url = subscribeURL();
    if (!url) {
        Log::log(LogLevel::info, "Newsletter sign-up: no web host in this build, nothing sent");
        finishSubscription(NSLocalizedString("The newsletter service is not configured in this build.",
                                             "Onboarding: Newsletter: error when the build has no web service."),
                           std::move(completion));
        return;
    }
    URLRequest request(*url);
    request.httpMethod = "POST";
    request.cachePolicy = URLRequest::CachePolicy::useProtocolCachePolicy;
    request.timeoutInterval = kRequestTimeout;
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.httpBody = Bytes(body->begin(), body->end());
    // The HTTP response is left unnamed because the status plays no part: the body decides, so a
    // refusal with an "error" text shows that text whatever its status.
    const auto task = URLSession::shared().dataTask(
        std::move(request),
        [weak = weakHandles_.handle(), completion = std::move(completion)](
            std::optional<Bytes> data, std::optional<HTTPURLResponse>, std::optional<URLError> error) mutable {
            mainQueue().enqueue(
                [weak, completion = std::move(completion), data = std::move(data), error = std::move(error)]() mutable {
                    // The handle is resolved on the main queue, in the same closure that uses the
                    // page. When the page is gone the caller still gets its answer, but no step is
                    // marked and no event logged.
                    NewsletterOnboardingController* const page = weak.get();
                    // A page released meanwhile takes no late reply.
                    if (!page) {
                        if (completion) completion(false);
                        return;
                    }
                    page->handleSubscribeResponse(error, data, std::move(completion));
                });
        });
    // Session tasks are created suspended; without this nothing would be sent.
    task->resume();
}

// A transport error wins over any data. After that, {"success":true} succeeds,
// {"success":false,"error":"Full"} fails with "Full", and {"success":"true"} fails with the
// fallback, since a string is not a boolean.
void NewsletterOnboardingController::handleSubscribeResponse(const std::optional<URLError>& error,
                                                             const std::optional<Bytes>& data,
                                                             std::function<void(bool)> completion) {
    if (error) {
        Log::log(LogLevel::error,
                 [&] { return "Newsletter sign-up failed: transport error " + std::to_string(error->code()); });
        finishSubscription(error->localizedDescription(), std::move(completion));
        return;
    }
    std::string reason = fallbackReason();
    // The size is checked before parsing, so an oversized reply costs no parse and ends with the
    // fallback reason.
    if (data && data->size() <= kMaximumReplyBytes) {
        // The last argument turns exceptions off: malformed or empty data gives a discarded value,
        // which is not an object and so keeps the fallback.
        const auto reply = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
        if (reply.is_object()) {
            if (const auto success = reply.find("success");
                success != reply.end() && success->is_boolean() && success->get<bool>()) {
                finishSubscription(std::nullopt, std::move(completion));
                return;
            }
            if (const auto message = reply.find("error"); message != reply.end() && message->is_string()) {
                reason = message->get<std::string>();
            }
        }
    }
    // Logs the kind of refusal and the reply's size, but not the service's words.
    Log::log(LogLevel::error, [&] {
        return "Newsletter sign-up refused: " +
               std::string(reason == fallbackReason() ? "unexpected reply" : "service error") + " (" +
               std::to_string(data ? data->size() : 0) + " bytes)";
    });
    finishSubscription(reason, std::move(completion));
}

// No failure text means success. The form is freed first in both cases, so a person can correct
// the address and try again.
void NewsletterOnboardingController::finishSubscription(std::optional<std::string> failure,
                                                        std::function<void(bool)> completion) {
    setFormEnabled(true);
    if (!failure) {
        // Must precede logSignUp, which reads the flag.
        subscribeSucceeded_ = true;
        markOnboardingStepCompleted(MainAppPreferences::sharedInstance(), *this);
        logSignUp(false);
        if (completion) completion(true);
        return;
    }
    // Without a window there is nowhere to present the error, but the failure is still logged and
    // reported. The reason goes in as an argument, so a percent sign in it is not taken for a
    // format.
    if (isViewLoaded() && view()->window()) {
        const std::string message =
            stringWithFormat(NSLocalizedString("Could not sign you up:\n%@",
                                               "Onboarding: Newsletter: error message when subscribing fails."),
                             {*failure});
        view()->presentError(NSError(errorDomain(), 0, message));
    }
    logSignUp(false);
    if (completion) completion(false);
}

// Sends one event per ending, not per page. The two flags are not reset here, so skipping after a
// failed try reports isSkipping true, subscribeAttempted true and subscribeSucceeded false.
void NewsletterOnboardingController::logSignUp(bool skipping) {
    AnalyticsWrapper::logEvent("NewsletterOnboardingController.SignUp",
                               AnalyticsAttributes{{"isSkipping", skipping},
                                                   {"subscribeAttempted", subscribeAttempted_},
                                                   {"subscribeSucceeded", subscribeSucceeded_}},
                               AnalyticsWrapper::Flags(), 1.0);
}

}  // namespace quillet

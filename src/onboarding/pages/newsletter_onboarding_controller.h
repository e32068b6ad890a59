// NewsletterOnboardingController: the optional page that offers occasional tips by e-mail. One
// address field, a mail icon and a privacy note; forward reads "Send Me Tips", validates the
// typed address and posts it to the product's web service, moving on only once the service
// confirms. A failure shows an alert and keeps the page with the form enabled and the typed
// address kept. A build without a web host sends nothing and says so. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/while_alive.h"
#include "onboarding/elements/stacked_form_elements_view_controller.h"
#include "platform/net/url_error.h"

namespace quillet {

class NewsletterOnboardingController : public StackedFormElementsViewController {
public:
    // Focusing the field waits for all three: the view appeared, it was laid out with its
    // element views built, and the window's transition brought the page in.
    struct SetupCallbackSequence {
        bool didAppear = false;
        bool didLayoutWithBuiltViews = false;
        bool didTransitionIn = false;

        bool isComplete() const { return didAppear && didLayoutWithBuiltViews && didTransitionIn; }
        friend bool operator==(const SetupCallbackSequence&, const SetupCallbackSequence&) = default;
    };

    static constexpr std::string_view kSubscribePath = "/api/subscribe";
    static constexpr std::string_view kPrivacyPath = "/help/privacy";
    // A longer reply counts as one the service did not mean.
    static constexpr std::size_t kMaximumReplyBytes = std::size_t{64} << 10;
    static constexpr double kRequestTimeout = 60;

    NewsletterOnboardingController();
    ~NewsletterOnboardingController() override;

    const std::shared_ptr<NSTextField>& emailTextField() const { return emailTextField_; }
    // What the field holds, kept at every edit; none until something was typed.
    const std::optional<std::string>& emailAddress() const { return emailAddress_; }
    void setEmailAddress(std::optional<std::string> address);
    // Without surrounding white space; none when nothing is left.
    std::optional<std::string> trimmedEmailAddress() const;
    bool subscribeAttempted() const { return subscribeAttempted_; }
    bool subscribeSucceeded() const { return subscribeSucceeded_; }
    const SetupCallbackSequence& setupCallbackSequence() const { return setupCallbackSequence_; }
    // Makes the field its window's first responder when the page is in one.
    void focusEmailTextField();

    std::vector<std::shared_ptr<NSTextField>> formTextFields() const override { return {emailTextField_}; }
    std::optional<std::string> forwardButtonTitle() const override;
    // Valid addresses go on; anything else shows the validation message at the field.
    bool shouldGoForward() override;
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void didBecomeCurrent() override;
    void willResignCurrent() override;
    void viewDidAppear() override;
    void viewDidLayout() override;
    std::string typeName() const override { return "NewsletterOnboardingController"; }

private:
    class FieldBinding;
    explicit NewsletterOnboardingController(std::shared_ptr<NSTextField> field);
    void setSetupCallbackSequence(SetupCallbackSequence sequence);
    void setFormEnabled(bool enabled);
    void subscribe(const std::string& address, std::function<void(bool)> completion);
    void handleSubscribeResponse(const std::optional<URLError>& error, const std::optional<Bytes>& data,
                                 std::function<void(bool)> completion);
    // None: the service confirmed. Else the reason shown in the failure alert.
    void finishSubscription(std::optional<std::string> failure, std::function<void(bool)> completion);
    void logSignUp(bool skipping);

    std::shared_ptr<NSTextField> emailTextField_;
    std::shared_ptr<FieldBinding> binding_;
    std::optional<std::string> emailAddress_;
    bool subscribeAttempted_ = false;
    bool subscribeSucceeded_ = false;
    SetupCallbackSequence setupCallbackSequence_;
    // Lets the queued focus and the request's completion find out that the page is gone.
    WeakHandleFactory<NewsletterOnboardingController> weakHandles_{this};
};

}  // namespace quillet

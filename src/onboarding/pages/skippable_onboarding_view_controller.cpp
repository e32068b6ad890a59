#include "onboarding/pages/skippable_onboarding_view_controller.h"

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_animation_context.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/localized_string.h"
#include "ui/link_style_button.h"
#include "ui/pinned_edges.h"

namespace quillet {

SkippableOnboardingViewController::SkippableOnboardingViewController(std::shared_ptr<NSViewController> wrapped,
                                                                     OnboardingWindowControllerV2Element* page,
                                                                     double skippableAfter)
    : wrapped_(std::move(wrapped)), page_(page), skippableAfter_(skippableAfter) {}

SkippableOnboardingViewController::~SkippableOnboardingViewController() {
    weakHandles_.invalidate();
    if (skipButton_) skipButton_->removeFromSuperview();
}

std::string SkippableOnboardingViewController::typeName() const {
    return "SkippableOnboardingViewController<" + page_->typeName() + ">";
}

void SkippableOnboardingViewController::loadView() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    auto root = std::make_shared<NSView>();
    root->setTranslatesAutoresizingMaskIntoConstraints(false);
    setView(root);
    const auto& pageView = wrapped_->view();
    root->addSubview(pageView);
    View::pinToSuperviewEdges(*pageView, PinnedEdges::all());

    auto button = std::make_shared<LinkStyleButton>();
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->setTitle(NSLocalizedString("Skip", "Onboarding, skipping a step."));
    button->setAction(whileAlive(
        weakHandles_, [](SkippableOnboardingViewController& self, NSControl& sender) { self.skip(&sender); }));
    button->setWantsLayer(true);
    button->setFocusRingType(NSButton::FocusRingType::none);
    skipButton_ = std::move(button);

    shouldBeUnskippable = false;
    if (skippableAfter_ > 0) skipButton_->setHidden(true);
}

void SkippableOnboardingViewController::viewWillAppear() {
    NSViewController::viewWillAppear();
    wrapped_->viewWillAppear();
    if (skippableAfter_ <= 0 || shouldBeUnskippable) return;
    mainQueue().enqueueAfter(fromSeconds(skippableAfter_),
                             whileAlive(weakHandles_, [](SkippableOnboardingViewController& self) {
                                 if (!self.shouldBeUnskippable && self.skipButton_) self.skipButton_->setHidden(false);
                             }));
}

void SkippableOnboardingViewController::viewDidAppear() {
    NSViewController::viewDidAppear();
    wrapped_->viewDidAppear();
}

void SkippableOnboardingViewController::viewWillDisappear() {
    NSViewController::viewWillDisappear();
    wrapped_->viewWillDisappear();
}

void SkippableOnboardingViewController::viewDidDisappear() {
    NSViewController::viewDidDisappear();
    wrapped_->viewDidDisappear();
}

void SkippableOnboardingViewController::updateSkipButtonEnabled() {
    if (skipButton_) skipButton_->setEnabled(!resigned_ && !awaitingPage_);
}

void SkippableOnboardingViewController::complete(bool skipping, std::function<void(bool)> completion) {
    const std::uint64_t request = ++requests_;
    awaitingPage_ = true;
    updateSkipButtonEnabled();
    page_->complete(
        skipping, [controller = weakHandles_.handle(), request, completion = std::move(completion)](bool proceed) {
            if (SkippableOnboardingViewController* self = controller.get(); self && self->requests_ == request) {
                self->awaitingPage_ = false;
                self->updateSkipButtonEnabled();
            }
            if (completion) completion(proceed);
        });
}

void SkippableOnboardingViewController::didBecomeCurrent() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    resigned_ = false;
    updateSkipButtonEnabled();
    NSWindow* window = isViewLoaded() ? view()->window() : nullptr;
    if (window && skipButton_ && !skipButton_->superview()) {
        ++showings_;
        const auto& content = window->contentView();
        content->addSubview(skipButton_);
        NSLayoutConstraint::activate({
            skipButton_->firstBaselineAnchor().constraintEqualTo(content->topAnchor(), 14),
            skipButton_->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -2),
        });
        const auto layer = skipButton_->layer();
        layer->setOpacity(0);
        NSAnimationContext::runAnimationGroup([&](NSAnimationContext& context) {
            context.allowsImplicitAnimation = true;
            layer->setOpacity(1);
        });
    }
    page_->didBecomeCurrent();
}

void SkippableOnboardingViewController::willResignCurrent() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    page_->willResignCurrent();
    resigned_ = true;
    updateSkipButtonEnabled();
    if (!skipButton_ || !skipButton_->superview()) return;
    const auto layer = skipButton_->layer();
    const std::uint64_t showing = showings_;
    NSAnimationContext::runAnimationGroup(
        [&](NSAnimationContext& context) {
            context.allowsImplicitAnimation = true;
            layer->setOpacity(0);
        },
        whileAlive(weakHandles_, [showing](SkippableOnboardingViewController& self) {
            if (self.showings_ == showing && self.skipButton_) self.skipButton_->removeFromSuperview();
        }));
}

void SkippableOnboardingViewController::skip(const void* sender) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A disabled link takes no click; a skip sent otherwise is refused alike.
    if (shouldBeUnskippable || (skipButton_ && !skipButton_->isEnabled())) return;
    isSkipping_ = true;
    NSApplication::shared().sendAction("skipForward:", nullptr, sender);
    isSkipping_ = false;
}

}  // namespace quillet

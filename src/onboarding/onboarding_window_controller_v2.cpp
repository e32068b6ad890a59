#include "onboarding/onboarding_window_controller_v2.h"

#include <utility>

#include "foundation/installed.h"

namespace quillet {

namespace {

Installed<OnboardingWindowControllerV2::PageSource>& pageSource() {
    static Installed<OnboardingWindowControllerV2::PageSource> source;
    return source;
}

}  // namespace

OnboardingPages OnboardingWindowControllerV2::initialPages() {
    const auto source = pageSource().get();
    return source && *source ? (*source)() : OnboardingPages{};
}

std::shared_ptr<OnboardingWindowControllerV2::PageSource> OnboardingWindowControllerV2::installPageSource(
    std::shared_ptr<PageSource> source) {
    return pageSource().install(std::move(source));
}

OnboardingWindowControllerV2::OnboardingWindowControllerV2() : viewControllers(initialPages()) {}

void OnboardingWindowControllerV2::finish(bool completed, AnalyticsAttributes attributes) {
    if (std::exchange(finished_, true)) return;
    NSWindowController::close();
    if (const auto receiver = delegate.lock())
        receiver->onboardingWindowWillClose(*this, completed, std::move(attributes));
}

void ClosableWindowController::close() {
    const bool wasShown = isWindowShown();
    NSWindowController::close();
    if (wasShown && closeHandler) closeHandler();
}

}  // namespace quillet

// OnboardingWindowControllerV2: the paged window of the first-run onboarding and of the pages
// shown after an update. In this form it holds its pages, its delegate and whether its close
// button shows, and finishes by telling the delegate; the first-run pages come from an
// installed source, empty unless one is installed. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_value.h"
#include "platform/appkit/ns_window_controller.h"

namespace quillet {

class OnboardingWindowControllerV2;

// One page of the window.
class OnboardingWindowControllerV2Element {
public:
    virtual ~OnboardingWindowControllerV2Element() = default;
    virtual std::string pageType() const = 0;
};

using OnboardingPages = std::vector<std::shared_ptr<OnboardingWindowControllerV2Element>>;

class OnboardingWindowControllerV2Delegate {
public:
    virtual ~OnboardingWindowControllerV2Delegate() = default;
    // The window finishes, completed or abandoned, with what it gathered for analytics.
    virtual void onboardingWindowWillClose(OnboardingWindowControllerV2& controller, bool completed,
                                           AnalyticsAttributes attributes) = 0;
};

class OnboardingWindowControllerV2 : public NSWindowController {
public:
    static constexpr const char* kNibName = "OnboardingWindowControllerV2";

    // The first-run pages still to be shown, in order; empty when none are left.
    using PageSource = std::function<OnboardingPages()>;
    static OnboardingPages initialPages();
    // Returns the source it replaces; none: no pages.
    static std::shared_ptr<PageSource> installPageSource(std::shared_ptr<PageSource> source);

    OnboardingWindowControllerV2();

    // Setting them replaces the pages.
    OnboardingPages viewControllers;
    std::weak_ptr<OnboardingWindowControllerV2Delegate> delegate;
    bool closeButtonHidden = false;

    // Closes the window and tells the delegate once.
    void finish(bool completed, AnalyticsAttributes attributes = {});

private:
    bool finished_ = false;
};

// A window controller that says when its window closes.
class ClosableWindowController : public NSWindowController {
public:
    std::function<void()> closeHandler;
    void close() override;
};

}  // namespace quillet

// OnboardingWindowControllerV2: the paged window of the first-run onboarding and of the pages
// shown after an update. It walks its pages in order: the page decides whether the window may
// move on, the window which page comes next; its four derived keys keep the buttons current,
// and at the close it reports the outcome to analytics and to its delegate. The window is made
// in code: 880 x 640 points of content under a transparent title bar, a page area and a 60-point
// bottom bar with Back, the page dots and the forward button. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_value.h"
#include "foundation/date.h"
#include "onboarding/onboarding_services.h"
#include "onboarding/window/onboarding_window_controller_v2_element.h"
#include "platform/appkit/ns_page_controller.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_window_controller.h"
#include "platform/system/key_value_observable.h"

namespace quillet {

class NSButton;
class OnboardingWindowControllerV2;
class PageIndicator;
class SolidBackgroundView;

// The pages: view controllers that also derive from OnboardingWindowControllerV2Element (one
// that does not is a page that always lets the window move on).
using OnboardingPages = std::vector<std::shared_ptr<NSViewController>>;

class OnboardingWindowControllerV2Delegate {
public:
    virtual ~OnboardingWindowControllerV2Delegate() = default;
    // The window closes, completed or abandoned, with the close event's attributes.
    virtual void onboardingWindowWillClose(OnboardingWindowControllerV2& controller, bool allStepsCompleted,
                                           AnalyticsAttributes attributes) = 0;
};

class OnboardingWindowControllerV2 : public NSWindowController,
                                     public KeyValueObservable,
                                     public NSPageControllerDelegate,
                                     public NSWindowDelegate,
                                     public OnboardingWindowControllerV2ElementDelegate,
                                     public std::enable_shared_from_this<OnboardingWindowControllerV2> {
public:
    static constexpr const char* kNibName = "OnboardingWindowControllerV2";
    static constexpr CGSize kContentSize{880, 640};
    static constexpr CGFloat kBottomBarHeight = 60;
    static constexpr const char* kCloseEvent = "OnboardingWindowControllerV2.windowWillClose";

    // The first-run pages still to be shown, in order (first_run_pages.h), over the services;
    // empty when none are left. An installed source replaces the list.
    using PageSource = std::function<OnboardingPages()>;
    static OnboardingPages initialPages(const OnboardingServices& services);
    // Returns the source it replaces; none: no pages.
    static std::shared_ptr<PageSource> installPageSource(std::shared_ptr<PageSource> source);

    // Made by shared pointer: the pages and the completions hold it weakly. The pages it makes
    // itself (the first-run ones, when it is given none) work with the services.
    explicit OnboardingWindowControllerV2(const OnboardingServices& services);
    ~OnboardingWindowControllerV2() override;

    // ---- The window's parts (made when the window loads) ----
    std::shared_ptr<NSPageController> pageController;
    std::shared_ptr<SolidBackgroundView> bottomControlContainer;
    std::shared_ptr<NSButton> backButton;
    std::shared_ptr<NSButton> forwardButton;
    std::shared_ptr<PageIndicator> pageIndicator;

    std::weak_ptr<OnboardingWindowControllerV2Delegate> delegate;

    const OnboardingPages& viewControllers() const { return viewControllers_; }
    // Installs a new page list: the old pages lose their delegate, the new ones get this
    // controller; the first page is shown and the dots follow.
    void setViewControllers(OnboardingPages pages);

    // Observable: true from a requested page change until the transition ends (also when it
    // ends early). Back, forward and Skip requests are ignored meanwhile.
    bool isAnimating() const { return isAnimating_; }
    // Set when the last page completed (or there was no page to ask); never cleared.
    bool allStepsCompleted() const { return allStepsCompleted_; }
    Date initializedAt() const { return initializedAt_; }
    std::optional<int> targetPageIndex() const { return targetPageIndex_; }

    // ---- Derived, observable keys ----
    bool backButtonHidden() const;
    std::string forwardButtonTitle() const;
    bool backButtonEnabled() const;
    bool forwardButtonEnabled() const;

    // ---- Actions ("back:", "forward:", "skipForward:" in the responder chain) ----
    void back(const void* sender);
    void forward(const void* sender);
    void skipForward(const void* sender);

    // Shows the window, then centres it on its screen.
    void showWindow(const void* sender) override;
    void loadWindow() override;
    void windowDidLoad() override;

    // ---- NSPageControllerDelegate ----
    std::string identifierForObject(NSPageController& pageController, const std::string& object) override;
    std::shared_ptr<NSViewController> viewControllerForIdentifier(NSPageController& pageController,
                                                                  const std::string& identifier) override;
    void prepareViewController(NSPageController& pageController, NSViewController& viewController,
                               const std::string& object) override;
    void pageControllerWillStartLiveTransition(NSPageController& pageController) override;
    void pageControllerDidEndLiveTransition(NSPageController& pageController) override;

    // ---- NSWindowDelegate ----
    // True exactly when the window's close button exists and shows.
    bool windowShouldClose(NSWindow& window) override;
    void windowWillClose(NSWindow& window) override;

    // ---- OnboardingWindowControllerV2ElementDelegate ----
    void willChangeButtonStates() override;
    void didChangeButtonStates() override;
    void willChangeForwardButtonTitle() override;
    void didChangeForwardButtonTitle() override;
    void performForwardAction(const void* sender) override;

    // The close event's attributes as they stand now.
    AnalyticsAttributes closeAttributes() const;

protected:
    std::vector<std::string> keyPathsForValuesAffecting(std::string_view key) const override;

private:
    void forward(bool skipping);
    // Whether that page is the selected one, with no page change running.
    bool isCurrentPage(const std::weak_ptr<NSViewController>& page) const;
    void advanceToNextPage();
    // Gives Return to the forward button, then tells the selected page didBecomeCurrent.
    void tellSelectedPageItBecameCurrent();
    void installPages();
    void setAnimating(bool animating);
    void closeCompleted();
    void observeOwnKeys();
    std::shared_ptr<NSViewController> selectedPage() const;
    OnboardingWindowControllerV2Element* selectedElement() const;
    int lastIndex() const { return static_cast<int>(viewControllers_.size()) - 1; }

    OnboardingServices services_;
    OnboardingPages viewControllers_;
    bool isAnimating_ = false;
    bool allStepsCompleted_ = false;
    Date initializedAt_;
    std::optional<int> targetPageIndex_;
    bool closeReported_ = false;
    std::vector<NSKeyValueObservation> observations_;
};

// A window controller that says when its window closes.
class ClosableWindowController : public NSWindowController {
public:
    std::function<void()> closeHandler;
    // The name the shown-pages record keeps it under.
    virtual std::string typeName() const { return "ClosableWindowController"; }
    void close() override;
};

}  // namespace quillet

/*
 * Runs a paged window over a list of page view controllers. Back and forward ask the selected page
 * for permission, mark a page change as running and set the page controller's selected index; its
 * transition callbacks then finish the change and tell the page that it became current. The
 * selected index and the animating flag are the shared state: the button keys are derived from
 * them and pushed to the buttons by key-value observation. Pages may be set before or after the
 * window loads. The close is reported once, with attributes gathered before the page and the
 * delegate hear of it.
 */
#include "onboarding/window/onboarding_window_controller_v2.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "foundation/installed.h"
#include "foundation/while_alive.h"
#include "onboarding/window/first_run_pages.h"
#include "onboarding/window/page_indicator.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_screen.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/localized_string.h"
#include "ui/appearance.h"
#include "ui/solid_background_view.h"

namespace quillet {

namespace {

// A function-local static is built on first use, so a source can be installed during static
// initialization of another translation unit without depending on the order.
Installed<OnboardingWindowControllerV2::PageSource>& pageSource() {
    static Installed<OnboardingWindowControllerV2::PageSource> source;
    return source;
}

// This key belongs to no member here: observeOwnKeys announces it whenever the page controller's
// own selection changes, and keyPathsForValuesAffecting hangs the button keys on it.
constexpr const char* kSelectedIndexKey = "pageController.selectedIndex";
// Marks the size constraints that prepareViewController adds, so the next preparation finds them
// again among the page's own.
constexpr const char* kPageSizeIdentifier = "onboardingPageSize";

// Null for a null page and for a plain view controller that is no element, so callers test the
// result and fall back to letting the window move. The pointer owns nothing and is good only while
// the page list holds the page.
OnboardingWindowControllerV2Element* elementOf(const std::shared_ptr<NSViewController>& page) {
    return dynamic_cast<OnboardingWindowControllerV2Element*>(page.get());
}

// Digits share one width in this font, so a button title that contains a changing number does not
// shift.
NSFont buttonFont() { return NSFont::monospacedDigitSystemFont(NSFont::systemFontSize(), NSFont::Weight::regular()); }

}  // namespace

OnboardingPages OnboardingWindowControllerV2::initialPages(const OnboardingServices& services) {
    const auto source = pageSource().get();
    // Both the pointer and the function inside it are tested, because calling an empty
    // std::function throws; either one missing means the first-run pages.
    return source && *source ? (*source)() : firstRunPages(services);
}

std::shared_ptr<OnboardingWindowControllerV2::PageSource> OnboardingWindowControllerV2::installPageSource(
    std::shared_ptr<PageSource> source) {
    return pageSource().install(std::move(source));
}

OnboardingWindowControllerV2::OnboardingWindowControllerV2(const OnboardingServices& services)
    : services_(services), initializedAt_(Date::now()) {
    // The actions capture this directly: weak_from_this() is still empty while the constructor
    // runs.
    registerAction("back:", [this](const void* sender) { back(sender); });
    registerAction("forward:", [this](const void* sender) { forward(sender); });
    registerAction("skipForward:", [this](const void* sender) { skipForward(sender); });
}

OnboardingWindowControllerV2::~OnboardingWindowControllerV2() {
    // Observations go first, so nothing that changes during the teardown calls back into a
    // half-destroyed controller.
    observations_.clear();
    // The page controller and the window are held by shared pointers and can outlive this object,
    // while both know it as their delegate by plain pointer.
    if (pageController) pageController->setDelegate(nullptr);
    // Asking only for a window that was loaded keeps the destructor from causing a load. The
    // delegate is cleared only if it is still this controller, so one set by somebody else stays.
    if (isWindowLoaded()) {
        if (const auto shown = window(); shown && shown->delegate() == this) shown->setDelegate(nullptr);
    }
}

// ---- The window ----

void OnboardingWindowControllerV2::loadWindow() {
    using Style = NSWindow::StyleMask;
    auto made = std::make_shared<NSWindow>(
        CGRect(0, 0, kContentSize.width, kContentSize.height),
        Style::titled | Style::closable | Style::miniaturizable | Style::fullSizeContentView);
    // Shared pointers own the window. An AppKit window that releases itself on close would be
    // released once too often.
    made->setReleasedWhenClosed(false);
    const auto& content = made->contentView();

    pageController = std::make_shared<NoSwipePageController>();
    const auto& pageArea = pageController->view();
    pageArea->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(pageArea);

    bottomControlContainer = std::make_shared<SolidBackgroundView>();
    bottomControlContainer->setWantsLayer(true);
    bottomControlContainer->setBackgroundColor(Appearance::colors::background());
    bottomControlContainer->setDimension(kBottomBarHeight);
    content->addSubview(bottomControlContainer);

    // The button handlers hold the controller weakly, since the controller owns the buttons and a
    // strong capture would be a cycle. This needs the controller to be owned by a shared pointer
    // by now; otherwise the clicks reach nobody.
    const std::weak_ptr<OnboardingWindowControllerV2> weak = weak_from_this();
    backButton = NSButton::withTitle(
        NSLocalizedString("Back", "Title of the button to go back one onboarding page."),
        whileAlive(weak, [](OnboardingWindowControllerV2& self, NSControl& sender) { self.back(&sender); }));
    // Only a starting title: once observeOwnKeys runs, the button follows the forwardButtonTitle
    // key.
    forwardButton = NSButton::withTitle(
        forwardButtonTitle(),
        whileAlive(weak, [](OnboardingWindowControllerV2& self, NSControl& sender) { self.forward(&sender); }));
    forwardButton->setKeyEquivalent("\r");
    pageIndicator = std::make_shared<PageIndicator>();
    for (const auto& button : {backButton, forwardButton}) {
        button->setBezelStyle(NSButton::BezelStyle::push);
        button->setFont(buttonFont());
    }
    // The items are placed by constraints alone. With the autoresizing mask translated, their
    // frames would add constraints that conflict with the ones below.
    for (const std::shared_ptr<NSView>& item :
         {std::static_pointer_cast<NSView>(backButton), std::static_pointer_cast<NSView>(forwardButton),
          std::static_pointer_cast<NSView>(pageIndicator)}) {
        item->setTranslatesAutoresizingMaskIntoConstraints(false);
        bottomControlContainer->addSubview(item);
    }

    const auto& bar = bottomControlContainer;
    // The page area takes what the bar leaves: 640 points of content less the 60-point bar give
    // 580. No height constraint for the bar appears here; its height comes from setDimension
    // above.
    NSLayoutConstraint::activate({
        pageArea->topAnchor().constraintEqualTo(content->topAnchor()),
        pageArea->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        pageArea->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        pageArea->bottomAnchor().constraintEqualTo(bar->topAnchor()),
        bar->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        bar->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        bar->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        backButton->leadingAnchor().constraintEqualTo(bar->leadingAnchor(), 20),
        backButton->centerYAnchor().constraintEqualTo(bar->centerYAnchor()),
        forwardButton->trailingAnchor().constraintEqualTo(bar->trailingAnchor(), -20),
        forwardButton->centerYAnchor().constraintEqualTo(bar->centerYAnchor()),
        pageIndicator->centerXAnchor().constraintEqualTo(bar->centerXAnchor()),
        pageIndicator->centerYAnchor().constraintEqualTo(bar->centerYAnchor()),
    });
    made->setDelegate(this);
    setWindow(made);
    // The page area has its size before the pages are given theirs.
    made->layoutIfNeeded();
}

void OnboardingWindowControllerV2::windowDidLoad() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto shown = window();
    if (!shown) return;
    shown->setTitleVisibility(NSWindow::TitleVisibility::hidden);
    shown->setTitlebarAppearsTransparent(true);
    shown->setMovableByWindowBackground(true);
    shown->setBackgroundColor(Appearance::colors::background());
    // The buttons start to follow the keys before the pages go in, so a selection change caused by
    // installing them reaches the buttons too.
    observeOwnKeys();
    if (viewControllers_.empty()) {
        setViewControllers(initialPages(services_));
    } else {
        // Pages set before the load found no page controller or dots to go to, so the stored list
        // is installed now.
        installPages();
    }
    // The first page arrives without a requested page change, so no transition end tells it that
    // it is current; later pages hear it from pageControllerDidEndLiveTransition.
    tellSelectedPageItBecameCurrent();
    // The close button is left showing, and windowShouldClose relies on that to allow a close.
    for (const auto type : {NSWindow::ButtonType::miniaturizeButton, NSWindow::ButtonType::zoomButton}) {
        if (NSButton* button = shown->standardWindowButton(type)) button->setHidden(true);
    }
}

void OnboardingWindowControllerV2::observeOwnKeys() {
    const std::weak_ptr<OnboardingWindowControllerV2> weak = weak_from_this();
    // Ties one key to one button property. The observation is stored in this object, so its
    // handler must hold the object weakly or the two would keep each other alive.
    const auto follow = [&](const char* key, std::function<void(OnboardingWindowControllerV2&)> apply) {
        observations_.push_back(
            observe(key,
                    whileAlive(weak, [apply = std::move(apply)](OnboardingWindowControllerV2& self,
                                                                const std::string&) { apply(self); }),
                    true));
    };
    follow("backButtonHidden", [](auto& self) { self.backButton->setHidden(self.backButtonHidden()); });
    follow("backButtonEnabled", [](auto& self) { self.backButton->setEnabled(self.backButtonEnabled()); });
    follow("forwardButtonEnabled", [](auto& self) { self.forwardButton->setEnabled(self.forwardButtonEnabled()); });
    follow("forwardButtonTitle", [](auto& self) { self.forwardButton->setTitle(self.forwardButtonTitle()); });
    // The page controller's selection is this controller's "pageController.selectedIndex".
    observations_.push_back(pageController->observe("selectedIndex", [weak](const std::string&) {
        if (const auto self = weak.lock()) {
            // The index has already changed when this runs, so the pair brackets no change of its
            // own; it only makes observers of the dependent keys read them again.
            self->willChangeValue(kSelectedIndexKey);
            self->didChangeValue(kSelectedIndexKey);
        }
    }));
}

void OnboardingWindowControllerV2::showWindow(const void* sender) {
    NSWindowController::showWindow(sender);
    const auto shown = window();
    if (!shown) return;
    if (const auto screen = shown->screen()) {
        const CGSize s = screen->frame().size, w = shown->frame().size;
        shown->setFrameOrigin(CGPoint{std::floor((s.width - w.width) * 0.5), std::floor((s.height - w.height) * 0.5)});
    }
}

// ---- Pages ----

void OnboardingWindowControllerV2::setViewControllers(OnboardingPages pages) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Old pages are detached before the new ones are attached. A page that is in both lists
    // therefore ends with its delegate set; the reverse order would leave it with none.
    for (const auto& page : viewControllers_) {
        if (auto* element = elementOf(page)) element->setDelegate({});
    }
    viewControllers_ = std::move(pages);
    std::weak_ptr<OnboardingWindowControllerV2ElementDelegate> self;
    // Stays empty if no shared pointer owns this controller, and the pages then get an empty
    // delegate.
    if (const auto strong = weak_from_this().lock()) self = strong;
    for (const auto& page : viewControllers_) {
        if (auto* element = elementOf(page)) element->setDelegate(self);
    }
    installPages();
}

void OnboardingWindowControllerV2::installPages() {
    const int count = static_cast<int>(viewControllers_.size());
    if (pageController) {
        // The delegate is set before the objects, because the page controller turns each object
        // into a page by asking the delegate.
        pageController->setDelegate(this);
        std::vector<std::string> objects;
        // The objects are just the page indices as text: three pages give "0", "1" and "2", which
        // viewControllerForIdentifier parses back. Other text would make std::stoi throw there.
        for (int i = 0; i < count; ++i) objects.push_back(std::to_string(i));
        pageController->setArrangedObjects(std::move(objects));
    }
    if (pageIndicator) {
        pageIndicator->setDotCount(count);
        pageIndicator->setSelectedDotIndex(0);
        // A single page, or none, shows no dots.
        pageIndicator->setHidden(count < 2);
    }
}

std::shared_ptr<NSViewController> OnboardingWindowControllerV2::selectedPage() const {
    if (!pageController) return nullptr;
    const int index = pageController->selectedIndex();
    // With an empty list even index 0 is out of range, so callers get null, and forward() then
    // treats the window as done.
    if (index < 0 || index >= static_cast<int>(viewControllers_.size())) return nullptr;
    return viewControllers_[static_cast<std::size_t>(index)];
}

OnboardingWindowControllerV2Element* OnboardingWindowControllerV2::selectedElement() const {
    return elementOf(selectedPage());
}

// Every change of the flag goes through here, because the will/did pair is what makes the button
// keys refresh. Writing isAnimating_ directly would leave the buttons in their old state.
void OnboardingWindowControllerV2::setAnimating(bool animating) {
    willChangeValue("isAnimating");
    isAnimating_ = animating;
    didChangeValue("isAnimating");
}

// ---- Derived keys ----

std::vector<std::string> OnboardingWindowControllerV2::keyPathsForValuesAffecting(std::string_view key) const {
    if (key == "backButtonHidden") return {kSelectedIndexKey};
    // The title does not read the animating flag, yet it depends on it here so that it is read
    // again when a page change ends and the new page is in place.
    if (key == "forwardButtonTitle" || key == "backButtonEnabled" || key == "forwardButtonEnabled") {
        return {kSelectedIndexKey, "isAnimating"};
    }
    return {};
}

bool OnboardingWindowControllerV2::backButtonHidden() const {
    return pageController ? pageController->selectedIndex() == 0 : false;
}

std::string OnboardingWindowControllerV2::forwardButtonTitle() const {
    // The page's own title wins over the position in the list. Without one, three pages give
    // "Next", "Next" and "Let's Go!", and a lone page gives "Done".
    if (const auto* element = selectedElement()) {
        if (auto own = element->forwardButtonTitle()) return *own;
    }
    if (pageController && pageController->selectedIndex() == lastIndex()) {
        if (viewControllers_.size() == 1) {
            return NSLocalizedString("Done",
                                     "Title of the button to complete the onboarding, if there is only one page.");
        }
        return NSLocalizedString("Let's Go!", "Title of the button to complete the onboarding.");
    }
    return NSLocalizedString("Next", "Title of the button to advance to the next onboarding page.");
}

bool OnboardingWindowControllerV2::backButtonEnabled() const {
    if (isAnimating_) return false;
    const auto* element = selectedElement();
    // A page that is no element has no say, so the button stays enabled for it.
    return element ? element->backButtonEnabled() : true;
}

bool OnboardingWindowControllerV2::forwardButtonEnabled() const {
    if (isAnimating_) return false;
    const auto* element = selectedElement();
    return element ? element->forwardButtonEnabled() : true;
}

// ---- Actions ----

void OnboardingWindowControllerV2::back(const void*) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!pageController) return;
    // A request while a page change runs is one click too many: the buttons are disabled then,
    // and a request that reaches the window anyway does nothing.
    if (isAnimating_) return;
    const int selected = pageController->selectedIndex();
    // Back is hidden on the first page; an action sent there anyway does nothing.
    if (selected <= 0) return;
    if (auto* element = selectedElement(); element && !element->shouldGoBack()) return;
    // Set before the selection changes, so the buttons are disabled and further requests are
    // ignored for the whole transition. pageControllerDidEndLiveTransition clears it.
    setAnimating(true);
    int target = selected - 1;
    if (auto* previous = elementOf(viewControllers_[static_cast<std::size_t>(target)]);
        previous && previous->shouldBeSkipped()) {
        // Just one page is stepped over, and the page beyond it is not asked. From index 3 with
        // page 2 skipped, the target is 1; from index 1 with page 0 skipped, it is held at 0.
        target = std::max(selected - 2, 0);
    }
    // Stored before the selection moves, since the start of the transition reads it to move the
    // dots.
    targetPageIndex_ = target;
    pageController->takeSelectedIndexFrom(target);
}

void OnboardingWindowControllerV2::forward(const void*) { forward(false); }

void OnboardingWindowControllerV2::skipForward(const void*) { forward(true); }

void OnboardingWindowControllerV2::forward(bool skipping) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Ignored while a page change runs, like Back (a second click on Skip, or on the forward
    // button before its binding disabled it): the page was asked already.
    if (isAnimating_) return;
    auto* element = selectedElement();
    if (!element) {
        // No page to ask: the window is done.
        closeCompleted();
        return;
    }
    if (!element->shouldGoForward()) return;
    element->willGoForward();
    const std::weak_ptr<OnboardingWindowControllerV2> weak = weak_from_this();
    // Held weakly, so a page that answers late, or never, is not kept alive by its own completion.
    const std::weak_ptr<NSViewController> asked = selectedPage();
    // Fixed before the page starts its work, so the answer is judged by the position the page had
    // when it was asked. A non-null element implies that the page controller exists.
    const bool last = pageController->selectedIndex() == lastIndex();
    // The page may call this at once or much later, and the controller may be gone by then. A
    // repeated call after a move has started is stopped by isCurrentPage, first by the animating
    // flag and then by the changed page.
    element->complete(skipping, whileAlive(weak, [asked, last](OnboardingWindowControllerV2& self, bool proceed) {
                          if (!proceed) return;
                          // Only the page on screen moves the window: a page that answers after the
                          // person left it (with Back, or with Skip on another page) is not current any
                          // more.
                          if (!self.isCurrentPage(asked)) return;
                          if (last) {
                              self.closeCompleted();
                          } else {
                              self.advanceToNextPage();
                          }
                      }));
}

bool OnboardingWindowControllerV2::isCurrentPage(const std::weak_ptr<NSViewController>& page) const {
    const auto current = selectedPage();
    // An expired weak pointer locks to null, so current must be tested as well: otherwise two
    // nulls would compare equal and count as the same page.
    return !isAnimating_ && current && current == page.lock();
}

void OnboardingWindowControllerV2::advanceToNextPage() {
    const int selected = pageController->selectedIndex();
    int target = selected + 1;
    // Past the last page there is nothing to move to: no change starts, so none is left waiting
    // for an end that never comes.
    if (target > lastIndex()) return;
    if (auto* next = elementOf(viewControllers_[static_cast<std::size_t>(target)]); next && next->shouldBeSkipped()) {
        // Mirrors back(): of five pages, index 1 with page 2 skipped goes to 3, and page 3 is not
        // asked. If the page to skip is the last, min(3 + 2, 4) gives 4 and it is shown after all.
        target = std::min(selected + 2, lastIndex());
    }
    setAnimating(true);
    targetPageIndex_ = target;
    pageController->takeSelectedIndexFrom(target);
}

void OnboardingWindowControllerV2::closeCompleted() {
    // Must come before the close, because windowWillClose runs during it and reports this flag to
    // analytics and the delegate.
    allStepsCompleted_ = true;
    const auto shown = window();
    if (isWindowShown()) {
        close();
    } else if (shown) {
        shown->close();
    }
}

// ---- Page controller ----

std::string OnboardingWindowControllerV2::identifierForObject(NSPageController&, const std::string& object) {
    return object;
}

std::shared_ptr<NSViewController> OnboardingWindowControllerV2::viewControllerForIdentifier(
    NSPageController&, const std::string& identifier) {
    const int index = std::stoi(identifier);
    if (index < 0 || index >= static_cast<int>(viewControllers_.size())) return nullptr;
    return viewControllers_[static_cast<std::size_t>(index)];
}

void OnboardingWindowControllerV2::prepareViewController(NSPageController& controller, NSViewController& page,
                                                         const std::string&) {
    const auto& pageView = page.view();
    // A page is prepared again when it is shown again. The size constraints of the previous time
    // must go first, or two fixed widths could contradict each other. They are gathered before
    // being deactivated, so the constraint list does not change while it is walked; the page's own
    // constraints are left alone.
    std::vector<std::shared_ptr<NSLayoutConstraint>> earlier;
    for (const auto& constraint : pageView->constraints()) {
        if (constraint->identifier() == kPageSizeIdentifier) earlier.push_back(constraint);
    }
    NSLayoutConstraint::deactivate(earlier);
    const CGSize size = controller.view()->frame().size;
    auto width = pageView->widthAnchor().constraintEqualToConstant(size.width);
    auto height = pageView->heightAnchor().constraintEqualToConstant(size.height);
    width->setIdentifier(kPageSizeIdentifier);
    height->setIdentifier(kPageSizeIdentifier);
    NSLayoutConstraint::activate({width, height});
    // Lays the page out at its new size now, before it is put on screen.
    pageView->layoutSubtreeIfNeeded();
}

void OnboardingWindowControllerV2::pageControllerWillStartLiveTransition(NSPageController&) {
    if (auto* element = selectedElement()) element->willResignCurrent();
    // The dots move as the transition starts, not when it ends. Without a target set by back() or
    // advanceToNextPage() they stay where they are.
    if (targetPageIndex_ && pageIndicator) pageIndicator->setSelectedDotIndex(*targetPageIndex_);
}

void OnboardingWindowControllerV2::pageControllerDidEndLiveTransition(NSPageController& controller) {
    // Completing the transition can change which page answers for the buttons, so both keys are
    // bracketed around it.
    willChangeValue("backButtonEnabled");
    willChangeValue("forwardButtonEnabled");
    controller.completeTransition();
    didChangeValue("backButtonEnabled");
    didChangeValue("forwardButtonEnabled");
    targetPageIndex_.reset();
    // Cleared before the page hears that it is current: a page that asks to go forward from
    // didBecomeCurrent would otherwise be ignored.
    setAnimating(false);
    tellSelectedPageItBecameCurrent();
}

void OnboardingWindowControllerV2::tellSelectedPageItBecameCurrent() {
    // Return belongs to the forward button on every new page, unless the page claims it when it
    // hears it became current (a page that took it leaves no later page without it).
    if (forwardButton) forwardButton->setKeyEquivalent("\r");
    if (auto* element = selectedElement()) element->didBecomeCurrent();
}

// ---- Window ----

bool OnboardingWindowControllerV2::windowShouldClose(NSWindow& closing) {
    NSButton* button = closing.standardWindowButton(NSWindow::ButtonType::closeButton);
    return button && !button->isHidden();
}

AnalyticsAttributes OnboardingWindowControllerV2::closeAttributes() const {
    const auto* element = selectedElement();
    // Reported when no page is selected or the selected one is no element.
    std::string name = "(nil)";
    if (element) {
        name = element->typeName();
        // Keeps what follows the last dot: "Module.WelcomePage" becomes "WelcomePage", and a name
        // without a dot stays whole.
        if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    }
    return AnalyticsAttributes{
        {"allStepsCompleted", allStepsCompleted_},
        {"selectedOnboardingElement", name},
        {"selectedOnboardingElementIndex",
         static_cast<std::int64_t>(pageController ? pageController->selectedIndex() : -1)},
        {"viewControllersCount", static_cast<std::int64_t>(viewControllers_.size())},
        {"timeSinceInitializationLog", AnalyticsWrapper::roundNumberToLogScale(Date::now().timeIntervalSince1970 -
                                                                               initializedAt_.timeIntervalSince1970)},
    };
}

void OnboardingWindowControllerV2::windowWillClose(NSWindow&) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The flag is set and tested in one step, so a second close notification, even one raised from
    // inside the calls below, reports nothing.
    if (std::exchange(closeReported_, true)) return;
    // The delegate may let go of this controller, and with it the window that is still
    // closing: both stay until the end of this main-queue turn.
    if (auto keep = weak_from_this().lock()) mainQueue().enqueue([keep = std::move(keep)] {});
    // Taken once, before the page and the delegate are told, so analytics and the delegate get the
    // same values whatever those calls change.
    const AnalyticsAttributes attributes = closeAttributes();
    AnalyticsWrapper::logEvent(kCloseEvent, attributes, AnalyticsWrapper::Flags::uploadImmediately(), 1.0);
    if (auto* element = selectedElement()) {
        // Sent on every reported close with an element on screen, also after all steps were
        // completed, so a page cannot take it as proof that the person gave up.
        element->onboardingWillAbort();
        element->willResignCurrent();
    }
    if (const auto owner = delegate.lock()) owner->onboardingWindowWillClose(*this, allStepsCompleted_, attributes);
}

// ---- Element delegate ----

void OnboardingWindowControllerV2::willChangeButtonStates() {
    // The page calls this before it changes its state and didChangeButtonStates after. Both keys
    // are announced because the page does not say which button it means.
    willChangeValue("backButtonEnabled");
    willChangeValue("forwardButtonEnabled");
}

void OnboardingWindowControllerV2::didChangeButtonStates() {
    didChangeValue("backButtonEnabled");
    didChangeValue("forwardButtonEnabled");
}

void OnboardingWindowControllerV2::willChangeForwardButtonTitle() { willChangeValue("forwardButtonTitle"); }

void OnboardingWindowControllerV2::didChangeForwardButtonTitle() { didChangeValue("forwardButtonTitle"); }

void OnboardingWindowControllerV2::performForwardAction(const void*) {
    // Runs the action directly, without looking at whether the button is enabled; forward() still
    // ignores it while a page change runs. Before the window loads there is no button and nothing
    // happens.
    if (forwardButton && forwardButton->action()) forwardButton->action()(*forwardButton);
}

void ClosableWindowController::close() {
    // Read before the close, since afterwards the window no longer counts as shown. The handler
    // thus runs only when a shown window closes, not on a repeated close.
    const bool wasShown = isWindowShown();
    NSWindowController::close();
    if (wasShown && closeHandler) closeHandler();
}

}  // namespace quillet

// NSPageController: shows one of its arranged objects at a time as the view of a view
// controller its delegate supplies, and moves between them with a 0.25 s cross-fade on the
// media clock. The selected index is key-value observable ("selectedIndex"); during a
// transition it keeps the outgoing page until completeTransition. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/while_alive.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/system/key_value_observable.h"

namespace quillet {

class NSPageController;

class NSPageControllerDelegate {
public:
    virtual ~NSPageControllerDelegate() = default;
    // The identifier of an arranged object; pages are cached by it.
    virtual std::string identifierForObject(NSPageController& pageController, const std::string& object) = 0;
    virtual std::shared_ptr<NSViewController> viewControllerForIdentifier(NSPageController& pageController,
                                                                          const std::string& identifier) = 0;
    // Before the page shows the object.
    virtual void prepareViewController(NSPageController& pageController, NSViewController& viewController,
                                       const std::string& object) {
        (void)pageController, (void)viewController, (void)object;
    }
    virtual void pageControllerWillStartLiveTransition(NSPageController& pageController) { (void)pageController; }
    // The delegate ends the transition with completeTransition; without a delegate the page
    // controller does.
    virtual void pageControllerDidEndLiveTransition(NSPageController& pageController) { (void)pageController; }
};

class NSPageController : public NSViewController, public KeyValueObservable {
public:
    static constexpr double kTransitionDuration = 0.25;

    NSPageController();
    ~NSPageController() override;

    // Held weakly; the owner clears it before it goes.
    NSPageControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NSPageControllerDelegate* delegate) { delegate_ = delegate; }

    const std::vector<std::string>& arrangedObjects() const { return arranged_; }
    // Forgets the pages made for the old objects and shows the first of the new ones.
    void setArrangedObjects(std::vector<std::string> objects);

    // -1 without arranged objects.
    int selectedIndex() const { return selected_; }
    // Shows that page at once (no transition); an index outside the objects is ignored.
    void setSelectedIndex(int index);
    // The page shown for the selected index; null without one.
    std::shared_ptr<NSViewController> selectedViewController() const;
    // The animated move to an index (takeSelectedIndexFrom: with the sender's integer value):
    // the delegate hears the transition start, the new page fades in over the old one for
    // kTransitionDuration, then the transition ends. A move to the selected index or outside
    // the objects is ignored; a move during a transition first ends the running one, which the
    // delegate hears of as of any end (so does a change of the objects or of the selection).
    void takeSelectedIndexFrom(int index);
    // Makes the transition's page the selected one and drops the outgoing page's view.
    void completeTransition();
    bool isTransitioning() const { return transitionTarget_.has_value(); }

    // A scroll (a swipe) pages: down moves on, up moves back.
    virtual void scrollWheel(const NSEvent& event);

private:
    std::shared_ptr<NSViewController> pageAt(int index);
    void show(const std::shared_ptr<NSViewController>& page);
    // Ends the running transition as its timer would: through the delegate's end callback.
    void endTransition();

    NSPageControllerDelegate* delegate_ = nullptr;
    std::vector<std::string> arranged_;
    std::map<std::string, std::shared_ptr<NSViewController>> pages_;
    int selected_ = -1;
    std::shared_ptr<NSViewController> shown_;
    std::optional<int> transitionTarget_;
    std::shared_ptr<NSViewController> incoming_;
    // Counts the transitions, so that the timer of one that ended early leaves the next alone.
    std::uint64_t transitions_ = 0;
    // Lets a queued transition end find out that the controller is gone.
    WeakHandleFactory<NSPageController> weakHandles_{this};
};

// A page controller that only the buttons move: swipes are ignored.
class NoSwipePageController : public NSPageController {
public:
    void scrollWheel(const NSEvent& event) override { (void)event; }
};

}  // namespace quillet

#include "platform/appkit/ns_page_controller.h"

#include <utility>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/layout/ns_layout_constraint.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/ns_event.h"

namespace quillet {

namespace {

// A fade of the view's layer between two opacities, kept at its end until removed.
void fade(NSView& view, double from, double to) {
    view.setWantsLayer(true);
    const auto layer = view.layer();
    if (!layer) return;
    layer->setOpacity(static_cast<float>(to));
    CABasicAnimation animation("opacity");
    animation.fromValue = from;
    animation.toValue = to;
    animation.duration = NSPageController::kTransitionDuration;
    animation.timingFunction.name = CAMediaTimingFunction::Name::easeInEaseOut;
    animation.fillMode = CAAnimation::FillMode::both;
    animation.isRemovedOnCompletion = false;
    layer->addAnimation(animation, "pageTransition");
}

// Adds a page's view to the page area, at its top left. A view framed by its autoresizing mask
// fills the area and follows it; one laid out by constraints (sized by the delegate, as a page
// wrapper is) is pinned there, since constraints that only size it would leave its place open.
void place(const std::shared_ptr<NSView>& pageView, NSView& container) {
    if (pageView->translatesAutoresizingMaskIntoConstraints()) {
        pageView->setFrame(container.bounds());
        pageView->setAutoresizingMask(NSView::widthSizable | NSView::heightSizable);
        container.addSubview(pageView);
        return;
    }
    container.addSubview(pageView);
    NSLayoutConstraint::activate({
        pageView->leadingAnchor().constraintEqualTo(container.leadingAnchor()),
        pageView->topAnchor().constraintEqualTo(container.topAnchor()),
    });
}

void endFade(NSView& view) {
    if (const auto layer = view.layer()) {
        layer->removeAnimationForKey("pageTransition");
        layer->setOpacity(1);
    }
}

}  // namespace

NSPageController::NSPageController() = default;

NSPageController::~NSPageController() { weakHandles_.invalidate(); }

void NSPageController::setArrangedObjects(std::vector<std::string> objects) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    endTransition();
    arranged_ = std::move(objects);
    pages_.clear();
    willChangeValue("selectedIndex");
    selected_ = arranged_.empty() ? -1 : 0;
    show(pageAt(selected_));
    didChangeValue("selectedIndex");
}

void NSPageController::setSelectedIndex(int index) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (index < 0 || index >= static_cast<int>(arranged_.size())) return;
    endTransition();
    willChangeValue("selectedIndex");
    selected_ = index;
    show(pageAt(index));
    didChangeValue("selectedIndex");
}

std::shared_ptr<NSViewController> NSPageController::selectedViewController() const { return shown_; }

std::shared_ptr<NSViewController> NSPageController::pageAt(int index) {
    if (index < 0 || index >= static_cast<int>(arranged_.size()) || !delegate_) return nullptr;
    const std::string& object = arranged_[static_cast<std::size_t>(index)];
    const std::string identifier = delegate_->identifierForObject(*this, object);
    auto& page = pages_[identifier];
    if (!page) page = delegate_->viewControllerForIdentifier(*this, identifier);
    if (page) delegate_->prepareViewController(*this, *page, object);
    return page;
}

void NSPageController::show(const std::shared_ptr<NSViewController>& page) {
    const auto& container = view();
    if (shown_ && shown_ != page) {
        shown_->viewWillDisappear();
        shown_->view()->removeFromSuperview();
        shown_->viewDidDisappear();
    }
    const bool appearing = page && page != shown_;
    shown_ = page;
    if (!appearing) return;
    page->viewWillAppear();
    const auto& pageView = page->view();
    place(pageView, *container);
    page->viewDidAppear();
}

void NSPageController::takeSelectedIndexFrom(int index) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    endTransition();
    if (index < 0 || index >= static_cast<int>(arranged_.size()) || index == selected_) return;
    transitionTarget_ = index;
    const std::uint64_t transition = ++transitions_;
    if (delegate_) delegate_->pageControllerWillStartLiveTransition(*this);
    incoming_ = pageAt(index);
    if (incoming_ && incoming_ != shown_) {
        incoming_->viewWillAppear();
        const auto& pageView = incoming_->view();
        place(pageView, *view());
        fade(*pageView, 0, 1);
        if (shown_) fade(*shown_->view(), 1, 0);
        incoming_->viewDidAppear();
    }
    mainQueue().enqueueAfter(fromSeconds(kTransitionDuration),
                             whileAlive(weakHandles_, [transition](NSPageController& self) {
                                 // A transition that ended early, or one after it, is not this timer's to end.
                                 if (self.transitions_ == transition) self.endTransition();
                             }));
}

void NSPageController::endTransition() {
    if (!transitionTarget_) return;
    const std::uint64_t transition = transitions_;
    if (delegate_) delegate_->pageControllerDidEndLiveTransition(*this);
    // A delegate that left this transition running: it ends here all the same (one that the
    // delegate started meanwhile runs on).
    if (transitions_ == transition) completeTransition();
}

void NSPageController::completeTransition() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!transitionTarget_) return;
    const int target = *std::exchange(transitionTarget_, std::nullopt);
    const auto incoming = std::exchange(incoming_, nullptr);
    willChangeValue("selectedIndex");
    selected_ = target;
    if (shown_ && shown_ != incoming) {
        shown_->viewWillDisappear();
        endFade(*shown_->view());
        shown_->view()->removeFromSuperview();
        shown_->viewDidDisappear();
    }
    shown_ = incoming;
    if (shown_) endFade(*shown_->view());
    didChangeValue("selectedIndex");
}

void NSPageController::scrollWheel(const NSEvent& event) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (event.scrollingDeltaY < 0) takeSelectedIndexFrom(selected_ + 1);
    if (event.scrollingDeltaY > 0) takeSelectedIndexFrom(selected_ - 1);
}

}  // namespace quillet

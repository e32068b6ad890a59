/*
 * Builds an onboarding page's stack of views and runs its entrance. loadView makes the root view
 * and the stack, then builds the element views at once unless the page puts that off; in that case
 * viewDidAppear queues the build with a start time, and the fades need that time to run. The
 * entrance ends when the last element's fade stops or when a forward press cuts it short, and both
 * set the same flag. The root view, the queued build and the animation delegate reach the
 * controller through weak handles.
 */
#include "onboarding/elements/stacked_elements_view_controller.h"

#include <utility>

#include "platform/appkit/ca_layer.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "ui/pinned_edges.h"

namespace quillet {

// Tells its controller when the effective appearance turns dark or light.
class StackedElementsViewController::RootView final : public NSView {
public:
    explicit RootView(WeakHandle<StackedElementsViewController> owner) : owner_(std::move(owner)) {}
    void viewDidChangeEffectiveAppearance() override {
        NSView::viewDidChangeEffectiveAppearance();
        if (StackedElementsViewController* controller = owner_.get()) controller->noteAppearance();
    }

private:
    WeakHandle<StackedElementsViewController> owner_;
};

// The last element's fade ends the entrance.
class StackedElementsViewController::EntranceDelegate final : public CAAnimationDelegate {
public:
    explicit EntranceDelegate(WeakHandle<StackedElementsViewController> owner) : owner_(std::move(owner)) {}
    // Ignores whether the fade finished or was removed, so a fade cut short by a forward press may
    // report here as well. An override of setAnimationsComplete must therefore cope with a
    // repeated true.
    void animationDidStop(const CAAnimation&, bool) override {
        if (StackedElementsViewController* controller = owner_.get()) controller->setAnimationsComplete(true);
    }

private:
    WeakHandle<StackedElementsViewController> owner_;
};

std::string StackedElementsViewController::description(CompletionReason reason) {
    return reason == CompletionReason::aborting ? "aborting" : "goForward";
}

// Without animations the page counts as complete from the start, so the first forward press
// already goes through.
StackedElementsViewController::StackedElementsViewController(StackedElements elements, bool animationsEnabled)
    : stackView_(std::make_shared<NSStackView>()),
      elements_(std::move(elements)),
      animationsEnabled_(animationsEnabled),
      animationsComplete_(!animationsEnabled) {}

StackedElementsViewController::~StackedElementsViewController() { weakHandles_.invalidate(); }

bool StackedElementsViewController::shouldStretchToFullWidth(const StackedElement&) const { return true; }

NSEdgeInsets StackedElementsViewController::stackInsets() const {
    NSEdgeInsets insets;
    insets.top = 40;
    insets.left = 40;
    insets.bottom = 20;
    insets.right = 40;
    return insets;
}

void StackedElementsViewController::layoutStackView() {
    View::pinToSuperviewEdges(*stackView_, PinnedEdges::all(), stackInsets());
}

void StackedElementsViewController::appearanceDidChange(const NSAppearance&) {}

void StackedElementsViewController::loadView() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    auto root = std::make_shared<RootView>(weakHandles_.handle());
    // Set before anything else, because noteAppearance does nothing until a view is loaded and
    // buildViews needs the root at its end.
    setView(root);
    stackView_->setSpacing(0);
    stackView_->setOrientation(NSView::Orientation::vertical);
    stackView_->setAlignment(NSStackView::Alignment::leading);
    stackView_->setDistribution(NSStackView::Distribution::gravityAreas);
    // A hidden view keeps its space, so hiding one element does not shift the others.
    stackView_->setDetachesHiddenViews(false);
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(stackView_);
    layoutStackView();
    noteAppearance();
    if (buildsViewsOnLoad()) buildViews(std::nullopt);
}

void StackedElementsViewController::noteAppearance() {
    if (!isViewLoaded()) return;
    const auto appearance = view()->effectiveAppearance();
    const bool dark = appearance->isDark();
    // The stored value starts empty and equals neither true nor false, so the first call always
    // gets through. A change from one dark appearance to another stops here.
    if (wasDark_ == dark) return;
    wasDark_ = dark;
    appearanceDidChange(*appearance);
}

void StackedElementsViewController::viewDidAppear() {
    NSViewController::viewDidAppear();
    // The first flag covers pages that are already built, the second an appearance that repeats
    // before the queued build has run.
    if (viewsBuilt_ || viewDidAppearAndBuildViewsWasEnqueued_) return;
    viewDidAppearAndBuildViewsWasEnqueued_ = true;
    // Taken now and not when the task runs, so a busy queue does not push the entrance back: after
    // a wait of 0.1 s, a delay of 0.4 s has 0.3 s left.
    const double start = CACurrentMediaTime();
    mainQueue().enqueue(
        whileAlive(weakHandles_, [start](StackedElementsViewController& self) { self.buildViews(start); }));
}

void StackedElementsViewController::buildViews(std::optional<double> animationStartTime) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Walks a copy, since removing a view changes the stack's own list.
    for (const auto& arranged : std::vector<std::shared_ptr<NSView>>(stackView_->arrangedSubviews())) {
        arranged->removeFromSuperview();
    }
    std::optional<NSStackView::Gravity> lastGravity;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const StackedElement& element = *elements_[i];
        const auto elementView = element.makeView();
        if (!elementView) continue;
        elementView->setWantsLayer(true);
        const StackedElementSharedProperties shared = element.sharedProperties();
        if (animationsEnabled_ && animationStartTime) {
            const auto layer = elementView->layer();
            layer->setOpacity(0);
            CABasicAnimation fade("opacity");
            fade.fromValue = 0.0;
            fade.toValue = 1.0;
            fade.timingFunction.name = CAMediaTimingFunction::Name::easeInEaseOut;
            // The layer's own opacity stays 0, so the fade must hold its end value and stay
            // attached; once removed, it would leave the view invisible.
            fade.fillMode = CAAnimation::FillMode::both;
            fade.isRemovedOnCompletion = false;
            fade.duration = shared.animationDuration;
            // Delays count from the common start, not from the fade before: a start of 10 with
            // delay 0.4 and duration 0.6 fades from 10.4 to 11.0.
            fade.beginTime = *animationStartTime + shared.animationDelay;
            // Place in the list decides here, not timing, so a page has to put the fade that ends
            // latest last.
            if (i + 1 == elements_.size()) fade.delegate = std::make_shared<EntranceDelegate>(weakHandles_.handle());
            layer->addAnimation(fade, "opacity");
        }
        const NSStackView::Gravity gravity =
            element.gravity().value_or(lastGravity.value_or(NSStackView::Gravity::top));
        // Added before the width constraint below, which needs the view and the stack in one
        // hierarchy.
        stackView_->addView(elementView, gravity);
        if (shared.fixedWidth) {
            elementView->widthAnchor().constraintEqualToConstant(*shared.fixedWidth)->setActive(true);
        } else if (shouldStretchToFullWidth(element)) {
            elementView->widthAnchor().constraintEqualTo(stackView_->widthAnchor())->setActive(true);
        }
        if (shared.fixedHeight)
            elementView->heightAnchor().constraintEqualToConstant(*shared.fixedHeight)->setActive(true);
        if (const auto own = element.gravity()) lastGravity = own;
    }
    view()->setNeedsLayout(true);
    viewsBuilt_ = true;
}

bool StackedElementsViewController::finishAnimationsOrAllowForward() {
    if (animationsComplete()) return true;
    for (const auto& arranged : stackView_->arrangedSubviews()) {
        if (const auto layer = arranged->layer()) {
            // Raised before the fade is removed, as the layer's own 0 would show otherwise.
            layer->setOpacity(1);
            layer->removeAllAnimations();
        }
    }
    setAnimationsComplete(true);
    return false;
}

void StackedElementsViewController::complete(bool, std::function<void(bool)> completion) {
    if (completion) completion(true);
}

}  // namespace quillet

#include "platform/swiftui/ns_hosting_view.h"

#include <unistd.h>

#include <cmath>
#include <unordered_set>
#include <utility>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/swiftui/host/hosting_pass.h"
#include "platform/swiftui/host/materialised_views.h"
#include "platform/swiftui/host/view_placement.h"
#include "platform/swiftui/host/view_resolver.h"
#include "platform/swiftui/layout/proposal_layout.h"
#include "platform/swiftui/lifecycle.h"

namespace quillet {

class NSHostingView::Invalidator final : public HostInvalidator, public std::enable_shared_from_this<Invalidator> {
public:
    explicit Invalidator(NSHostingView* host) : host_(host) {}
    void setNeedsUpdate() override {
        QUILLET_DCHECK_ON_MAIN_THREAD();
        if (scheduled_ || !host_) return;
        scheduled_ = true;
        std::weak_ptr<Invalidator> self = weak_from_this();
        mainQueue().enqueue([self] {
            auto me = self.lock();
            // A scroll may have run the pass already.
            if (!me || !me->scheduled_) return;
            me->scheduled_ = false;
            if (me->host_) me->host_->update();
        });
    }
    // Rows a scroll brings into sight are there before the scroll's turn is drawn.
    void scrolled() override {
        QUILLET_DCHECK_ON_MAIN_THREAD();
        if (!host_) return;
        host_->placeForBounds();
        if (scheduled_ && !host_->placing_) {
            scheduled_ = false;
            host_->update();
        }
    }
    void hostGone() { host_ = nullptr; }
    NSHostingView* host() const { return host_; }

private:
    NSHostingView* host_;
    bool scheduled_ = false;
};

NSHostingView::NSHostingView(AnyView root)
    : root_(std::move(root)),
      invalidator_(std::make_shared<Invalidator>(this)),
      lifecycle_(std::make_unique<LifecycleTracker>()),
      presentations_(HostPresentations::Host{
          // Offered on the next turn, when the pass that presented it has finished.
          .later =
              [weak = std::weak_ptr<Invalidator>(invalidator_)](std::function<void()> action) {
                  mainQueue().enqueue([weak, action = std::move(action)] {
                      auto me = weak.lock();
                      if (me && me->host()) action();
                  });
              },
          .setNeedsUpdate = [this] { setNeedsUpdate(); },
          .pressSheetButton = [this](const std::string& sheet,
                                     const std::string& title) { pressSheetButton(sheet, title); },
      }) {
    setAutoresizesSubviews(false);
}

NSHostingView::~NSHostingView() {
    invalidator_->hostGone();
    for (auto& [identity, storage] : storage_) {
        for (auto& [key, box] : storage.states) box->detach();
    }
    auto represented = std::move(represented_);
    for (auto& [identity, slot] : represented) dismantle(*slot);
}

void NSHostingView::setNeedsUpdate() { invalidator_->setNeedsUpdate(); }

EnvironmentValues NSHostingView::rootEnvironment() const {
    EnvironmentValues values;
    values.colorScheme = effectiveAppearance()->isDark() ? ColorScheme::dark : ColorScheme::light;
    if (NSWindow* w = window()) {
        // The application is active while it is the frontmost one.
        const auto front = NSWorkspace::shared().frontmostApplication();
        const bool active = front && front->processIdentifier() == ::getpid();
        values.controlActiveState = w->isKeyWindow() ? ControlActiveState::key
                                    : active         ? ControlActiveState::active
                                                     : ControlActiveState::inactive;
    }
    return values;
}

void NSHostingView::evaluate(bool everyRow) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    auto pass = std::make_unique<HostingPass>();
    // The state slots, view records and representables this pass reached, by address (the
    // maps' nodes stay put): looking up long identities in sets of strings cost a pass more
    // than the rest of its bookkeeping.
    std::unordered_set<const void*> seen;
    MaterialisedViews views(views_, represented_, *pass, seen, *this);
    ViewResolver resolver(storage_, views, invalidator_, *pass, seen);
    ResolveEnv env;
    env.values = rootEnvironment();
    env.everyRow = everyRow;
    pass->root = resolver.resolveRoot(root_, env);
    rowsLeftOut_ = resolver.rowsLeftOut;
    // What did not change keeps its measures: a pass over a long list that changed one row
    // measures that row again, not the list.
    if (pass->root) signSubtree(*pass->root);
    for (auto& sheet : pass->sheets) signSubtree(*sheet);
    if (pass_) {
        if (pass->root && pass_->root && pass->root->identity == pass_->root->identity) {
            takeOverSizes(*pass->root, *pass_->root);
        }
        for (auto& sheet : pass->sheets) {
            for (auto& old : pass_->sheets) {
                if (old->identity == sheet->identity) takeOverSizes(*sheet, *old);
            }
        }
    }

    // Identities that left take their state and views with them; a task still holding a
    // state box writes into a detached one.
    for (auto it = storage_.begin(); it != storage_.end();) {
        if (seen.count(&it->second)) {
            ++it;
            continue;
        }
        for (auto& [key, box] : it->second.states) box->detach();
        it = storage_.erase(it);
    }
    // A representable that left is dismantled before its view is removed, then lets go of its
    // coordinator.
    for (auto it = represented_.begin(); it != represented_.end();) {
        if (seen.count(&it->second)) {
            ++it;
            continue;
        }
        auto gone = std::move(it->second);
        it = represented_.erase(it);
        dismantle(*gone);
    }
    for (auto it = views_.begin(); it != views_.end();) {
        if (seen.count(&it->second)) {
            ++it;
            continue;
        }
        if (it->second.view) it->second.view->removeFromSuperview();
        it = views_.erase(it);
    }
    // Each container holds its views back to front, in the order of the tree.
    for (auto& [container, containerViews] : pass->order) {
        const auto& current = container->subviews();
        if (current == containerViews) continue;
        // Views the pass does not place stay behind its own; those that stay in the container
        // are reordered, not taken out and put back.
        std::unordered_set<const NSView*> placed;
        for (const auto& v : containerViews) placed.insert(v.get());
        std::vector<std::shared_ptr<NSView>> next;
        next.reserve(current.size() + containerViews.size());
        for (const auto& v : current) {
            if (!placed.count(v.get())) next.push_back(v);
        }
        next.insert(next.end(), containerViews.begin(), containerViews.end());
        container->setSubviews(next);
    }
    shadowPathRadius_ = views.shadowRadii;
    pass_ = std::move(pass);
    evaluated_ = true;
    ++passCount_;
    presentations_.commit(std::move(resolver.alerts), std::move(resolver.dialogs));
    // Last, so that what the actions ask for finds the pass in place.
    if (onScreen_) lifecycle_->commit(std::move(resolver.hooks));
}

std::vector<HostedPresentation> NSHostingView::presentations() const { return presentations_.presentations(); }

void NSHostingView::dismissPresentation(const std::string& identity) { presentations_.dismissPresentation(identity); }

std::vector<NSHostingView::PresentedAlert> NSHostingView::presentedAlerts() const {
    return presentations_.presentedAlerts();
}

bool NSHostingView::pressAlertButton(const std::string& identity, const std::string& title) {
    return presentations_.pressAlertButton(identity, title);
}

void NSHostingView::pressSheetButton(const std::string& sheet, const std::string& title) {
    for (const auto* r : records()) {
        if (r->kind != "Button" || r->text != title || !r->identity.starts_with(sheet)) continue;
        if (auto* button = dynamic_cast<NSButton*>(r->view.get())) button->performClick();
        return;
    }
}

void NSHostingView::setOnScreen(bool onScreen) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (onScreen == onScreen_) return;
    onScreen_ = onScreen;
    if (onScreen) {
        setNeedsUpdate();
    } else {
        lifecycle_->disappearAll();
    }
}

void NSHostingView::ensureEvaluated() {
    if (!evaluated_) evaluate();
}

void NSHostingView::placeForBounds() {
    if (!pass_ || (!pass_->root && pass_->sheets.empty()) || placing_) return;
    placing_ = true;
    if (pass_->root) placeViews(*pass_->root, bounds(), bounds());
    for (const auto& sheet : pass_->sheets) placeViews(*sheet, bounds(), bounds());
    for (const auto& [view, radius] : shadowPathRadius_) {
        if (auto layer = view->layer()) {
            const CGRect b = view->bounds();
            layer->setShadowPath(CGPath::roundedRect(b, radius, radius));
        }
    }
    placing_ = false;
}

void NSHostingView::updateWithEveryRow() {
    evaluate(true);
    invalidateIntrinsicContentSize();
    setNeedsLayout(true);
    placeForBounds();
}

void NSHostingView::update() {
    evaluate();
    invalidateIntrinsicContentSize();
    setNeedsLayout(true);
    placeForBounds();
}

CGSize NSHostingView::sizeThatFits(ProposedViewSize proposal) {
    ensureEvaluated();
    if (!pass_ || !pass_->root) return {};
    return quillet::sizeOf(*pass_->root, proposal);
}

CGSize NSHostingView::intrinsicContentSize() const {
    auto* self = const_cast<NSHostingView*>(this);
    const CGSize s = self->sizeThatFits(ProposedViewSize{});
    return CGSize{std::ceil(s.width), std::ceil(s.height)};
}

CGFloat NSHostingView::intrinsicHeight(CGFloat forWidth) const {
    auto* self = const_cast<NSHostingView*>(this);
    if (!(forWidth > 0)) return intrinsicContentSize().height;
    return std::ceil(self->sizeThatFits(ProposedViewSize{forWidth, std::nullopt}).height);
}

void NSHostingView::layout() {
    ensureEvaluated();
    placeForBounds();
}

void NSHostingView::viewDidChangeEffectiveAppearance() { setNeedsUpdate(); }

std::vector<const HostedViewRecord*> NSHostingView::records() const {
    std::vector<const HostedViewRecord*> out;
    if (!pass_) return out;
    for (const auto& identity : pass_->drawOrder) {
        auto it = views_.find(identity);
        if (it != views_.end()) out.push_back(&it->second);
    }
    return out;
}

}  // namespace quillet

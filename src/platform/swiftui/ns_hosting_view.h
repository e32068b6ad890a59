// NSHostingView: the appkit view that shows a declarative root. It evaluates the tree, lays it
// out for its bounds by size proposals and keeps one appkit view per leaf, reconciled by
// identity: labels are NSTextFields, buttons NSButtons, toggles NSSwitches, pickers
// NSPopUpButtons, images NSImageViews, scroll views NSScrollViews; shapes, dividers, clips and
// shadows are plain layer-backed views. Containers are frames, not views. A state write or an
// announcement of an observed object schedules one pass on the next main-queue turn. Its ideal
// size for a width is its intrinsic size, so the constraint solver places it like any other
// view. Main thread only.
//
// A pass runs in stages, each in host/: the resolver evaluates the tree (view_resolver.h), the
// materialisation makes or updates one window view per node (node_materialisation.h), the
// layout sizes and places the elements (layout/), and the presentations show the dialogs and
// alerts (presentations.h). This view keeps what lasts between passes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_view.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/host/hosted_view_record.h"
#include "platform/swiftui/host/presentations.h"
#include "platform/swiftui/view_context.h"

namespace quillet {

class LifecycleTracker;
struct HostingPass;
struct RepresentedView;

class NSHostingView : public NSView {
public:
    explicit NSHostingView(AnyView root);
    ~NSHostingView() override;

    bool isFlipped() const override { return true; }

    // Schedules one pass on the next main-queue turn (once however often it is asked).
    void setNeedsUpdate();
    // Evaluates, reconciles and lays out now.
    void update();
    // Whether the last pass left rows of a lazy stack out, far from what shows.
    bool leftRowsOut() const { return rowsLeftOut_; }
    // One pass now that resolves every row of its lazy stacks, as a client reading the whole
    // tree (accessibility) has the platform do; the next pass leaves the far ones out again.
    void updateWithEveryRow();
    // How many passes ran.
    std::uint64_t passCount() const { return passCount_; }
    // Whether its views are on screen (a bare host is). Off: every onDisappear runs, the tasks
    // and subscriptions end and passes run no life-cycle action; on again: the next pass brings
    // them in afresh. State stays either way. The hosting controller follows its window.
    void setOnScreen(bool onScreen);
    bool isOnScreen() const { return onScreen_; }

    // The size the tree wants for a proposal (none: its ideal on that axis).
    CGSize sizeThatFits(ProposedViewSize proposal);
    CGSize intrinsicContentSize() const override;
    CGFloat intrinsicHeight(CGFloat forWidth) const override;
    void layout() override;
    void viewDidChangeEffectiveAppearance() override;

    // The materialised views of the last pass, in drawing order (back to front).
    std::vector<const HostedViewRecord*> records() const;

    // The dialogs shown over the content after the last pass, outermost first.
    std::vector<HostedPresentation> presentations() const;
    // Closes one without a choice, as a person closing its sheet does: its flag goes back to
    // false and no button's action runs.
    void dismissPresentation(const std::string& identity);

    using PresentedAlert = quillet::PresentedAlert;
    // The alerts shown, first presented first. An alert is offered to the modal presenter on
    // the main-queue turn after it appears; an answer ready then presses its button.
    std::vector<PresentedAlert> presentedAlerts() const;
    // Presses the button of that title on the alert: the alert is dismissed, then the button's
    // action runs. False when no such alert or button is shown.
    bool pressAlertButton(const std::string& identity, const std::string& title);

private:
    class Invalidator;
    void ensureEvaluated();
    void evaluate(bool everyRow = false);
    void placeForBounds();
    EnvironmentValues rootEnvironment() const;
    // Clicks the first button of that title among the views of a sheet.
    void pressSheetButton(const std::string& sheet, const std::string& title);

    AnyView root_;
    std::shared_ptr<Invalidator> invalidator_;
    std::unique_ptr<HostingPass> pass_;
    std::map<std::string, IdentityStorage> storage_;
    std::map<std::string, HostedViewRecord> views_;
    std::map<std::string, std::shared_ptr<RepresentedView>> represented_;
    // The shadowed containers of the last pass and the corner radius of their shadow's shape.
    std::map<NSView*, CGFloat> shadowPathRadius_;
    std::unique_ptr<LifecycleTracker> lifecycle_;
    HostPresentations presentations_;
    std::uint64_t passCount_ = 0;
    bool evaluated_ = false;
    bool placing_ = false;
    bool rowsLeftOut_ = false;
    bool onScreen_ = true;
};

}  // namespace quillet

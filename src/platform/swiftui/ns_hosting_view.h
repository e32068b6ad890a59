// NSHostingView: the appkit view that shows a declarative root. It evaluates the tree, lays it
// out for its bounds by size proposals and keeps one appkit view per leaf, reconciled by
// identity: labels are NSTextFields, buttons NSButtons, toggles NSSwitches, pickers
// NSPopUpButtons, images NSImageViews, scroll views NSScrollViews; shapes, dividers, clips and
// shadows are plain layer-backed views. Containers are frames, not views. A state write or an
// announcement of an observed object schedules one pass on the next main-queue turn. Its ideal
// size for a width is its intrinsic size, so the constraint solver places it like any other
// view. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_view.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"

namespace quillet {

class LifecycleTracker;

// One materialised appkit view as tests and the inspector read it.
struct HostedViewRecord {
    std::string kind;  // "Text", "Button", "Toggle", "Picker", "Link", "Image", "Shape", "Divider", …
    std::string identity;
    std::shared_ptr<NSView> view;
    // The label's text, a control's title or label, an image's name.
    std::string text;
    std::optional<NSAttributedString> attributed;
    std::optional<Font> font;
    std::string style;
    // The foreground colour of a text or symbol (dynamic colours unresolved).
    std::optional<NSColor> color;
    bool enabled = true;
    std::string help;
    std::string accessibilityLabel;
    bool accessibilityHidden = false;
    bool focusable = true;
    bool labelHidden = false;
    bool symbolFill = false;
    // It stands in the selected row of a list.
    bool selected = false;
    // The innermost stack or layout the view stands in.
    std::string container;
};

// A presented dialog as tests and the inspector read it; the views of its sheet have
// identities that start with `identity`.
struct HostedPresentation {
    std::string kind;  // "confirmationDialog"
    std::string identity;
    std::string title;
    bool titleVisible = true;
    std::string message;
    struct Button {
        std::string title;
        ButtonRole role = ButtonRole::none;
    };
    std::vector<Button> buttons;
};

class NSHostingView : public NSView {
public:
    explicit NSHostingView(AnyView root);
    ~NSHostingView() override;

    bool isFlipped() const override { return true; }

    // Schedules one pass on the next main-queue turn (once however often it is asked).
    void setNeedsUpdate();
    // Evaluates, reconciles and lays out now.
    void update();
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

    // The alerts shown, first presented first. An alert is offered to the modal presenter on
    // the main-queue turn after it appears; an answer ready then presses its button.
    struct PresentedAlert {
        std::string identity;
        AlertContent content;
    };
    std::vector<PresentedAlert> presentedAlerts() const;
    // Presses the button of that title on the alert: the alert is dismissed, then the button's
    // action runs. False when no such alert or button is shown.
    bool pressAlertButton(const std::string& identity, const std::string& title);

    // An alert of a pass and, once shown, the number of its presentation.
    struct AlertState {
        std::string identity;
        AlertContent content;
        std::optional<Binding<bool>> isPresented;
        std::uint64_t serial = 0;
    };
    // The dialogs shown over the content after the last pass, outermost first.
    std::vector<HostedPresentation> presentations() const;
    // Closes one without a choice, as a person closing its sheet does: its flag goes back to
    // false and no button's action runs.
    void dismissPresentation(const std::string& identity);

    // The host's own coordinates are flipped; these are for the inspector.
    struct Pass;
    // A representable's view and coordinator, kept while its identity lives.
    struct Represented;

private:
    class Invalidator;
    void ensureEvaluated();
    void evaluate();
    void placeForBounds();
    EnvironmentValues rootEnvironment() const;
    // Hands each newly presented dialog to the modal presenter on the next turn.
    void offerPresentations();
    void offerToPerson(const std::string& identity);
    void dismantle(Represented& represented);

    AnyView root_;
    std::shared_ptr<Invalidator> invalidator_;
    std::unique_ptr<Pass> pass_;
    std::map<std::string, IdentityStorage> storage_;
    std::map<std::string, HostedViewRecord> views_;
    std::map<std::string, std::shared_ptr<Represented>> represented_;
    // The shadowed containers of the last pass and the corner radius of their shadow's shape.
    std::map<NSView*, CGFloat> shadowPathRadius_;
    std::set<std::string> offered_;
    std::unique_ptr<LifecycleTracker> lifecycle_;
    std::uint64_t passCount_ = 0;
    std::vector<AlertState> alerts_;
    std::uint64_t alertSerial_ = 0;
    void reconcileAlerts(std::vector<AlertState> shown);
    void offerAlert(const std::string& identity, std::uint64_t serial);
    bool evaluated_ = false;
    bool placing_ = false;
    bool onScreen_ = true;
};

}  // namespace quillet

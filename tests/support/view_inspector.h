// Reads and drives a host's materialised views for tests: lookups by text or kind, actions
// that go through the materialised control as a click does, and a dump of what is shown. A
// lookup of a control by text finds the control whose own label is that text, else the control
// in the innermost stack that shows the text (the kit's rows hide their controls' labels).
// A lookup finds the rows a lazy list left out too (bringing them in until the next pass); one
// that finds nothing throws. findAll lists what the last pass made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/swiftui/charts/chart.h"
#include "platform/swiftui/ns_hosting_view.h"

namespace quillet {

class ViewInspector {
public:
    explicit ViewInspector(NSHostingView& host) : host_(host) {}

    class Control {
    public:
        explicit Control(const HostedViewRecord& record) : record_(&record) {}
        const HostedViewRecord& record() const { return *record_; }
        NSView& view() const { return *record_->view; }
        // The centre of the control in its window's coordinates.
        CGPoint centerInWindow() const;
        // A button's click.
        void tap() const;
        // A switch clicked when it is not already at the value.
        void set(bool on) const;
        // The item of that tag chosen in the pop-up menu.
        void select(std::int64_t tag) const;
        // The first choosable item with that title chosen in the pop-up menu.
        void selectTitle(const std::string& title) const;
        // The pop-up menu's rows: options by title, section headers as "[header]", separators
        // as "-".
        std::vector<std::string> menuRows() const;
        // The title the pop-up button shows (empty when nothing is selected).
        std::string selectedTitle() const;
        // A link's (or a label's first link's) click.
        void click() const;
        // A slider dragged to the value and let go (it lands on a mark when it has them).
        void slide(double value) const;

    private:
        const HostedViewRecord* record_;
    };

    // The first view whose text is this (a label, a control's title, an image's name).
    const HostedViewRecord& find(const std::string& text) const;
    // Whether find would find a view.
    bool shows(const std::string& text) const;
    std::vector<const HostedViewRecord*> findAll(const std::string& kind) const;
    Control button(const std::string& title) const { return Control(control("Button", title)); }
    Control toggle(const std::string& label) const { return Control(control("Toggle", label)); }
    Control picker(const std::string& label) const { return Control(control("Picker", label)); }
    // A Link by its title, else the label that shows a link with that text.
    Control link(const std::string& text) const;
    Control slider(const std::string& label) const { return Control(control("Slider", label)); }

    // The frontmost alert shown, with its buttons, which press as a click on them does.
    class Alert {
    public:
        Alert(NSHostingView& host, NSHostingView::PresentedAlert alert) : host_(&host), alert_(std::move(alert)) {}
        const std::string& title() const { return alert_.content.title; }
        const std::string& message() const { return alert_.content.message; }
        std::vector<std::string> buttonTitles() const;
        ButtonRole role(const std::string& title) const;
        // Throws when the alert has no such button or is no longer shown.
        void press(const std::string& title) const;

    private:
        NSHostingView* host_;
        NSHostingView::PresentedAlert alert_;
    };
    std::optional<Alert> presentedAlert() const;

    // The first chart shown, laid out for its bounds: its bars, marks and labels.
    const ChartLayout& chart() const;

    // The dialog shown over the content (the innermost when several are); throws when none is.
    class Dialog {
    public:
        Dialog(const ViewInspector& inspector, HostedPresentation presentation)
            : inspector_(&inspector), presentation_(std::move(presentation)) {}
        const HostedPresentation& presentation() const { return presentation_; }
        std::vector<std::string> buttonTitles() const;
        // Clicks the sheet's button with that title.
        void press(const std::string& title) const;
        // Closes the sheet without a choice.
        void dismiss() const;

    private:
        const ViewInspector* inspector_;
        HostedPresentation presentation_;
    };
    Dialog presentedDialog() const;
    bool isPresentingDialog() const { return !host_.presentations().empty(); }

    // One line per materialised view, back to front: kind, identity, frame in window
    // coordinates, text with link targets and emphasis runs, font, style, enabled, help,
    // accessibility label and hidden flag.
    std::string dump() const;

private:
    const HostedViewRecord& control(const std::string& kind, const std::string& text) const;
    // A lookup that found nothing in a host whose lazy stacks left rows out brings every row in
    // for one pass and looks again; false when there were none.
    bool bringInEveryRow() const;
    NSHostingView& host_;
};

}  // namespace quillet

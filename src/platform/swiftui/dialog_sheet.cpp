/*
 * Turns a DialogSpec into the views of a modal sheet: a panel with an optional title, an optional
 * message and a column of buttons, stacked over a veil. dialogSheet takes its buttons from
 * dialogButtons, whose wrapped actions set the isPresented binding to false themselves, so a press
 * needs no other step to dismiss the sheet.
 */
#include "platform/swiftui/dialog_sheet.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quillet {

namespace {

// The outer width: the padding of 20 on each side lies inside it and leaves 240 for the rows.
constexpr CGFloat kPanelWidth = 280;

}  // namespace

std::vector<DialogButton> dialogButtons(const DialogSpec& dialog) {
    std::vector<DialogButton> out = dialog.buttons;
    const bool hasCancel =
        std::any_of(out.begin(), out.end(), [](const DialogButton& b) { return b.role == ButtonRole::cancel; });
    // Added before the loop so that it is wrapped like the others; having no action, it only
    // dismisses.
    if (!hasCancel) out.push_back({"Cancel", ButtonRole::cancel, nullptr});
    for (auto& button : out) {
        auto isPresented = dialog.isPresented;
        auto action = std::move(button.action);
        button.action = [isPresented, action] {
            // Comes first so that an action which presents the dialog again is not undone
            // afterwards.
            isPresented.setWrappedValue(false);
            if (action) action();
        };
    }
    return out;
}

AnyView dialogSheet(const DialogSpec& dialog) {
    std::vector<AnyView> rows;
    const bool titleShown = dialog.titleVisibility != Visibility::hidden;
    if (titleShown) rows.push_back(Text::verbatim(dialog.title).font(Font::headline()));
    if (!dialog.message.empty()) {
        rows.push_back(Text::verbatim(dialog.message).font(titleShown ? Font::subheadline() : Font::headline()));
    }
    std::vector<AnyView> buttons;
    for (auto& button : dialogButtons(dialog)) {
        buttons.push_back(Button(button.title, std::move(button.action), button.role)
                              .frame(FrameLimits{.maxWidth = std::numeric_limits<CGFloat>::infinity()}));
    }
    rows.push_back(VStack(HorizontalAlignment::center, 8, std::move(buttons)).padding(Edge::top, 4));
    const RoundedRectangle panelShape{10};
    // The order matters: a shadow applied before the clip would be cut off by it.
    AnyView panel = VStack(HorizontalAlignment::center, 8, std::move(rows))
                        .padding(20)
                        .frame(kPanelWidth, std::nullopt)
                        .background(panelShape.fill(Color(NSColor::windowBackgroundColor())))
                        .clipShape(panelShape)
                        .shadow(NSColor::white(0, 1).withAlphaComponent(0.3), 12, 0, 4);
    // The veil takes the clicks meant for what lies beneath: the sheet is modal to its window.
    AnyView veil = Button(RoundedRectangle{0}.fill(Color(NSColor::white(0, 1).withAlphaComponent(0.12))), [] {})
                       .buttonStyle(ButtonStyle::plain)
                       .accessibilityHidden(true);
    return ZStack(Alignment::top(), {std::move(veil), std::move(panel).padding(Edge::top, 12)});
}

}  // namespace quillet

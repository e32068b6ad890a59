// The builders of Slider and of the alert modifier.
#include <cmath>
#include <utility>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_node.h"

namespace quillet {

AnyView Slider(Binding<double> value, SliderRange range, std::optional<double> step, std::string label) {
    // A step that is not positive and finite means none.
    if (step && !(std::isfinite(*step) && *step > 0)) step.reset();
    return AnyView(makeNode("Slider", SliderNode{std::move(label), std::move(value), range, step}));
}

AnyView AnyView::alert(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                       std::string message) const {
    if (buttons.empty()) buttons.push_back(AlertButton{"OK", ButtonRole::cancel, {}});
    auto content =
        std::make_shared<const AlertContent>(AlertContent{std::move(title), std::move(message), std::move(buttons)});
    return AnyView(
        makeNode("ModifiedContent", ModifiedNode{node(), AlertModifier{std::move(content), std::move(isPresented)}}));
}

}  // namespace quillet

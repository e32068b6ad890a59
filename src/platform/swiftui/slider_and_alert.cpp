// The builders of Slider and of the alert modifier.
#include <cmath>
#include <utility>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_node.h"

namespace quillet {

AnyView Slider(Binding<double> value, SliderRange range, std::optional<double> step, std::string label) {
    auto node = std::make_shared<ViewNode>();
    node->kind = ViewNode::Kind::slider;
    node->typeName = "Slider";
    node->title = std::move(label);
    node->value = std::move(value);
    node->range = range;
    // A step that is not positive and finite means none.
    if (step && std::isfinite(*step) && *step > 0) node->step = step;
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView AnyView::alert(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                       std::string message) const {
    auto node = std::make_shared<ViewNode>();
    node->kind = ViewNode::Kind::modified;
    node->typeName = "ModifiedContent";
    node->children.push_back(*this);
    node->modifier.kind = ViewNode::Modifier::Kind::alert;
    if (buttons.empty()) buttons.push_back(AlertButton{"OK", ButtonRole::cancel, {}});
    node->modifier.alert =
        std::make_shared<const AlertContent>(AlertContent{std::move(title), std::move(message), std::move(buttons)});
    node->modifier.isPresented = std::move(isPresented);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

}  // namespace quillet

#include "platform/swiftui/ns_view_representable.h"

#include "platform/swiftui/view_node.h"

namespace quillet::detail {

AnyView representableView(std::shared_ptr<const RepresentableErased> erased) {
    auto node = std::make_shared<ViewNode>();
    node->kind = ViewNode::Kind::representable;
    node->typeName = erased->typeName;
    node->representable = std::move(erased);
    return AnyView(std::move(node));
}

}  // namespace quillet::detail

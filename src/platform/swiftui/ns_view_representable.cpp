/*
 * Wraps a type-erased representable in a named tree node.
 */
#include "platform/swiftui/ns_view_representable.h"

#include "platform/swiftui/view_node.h"

namespace quillet::detail {

AnyView representableView(std::shared_ptr<const RepresentableErased> erased) {
    // Read before the move empties erased; argument evaluation order is unspecified.
    const char* typeName = erased->typeName;
    return AnyView(makeNode(typeName, RepresentableNode{std::move(erased)}));
}

}  // namespace quillet::detail

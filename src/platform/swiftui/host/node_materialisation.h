// Materialisation: one function per kind of node, which makes or updates the node's window
// view (kept by identity across passes) and returns the element the layout walks, its leaf
// sizing taken from leaf_sizing.h. Containers hand the nodes they hold back to the resolution.
// Empty nodes, groups, lists, view types and the modifiers that only change what flows down
// are the resolver's and never get here. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/swiftui/host/materialised_views.h"
#include "platform/swiftui/host/resolve_env.h"
#include "platform/swiftui/layout/proposal_layout.h"
#include "platform/swiftui/view_context.h"
#include "platform/swiftui/view_node.h"

namespace quillet {

// Where a node stands: its identity, the path of its slot and the axis of its stack.
struct NodeSlot {
    std::string identity;
    const std::string& path;
    ViewNode::Axis axis;
};

// What a node's materialisation reaches of its pass: the window views by identity, the host's
// invalidation for its controls' actions, and the resolution of the nodes it holds.
class MaterialiseContext {
public:
    MaterialiseContext(MaterialisedViews& views, std::weak_ptr<HostInvalidator> invalidator)
        : views_(views), invalidator_(std::move(invalidator)) {}
    virtual ~MaterialiseContext() = default;

    MaterialisedViews& views() { return views_; }
    const std::weak_ptr<HostInvalidator>& invalidator() const { return invalidator_; }

    // Appends the non-empty views of one slot: groups and lists spread into the list.
    virtual void resolveInto(std::vector<std::unique_ptr<HostedElement>>& out, const NodePtr& view,
                             const std::string& path, const ResolveEnv& env, ViewNode::Axis axis) = 0;
    // The views of one slot as one element: several stand in a stack along the axis.
    virtual std::unique_ptr<HostedElement> single(const NodePtr& view, const std::string& path, const ResolveEnv& env,
                                                  ViewNode::Axis axis) = 0;
    // The children of a container of that identity, each in its slot.
    virtual std::vector<std::unique_ptr<HostedElement>> children(const std::vector<NodePtr>& children,
                                                                 const std::string& identity, const ResolveEnv& env,
                                                                 ViewNode::Axis axis) = 0;
    // What the host keeps between passes for that identity, kept while a pass reaches it.
    virtual IdentityStorage& storageOf(const std::string& identity) = 0;
    // Whether a lazy stack of the pass left rows out.
    bool rowsLeftOut = false;

private:
    MaterialisedViews& views_;
    std::weak_ptr<HostInvalidator> invalidator_;
};

using ElementPtr = std::unique_ptr<HostedElement>;

// Content (content_materialisation.cpp).
ElementPtr materialise(const TextNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const LinkNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const ImageNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const ShapeNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const DividerNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const ChartNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
// The view is made with its coordinator at the identity's first pass and refreshed at every pass.
ElementPtr materialise(const RepresentableNode& node, const NodeSlot& where, const ResolveEnv& env,
                       MaterialiseContext& pass);

// Controls (control_materialisation.cpp).
ElementPtr materialise(const ButtonNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const ToggleNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const PickerNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const SliderNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);

// Containers (container_materialisation.cpp).
ElementPtr materialise(const SpacerNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const StackNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const ZStackNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const LayoutNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
ElementPtr materialise(const ScrollNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass);
// A modifier that stands in the layout: padding, frames, backgrounds and overlays, and the
// clips, shadows and fades that hold their content in a view of their own. `inner` is its
// identity.
ElementPtr materialiseModifier(const ModifiedNode& node, const std::string& inner, const ResolveEnv& env,
                               ViewNode::Axis axis, MaterialiseContext& pass);

}  // namespace quillet

// The tree a host's pass lays out, and its layout by size proposals: what each element answers
// for a proposal, where it puts its children, its first baseline, and the sizes an element
// takes over from its counterpart of the last pass. It reads no window view: a leaf answers
// through the sizing its materialisation gave it. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/geometry.h"
#include "platform/swiftui/view_node.h"
#include "platform/swiftui/view_values.h"

namespace quillet {

class NSView;
class FillView;

// The framework's spacing between the views of a stack, and a spacer's least length.
inline constexpr CGFloat kDefaultSpacing = 8;
inline constexpr CGFloat kSpacerMinimum = 8;

// Adds words into a running 64-bit digest.
struct Signer {
    std::uint64_t value = 0x9e3779b97f4a7c15ULL;
    void add(std::uint64_t v);
    void add(CGFloat v);
    void add(std::optional<CGFloat> v);
};

// How a leaf answers the layout, as its materialisation made it.
struct LeafSizing {
    std::function<CGSize(ProposedViewSize)> size;
    // Its first baseline from its top; none: its bottom is.
    std::function<std::optional<CGFloat>()> baseline;
    // Signs what its sizes and baseline depend on; none (or no answer): it is measured afresh
    // at every pass.
    std::function<std::optional<std::uint64_t>()> signature;
    // It fills the width a flexible frame's minimum gives it, as the platform's pop-up button does.
    bool fillsMinimumWidth = false;
};

// One resolved view of a pass: the tree the layout walks.
struct HostedElement {
    enum class Kind {
        leaf,
        spacer,
        divider,
        stack,
        zstack,
        scroll,
        layout,
        modifier,
        labelButton,
    };
    Kind kind = Kind::leaf;
    std::string identity;
    NSView* view = nullptr;  // a leaf's view, or the container of a modifier or scroll
    LeafSizing leaf;
    ViewNode::Axis axis = ViewNode::Axis::vertical;
    HorizontalAlignment hAlignment = HorizontalAlignment::center;
    VerticalAlignment vAlignment = VerticalAlignment::center;
    Alignment alignment;
    CGFloat spacing = kDefaultSpacing;
    CGFloat minLength = kSpacerMinimum;
    Modifier modifier;
    std::shared_ptr<const Layout> layout;
    FillView* decorations = nullptr;
    // A custom layout's drawing, handed what it draws whenever it places its subviews.
    std::function<void(const std::vector<LayoutDecoration>&)> draw;
    // Modifier children: [content] or, for a background or overlay, [content, decoration].
    std::vector<std::unique_ptr<HostedElement>> children;
    std::vector<std::pair<ProposedViewSize, CGSize>> sizes;
    // What the element's sizes depend on, when that is known (see signSubtree).
    std::optional<std::uint64_t> signature;
    // Told at every placement the part of the element that shows, in its own coordinates, and
    // its size (a lazy stack's).
    std::function<void(CGRect visible, CGSize size)> placed;
};

// The size for a proposal, kept per proposal for the pass.
CGSize sizeOf(HostedElement& e, ProposedViewSize p);
// The children's rectangles in the element's own coordinates (origin at its top left).
std::vector<CGRect> arrange(HostedElement& e, CGSize size);
CGFloat baselineOf(HostedElement& e, CGSize size);
// Signs the subtree (see HostedElement::signature) and returns the element's signature.
std::optional<std::uint64_t> signSubtree(HostedElement& e);
// An element of the new pass takes over the sizes its counterpart of the last pass computed
// when both have one signature.
void takeOverSizes(HostedElement& now, HostedElement& before);

}  // namespace quillet

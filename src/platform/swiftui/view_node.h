// The value tree behind AnyView: one node per builder or modifier, each kind a struct that holds
// only its own fields. Read by the host only. A new kind of node is one struct here, named in
// ViewNode::Content, with its materialisation (host/node_materialisation.h) and its size
// (host/leaf_sizing.h) beside the others'.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/swiftui/binding.h"
#include "platform/swiftui/view_values.h"

namespace quillet {

struct ChartContent;
struct EnvironmentValues;
struct LifecycleHook;
class Layout;
class ViewContext;
namespace detail {
struct RepresentableErased;
}

struct ViewNode;
// What an AnyView holds; null is an empty slot.
using NodePtr = std::shared_ptr<const ViewNode>;

enum class LayoutAxis { vertical, horizontal };

// A confirmation dialog as its modifier holds it.
struct DialogSpec {
    std::string title;
    Binding<bool> isPresented;
    Visibility titleVisibility = Visibility::automatic;
    std::vector<DialogButton> buttons;
    std::string message;
};

// ---- Modifiers: one struct each; their order in Modifier is part of the identities ----

struct PaddingModifier {
    Edge edges = Edge::all;
    CGFloat length = 0;
};
struct FrameModifier {
    std::optional<CGFloat> width, height;
    Alignment alignment;
};
struct FlexFrameModifier {
    FrameLimits limits;  // its alignment places the content
};
struct FixedSizeModifier {
    bool horizontal = true, vertical = true;
};
struct FontModifier {
    Font font;
};
struct ForegroundStyleModifier {
    ForegroundStyle style;
};
struct LineLimitModifier {
    std::optional<int> lines;
};
struct BackgroundModifier {
    NodePtr decoration;
    Alignment alignment;
};
struct OverlayModifier {
    NodePtr decoration;
    Alignment alignment;
};
struct ClipModifier {
    CGFloat radius = 0;
};
struct ShadowModifier {
    NSColor color = NSColor::clearColor();
    CGFloat radius = 0;
    CGFloat x = 0, y = 0;
};
struct OpacityModifier {
    CGFloat alpha = 1;
};
struct DisabledModifier {
    bool disabled = false;
};
struct HelpModifier {
    std::string text;
};
struct AccessibilityLabelModifier {
    std::string label;
};
struct AccessibilityHiddenModifier {
    bool hidden = false;
};
struct FocusableModifier {
    bool focusable = true;
};
struct IdModifier {
    std::string value;
};
struct TintModifier {
    NSColor color = NSColor::clearColor();
};
struct ButtonStyleModifier {
    ButtonStyle style = ButtonStyle::automatic;
};
struct ControlSizeModifier {
    ControlSize size = ControlSize::regular;
};
struct LabelsHiddenModifier {};
struct OpenURLModifier {
    OpenURLAction::Handler handler;
};
struct ConfirmationDialogModifier {
    std::shared_ptr<const DialogSpec> dialog;
};
struct AlertModifier {
    std::shared_ptr<const AlertContent> alert;
    std::optional<Binding<bool>> isPresented;
};
struct LifecycleModifier {
    std::shared_ptr<const LifecycleHook> hook;
};
struct EnvironmentModifier {
    std::function<void(EnvironmentValues&)> transform;
};
struct TruncationModeModifier {
    TruncationMode mode = TruncationMode::tail;
};

using Modifier =
    std::variant<PaddingModifier, FrameModifier, FlexFrameModifier, FixedSizeModifier, FontModifier,
                 ForegroundStyleModifier, LineLimitModifier, BackgroundModifier, OverlayModifier, ClipModifier,
                 ShadowModifier, OpacityModifier, DisabledModifier, HelpModifier, AccessibilityLabelModifier,
                 AccessibilityHiddenModifier, FocusableModifier, IdModifier, TintModifier, ButtonStyleModifier,
                 ControlSizeModifier, LabelsHiddenModifier, OpenURLModifier, ConfirmationDialogModifier, AlertModifier,
                 LifecycleModifier, EnvironmentModifier, TruncationModeModifier>;

// ---- Nodes ----

struct EmptyNode {};
struct TextNode {
    enum class Source { verbatim, localized, attributed };
    Source source = Source::verbatim;
    std::string text;
    std::optional<NSAttributedString> attributed;
};
// A symbol or a named image.
struct ImageNode {
    std::string name;
    bool isSymbol = false;
    bool symbolFill = false;
};
struct ShapeNode {
    enum class Mode { fill, stroke, strokeBorder };
    RoundedRectangle shape;
    Mode mode = Mode::fill;
    std::optional<Color> color;
    CGFloat lineWidth = 1;
};
struct SpacerNode {
    std::optional<CGFloat> minLength;
};
struct DividerNode {};
// Titled, or with a label view (which may be an empty one).
struct ButtonNode {
    std::string title;
    std::optional<NodePtr> label;
    std::function<void()> action;
    ButtonRole role = ButtonRole::none;
};
struct ToggleNode {
    std::string title;
    Binding<bool> isOn;
};
struct PickerNode {
    std::string title;
    Binding<std::int64_t> selection;
    std::vector<PickerSection> sections;
};
struct LinkNode {
    std::string title;
    std::string url;
};
struct SliderNode {
    std::string title;
    Binding<double> value;
    SliderRange range;
    std::optional<double> step;
};
struct StackNode {
    LayoutAxis axis = LayoutAxis::vertical;
    HorizontalAlignment hAlignment = HorizontalAlignment::center;
    VerticalAlignment vAlignment = VerticalAlignment::center;
    std::optional<CGFloat> spacing;
    std::vector<NodePtr> children;
    // Resolves only the children in and near the part that shows (see LazyVStack).
    bool lazy = false;
};
struct ZStackNode {
    Alignment alignment;
    std::vector<NodePtr> children;
};
// Its children stand in the enclosing container's list.
struct GroupNode {
    std::vector<NodePtr> children;
};
// Children identified by ids instead of positions.
struct ForEachNode {
    std::vector<NodePtr> children;
    std::vector<std::string> ids;
};
struct ScrollNode {
    NodePtr content;
};
struct LayoutNode {
    std::shared_ptr<const Layout> layout;
    std::vector<NodePtr> children;
};
// A view type: its body is evaluated with the view's context.
struct ComponentNode {
    std::function<NodePtr(ViewContext&)> body;
};
struct ModifiedNode {
    NodePtr content;
    Modifier modifier;
};
struct ChartNode {
    std::shared_ptr<const ChartContent> chart;
};
// How its appkit view is made, refreshed and dismantled.
struct RepresentableNode {
    std::shared_ptr<const detail::RepresentableErased> representable;
};

struct ViewNode {
    using Axis = LayoutAxis;
    using Content =
        std::variant<EmptyNode, TextNode, ImageNode, ShapeNode, SpacerNode, DividerNode, ButtonNode, ToggleNode,
                     PickerNode, LinkNode, SliderNode, StackNode, ZStackNode, GroupNode, ForEachNode, ScrollNode,
                     LayoutNode, ComponentNode, ModifiedNode, ChartNode, RepresentableNode>;

    const char* typeName = "EmptyView";
    Content content;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&content);
    }
};

// A node of that type name and content, as an AnyView holds it.
template <class T>
NodePtr makeNode(const char* typeName, T content) {
    return std::make_shared<const ViewNode>(ViewNode{typeName, ViewNode::Content(std::move(content))});
}

}  // namespace quillet

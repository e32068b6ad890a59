/*
 * Builds the tree of nodes behind AnyView: builders make leaf or container nodes, and modifiers
 * wrap the receiver's node in a new one. Nothing is laid out or run here; callbacks, bindings and
 * environment changes are stored in the nodes for whoever walks the tree later. Modifiers go
 * through modified(), life cycle hooks through withHook() and then modified(), and child lists
 * through nodes(). Nodes are held by shared pointers to const, so one view can be modified or
 * placed several times without affecting its other uses.
 */
#include "platform/swiftui/declarative_views.h"

#include <utility>

#include "platform/swiftui/lifecycle.h"
#include "platform/swiftui/view_context.h"
#include "platform/swiftui/view_node.h"

namespace quillet {

namespace {

AnyView view(NodePtr node) { return AnyView(std::move(node)); }

// Keeps one entry per view, in order. A view without a node gives a null pointer instead of being
// dropped, so three views with the middle one empty still give three entries.
std::vector<NodePtr> nodes(std::vector<AnyView> views) {
    std::vector<NodePtr> out;
    out.reserve(views.size());
    for (auto& v : views) out.push_back(v.node());
    return out;
}

}  // namespace

// No node at all: nodes hold empty views themselves, so an empty one cannot be shared.
AnyView::AnyView() = default;

// Empty takes two forms: no node, as AnyView() leaves it, or a node that holds an EmptyNode. The
// null test must come first, as the second one goes through the pointer.
bool AnyView::isEmpty() const { return !node_ || node_->as<EmptyNode>(); }

// Adapts the body to return a node. It is only stored here and runs when the node's function is
// called with a context, so whatever it captures must stay valid until then.
AnyView AnyView::component(const char* typeName, std::function<AnyView(ViewContext&)> body) {
    return view(makeNode(typeName, ComponentNode{[body = std::move(body)](ViewContext& c) { return body(c).node(); }}));
}

namespace {

// Wraps instead of editing, so the order of calls is the order of nesting:
// v.padding(4).opacity(0.5) gives an opacity node around a padding node around v, and v keeps its
// own node. If v has no node, the wrapper holds a null content pointer.
AnyView modified(const AnyView& content, Modifier modifier) {
    return view(makeNode("ModifiedContent", ModifiedNode{content.node(), std::move(modifier)}));
}

}  // namespace

AnyView AnyView::padding(Edge edges, CGFloat length) const { return modified(*this, PaddingModifier{edges, length}); }

AnyView AnyView::frame(std::optional<CGFloat> width, std::optional<CGFloat> height, Alignment alignment) const {
    return modified(*this, FrameModifier{width, height, alignment});
}

AnyView AnyView::frame(const FrameLimits& limits) const { return modified(*this, FlexFrameModifier{limits}); }

AnyView AnyView::fixedSize(bool horizontal, bool vertical) const {
    return modified(*this, FixedSizeModifier{horizontal, vertical});
}

AnyView AnyView::font(const Font& font) const { return modified(*this, FontModifier{font}); }

AnyView AnyView::foregroundStyle(const ForegroundStyle& style) const {
    return modified(*this, ForegroundStyleModifier{style});
}

AnyView AnyView::lineLimit(std::optional<int> lines) const { return modified(*this, LineLimitModifier{lines}); }

AnyView AnyView::truncationMode(TruncationMode mode) const { return modified(*this, TruncationModeModifier{mode}); }

AnyView AnyView::background(AnyView decoration, Alignment alignment) const {
    return modified(*this, BackgroundModifier{decoration.node(), alignment});
}

AnyView AnyView::overlay(AnyView decoration, Alignment alignment) const {
    return modified(*this, OverlayModifier{decoration.node(), alignment});
}

AnyView AnyView::clipShape(const RoundedRectangle& shape) const {
    return modified(*this, ClipModifier{shape.cornerRadius});
}

AnyView AnyView::shadow(NSColor color, CGFloat radius, CGFloat x, CGFloat y) const {
    return modified(*this, ShadowModifier{std::move(color), radius, x, y});
}

AnyView AnyView::opacity(CGFloat alpha) const { return modified(*this, OpacityModifier{alpha}); }

AnyView AnyView::disabled(bool disabled) const { return modified(*this, DisabledModifier{disabled}); }

AnyView AnyView::help(std::string text) const { return modified(*this, HelpModifier{std::move(text)}); }

AnyView AnyView::accessibilityLabel(std::string label) const {
    return modified(*this, AccessibilityLabelModifier{std::move(label)});
}

AnyView AnyView::accessibilityHidden(bool hidden) const { return modified(*this, AccessibilityHiddenModifier{hidden}); }

AnyView AnyView::focusable(bool focusable) const { return modified(*this, FocusableModifier{focusable}); }

AnyView AnyView::id(std::string value) const { return modified(*this, IdModifier{std::move(value)}); }

AnyView AnyView::tint(NSColor color) const { return modified(*this, TintModifier{std::move(color)}); }

AnyView AnyView::buttonStyle(ButtonStyle style) const { return modified(*this, ButtonStyleModifier{style}); }

AnyView AnyView::controlSize(ControlSize size) const { return modified(*this, ControlSizeModifier{size}); }

AnyView AnyView::labelsHidden() const { return modified(*this, LabelsHiddenModifier{}); }

AnyView AnyView::environmentOpenURL(OpenURLAction::Handler handler) const {
    return modified(*this, OpenURLModifier{std::move(handler)});
}

AnyView AnyView::confirmationDialog(std::string title, Binding<bool> isPresented, Visibility titleVisibility,
                                    std::vector<DialogButton> actions, std::string message) const {
    // The spec is shared by pointer, so copying the modifier does not copy the texts and buttons.
    // The brace list fills DialogSpec by position and must keep to its order.
    return modified(
        *this,
        ConfirmationDialogModifier{std::make_shared<const DialogSpec>(DialogSpec{
            std::move(title), std::move(isPresented), titleVisibility, std::move(actions), std::move(message)})});
}

namespace {

// Takes a finished hook: once moved into the shared const copy its fields can no longer be set, so
// callers fill in the kind and callbacks first.
AnyView withHook(const AnyView& content, LifecycleHook hook) {
    return modified(content, LifecycleModifier{std::make_shared<const LifecycleHook>(std::move(hook))});
}

}  // namespace

AnyView AnyView::onAppear(std::function<void()> action) const {
    LifecycleHook hook;
    hook.kind = LifecycleHook::Kind::appear;
    hook.action = std::move(action);
    return withHook(*this, std::move(hook));
}

AnyView AnyView::onDisappear(std::function<void()> action) const {
    LifecycleHook hook;
    hook.kind = LifecycleHook::Kind::disappear;
    hook.action = std::move(action);
    return withHook(*this, std::move(hook));
}

// Receives what onChange has stripped of its type. Both equal and action cast their pointers back
// to T, so they may only be given values held under the type recorded here.
AnyView AnyView::onChangeErased(std::shared_ptr<const void> value, const std::type_info& type,
                                bool (*equal)(const void*, const void*),
                                std::function<void(const void*, const void*)> action) const {
    LifecycleHook hook;
    hook.kind = LifecycleHook::Kind::change;
    hook.value = std::move(value);
    // A bare pointer is enough because type_info objects live until the program ends.
    hook.type = &type;
    hook.equal = equal;
    hook.changed = std::move(action);
    return withHook(*this, std::move(hook));
}

// Nothing is subscribed yet: calling subscribe with a delivery function does that and returns the
// cancellable. For a publisher of void the delivered pointer is null and the action ignores it.
AnyView AnyView::onReceiveErased(
    std::function<AnyCancellable(std::function<void(std::shared_ptr<const void>)>)> subscribe,
    std::function<void(const void*)> action) const {
    LifecycleHook hook;
    hook.kind = LifecycleHook::Kind::receive;
    hook.subscribe = std::move(subscribe);
    hook.received = std::move(action);
    return withHook(*this, std::move(hook));
}

// Leaves taskId as LifecycleHook initialises it, which sets this form apart from the overload with
// an id.
AnyView AnyView::task(std::function<Task<void>()> body) const {
    LifecycleHook hook;
    hook.kind = LifecycleHook::Kind::task;
    hook.body = std::move(body);
    return withHook(*this, std::move(hook));
}

AnyView AnyView::task(std::string id, std::function<Task<void>()> body) const {
    LifecycleHook hook;
    hook.kind = LifecycleHook::Kind::task;
    hook.taskId = std::move(id);
    hook.body = std::move(body);
    return withHook(*this, std::move(hook));
}

// The style is captured by value because the transform runs after this call has returned. It
// assigns, so the last transform to run decides.
AnyView AnyView::formStyle(FormStyle style) const {
    return transformEnvironment([style](EnvironmentValues& e) { e.formStyle = style; });
}

// Edges are added with a bitwise or, so nested calls accumulate: one for the top and one for the
// bottom leave both set.
AnyView AnyView::ignoresSafeArea(Edge edges) const {
    return transformEnvironment([edges](EnvironmentValues& e) { e.ignoredSafeAreaEdges |= unsigned(edges); });
}

AnyView AnyView::transformEnvironment(std::function<void(EnvironmentValues&)> transform) const {
    return modified(*this, EnvironmentModifier{std::move(transform)});
}

namespace {

// What value holds depends on source: the literal text, the table key, or the plain characters of
// the attributed string. Only the last source comes with attributed set.
AnyView text(TextNode::Source source, std::string value, std::optional<NSAttributedString> attributed) {
    return view(makeNode("Text", TextNode{source, std::move(value), std::move(attributed)}));
}

AnyView shape(const RoundedRectangle& r, ShapeNode::Mode mode, const Color& color, CGFloat width) {
    return view(makeNode("RoundedRectangle", ShapeNode{r, mode, color, width}));
}

}  // namespace

AnyView Text::verbatim(std::string value) { return text(TextNode::Source::verbatim, std::move(value), {}); }
AnyView Text::localized(std::string key) { return text(TextNode::Source::localized, std::move(key), {}); }
AnyView Text::attributed(NSAttributedString value) {
    // Copied out before value is moved; doing both in one argument list would depend on the order
    // in which arguments are evaluated.
    std::string plain = value.string();
    return text(TextNode::Source::attributed, std::move(plain), std::move(value));
}

AnyView Image::systemName(std::string name, bool fillVariant) {
    return view(makeNode("Image", ImageNode{std::move(name), true, fillVariant}));
}

AnyView Image::named(std::string name) { return view(makeNode("Image", ImageNode{std::move(name), false, false})); }

// A fill has no line, so its width is 0. The two stroke forms differ only in the mode they record.
AnyView RoundedRectangle::fill(const Color& color) const { return shape(*this, ShapeNode::Mode::fill, color, 0); }
AnyView RoundedRectangle::stroke(const Color& color, CGFloat lineWidth) const {
    return shape(*this, ShapeNode::Mode::stroke, color, lineWidth);
}
AnyView RoundedRectangle::strokeBorder(const Color& color, CGFloat lineWidth) const {
    return shape(*this, ShapeNode::Mode::strokeBorder, color, lineWidth);
}

AnyView EmptyView() { return AnyView(); }

AnyView Spacer(std::optional<CGFloat> minLength) { return view(makeNode("Spacer", SpacerNode{minLength})); }

AnyView Divider() { return view(makeNode("Divider", DividerNode{})); }

// StackNode carries an alignment for both axes; the one along the stack's own direction is filled
// with center, here the vertical one and in HStack the horizontal one.
AnyView VStack(HorizontalAlignment alignment, std::optional<CGFloat> spacing, std::vector<AnyView> children) {
    return view(makeNode("VStack", StackNode{LayoutAxis::vertical, alignment, VerticalAlignment::center, spacing,
                                             nodes(std::move(children))}));
}

AnyView LazyVStack(HorizontalAlignment alignment, std::optional<CGFloat> spacing, std::vector<AnyView> children) {
    StackNode stack{LayoutAxis::vertical, alignment, VerticalAlignment::center, spacing, nodes(std::move(children))};
    // Set while the node is still a local value, since it is const once wrapped in a view.
    stack.lazy = true;
    return view(makeNode("LazyVStack", std::move(stack)));
}

AnyView HStack(VerticalAlignment alignment, std::optional<CGFloat> spacing, std::vector<AnyView> children) {
    return view(makeNode("HStack", StackNode{LayoutAxis::horizontal, HorizontalAlignment::center, alignment, spacing,
                                             nodes(std::move(children))}));
}

AnyView ZStack(Alignment alignment, std::vector<AnyView> children) {
    return view(makeNode("ZStack", ZStackNode{alignment, nodes(std::move(children))}));
}

AnyView Group(std::vector<AnyView> children) { return view(makeNode("Group", GroupNode{nodes(std::move(children))})); }

// Fills ids and children in step, so ids[i] belongs to children[i]. An empty child keeps its id
// and gets a null node, and duplicate ids are kept as given.
AnyView ForEach(std::vector<std::pair<std::string, AnyView>> children) {
    ForEachNode node;
    for (auto& [id, child] : children) {
        node.ids.push_back(std::move(id));
        node.children.push_back(child.node());
    }
    return view(makeNode("ForEach", std::move(node)));
}

AnyView ScrollView(AnyView content) { return view(makeNode("ScrollView", ScrollNode{content.node()})); }

AnyView AnyLayout(std::shared_ptr<const Layout> layout, std::vector<AnyView> children) {
    // The name must be read before layout is moved into the node. A null layout gets the fallback
    // name and is stored as null.
    const char* typeName = layout ? layout->name() : "AnyLayout";
    return view(makeNode(typeName, LayoutNode{std::move(layout), nodes(std::move(children))}));
}

AnyView Button(std::string title, std::function<void()> action, ButtonRole role) {
    return view(makeNode("Button", ButtonNode{std::move(title), std::nullopt, std::move(action), role}));
}

// Here the title stays empty and the label's node is stored; the title form leaves the label unset
// instead.
AnyView Button(AnyView label, std::function<void()> action, ButtonRole role) {
    return view(makeNode("Button", ButtonNode{{}, label.node(), std::move(action), role}));
}

AnyView Toggle(std::string label, Binding<bool> isOn) {
    return view(makeNode("Toggle", ToggleNode{std::move(label), std::move(isOn)}));
}

// A flat list becomes a single section, even when it has no options. Spelling out the vector of
// PickerSection selects the other overload rather than this one again.
AnyView Picker(std::string label, Binding<std::int64_t> selection, std::vector<PickerOption> options) {
    return Picker(std::move(label), std::move(selection), std::vector<PickerSection>{{"", std::move(options)}});
}

// The binding is stored without being read, so the selection is not compared with the options
// here.
AnyView Picker(std::string label, Binding<std::int64_t> selection, std::vector<PickerSection> sections) {
    return view(makeNode("Picker", PickerNode{std::move(label), std::move(selection), std::move(sections)}));
}

AnyView Link(std::string title, std::string url) {
    return view(makeNode("Link", LinkNode{std::move(title), std::move(url)}));
}

}  // namespace quillet

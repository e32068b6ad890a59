#include "platform/swiftui/declarative_views.h"

#include <utility>

#include "platform/swiftui/lifecycle.h"
#include "platform/swiftui/view_context.h"
#include "platform/swiftui/view_node.h"

namespace quillet {

namespace {

using Kind = ViewNode::Kind;
using ModifierKind = ViewNode::Modifier::Kind;

std::shared_ptr<ViewNode> make(Kind kind, const char* typeName) {
    auto node = std::make_shared<ViewNode>();
    node->kind = kind;
    node->typeName = typeName;
    return node;
}

}  // namespace

NSFont Font::nsFont() const {
    if (design == Design::monospaced) return NSFont::monospacedSystemFont(size, weight);
    if (monospacedDigits) return NSFont::monospacedDigitSystemFont(size, weight);
    return NSFont::systemFont(size, weight);
}

NSColor ForegroundStyle::resolve(const std::optional<NSColor>& tintColor) const {
    switch (kind) {
        case Kind::primary:
            return NSColor::labelColor();
        case Kind::secondary:
            return NSColor::secondaryLabelColor();
        case Kind::tertiary:
            return *NSColor::system("tertiaryLabel");
        case Kind::color:
            return color.value_or(NSColor::labelColor());
        case Kind::tint:
            return tintColor.value_or(NSColor::controlAccentColor());
    }
    return NSColor::labelColor();
}

std::string ForegroundStyle::name() const {
    switch (kind) {
        case Kind::primary:
            return "primary";
        case Kind::secondary:
            return "secondary";
        case Kind::tertiary:
            return "tertiary";
        case Kind::tint:
            return "tint";
        case Kind::color:
            break;
    }
    return "color";
}

// No node at all: nodes hold empty views themselves, so an empty one cannot be shared.
AnyView::AnyView() = default;

bool AnyView::isEmpty() const { return !node_ || node_->kind == Kind::empty; }

AnyView AnyView::component(const char* typeName, std::function<AnyView(ViewContext&)> body) {
    auto node = make(Kind::component, typeName);
    node->body = std::move(body);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

namespace {

AnyView modified(const AnyView& content, ViewNode::Modifier modifier) {
    auto node = make(Kind::modified, "ModifiedContent");
    node->children.push_back(content);
    node->modifier = std::move(modifier);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

ViewNode::Modifier mod(ModifierKind kind) {
    ViewNode::Modifier m;
    m.kind = kind;
    return m;
}

}  // namespace

AnyView AnyView::padding(Edge edges, CGFloat length) const {
    auto m = mod(ModifierKind::padding);
    m.edges = edges;
    m.length = length;
    return modified(*this, std::move(m));
}

AnyView AnyView::frame(std::optional<CGFloat> width, std::optional<CGFloat> height, Alignment alignment) const {
    auto m = mod(ModifierKind::frame);
    m.width = width;
    m.height = height;
    m.alignment = alignment;
    return modified(*this, std::move(m));
}

AnyView AnyView::frame(const FrameLimits& limits) const {
    auto m = mod(ModifierKind::flexFrame);
    m.limits = limits;
    m.alignment = limits.alignment;
    return modified(*this, std::move(m));
}

AnyView AnyView::fixedSize(bool horizontal, bool vertical) const {
    auto m = mod(ModifierKind::fixedSize);
    m.horizontal = horizontal;
    m.vertical = vertical;
    return modified(*this, std::move(m));
}

AnyView AnyView::font(const Font& font) const {
    auto m = mod(ModifierKind::font);
    m.font = font;
    return modified(*this, std::move(m));
}

AnyView AnyView::foregroundStyle(const ForegroundStyle& style) const {
    auto m = mod(ModifierKind::foregroundStyle);
    m.style = style;
    return modified(*this, std::move(m));
}

AnyView AnyView::lineLimit(std::optional<int> lines) const {
    auto m = mod(ModifierKind::lineLimit);
    m.lines = lines;
    return modified(*this, std::move(m));
}

AnyView AnyView::truncationMode(TruncationMode mode) const {
    auto m = mod(ModifierKind::truncationMode);
    m.truncation = mode;
    return modified(*this, std::move(m));
}

AnyView AnyView::background(AnyView view, Alignment alignment) const {
    auto m = mod(ModifierKind::background);
    m.decoration = std::move(view);
    m.alignment = alignment;
    return modified(*this, std::move(m));
}

AnyView AnyView::overlay(AnyView view, Alignment alignment) const {
    auto m = mod(ModifierKind::overlay);
    m.decoration = std::move(view);
    m.alignment = alignment;
    return modified(*this, std::move(m));
}

AnyView AnyView::clipShape(const RoundedRectangle& shape) const {
    auto m = mod(ModifierKind::clip);
    m.radius = shape.cornerRadius;
    return modified(*this, std::move(m));
}

AnyView AnyView::shadow(NSColor color, CGFloat radius, CGFloat x, CGFloat y) const {
    auto m = mod(ModifierKind::shadow);
    m.color = std::move(color);
    m.radius = radius;
    m.x = x;
    m.y = y;
    return modified(*this, std::move(m));
}

AnyView AnyView::opacity(CGFloat alpha) const {
    auto m = mod(ModifierKind::opacity);
    m.length = alpha;
    return modified(*this, std::move(m));
}

AnyView AnyView::disabled(bool disabled) const {
    auto m = mod(ModifierKind::disabled);
    m.flag = disabled;
    return modified(*this, std::move(m));
}

AnyView AnyView::help(std::string text) const {
    auto m = mod(ModifierKind::help);
    m.text = std::move(text);
    return modified(*this, std::move(m));
}

AnyView AnyView::accessibilityLabel(std::string label) const {
    auto m = mod(ModifierKind::accessibilityLabel);
    m.text = std::move(label);
    return modified(*this, std::move(m));
}

AnyView AnyView::accessibilityHidden(bool hidden) const {
    auto m = mod(ModifierKind::accessibilityHidden);
    m.flag = hidden;
    return modified(*this, std::move(m));
}

AnyView AnyView::focusable(bool focusable) const {
    auto m = mod(ModifierKind::focusable);
    m.flag = focusable;
    return modified(*this, std::move(m));
}

AnyView AnyView::id(std::string value) const {
    auto m = mod(ModifierKind::id);
    m.text = std::move(value);
    return modified(*this, std::move(m));
}

AnyView AnyView::tint(NSColor color) const {
    auto m = mod(ModifierKind::tint);
    m.color = std::move(color);
    return modified(*this, std::move(m));
}

AnyView AnyView::buttonStyle(ButtonStyle style) const {
    auto m = mod(ModifierKind::buttonStyle);
    m.buttonStyle = style;
    return modified(*this, std::move(m));
}

AnyView AnyView::controlSize(ControlSize size) const {
    auto m = mod(ModifierKind::controlSize);
    m.controlSize = size;
    return modified(*this, std::move(m));
}

AnyView AnyView::labelsHidden() const { return modified(*this, mod(ModifierKind::labelsHidden)); }

AnyView AnyView::environmentOpenURL(OpenURLAction::Handler handler) const {
    auto m = mod(ModifierKind::openURL);
    m.openURL = std::move(handler);
    return modified(*this, std::move(m));
}

AnyView AnyView::confirmationDialog(std::string title, Binding<bool> isPresented, Visibility titleVisibility,
                                    std::vector<DialogButton> actions, std::string message) const {
    auto m = mod(ModifierKind::confirmationDialog);
    m.dialog = std::make_shared<const DialogSpec>(
        DialogSpec{std::move(title), std::move(isPresented), titleVisibility, std::move(actions), std::move(message)});
    return modified(*this, std::move(m));
}

namespace {

AnyView withHook(const AnyView& content, LifecycleHook hook) {
    auto m = mod(ModifierKind::lifecycle);
    m.lifecycle = std::make_shared<const LifecycleHook>(std::move(hook));
    return modified(content, std::move(m));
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

AnyView AnyView::onChangeErased(std::shared_ptr<const void> value, const std::type_info& type,
                                bool (*equal)(const void*, const void*),
                                std::function<void(const void*, const void*)> action) const {
    LifecycleHook hook;
    hook.kind = LifecycleHook::Kind::change;
    hook.value = std::move(value);
    hook.type = &type;
    hook.equal = equal;
    hook.changed = std::move(action);
    return withHook(*this, std::move(hook));
}

AnyView AnyView::onReceiveErased(
    std::function<AnyCancellable(std::function<void(std::shared_ptr<const void>)>)> subscribe,
    std::function<void(const void*)> action) const {
    LifecycleHook hook;
    hook.kind = LifecycleHook::Kind::receive;
    hook.subscribe = std::move(subscribe);
    hook.received = std::move(action);
    return withHook(*this, std::move(hook));
}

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

AnyView AnyView::formStyle(FormStyle style) const {
    return transformEnvironment([style](EnvironmentValues& e) { e.formStyle = style; });
}

AnyView AnyView::ignoresSafeArea(Edge edges) const {
    return transformEnvironment([edges](EnvironmentValues& e) { e.ignoredSafeAreaEdges |= unsigned(edges); });
}

AnyView AnyView::transformEnvironment(std::function<void(EnvironmentValues&)> transform) const {
    auto m = mod(ModifierKind::environment);
    m.transformEnvironment = std::move(transform);
    return modified(*this, std::move(m));
}

namespace {

AnyView text(ViewNode::TextSource source, std::string value, std::optional<NSAttributedString> attributed) {
    auto node = make(Kind::text, "Text");
    node->textSource = source;
    node->text = std::move(value);
    node->attributed = std::move(attributed);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView shape(const RoundedRectangle& r, ViewNode::ShapeMode mode, const Color& color, CGFloat width) {
    auto node = make(Kind::shape, "RoundedRectangle");
    node->shape = r;
    node->shapeMode = mode;
    node->shapeColor = color;
    node->lineWidth = width;
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView container(Kind kind, const char* typeName, std::vector<AnyView> children) {
    auto node = make(kind, typeName);
    node->children = std::move(children);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

}  // namespace

AnyView Text::verbatim(std::string value) { return text(ViewNode::TextSource::verbatim, std::move(value), {}); }
AnyView Text::localized(std::string key) { return text(ViewNode::TextSource::localized, std::move(key), {}); }
AnyView Text::attributed(NSAttributedString value) {
    std::string plain = value.string();
    return text(ViewNode::TextSource::attributed, std::move(plain), std::move(value));
}

AnyView Image::systemName(std::string name, bool fillVariant) {
    auto node = make(Kind::image, "Image");
    node->imageName = std::move(name);
    node->isSymbol = true;
    node->symbolFill = fillVariant;
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView Image::named(std::string name) {
    auto node = make(Kind::image, "Image");
    node->imageName = std::move(name);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView RoundedRectangle::fill(const Color& color) const { return shape(*this, ViewNode::ShapeMode::fill, color, 0); }
AnyView RoundedRectangle::stroke(const Color& color, CGFloat lineWidth) const {
    return shape(*this, ViewNode::ShapeMode::stroke, color, lineWidth);
}
AnyView RoundedRectangle::strokeBorder(const Color& color, CGFloat lineWidth) const {
    return shape(*this, ViewNode::ShapeMode::strokeBorder, color, lineWidth);
}

AnyView EmptyView() { return AnyView(); }

AnyView Spacer(std::optional<CGFloat> minLength) {
    auto node = make(Kind::spacer, "Spacer");
    node->minLength = minLength;
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView Divider() { return AnyView(std::shared_ptr<const ViewNode>(make(Kind::divider, "Divider"))); }

AnyView VStack(HorizontalAlignment alignment, std::optional<CGFloat> spacing, std::vector<AnyView> children) {
    auto node = make(Kind::stack, "VStack");
    node->axis = ViewNode::Axis::vertical;
    node->hAlignment = alignment;
    node->spacing = spacing;
    node->children = std::move(children);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView HStack(VerticalAlignment alignment, std::optional<CGFloat> spacing, std::vector<AnyView> children) {
    auto node = make(Kind::stack, "HStack");
    node->axis = ViewNode::Axis::horizontal;
    node->vAlignment = alignment;
    node->spacing = spacing;
    node->children = std::move(children);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView ZStack(Alignment alignment, std::vector<AnyView> children) {
    auto node = make(Kind::zstack, "ZStack");
    node->alignment = alignment;
    node->children = std::move(children);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView Group(std::vector<AnyView> children) { return container(Kind::group, "Group", std::move(children)); }

AnyView ForEach(std::vector<std::pair<std::string, AnyView>> children) {
    auto node = make(Kind::forEach, "ForEach");
    for (auto& [id, view] : children) {
        node->childIds.push_back(std::move(id));
        node->children.push_back(std::move(view));
    }
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView ScrollView(AnyView content) { return container(Kind::scroll, "ScrollView", {std::move(content)}); }

AnyView AnyLayout(std::shared_ptr<const Layout> layout, std::vector<AnyView> children) {
    auto node = make(Kind::layout, layout ? layout->name() : "AnyLayout");
    node->layout = std::move(layout);
    node->children = std::move(children);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView Button(std::string title, std::function<void()> action, ButtonRole role) {
    auto node = make(Kind::button, "Button");
    node->title = std::move(title);
    node->action = std::move(action);
    node->role = role;
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView Button(AnyView label, std::function<void()> action, ButtonRole role) {
    auto node = make(Kind::button, "Button");
    node->children.push_back(std::move(label));
    node->action = std::move(action);
    node->role = role;
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView Toggle(std::string label, Binding<bool> isOn) {
    auto node = make(Kind::toggle, "Toggle");
    node->title = std::move(label);
    node->isOn = std::move(isOn);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView Picker(std::string label, Binding<std::int64_t> selection, std::vector<PickerOption> options) {
    return Picker(std::move(label), std::move(selection), std::vector<PickerSection>{{"", std::move(options)}});
}

AnyView Picker(std::string label, Binding<std::int64_t> selection, std::vector<PickerSection> sections) {
    auto node = make(Kind::picker, "Picker");
    node->title = std::move(label);
    node->selection = std::move(selection);
    node->sections = std::move(sections);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

AnyView Link(std::string title, std::string url) {
    auto node = make(Kind::link, "Link");
    node->title = std::move(title);
    node->url = std::move(url);
    return AnyView(std::shared_ptr<const ViewNode>(std::move(node)));
}

}  // namespace quillet

// The declarative view layer: views are C++ values that describe part of the appkit view tree,
// evaluated and materialised by NSHostingView (ns_hosting_view.h). A view type has
// `AnyView body(ViewContext&) const`; AnyView is the type-erased value the builders and
// modifiers return. Main thread only.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"
#include "platform/swiftui/binding.h"
#include "platform/swiftui/combine.h"
#include "platform/swiftui/view_values.h"

namespace quillet {

class ViewContext;
struct ViewNode;
class Layout;
struct EnvironmentValues;
template <class T>
class Task;

class AnyView {
public:
    // An empty view: a slot that holds nothing.
    AnyView();
    explicit AnyView(std::shared_ptr<const ViewNode> node) : node_(std::move(node)) {}
    // A view type: its body is evaluated by the host with the view's context.
    template <class V>
    requires requires(const V& v, ViewContext& c) {
        { v.body(c) } -> std::convertible_to<AnyView>;
    }
    AnyView(V view)
        : AnyView(component(typeid(V).name(),
                            [v = std::move(view)](ViewContext& c) -> AnyView { return AnyView(v.body(c)); })) {}

    const std::shared_ptr<const ViewNode>& node() const { return node_; }
    bool isEmpty() const;

    // ---- Modifiers ----
    AnyView padding(CGFloat length = 16) const { return padding(Edge::all, length); }
    AnyView padding(Edge edges, CGFloat length) const;
    AnyView frame(std::optional<CGFloat> width, std::optional<CGFloat> height,
                  Alignment alignment = Alignment::center()) const;
    AnyView frame(const FrameLimits& limits) const;
    AnyView fixedSize(bool horizontal = true, bool vertical = true) const;
    AnyView font(const Font& font) const;
    AnyView foregroundStyle(const ForegroundStyle& style) const;
    AnyView lineLimit(std::optional<int> lines) const;
    // Overrides the mode an attributed text's paragraph style asks for.
    AnyView truncationMode(TruncationMode mode) const;
    AnyView background(AnyView view, Alignment alignment = Alignment::center()) const;
    AnyView overlay(AnyView view, Alignment alignment = Alignment::center()) const;
    AnyView clipShape(const RoundedRectangle& shape) const;
    AnyView shadow(NSColor color, CGFloat radius, CGFloat x = 0, CGFloat y = 0) const;
    AnyView opacity(CGFloat alpha) const;
    AnyView disabled(bool disabled) const;
    AnyView help(std::string text) const;
    AnyView accessibilityLabel(std::string label) const;
    AnyView accessibilityHidden(bool hidden) const;
    AnyView focusable(bool focusable) const;
    // The view's identity: a new value is a new view, with fresh state.
    AnyView id(std::string value) const;
    AnyView tint(NSColor color) const;
    AnyView buttonStyle(ButtonStyle style) const;
    AnyView controlSize(ControlSize size) const;
    AnyView labelsHidden() const;
    AnyView environmentOpenURL(OpenURLAction::Handler handler) const;
    // While isPresented is true, a sheet over the host shows the title (unless hidden), the
    // message and the buttons in order, with a Cancel button added when none has the cancel
    // role. It is offered to the modal presenter once when it appears: an answer presses that
    // button; without one the sheet stays for the person. Any choice or dismissal sets
    // isPresented back to false before the button's action runs.
    AnyView confirmationDialog(std::string title, Binding<bool> isPresented, Visibility titleVisibility,
                               std::vector<DialogButton> actions, std::string message = {}) const;
    // An alert shown while the binding is true; any of its buttons dismisses it (the binding
    // is set false), then runs the button's action. Without buttons it has one titled "OK".
    AnyView alert(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                  std::string message = {}) const;
    // An alert shown while the item holds a value, its texts and buttons made from the value;
    // dismissing it clears the item.
    template <class T>
    AnyView alert(Binding<std::optional<T>> item, const std::function<AlertContent(const T&)>& content) const;

    // ---- Life cycle ----
    // Run on the main queue by the host after the pass in which the view's identity came in
    // (or came back after its window closed) and after the one in which it left.
    AnyView onAppear(std::function<void()> action) const;
    AnyView onDisappear(std::function<void()> action) const;
    // Runs when a pass sees a value unequal to the previous pass's, never for the first one.
    // The action takes (old, new) or (new).
    template <class T, class F>
    AnyView onChange(T value, F action) const {
        auto held = std::make_shared<const T>(std::move(value));
        const auto equal = [](const void* a, const void* b) {
            return *static_cast<const T*>(a) == *static_cast<const T*>(b);
        };
        std::function<void(const void*, const void*)> run = [action](const void* oldValue, const void* newValue) {
            if constexpr (std::is_invocable_v<const F&, const T&, const T&>) {
                action(*static_cast<const T*>(oldValue), *static_cast<const T*>(newValue));
            } else {
                action(*static_cast<const T*>(newValue));
            }
        };
        return onChangeErased(std::move(held), typeid(T), +equal, std::move(run));
    }
    // Subscribes while the identity lives; every value reaches the action of the latest pass,
    // on the main queue (at once when sent there).
    template <class T, class F>
    AnyView onReceive(std::shared_ptr<Publisher<T>> publisher, F action) const {
        if constexpr (std::is_void_v<T>) {
            return onReceiveErased(
                [publisher](std::function<void(std::shared_ptr<const void>)> deliver) {
                    return publisher->sink([deliver] { deliver(nullptr); });
                },
                [action](const void*) { action(); });
        } else {
            return onReceiveErased(
                [publisher](std::function<void(std::shared_ptr<const void>)> deliver) {
                    return publisher->sink([deliver](const T& value) { deliver(std::make_shared<const T>(value)); });
                },
                [action](const void* value) { action(*static_cast<const T*>(value)); });
        }
    }
    // A task on the main queue, started when the identity comes in and cancelled when it
    // leaves; with an id it is cancelled and started again whenever the id changes.
    AnyView task(std::function<Task<void>()> body) const;
    AnyView task(std::string id, std::function<Task<void>()> body) const;
    // Changes the environment its content reads (the layer's own containers use it).
    AnyView transformEnvironment(std::function<void(EnvironmentValues&)> transform) const;
    // Recorded in the environment for the content; the layer draws forms and safe areas one way.
    AnyView formStyle(FormStyle style) const;
    AnyView ignoresSafeArea(Edge edges = Edge::all) const;

    static AnyView component(const char* typeName, std::function<AnyView(ViewContext&)> body);

private:
    AnyView onChangeErased(std::shared_ptr<const void> value, const std::type_info& type,
                           bool (*equal)(const void*, const void*),
                           std::function<void(const void*, const void*)> action) const;
    AnyView onReceiveErased(std::function<AnyCancellable(std::function<void(std::shared_ptr<const void>)>)> subscribe,
                            std::function<void(const void*)> action) const;

    std::shared_ptr<const ViewNode> node_;
};

// ---- Content ----
struct Text {
    Text() = delete;
    // Shown exactly as given.
    static AnyView verbatim(std::string text);
    // Looked up in the string table, then read as inline Markdown.
    static AnyView localized(std::string key);
    static AnyView attributed(NSAttributedString text);
};

struct Image {
    Image() = delete;
    // The fill variant is recorded; the stand-in symbols have one drawing.
    static AnyView systemName(std::string name, bool fillVariant = false);
    static AnyView named(std::string name);
};

AnyView EmptyView();
AnyView Spacer(std::optional<CGFloat> minLength = std::nullopt);
AnyView Divider();
AnyView VStack(HorizontalAlignment alignment, std::optional<CGFloat> spacing, std::vector<AnyView> children);
// A VStack that resolves, measures and materialises only the rows in and near the part of it
// that shows; the others stand as gaps of the length each had when last measured (else that of
// the last row measured), and scrolling brings them in. Its width is that of the rows it
// resolved, and a row that leaves the range leaves its state behind, as the platform's lazy
// stacks do.
AnyView LazyVStack(HorizontalAlignment alignment, std::optional<CGFloat> spacing, std::vector<AnyView> children);
AnyView HStack(VerticalAlignment alignment, std::optional<CGFloat> spacing, std::vector<AnyView> children);
AnyView ZStack(Alignment alignment, std::vector<AnyView> children);
// Its children stand in the enclosing container's list.
AnyView Group(std::vector<AnyView> children);
// Children identified by their ids instead of their positions.
AnyView ForEach(std::vector<std::pair<std::string, AnyView>> children);
// A vertical scroll view: its content is proposed an unbounded height.
AnyView ScrollView(AnyView content);
AnyView AnyLayout(std::shared_ptr<const Layout> layout, std::vector<AnyView> children);

// ---- Controls ----
AnyView Button(std::string title, std::function<void()> action, ButtonRole role = ButtonRole::none);
AnyView Button(AnyView label, std::function<void()> action, ButtonRole role = ButtonRole::none);
AnyView Toggle(std::string label, Binding<bool> isOn);

AnyView Picker(std::string label, Binding<std::int64_t> selection, std::vector<PickerOption> options);
AnyView Picker(std::string label, Binding<std::int64_t> selection, std::vector<PickerSection> sections);
// Opens the address through the environment's openURL.
AnyView Link(std::string title, std::string url);

AnyView Slider(Binding<double> value, SliderRange range, std::optional<double> step = std::nullopt,
               std::string label = {});

template <class T>
AnyView AnyView::alert(Binding<std::optional<T>> item, const std::function<AlertContent(const T&)>& content) const {
    const std::optional<T> current = item.wrappedValue();
    AlertContent shown = current ? content(*current) : AlertContent{};
    Binding<bool> presented([item] { return item.wrappedValue().has_value(); },
                            [item](bool on) {
                                if (!on) item.setWrappedValue(std::nullopt);
                            });
    return alert(std::move(shown.title), std::move(presented), std::move(shown.buttons), std::move(shown.message));
}

}  // namespace quillet

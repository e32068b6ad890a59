// NSViewRepresentable: an appkit view of our own inside a declarative tree. A representable is
// a value type that names its view type and says how to make and refresh the view:
//
//   struct RecorderWrapper {
//       using NSViewType = RecorderView;
//       struct Coordinator { ... };                       // optional
//       std::shared_ptr<Coordinator> makeCoordinator() const;                  // with a Coordinator
//       std::shared_ptr<RecorderView> makeNSView(Context& context) const;
//       void updateNSView(RecorderView& view, Context& context) const;
//       static void dismantleNSView(RecorderView& view, Coordinator& c);      // optional
//       std::optional<CGSize> sizeThatFits(ProposedViewSize, RecorderView&, Context&) const;  // optional
//   };
//   AnyView wrapper = NSViewRepresentable(RecorderWrapper{...});
//
// where Context is NSViewRepresentableContext<Coordinator>. The host makes the coordinator and
// then the view once per identity, calls updateNSView at every pass (the first included), and
// keeps both while the identity lives. When the identity leaves (or the host goes away) it calls
// dismantleNSView, removes the view and drops its hold on the coordinator. Without a sizeThatFits
// answer the view is measured by its intrinsic size; an axis without one takes the proposal.
// Main thread only.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>

#include "platform/appkit/ns_view.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"

namespace quillet {

// The coordinator of a representable that declares none.
struct NoCoordinator {};

template <class Coordinator>
struct NSViewRepresentableContext {
    // Lives as long as the view's identity.
    std::shared_ptr<Coordinator> coordinator;
    const EnvironmentValues& environment;
};

namespace detail {

// A representable with its types erased, as the host keeps it.
struct RepresentableErased {
    const char* typeName = "NSViewRepresentable";
    std::function<std::shared_ptr<void>()> makeCoordinator;
    std::function<std::shared_ptr<NSView>(const std::shared_ptr<void>& coordinator, const EnvironmentValues&)> make;
    std::function<void(NSView&, const std::shared_ptr<void>& coordinator, const EnvironmentValues&)> update;
    std::function<void(NSView&, const std::shared_ptr<void>& coordinator)> dismantle;
    // None: measured by the view's intrinsic size.
    std::function<std::optional<CGSize>(ProposedViewSize, NSView&, const std::shared_ptr<void>& coordinator,
                                        const EnvironmentValues&)>
        sizeThatFits;
};

AnyView representableView(std::shared_ptr<const RepresentableErased> erased);

template <class R>
struct CoordinatorOf {
    using type = NoCoordinator;
};
template <class R>
requires requires { typename R::Coordinator; }
struct CoordinatorOf<R> {
    using type = typename R::Coordinator;
};

}  // namespace detail

template <class R>
concept ViewRepresentable = requires(const R& r, typename R::NSViewType& view,
                                     NSViewRepresentableContext<typename detail::CoordinatorOf<R>::type>& context) {
    requires std::derived_from<typename R::NSViewType, NSView>;
    { r.makeNSView(context) } -> std::convertible_to<std::shared_ptr<typename R::NSViewType>>;
    r.updateNSView(view, context);
};

template <ViewRepresentable R>
AnyView NSViewRepresentable(R representable) {
    using ViewType = typename R::NSViewType;
    using Coordinator = typename detail::CoordinatorOf<R>::type;
    using Context = NSViewRepresentableContext<Coordinator>;
    auto held = std::make_shared<const R>(std::move(representable));
    auto erased = std::make_shared<detail::RepresentableErased>();
    erased->typeName = typeid(R).name();
    erased->makeCoordinator = [held]() -> std::shared_ptr<void> {
        if constexpr (requires { held->makeCoordinator(); }) {
            return held->makeCoordinator();
        } else {
            return std::make_shared<Coordinator>();
        }
    };
    erased->make = [held](const std::shared_ptr<void>& coordinator,
                          const EnvironmentValues& environment) -> std::shared_ptr<NSView> {
        Context context{std::static_pointer_cast<Coordinator>(coordinator), environment};
        return held->makeNSView(context);
    };
    erased->update = [held](NSView& view, const std::shared_ptr<void>& coordinator,
                            const EnvironmentValues& environment) {
        Context context{std::static_pointer_cast<Coordinator>(coordinator), environment};
        held->updateNSView(static_cast<ViewType&>(view), context);
    };
    erased->dismantle = [](NSView& view, const std::shared_ptr<void>& coordinator) {
        if constexpr (requires(ViewType & v, Coordinator & c) { R::dismantleNSView(v, c); }) {
            R::dismantleNSView(static_cast<ViewType&>(view), *std::static_pointer_cast<Coordinator>(coordinator));
        }
    };
    if constexpr (requires(ProposedViewSize p, ViewType & v, Context & c) {
                      { held->sizeThatFits(p, v, c) } -> std::convertible_to<std::optional<CGSize>>;
                  }) {
        erased->sizeThatFits = [held](ProposedViewSize proposal, NSView& view, const std::shared_ptr<void>& coordinator,
                                      const EnvironmentValues& environment) -> std::optional<CGSize> {
            Context context{std::static_pointer_cast<Coordinator>(coordinator), environment};
            return held->sizeThatFits(proposal, static_cast<ViewType&>(view), context);
        };
    }
    return detail::representableView(std::move(erased));
}

}  // namespace quillet

/*
 * Builds a leaf's size, baseline and signature answers as closures that read its window view when
 * called, not when built. They hold the view by plain reference, so it must outlive the sizing;
 * only the size of a representable goes through a weak pointer. Each signature starts with a
 * number for its way of sizing, so two ways with equal measurements still differ.
 */
#include "platform/swiftui/host/leaf_sizing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/appkit/ns_pop_up_button.h"
#include "platform/appkit/ns_slider.h"
#include "platform/swiftui/host/materialised_views.h"
#include "platform/swiftui/hosted_views.h"
#include "platform/swiftui/ns_view_representable.h"

namespace quillet {

namespace {

// An offset of zero or less counts as no baseline.
std::optional<CGFloat> viewBaseline(NSView& view) {
    const CGFloat b = view.firstBaselineOffsetFromTop();
    return b > 0 ? std::optional<CGFloat>(b) : std::nullopt;
}

// What a view's intrinsic size and baseline depend on, and the kind of its sizing.
std::optional<std::uint64_t> intrinsicSignature(NSView& view, std::uint64_t kind, bool isSymbol) {
    Signer s;
    s.add(kind);
    const CGSize intrinsic = view.intrinsicContentSize();
    s.add(intrinsic.width);
    s.add(intrinsic.height);
    s.add(std::uint64_t(isSymbol));
    s.add(view.firstBaselineOffsetFromTop());
    return s.value;
}

}  // namespace

LeafSizing labelSizing(HostedLabel& label) {
    LeafSizing sizing;
    sizing.size = [&label](ProposedViewSize p) {
        const CGSize natural = label.measure(0);
        if (!p.width || *p.width >= natural.width) return natural;
        if (label.maximumNumberOfLines() == 1) return CGSize{std::max<CGFloat>(*p.width, 0), natural.height};
        // The floor of 1 keeps an offer of 0 from reaching measure as 0, which asks for the
        // natural size. With a natural 120 × 16 and an offer of 80, a one-line label has already
        // answered 80 × 16; here the text is measured at 80 and keeps its own width if that is
        // smaller.
        const CGSize wrapped = label.measure(std::max<CGFloat>(*p.width, 1));
        return CGSize{std::min(wrapped.width, std::max<CGFloat>(*p.width, 0)), wrapped.height};
    };
    sizing.baseline = [&label]() -> std::optional<CGFloat> { return label.firstBaselineOffsetFromTop(); };
    sizing.signature = [&label]() -> std::optional<std::uint64_t> {
        Signer s;
        s.add(std::uint64_t(1));
        s.add(label.shownGeneration());
        return s.value;
    };
    return sizing;
}

LeafSizing offeredSizing(NSView& view) {
    LeafSizing sizing;
    sizing.size = [](ProposedViewSize p) {
        // An absent or infinite offer gives 10: a width of 200 without a height answers 200 × 10.
        const auto pick = [](std::optional<CGFloat> v) { return v && std::isfinite(*v) ? *v : 10; };
        return CGSize{pick(p.width), pick(p.height)};
    };
    sizing.baseline = [&view] { return viewBaseline(view); };
    sizing.signature = []() -> std::optional<std::uint64_t> {
        Signer s;
        s.add(std::uint64_t(2));
        return s.value;
    };
    return sizing;
}

LeafSizing intrinsicSizing(NSView& view, bool isSymbol) {
    LeafSizing sizing;
    sizing.size = [&view](ProposedViewSize) {
        const CGSize intrinsic = view.intrinsicContentSize();
        // AppKit reports -1 on an axis without an intrinsic size; it becomes 0 here.
        return CGSize{std::max<CGFloat>(intrinsic.width, 0), std::max<CGFloat>(intrinsic.height, 0)};
    };
    if (!isSymbol) sizing.baseline = [&view] { return viewBaseline(view); };
    sizing.signature = [&view, isSymbol] { return intrinsicSignature(view, 4, isSymbol); };
    return sizing;
}

LeafSizing sliderSizing(NSSlider& slider) {
    // Only the baseline set here survives; size and signature are replaced below.
    LeafSizing sizing = intrinsicSizing(slider, false);
    sizing.size = [&slider](ProposedViewSize p) {
        const CGSize intrinsic = slider.intrinsicContentSize();
        // Offers of 300 and 10 give widths of 300 and 24; an absent or infinite one falls through
        // to the intrinsic width.
        if (p.width && std::isfinite(*p.width)) return CGSize{std::max<CGFloat>(*p.width, 24), intrinsic.height};
        return CGSize{std::max<CGFloat>(intrinsic.width, 0), std::max<CGFloat>(intrinsic.height, 0)};
    };
    sizing.signature = [&slider] { return intrinsicSignature(slider, 3, false); };
    return sizing;
}

LeafSizing representableSizing(NSView& view, std::weak_ptr<RepresentedView> held,
                               const detail::RepresentableErased& representable, const EnvironmentValues& values) {
    LeafSizing sizing;
    auto sizeThatFits = representable.sizeThatFits;
    sizing.baseline = [&view] { return viewBaseline(view); };
    sizing.fillsMinimumWidth = dynamic_cast<NSPopUpButton*>(&view) != nullptr;
    // sizeThatFits and the environment are copied in, so the closure does not need the
    // representable afterwards.
    sizing.size = [weak = std::move(held), sizeThatFits, values](ProposedViewSize p) -> CGSize {
        auto kept = weak.lock();
        if (!kept || !kept->view) return {};
        if (sizeThatFits) {
            if (auto answer = sizeThatFits(p, *kept->view, kept->coordinator, values)) return *answer;
        }
        const CGSize intrinsic = kept->view->intrinsicContentSize();
        const auto pick = [](CGFloat natural, std::optional<CGFloat> offer) -> CGFloat {
            // A natural 0 counts as a size. With -1, an offer of 200 gives 200, and an absent or
            // infinite one gives 10.
            if (natural >= 0) return natural;
            return offer && std::isfinite(*offer) ? std::max<CGFloat>(*offer, 0) : 10;
        };
        return CGSize{pick(intrinsic.width, p.width), pick(intrinsic.height, p.height)};
    };
    return sizing;
}

}  // namespace quillet

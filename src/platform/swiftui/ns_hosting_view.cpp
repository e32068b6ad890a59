#include "platform/swiftui/ns_hosting_view.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foundation/text/unicode.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_pop_up_button.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/appkit/ns_slider.h"
#include "platform/appkit/ns_switch.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/swiftui/charts/chart_view.h"
#include "platform/swiftui/dialog_sheet.h"
#include "platform/swiftui/hosted_views.h"
#include "platform/swiftui/inline_markdown.h"
#include "platform/swiftui/lifecycle.h"
#include "platform/swiftui/ns_view_representable.h"
#include "platform/swiftui/view_node.h"
#include "platform/system/localized_string.h"

namespace quillet {

namespace {

constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();
// The framework's spacing between the views of a stack, and a spacer's least length.
constexpr CGFloat kDefaultSpacing = 8;
constexpr CGFloat kSpacerMinimum = 8;

using NodeKind = ViewNode::Kind;
using ModifierKind = ViewNode::Modifier::Kind;

// What flows down the tree while it is resolved.
struct ResolveEnv {
    EnvironmentValues values;
    std::optional<Font> font;
    ForegroundStyle style;
    std::optional<int> lineLimit;
    bool lineLimitSet = false;
    std::optional<TruncationMode> truncationMode;
    std::optional<NSColor> tint;
    ButtonStyle buttonStyle = ButtonStyle::automatic;
    ControlSize controlSize = ControlSize::regular;
    bool labelsHidden = false;
    std::string help;
    std::string accessibilityLabel;
    bool accessibilityHidden = false;
    bool focusable = true;
    std::string container;
};

// How a one-line text is cut: the modifier's mode, else the truncating mode its paragraph
// style asks for, else at the end.
NSLineBreakMode oneLineMode(const NSAttributedString& value, const ResolveEnv& env) {
    if (env.truncationMode) {
        switch (*env.truncationMode) {
            case TruncationMode::head:
                return NSLineBreakMode::byTruncatingHead;
            case TruncationMode::middle:
                return NSLineBreakMode::byTruncatingMiddle;
            case TruncationMode::tail:
                break;
        }
        return NSLineBreakMode::byTruncatingTail;
    }
    const NSLineBreakMode asked =
        value.length() > 0 ? value.paragraphStyleAt(0).lineBreakMode : NSLineBreakMode::byTruncatingTail;
    const bool truncating = asked == NSLineBreakMode::byTruncatingHead || asked == NSLineBreakMode::byTruncatingMiddle;
    return truncating ? asked : NSLineBreakMode::byTruncatingTail;
}

}  // namespace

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
    NSView* view = nullptr;        // a leaf's view, or the container of a modifier or scroll
    HostedLabel* label = nullptr;  // a text leaf's
    bool isSymbolImage = false;
    ViewNode::Axis axis = ViewNode::Axis::vertical;
    HorizontalAlignment hAlignment = HorizontalAlignment::center;
    VerticalAlignment vAlignment = VerticalAlignment::center;
    Alignment alignment;
    CGFloat spacing = kDefaultSpacing;
    CGFloat minLength = kSpacerMinimum;
    ViewNode::Modifier modifier;
    std::shared_ptr<const Layout> layout;
    FillView* decorations = nullptr;
    // A representable's measure: its answer, else its intrinsic size.
    std::function<CGSize(ProposedViewSize)> measure;
    // Modifier children: [content] or, for a background or overlay, [content, decoration].
    std::vector<std::unique_ptr<HostedElement>> children;
    std::vector<std::pair<ProposedViewSize, CGSize>> sizes;
    // What the element's sizes depend on, when that is known (see signSubtree).
    std::optional<std::uint64_t> signature;
};

struct NSHostingView::Represented {
    std::shared_ptr<void> coordinator;
    std::shared_ptr<NSView> view;
    std::function<void(NSView&, const std::shared_ptr<void>&)> dismantle;
};

struct NSHostingView::Pass {
    std::unique_ptr<HostedElement> root;
    // The views of each container, back to front.
    std::map<NSView*, std::vector<std::shared_ptr<NSView>>> order;
    std::vector<std::string> drawOrder;
    // The dialogs presented in this pass, outermost first, by the identity of their sheet.
    std::vector<std::pair<std::string, std::shared_ptr<const DialogSpec>>> dialogs;
    // Their sheets, each placed over the host's bounds.
    std::vector<std::unique_ptr<HostedElement>> sheets;
};

class NSHostingView::Invalidator final : public HostInvalidator, public std::enable_shared_from_this<Invalidator> {
public:
    explicit Invalidator(NSHostingView* host) : host_(host) {}
    void setNeedsUpdate() override {
        QUILLET_DCHECK_ON_MAIN_THREAD();
        if (scheduled_ || !host_) return;
        scheduled_ = true;
        std::weak_ptr<Invalidator> self = weak_from_this();
        mainQueue().enqueue([self] {
            auto me = self.lock();
            if (!me) return;
            me->scheduled_ = false;
            if (me->host_) me->host_->update();
        });
    }
    void hostGone() { host_ = nullptr; }
    NSHostingView* host() const { return host_; }

private:
    NSHostingView* host_;
    bool scheduled_ = false;
};

namespace {

// ---- Layout by size proposals ----

CGFloat along(CGSize s, ViewNode::Axis axis) { return axis == ViewNode::Axis::horizontal ? s.width : s.height; }
CGFloat across(CGSize s, ViewNode::Axis axis) { return axis == ViewNode::Axis::horizontal ? s.height : s.width; }
std::optional<CGFloat> along(ProposedViewSize p, ViewNode::Axis axis) {
    return axis == ViewNode::Axis::horizontal ? p.width : p.height;
}
std::optional<CGFloat> across(ProposedViewSize p, ViewNode::Axis axis) {
    return axis == ViewNode::Axis::horizontal ? p.height : p.width;
}
ProposedViewSize make(ViewNode::Axis axis, std::optional<CGFloat> main, std::optional<CGFloat> cross) {
    return axis == ViewNode::Axis::horizontal ? ProposedViewSize{main, cross} : ProposedViewSize{cross, main};
}
CGSize makeSize(ViewNode::Axis axis, CGFloat main, CGFloat cross) {
    return axis == ViewNode::Axis::horizontal ? CGSize{main, cross} : CGSize{cross, main};
}

CGSize sizeOf(HostedElement& e, ProposedViewSize p);
std::vector<CGRect> arrange(HostedElement& e, CGSize size);
CGFloat baselineOf(HostedElement& e, CGSize size);

CGFloat edgeInset(const ViewNode::Modifier& m, Edge edge) {
    return (unsigned(m.edges) & unsigned(edge)) ? m.length : 0;
}

std::optional<CGFloat> shrink(std::optional<CGFloat> v, CGFloat by) {
    if (!v) return v;
    return std::max<CGFloat>(*v - by, 0);
}

CGFloat clampTo(CGFloat v, std::optional<CGFloat> lo, std::optional<CGFloat> hi) {
    if (hi) v = std::min(v, *hi);
    if (lo) v = std::max(v, *lo);
    return v;
}

// The flexible frame's answer on one axis, given the proposal and the child's answer.
CGFloat flexAxis(std::optional<CGFloat> proposal, CGFloat child, std::optional<CGFloat> lo, std::optional<CGFloat> hi) {
    if (!lo && !hi) return child;
    const CGFloat lower = lo.value_or(std::min(child, hi.value_or(child)));
    const CGFloat upper = hi.value_or(std::max(child, lower));
    if (!proposal) return std::clamp(child, std::min(lower, upper), upper);
    return std::clamp(*proposal, std::min(lower, upper), upper);
}

std::optional<CGFloat> flexProposal(std::optional<CGFloat> proposal, std::optional<CGFloat> ideal,
                                    std::optional<CGFloat> lo, std::optional<CGFloat> hi) {
    std::optional<CGFloat> p = proposal ? proposal : ideal;
    if (!p) return p;
    return clampTo(*p, lo, hi);
}

CGSize leafSize(HostedElement& e, ProposedViewSize p) {
    if (e.measure) return e.measure(p);
    if (e.label) {
        const CGSize natural = e.label->measure(0);
        if (!p.width || *p.width >= natural.width) return natural;
        if (e.label->maximumNumberOfLines() == 1) return CGSize{std::max<CGFloat>(*p.width, 0), natural.height};
        const CGSize wrapped = e.label->measure(std::max<CGFloat>(*p.width, 1));
        return CGSize{std::min(wrapped.width, std::max<CGFloat>(*p.width, 0)), wrapped.height};
    }
    if (dynamic_cast<ShapeView*>(e.view) || dynamic_cast<ChartView*>(e.view)) {
        // A shape takes what it is offered; its ideal size is 10 × 10.
        const auto pick = [](std::optional<CGFloat> v) { return v && std::isfinite(*v) ? *v : 10; };
        return CGSize{pick(p.width), pick(p.height)};
    }
    const CGSize intrinsic = e.view ? e.view->intrinsicContentSize() : CGSize{};
    if (dynamic_cast<NSSlider*>(e.view) && p.width && std::isfinite(*p.width)) {
        // A slider takes the width it is offered, down to room for its knob.
        return CGSize{std::max<CGFloat>(*p.width, 24), intrinsic.height};
    }
    return CGSize{std::max<CGFloat>(intrinsic.width, 0), std::max<CGFloat>(intrinsic.height, 0)};
}

// Room for up to 16 values in place, on the heap beyond.
template <class T>
class Scratch {
public:
    explicit Scratch(std::size_t capacity) {
        if (capacity > inPlace_.size()) {
            heap_.resize(capacity);
            data_ = heap_.data();
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T& operator[](std::size_t i) { return data_[i]; }
    void push_back(T v) { data_[size_++] = v; }
    std::size_t size() const { return size_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }

private:
    std::array<T, 16> inPlace_{};
    std::vector<T> heap_;
    T* data_ = inPlace_.data();
    std::size_t size_ = 0;
};

// The sizes a stack gives its children: fixed ones first, the rest shared by flexibility.
std::vector<CGSize> stackChildSizes(HostedElement& e, ProposedViewSize p) {
    const auto axis = e.axis;
    const std::size_t n = e.children.size();
    std::vector<CGSize> sizes(n);
    if (n == 0) return sizes;
    const std::optional<CGFloat> main = along(p, axis);
    const std::optional<CGFloat> cross = across(p, axis);
    const CGFloat spacing = e.spacing * CGFloat(n - 1);
    if (!main || !std::isfinite(*main)) {
        for (std::size_t i = 0; i < n; ++i) sizes[i] = sizeOf(*e.children[i], make(axis, main, cross));
        return sizes;
    }
    // Spacers get room last: the other children share what is left after the spacers'
    // minimums, fixed ones first, then the rest by flexibility; the spacers split the rest.
    // A stack has a few children: their bookkeeping stays off the heap.
    Scratch<CGFloat> flexibility(n);
    Scratch<std::size_t> order(n);
    Scratch<std::size_t> spacers(n);
    CGFloat remaining = std::max<CGFloat>(*main - spacing, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (e.children[i]->kind == HostedElement::Kind::spacer) {
            spacers.push_back(i);
            remaining = std::max<CGFloat>(remaining - e.children[i]->minLength, 0);
            continue;
        }
        const CGFloat lo = along(sizeOf(*e.children[i], make(axis, 0, cross)), axis);
        const CGFloat hi = along(sizeOf(*e.children[i], make(axis, kInfinity, cross)), axis);
        flexibility[i] = hi - lo;
        order.push_back(i);
    }
    const auto lessFlexible = [&](std::size_t a, std::size_t b) { return flexibility[a] < flexibility[b]; };
    if (order.size() <= 16) {
        // Stable, and without the buffer stable_sort takes.
        for (std::size_t i = 1; i < order.size(); ++i) {
            const std::size_t v = order[i];
            std::size_t j = i;
            for (; j > 0 && lessFlexible(v, order[j - 1]); --j) order[j] = order[j - 1];
            order[j] = v;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), lessFlexible);
    }
    std::size_t left = order.size();
    for (const std::size_t i : order) {
        const CGFloat offer = std::max<CGFloat>(remaining / CGFloat(left), 0);
        sizes[i] = sizeOf(*e.children[i], make(axis, offer, cross));
        remaining = std::max<CGFloat>(remaining - along(sizes[i], axis), 0);
        --left;
    }
    for (const std::size_t i : spacers) remaining += e.children[i]->minLength;
    left = spacers.size();
    for (const std::size_t i : spacers) {
        const CGFloat offer = std::max<CGFloat>(remaining / CGFloat(left), 0);
        sizes[i] = sizeOf(*e.children[i], make(axis, offer, cross));
        remaining = std::max<CGFloat>(remaining - along(sizes[i], axis), 0);
        --left;
    }
    return sizes;
}

bool baselineAligned(const HostedElement& e) {
    return e.kind == HostedElement::Kind::stack && e.axis == ViewNode::Axis::horizontal &&
           e.vAlignment == VerticalAlignment::firstTextBaseline;
}

CGSize stackSize(HostedElement& e, ProposedViewSize p) {
    const auto sizes = stackChildSizes(e, p);
    if (sizes.empty()) return {};
    CGFloat main = e.spacing * CGFloat(sizes.size() - 1);
    CGFloat cross = 0;
    for (const auto& s : sizes) {
        main += along(s, e.axis);
        cross = std::max(cross, across(s, e.axis));
    }
    if (baselineAligned(e)) {
        CGFloat above = 0, below = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const CGFloat b = baselineOf(*e.children[i], sizes[i]);
            above = std::max(above, b);
            below = std::max(below, sizes[i].height - b);
        }
        cross = above + below;
    }
    return makeSize(e.axis, main, cross);
}

CGPoint aligned(Alignment a, CGSize outer, CGSize inner) {
    CGFloat x = 0, y = 0;
    if (a.horizontal == HorizontalAlignment::center) x = (outer.width - inner.width) / 2;
    if (a.horizontal == HorizontalAlignment::trailing) x = outer.width - inner.width;
    if (a.vertical == VerticalAlignment::center) y = (outer.height - inner.height) / 2;
    if (a.vertical == VerticalAlignment::bottom) y = outer.height - inner.height;
    return CGPoint{std::round(x), std::round(y)};
}

std::vector<LayoutSubview> proxies(HostedElement& e, std::vector<CGRect>* placed) {
    std::vector<LayoutSubview> out;
    for (std::size_t i = 0; i < e.children.size(); ++i) {
        HostedElement* child = e.children[i].get();
        out.emplace_back([child](ProposedViewSize p) { return sizeOf(*child, p); },
                         [placed, i](CGRect r) {
                             if (placed) (*placed)[i] = r;
                         },
                         child->identity);
    }
    return out;
}

CGSize computeSize(HostedElement& e, ProposedViewSize p) {
    switch (e.kind) {
        case HostedElement::Kind::leaf:
            return leafSize(e, p);
        case HostedElement::Kind::spacer: {
            const auto main = along(p, e.axis);
            // Flexible above its minimum.
            const CGFloat m = main ? std::max(*main, e.minLength) : e.minLength;
            return makeSize(e.axis, m, 0);
        }
        case HostedElement::Kind::divider: {
            // A line across the stack it stands in.
            const auto cross = across(p, e.axis);
            return makeSize(e.axis, 1, cross && std::isfinite(*cross) ? *cross : 0);
        }
        case HostedElement::Kind::stack:
            return stackSize(e, p);
        case HostedElement::Kind::zstack: {
            CGSize s{};
            for (auto& c : e.children) {
                const CGSize cs = sizeOf(*c, p);
                s = CGSize{std::max(s.width, cs.width), std::max(s.height, cs.height)};
            }
            return s;
        }
        case HostedElement::Kind::scroll: {
            if (e.children.empty()) return {};
            const CGSize content = sizeOf(*e.children[0], ProposedViewSize{p.width, std::nullopt});
            const CGFloat w = p.width && std::isfinite(*p.width) ? *p.width : content.width;
            const CGFloat h = p.height && std::isfinite(*p.height) ? *p.height : content.height;
            return CGSize{w, h};
        }
        case HostedElement::Kind::layout:
            return e.layout->sizeThatFits(p, proxies(e, nullptr));
        case HostedElement::Kind::labelButton:
            return e.children.empty() ? CGSize{} : sizeOf(*e.children[0], p);
        case HostedElement::Kind::modifier:
            break;
    }
    if (e.children.empty()) return {};
    HostedElement& content = *e.children[0];
    const auto& m = e.modifier;
    switch (m.kind) {
        case ModifierKind::padding: {
            const CGFloat h = edgeInset(m, Edge::leading) + edgeInset(m, Edge::trailing);
            const CGFloat v = edgeInset(m, Edge::top) + edgeInset(m, Edge::bottom);
            const CGSize inner = sizeOf(content, ProposedViewSize{shrink(p.width, h), shrink(p.height, v)});
            return CGSize{inner.width + h, inner.height + v};
        }
        case ModifierKind::frame: {
            const ProposedViewSize inner{m.width ? m.width : p.width, m.height ? m.height : p.height};
            const CGSize child = sizeOf(content, inner);
            return CGSize{m.width.value_or(child.width), m.height.value_or(child.height)};
        }
        case ModifierKind::flexFrame: {
            const auto& l = m.limits;
            const ProposedViewSize inner{flexProposal(p.width, l.idealWidth, l.minWidth, l.maxWidth),
                                         flexProposal(p.height, l.idealHeight, l.minHeight, l.maxHeight)};
            const CGSize child = sizeOf(content, inner);
            const auto width = [&] {
                if (!p.width && l.idealWidth) return clampTo(*l.idealWidth, l.minWidth, l.maxWidth);
                return flexAxis(p.width, child.width, l.minWidth, l.maxWidth);
            }();
            const auto height = [&] {
                if (!p.height && l.idealHeight) return clampTo(*l.idealHeight, l.minHeight, l.maxHeight);
                return flexAxis(p.height, child.height, l.minHeight, l.maxHeight);
            }();
            return CGSize{width, height};
        }
        case ModifierKind::fixedSize:
            return sizeOf(
                content, ProposedViewSize{m.horizontal ? std::nullopt : p.width, m.vertical ? std::nullopt : p.height});
        default:
            return sizeOf(content, p);
    }
}

CGSize sizeOf(HostedElement& e, ProposedViewSize p) {
    for (const auto& [proposal, size] : e.sizes)
        if (proposal == p) return size;
    const CGSize s = computeSize(e, p);
    // A stack asks most of its children three or four sizes, nested stacks a dozen.
    if (e.sizes.empty()) e.sizes.reserve(4);
    e.sizes.emplace_back(p, s);
    return s;
}

// ---- Sizes kept from the last pass ----

struct Signer {
    std::uint64_t value = 0x9e3779b97f4a7c15ULL;
    void add(std::uint64_t v) {
        // splitmix64 of the running value and the next word.
        std::uint64_t z = value ^ (v + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2));
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        value = z ^ (z >> 31);
    }
    void add(CGFloat v) {
        std::uint64_t bits = 0;
        static_assert(sizeof(bits) == sizeof(v));
        std::memcpy(&bits, &v, sizeof(v));
        add(bits);
    }
    void add(std::optional<CGFloat> v) {
        add(std::uint64_t(v.has_value()));
        if (v) add(*v);
    }
};

// Signs what an element's sizes and baselines depend on: its own layout values and, for a
// leaf, what its view measures. A subtree holding a representable (its measure is the
// program's) or a custom layout is not signed, so it is measured afresh at every pass. Leaves
// change only in a pass, so a signature taken while resolving holds for the sizes of the pass.
std::optional<std::uint64_t> signSubtree(HostedElement& e) {
    Signer s;
    s.add(std::uint64_t(e.kind));
    bool signable = true;
    for (auto& child : e.children) {
        const auto c = signSubtree(*child);
        if (c) {
            s.add(*c);
        } else {
            signable = false;
        }
    }
    s.add(std::uint64_t(e.children.size()));
    switch (e.kind) {
        case HostedElement::Kind::leaf:
            if (e.measure) {
                signable = false;
            } else if (e.label) {
                s.add(std::uint64_t(1));
                s.add(e.label->shownGeneration());
            } else if (dynamic_cast<ShapeView*>(e.view) || dynamic_cast<ChartView*>(e.view)) {
                s.add(std::uint64_t(2));
            } else {
                s.add(std::uint64_t(dynamic_cast<NSSlider*>(e.view) ? 3 : 4));
                const CGSize intrinsic = e.view ? e.view->intrinsicContentSize() : CGSize{};
                s.add(intrinsic.width);
                s.add(intrinsic.height);
                s.add(std::uint64_t(e.isSymbolImage));
                s.add(e.view ? e.view->firstBaselineOffsetFromTop() : CGFloat(0));
            }
            break;
        case HostedElement::Kind::spacer:
        case HostedElement::Kind::divider:
            s.add(std::uint64_t(e.axis));
            s.add(e.minLength);
            break;
        case HostedElement::Kind::stack:
            s.add(std::uint64_t(e.axis));
            s.add(std::uint64_t(e.hAlignment));
            s.add(std::uint64_t(e.vAlignment));
            s.add(e.spacing);
            break;
        case HostedElement::Kind::zstack:
        case HostedElement::Kind::scroll:
        case HostedElement::Kind::labelButton:
            break;
        case HostedElement::Kind::layout:
            signable = false;
            break;
        case HostedElement::Kind::modifier: {
            const auto& m = e.modifier;
            s.add(std::uint64_t(m.kind));
            s.add(std::uint64_t(m.edges));
            s.add(m.length);
            s.add(m.width);
            s.add(m.height);
            for (const auto& v : {m.limits.minWidth, m.limits.idealWidth, m.limits.maxWidth, m.limits.minHeight,
                                  m.limits.idealHeight, m.limits.maxHeight}) {
                s.add(v);
            }
            s.add(std::uint64_t(m.horizontal));
            s.add(std::uint64_t(m.vertical));
            s.add(std::uint64_t(m.alignment.horizontal));
            s.add(std::uint64_t(m.alignment.vertical));
            break;
        }
    }
    e.signature = signable ? std::optional<std::uint64_t>(s.value) : std::nullopt;
    return e.signature;
}

// An element of the new pass takes over the sizes its counterpart of the last pass computed
// when both have one signature. Counterparts are found by identity, level by level; the
// signature alone decides, so an identity that stands twice does no harm.
void takeOverSizes(HostedElement& now, HostedElement& before) {
    if (now.signature && now.signature == before.signature && now.sizes.empty()) now.sizes = std::move(before.sizes);
    std::optional<std::unordered_map<std::string_view, HostedElement*>> byIdentity;
    for (std::size_t i = 0; i < now.children.size(); ++i) {
        HostedElement& child = *now.children[i];
        HostedElement* counterpart = nullptr;
        if (i < before.children.size() && before.children[i]->identity == child.identity) {
            counterpart = before.children[i].get();
        } else {
            // Rows came or went: look the rest up by identity.
            if (!byIdentity) {
                byIdentity.emplace();
                for (auto& b : before.children) byIdentity->emplace(b->identity, b.get());
            }
            const auto it = byIdentity->find(child.identity);
            if (it != byIdentity->end()) counterpart = it->second;
        }
        if (counterpart) takeOverSizes(child, *counterpart);
    }
}

// The children's rectangles in the element's own coordinates (origin at its top left).
std::vector<CGRect> arrange(HostedElement& e, CGSize size) {
    std::vector<CGRect> rects;
    const ProposedViewSize p{size.width, size.height};
    switch (e.kind) {
        case HostedElement::Kind::stack: {
            const auto sizes = stackChildSizes(e, p);
            const bool baseline = baselineAligned(e);
            CGFloat maxBaseline = 0;
            std::vector<CGFloat> baselines(sizes.size());
            if (baseline) {
                for (std::size_t i = 0; i < sizes.size(); ++i) {
                    baselines[i] = baselineOf(*e.children[i], sizes[i]);
                    maxBaseline = std::max(maxBaseline, baselines[i]);
                }
            }
            CGFloat at = 0;
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                const CGSize s = sizes[i];
                CGFloat crossAt = 0;
                const CGFloat room = across(size, e.axis) - across(s, e.axis);
                if (e.axis == ViewNode::Axis::vertical) {
                    if (e.hAlignment == HorizontalAlignment::center) crossAt = std::round(room / 2);
                    if (e.hAlignment == HorizontalAlignment::trailing) crossAt = room;
                    rects.emplace_back(crossAt, at, s.width, s.height);
                } else {
                    if (baseline) {
                        crossAt = maxBaseline - baselines[i];
                    } else if (e.vAlignment == VerticalAlignment::center) {
                        crossAt = std::round(room / 2);
                    } else if (e.vAlignment == VerticalAlignment::bottom) {
                        crossAt = room;
                    }
                    rects.emplace_back(at, crossAt, s.width, s.height);
                }
                at += along(s, e.axis) + e.spacing;
            }
            return rects;
        }
        case HostedElement::Kind::zstack:
            for (auto& c : e.children) {
                const CGSize s = sizeOf(*c, p);
                const CGPoint o = aligned(e.alignment, size, s);
                rects.emplace_back(o.x, o.y, s.width, s.height);
            }
            return rects;
        case HostedElement::Kind::scroll:
            if (!e.children.empty()) {
                const CGSize content = sizeOf(*e.children[0], ProposedViewSize{size.width, std::nullopt});
                rects.emplace_back(0, 0, std::max(content.width, size.width), content.height);
            }
            return rects;
        case HostedElement::Kind::layout: {
            rects.assign(e.children.size(), CGRect::zero());
            const auto fills = e.layout->placeSubviews(CGRect(0, 0, size.width, size.height), p, proxies(e, &rects));
            if (e.decorations) {
                e.decorations->fills = fills;
                e.decorations->setNeedsDisplay(true);
            }
            return rects;
        }
        case HostedElement::Kind::labelButton:
            if (!e.children.empty()) rects.emplace_back(0, 0, size.width, size.height);
            return rects;
        case HostedElement::Kind::modifier:
            break;
        default:
            return rects;
    }
    if (e.children.empty()) return rects;
    HostedElement& content = *e.children[0];
    const auto& m = e.modifier;
    switch (m.kind) {
        case ModifierKind::padding: {
            const CGFloat l = edgeInset(m, Edge::leading), t = edgeInset(m, Edge::top);
            const CGFloat w = std::max<CGFloat>(size.width - l - edgeInset(m, Edge::trailing), 0);
            const CGFloat h = std::max<CGFloat>(size.height - t - edgeInset(m, Edge::bottom), 0);
            const CGSize inner = sizeOf(content, ProposedViewSize{w, h});
            rects.emplace_back(l, t, inner.width, inner.height);
            return rects;
        }
        case ModifierKind::frame:
        case ModifierKind::flexFrame: {
            CGSize inner;
            if (m.kind == ModifierKind::frame) {
                inner = sizeOf(content, ProposedViewSize{size.width, size.height});
            } else {
                const auto& l = m.limits;
                inner = sizeOf(content, ProposedViewSize{clampTo(size.width, l.minWidth, l.maxWidth),
                                                         clampTo(size.height, l.minHeight, l.maxHeight)});
                // A pop-up button fills the width a minimum gives it, as the platform's does.
                if (content.kind == HostedElement::Kind::leaf && dynamic_cast<NSPopUpButton*>(content.view) &&
                    l.minWidth) {
                    inner.width = std::max(inner.width, std::min(size.width, *l.minWidth));
                }
            }
            const CGPoint o = aligned(m.alignment, size, inner);
            rects.emplace_back(o.x, o.y, inner.width, inner.height);
            return rects;
        }
        case ModifierKind::fixedSize: {
            const CGSize inner = sizeOf(
                content, ProposedViewSize{m.horizontal ? std::nullopt : p.width, m.vertical ? std::nullopt : p.height});
            rects.emplace_back(0, 0, inner.width, inner.height);
            return rects;
        }
        case ModifierKind::background:
        case ModifierKind::overlay: {
            rects.emplace_back(0, 0, size.width, size.height);
            if (e.children.size() > 1) {
                const CGSize d = sizeOf(*e.children[1], p);
                const CGPoint o = aligned(m.alignment, size, d);
                rects.emplace_back(o.x, o.y, d.width, d.height);
            }
            return rects;
        }
        default:
            rects.emplace_back(0, 0, size.width, size.height);
            return rects;
    }
}

CGFloat baselineOf(HostedElement& e, CGSize size) {
    if (e.kind == HostedElement::Kind::leaf) {
        if (e.label) return e.label->firstBaselineOffsetFromTop();
        if (e.view && !e.isSymbolImage) {
            const CGFloat b = e.view->firstBaselineOffsetFromTop();
            if (b > 0) return b;
        }
        return size.height;
    }
    if (e.children.empty() || e.kind == HostedElement::Kind::spacer || e.kind == HostedElement::Kind::divider)
        return size.height;
    const auto rects = arrange(e, size);
    if (rects.empty()) return size.height;
    std::size_t first = 0;
    if (baselineAligned(e)) {
        CGFloat best = kInfinity;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const CGFloat b = rects[i].minY() + baselineOf(*e.children[i], rects[i].size);
            if (b < best) best = b;
        }
        return best;
    }
    return rects[first].minY() + baselineOf(*e.children[first], rects[first].size);
}

// Places the element's views; `r` is in the coordinates of the container view its views are in.
void place(HostedElement& e, CGRect r) {
    r = CGRect(std::round(r.minX()), std::round(r.minY()), std::round(r.width()), std::round(r.height()));
    CGPoint origin = r.origin;
    if (e.kind == HostedElement::Kind::divider) {
        if (auto* fill = dynamic_cast<FillView*>(e.view)) {
            fill->fills = {LayoutDecoration{CGRect(0, 0, r.width(), r.height()), *NSColor::system("separator")}};
        }
    }
    if (e.view) {
        e.view->setFrame(r);
        if (e.kind != HostedElement::Kind::leaf && e.kind != HostedElement::Kind::labelButton) origin = CGPoint{0, 0};
    }
    if (e.kind == HostedElement::Kind::layout && e.decorations) {
        e.decorations->setFrame(r);
    }
    if (e.kind == HostedElement::Kind::leaf) return;
    const auto rects = arrange(e, r.size);
    if (auto* scrollView = e.kind == HostedElement::Kind::scroll ? dynamic_cast<NSScrollView*>(e.view) : nullptr) {
        // The content is the document: it keeps the scroll position the clip view holds.
        scrollView->tile();
        if (NSView* document = scrollView->documentView()) {
            document->setFrameSize(rects.empty() ? CGSize{} : rects[0].size);
            scrollView->contentView()->reflectDocument();
        }
        for (std::size_t i = 0; i < rects.size() && i < e.children.size(); ++i) place(*e.children[i], rects[i]);
        return;
    }
    for (std::size_t i = 0; i < rects.size() && i < e.children.size(); ++i) {
        place(*e.children[i], rects[i].offsetBy(origin.x, origin.y));
    }
}

NSAttributedString::Attributes baseAttributes(const ResolveEnv& env, const Font& font) {
    return {{NSAttributedString::NSFontAttributeName, font.nsFont()},
            {NSAttributedString::NSForegroundColorAttributeName, env.style.resolve(env.tint)}};
}

// Runs keep their own attributes; where they name no font or colour, the environment's apply.
NSAttributedString withBase(const NSAttributedString& text, const NSAttributedString::Attributes& base) {
    NSAttributedString out;
    for (const auto& run : text.runs()) {
        NSAttributedString::Attributes attributes = base;
        for (const auto& [key, value] : run.attributes) attributes[key] = value;
        // Links are drawn in the link colour, whatever the text around them is drawn in.
        if (run.attributes.count(NSAttributedString::NSLinkAttributeName)) {
            attributes[NSAttributedString::NSForegroundColorAttributeName] = *NSColor::system("link");
        }
        out.append(NSAttributedString::fromUtf16(text.substringWithRange(run.range), attributes));
    }
    return out;
}

}  // namespace

// ---- Evaluation and reconciliation ----

namespace {

class Resolver {
public:
    Resolver(NSHostingView& host, std::map<std::string, IdentityStorage>& storage,
             std::map<std::string, HostedViewRecord>& views,
             std::map<std::string, std::shared_ptr<NSHostingView::Represented>>& represented,
             std::weak_ptr<HostInvalidator> invalidator, NSHostingView::Pass& pass)
        : host_(host),
          storage_(storage),
          views_(views),
          represented_(represented),
          invalidator_(std::move(invalidator)),
          pass_(pass) {}

    // The state slots, view records and representables this pass reached, by address (the
    // maps' nodes stay put): looking up long identities in sets of strings cost a pass more
    // than the rest of its bookkeeping.
    std::unordered_set<const void*> seen;
    std::vector<NSHostingView::AlertState> alerts;
    std::vector<std::pair<std::string, std::shared_ptr<const LifecycleHook>>> hooks;

    std::unique_ptr<HostedElement> resolveRoot(const AnyView& root, const ResolveEnv& env) {
        std::vector<std::unique_ptr<HostedElement>> out;
        container_ = &host_;
        resolveInto(out, root, "", env, ViewNode::Axis::vertical);
        std::unique_ptr<HostedElement> content;
        if (out.size() == 1) {
            content = std::move(out.front());
        } else if (!out.empty()) {
            // Several views at the root stand in a vertical stack, as in a window.
            content = std::make_unique<HostedElement>();
            content->kind = HostedElement::Kind::stack;
            content->identity = "/";
            content->children = std::move(out);
        }
        // Sheets lie over the whole host, drawn after the content; they do not change its size.
        const auto dialogs = pass_.dialogs;
        for (const auto& [identity, dialog] : dialogs) {
            ResolveEnv sheetEnv;
            sheetEnv.values = env.values;
            if (auto sheet = single(dialogSheet(*dialog), identity + "/sheet", sheetEnv, ViewNode::Axis::vertical)) {
                pass_.sheets.push_back(std::move(sheet));
            }
        }
        // Alerts are drawn as the same sheet, with their own buttons only: one that has no
        // cancel role among them takes its last as the cancel button rather than gaining one.
        const auto shownAlerts = alerts;
        for (const auto& alert : shownAlerts) {
            DialogSpec dialog{alert.content.title, *alert.isPresented, Visibility::visible, alert.content.buttons,
                              alert.content.message};
            const bool hasCancel = std::any_of(dialog.buttons.begin(), dialog.buttons.end(),
                                               [](const DialogButton& b) { return b.role == ButtonRole::cancel; });
            if (!hasCancel && !dialog.buttons.empty()) dialog.buttons.back().role = ButtonRole::cancel;
            ResolveEnv sheetEnv;
            sheetEnv.values = env.values;
            if (auto sheet =
                    single(dialogSheet(dialog), alert.identity + "/sheet", sheetEnv, ViewNode::Axis::vertical)) {
                pass_.sheets.push_back(std::move(sheet));
            }
        }
        return content;
    }

private:
    // Appends the non-empty views of one slot: groups and lists spread into the list.
    void resolveInto(std::vector<std::unique_ptr<HostedElement>>& out, const AnyView& view, const std::string& path,
                     const ResolveEnv& env, ViewNode::Axis axis) {
        const ViewNode* node = view.node().get();
        if (!node) return;
        switch (node->kind) {
            case NodeKind::empty:
                return;
            case NodeKind::group:
                for (std::size_t i = 0; i < node->children.size(); ++i) {
                    resolveInto(out, node->children[i], path + "/" + std::to_string(i), env, axis);
                }
                return;
            case NodeKind::forEach:
                for (std::size_t i = 0; i < node->children.size(); ++i) {
                    resolveInto(out, node->children[i], path + "/#" + node->childIds[i], env, axis);
                }
                return;
            case NodeKind::component: {
                const std::string identity = path + ":" + node->typeName;
                auto& slot = storage_[identity];
                seen.insert(&slot);
                ViewContext context(identity, slot, invalidator_, env.values);
                const AnyView body = node->body(context);
                resolveInto(out, body, identity + "/", env, axis);
                return;
            }
            default:
                break;
        }
        if (auto e = resolveOne(*node, path, env, axis)) out.push_back(std::move(e));
    }

    std::vector<std::unique_ptr<HostedElement>> resolveChildren(const ViewNode& node, const std::string& identity,
                                                                const ResolveEnv& env, ViewNode::Axis axis) {
        std::vector<std::unique_ptr<HostedElement>> out;
        ResolveEnv inner = env;
        inner.container = identity;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            resolveInto(out, node.children[i], identity + "/" + std::to_string(i), inner, axis);
        }
        return out;
    }

    // The view of an identity, kept while its kind stays; a new one otherwise.
    template <class V>
    V& materialise(const std::string& identity, const std::string& kind, const ResolveEnv& env,
                   const std::function<std::shared_ptr<V>()>& make) {
        auto& record = views_[identity];
        seen.insert(&record);
        V* typed = record.kind == kind ? dynamic_cast<V*>(record.view.get()) : nullptr;
        if (!typed) {
            if (record.view) record.view->removeFromSuperview();
            auto made = make();
            typed = made.get();
            record.view = std::move(made);
        }
        record.kind = kind;
        record.identity = identity;
        record.text.clear();
        record.attributed.reset();
        record.font.reset();
        record.style = env.style.name();
        record.color = env.style.resolve(env.tint);
        record.enabled = env.values.isEnabled;
        record.help = env.help;
        record.accessibilityLabel = env.accessibilityLabel;
        record.accessibilityHidden = env.accessibilityHidden;
        record.focusable = env.focusable;
        record.labelHidden = env.labelsHidden;
        record.symbolFill = false;
        record.selected = env.values.isSelected;
        record.container = env.container;
        typed->setToolTip(env.help);
        typed->setAccessibilityLabel(env.accessibilityLabel);
        typed->setAccessibilityElement(!env.accessibilityHidden);
        pass_.order[container_].push_back(record.view);
        pass_.drawOrder.push_back(identity);
        return *typed;
    }

    HostedViewRecord& record(const std::string& identity) { return views_[identity]; }

    std::function<void(const std::string&)> opener(const ResolveEnv& env) {
        EnvironmentValues values = env.values;
        return [values](const std::string& url) { values.openURL(url); };
    }

    Font fontOf(const ResolveEnv& env) const { return env.font.value_or(Font::body()); }

    std::unique_ptr<HostedElement> text(const ViewNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& label = materialise<HostedLabel>(identity, "Text", env, [] { return std::make_shared<HostedLabel>(); });
        const Font font = fontOf(env);
        const auto base = baseAttributes(env, font);
        NSAttributedString value;
        switch (node.textSource) {
            case ViewNode::TextSource::verbatim:
                value = NSAttributedString(unicode::repairUtf8(node.text), base);
                break;
            case ViewNode::TextSource::localized:
                value = withBase(inlineMarkdown(NSLocalizedString(node.text, ""), font), base);
                break;
            case ViewNode::TextSource::attributed:
                value = withBase(*node.attributed, base);
                break;
        }
        const bool wraps = !env.lineLimitSet || !env.lineLimit || *env.lineLimit != 1;
        label.setShown(value, wraps ? NSLineBreakMode::byWordWrapping : oneLineMode(value, env),
                       env.lineLimitSet && env.lineLimit ? *env.lineLimit : 0, font.nsFont());
        label.openLink = opener(env);
        label.wholeLink = false;
        auto& r = record(identity);
        r.text = value.string();
        r.attributed = value;
        r.font = font;
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &label;
        e->label = &label;
        return e;
    }

    std::unique_ptr<HostedElement> link(const ViewNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& label = materialise<HostedLabel>(identity, "Link", env, [] { return std::make_shared<HostedLabel>(); });
        const Font font = fontOf(env);
        auto attributes = baseAttributes(env, font);
        attributes[NSAttributedString::NSForegroundColorAttributeName] = *NSColor::system("link");
        attributes[NSAttributedString::NSLinkAttributeName] = node.url;
        const NSAttributedString value(unicode::repairUtf8(node.title), attributes);
        label.setShown(value, NSLineBreakMode::byWordWrapping, 0, font.nsFont());
        label.openLink = opener(env);
        label.wholeLink = true;
        auto& r = record(identity);
        r.text = value.string();
        r.attributed = value;
        r.font = font;
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &label;
        e->label = &label;
        return e;
    }

    std::unique_ptr<HostedElement> image(const ViewNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& view =
            materialise<HostedImageView>(identity, "Image", env, [] { return std::make_shared<HostedImageView>(); });
        const Font font = fontOf(env);
        std::optional<NSImage> image =
            node.isSymbol ? NSImage::systemSymbol(node.imageName) : NSImage::named(node.imageName);
        if (!(view.image() == image)) view.setImage(image);
        // A symbol is drawn a little taller than its font's size.
        view.side = node.isSymbol ? std::round(font.size * 1.15) : 0;
        view.setContentTintColor(node.isSymbol ? std::optional<NSColor>(env.style.resolve(env.tint)) : std::nullopt);
        view.invalidateIntrinsicContentSize();
        auto& r = record(identity);
        r.text = node.imageName;
        r.font = font;
        r.symbolFill = node.isSymbol && (node.symbolFill || node.imageName.ends_with(".fill"));
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &view;
        e->isSymbolImage = node.isSymbol;
        return e;
    }

    std::unique_ptr<HostedElement> shape(const ViewNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& view = materialise<ShapeView>(identity, "Shape", env, [] { return std::make_shared<ShapeView>(); });
        view.cornerRadius = node.shape.cornerRadius;
        view.mode = int(node.shapeMode);
        view.color = node.shapeColor ? std::optional<NSColor>(node.shapeColor->color) : std::nullopt;
        view.gradient = node.shapeColor && node.shapeColor->isGradient;
        view.lineWidth = node.lineWidth;
        view.setNeedsDisplay(true);
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &view;
        return e;
    }

    std::unique_ptr<HostedElement> divider(const std::string& identity, const ResolveEnv& env, ViewNode::Axis axis) {
        auto& view = materialise<FillView>(identity, "Divider", env, [] { return std::make_shared<FillView>(); });
        auto e = std::make_unique<HostedElement>();
        e->kind = HostedElement::Kind::divider;
        e->identity = identity;
        e->view = &view;
        e->axis = axis;
        return e;
    }

    void configureButton(NSButton& button, const ViewNode& node, const ResolveEnv& env) {
        const bool bordered = env.buttonStyle == ButtonStyle::automatic || env.buttonStyle == ButtonStyle::bordered;
        button.setBordered(bordered);
        button.setControlSize(nsControlSize(env.controlSize));
        button.setEnabled(env.values.isEnabled);
        button.setKeyEquivalent(node.role == ButtonRole::cancel ? "\x1b" : "");
        auto action = node.action;
        std::weak_ptr<HostInvalidator> invalidator = invalidator_;
        button.setAction([action, invalidator](NSControl&) {
            if (action) action();
            if (auto h = invalidator.lock()) h->setNeedsUpdate();
        });
    }

    std::unique_ptr<HostedElement> button(const ViewNode& node, const std::string& identity, const ResolveEnv& env) {
        if (!node.children.empty()) {
            // A view label: the label draws, a transparent button above it takes the click.
            auto e = std::make_unique<HostedElement>();
            e->kind = HostedElement::Kind::labelButton;
            e->identity = identity;
            ResolveEnv inner = env;
            inner.container = identity;
            std::vector<std::unique_ptr<HostedElement>> label;
            const std::size_t labelViewsFrom = pass_.drawOrder.size();
            resolveInto(label, node.children[0], identity + "/label", inner, ViewNode::Axis::vertical);
            if (label.size() == 1) {
                e->children = std::move(label);
            } else if (!label.empty()) {
                auto stack = std::make_unique<HostedElement>();
                stack->kind = HostedElement::Kind::stack;
                stack->identity = identity + "/label";
                stack->children = std::move(label);
                e->children.push_back(std::move(stack));
            }
            // The title is the first text of the label in identity order. Only the views the
            // label just materialised are looked at: a walk over every view of the host made a
            // pass quadratic in the number of label buttons.
            std::string title;
            const std::string* titleIdentity = nullptr;
            const std::string labelPrefix = identity + "/label";
            for (std::size_t i = labelViewsFrom; i < pass_.drawOrder.size(); ++i) {
                const std::string& id = pass_.drawOrder[i];
                if (!id.starts_with(labelPrefix)) continue;
                const auto found = views_.find(id);
                if (found == views_.end() || found->second.kind != "Text" || found->second.text.empty()) continue;
                if (!titleIdentity || id < *titleIdentity) {
                    titleIdentity = &id;
                    title = found->second.text;
                }
            }
            auto& b = materialise<LabelButton>(identity, "Button", env, [] { return std::make_shared<LabelButton>(); });
            configureButton(b, node, env);
            b.setBordered(false);
            b.NSButton::setTitle(title);
            record(identity).text = title;
            e->view = &b;
            return e;
        }
        auto& b = materialise<NSButton>(identity, "Button", env, [] { return std::make_shared<NSButton>(); });
        configureButton(b, node, env);
        const std::string title = unicode::repairUtf8(node.title);
        if (b.title() != title) b.setTitle(title);
        if (node.role == ButtonRole::destructive) {
            b.setAttributedTitle(NSAttributedString(
                title, {{NSAttributedString::NSForegroundColorAttributeName, *NSColor::system("systemRed")}}));
        } else {
            b.setAttributedTitle(std::nullopt);
        }
        auto& r = record(identity);
        r.text = title;
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &b;
        return e;
    }

    // A control with a shown label stands beside its label in a row.
    std::unique_ptr<HostedElement> labelled(const ViewNode& node, const std::string& identity, const ResolveEnv& env,
                                            std::unique_ptr<HostedElement> control) {
        if (env.labelsHidden || node.title.empty()) return control;
        auto row = std::make_unique<HostedElement>();
        row->kind = HostedElement::Kind::stack;
        row->axis = ViewNode::Axis::horizontal;
        row->identity = identity + "/row";
        ResolveEnv inner = env;
        inner.container = row->identity;
        auto label = std::make_shared<ViewNode>();
        label->kind = NodeKind::text;
        label->typeName = "Text";
        label->text = node.title;
        row->children.push_back(text(*label, identity + "/label:Text", inner));
        record(control->identity).container = row->identity;
        row->children.push_back(std::move(control));
        return row;
    }

    std::unique_ptr<HostedElement> toggle(const ViewNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& s = materialise<NSSwitch>(identity, "Toggle", env, [] { return std::make_shared<NSSwitch>(); });
        s.setControlSize(nsControlSize(env.controlSize));
        s.setEnabled(env.values.isEnabled);
        s.setState(node.isOn->wrappedValue() ? NSSwitch::StateValue::on : NSSwitch::StateValue::off);
        auto binding = *node.isOn;
        std::weak_ptr<HostInvalidator> invalidator = invalidator_;
        s.setAction([binding, invalidator](NSControl& sender) {
            binding.setWrappedValue(static_cast<NSSwitch&>(sender).isOn());
            // The next pass shows the binding's value, so a refused change puts the switch back.
            if (auto h = invalidator.lock()) h->setNeedsUpdate();
        });
        record(identity).text = unicode::repairUtf8(node.title);
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &s;
        return labelled(node, identity, env, std::move(e));
    }

    std::unique_ptr<HostedElement> picker(const ViewNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& p = materialise<NSPopUpButton>(identity, "Picker", env, [] { return std::make_shared<NSPopUpButton>(); });
        p.setControlSize(nsControlSize(env.controlSize));
        p.setEnabled(env.values.isEnabled);
        // The menu's rows: a separator before each section after the first, a header line
        // where a section has one, then its options. An empty title marks a separator.
        struct Row {
            enum class Kind { separator, header, option } kind;
            std::string title;
            std::int64_t tag = 0;
        };
        std::vector<Row> rows;
        for (std::size_t s = 0; s < node.sections.size(); ++s) {
            const auto& section = node.sections[s];
            if (s > 0) rows.push_back({Row::Kind::separator, {}, 0});
            if (!section.header.empty()) rows.push_back({Row::Kind::header, unicode::repairUtf8(section.header), 0});
            for (const auto& option : section.options) {
                rows.push_back({Row::Kind::option, unicode::repairUtf8(option.title), option.tag});
            }
        }
        const auto& items = p.menu()->items();
        bool same = items.size() == rows.size();
        for (std::size_t i = 0; same && i < rows.size(); ++i) {
            const bool separator = rows[i].kind == Row::Kind::separator;
            same = items[i]->isSeparatorItem() == separator && items[i]->title == rows[i].title &&
                   (items[i]->action != nullptr) == (rows[i].kind == Row::Kind::option);
        }
        if (!same) {
            p.removeAllItems();
            for (const auto& row : rows) {
                switch (row.kind) {
                    case Row::Kind::separator:
                        p.menu()->addItem(NSMenuItem::separator());
                        break;
                    case Row::Kind::header: {
                        auto header = std::make_shared<NSMenuItem>(row.title);
                        header->isEnabled = false;
                        p.menu()->addItem(std::move(header));
                        break;
                    }
                    case Row::Kind::option:
                        p.addItem(row.title);
                        break;
                }
            }
            p.invalidateIntrinsicContentSize();
        }
        // The first row of the selected tag shows; a tag no option has shows none.
        const std::int64_t current = node.selection->wrappedValue();
        std::int64_t index = -1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind != Row::Kind::option) continue;
            items[i]->tag = rows[i].tag;
            if (index < 0 && rows[i].tag == current) index = std::int64_t(i);
        }
        p.selectItem(index);
        auto binding = *node.selection;
        std::weak_ptr<HostInvalidator> invalidator = invalidator_;
        p.setAction([binding, invalidator](NSControl& sender) {
            auto& popUp = static_cast<NSPopUpButton&>(sender);
            const auto chosen = popUp.indexOfSelectedItem();
            const auto& menuItems = popUp.menu()->items();
            if (chosen >= 0 && std::size_t(chosen) < menuItems.size() && menuItems[std::size_t(chosen)]->action) {
                binding.setWrappedValue(menuItems[std::size_t(chosen)]->tag);
            }
            if (auto h = invalidator.lock()) h->setNeedsUpdate();
        });
        record(identity).text = unicode::repairUtf8(node.title);
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &p;
        return labelled(node, identity, env, std::move(e));
    }

    // The view is made with its coordinator at the identity's first pass and refreshed at
    // every pass.
    std::unique_ptr<HostedElement> representable(const ViewNode& node, const std::string& identity,
                                                 const ResolveEnv& env) {
        const auto& r = *node.representable;
        auto& slot = represented_[identity];
        seen.insert(&slot);
        // Its record stays while it does, even in a pass where it has no view.
        if (const auto it = views_.find(identity); it != views_.end()) seen.insert(&it->second);
        if (!slot) {
            slot = std::make_shared<NSHostingView::Represented>();
            slot->coordinator = r.makeCoordinator();
            slot->view = r.make(slot->coordinator, env.values);
        }
        slot->dismantle = r.dismantle;
        if (!slot->view) return nullptr;
        auto made = slot->view;
        auto& view = materialise<NSView>(identity, "Representable", env, [made] { return made; });
        r.update(view, slot->coordinator, env.values);
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &view;
        std::weak_ptr<NSHostingView::Represented> weak = slot;
        auto sizeThatFits = r.sizeThatFits;
        auto values = env.values;
        e->measure = [weak, sizeThatFits, values](ProposedViewSize p) -> CGSize {
            auto held = weak.lock();
            if (!held || !held->view) return {};
            if (sizeThatFits) {
                if (auto answer = sizeThatFits(p, *held->view, held->coordinator, values)) return *answer;
            }
            // An axis without a natural size takes what it is offered, as a shape does.
            const CGSize intrinsic = held->view->intrinsicContentSize();
            const auto pick = [](CGFloat natural, std::optional<CGFloat> offer) -> CGFloat {
                if (natural >= 0) return natural;
                return offer && std::isfinite(*offer) ? std::max<CGFloat>(*offer, 0) : 10;
            };
            return CGSize{pick(intrinsic.width, p.width), pick(intrinsic.height, p.height)};
        };
        return e;
    }

    // A modifier that holds its subtree in a view of its own (clip, shadow, opacity, scroll).
    template <class Fn>
    void inContainer(NSView* container, Fn&& fn) {
        NSView* saved = container_;
        container_ = container;
        fn();
        container_ = saved;
    }

    std::unique_ptr<HostedElement> modified(const ViewNode& node, const std::string& identity, ResolveEnv env,
                                            ViewNode::Axis axis) {
        const auto& m = node.modifier;
        const AnyView& content = node.children[0];
        std::string inner = identity + "." + std::to_string(int(m.kind));
        switch (m.kind) {
            case ModifierKind::font:
                env.font = m.font;
                return single(content, identity, env, axis);
            case ModifierKind::foregroundStyle:
                env.style = m.style;
                return single(content, identity, env, axis);
            case ModifierKind::lineLimit:
                env.lineLimit = m.lines;
                env.lineLimitSet = true;
                return single(content, identity, env, axis);
            case ModifierKind::truncationMode:
                env.truncationMode = m.truncation;
                return single(content, identity, env, axis);
            case ModifierKind::disabled:
                env.values.isEnabled = env.values.isEnabled && !m.flag;
                return single(content, identity, env, axis);
            case ModifierKind::help:
                env.help = m.text;
                return single(content, identity, env, axis);
            case ModifierKind::accessibilityLabel:
                env.accessibilityLabel = m.text;
                return single(content, identity, env, axis);
            case ModifierKind::accessibilityHidden:
                env.accessibilityHidden = m.flag;
                return single(content, identity, env, axis);
            case ModifierKind::focusable:
                env.focusable = m.flag;
                return single(content, identity, env, axis);
            case ModifierKind::tint:
                env.tint = m.color;
                return single(content, identity, env, axis);
            case ModifierKind::buttonStyle:
                env.buttonStyle = m.buttonStyle;
                return single(content, identity, env, axis);
            case ModifierKind::controlSize:
                env.controlSize = m.controlSize;
                return single(content, identity, env, axis);
            case ModifierKind::labelsHidden:
                env.labelsHidden = true;
                return single(content, identity, env, axis);
            case ModifierKind::openURL:
                env.values.openURLHandlers.insert(env.values.openURLHandlers.begin(), m.openURL);
                return single(content, identity, env, axis);
            case ModifierKind::id:
                return single(content, identity + "#" + m.text, env, axis);
            case ModifierKind::confirmationDialog:
                if (m.dialog && m.dialog->isPresented.wrappedValue()) pass_.dialogs.emplace_back(inner, m.dialog);
                return single(content, identity, env, axis);
            case ModifierKind::alert: {
                const int n = alertsAt_[identity]++;
                if (m.isPresented && m.alert && m.isPresented->wrappedValue()) {
                    alerts.push_back({identity + "!alert" + std::to_string(n), *m.alert, *m.isPresented, 0});
                }
                return single(content, identity, env, axis);
            }
            case ModifierKind::lifecycle: {
                // Keyed by where it stands; modifiers stacked on one view count up.
                const std::string key = identity + ".life" + std::to_string(lifecycleSeen_[identity]++);
                if (m.lifecycle) hooks.emplace_back(key, m.lifecycle);
                return single(content, identity, env, axis);
            }
            case ModifierKind::environment:
                if (m.transformEnvironment) m.transformEnvironment(env.values);
                return single(content, identity, env, axis);
            default:
                break;
        }
        auto e = std::make_unique<HostedElement>();
        e->kind = HostedElement::Kind::modifier;
        e->identity = inner;
        e->modifier = m;
        e->axis = axis;
        NSView* container = nullptr;
        if (m.kind == ModifierKind::clip || m.kind == ModifierKind::shadow || m.kind == ModifierKind::opacity) {
            auto& view = materialise<ContainerView>(inner,
                                                    m.kind == ModifierKind::clip     ? "Clip"
                                                    : m.kind == ModifierKind::shadow ? "Shadow"
                                                                                     : "Opacity",
                                                    env, [] { return std::make_shared<ContainerView>(); });
            view.setWantsLayer(true);
            auto layer = view.layer();
            if (m.kind == ModifierKind::clip) {
                layer->setCornerRadius(m.radius);
                layer->setCornerCurve(CALayerCornerCurve::continuous);
                layer->setMasksToBounds(true);
            } else if (m.kind == ModifierKind::shadow) {
                layer->setShadowColor(m.color.cgColor());
                layer->setShadowOpacity(1);
                layer->setShadowRadius(m.radius);
                layer->setShadowOffset(CGSize{m.x, m.y});
            } else {
                view.setAlphaValue(m.length);
            }
            container = &view;
            e->view = &view;
        }
        const auto resolveContent = [&] {
            if (auto c = single(content, inner + "/content", env, axis)) {
                e->children.push_back(std::move(c));
            } else {
                e->children.push_back(std::make_unique<HostedElement>());
                e->children.back()->kind = HostedElement::Kind::zstack;
            }
        };
        const auto resolveDecoration = [&] {
            ResolveEnv decorationEnv = env;
            if (auto d = single(m.decoration, inner + "/decoration", decorationEnv, axis)) {
                e->children.push_back(std::move(d));
            }
        };
        if (container) {
            inContainer(container, resolveContent);
        } else if (m.kind == ModifierKind::background) {
            // Drawn behind: materialised first; laid out as the second child.
            std::vector<std::unique_ptr<HostedElement>> decoration;
            resolveInto(decoration, m.decoration, inner + "/decoration", env, axis);
            resolveContent();
            if (decoration.size() == 1) e->children.push_back(std::move(decoration.front()));
        } else if (m.kind == ModifierKind::overlay) {
            resolveContent();
            resolveDecoration();
        } else {
            resolveContent();
        }
        if (m.kind == ModifierKind::shadow && e->view) {
            // The shadow of what the subtree draws: its clip's rounded shape when it has one.
            CGFloat radius = 0;
            const HostedElement* child = e->children.empty() ? nullptr : e->children[0].get();
            while (
                child && child->kind == HostedElement::Kind::modifier &&
                (child->modifier.kind == ModifierKind::overlay || child->modifier.kind == ModifierKind::background)) {
                child = child->children.empty() ? nullptr : child->children[0].get();
            }
            if (child && child->kind == HostedElement::Kind::modifier && child->modifier.kind == ModifierKind::clip) {
                radius = child->modifier.radius;
            }
            shadowRadii_[e->view] = radius;
        }
        return e;
    }

    std::unique_ptr<HostedElement> single(const AnyView& view, const std::string& path, const ResolveEnv& env,
                                          ViewNode::Axis axis) {
        std::vector<std::unique_ptr<HostedElement>> out;
        resolveInto(out, view, path, env, axis);
        if (out.empty()) return nullptr;
        if (out.size() == 1) return std::move(out.front());
        auto stack = std::make_unique<HostedElement>();
        stack->kind = HostedElement::Kind::stack;
        stack->identity = path + ":Group";
        stack->axis = axis;
        stack->children = std::move(out);
        return stack;
    }

    std::unique_ptr<HostedElement> resolveOne(const ViewNode& node, const std::string& path, const ResolveEnv& env,
                                              ViewNode::Axis axis) {
        const std::string identity = path + ":" + node.typeName;
        switch (node.kind) {
            case NodeKind::text:
                return text(node, identity, env);
            case NodeKind::link:
                return link(node, identity, env);
            case NodeKind::image:
                return image(node, identity, env);
            case NodeKind::shape:
                return shape(node, identity, env);
            case NodeKind::divider:
                return divider(
                    identity, env,
                    axis == ViewNode::Axis::vertical ? ViewNode::Axis::vertical : ViewNode::Axis::horizontal);
            case NodeKind::button:
                return button(node, identity, env);
            case NodeKind::toggle:
                return toggle(node, identity, env);
            case NodeKind::picker:
                return picker(node, identity, env);
            case NodeKind::spacer: {
                auto e = std::make_unique<HostedElement>();
                e->kind = HostedElement::Kind::spacer;
                e->identity = identity;
                e->axis = axis;
                e->minLength = node.minLength.value_or(kSpacerMinimum);
                return e;
            }
            case NodeKind::stack: {
                auto e = std::make_unique<HostedElement>();
                e->kind = HostedElement::Kind::stack;
                e->identity = identity;
                e->axis = node.axis;
                e->hAlignment = node.hAlignment;
                e->vAlignment = node.vAlignment;
                e->spacing = node.spacing.value_or(kDefaultSpacing);
                e->children = resolveChildren(node, identity, env, node.axis);
                return e;
            }
            case NodeKind::zstack: {
                auto e = std::make_unique<HostedElement>();
                e->kind = HostedElement::Kind::zstack;
                e->identity = identity;
                e->alignment = node.alignment;
                e->children = resolveChildren(node, identity, env, axis);
                return e;
            }
            case NodeKind::layout: {
                auto e = std::make_unique<HostedElement>();
                e->kind = HostedElement::Kind::layout;
                e->identity = identity;
                e->layout = node.layout;
                auto& fills = materialise<FillView>(identity + ":decorations", "LayoutDecorations", env,
                                                    [] { return std::make_shared<FillView>(); });
                e->decorations = &fills;
                e->children = resolveChildren(node, identity, env, ViewNode::Axis::vertical);
                if (!e->layout) return nullptr;
                return e;
            }
            case NodeKind::scroll: {
                auto e = std::make_unique<HostedElement>();
                e->kind = HostedElement::Kind::scroll;
                e->identity = identity;
                auto& view = materialise<NSScrollView>(identity, "ScrollView", env,
                                                       [] { return std::make_shared<NSScrollView>(); });
                view.setHasVerticalScroller(true);
                if (!dynamic_cast<ContainerView*>(view.documentView())) {
                    view.setDocumentView(std::make_shared<ContainerView>());
                }
                e->view = &view;
                inContainer(view.documentView(),
                            [&] { e->children = resolveChildren(node, identity, env, ViewNode::Axis::vertical); });
                return e;
            }
            case NodeKind::modified:
                return modified(node, path, env, axis);
            case NodeKind::slider:
                return slider(node, identity, env);
            case NodeKind::chart: {
                auto& view =
                    materialise<ChartView>(identity, "Chart", env, [] { return std::make_shared<ChartView>(); });
                if (node.chart) view.setContent(*node.chart);
                auto e = std::make_unique<HostedElement>();
                e->identity = identity;
                e->view = &view;
                return e;
            }
            case NodeKind::representable:
                return representable(node, identity, env);
            default:
                return nullptr;
        }
    }

    std::unique_ptr<HostedElement> slider(const ViewNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& s = materialise<NSSlider>(identity, "Slider", env, [] { return std::make_shared<NSSlider>(); });
        s.setControlSize(nsControlSize(env.controlSize));
        s.setEnabled(env.values.isEnabled);
        const double lower = node.range.lower;
        double upper = std::max(node.range.upper, lower);
        std::int64_t marks = 0;
        if (node.step) {
            // The values are the steps from the lower bound that fit the range, each a mark.
            const double steps = std::floor((upper - lower) / *node.step + 1e-9);
            marks = std::int64_t(std::min(steps, 10000.0)) + 1;
            upper = lower + double(marks - 1) * *node.step;
        }
        s.setAllowsTickMarkValuesOnly(false);
        s.setNumberOfTickMarks(marks);
        s.setMinValue(lower);
        s.setMaxValue(upper);
        s.setAllowsTickMarkValuesOnly(marks > 0);
        s.setDoubleValue(node.value->wrappedValue());
        auto binding = *node.value;
        std::weak_ptr<HostInvalidator> invalidator = invalidator_;
        s.setAction([binding, invalidator](NSControl& sender) {
            const double value = static_cast<NSSlider&>(sender).doubleValue();
            if (binding.wrappedValue() != value) binding.setWrappedValue(value);
            if (auto h = invalidator.lock()) h->setNeedsUpdate();
        });
        record(identity).text = unicode::repairUtf8(node.title);
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &s;
        return labelled(node, identity, env, std::move(e));
    }

public:
    std::map<NSView*, CGFloat> shadowRadii_;

private:
    NSHostingView& host_;
    std::map<std::string, IdentityStorage>& storage_;
    std::map<std::string, HostedViewRecord>& views_;
    std::map<std::string, std::shared_ptr<NSHostingView::Represented>>& represented_;
    std::weak_ptr<HostInvalidator> invalidator_;
    NSHostingView::Pass& pass_;
    NSView* container_ = nullptr;
    std::map<std::string, int> alertsAt_;
    std::map<std::string, int> lifecycleSeen_;
};

}  // namespace

NSHostingView::NSHostingView(AnyView root)
    : root_(std::move(root)),
      invalidator_(std::make_shared<Invalidator>(this)),
      lifecycle_(std::make_unique<LifecycleTracker>()) {
    setAutoresizesSubviews(false);
}

NSHostingView::~NSHostingView() {
    invalidator_->hostGone();
    for (auto& [identity, storage] : storage_) {
        for (auto& [key, box] : storage.states) box->detach();
    }
    auto represented = std::move(represented_);
    for (auto& [identity, slot] : represented) dismantle(*slot);
}

void NSHostingView::dismantle(Represented& represented) {
    if (represented.view && represented.dismantle) represented.dismantle(*represented.view, represented.coordinator);
    if (represented.view) represented.view->removeFromSuperview();
    represented.coordinator.reset();
}

void NSHostingView::setNeedsUpdate() { invalidator_->setNeedsUpdate(); }

EnvironmentValues NSHostingView::rootEnvironment() const {
    EnvironmentValues values;
    values.colorScheme = effectiveAppearance()->isDark() ? ColorScheme::dark : ColorScheme::light;
    if (NSWindow* w = window()) {
        // The application is active while it is the frontmost one.
        const auto front = NSWorkspace::shared().frontmostApplication();
        const bool active = front && front->processIdentifier() == ::getpid();
        values.controlActiveState = w->isKeyWindow() ? ControlActiveState::key
                                    : active         ? ControlActiveState::active
                                                     : ControlActiveState::inactive;
    }
    return values;
}

void NSHostingView::evaluate() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    auto pass = std::make_unique<Pass>();
    Resolver resolver(*this, storage_, views_, represented_, invalidator_, *pass);
    ResolveEnv env;
    env.values = rootEnvironment();
    pass->root = resolver.resolveRoot(root_, env);
    // What did not change keeps its measures: a pass over a long list that changed one row
    // measures that row again, not the list.
    if (pass->root) signSubtree(*pass->root);
    for (auto& sheet : pass->sheets) signSubtree(*sheet);
    if (pass_) {
        if (pass->root && pass_->root && pass->root->identity == pass_->root->identity) {
            takeOverSizes(*pass->root, *pass_->root);
        }
        for (auto& sheet : pass->sheets) {
            for (auto& old : pass_->sheets) {
                if (old->identity == sheet->identity) takeOverSizes(*sheet, *old);
            }
        }
    }

    // Identities that left take their state and views with them; a task still holding a
    // state box writes into a detached one.
    for (auto it = storage_.begin(); it != storage_.end();) {
        if (resolver.seen.count(&it->second)) {
            ++it;
            continue;
        }
        for (auto& [key, box] : it->second.states) box->detach();
        it = storage_.erase(it);
    }
    // A representable that left is dismantled before its view is removed, then lets go of its
    // coordinator.
    for (auto it = represented_.begin(); it != represented_.end();) {
        if (resolver.seen.count(&it->second)) {
            ++it;
            continue;
        }
        auto gone = std::move(it->second);
        it = represented_.erase(it);
        dismantle(*gone);
    }
    for (auto it = views_.begin(); it != views_.end();) {
        if (resolver.seen.count(&it->second)) {
            ++it;
            continue;
        }
        if (it->second.view) it->second.view->removeFromSuperview();
        it = views_.erase(it);
    }
    // Each container holds its views back to front, in the order of the tree.
    for (auto& [container, views] : pass->order) {
        const auto& current = container->subviews();
        if (current != views) {
            for (const auto& v : views) container->addSubview(v);
        }
    }
    shadowPathRadius_ = resolver.shadowRadii_;
    reconcileAlerts(std::move(resolver.alerts));
    pass_ = std::move(pass);
    evaluated_ = true;
    ++passCount_;
    offerPresentations();
    // Last, so that what the actions ask for finds the pass in place.
    if (onScreen_) lifecycle_->commit(std::move(resolver.hooks));
}

std::vector<HostedPresentation> NSHostingView::presentations() const {
    std::vector<HostedPresentation> out;
    if (!pass_) return out;
    for (const auto& [identity, dialog] : pass_->dialogs) {
        HostedPresentation p;
        p.kind = "confirmationDialog";
        p.identity = identity + "/sheet";
        p.title = dialog->title;
        p.titleVisible = dialog->titleVisibility != Visibility::hidden;
        p.message = dialog->message;
        for (const auto& button : dialogButtons(*dialog)) p.buttons.push_back({button.title, button.role});
        out.push_back(std::move(p));
    }
    return out;
}

void NSHostingView::dismissPresentation(const std::string& identity) {
    if (!pass_) return;
    for (const auto& [id, dialog] : pass_->dialogs) {
        if (id + "/sheet" != identity) continue;
        const auto keep = dialog;
        keep->isPresented.setWrappedValue(false);
        setNeedsUpdate();
        return;
    }
}

void NSHostingView::offerPresentations() {
    std::set<std::string> now;
    if (pass_) {
        for (const auto& [identity, dialog] : pass_->dialogs) now.insert(identity + "/sheet");
    }
    for (const auto& identity : now) {
        if (offered_.count(identity)) continue;
        // Offered on the next turn, when the pass that presented it has finished.
        std::weak_ptr<Invalidator> self = invalidator_;
        mainQueue().enqueue([self, identity] {
            auto me = self.lock();
            if (me && me->host()) me->host()->offerToPerson(identity);
        });
    }
    offered_ = std::move(now);
}

void NSHostingView::offerToPerson(const std::string& identity) {
    for (const auto& p : presentations()) {
        if (p.identity != identity) continue;
        ModalPresentation modal;
        modal.messageText = p.titleVisible ? p.title : p.message;
        modal.informativeText = p.titleVisible ? p.message : std::string();
        for (const auto& button : p.buttons) modal.buttons.push_back(button.title);
        ModalPresenter::installed()->present(modal);
        // Unanswered, the sheet stays up for the person at the screen.
        if (!modal.answered) return;
        for (const auto* r : records()) {
            if (r->kind != "Button" || r->text != modal.chosenButton || !r->identity.starts_with(identity)) continue;
            if (auto* button = dynamic_cast<NSButton*>(r->view.get())) button->performClick();
            return;
        }
        return;
    }
}

void NSHostingView::setOnScreen(bool onScreen) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (onScreen == onScreen_) return;
    onScreen_ = onScreen;
    if (onScreen) {
        setNeedsUpdate();
    } else {
        lifecycle_->disappearAll();
    }
}

void NSHostingView::ensureEvaluated() {
    if (!evaluated_) evaluate();
}

void NSHostingView::placeForBounds() {
    if (!pass_ || (!pass_->root && pass_->sheets.empty()) || placing_) return;
    placing_ = true;
    if (pass_->root) place(*pass_->root, bounds());
    for (const auto& sheet : pass_->sheets) place(*sheet, bounds());
    for (const auto& [view, radius] : shadowPathRadius_) {
        if (auto layer = view->layer()) {
            const CGRect b = view->bounds();
            layer->setShadowPath(CGPath::roundedRect(b, radius, radius));
        }
    }
    placing_ = false;
}

void NSHostingView::update() {
    evaluate();
    invalidateIntrinsicContentSize();
    setNeedsLayout(true);
    placeForBounds();
}

CGSize NSHostingView::sizeThatFits(ProposedViewSize proposal) {
    ensureEvaluated();
    if (!pass_ || !pass_->root) return {};
    return quillet::sizeOf(*pass_->root, proposal);
}

CGSize NSHostingView::intrinsicContentSize() const {
    auto* self = const_cast<NSHostingView*>(this);
    const CGSize s = self->sizeThatFits(ProposedViewSize{});
    return CGSize{std::ceil(s.width), std::ceil(s.height)};
}

CGFloat NSHostingView::intrinsicHeight(CGFloat forWidth) const {
    auto* self = const_cast<NSHostingView*>(this);
    if (!(forWidth > 0)) return intrinsicContentSize().height;
    return std::ceil(self->sizeThatFits(ProposedViewSize{forWidth, std::nullopt}).height);
}

void NSHostingView::layout() {
    ensureEvaluated();
    placeForBounds();
}

void NSHostingView::viewDidChangeEffectiveAppearance() { setNeedsUpdate(); }

std::vector<const HostedViewRecord*> NSHostingView::records() const {
    std::vector<const HostedViewRecord*> out;
    if (!pass_) return out;
    for (const auto& identity : pass_->drawOrder) {
        auto it = views_.find(identity);
        if (it != views_.end()) out.push_back(&it->second);
    }
    return out;
}

// ---- Alerts ----

void NSHostingView::reconcileAlerts(std::vector<AlertState> shown) {
    for (auto& alert : shown) {
        auto it = std::find_if(alerts_.begin(), alerts_.end(),
                               [&](const AlertState& a) { return a.identity == alert.identity; });
        if (it != alerts_.end()) {
            alert.serial = it->serial;
            continue;
        }
        alert.serial = ++alertSerial_;
        std::weak_ptr<Invalidator> weak = invalidator_;
        mainQueue().enqueue([weak, identity = alert.identity, serial = alert.serial] {
            auto me = weak.lock();
            if (me && me->host()) me->host()->offerAlert(identity, serial);
        });
    }
    // Those shown before keep their place; new ones follow in the order of the tree.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const AlertState& a, const AlertState& b) { return a.serial < b.serial; });
    alerts_ = std::move(shown);
}

void NSHostingView::offerAlert(const std::string& identity, std::uint64_t serial) {
    auto it = std::find_if(alerts_.begin(), alerts_.end(),
                           [&](const AlertState& a) { return a.identity == identity && a.serial == serial; });
    if (it == alerts_.end()) return;
    ModalPresentation presentation;
    presentation.messageText = it->content.title;
    presentation.informativeText = it->content.message;
    for (const auto& button : it->content.buttons) presentation.buttons.push_back(button.title);
    if (ModalPresenter::installed()->presentSheet(presentation)) pressAlertButton(identity, presentation.chosenButton);
}

std::vector<NSHostingView::PresentedAlert> NSHostingView::presentedAlerts() const {
    std::vector<PresentedAlert> out;
    for (const auto& a : alerts_) out.push_back({a.identity, a.content});
    return out;
}

bool NSHostingView::pressAlertButton(const std::string& identity, const std::string& title) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    auto it = std::find_if(alerts_.begin(), alerts_.end(), [&](const AlertState& a) { return a.identity == identity; });
    if (it == alerts_.end()) return false;
    const auto& buttons = it->content.buttons;
    auto button = std::find_if(buttons.begin(), buttons.end(), [&](const AlertButton& b) { return b.title == title; });
    if (button == buttons.end()) return false;
    const auto action = button->action;
    const auto isPresented = it->isPresented;
    alerts_.erase(it);
    if (isPresented) isPresented->setWrappedValue(false);
    if (action) action();
    setNeedsUpdate();
    return true;
}

}  // namespace quillet

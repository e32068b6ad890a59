/*
 * Sizes and places a tree of elements by proposals: a parent offers a size, with an axis left
 * empty to ask for the ideal one, and the child answers with the size it takes. sizeOf keeps the
 * answers in the element by proposal and computes missing ones by kind; arrange turns a settled
 * size into child rectangles by asking again through the same memo. Between passes, signSubtree
 * hashes what the answers depend on and takeOverSizes moves the memo from the old tree to the new
 * one where the hashes agree, so both trees must be signed before that step.
 */
#include "platform/swiftui/layout/proposal_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace quillet {

namespace {

constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();

// ---- Layout by size proposals ----

CGFloat along(CGSize s, ViewNode::Axis axis) { return axis == ViewNode::Axis::horizontal ? s.width : s.height; }
CGFloat across(CGSize s, ViewNode::Axis axis) { return axis == ViewNode::Axis::horizontal ? s.height : s.width; }
std::optional<CGFloat> along(ProposedViewSize p, ViewNode::Axis axis) {
    return axis == ViewNode::Axis::horizontal ? p.width : p.height;
}
std::optional<CGFloat> across(ProposedViewSize p, ViewNode::Axis axis) {
    return axis == ViewNode::Axis::horizontal ? p.height : p.width;
}
// Takes main and cross lengths back to width and height: in a vertical stack the main length
// becomes the height. An empty length stays empty.
ProposedViewSize make(ViewNode::Axis axis, std::optional<CGFloat> main, std::optional<CGFloat> cross) {
    return axis == ViewNode::Axis::horizontal ? ProposedViewSize{main, cross} : ProposedViewSize{cross, main};
}
CGSize makeSize(ViewNode::Axis axis, CGFloat main, CGFloat cross) {
    return axis == ViewNode::Axis::horizontal ? CGSize{main, cross} : CGSize{cross, main};
}

CGFloat edgeInset(const PaddingModifier& m, Edge edge) { return (unsigned(m.edges) & unsigned(edge)) ? m.length : 0; }

// An unspecified length stays unspecified, and insets larger than the offer leave zero, not a
// negative length: 10 shrunk by 16 gives 0.
std::optional<CGFloat> shrink(std::optional<CGFloat> v, CGFloat by) {
    if (!v) return v;
    return std::max<CGFloat>(*v - by, 0);
}

// The minimum is applied last and so wins over a smaller maximum: 5 with a minimum of 20 and a
// maximum of 10 gives 20.
CGFloat clampTo(CGFloat v, std::optional<CGFloat> lo, std::optional<CGFloat> hi) {
    if (hi) v = std::min(v, *hi);
    if (lo) v = std::max(v, *lo);
    return v;
}

// The flexible frame's answer on one axis, given the proposal and the child's answer.
CGFloat flexAxis(std::optional<CGFloat> proposal, CGFloat child, std::optional<CGFloat> lo, std::optional<CGFloat> hi) {
    if (!lo && !hi) return child;
    // A missing limit is filled in from the child's answer. With a minimum of 100 and a child of
    // 60, both bounds become 100, so an offer of 300 still gives 100. With just a maximum of 200
    // and the same child, the bounds are 60 and 200, so an offer of 300 gives 200 and an offer of
    // 40 gives 60.
    const CGFloat lower = lo.value_or(std::min(child, hi.value_or(child)));
    const CGFloat upper = hi.value_or(std::max(child, lower));
    // std::clamp requires its lower bound not to exceed the upper one; the std::min upholds that
    // when the limits cross. Without a proposal the child's own length is clamped instead.
    if (!proposal) return std::clamp(child, std::min(lower, upper), upper);
    return std::clamp(*proposal, std::min(lower, upper), upper);
}

std::optional<CGFloat> flexProposal(std::optional<CGFloat> proposal, std::optional<CGFloat> ideal,
                                    std::optional<CGFloat> lo, std::optional<CGFloat> hi) {
    // The ideal length counts only where nothing was proposed. With neither, the content is asked
    // for its ideal size and the limits are left to the frame's own answer.
    std::optional<CGFloat> p = proposal ? proposal : ideal;
    if (!p) return p;
    return clampTo(*p, lo, hi);
}

// A leaf without a size function takes no room.
CGSize leafSize(HostedElement& e, ProposedViewSize p) { return e.leaf.size ? e.leaf.size(p) : CGSize{}; }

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
    // data_ may point into the object's own array, so a member-wise copy would go on using the
    // storage of its source.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T& operator[](std::size_t i) { return data_[i]; }
    // There is no bounds check and no growth: the caller must not push more values than the
    // capacity given at construction. size() counts pushes only, so values written by index, as
    // the flexibilities are, do not show in it.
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
    // Returning here also keeps n - 1 below from wrapping around for an unsigned zero.
    if (n == 0) return sizes;
    const std::optional<CGFloat> main = along(p, axis);
    const std::optional<CGFloat> cross = across(p, axis);
    const CGFloat spacing = e.spacing * CGFloat(n - 1);
    // Without a finite length there is nothing to share out, so the children are asked
    // independently with the stack's own proposal.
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
        // Only a direct spacer child is held back. One wrapped in a modifier has the modifier's
        // kind and is measured like the other children.
        if (e.children[i]->kind == HostedElement::Kind::spacer) {
            spacers.push_back(i);
            remaining = std::max<CGFloat>(remaining - e.children[i]->minLength, 0);
            continue;
        }
        // Flexibility is the span between the answers to a zero and an infinite offer. A child
        // that answers 40 to both has 0 and goes early; one that takes whatever it is offered has
        // infinity and goes last.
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
            // The strict comparison moves an entry only past more flexible ones, so equally
            // flexible children keep their order in the stack.
            for (; j > 0 && lessFlexible(v, order[j - 1]); --j) order[j] = order[j - 1];
            order[j] = v;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), lessFlexible);
    }
    std::size_t left = order.size();
    // An offer is an equal share of what remains, and what a child does not use passes to the
    // later ones. With 200 of room, spacing 10, a fixed child of 50 and two that fill, 180
    // remains: the fixed one is offered 60 and takes 50, then the others get 65 each. Asked last,
    // the fixed child would leave 10 unused.
    for (const std::size_t i : order) {
        const CGFloat offer = std::max<CGFloat>(remaining / CGFloat(left), 0);
        sizes[i] = sizeOf(*e.children[i], make(axis, offer, cross));
        // A child may answer with more than its offer; the floor at zero keeps the overrun from
        // turning into negative offers for the rest.
        remaining = std::max<CGFloat>(remaining - along(sizes[i], axis), 0);
        --left;
    }
    // The reserved minimums go back into the pot before it is divided. With 100 of room, a text of
    // 30 and a spacer of minimum 8, the text is offered 92 and leaves 62, and the spacer is
    // offered 70, filling the stack exactly.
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

// stackSize, arrange and baselineOf share this test, so that the height measured for a row and the
// places given in it follow the same rule.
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
    // A baseline row can be higher than its tallest child. A child 20 high with its baseline at 15
    // and one 18 high with its baseline at 10 need 15 above the line and 8 below it, so the row is
    // 23 high.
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

// Leading, top and the alignments not tested here leave an offset of zero. Offsets are rounded to
// whole units, so 25.5 becomes 26. An inner size larger than the outer gives a negative offset: 80
// centred in 50 starts at -15 and sticks out equally on both sides.
CGPoint aligned(Alignment a, CGSize outer, CGSize inner) {
    CGFloat x = 0, y = 0;
    if (a.horizontal == HorizontalAlignment::center) x = (outer.width - inner.width) / 2;
    if (a.horizontal == HorizontalAlignment::trailing) x = outer.width - inner.width;
    if (a.vertical == VerticalAlignment::center) y = (outer.height - inner.height) / 2;
    if (a.vertical == VerticalAlignment::bottom) y = outer.height - inner.height;
    return CGPoint{std::round(x), std::round(y)};
}

// Wraps the children for a custom layout. Measuring goes through sizeOf and so shares the memo;
// placing writes the rectangle at the child's index, or does nothing when placed is null, as when
// only a size is wanted. The closures hold plain pointers to the children and to the vector, so
// they must not outlive either.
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
            // With no finite cross length the divider answers zero there, so it does not widen the
            // stack. It gets its length when arrange asks again with the settled size: in a column
            // of unspecified width whose widest text is 80, it measures 0 wide at first and 80
            // when placed.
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
            // The content is asked for its ideal height whatever height the scroll area was
            // offered. The area itself takes a finite offer as it is: offered 200 by 100, it
            // answers that even when the content is 900 high.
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
    // The other cases have returned, so only modifiers come this far; their first child is the
    // content.
    if (e.children.empty()) return {};
    HostedElement& content = *e.children[0];
    if (const auto* m = std::get_if<PaddingModifier>(&e.modifier)) {
        // The insets come off the offer and go back onto the answer: with 10 on both sides an
        // offer of 100 becomes 80, and content that takes 60 makes 80 in all. The insets count in
        // full even when the offer is smaller than they are.
        const CGFloat h = edgeInset(*m, Edge::leading) + edgeInset(*m, Edge::trailing);
        const CGFloat v = edgeInset(*m, Edge::top) + edgeInset(*m, Edge::bottom);
        const CGSize inner = sizeOf(content, ProposedViewSize{shrink(p.width, h), shrink(p.height, v)});
        return CGSize{inner.width + h, inner.height + v};
    }
    if (const auto* m = std::get_if<FrameModifier>(&e.modifier)) {
        // A set length replaces the proposal for the content and is also the frame's answer,
        // whatever the content says; content that is larger spills over the frame. An axis that is
        // not set passes straight through.
        const ProposedViewSize inner{m->width ? m->width : p.width, m->height ? m->height : p.height};
        const CGSize child = sizeOf(content, inner);
        return CGSize{m->width.value_or(child.width), m->height.value_or(child.height)};
    }
    if (const auto* m = std::get_if<FlexFrameModifier>(&e.modifier)) {
        const auto& l = m->limits;
        const ProposedViewSize inner{flexProposal(p.width, l.idealWidth, l.minWidth, l.maxWidth),
                                     flexProposal(p.height, l.idealHeight, l.minHeight, l.maxHeight)};
        const CGSize child = sizeOf(content, inner);
        const auto width = [&] {
            // Asked for its ideal size, the frame answers its own ideal length without regard to
            // the content, kept within the limits: an ideal of 120 under a maximum of 100 gives
            // 100.
            if (!p.width && l.idealWidth) return clampTo(*l.idealWidth, l.minWidth, l.maxWidth);
            return flexAxis(p.width, child.width, l.minWidth, l.maxWidth);
        }();
        const auto height = [&] {
            if (!p.height && l.idealHeight) return clampTo(*l.idealHeight, l.minHeight, l.maxHeight);
            return flexAxis(p.height, child.height, l.minHeight, l.maxHeight);
        }();
        return CGSize{width, height};
    }
    if (const auto* m = std::get_if<FixedSizeModifier>(&e.modifier)) {
        // Dropping the proposal on a fixed axis makes the content answer its ideal length there,
        // even when that is more than the room offered.
        return sizeOf(content,
                      ProposedViewSize{m->horizontal ? std::nullopt : p.width, m->vertical ? std::nullopt : p.height});
    }
    // The remaining modifiers take the size of their content. A background or overlay is a second
    // child and is not measured here, so it cannot enlarge the element.
    return sizeOf(content, p);
}

}  // namespace

// Looks the proposal up in the element's memo and computes it on a miss. Nothing here drops an
// entry when an element's values change, so those values must be settled before the first size is
// asked. Without the memo, the repeated questions of a stack would multiply at every level of
// nesting.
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

void Signer::add(std::uint64_t v) {
    // splitmix64 of the running value and the next word.
    std::uint64_t z = value ^ (v + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    // The result is the input of the next step, so the order of the added words shapes the
    // signature as well as their values.
    value = z ^ (z >> 31);
}

void Signer::add(CGFloat v) {
    std::uint64_t bits = 0;
    static_assert(sizeof(bits) == sizeof(v));
    // The bit pattern is hashed, so 0.0 and -0.0 sign differently although they compare equal. The
    // cost is one more measurement, not a wrong size.
    std::memcpy(&bits, &v, sizeof(v));
    add(bits);
}

void Signer::add(std::optional<CGFloat> v) {
    // The flag keeps an absent length apart from a length of zero, and an absent minimum followed
    // by a maximum of 5 apart from the reverse.
    add(std::uint64_t(v.has_value()));
    if (v) add(*v);
}

namespace {

// The values of a modifier that its content's place and size depend on.
void signModifier(Signer& s, const Modifier& modifier) {
    const auto alignment = [&](const Alignment& a) {
        s.add(std::uint64_t(a.horizontal));
        s.add(std::uint64_t(a.vertical));
    };
    // A modifier without a branch adds nothing but the index signSubtree has already added. A new
    // modifier whose values affect layout needs a branch here, or sizes measured with its old
    // values would be taken over.
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, PaddingModifier>) {
                s.add(std::uint64_t(m.edges));
                s.add(m.length);
            } else if constexpr (std::is_same_v<M, FrameModifier>) {
                s.add(m.width);
                s.add(m.height);
                // Alignment does not change the frame's size, but it moves the content and with it
                // the baseline, on which the height of a surrounding baseline row depends.
                alignment(m.alignment);
            } else if constexpr (std::is_same_v<M, FlexFrameModifier>) {
                const auto& l = m.limits;
                for (const auto& v : {l.minWidth, l.idealWidth, l.maxWidth, l.minHeight, l.idealHeight, l.maxHeight})
                    s.add(v);
                alignment(l.alignment);
            } else if constexpr (std::is_same_v<M, FixedSizeModifier>) {
                s.add(std::uint64_t(m.horizontal));
                s.add(std::uint64_t(m.vertical));
            } else if constexpr (std::is_same_v<M, BackgroundModifier>) {
                alignment(m.alignment);
            } else if constexpr (std::is_same_v<M, OverlayModifier>) {
                alignment(m.alignment);
            }
        },
        modifier);
}

}  // namespace

// Signs what an element's sizes and baselines depend on: its own layout values and, for a
// leaf, what its view measures. A subtree holding a representable (its measure is the
// program's) or a custom layout is not signed, so it is measured afresh at every pass. Leaves
// change only in a pass, so a signature taken while resolving holds for the sizes of the pass.
std::optional<std::uint64_t> signSubtree(HostedElement& e) {
    Signer s;
    s.add(std::uint64_t(e.kind));
    bool signable = true;
    for (auto& child : e.children) {
        // The loop goes on after an unsignable child, so that its siblings still get signatures
        // and can keep their sizes while this element is measured again.
        const auto c = signSubtree(*child);
        if (c) {
            s.add(*c);
        } else {
            signable = false;
        }
    }
    s.add(std::uint64_t(e.children.size()));
    switch (e.kind) {
        case HostedElement::Kind::leaf: {
            // A leaf with no signature function, or whose function returns nothing, makes itself
            // and all its ancestors unsignable.
            const auto leaf = e.leaf.signature ? e.leaf.signature() : std::nullopt;
            if (leaf) {
                s.add(*leaf);
            } else {
                signable = false;
            }
            break;
        }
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
        case HostedElement::Kind::modifier:
            s.add(std::uint64_t(e.modifier.index()));
            signModifier(s, e.modifier);
            break;
    }
    // The running value is dropped for an unsignable element, since it leaves out the part that
    // could not be signed.
    e.signature = signable ? std::optional<std::uint64_t>(s.value) : std::nullopt;
    return e.signature;
}

// An element of the new pass takes over the sizes its counterpart of the last pass computed
// when both have one signature. Counterparts are found by identity, level by level; the
// signature alone decides, so an identity that stands twice does no harm.
void takeOverSizes(HostedElement& now, HostedElement& before) {
    // The sizes are moved, so the old tree is used up by this call. Sizes already measured in the
    // new pass are not overwritten. The walk goes on to the children whether or not this element
    // matched: under a changed parent, unchanged children can still keep theirs.
    if (now.signature && now.signature == before.signature && now.sizes.empty()) now.sizes = std::move(before.sizes);
    std::optional<std::unordered_map<std::string_view, HostedElement*>> byIdentity;
    for (std::size_t i = 0; i < now.children.size(); ++i) {
        HostedElement& child = *now.children[i];
        HostedElement* counterpart = nullptr;
        // An unchanged list matches place by place and does not build the map. When X is put
        // before A, B and C, A now faces B, so from the first mismatch on the children are found
        // through the map.
        if (i < before.children.size() && before.children[i]->identity == child.identity) {
            counterpart = before.children[i].get();
        } else {
            // Rows came or went: look the rest up by identity.
            if (!byIdentity) {
                byIdentity.emplace();
                // The keys are views of the old children's identities, so those must stay in place
                // during the loop. emplace keeps the first of several equal identities.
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
    // The settled size serves as the proposal, so children may be asked something new here when
    // the element itself was measured with an open length.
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
                // Room is negative for a child larger than the stack across its axis; centred, it
                // then sticks out on both sides.
                const CGFloat room = across(size, e.axis) - across(s, e.axis);
                if (e.axis == ViewNode::Axis::vertical) {
                    if (e.hAlignment == HorizontalAlignment::center) crossAt = std::round(room / 2);
                    if (e.hAlignment == HorizontalAlignment::trailing) crossAt = room;
                    rects.emplace_back(crossAt, at, s.width, s.height);
                } else {
                    if (baseline) {
                        // The child with the deepest baseline stands at the top and the others are
                        // lowered to meet it: baselines at 15 and 10 give offsets of 0 and 5.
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
                // The content is at least as wide as the scroll area, while its height is its own
                // and may be greater or smaller than the area's.
                rects.emplace_back(0, 0, std::max(content.width, size.width), content.height);
            }
            return rects;
        case HostedElement::Kind::layout: {
            // The vector has its full length before the layout runs, because the proxies write by
            // index. A child the layout does not place keeps the zero rectangle.
            rects.assign(e.children.size(), CGRect::zero());
            const auto fills = e.layout->placeSubviews(CGRect(0, 0, size.width, size.height), p, proxies(e, &rects));
            // The fills go to draw on every run of arrange, including those baselineOf makes while
            // measuring.
            if (e.draw) e.draw(fills);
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
    if (const auto* m = std::get_if<PaddingModifier>(&e.modifier)) {
        const CGFloat l = edgeInset(*m, Edge::leading), t = edgeInset(*m, Edge::top);
        const CGFloat w = std::max<CGFloat>(size.width - l - edgeInset(*m, Edge::trailing), 0);
        const CGFloat h = std::max<CGFloat>(size.height - t - edgeInset(*m, Edge::bottom), 0);
        // The content is offered what the insets leave and keeps the size it answers, so it may be
        // smaller than that room; it then stays at the leading and top insets.
        const CGSize inner = sizeOf(content, ProposedViewSize{w, h});
        rects.emplace_back(l, t, inner.width, inner.height);
        return rects;
    }
    if (const auto* m = std::get_if<FrameModifier>(&e.modifier)) {
        const CGSize inner = sizeOf(content, ProposedViewSize{size.width, size.height});
        const CGPoint o = aligned(m->alignment, size, inner);
        rects.emplace_back(o.x, o.y, inner.width, inner.height);
        return rects;
    }
    if (const auto* m = std::get_if<FlexFrameModifier>(&e.modifier)) {
        const auto& l = m->limits;
        CGSize inner = sizeOf(content, ProposedViewSize{clampTo(size.width, l.minWidth, l.maxWidth),
                                                        clampTo(size.height, l.minHeight, l.maxHeight)});
        // A pop-up button fills the width a minimum gives it, as the platform's does.
        if (content.kind == HostedElement::Kind::leaf && content.leaf.fillsMinimumWidth && l.minWidth) {
            // The width grows to the minimum, not to the whole frame: with a minimum of 120 and
            // content of 90, a frame 200 wide gives the leaf 120 and aligns it in the rest.
            inner.width = std::max(inner.width, std::min(size.width, *l.minWidth));
        }
        const CGPoint o = aligned(l.alignment, size, inner);
        rects.emplace_back(o.x, o.y, inner.width, inner.height);
        return rects;
    }
    if (const auto* m = std::get_if<FixedSizeModifier>(&e.modifier)) {
        // The same axes are left open as when measuring, so the content keeps its ideal length
        // even if the element was given less.
        const CGSize inner = sizeOf(
            content, ProposedViewSize{m->horizontal ? std::nullopt : p.width, m->vertical ? std::nullopt : p.height});
        rects.emplace_back(0, 0, inner.width, inner.height);
        return rects;
    }
    // Stays null for modifiers that are neither background nor overlay; they simply hand their
    // whole rectangle to the content.
    const Alignment* decorationAlignment = nullptr;
    if (const auto* m = std::get_if<BackgroundModifier>(&e.modifier)) decorationAlignment = &m->alignment;
    if (const auto* m = std::get_if<OverlayModifier>(&e.modifier)) decorationAlignment = &m->alignment;
    rects.emplace_back(0, 0, size.width, size.height);
    if (decorationAlignment && e.children.size() > 1) {
        // The decoration is offered the size of the content and placed by its own alignment. If it
        // answers with more, it spills over the edges without moving the content.
        const CGSize d = sizeOf(*e.children[1], p);
        const CGPoint o = aligned(*decorationAlignment, size, d);
        rects.emplace_back(o.x, o.y, d.width, d.height);
    }
    return rects;
}

// The distance from the element's top to its first baseline at the given size. Leaves without a
// baseline, spacers, dividers and childless elements use their bottom edge, so in a baseline row
// they stand on the line.
CGFloat baselineOf(HostedElement& e, CGSize size) {
    if (e.kind == HostedElement::Kind::leaf) {
        const auto b = e.leaf.baseline ? e.leaf.baseline() : std::nullopt;
        return b ? *b : size.height;
    }
    if (e.children.empty() || e.kind == HostedElement::Kind::spacer || e.kind == HostedElement::Kind::divider)
        return size.height;
    const auto rects = arrange(e, size);
    if (rects.empty()) return size.height;
    std::size_t first = 0;
    // arrange has already brought the baselines of such a row onto one line, so the smallest is
    // that line: children at 0 and 5 with baselines of 15 and 10 both give 15.
    if (baselineAligned(e)) {
        CGFloat best = kInfinity;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const CGFloat b = rects[i].minY() + baselineOf(*e.children[i], rects[i].size);
            if (b < best) best = b;
        }
        return best;
    }
    // Any other element takes the baseline of its first child, moved by that child's place: a text
    // with its baseline at 12 under a top padding of 8 gives 20, and a column gives the baseline
    // of its first row.
    return rects[first].minY() + baselineOf(*e.children[first], rects[first].size);
}

}  // namespace quillet

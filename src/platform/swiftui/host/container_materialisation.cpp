// The materialisation of containers: spacers, stacks, custom layouts, scroll views and the
// modifiers that stand in the layout. Only scroll views and the clips, shadows and fades hold
// their content in a window view of their own; the rest are frames.
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/swiftui/host/node_materialisation.h"
#include "platform/swiftui/hosted_views.h"

namespace quillet {

namespace {

// What a lazy stack keeps between passes.
struct LazyRows {
    // The part that showed at the last placement, in the stack's coordinates, and its width
    // then; none before its first placement.
    std::optional<CGRect> visible;
    std::optional<CGFloat> width;
    // The stretch whose rows the last pass resolved.
    CGFloat resolvedFrom = 0;
    CGFloat resolvedTo = 0;
    // Each row's height when it was last measured, by where it stands; the last one measured.
    std::unordered_map<std::string, CGFloat> heights;
    std::optional<CGFloat> estimate;
};

// Before its first placement a lazy stack resolves the rows of its first stretch of this
// height, more than a screen shows; after it, those of what shows and as much again above and
// below (at least this margin).
constexpr CGFloat kUnplacedExtent = 2000;
constexpr CGFloat kLeastMargin = 200;
constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();

struct Row {
    NodePtr node;
    std::string path;
};

// The rows of a stack as the resolver would spread them: groups and lists stand for their
// children, each at the path it resolves at.
void spreadRows(std::vector<Row>& out, const NodePtr& node, const std::string& path) {
    if (!node || node->as<EmptyNode>()) return;
    if (const auto* group = node->as<GroupNode>()) {
        for (std::size_t i = 0; i < group->children.size(); ++i) {
            spreadRows(out, group->children[i], path + "/" + std::to_string(i));
        }
        return;
    }
    if (const auto* list = node->as<ForEachNode>()) {
        for (std::size_t i = 0; i < list->children.size(); ++i) {
            spreadRows(out, list->children[i], path + "/#" + list->ids[i]);
        }
        return;
    }
    out.push_back({node, path});
}

// A row's height is remembered by its explicit identity where it has one, so that rows
// coming or going above it do not hand it another row's height.
std::string rowKey(const Row& row) {
    if (const auto* modified = row.node->as<ModifiedNode>()) {
        if (const auto* id = std::get_if<IdModifier>(&modified->modifier)) return row.path + "#" + id->value;
    }
    return row.path;
}

// Rows left out, standing as one gap of their heights and spacing.
ElementPtr gap(const std::string& identity, CGFloat height) {
    auto e = std::make_unique<HostedElement>();
    e->identity = identity;
    e->leaf.size = [height](ProposedViewSize) { return CGSize{0, height}; };
    e->leaf.signature = [height]() -> std::optional<std::uint64_t> {
        Signer s;
        s.add(height);
        return s.value;
    };
    return e;
}

ElementPtr materialiseLazy(const StackNode& node, const NodeSlot& where, const ResolveEnv& env,
                           MaterialiseContext& pass) {
    auto e = std::make_unique<HostedElement>();
    e->kind = HostedElement::Kind::stack;
    e->identity = where.identity;
    e->axis = ViewNode::Axis::vertical;
    e->hAlignment = node.hAlignment;
    e->vAlignment = node.vAlignment;
    e->spacing = node.spacing.value_or(kDefaultSpacing);

    auto& object = pass.storageOf(where.identity + ":rows").objects[{typeid(LazyRows), "rows"}];
    if (!object) object = std::make_shared<LazyRows>();
    const auto rows = std::static_pointer_cast<LazyRows>(object);
    CGFloat from = 0;
    CGFloat to = kUnplacedExtent;
    if (env.everyRow) {
        from = -kInfinity;
        to = kInfinity;
    } else if (rows->visible) {
        const CGFloat margin = std::max(rows->visible->height(), kLeastMargin);
        from = rows->visible->minY() - margin;
        to = rows->visible->maxY() + margin;
    }

    std::vector<Row> spread;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        spreadRows(spread, node.children[i], where.identity + "/" + std::to_string(i));
    }
    ResolveEnv inner = env;
    inner.container = where.identity;
    const CGFloat spacing = e->spacing;
    std::unordered_map<std::string, CGFloat> heights;
    heights.reserve(spread.size());
    CGFloat y = 0;
    CGFloat gapHeight = 0;
    std::size_t gapRows = 0;
    const auto closeGap = [&] {
        if (gapRows == 0) return;
        pass.rowsLeftOut = true;
        e->children.push_back(gap(where.identity + "/gap" + std::to_string(e->children.size()), gapHeight));
        gapRows = 0;
        gapHeight = 0;
    };
    for (const Row& row : spread) {
        std::string key = rowKey(row);
        std::optional<CGFloat> height;
        if (const auto it = rows->heights.find(key); it != rows->heights.end()) height = it->second;
        if (!height) height = rows->estimate;
        if (height && (y > to || y + *height < from)) {
            // A row that showed nothing when last resolved stands in no gap either.
            if (*height > 0) {
                gapHeight += (gapRows ? spacing : 0) + *height;
                ++gapRows;
                y += *height + spacing;
            }
            heights.emplace(std::move(key), *height);
            continue;
        }
        closeGap();
        std::vector<ElementPtr> resolved;
        pass.resolveInto(resolved, row.node, row.path, inner, e->axis);
        CGFloat measured = 0;
        for (std::size_t i = 0; i < resolved.size(); ++i) {
            measured += (i ? spacing : 0) + sizeOf(*resolved[i], ProposedViewSize{rows->width, std::nullopt}).height;
            e->children.push_back(std::move(resolved[i]));
        }
        if (resolved.empty()) {
            heights.emplace(std::move(key), 0);
            continue;
        }
        rows->estimate = measured;
        heights.emplace(std::move(key), measured);
        y += measured + spacing;
    }
    closeGap();
    rows->heights = std::move(heights);
    rows->resolvedFrom = from;
    rows->resolvedTo = to;

    // A placement that shows rows it left out asks for another pass.
    e->placed = [weak = std::weak_ptr<LazyRows>(rows), invalidator = pass.invalidator()](CGRect visible, CGSize size) {
        const auto state = weak.lock();
        // A host not yet sized shows nothing: what it will show is not known yet.
        if (!state || !(visible.width() > 0 && visible.height() > 0)) return;
        state->visible = visible;
        state->width = size.width;
        const CGFloat top = std::max<CGFloat>(visible.minY(), 0);
        const CGFloat bottom = std::min(visible.maxY(), size.height);
        if (top >= bottom || (top >= state->resolvedFrom && bottom <= state->resolvedTo)) return;
        if (auto host = invalidator.lock()) host->setNeedsUpdate();
    };
    return e;
}

}  // namespace

ElementPtr materialise(const SpacerNode& node, const NodeSlot& where, const ResolveEnv&, MaterialiseContext&) {
    auto e = std::make_unique<HostedElement>();
    e->kind = HostedElement::Kind::spacer;
    e->identity = where.identity;
    e->axis = where.axis;
    e->minLength = node.minLength.value_or(kSpacerMinimum);
    return e;
}

ElementPtr materialise(const StackNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    if (node.lazy) return materialiseLazy(node, where, env, pass);
    auto e = std::make_unique<HostedElement>();
    e->kind = HostedElement::Kind::stack;
    e->identity = where.identity;
    e->axis = node.axis;
    e->hAlignment = node.hAlignment;
    e->vAlignment = node.vAlignment;
    e->spacing = node.spacing.value_or(kDefaultSpacing);
    e->children = pass.children(node.children, where.identity, env, node.axis);
    return e;
}

ElementPtr materialise(const ZStackNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    auto e = std::make_unique<HostedElement>();
    e->kind = HostedElement::Kind::zstack;
    e->identity = where.identity;
    e->alignment = node.alignment;
    e->children = pass.children(node.children, where.identity, env, where.axis);
    return e;
}

ElementPtr materialise(const LayoutNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    auto e = std::make_unique<HostedElement>();
    e->kind = HostedElement::Kind::layout;
    e->identity = where.identity;
    e->layout = node.layout;
    auto& fills = pass.views().view<FillView>(where.identity + ":decorations", "LayoutDecorations", env,
                                              [] { return std::make_shared<FillView>(); });
    e->decorations = &fills;
    e->draw = [&fills](const std::vector<LayoutDecoration>& drawn) {
        fills.fills = drawn;
        fills.setNeedsDisplay(true);
    };
    e->children = pass.children(node.children, where.identity, env, ViewNode::Axis::vertical);
    if (!e->layout) return nullptr;
    return e;
}

ElementPtr materialise(const ScrollNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    auto e = std::make_unique<HostedElement>();
    e->kind = HostedElement::Kind::scroll;
    e->identity = where.identity;
    auto& view = pass.views().view<NSScrollView>(where.identity, "ScrollView", env,
                                                 [] { return std::make_shared<NSScrollView>(); });
    view.setHasVerticalScroller(true);
    if (!dynamic_cast<ContainerView*>(view.documentView())) {
        view.setDocumentView(std::make_shared<ContainerView>());
    }
    // Scrolling places what shows again, and lazy stacks inside bring their rows in.
    view.contentView()->setScrollHandler([invalidator = pass.invalidator()] {
        if (auto host = invalidator.lock()) host->scrolled();
    });
    e->view = &view;
    pass.views().inContainer(view.documentView(), [&] {
        e->children = pass.children({node.content}, where.identity, env, ViewNode::Axis::vertical);
    });
    return e;
}

ElementPtr materialiseModifier(const ModifiedNode& node, const std::string& inner, const ResolveEnv& env,
                               ViewNode::Axis axis, MaterialiseContext& pass) {
    const Modifier& modifier = node.modifier;
    const NodePtr& content = node.content;
    auto e = std::make_unique<HostedElement>();
    e->kind = HostedElement::Kind::modifier;
    e->identity = inner;
    e->modifier = modifier;
    e->axis = axis;
    NSView* container = nullptr;
    const auto* clip = std::get_if<ClipModifier>(&modifier);
    const auto* shadow = std::get_if<ShadowModifier>(&modifier);
    const auto* opacity = std::get_if<OpacityModifier>(&modifier);
    if (clip || shadow || opacity) {
        auto& view = pass.views().view<ContainerView>(inner,
                                                      clip     ? "Clip"
                                                      : shadow ? "Shadow"
                                                               : "Opacity",
                                                      env, [] { return std::make_shared<ContainerView>(); });
        view.setWantsLayer(true);
        auto layer = view.layer();
        if (clip) {
            layer->setCornerRadius(clip->radius);
            layer->setCornerCurve(CALayerCornerCurve::continuous);
            layer->setMasksToBounds(true);
        } else if (shadow) {
            layer->setShadowColor(shadow->color.cgColor());
            layer->setShadowOpacity(1);
            layer->setShadowRadius(shadow->radius);
            layer->setShadowOffset(CGSize{shadow->x, shadow->y});
        } else {
            view.setAlphaValue(opacity->alpha);
        }
        container = &view;
        e->view = &view;
    }
    const auto resolveContent = [&] {
        if (auto c = pass.single(content, inner + "/content", env, axis)) {
            e->children.push_back(std::move(c));
        } else {
            e->children.push_back(std::make_unique<HostedElement>());
            e->children.back()->kind = HostedElement::Kind::zstack;
        }
    };
    if (container) {
        pass.views().inContainer(container, resolveContent);
    } else if (const auto* background = std::get_if<BackgroundModifier>(&modifier)) {
        // Drawn behind: materialised first; laid out as the second child.
        std::vector<std::unique_ptr<HostedElement>> decoration;
        pass.resolveInto(decoration, background->decoration, inner + "/decoration", env, axis);
        resolveContent();
        if (decoration.size() == 1) e->children.push_back(std::move(decoration.front()));
    } else if (const auto* overlay = std::get_if<OverlayModifier>(&modifier)) {
        resolveContent();
        if (auto d = pass.single(overlay->decoration, inner + "/decoration", env, axis)) {
            e->children.push_back(std::move(d));
        }
    } else {
        resolveContent();
    }
    if (shadow && e->view) {
        // The shadow of what the subtree draws: its clip's rounded shape when it has one.
        CGFloat radius = 0;
        const HostedElement* child = e->children.empty() ? nullptr : e->children[0].get();
        while (child && child->kind == HostedElement::Kind::modifier &&
               (std::holds_alternative<OverlayModifier>(child->modifier) ||
                std::holds_alternative<BackgroundModifier>(child->modifier))) {
            child = child->children.empty() ? nullptr : child->children[0].get();
        }
        if (child && child->kind == HostedElement::Kind::modifier) {
            if (const auto* innerClip = std::get_if<ClipModifier>(&child->modifier)) radius = innerClip->radius;
        }
        pass.views().shadowRadii[e->view] = radius;
    }
    return e;
}

}  // namespace quillet

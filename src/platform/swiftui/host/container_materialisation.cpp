// The materialisation of containers: spacers, stacks, custom layouts, scroll views and the
// modifiers that stand in the layout. Only scroll views and the clips, shadows and fades hold
// their content in a window view of their own; the rest are frames.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/swiftui/host/node_materialisation.h"
#include "platform/swiftui/hosted_views.h"

namespace quillet {

ElementPtr materialise(const SpacerNode& node, const NodeSlot& where, const ResolveEnv&, MaterialiseContext&) {
    auto e = std::make_unique<HostedElement>();
    e->kind = HostedElement::Kind::spacer;
    e->identity = where.identity;
    e->axis = where.axis;
    e->minLength = node.minLength.value_or(kSpacerMinimum);
    return e;
}

ElementPtr materialise(const StackNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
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

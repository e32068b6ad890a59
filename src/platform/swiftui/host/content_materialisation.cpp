// The materialisation of content: texts, links, images, shapes, dividers, charts and
// representables.
#include <cmath>
#include <optional>
#include <string>

#include "foundation/text/unicode.h"
#include "platform/swiftui/charts/chart_view.h"
#include "platform/swiftui/host/leaf_sizing.h"
#include "platform/swiftui/host/node_materialisation.h"
#include "platform/swiftui/hosted_views.h"
#include "platform/swiftui/inline_markdown.h"
#include "platform/swiftui/ns_view_representable.h"
#include "platform/system/localized_string.h"

namespace quillet {

namespace {

// How a one-line text is cut: the modifier's mode, else the truncating mode its paragraph
// style asks for, else at the end.
NSLineBreakMode oneLineMode(const NSAttributedString& value, const ResolveEnv& env) {
    // The environment's mode returns from this block in each case, so the paragraph style below is
    // asked only when no mode was set.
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
    // An empty text has no character at index 0 whose style could be read, so it goes straight to
    // the tail mode.
    const NSLineBreakMode asked =
        value.length() > 0 ? value.paragraphStyleAt(0).lineBreakMode : NSLineBreakMode::byTruncatingTail;
    // Other modes a style may name, such as word wrapping, would not cut a single line with an
    // ellipsis, so they fall back to the tail mode.
    const bool truncating = asked == NSLineBreakMode::byTruncatingHead || asked == NSLineBreakMode::byTruncatingMiddle;
    return truncating ? asked : NSLineBreakMode::byTruncatingTail;
}

// The font and colour a text takes from its surroundings. Verbatim texts and link titles use them
// whole; withBase lays them under the runs of styled texts.
NSAttributedString::Attributes baseAttributes(const ResolveEnv& env, const Font& font) {
    return {{NSAttributedString::NSFontAttributeName, font.nsFont()},
            {NSAttributedString::NSForegroundColorAttributeName, env.style.resolve(env.tint)}};
}

// Runs keep their own attributes; where they name no font or colour, the environment's apply.
NSAttributedString withBase(const NSAttributedString& text, const NSAttributedString::Attributes& base) {
    NSAttributedString out;
    for (const auto& run : text.runs()) {
        NSAttributedString::Attributes attributes = base;
        // The run is written over the base, so on a shared key the run wins: one that names a font
        // but no colour keeps its font and takes the base colour. A link's colour is set after
        // this merge, so it wins even over a colour the run names itself.
        for (const auto& [key, value] : run.attributes) attributes[key] = value;
        // Links are drawn in the link colour, whatever the text around them is drawn in.
        if (run.attributes.count(NSAttributedString::NSLinkAttributeName)) {
            attributes[NSAttributedString::NSForegroundColorAttributeName] = *NSColor::system("link");
        }
        out.append(NSAttributedString::fromUtf16(text.substringWithRange(run.range), attributes));
    }
    return out;
}

// The closure owns a copy of the environment's values, because a click comes after the pass, when
// the referenced environment may be gone.
std::function<void(const std::string&)> opener(const ResolveEnv& env) {
    EnvironmentValues values = env.values;
    return [values](const std::string& url) { values.openURL(url); };
}

Font fontOf(const ResolveEnv& env) { return env.font.value_or(Font::body()); }

}  // namespace

// The source decides how the styled string is built; the label then shows it, the record keeps it,
// and the element takes its size from the label.
ElementPtr materialise(const TextNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    const std::string& identity = where.identity;
    auto& label = pass.views().view<HostedLabel>(identity, "Text", env, [] { return std::make_shared<HostedLabel>(); });
    const Font font = fontOf(env);
    const auto base = baseAttributes(env, font);
    NSAttributedString value;
    switch (node.source) {
        case TextNode::Source::verbatim:
            // Plain text has no runs of its own, so once its UTF-8 is repaired it takes the base
            // attributes directly, with no merge.
            value = NSAttributedString(unicode::repairUtf8(node.text), base);
            break;
        case TextNode::Source::localized:
            // The lookup comes before the markdown, so markup is read from the translated string.
            // The font is handed to the parser as well as to the base, since runs that name a font
            // keep theirs.
            value = withBase(inlineMarkdown(NSLocalizedString(node.text, ""), font), base);
            break;
        case TextNode::Source::attributed:
            // A node with this source must have its attributed string set.
            value = withBase(*node.attributed, base);
            break;
    }
    // Only an explicit limit of one line stops the wrapping. A limit of 3 wraps and passes 3 on;
    // no limit, or a limit set to nothing, wraps and passes 0.
    const bool wraps = !env.lineLimitSet || !env.lineLimit || *env.lineLimit != 1;
    label.setShown(value, wraps ? NSLineBreakMode::byWordWrapping : oneLineMode(value, env),
                   env.lineLimitSet && env.lineLimit ? *env.lineLimit : 0, font.nsFont());
    label.openLink = opener(env);
    // A text may have links in some of its runs, so the label as a whole is not one; a link node
    // sets this to true.
    label.wholeLink = false;
    // The record must hold the text by the time a surrounding label button looks for its title,
    // which it takes from the records of its label's texts.
    auto& r = pass.views().record(identity);
    r.text = value.string();
    r.attributed = value;
    r.font = font;
    auto e = std::make_unique<HostedElement>();
    e->identity = identity;
    e->view = &label;
    e->leaf = labelSizing(label);
    return e;
}

// A link shows its title as one run that carries the URL. It wraps freely: the environment's line
// limit and truncation mode are not consulted.
ElementPtr materialise(const LinkNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    const std::string& identity = where.identity;
    auto& label = pass.views().view<HostedLabel>(identity, "Link", env, [] { return std::make_shared<HostedLabel>(); });
    const Font font = fontOf(env);
    auto attributes = baseAttributes(env, font);
    // Replaces the tint that baseAttributes stored under the same key.
    attributes[NSAttributedString::NSForegroundColorAttributeName] = *NSColor::system("link");
    attributes[NSAttributedString::NSLinkAttributeName] = node.url;
    const NSAttributedString value(unicode::repairUtf8(node.title), attributes);
    label.setShown(value, NSLineBreakMode::byWordWrapping, 0, font.nsFont());
    label.openLink = opener(env);
    label.wholeLink = true;
    auto& r = pass.views().record(identity);
    r.text = value.string();
    r.attributed = value;
    r.font = font;
    auto e = std::make_unique<HostedElement>();
    e->identity = identity;
    e->view = &label;
    e->leaf = labelSizing(label);
    return e;
}

// Symbols and named images share one kind of view, so what applies to symbols alone is reset for
// the others on each pass.
ElementPtr materialise(const ImageNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    const std::string& identity = where.identity;
    auto& view =
        pass.views().view<HostedImageView>(identity, "Image", env, [] { return std::make_shared<HostedImageView>(); });
    const Font font = fontOf(env);
    // The lookup may give no image. The empty result is compared and set like any other, so an
    // earlier picture does not stay in the view.
    std::optional<NSImage> image = node.isSymbol ? NSImage::systemSymbol(node.name) : NSImage::named(node.name);
    if (!(view.image() == image)) view.setImage(image);
    // A symbol is drawn a little taller than its font's size.
    view.side = node.isSymbol ? std::round(font.size * 1.15) : 0;
    // Clearing the tint for a named image removes the one a symbol may have left on this view.
    view.setContentTintColor(node.isSymbol ? std::optional<NSColor>(env.style.resolve(env.tint)) : std::nullopt);
    // The side can change with the font while the image stays the same: at size 13 it is 14.95
    // rounded to 15, at size 20 it is 23. The size is therefore invalidated whether or not a new
    // image was set.
    view.invalidateIntrinsicContentSize();
    auto& r = pass.views().record(identity);
    r.text = node.name;
    r.font = font;
    // Either the flag or the name is enough: "heart.fill" counts as filled without the flag. A
    // named image does not, whatever its name ends in.
    r.symbolFill = node.isSymbol && (node.symbolFill || node.name.ends_with(".fill"));
    auto e = std::make_unique<HostedElement>();
    e->identity = identity;
    e->view = &view;
    e->leaf = intrinsicSizing(view, node.isSymbol);
    return e;
}

ElementPtr materialise(const ShapeNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    auto& view =
        pass.views().view<ShapeView>(where.identity, "Shape", env, [] { return std::make_shared<ShapeView>(); });
    view.cornerRadius = node.shape.cornerRadius;
    view.mode = int(node.mode);
    view.color = node.color ? std::optional<NSColor>(node.color->color) : std::nullopt;
    // A node without a colour gives the view neither colour nor gradient, and the check also
    // guards the access to the colour.
    view.gradient = node.color && node.color->isGradient;
    view.lineWidth = node.lineWidth;
    // The properties above are plain fields that trigger nothing when assigned, so the redraw has
    // to be requested here.
    view.setNeedsDisplay(true);
    auto e = std::make_unique<HostedElement>();
    e->identity = where.identity;
    e->view = &view;
    e->leaf = offeredSizing(view);
    return e;
}

// A divider is a line across its stack; its fill is set where it is placed.
ElementPtr materialise(const DividerNode&, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    auto& view =
        pass.views().view<FillView>(where.identity, "Divider", env, [] { return std::make_shared<FillView>(); });
    auto e = std::make_unique<HostedElement>();
    e->kind = HostedElement::Kind::divider;
    e->identity = where.identity;
    e->view = &view;
    // Any axis other than vertical is stored as horizontal, so later code meets just these two
    // values.
    e->axis = where.axis == ViewNode::Axis::vertical ? ViewNode::Axis::vertical : ViewNode::Axis::horizontal;
    return e;
}

ElementPtr materialise(const ChartNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    auto& view =
        pass.views().view<ChartView>(where.identity, "Chart", env, [] { return std::make_shared<ChartView>(); });
    // Without a chart the view keeps the content it had, and the element still takes its place in
    // the layout.
    if (node.chart) view.setContent(*node.chart);
    auto e = std::make_unique<HostedElement>();
    e->identity = where.identity;
    e->view = &view;
    e->leaf = offeredSizing(view);
    return e;
}

// A view supplied by the node: made when its slot is first filled, then updated on each pass that
// reaches it.
ElementPtr materialise(const RepresentableNode& node, const NodeSlot& where, const ResolveEnv& env,
                       MaterialiseContext& pass) {
    const std::string& identity = where.identity;
    const auto& r = *node.representable;
    auto& slot = pass.views().represented(identity);
    // The slot is taken by reference, so filling it here stores the coordinator and the view for
    // later passes, which skip this block.
    if (!slot) {
        slot = std::make_shared<RepresentedView>();
        // The coordinator comes first because making the view needs it.
        slot->coordinator = r.makeCoordinator();
        slot->view = r.make(slot->coordinator, env.values);
    }
    // Set outside the block, so the slot follows the current node, and ahead of the early return,
    // so a slot without a view gets it too.
    slot->dismantle = r.dismantle;
    // Making may yield no view, and then there is no element. The filled slot means that making is
    // not tried again while it is kept.
    if (!slot->view) return nullptr;
    auto made = slot->view;
    // The factory hands over the view the slot already holds, so the slot and the host's views
    // share one object.
    auto& view = pass.views().view<NSView>(identity, "Representable", env, [made] { return made; });
    // The update also runs on the first pass, right after making, so making need not apply the
    // current values itself.
    r.update(view, slot->coordinator, env.values);
    auto e = std::make_unique<HostedElement>();
    e->identity = identity;
    e->view = &view;
    e->leaf = representableSizing(view, slot, r, env.values);
    return e;
}

}  // namespace quillet

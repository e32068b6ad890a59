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
#include <variant>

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
#include "platform/swiftui/layout/proposal_layout.h"
#include "platform/swiftui/lifecycle.h"
#include "platform/swiftui/ns_view_representable.h"
#include "platform/swiftui/view_node.h"
#include "platform/system/localized_string.h"

namespace quillet {

namespace {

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

// ---- The sizes of the leaves, by the kind of their view ----

std::optional<CGFloat> viewBaseline(NSView& view) {
    const CGFloat b = view.firstBaselineOffsetFromTop();
    return b > 0 ? std::optional<CGFloat>(b) : std::nullopt;
}

// A label: its natural size, narrowed to a smaller width offered (and wrapped there when it
// may take more than one line).
LeafSizing labelSizing(HostedLabel& label) {
    LeafSizing sizing;
    sizing.size = [&label](ProposedViewSize p) {
        const CGSize natural = label.measure(0);
        if (!p.width || *p.width >= natural.width) return natural;
        if (label.maximumNumberOfLines() == 1) return CGSize{std::max<CGFloat>(*p.width, 0), natural.height};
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

// A shape or a chart takes what it is offered; its ideal size is 10 × 10.
LeafSizing offeredSizing(NSView& view) {
    LeafSizing sizing;
    sizing.size = [](ProposedViewSize p) {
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

// A control or an image: its intrinsic size. A symbol's baseline is its bottom.
LeafSizing intrinsicSizing(NSView& view, bool isSymbol) {
    LeafSizing sizing;
    sizing.size = [&view](ProposedViewSize) {
        const CGSize intrinsic = view.intrinsicContentSize();
        return CGSize{std::max<CGFloat>(intrinsic.width, 0), std::max<CGFloat>(intrinsic.height, 0)};
    };
    if (!isSymbol) sizing.baseline = [&view] { return viewBaseline(view); };
    sizing.signature = [&view, isSymbol] { return intrinsicSignature(view, 4, isSymbol); };
    return sizing;
}

// A slider takes the width it is offered, down to room for its knob.
LeafSizing sliderSizing(NSSlider& slider) {
    LeafSizing sizing = intrinsicSizing(slider, false);
    sizing.size = [&slider](ProposedViewSize p) {
        const CGSize intrinsic = slider.intrinsicContentSize();
        if (p.width && std::isfinite(*p.width)) return CGSize{std::max<CGFloat>(*p.width, 24), intrinsic.height};
        return CGSize{std::max<CGFloat>(intrinsic.width, 0), std::max<CGFloat>(intrinsic.height, 0)};
    };
    sizing.signature = [&slider] { return intrinsicSignature(slider, 3, false); };
    return sizing;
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
        resolveInto(out, root.node(), "", env, ViewNode::Axis::vertical);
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
            if (auto sheet =
                    single(dialogSheet(*dialog).node(), identity + "/sheet", sheetEnv, ViewNode::Axis::vertical)) {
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
                    single(dialogSheet(dialog).node(), alert.identity + "/sheet", sheetEnv, ViewNode::Axis::vertical)) {
                pass_.sheets.push_back(std::move(sheet));
            }
        }
        return content;
    }

private:
    // Appends the non-empty views of one slot: groups and lists spread into the list.
    void resolveInto(std::vector<std::unique_ptr<HostedElement>>& out, const NodePtr& view, const std::string& path,
                     const ResolveEnv& env, ViewNode::Axis axis) {
        const ViewNode* node = view.get();
        if (!node || node->as<EmptyNode>()) return;
        if (const auto* group = node->as<GroupNode>()) {
            for (std::size_t i = 0; i < group->children.size(); ++i) {
                resolveInto(out, group->children[i], path + "/" + std::to_string(i), env, axis);
            }
            return;
        }
        if (const auto* list = node->as<ForEachNode>()) {
            for (std::size_t i = 0; i < list->children.size(); ++i) {
                resolveInto(out, list->children[i], path + "/#" + list->ids[i], env, axis);
            }
            return;
        }
        if (const auto* component = node->as<ComponentNode>()) {
            const std::string identity = path + ":" + node->typeName;
            auto& slot = storage_[identity];
            seen.insert(&slot);
            ViewContext context(identity, slot, invalidator_, env.values);
            const NodePtr body = component->body(context);
            resolveInto(out, body, identity + "/", env, axis);
            return;
        }
        if (auto e = resolveOne(*node, path, env, axis)) out.push_back(std::move(e));
    }

    std::vector<std::unique_ptr<HostedElement>> resolveChildren(const std::vector<NodePtr>& children,
                                                                const std::string& identity, const ResolveEnv& env,
                                                                ViewNode::Axis axis) {
        std::vector<std::unique_ptr<HostedElement>> out;
        ResolveEnv inner = env;
        inner.container = identity;
        for (std::size_t i = 0; i < children.size(); ++i) {
            resolveInto(out, children[i], identity + "/" + std::to_string(i), inner, axis);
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

    std::unique_ptr<HostedElement> text(const TextNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& label = materialise<HostedLabel>(identity, "Text", env, [] { return std::make_shared<HostedLabel>(); });
        const Font font = fontOf(env);
        const auto base = baseAttributes(env, font);
        NSAttributedString value;
        switch (node.source) {
            case TextNode::Source::verbatim:
                value = NSAttributedString(unicode::repairUtf8(node.text), base);
                break;
            case TextNode::Source::localized:
                value = withBase(inlineMarkdown(NSLocalizedString(node.text, ""), font), base);
                break;
            case TextNode::Source::attributed:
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
        e->leaf = labelSizing(label);
        return e;
    }

    std::unique_ptr<HostedElement> link(const LinkNode& node, const std::string& identity, const ResolveEnv& env) {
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
        e->leaf = labelSizing(label);
        return e;
    }

    std::unique_ptr<HostedElement> image(const ImageNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& view =
            materialise<HostedImageView>(identity, "Image", env, [] { return std::make_shared<HostedImageView>(); });
        const Font font = fontOf(env);
        std::optional<NSImage> image = node.isSymbol ? NSImage::systemSymbol(node.name) : NSImage::named(node.name);
        if (!(view.image() == image)) view.setImage(image);
        // A symbol is drawn a little taller than its font's size.
        view.side = node.isSymbol ? std::round(font.size * 1.15) : 0;
        view.setContentTintColor(node.isSymbol ? std::optional<NSColor>(env.style.resolve(env.tint)) : std::nullopt);
        view.invalidateIntrinsicContentSize();
        auto& r = record(identity);
        r.text = node.name;
        r.font = font;
        r.symbolFill = node.isSymbol && (node.symbolFill || node.name.ends_with(".fill"));
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &view;
        e->leaf = intrinsicSizing(view, node.isSymbol);
        return e;
    }

    std::unique_ptr<HostedElement> shape(const ShapeNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& view = materialise<ShapeView>(identity, "Shape", env, [] { return std::make_shared<ShapeView>(); });
        view.cornerRadius = node.shape.cornerRadius;
        view.mode = int(node.mode);
        view.color = node.color ? std::optional<NSColor>(node.color->color) : std::nullopt;
        view.gradient = node.color && node.color->isGradient;
        view.lineWidth = node.lineWidth;
        view.setNeedsDisplay(true);
        auto e = std::make_unique<HostedElement>();
        e->identity = identity;
        e->view = &view;
        e->leaf = offeredSizing(view);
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

    void configureButton(NSButton& button, const ButtonNode& node, const ResolveEnv& env) {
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

    std::unique_ptr<HostedElement> button(const ButtonNode& node, const std::string& identity, const ResolveEnv& env) {
        if (node.label) {
            // A view label: the label draws, a transparent button above it takes the click.
            auto e = std::make_unique<HostedElement>();
            e->kind = HostedElement::Kind::labelButton;
            e->identity = identity;
            ResolveEnv inner = env;
            inner.container = identity;
            std::vector<std::unique_ptr<HostedElement>> label;
            const std::size_t labelViewsFrom = pass_.drawOrder.size();
            resolveInto(label, *node.label, identity + "/label", inner, ViewNode::Axis::vertical);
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
        e->leaf = intrinsicSizing(b, false);
        return e;
    }

    // A control with a shown label stands beside its label in a row.
    std::unique_ptr<HostedElement> labelled(const std::string& title, const std::string& identity,
                                            const ResolveEnv& env, std::unique_ptr<HostedElement> control) {
        if (env.labelsHidden || title.empty()) return control;
        auto row = std::make_unique<HostedElement>();
        row->kind = HostedElement::Kind::stack;
        row->axis = ViewNode::Axis::horizontal;
        row->identity = identity + "/row";
        ResolveEnv inner = env;
        inner.container = row->identity;
        const TextNode label{TextNode::Source::verbatim, title, std::nullopt};
        row->children.push_back(text(label, identity + "/label:Text", inner));
        record(control->identity).container = row->identity;
        row->children.push_back(std::move(control));
        return row;
    }

    std::unique_ptr<HostedElement> toggle(const ToggleNode& node, const std::string& identity, const ResolveEnv& env) {
        auto& s = materialise<NSSwitch>(identity, "Toggle", env, [] { return std::make_shared<NSSwitch>(); });
        s.setControlSize(nsControlSize(env.controlSize));
        s.setEnabled(env.values.isEnabled);
        s.setState(node.isOn.wrappedValue() ? NSSwitch::StateValue::on : NSSwitch::StateValue::off);
        auto binding = node.isOn;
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
        e->leaf = intrinsicSizing(s, false);
        return labelled(node.title, identity, env, std::move(e));
    }

    std::unique_ptr<HostedElement> picker(const PickerNode& node, const std::string& identity, const ResolveEnv& env) {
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
        const std::int64_t current = node.selection.wrappedValue();
        std::int64_t index = -1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind != Row::Kind::option) continue;
            items[i]->tag = rows[i].tag;
            if (index < 0 && rows[i].tag == current) index = std::int64_t(i);
        }
        p.selectItem(index);
        auto binding = node.selection;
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
        e->leaf = intrinsicSizing(p, false);
        e->leaf.fillsMinimumWidth = true;
        return labelled(node.title, identity, env, std::move(e));
    }

    // The view is made with its coordinator at the identity's first pass and refreshed at
    // every pass.
    std::unique_ptr<HostedElement> representable(const RepresentableNode& node, const std::string& identity,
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
        e->leaf.baseline = [&view] { return viewBaseline(view); };
        e->leaf.fillsMinimumWidth = dynamic_cast<NSPopUpButton*>(&view) != nullptr;
        e->leaf.size = [weak, sizeThatFits, values](ProposedViewSize p) -> CGSize {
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

    std::unique_ptr<HostedElement> modified(const ModifiedNode& node, const std::string& identity, ResolveEnv env,
                                            ViewNode::Axis axis) {
        const Modifier& modifier = node.modifier;
        const NodePtr& content = node.content;
        std::string inner = identity + "." + std::to_string(modifier.index());
        // What only changes what flows down to the content, or what the content stands for.
        return std::visit(
            [&](const auto& m) -> std::unique_ptr<HostedElement> {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, FontModifier>) {
                    env.font = m.font;
                } else if constexpr (std::is_same_v<M, ForegroundStyleModifier>) {
                    env.style = m.style;
                } else if constexpr (std::is_same_v<M, LineLimitModifier>) {
                    env.lineLimit = m.lines;
                    env.lineLimitSet = true;
                } else if constexpr (std::is_same_v<M, TruncationModeModifier>) {
                    env.truncationMode = m.mode;
                } else if constexpr (std::is_same_v<M, DisabledModifier>) {
                    env.values.isEnabled = env.values.isEnabled && !m.disabled;
                } else if constexpr (std::is_same_v<M, HelpModifier>) {
                    env.help = m.text;
                } else if constexpr (std::is_same_v<M, AccessibilityLabelModifier>) {
                    env.accessibilityLabel = m.label;
                } else if constexpr (std::is_same_v<M, AccessibilityHiddenModifier>) {
                    env.accessibilityHidden = m.hidden;
                } else if constexpr (std::is_same_v<M, FocusableModifier>) {
                    env.focusable = m.focusable;
                } else if constexpr (std::is_same_v<M, TintModifier>) {
                    env.tint = m.color;
                } else if constexpr (std::is_same_v<M, ButtonStyleModifier>) {
                    env.buttonStyle = m.style;
                } else if constexpr (std::is_same_v<M, ControlSizeModifier>) {
                    env.controlSize = m.size;
                } else if constexpr (std::is_same_v<M, LabelsHiddenModifier>) {
                    env.labelsHidden = true;
                } else if constexpr (std::is_same_v<M, OpenURLModifier>) {
                    env.values.openURLHandlers.insert(env.values.openURLHandlers.begin(), m.handler);
                } else if constexpr (std::is_same_v<M, IdModifier>) {
                    return single(content, identity + "#" + m.value, env, axis);
                } else if constexpr (std::is_same_v<M, ConfirmationDialogModifier>) {
                    if (m.dialog && m.dialog->isPresented.wrappedValue()) pass_.dialogs.emplace_back(inner, m.dialog);
                } else if constexpr (std::is_same_v<M, AlertModifier>) {
                    const int n = alertsAt_[identity]++;
                    if (m.isPresented && m.alert && m.isPresented->wrappedValue()) {
                        alerts.push_back({identity + "!alert" + std::to_string(n), *m.alert, *m.isPresented, 0});
                    }
                } else if constexpr (std::is_same_v<M, LifecycleModifier>) {
                    // Keyed by where it stands; modifiers stacked on one view count up.
                    const std::string key = identity + ".life" + std::to_string(lifecycleSeen_[identity]++);
                    if (m.hook) hooks.emplace_back(key, m.hook);
                } else if constexpr (std::is_same_v<M, EnvironmentModifier>) {
                    if (m.transform) m.transform(env.values);
                } else {
                    return wrapped(node, inner, env, axis);
                }
                return single(content, identity, env, axis);
            },
            modifier);
    }

    // A modifier that stands in the layout: padding, frames, backgrounds and overlays, and the
    // clips, shadows and fades that hold their content in a view of their own.
    std::unique_ptr<HostedElement> wrapped(const ModifiedNode& node, const std::string& inner, const ResolveEnv& env,
                                           ViewNode::Axis axis) {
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
            auto& view = materialise<ContainerView>(inner,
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
            if (auto c = single(content, inner + "/content", env, axis)) {
                e->children.push_back(std::move(c));
            } else {
                e->children.push_back(std::make_unique<HostedElement>());
                e->children.back()->kind = HostedElement::Kind::zstack;
            }
        };
        if (container) {
            inContainer(container, resolveContent);
        } else if (const auto* background = std::get_if<BackgroundModifier>(&modifier)) {
            // Drawn behind: materialised first; laid out as the second child.
            std::vector<std::unique_ptr<HostedElement>> decoration;
            resolveInto(decoration, background->decoration, inner + "/decoration", env, axis);
            resolveContent();
            if (decoration.size() == 1) e->children.push_back(std::move(decoration.front()));
        } else if (const auto* overlay = std::get_if<OverlayModifier>(&modifier)) {
            resolveContent();
            if (auto d = single(overlay->decoration, inner + "/decoration", env, axis)) {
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
            shadowRadii_[e->view] = radius;
        }
        return e;
    }

    std::unique_ptr<HostedElement> single(const NodePtr& view, const std::string& path, const ResolveEnv& env,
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
        const Where where{path + ":" + node.typeName, path, axis};
        return std::visit([&](const auto& content) { return element(content, where, env); }, node.content);
    }

    // Where a node stands: its identity, the path of its slot and the axis of its stack.
    struct Where {
        std::string identity;
        const std::string& path;
        ViewNode::Axis axis;
    };

    // One per kind of node: makes or updates its views and the element the layout walks.
    // Empty nodes, groups, lists and components are spread or evaluated before they get here.
    template <class Spread>
    requires std::same_as<Spread, EmptyNode> || std::same_as<Spread, GroupNode> || std::same_as<Spread, ForEachNode> ||
        std::same_as<Spread, ComponentNode>
            std::unique_ptr<HostedElement> element(const Spread&, const Where&, const ResolveEnv&) {
        return nullptr;
    }
    std::unique_ptr<HostedElement> element(const TextNode& n, const Where& w, const ResolveEnv& env) {
        return text(n, w.identity, env);
    }
    std::unique_ptr<HostedElement> element(const LinkNode& n, const Where& w, const ResolveEnv& env) {
        return link(n, w.identity, env);
    }
    std::unique_ptr<HostedElement> element(const ImageNode& n, const Where& w, const ResolveEnv& env) {
        return image(n, w.identity, env);
    }
    std::unique_ptr<HostedElement> element(const ShapeNode& n, const Where& w, const ResolveEnv& env) {
        return shape(n, w.identity, env);
    }
    std::unique_ptr<HostedElement> element(const DividerNode&, const Where& w, const ResolveEnv& env) {
        return divider(w.identity, env,
                       w.axis == ViewNode::Axis::vertical ? ViewNode::Axis::vertical : ViewNode::Axis::horizontal);
    }
    std::unique_ptr<HostedElement> element(const ButtonNode& n, const Where& w, const ResolveEnv& env) {
        return button(n, w.identity, env);
    }
    std::unique_ptr<HostedElement> element(const ToggleNode& n, const Where& w, const ResolveEnv& env) {
        return toggle(n, w.identity, env);
    }
    std::unique_ptr<HostedElement> element(const PickerNode& n, const Where& w, const ResolveEnv& env) {
        return picker(n, w.identity, env);
    }
    std::unique_ptr<HostedElement> element(const SliderNode& n, const Where& w, const ResolveEnv& env) {
        return slider(n, w.identity, env);
    }
    std::unique_ptr<HostedElement> element(const SpacerNode& n, const Where& w, const ResolveEnv&) {
        auto e = std::make_unique<HostedElement>();
        e->kind = HostedElement::Kind::spacer;
        e->identity = w.identity;
        e->axis = w.axis;
        e->minLength = n.minLength.value_or(kSpacerMinimum);
        return e;
    }
    std::unique_ptr<HostedElement> element(const StackNode& n, const Where& w, const ResolveEnv& env) {
        auto e = std::make_unique<HostedElement>();
        e->kind = HostedElement::Kind::stack;
        e->identity = w.identity;
        e->axis = n.axis;
        e->hAlignment = n.hAlignment;
        e->vAlignment = n.vAlignment;
        e->spacing = n.spacing.value_or(kDefaultSpacing);
        e->children = resolveChildren(n.children, w.identity, env, n.axis);
        return e;
    }
    std::unique_ptr<HostedElement> element(const ZStackNode& n, const Where& w, const ResolveEnv& env) {
        auto e = std::make_unique<HostedElement>();
        e->kind = HostedElement::Kind::zstack;
        e->identity = w.identity;
        e->alignment = n.alignment;
        e->children = resolveChildren(n.children, w.identity, env, w.axis);
        return e;
    }
    std::unique_ptr<HostedElement> element(const LayoutNode& n, const Where& w, const ResolveEnv& env) {
        auto e = std::make_unique<HostedElement>();
        e->kind = HostedElement::Kind::layout;
        e->identity = w.identity;
        e->layout = n.layout;
        auto& fills = materialise<FillView>(w.identity + ":decorations", "LayoutDecorations", env,
                                            [] { return std::make_shared<FillView>(); });
        e->decorations = &fills;
        e->draw = [&fills](const std::vector<LayoutDecoration>& drawn) {
            fills.fills = drawn;
            fills.setNeedsDisplay(true);
        };
        e->children = resolveChildren(n.children, w.identity, env, ViewNode::Axis::vertical);
        if (!e->layout) return nullptr;
        return e;
    }
    std::unique_ptr<HostedElement> element(const ScrollNode& n, const Where& w, const ResolveEnv& env) {
        auto e = std::make_unique<HostedElement>();
        e->kind = HostedElement::Kind::scroll;
        e->identity = w.identity;
        auto& view =
            materialise<NSScrollView>(w.identity, "ScrollView", env, [] { return std::make_shared<NSScrollView>(); });
        view.setHasVerticalScroller(true);
        if (!dynamic_cast<ContainerView*>(view.documentView())) {
            view.setDocumentView(std::make_shared<ContainerView>());
        }
        e->view = &view;
        inContainer(view.documentView(),
                    [&] { e->children = resolveChildren({n.content}, w.identity, env, ViewNode::Axis::vertical); });
        return e;
    }
    std::unique_ptr<HostedElement> element(const ModifiedNode& n, const Where& w, const ResolveEnv& env) {
        return modified(n, w.path, env, w.axis);
    }
    std::unique_ptr<HostedElement> element(const ChartNode& n, const Where& w, const ResolveEnv& env) {
        auto& view = materialise<ChartView>(w.identity, "Chart", env, [] { return std::make_shared<ChartView>(); });
        if (n.chart) view.setContent(*n.chart);
        auto e = std::make_unique<HostedElement>();
        e->identity = w.identity;
        e->view = &view;
        e->leaf = offeredSizing(view);
        return e;
    }
    std::unique_ptr<HostedElement> element(const RepresentableNode& n, const Where& w, const ResolveEnv& env) {
        return representable(n, w.identity, env);
    }

    std::unique_ptr<HostedElement> slider(const SliderNode& node, const std::string& identity, const ResolveEnv& env) {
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
        s.setDoubleValue(node.value.wrappedValue());
        auto binding = node.value;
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
        e->leaf = sliderSizing(s);
        return labelled(node.title, identity, env, std::move(e));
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
        if (current == views) continue;
        // Views the pass does not place stay behind its own; those that stay in the container
        // are reordered, not taken out and put back.
        const std::unordered_set<const NSView*> placed = [&] {
            std::unordered_set<const NSView*> out;
            for (const auto& v : views) out.insert(v.get());
            return out;
        }();
        std::vector<std::shared_ptr<NSView>> next;
        next.reserve(current.size() + views.size());
        for (const auto& v : current) {
            if (!placed.count(v.get())) next.push_back(v);
        }
        next.insert(next.end(), views.begin(), views.end());
        container->setSubviews(next);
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

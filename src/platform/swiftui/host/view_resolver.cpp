/*
 * Turns a tree of view nodes into hosted elements for one pass. resolveInto spreads groups and
 * lists and evaluates component bodies; the remaining nodes go through resolveOne, which
 * materialises them or hands them to modified, and that carries on with a changed copy of the
 * environment. The paths built on the way are the keys of the state storage, so changing how one
 * is built cuts stored state off from its view. Dialogs and alerts are gathered during the walk
 * and become sheets in resolveRoot once the content is done.
 */
#include "platform/swiftui/host/view_resolver.h"

#include <cstddef>
#include <type_traits>
#include <variant>

#include "platform/swiftui/dialog_sheet.h"
#include "platform/swiftui/lifecycle.h"

namespace quillet {

std::unique_ptr<HostedElement> ViewResolver::resolveRoot(const AnyView& root, const ResolveEnv& env) {
    std::vector<std::unique_ptr<HostedElement>> out;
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
    const auto shownDialogs = dialogs;
    // Resolving a sheet runs the same walk as the content and may add to dialogs, which would
    // invalidate the iterators of a loop over the member itself; hence the copy.
    for (const auto& [identity, dialog] : shownDialogs) {
        // A sheet starts from a fresh environment: the root's values and everyRow carry over, but
        // not its font, tint or other settings.
        ResolveEnv sheetEnv;
        sheetEnv.values = env.values;
        sheetEnv.everyRow = env.everyRow;
        if (auto sheet = single(dialogSheet(*dialog).node(), identity + "/sheet", sheetEnv, ViewNode::Axis::vertical)) {
            pass_.sheets.push_back(std::move(sheet));
        }
    }
    // Copied after the dialog loop, so alerts met while resolving the dialogs' sheets are
    // included.
    const auto shownAlerts = alerts;
    for (const auto& alert : shownAlerts) {
        ResolveEnv sheetEnv;
        sheetEnv.values = env.values;
        sheetEnv.everyRow = env.everyRow;
        if (auto sheet = single(dialogSheet(alertDialog(alert)).node(), alert.identity + "/sheet", sheetEnv,
                                ViewNode::Axis::vertical)) {
            pass_.sheets.push_back(std::move(sheet));
        }
    }
    return content;
}

// Appends to out because a view can stand for no element, one or several. Children of a group are
// keyed by position, rows of a ForEach by id: the row with id a under /0 has the path /0/#a
// wherever it stands in the list, so its state follows it when rows move.
void ViewResolver::resolveInto(std::vector<std::unique_ptr<HostedElement>>& out, const NodePtr& view,
                               const std::string& path, const ResolveEnv& env, ViewNode::Axis axis) {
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
            // There must be an id for each child, and the ids must differ within the list: equal
            // ids give equal paths, and components of one type under them would share a state
            // slot.
            resolveInto(out, list->children[i], path + "/#" + list->ids[i], env, axis);
        }
        return;
    }
    if (const auto* component = node->as<ComponentNode>()) {
        // With the type name in the key, a different component type at the same place gets its own
        // slot and not the state of the one before.
        const std::string identity = path + ":" + node->typeName;
        // A map's elements do not move when others are inserted, so the address put in seen_ stays
        // good while the body and the views below add slots.
        auto& slot = storage_[identity];
        seen_.insert(&slot);
        ViewContext context(identity, slot, invalidator(), env.values);
        const NodePtr body = component->body(context);
        resolveInto(out, body, identity + "/", env, axis);
        return;
    }
    if (auto e = resolveOne(*node, path, env, axis)) out.push_back(std::move(e));
}

// The result need not line up with the input, as a child may spread into several elements or
// vanish. Paths use the input's index, so a child that turns empty does not shift the paths of
// those after it.
std::vector<std::unique_ptr<HostedElement>> ViewResolver::children(const std::vector<NodePtr>& children,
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

// Creates the slot on first use and marks it as reached, the same two steps resolveInto takes for
// a component.
IdentityStorage& ViewResolver::storageOf(const std::string& identity) {
    auto& slot = storage_[identity];
    seen_.insert(&slot);
    return slot;
}

// Reduces what a view spreads into to one element for callers that can hold only one: null for
// nothing, the element itself when there is one, otherwise a stack along the axis passed in.
std::unique_ptr<HostedElement> ViewResolver::single(const NodePtr& view, const std::string& path, const ResolveEnv& env,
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

std::unique_ptr<HostedElement> ViewResolver::resolveOne(const ViewNode& node, const std::string& path,
                                                        const ResolveEnv& env, ViewNode::Axis axis) {
    const NodeSlot where{path + ":" + node.typeName, path, axis};
    return std::visit(
        [&](const auto& content) -> std::unique_ptr<HostedElement> {
            using N = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<N, ModifiedNode>) {
                return modified(content, path, env, axis);
            } else if constexpr (std::is_same_v<N, EmptyNode> || std::is_same_v<N, GroupNode> ||
                                 std::is_same_v<N, ForEachNode> || std::is_same_v<N, ComponentNode>) {
                // Spread or evaluated before they get here.
                return nullptr;
            } else {
                return materialise(content, where, env, *this);
            }
        },
        node.content);
}

// Takes env by value, so a setting reaches the content but not the siblings. Outer modifiers are
// met first, so where a branch simply assigns, the modifier nearest the view wins.
std::unique_ptr<HostedElement> ViewResolver::modified(const ModifiedNode& node, const std::string& identity,
                                                      ResolveEnv env, ViewNode::Axis axis) {
    const Modifier& modifier = node.modifier;
    const NodePtr& content = node.content;
    // Built from the modifier's index in its variant: index 3 at /0 gives /0.3, so reordering the
    // alternatives changes these paths. Modifiers that only alter env pass on the plain identity,
    // and adding one leaves the state below in place.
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
                // Combined, not assigned: inside a disabled subtree, a modifier with disabled
                // false cannot enable the content again.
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
                // Inserted at the front, so the innermost handler comes first.
                env.values.openURLHandlers.insert(env.values.openURLHandlers.begin(), m.handler);
            } else if constexpr (std::is_same_v<M, IdModifier>) {
                // A new value moves everything below to other paths and so to other state slots.
                return single(content, identity + "#" + m.value, env, axis);
            } else if constexpr (std::is_same_v<M, ConfirmationDialogModifier>) {
                if (m.dialog && m.dialog->isPresented.wrappedValue()) dialogs.emplace_back(inner, m.dialog);
            } else if constexpr (std::is_same_v<M, AlertModifier>) {
                // Counted even when the alert is not presented, so the second alert on a view
                // keeps its !alert1 key whether or not the first one shows.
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
                // Takes the whole node, content included, so this branch returns instead of going
                // on to the call of single below.
                return materialiseModifier(node, inner, env, axis, *this);
            }
            return single(content, identity, env, axis);
        },
        modifier);
}

}  // namespace quillet

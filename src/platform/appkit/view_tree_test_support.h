// Test support for the program's windows: finding views in a window's tree by type, title or
// text, frames in window coordinates, the cursor over a point, and a text dump of the tree for
// failure messages (EXPECT_…(…) << dumpViewTree(window)).
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_cursor.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_window.h"

namespace quillet::testing {

// Every view of the tree, the root first, each before its subviews, subviews back to front.
inline void forEachView(NSView& root, const std::function<void(NSView&)>& visit) {
    visit(root);
    const auto subviews = root.subviews();
    for (const auto& view : subviews) forEachView(*view, visit);
}

template <class V>
std::vector<V*> findViews(NSView& root) {
    std::vector<V*> found;
    forEachView(root, [&](NSView& v) {
        if (auto* typed = dynamic_cast<V*>(&v)) found.push_back(typed);
    });
    return found;
}

template <class V>
std::vector<V*> findViews(NSWindow& window) {
    return findViews<V>(*window.contentView());
}

// The first of the type, or null.
template <class V>
V* findView(NSWindow& window) {
    const auto all = findViews<V>(window);
    return all.empty() ? nullptr : all.front();
}

// A button by its title, a text field by its text (or placeholder), any view by identifier.
inline NSView* findViewWithText(NSWindow& window, const std::string& text) {
    NSView* found = nullptr;
    forEachView(*window.contentView(), [&](NSView& v) {
        if (found) return;
        if (auto* b = dynamic_cast<NSButton*>(&v); b && b->title() == text) found = &v;
        if (auto* f = dynamic_cast<NSTextField*>(&v);
            f && (f->stringValue() == text || (f->stringValue().empty() && f->placeholderString() == text))) {
            found = &v;
        }
        if (!found && !text.empty() && v.identifier() == text) found = &v;
    });
    return found;
}

inline NSButton* findButton(NSWindow& window, const std::string& title) {
    return dynamic_cast<NSButton*>(findViewWithText(window, title));
}

// The view's bounds in its window's coordinates (origin bottom left, y up).
inline CGRect frameInWindow(const NSView& view) { return view.convertTo(view.bounds(), nullptr); }

// The cursor of the frontmost cursor rectangle under a point of window coordinates, if any.
inline std::optional<NSCursor> cursorAt(NSWindow& window, CGPoint point) {
    window.layoutIfNeeded();
    std::optional<NSCursor> cursor;
    // Later (front) views win: walk back to front and keep the last hit.
    forEachView(*window.contentView(), [&](NSView& v) {
        if (v.isHiddenOrHasHiddenAncestor()) return;
        for (const auto& [rect, c] : v.cursorRects()) {
            if (v.convertTo(rect, nullptr).contains(point)) cursor = c;
        }
    });
    return cursor;
}

inline std::string typeName(const NSView& view) {
    const char* mangled = typeid(view).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    // Without namespaces: "quillet::NSButton" is "NSButton".
    if (name.find('<') == std::string::npos) {
        const auto last = name.rfind("::");
        if (last != std::string::npos) name.erase(0, last + 2);
    }
    return name;
}

// One line per view, indented by depth: type, title or text, frame in its superview and in
// the window, and flags.
inline std::string dumpViewTree(NSView& root) {
    std::ostringstream out;
    const auto rect = [](const CGRect& r) {
        std::ostringstream s;
        s << "(" << r.minX() << ", " << r.minY() << ", " << r.width() << ", " << r.height() << ")";
        return s.str();
    };
    std::function<void(NSView&, int)> dump = [&](NSView& v, int depth) {
        out << std::string(std::size_t(depth) * 2, ' ') << typeName(v);
        if (auto* b = dynamic_cast<NSButton*>(&v)) out << " \"" << b->title() << "\"";
        if (auto* f = dynamic_cast<NSTextField*>(&v)) out << " \"" << f->stringValue() << "\"";
        if (!v.identifier().empty()) out << " #" << v.identifier();
        out << " frame " << rect(v.frame()) << " in window " << rect(frameInWindow(v));
        if (v.isHidden()) out << " hidden";
        if (!v.translatesAutoresizingMaskIntoConstraints()) out << " constraints";
        if (!v.constraints().empty()) out << " holds " << v.constraints().size();
        out << "\n";
        for (const auto& s : v.subviews()) dump(*s, depth + 1);
    };
    dump(root, 0);
    return out.str();
}

inline std::string dumpViewTree(NSWindow& window) {
    window.layoutIfNeeded();
    std::ostringstream out;
    out << "window " << window.windowNumber() << (window.isVisible() ? " visible" : " hidden")
        << " unsatisfied constraints " << window.unsatisfiedConstraintCount() << "\n";
    return out.str() + dumpViewTree(*window.contentView());
}

// A menu as text, one item a line, submenus indented: "---" for a separator, else a check
// mark ("✓ " on, "– " mixed), the title, the key equivalent with its modifiers, "tag N", "object"
// for a represented object, "image" (with its symbol name and "template" when it is one),
// "view" and "disabled" when a person could not choose it.
inline std::string dumpMenu(const NSMenu& menu, int depth = 0) {
    std::ostringstream out;
    for (const auto& item : menu.items()) {
        if (item->isHidden) continue;
        out << std::string(std::size_t(depth) * 2, ' ');
        if (item->isSeparatorItem()) {
            out << "---\n";
            continue;
        }
        if (item->state == NSMenuItem::State::on) out << "✓ ";
        if (item->state == NSMenuItem::State::mixed) out << "– ";
        out << item->title;
        if (!item->keyEquivalent.empty()) {
            const std::uint64_t mask = item->keyEquivalentModifierMask;
            out << " [" << ((mask & 0x40000) ? "⌃" : "") << ((mask & 0x80000) ? "⌥" : "")
                << ((mask & 0x20000) ? "⇧" : "") << ((mask & NSMenuItem::kCommandModifier) ? "⌘" : "")
                << item->keyEquivalent << "]";
        }
        if (item->tag != 0) out << " tag " << item->tag;
        if (item->representedObject.has_value()) out << " object";
        if (item->image) {
            out << " image";
            if (item->image->symbolName()) out << " " << *item->image->symbolName();
            if (item->image->isTemplate()) out << " template";
        }
        if (item->view) out << " view";
        if (!item->isEffectivelyEnabled()) out << " disabled";
        out << "\n";
        if (item->submenu()) out << dumpMenu(*item->submenu(), depth + 1);
    }
    return out.str();
}

}  // namespace quillet::testing

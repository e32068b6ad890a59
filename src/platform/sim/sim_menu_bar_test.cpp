// Menu bars of simulated applications, read and pressed through the accessibility calls.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"

namespace quillet::sim {
namespace {

class SimMenuBarTest : public SimTest {
protected:
    // Launched in a member initialiser, which works because the base class, and with it sim, is
    // built first. Each test gets its own editor.
    SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.example.editor", .name = "Editor"});

    static std::optional<std::string> text(const AXUIElement& element, const char* attribute) {
        CFType value;
        // A failed read becomes none, whatever the error code was, so tests that care about the
        // code call the attribute function themselves.
        if (AXUIElementCopyAttributeValue(element, attribute, value) != kAXErrorSuccess) return std::nullopt;
        return value.string();
    }
    static std::vector<AXUIElement> children(const AXUIElement& element) {
        CFType value;
        std::vector<AXUIElement> out;
        if (AXUIElementCopyAttributeValue(element, NSAccessibilityChildrenAttribute, value) != kAXErrorSuccess) {
            return out;
        }
        // A value that is not an array counts as an empty list, so a walk ends there without
        // failing the test.
        for (const auto& child : value.array().value_or(CFArray{})) {
            if (const auto e = child.element()) out.push_back(*e);
        }
        return out;
    }
    // "role:title" of every element below, depth first.
    static void walk(const AXUIElement& element, std::vector<std::string>& out) {
        for (const auto& child : children(element)) {
            // A missing role shows as "?", but a missing title looks the same as an empty one. The
            // entry is added before the recursion, which puts a parent ahead of its children.
            out.push_back(text(child, NSAccessibilityRoleAttribute).value_or("?") + ":" +
                          text(child, NSAccessibilityTitleAttribute).value_or(""));
            walk(child, out);
        }
    }
};

TEST_F(SimMenuBarTest, TheMenuBarIsATreeOfMenusWithNestedSubmenus) {
    // This has to run before addMenuBar(), since the attribute is unsupported only while the
    // application has no bar.
    CFType none;
    EXPECT_EQ(AXUIElementCopyAttributeValue(editor.element(), NSAccessibilityMenuBarAttribute, none),
              kAXErrorAttributeUnsupported)
        << "no menu bar yet";

    SimElement& bar = editor.addMenuBar();
    // Compares addresses: a second call must hand back the same element, not an equal one.
    EXPECT_EQ(&editor.addMenuBar(), &bar) << "one per application";
    SimElement& edit = bar.addMenu("Edit");
    // A submenu is a menu added to an item, so "Substitutions" shows up twice in the tree, once as
    // the item and once as its menu.
    SimElement& substitutions = edit.addMenuItem({.title = "Substitutions"}).addMenu("Substitutions");
    substitutions.addMenuItem({.title = "Smart Quotes", .identifier = "smartQuotes", .checked = true});
    edit.addMenuItem({.title = "Copy"});

    CFType value;
    ASSERT_EQ(AXUIElementCopyAttributeValue(editor.element(), NSAccessibilityMenuBarAttribute, value), kAXErrorSuccess);
    const auto barElement = value.element();
    ASSERT_TRUE(barElement);
    // The element read through the accessibility call is a separate object, so identity is checked
    // with CFEqual and not by address.
    EXPECT_TRUE(CFEqual(*barElement, bar.element()));
    EXPECT_EQ(text(*barElement, NSAccessibilityRoleAttribute), NSAccessibilityMenuBarRole);
    CFType parent;
    ASSERT_EQ(AXUIElementCopyAttributeValue(*barElement, NSAccessibilityParentAttribute, parent), kAXErrorSuccess);
    ASSERT_TRUE(parent.element());
    EXPECT_TRUE(CFEqual(*parent.element(), editor.element()));

    std::vector<std::string> tree;
    walk(*barElement, tree);
    EXPECT_EQ(tree, (std::vector<std::string>{"AXMenuBarItem:Edit", "AXMenu:Edit", "AXMenuItem:Substitutions",
                                              "AXMenu:Substitutions", "AXMenuItem:Smart Quotes", "AXMenuItem:Copy"}));
    AXUIElement quotes = *barElement;
    // Five steps down the first children: the Edit bar item, its menu, the Substitutions item, its
    // menu, then Smart Quotes. at() throws if a level is empty, which fails the test instead of
    // reading past the end.
    for (int depth = 0; depth < 5; ++depth) quotes = children(quotes).at(0);
    EXPECT_EQ(text(quotes, NSAccessibilityTitleAttribute), "Smart Quotes");
    EXPECT_EQ(text(quotes, NSAccessibilityIdentifierAttribute), "smartQuotes");
    EXPECT_EQ(text(quotes, NSAccessibilityMenuItemMarkCharAttribute), "✓");
}

TEST_F(SimMenuBarTest, APressTogglesACheckableItemOrFailsAsScripted) {
    SimElement& menu = editor.addMenuBar().addMenu("Edit");
    int presses = 0;
    // Only this item sets .checked, which makes it checkable; Copy below leaves it out. Both
    // handlers share one counter, so the counts run on across the two items.
    SimElement& quotes =
        menu.addMenuItem({.title = "Smart Quotes", .checked = true, .onPress = [&presses] { ++presses; }});
    SimElement& copy = menu.addMenuItem({.title = "Copy", .onPress = [&presses] { ++presses; }});
    const AXUIElement element = quotes.element();

    struct Case {
        const char* name;
        AXError fault;
        bool hang;
        AXError result;
        std::optional<std::string> markAfter;
        int presses;
    };
    // The rows run in order on the same item and build on each other. It starts checked, so the
    // first press clears the mark and the second brings it back; the last two rows must leave the
    // mark and the count of 2 as they were.
    const Case cases[] = {
        {"pressed: off", kAXErrorSuccess, false, kAXErrorSuccess, std::nullopt, 1},
        {"pressed again: on", kAXErrorSuccess, false, kAXErrorSuccess, "✓", 2},
        {"a failing press changes nothing", kAXErrorCannotComplete, false, kAXErrorCannotComplete, "✓", 2},
        {"a hung application times out", kAXErrorSuccess, true, kAXErrorCannotComplete, "✓", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each row, so the fault of the third row is not what the hung row is
        // scripted with.
        quotes.failAction(NSAccessibilityPressAction, c.fault);
        if (c.hang) editor.hang();
        EXPECT_EQ(AXUIElementPerformAction(element, NSAccessibilityPressAction), c.result);
        // The application must answer again before the mark is read: text() turns a failed read
        // into none, which would look like an unchecked item.
        if (c.hang) editor.unhang();
        EXPECT_EQ(text(element, NSAccessibilityMenuItemMarkCharAttribute), c.markAfter);
        EXPECT_EQ(presses, c.presses);
    }
    // An item that is not checkable only runs its handler.
    EXPECT_EQ(AXUIElementPerformAction(copy.element(), NSAccessibilityPressAction), kAXErrorSuccess);
    EXPECT_EQ(text(copy.element(), NSAccessibilityMenuItemMarkCharAttribute), std::nullopt);
    // Two presses of Smart Quotes that went through, plus this one of Copy.
    EXPECT_EQ(presses, 3);
}

}  // namespace
}  // namespace quillet::sim

/*
 * Builds the element tree of a document editor page below a given container and returns pointers
 * to the parts a test needs. The web area and the field's ancestors come first, then three caret
 * containers, of which one is live, and last the optional switch and text target. The field has to
 * exist before the carets, because the live one draws its caret and the stale one answers with a
 * marker in its node. The pointers refer to elements in the tree, so they are useful as long as
 * the tree is.
 */
#include "platform/sim/sim_docs_page.h"

#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_text_marker.h"

namespace quillet::sim {

namespace {

ElementSpec group(std::optional<CGRect> frame, std::map<std::string, CFType> attributes) {
    return ElementSpec{.role = NSAccessibilityGroupRole, .frame = frame, .attributes = std::move(attributes)};
}

std::map<std::string, CFType> identified(const std::string& identifier) {
    return {{kAXDOMIdentifierAttribute, identifier}};
}

std::map<std::string, CFType> classed(const std::string& name) {
    // The extra class in front means that a lookup has to search the list and cannot compare it as
    // a whole.
    return {{kAXDOMClassListAttribute, CFArray{CFType("layer"), CFType(name)}}};
}

// A button that flips its value when pressed, as the page's switch does; counts the presses.
SimElement& addSwitch(SimElement& container, const std::string& identifier, std::shared_ptr<int> presses) {
    // The action is created before the element it changes, so it captures a shared slot that is
    // filled once the button has been added.
    auto self = std::make_shared<SimElement*>(nullptr);
    SimElement& button = container.add(
        ElementSpec{.role = NSAccessibilityButtonRole,
                    .attributes = {{kAXDOMIdentifierAttribute, identifier}, {NSAccessibilityValueAttribute, CFType(0)}},
                    .actions = {{NSAccessibilityPressAction, [self, presses] {
                                     // The count is shared with the returned page. Its parity
                                     // gives the value: the first press sets 1, the second 0.
                                     ++*presses;
                                     (*self)->setAttribute(NSAccessibilityValueAttribute, CFType(*presses % 2));
                                 }}}});
    *self = &button;
    return button;
}

}  // namespace

DocsPage addDocsPage(SimElement& container, const DocsPageSpec& shape) {
    const DocsPageNames& n = shape.names;
    DocsPage page;
    page.webArea = &container.addScrollArea(shape.frame).addWebArea(shape.url, shape.frame);
    ElementSpec grandparent = group(shape.frame, {});
    grandparent.subrole = n.grandparentSubrole;
    page.grandparent = &page.webArea->add(grandparent);
    // Without a frame of its own the field is inset in the page: {0, 80, 1000, 700} gives {100,
    // 140, 800, 580}.
    const CGRect fieldFrame = shape.field.frame.value_or(shape.frame.insetBy(100, 60));
    page.parent = &page.grandparent->add(group(fieldFrame, {}));
    TextFieldSpec field = shape.field;
    field.frame = fieldFrame;
    // With an empty name the attribute is left off, rather than set to an empty string.
    if (!n.fieldIdentifier.empty()) field.attributes[kAXDOMIdentifierAttribute] = n.fieldIdentifier;
    page.field = &page.parent->addTextArea(field);

    SimElement* containersParent = page.grandparent;
    // Each step adds one group and moves into it, so outside the Safari family the caret
    // containers lie six levels deeper.
    if (shape.family != BrowserFamily::safari) {
        containersParent = &containersParent->add(group(shape.frame, identified(n.paneIdentifier)));
        containersParent = &containersParent->add(group(shape.frame, identified(n.pagesIdentifier)));
        containersParent = &containersParent->add(group(shape.frame, identified(n.canvasIdentifier)));
        containersParent = &containersParent->add(group(fieldFrame, classed(n.pageClass)));
        containersParent = &containersParent->add(group(fieldFrame, classed(n.pageContentClass)));
        containersParent = &containersParent->add(group(fieldFrame, classed(n.overlayClass)));
    }
    // A container of the same class without a caret comes first, as the selection layer does.
    SimElement& empty = containersParent->add(group(fieldFrame, classed(n.caretContainerClass)));
    // The identifier merely starts with the caret's, so a prefix match would wrongly pick this
    // element.
    empty.add(group(fieldFrame, identified(n.caretIdentifier + "-selection")));
    // No fixed frame here or on the caret below, which is tied to the field instead.
    SimElement& live = containersParent->add(group(std::nullopt, classed(n.caretContainerClass)));
    page.caret = &live.add(group(std::nullopt, identified(n.caretIdentifier)));
    page.caret->drawsCaretOf(*page.field);
    SimElement& stale = containersParent->add(group(fieldFrame, classed(n.caretContainerClass)));
    // It has the same identifier and container class as the live caret, so names cannot tell the
    // two apart.
    page.staleCaret = &stale.add(group(fieldFrame, identified(n.caretIdentifier)));
    const AXTextMarker start = makeSimTextMarker(page.field->node(), 0);
    // Asked for its own marker range, the stale caret gives an empty one at offset 0 of the field,
    // wherever the real caret is.
    page.staleCaret->answerWith(kAXTextMarkerRangeForUIElementParameterizedAttribute,
                                CFType(page.staleCaret->element()), AXTextMarkerRangeCreate(start, start));
    page.caretContainers = {&empty, &live, &stale};

    if (shape.accessibilitySupportOff) {
        ElementSpec frame = group(fieldFrame, {});
        frame.subrole = n.textTargetFrameSubrole;
        CFArray classes;
        // These classes are used exactly as given, without the extra one that the page's other
        // groups get.
        for (const auto& name : n.textTargetFrameClasses) classes.push_back(CFType(name));
        frame.attributes[kAXDOMClassListAttribute] = classes;
        page.textTargetFrame = &page.webArea->add(frame);
        if (!n.accessibilitySwitchIdentifier.empty()) {
            page.accessibilitySwitch =
                &addSwitch(*page.textTargetFrame, n.accessibilitySwitchIdentifier, page.switchPresses);
        }
        SimElement& targetArea = page.textTargetFrame->addGroup(fieldFrame).addWebArea("about:blank", fieldFrame);
        // A single point in size at the field's top-left corner, so its frame says nothing about
        // where the text is.
        page.textTarget = &targetArea.addTextArea({.frame = CGRect(fieldFrame.minX(), fieldFrame.minY(), 1, 1)});
    } else if (!n.accessibilitySwitchIdentifier.empty()) {
        page.accessibilitySwitch = &addSwitch(*page.webArea, n.accessibilitySwitchIdentifier, page.switchPresses);
    }
    return page;
}

}  // namespace quillet::sim
